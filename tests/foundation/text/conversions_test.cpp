/*
 * Pins down the text conversions: numbers parsed from text, numbers and lists written as text,
 * bounded copies into character buffers, and time formatting. Parsers that return an error code
 * also store a value through a reference, and many rows check both on failing input. The number
 * writers append to the string they are given, so outputs start with a marker or are cleared
 * between calls. Expected values include wrapped and cut results, so a change in those shows up
 * here.
 */
#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;

namespace {

struct AtoiCase {
  const char* text;
  long long value;
  int error;
};

TEST(KUAtoi, ParsesTheWholeTextOrSaysWhatFollowed) {
  // The last row is 2 to the power 64 plus 1, so 64-bit arithmetic leaves 1 and no error is
  // reported.
  const AtoiCase cases[] = {
      {" -42", -42, eNoErr},
      {"\t+17", 17, eNoErr},
      {"42 ", 42, eNotJustANumber},
      {"42x", 42, eNotJustANumber},
      {"", 0, eNotANumber},
      {"-", 0, eNotANumber},
      {" x1", 0, eNotANumber},
      {"--1", 0, eNotANumber},
      {"\n1", 0, eNotANumber},  // only blanks and tabs are skipped
      {"9223372036854775807", 9223372036854775807LL, eNoErr},
      {"18446744073709551617", 1, eNoErr},  // wraps without notice
  };
  for (const auto& c : cases) {
    // Starts at 99 so that rows expecting 0 prove the output is overwritten even when no number is
    // found.
    long long value = 99;
    EXPECT_EQ(KUAtoi(c.text, value), c.error) << '"' << c.text << '"';
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
  }
}

TEST(KUAtoi, NarrowFormsStoreTheCutValueAndReportTheRange) {
  signed char c = 0;
  // 300 does not fit a byte: 300 - 256 = 44 is stored, and the error is the only sign of the cut.
  EXPECT_EQ(KUAtoi("300", c), eOutOfRangeNumber);
  EXPECT_EQ(c, 44);
  EXPECT_EQ(KUAtoi("-128", c), eNoErr);
  EXPECT_EQ(c, -128);
  EXPECT_EQ(KUAtoi("128", c), eOutOfRangeNumber);

  int i = 0;
  EXPECT_EQ(KUAtoi("-2147483648", i), eNoErr);
  EXPECT_EQ(i, INT32_MIN);
  EXPECT_EQ(KUAtoi("2147483648", i), eOutOfRangeNumber);

  short s = 0;
  // 70000 is too large for a short and is also followed by text, but only the trailing text is
  // reported. The stored value is 70000 - 65536 = 4464.
  EXPECT_EQ(KUAtoi("70000x", s), eNotJustANumber);  // the 64-bit error wins
  EXPECT_EQ(s, static_cast<short>(70000));
}

// The minus sign is reported but not applied: "-7" stores 7. Trailing text outranks the sign, so
// "-7x" gives eNotJustANumber.
TEST(KUAtou, SignAndTrailingTextAreReported) {
  unsigned long long v = 0;
  EXPECT_EQ(KUAtou("-7", v), eNegativeNumber);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(KUAtou("-7x", v), eNotJustANumber);
  EXPECT_EQ(KUAtou("7x", v), eNotJustANumber);
  EXPECT_EQ(v, 7u);
  EXPECT_EQ(KUAtou("+7", v), eNoErr);

  unsigned char uc = 0;
  EXPECT_EQ(KUAtou("255", uc), eNoErr);
  EXPECT_EQ(uc, 255);
  EXPECT_EQ(KUAtou("256", uc), eOutOfRangeNumber);
  EXPECT_EQ(uc, 0);
  unsigned short us = 0;
  EXPECT_EQ(KUAtou("65536", us), eOutOfRangeNumber);
  unsigned int ui = 0;
  EXPECT_EQ(KUAtou("4294967295", ui), eNoErr);
  EXPECT_EQ(KUAtou("4294967296", ui), eOutOfRangeNumber);
  EXPECT_EQ(KUAtou("-1", ui), eNegativeNumber);
  EXPECT_EQ(ui, 1u);
}

TEST(KUAtoi, NullTextIsANullPointerError) {
  long long v = 5;
  EXPECT_EQ(KUAtoi(nullptr, v), eMemNullPointer);
  EXPECT_EQ(v, 0);
  unsigned char u = 5;
  EXPECT_EQ(KUAtou(nullptr, u), eMemNullPointer);
  EXPECT_EQ(u, 0);
}

// KUAtol returns its number directly, so unreadable text and a real 0 look the same to the caller.
// 4294967297 is 2 to the power 32 plus 1 and comes back as 1.
TEST(KUAtol, StopsAtTheFirstNonDigitAndWrapsIn32Bits) {
  EXPECT_EQ(KUAtol(" \t-12abc"), -12);
  EXPECT_EQ(KUAtol("+5"), 5);
  EXPECT_EQ(KUAtol("abc"), 0);
  EXPECT_EQ(KUAtol(""), 0);
  EXPECT_EQ(KUAtol(nullptr), 0);
  EXPECT_EQ(KUAtol("4294967297"), 1);
}

TEST(KUStod, FallsBackWhenTheTextIsNoNumber) {
  EXPECT_DOUBLE_EQ(KUStod("2.5", -1.0), 2.5);
  EXPECT_DOUBLE_EQ(KUStod("  1e3xyz", -1.0), 1000.0);
  EXPECT_DOUBLE_EQ(KUStod("abc", -1.0), -1.0);
  EXPECT_DOUBLE_EQ(KUStod("1e999999", -1.0), -1.0);
  EXPECT_DOUBLE_EQ(KUStod(nullptr, -1.0), -1.0);
}

TEST(KUAtof_Obsolete, ReadsDecimalAndExponentForms) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0.0},        {"  3.25", 3.25},
      {"-0.5", -0.5},    {"+12", 12.0},
      {"1e3", 1000.0},   {"2.5E-2", 0.025},
      {"1.5e+1x", 15.0}, {"abc", 0.0},
      {".5", 0.5},       {"123456789012345678901234", 1.2345678901234568e23},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(KUAtof_Obsolete(c.text), c.value) << c.text;
  EXPECT_EQ(KUAtof_Obsolete(nullptr), 0.0);
  // Only six bits of the exponent feed the power of five: large exponents stay finite or
  // overflow without crashing.
  EXPECT_TRUE(std::isinf(KUAtof_Obsolete("1e99999999999999999999")));
  EXPECT_EQ(KUAtof_Obsolete("1e-99999999999999999999"), 0.0);
}

