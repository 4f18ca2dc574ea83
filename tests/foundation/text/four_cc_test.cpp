#include <basalt/text/four_cc.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace kvKorvoV17_10_14;

namespace {

TEST(KCFourCC, FromTextOfExactlyFourCharacters) {
  EXPECT_EQ(KCFourCC("abcd").GetValue(), 0x61626364u);
  EXPECT_EQ(KCFourCC("abc").GetValue(), 0x3F3F3F3Fu);
  EXPECT_EQ(KCFourCC("abcde").GetValue(), 0x3F3F3F3Fu);
  EXPECT_EQ(KCFourCC(static_cast<const char*>(nullptr)).GetValue(), 0x3F3F3F3Fu);
  EXPECT_EQ(KCFourCC("\xFF\x01\x02\x03").GetValue(), 0xFF010203u);
  EXPECT_EQ(KCFourCC("wxyz").GetChar(0), 'w');
  EXPECT_EQ(KCFourCC("wxyz").GetChar(3), 'z');

  KCFixedString<15> text;
  text << "code " << KCFourCC("ab9z");
  EXPECT_STREQ(text.c_str(), "code ab9z");
}

TEST(KCFourCC, AlphanumericStepping) {
  const struct {
    const char* code;
    int index;  // -1: all four positions
    int count;
    const char* result;
  } cases[] = {
      {"ab9z", 3, 1, "ab90"},
      {"ab9z", 2, 1, "abAz"},
      {"aA0b", -1, -1, "Z9za"},
      {"ab9z", 4, 1, "ab9z"},
      {"ab9z", 0, 0, "ab9z"},
      {"0000", 0, 62, "0000"},
      {"0000", 0, 63, "1000"},
      {"0000", 3, -1, "000z"},
      {"AAAA", -1, 2147483647, "BBBB"},       // 2^31 - 1 = 1 mod 62
      {"AAAA", -1, -2147483647 - 1, "8888"},  // -2^31 = -2 mod 62
      {"a-b ", 1, 1, "a0b "},                 // a non-alphanumeric character walks to the next letter or digit
  };
  for (const auto& c : cases) {
    const KCFourCC code(c.code);
    const KCFourCC stepped = c.index < 0 ? OffsetOSTypeAlphanumerically(code, c.count)
                                         : OffsetOSTypeAlphanumerically(code, static_cast<unsigned>(c.index), c.count);
    EXPECT_EQ(stepped.GetValue(), KCFourCC(c.result).GetValue()) << c.code << " " << c.index << " " << c.count;
  }
}

TEST(KCFourCC, NextAndPrevAreInversesOnLettersAndDigits) {
  std::string cycle;
  char c = '0';
  for (int i = 0; i < 62; ++i, c = NextAlphanumeric(c)) cycle.push_back(c);
  EXPECT_EQ(cycle, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(c, '0');
  for (char x : cycle) EXPECT_EQ(PrevAlphanumeric(NextAlphanumeric(x)), x) << x;
  EXPECT_EQ(NextAlphanumeric('\x7F'), '0');  // after 127 comes the blank, then on to "0"
  EXPECT_EQ(NextAlphanumeric('\x80'), '0');  // up through the negative bytes
  EXPECT_EQ(NextAlphanumeric('\xC8'), '0');
  EXPECT_EQ(PrevAlphanumeric('-'), ',');
  EXPECT_EQ(PrevAlphanumeric('['), 'Z');
}

}  // namespace
