#include <basalt/text/version.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace kvKorvoV17_10_14;

namespace {

std::string Fields(const KCVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision) + "." +
         std::to_string(v.build);
}

TEST(KCVersion, ReadsAsManyFieldsAsTheTextGives) {
  const struct {
    const char* text;
    const char* fields;
  } cases[] = {
      {"7", "7.0.0.0"},
      {"1.2", "1.2.0.0"},
      {"1.2.3.4", "1.2.3.4"},
      {"1.2x3", "1.2.0.0"},
      {"v1", "0.0.0.0"},
      {"", "0.0.0.0"},
      {" 10. 3.1.200", "10.3.1.200"},
      {"7x.1", "7.0.0.0"},  // after major only "." goes on
      {"1.2.3.4.5", "1.2.3.4"},
      {"1..2", "1.0.0.0"},
      {"99999999999.1", "0.0.0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fields(KCVersion(c.text)), c.fields) << '"' << c.text << '"';

  KCVersion v(9, 9, 9, 9);
  v = std::string_view("2.5");
  EXPECT_EQ(Fields(v), "2.5.0.0");
}

TEST(KCVersion, TextAndNumberForms) {
  const KCVersion v(10, 3, 1, 200);
  EXPECT_STREQ(v.GetString(2).c_str(), "10.3");
  EXPECT_STREQ(v.GetString(0).c_str(), "");
  EXPECT_STREQ(v.GetString(4).c_str(), "10.3.1.200");
  EXPECT_STREQ(v.GetString(9).c_str(), "10.3.1.200");
  EXPECT_STREQ(KCVersion(4294967295u, 4294967295u, 4294967295u, 4294967295u).GetString().c_str(),
               "4294967295.4294967295.4294967295.4294967295");
  EXPECT_EQ(v.GetVersionAsBinaryNumber(), 0x0A0301C8u);
  EXPECT_EQ(v.GetVersionAsAUShellNumber(), 0x0A0301u);
  // Fields above 255 spill into the next field's bits.
  EXPECT_EQ(KCVersion(0, 0, 256, 0).GetVersionAsBinaryNumber(), 0x00010000u);

  KCVersion back;
  back.SetVersionFromBinaryNumber(0xFF0A0301u);
  EXPECT_EQ(Fields(back), "255.10.3.1");
}

TEST(KCVersion, Ordering) {
  const KCVersion a(1, 2, 3, 4), b(1, 2, 9, 0);
  EXPECT_FALSE(KCVersion::less(a, b, 2));
  EXPECT_TRUE(KCVersion::less(a, b, 3));
  EXPECT_TRUE(KCVersion::less(KCVersion(1, 9, 0, 0), KCVersion(2, 0, 0, 0), 0));  // 0 parts: major only
  EXPECT_FALSE(KCVersion::less(KCVersion(1, 0, 0, 0), KCVersion(1, 5, 0, 0), 0));
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(a <= a);
  EXPECT_FALSE(a < a);
  EXPECT_TRUE(KCVersion(1, 2, 3, 4) == a);
  EXPECT_TRUE(KCVersion(0, 0, 0, 1) < KCVersion(0, 0, 1, 0));
  EXPECT_TRUE(KCVersion().Empty());
  EXPECT_FALSE(KCVersion(0, 0, 0, 1).Empty());
}

}  // namespace