TEST(KUUtoa, AppendsInEveryBaseFromTwoToThirtySix) {
  const struct {
    unsigned value;
    unsigned base;
    const char* text;
  } cases[] = {
      {255, 16, "FF"},
      {0, 10, "0"},
      {5, 2, "101"},
      {35, 36, "Z"},
      {4294967295u, 16, "FFFFFFFF"},
      {4294967295u, 2, "11111111111111111111111111111111"},
      {5, 1, ""},
      {5, 37, ""},
      {5, 0, ""},
  };
  for (const auto& c : cases) {
    std::string s = "x";
    KUUtoa(c.value, s, c.base);
    EXPECT_EQ(s, std::string("x") + c.text) << c.value << " base " << c.base;
  }
}

TEST(KULtoa, AppendsTheSignEvenForAnInvalidBase) {
  std::string s;
  // The sign goes out before the base can reject the number, so base 1 still leaves a minus.
  KULtoa(-5, s, 1);
  EXPECT_EQ(s, "-");
  s.clear();
  KULtoa(INT32_MIN, s, 10);
  EXPECT_EQ(s, "-2147483648");
  s.clear();
  KULtoa(42, s, 10);
  EXPECT_EQ(s, "42");
}

TEST(KULtoa, FixedStringFormsCutAtTheCapacity) {
  KCFixedString<4> f;
  f = "ab";
  KUUtoa(255u, f, 2);  // "11111111" -> only two fit
  EXPECT_STREQ(f.c_str(), "ab11");
  KCFixedString<3> g;
  KULtoa(-1234, g, 10);
  EXPECT_STREQ(g.c_str(), "-12");
  KCFixedString<15> h;
  KULtoa(-5, h, 40);
  EXPECT_STREQ(h.c_str(), "-");
}

