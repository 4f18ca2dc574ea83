#include <basalt/text/legacy_fixed_string.hpp>

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include <basalt/text/fixed_string.hpp>
#include <basalt/text/four_cc.hpp>

namespace k = kvKorvoV17_10_14;
using k::KCFixedString;

namespace {

TEST(LegacyFixedString, ConstructionAndAssignment) {
  KCFixedString<7> s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), 7u);
  for (std::size_t i = 0; i <= 7; ++i) EXPECT_EQ(s.c_str()[i], '\0');

  s = "a much longer text";
  EXPECT_EQ(s, "a much ");
  const char* null_text = nullptr;
  s = null_text;
  EXPECT_TRUE(s.empty());
  s = "abcdef";
  s = s.c_str() + 2;  // a text inside its own buffer
  EXPECT_EQ(s, "cdef");
  s << std::string_view(s);  // appending itself, cut at the capacity
  EXPECT_EQ(s, "cdefcde");
  s = "ab";
  s << s.c_str() << s.c_str();
  EXPECT_EQ(s, "abababa");
}

TEST(LegacyFixedString, CopiesOwnTheirBuffer) {
  KCFixedString<7> a("abc");
  KCFixedString<7> b(a);
  EXPECT_NE(b.c_str(), a.c_str());
  a = "zzz";
  EXPECT_EQ(b, "abc");
  b = b;
  EXPECT_EQ(b, "abc");
  KCFixedString<3> small;
  KCFixedString<15> large("123456789");
  small = large;  // cut to the capacity
  EXPECT_EQ(small, "123");
}

TEST(LegacyFixedString, IntegersAndTruncatedTails) {
  struct Case {
    std::string got;
    const char* expected;
  };
  const Case cases[] = {
      {(KCFixedString<31>() << -42).c_str(), "-42"},
      {(KCFixedString<31>() << 0).c_str(), "0"},
      {(KCFixedString<31>() << LLONG_MIN).c_str(), "-9223372036854775808"},
      {(KCFixedString<31>() << ULLONG_MAX).c_str(), "18446744073709551615"},
      {(KCFixedString<31>() << 1 << 'x' << 2u << "-" << 3l).c_str(), "1x2-3"},
      // Room for two more characters: the low-order digits are what is kept.
      {(KCFixedString<5>("abc") << 12345).c_str(), "abc45"},
      {(KCFixedString<4>("abc") << -12).c_str(), "abc-"},
      {(KCFixedString<3>("abc") << 7).c_str(), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(LegacyFixedString, TextPointersDoublesAndStreams) {
  KCFixedString<63> s;
  s << std::string_view("ab\0cd", 5) << std::string("!");  // a view stops at its NUL
  EXPECT_EQ(s, "ab!");

  KCFixedString<63> p;
  p << reinterpret_cast<const void*>(std::uintptr_t{0xABCDEF});
  EXPECT_EQ(p, "(*0000000000ABCDEF)");
  EXPECT_EQ((KCFixedString<63>() << static_cast<const void*>(&p)).size(), 19u);

  struct Case {
    k::PDoubleWithPrecision value;
    const char* expected;
  };
  const Case doubles[] = {{{2.5, 2}, "2.50"}, {{0.5}, "0.5"}, {{1.0 / 3, 3}, "0.333"}, {{-1.25, 0}, "-1"}};
  for (const Case& c : doubles) EXPECT_EQ(KCFixedString<63>() << c.value, std::string(c.expected));
  // At most 31 characters come from one formatted double.
  EXPECT_EQ((KCFixedString<63>() << k::PDoubleWithPrecision(1e40, 2)).size(), 31u);

  std::stringstream stream;
  stream << "from " << 3;
  EXPECT_EQ(KCFixedString<63>() << stream, std::string("from 3"));

  std::ostringstream out;
  out << KCFixedString<15>("shown");
  EXPECT_EQ(out.str(), "shown");
}

TEST(LegacyFixedString, FourCharCodesAppendTheirCharacters) {
  KCFixedString<15> s("type ");
  s << k::KCFourCC(0x54455854u) << 1;  // 'TEXT', not its number
  EXPECT_EQ(s, "type TEXT1");
  KCFixedString<7> cut("abcde");
  cut << k::KCFourCC(0x41424344u);
  EXPECT_EQ(cut, "abcdeAB");
}

TEST(LegacyFixedString, CurrentDateAndTimeHasTheCtimeForm) {
  KCFixedString<63> s;
  s << k::PCurrentDateAndTime();
  EXPECT_EQ(s.size(), 24u);
  EXPECT_TRUE(std::regex_match(s.c_str(), std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\d \d\d:\d\d:\d\d \d{4})")))
      << s.c_str();
}

TEST(LegacyFixedString, FindLastNotOf) {
  const KCFixedString<31> s("ab  c  ");
  EXPECT_EQ(s.find_last_not_of(" "), 4u);
  EXPECT_EQ(s.find_last_not_of(" ", 5), k::KCFixedStringBase::npos);
  EXPECT_EQ(s.find_last_not_of("abc "), k::KCFixedStringBase::npos);
  EXPECT_EQ(s.find_last_not_of(""), 6u);
}

TEST(LegacyFixedString, ComparisonsUseSignedBytes) {
  const KCFixedString<15> high(
      "\xC3"
      "b"),
      a("a"), ab("ab");
  EXPECT_TRUE(high < a);  // a byte above 0x7F is negative here
  EXPECT_TRUE(a < ab);
  EXPECT_FALSE(ab < a);
  EXPECT_TRUE(a < std::string_view("b"));
  EXPECT_TRUE(std::string_view("\xC3") < a);
  // The fstr ordering sees the same bytes as unsigned values.
  EXPECT_TRUE(k::fstr::fstring_base<15>(a) < k::fstr::fstring_base<15>(high));

  EXPECT_TRUE(ab == std::string("ab"));
  EXPECT_TRUE(ab != std::string("abc"));
  std::map<KCFixedString<15>, int, std::less<>> ordered;
  ordered.emplace("b", 2);
  ordered.emplace("a", 1);
  EXPECT_EQ(ordered.begin()->second, 1);
}

}  // namespace