TEST(KUSafeStrcpy, CopiesWithinOneTo255AndTerminates) {
  char buffer[300];
  std::memset(buffer, 'z', sizeof(buffer));
  KUSafeStrcpy(buffer, "hello", 256);
  EXPECT_EQ(buffer[0], 'z');
  KUSafeStrcpy(buffer, "hello", 0);
  EXPECT_EQ(buffer[0], 'z');
  KUSafeStrcpy(buffer, "hello", 1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'z');
  KUSafeStrcpy(buffer, "hello", 4);
  EXPECT_STREQ(buffer, "hel");
  KUSafeStrcpy(buffer, "hi", 6);
  // The size counts the terminator, and after a short text the rest of it is filled with zeros,
  // here four. The byte past the size stays untouched.
  EXPECT_EQ(std::memcmp(buffer, "hi\0\0\0\0", 6), 0);
  EXPECT_EQ(buffer[6], 'z');
  const std::string longText(300, 'q');
  KUSafeStrcpy(buffer, longText.c_str(), 255);  // the largest size accepted
  EXPECT_EQ(std::strlen(buffer), 254u);
  EXPECT_EQ(buffer[255], 'z');
  KUSafeStrcpy(buffer, "hi", 6);
  KUSafeStrcpy(nullptr, "x", 4);
  KUSafeStrcpy(buffer, nullptr, 4);
  EXPECT_STREQ(buffer, "hi");
}

TEST(SafeCopyStringView, CopiesWhatFitsAndTerminates) {
  char buffer[4] = {'z', 'z', 'z', 'z'};
  safe_copy_string_view_to_char_array("abcdef", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "abc");
  safe_copy_string_view_to_char_array("", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'q';
  safe_copy_string_view_to_char_array("abc", buffer, 0);
  EXPECT_EQ(buffer[0], 'q');
  safe_copy_string_view_to_char_array("abc", nullptr, 4);
}

TEST(FormatTimeToFixedString, FormatsOrLeavesEmptyWhenItDoesNotFit) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 13;
  t.tm_min = 5;
  EXPECT_STREQ(FormatTimeToFixedString(t, "%Y-%m-%d %H:%M").c_str(), "2024-02-29 13:05");

  KCFixedString<10> exact;
  // The old text proves that a format that does not fit clears the target instead of leaving it
  // alone.
  exact = "old";
  FormatTimeToFixedString(t, "%Y-%m-%d", exact);  // 10 characters need 11 bytes
  EXPECT_STREQ(exact.c_str(), "");
  KCFixedString<11> roomy;
  FormatTimeToFixedString(t, "%Y-%m-%d", roomy);
  EXPECT_STREQ(roomy.c_str(), "2024-02-29");
  FormatTimeToFixedString(t, nullptr, roomy);
  EXPECT_STREQ(roomy.c_str(), "");
}

TEST(StrToInt, ReadsOneNumberAndPointsAtTheNext) {
  const char* text = "x 12, -3";
  const char* next = nullptr;
  int value = 7;
  // Leading characters that cannot start a number are skipped. After 12 the comma and the blank
  // are skipped too, so next lands on the minus of -3.
  EXPECT_EQ(str_to_int(text, next, value), eNoErr);
  EXPECT_EQ(value, 12);
  EXPECT_STREQ(next, "-3");
  // The same variable serves as input and output pointer, which lets a caller walk through a list
  // in place.
  EXPECT_EQ(str_to_int(next, next, value), eNoErr);
  EXPECT_EQ(value, -3);
  EXPECT_STREQ(next, "");
  EXPECT_EQ(str_to_int(next, next, value), eNotANumber);
  EXPECT_EQ(value, 0);

  signed char small = 0;
  EXPECT_EQ(str_to_int("300", next, small), eNoErr);  // wraps in the type's width
  EXPECT_EQ(small, 44);
}

// A sign both ends one number and starts the next, so "4-5" gives 4 and -5. In a run of signs the
// two minuses of "--3" cancel, while the single one in "+-+7" gives -7. Signs without digits, as
// in "a-b", add nothing.
TEST(StringToIntVector, AnythingButDigitsAndSignsSeparates) {
  const struct {
    const char* text;
    std::vector<int> values;
  } cases[] = {
      {"1, 2;3", {1, 2, 3}}, {"1 2 3", {1, 2, 3}}, {"4-5", {4, -5}}, {"--3", {3}}, {"a-b", {}}, {"", {}},
      {"+-+7 x", {-7}},
  };
  for (const auto& c : cases) {
    std::vector<int> out;
    EXPECT_EQ(StringToIntVector(c.text, out), eNoErr) << c.text;
    EXPECT_EQ(out, c.values) << c.text;
  }
  std::vector<short> shorts{9};
  EXPECT_EQ(StringToIntVector("1 2", shorts), eNoErr);
  EXPECT_EQ(shorts, (std::vector<short>{9, 1, 2}));  // appends
  EXPECT_EQ(StringToIntVector(nullptr, shorts), eMemNullPointer);
}

TEST(StringToFloatVector, SplitsAtSeparatorsDroppingEmptyItems) {
  std::vector<double> out;
  // The empty item between the two commas is dropped, not read as 0, and blanks around an item are
  // accepted.
  EXPECT_EQ(StringToFloatVector("1.5,,2 ; -3e1", ",;", out), eNoErr);
  EXPECT_EQ(out, (std::vector<double>{1.5, 2.0, -30.0}));
  std::vector<float> floats;
  EXPECT_EQ(StringToFloatVector("0.25", nullptr, floats), eNoErr);
  EXPECT_EQ(floats, (std::vector<float>{0.25f}));
  EXPECT_EQ(StringToFloatVector(nullptr, ",", floats), eMemNullPointer);
}

TEST(IntArrayToString, JoinsAndBreaksLines) {
  // The newline takes the place of the separator and is written only between items, so four items
  // at two per line have none at the end. A per-line count of 0 means no breaks, and 1 gives the
  // same lines as 2.
  const int five[] = {1, 2, 3, 4, 5};
  const struct {
    std::size_t count;
    std::size_t perLine;
    const char* text;
  } cases[] = {
      {5, 0, "1 2 3 4 5"},   {5, 2, "1 2\n3 4\n5"}, {4, 2, "1 2\n3 4"},
      {5, 1, "1 2\n3 4\n5"}, {5, 3, "1 2 3\n4 5"},  {0, 2, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    IntArrayToString(five, c.count, " ", out, c.perLine);
    EXPECT_EQ(out, c.text) << c.count << " per line " << c.perLine;
  }

  std::string out = ">";
  // The smallest long long is written as a subtraction because the literal 9223372036854775808
  // does not fit the type.
  const long long big[] = {-9223372036854775807LL - 1, 0};
  IntArrayToString(big, 2, ",", out, 0);
  EXPECT_EQ(out, ">-9223372036854775808,0");
  out.clear();
  const unsigned u[] = {4294967295u};
  IntArrayToString(u, 1, ",", out, 0);
  EXPECT_EQ(out, "4294967295");
  out.clear();
  // Signed chars must print as numbers, not as characters. Without a separator -128 and 127 run
  // together.
  const signed char sc[] = {-128, 127};
  IntArrayToString(sc, 2, nullptr, out, 0);
  EXPECT_EQ(out, "-128127");
}

TEST(FloatArrayToString, UsesTwentySignificantDigits) {
  const float values[] = {0.1f, 2.0f};
  std::string out;
  FloatArrayToString(values, 2, " ", out, 0);
  char expected[64];
  // 0.1f is not exactly 0.1 and twenty digits show the difference, so the expected text is
  // computed from the same value. 2.0f prints as 2 because %g drops trailing zeros.
  std::snprintf(expected, sizeof(expected), "%.20g 2", static_cast<double>(0.1f));
  EXPECT_EQ(out, expected);
  const double d[] = {0.5};
  out.clear();
  FloatArrayToString(d, 1, " ", out, 0);
  EXPECT_EQ(out, "0.5");
}

TEST(JoinStrings, SeparatorOnlyBetweenItems) {
  std::vector<KCFixedString<31>> items(3);
  items[0] = "a";
  items[1] = "b";
  items[2] = "c";
  std::string out;
  JoinStrings(items, ", ", out);
  EXPECT_EQ(out, "a, b, c");
  out.clear();
  JoinStrings(std::vector<KCFixedString<31>>{}, ", ", out);
  EXPECT_EQ(out, "");
  out.clear();
  JoinStringsWithLineBreaks(items, "-", out, 2);
  EXPECT_EQ(out, "a-b\nc");
}

}  // namespace
