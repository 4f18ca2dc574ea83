#include <basalt/text/text_helpers.hpp>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;

namespace {

TEST(NaturalOrder, DigitRunsCompareByValue) {
  const struct {
    const char* a;
    const char* b;
    bool caseSensitive;
    int result;
  } cases[] = {
      {"file2", "file10", true, -1},
      {"img12", "img10", true, 1},
      {"abc", "ABD", false, -1},
      {"abc", "ABC", true, 1},  // lower case after upper case
      {"abc", "ABC", false, 0},
      {"x 1", "x1", true, 0},
      {"  a", "a  ", true, 0},
      {"1.05", "1.5", true, -1},
      {"1.5", "1.05", true, 1},
      {"a01", "a1", true, -1},  // "0" starts a fraction-like run
      {"a007", "a07", true, -1},
      {"a10b", "a10c", true, -1},
      {"a123", "a124", true, -1},
      {"a124", "a123", true, 1},
      {"", "", true, 0},
      {"", "a", true, -1},
      {"\xC3\xA9", "e", true, -1},  // signed bytes
      {"2", "2", false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(strcmp_natural_order(c.a, c.b, c.caseSensitive), c.result) << c.a << " vs " << c.b;
  EXPECT_EQ(strcmp_natural_order(nullptr, "", true), 0);
  EXPECT_EQ(strcmp_natural_order(nullptr, "a", true), -1);
  EXPECT_EQ(strcmp_natural_order("a", nullptr, true), 1);
}

// The comparison transcribed step by step, without shortcuts.
int PlainNaturalOrder(const char* a, const char* b, bool caseSensitive) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  for (;;) {
    while (std::isspace(static_cast<unsigned char>(a[i]))) ++i;
    while (std::isspace(static_cast<unsigned char>(b[j]))) ++j;
    if (digit(a[i]) && digit(b[j])) {
      int result = 0;
      if (a[i] == '0' || b[j] == '0') {
        for (;; ++i, ++j) {
          const bool da = digit(a[i]), db = digit(b[j]);
          if (!da && !db) break;
          if (!da || !db) {
            result = da ? 1 : -1;
            break;
          }
          if (a[i] != b[j]) {
            result = a[i] < b[j] ? -1 : 1;
            break;
          }
        }
      } else {
        int bias = 0;
        for (;; ++i, ++j) {
          const bool da = digit(a[i]), db = digit(b[j]);
          if (!da && !db) {
            result = bias;
            break;
          }
          if (!da || !db) {
            result = da ? 1 : -1;
            break;
          }
          if (bias == 0 && a[i] != b[j]) bias = a[i] < b[j] ? -1 : 1;
        }
      }
      if (result != 0) return result;
      continue;
    }
    if (a[i] == '\0' && b[j] == '\0') return 0;
    char ca = a[i], cb = b[j];
    if (!caseSensitive) {
      ca = static_cast<char>(std::toupper(static_cast<unsigned char>(ca)));
      cb = static_cast<char>(std::toupper(static_cast<unsigned char>(cb)));
    }
    if (static_cast<signed char>(ca) != static_cast<signed char>(cb))
      return static_cast<signed char>(ca) < static_cast<signed char>(cb) ? -1 : 1;
    ++i;
    ++j;
  }
}

// The shortcuts (common prefix, digit runs that differ inside) against the plain steps:
// runs that continue the common prefix, leading zeros, runs far longer than any integer,
// blanks inside and around runs, case.
TEST(NaturalOrder, ShortcutsMatchThePlainSteps) {
  const std::string long_run(100, '9');
  const std::vector<std::string> texts = {
      "",
      "a",
      "A",
      " ",
      "0",
      "00",
      "007",
      "07",
      "7",
      "70",
      "1 2",
      "12",
      "12 3",
      "123",
      "x12",
      "x012",
      "x12a",
      "x12 a",
      "x 12",
      "x  12",
      "x12.05",
      "x12.5",
      "file10",
      "file9",
      "file09",
      "file 9",
      "File9",
      "\xC3\xA9",
      "e",
      "Track 1234_56.wav",
      "Track1234_56.wav",
      "Track 1240_5.wav",
      "Track 1234_056.wav",
      long_run,
      long_run + "8",
      "1" + long_run,
      "0" + long_run,
      "x" + long_run + "y",
      "x" + long_run + "z",
      "a\tb",
      "a b",
      "ab",
      "aB",
      "a0",
      "a00",
      "a01",
      "a1",
      "a10",
      "a2b",
      "a2B",
      // Bytes above 0x7F against ASCII at the same position (signed: they order first).
      "a\xC3\xA9",
      "a\x7F",
      "a\x80",
      "aZ",
      // Equal but for case, at the start, inside and before a run.
      "Take",
      "take",
      "TAKE",
      "TAKE2",
      "take10",
      // Every kind of white space, and blanks that cut a run in two.
      "x\t\n\v\f\r1",
      "x1",
      "1 0",
      "10",
      // Leading zeros inside a text.
      "a0b",
      "a00b",
      "x010",
      "x09",
      // Differences and runs at and past the 8th and 16th bytes.
      "abcdefg1",
      "abcdefg12",
      "abcdefghijklmn12",
      "abcdefghijklmn123",
      "abcdefghijklmn13",
      "abcdefghijklmnop7",
      "abcdefghijklmnop 7",
  };
  for (const std::string& x : texts)
    for (const std::string& y : texts)
      for (bool caseSensitive : {true, false})
        EXPECT_EQ(strcmp_natural_order(x.c_str(), y.c_str(), caseSensitive),
                  PlainNaturalOrder(x.c_str(), y.c_str(), caseSensitive))
            << '"' << x << "\" vs \"" << y << '"' << (caseSensitive ? "" : " ignoring case");

  // Random texts over the characters that matter, many sharing long prefixes.
  std::mt19937 random(99);
  const char kChars[] = "0012789 aAbZ._";
  auto make = [&](const std::string& prefix) {
    std::string text = prefix;
    for (std::size_t n = random() % 8; n > 0; --n) text += kChars[random() % (sizeof kChars - 1)];
    return text;
  };
  for (int round = 0; round < 20000; ++round) {
    const std::string prefix = make("");
    const std::string x = make(prefix), y = make(prefix);
    const bool caseSensitive = round % 2 == 0;
    ASSERT_EQ(strcmp_natural_order(x.c_str(), y.c_str(), caseSensitive),
              PlainNaturalOrder(x.c_str(), y.c_str(), caseSensitive))
        << '"' << x << "\" vs \"" << y << '"';
  }
}

// A text copied to the very end of a page that is followed by an inaccessible one.
class TextBeforeGuardPage {
 public:
  explicit TextBeforeGuardPage(const std::string& text) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = 2 * page;
    void* memory = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    memory_ = static_cast<char*>(memory);
    if (mprotect(memory_ + page, page, PROT_NONE) != 0) return;
    text_ = memory_ + page - text.size() - 1;
    std::memcpy(text_, text.c_str(), text.size() + 1);
  }
  ~TextBeforeGuardPage() {
    if (memory_ != nullptr) munmap(memory_, size_);
  }
  TextBeforeGuardPage(const TextBeforeGuardPage&) = delete;
  TextBeforeGuardPage& operator=(const TextBeforeGuardPage&) = delete;
  const char* get() const { return text_; }

 private:
  char* memory_ = nullptr;
  std::size_t size_ = 0;
  char* text_ = nullptr;
};

// Reading on past a terminator (a word or a vector at a time) must stop at the end of its
// page: here the next page faults.
TEST(NaturalOrder, ReadsNothingPastTheEndOfAPage) {
  const std::vector<std::string> texts = {"",
                                          "a",
                                          "A",
                                          "7",
                                          "file9",
                                          "file10",
                                          "file09",
                                          "x 12",
                                          "Track 1234_56.wav",
                                          "Track1234_56.wav",
                                          "abcdefghijklmn12",
                                          "abcdefghijklmnop",
                                          std::string(40, '9'),
                                          std::string(40, '9') + "8"};
  for (const std::string& x : texts) {
    const TextBeforeGuardPage a(x);
    ASSERT_NE(a.get(), nullptr);
    for (const std::string& y : texts) {
      const TextBeforeGuardPage b(y);
      ASSERT_NE(b.get(), nullptr);
      for (bool caseSensitive : {true, false})
        EXPECT_EQ(strcmp_natural_order(a.get(), b.get(), caseSensitive),
                  PlainNaturalOrder(x.c_str(), y.c_str(), caseSensitive))
            << '"' << x << "\" vs \"" << y << '"';
    }
  }
}

TEST(NaturalOrder, SortsFileNamesAsPeopleExpect) {
  std::vector<std::string> names = {"take10", "take2", "Take1", "take1", "take 3", "take02"};
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcmp_natural_order(a.c_str(), b.c_str(), true) < 0;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Take1", "take02", "take1", "take2", "take 3", "take10"}));
}

TEST(CreateNextUniqueName, CountsUpTheTrailingNumber) {
  const struct {
    const char* base;
    std::vector<std::string_view> existing;
    const char* name;
    bool changed;
  } cases[] = {
      {"Track", {"Track", "Track 1"}, "Track 2", true},
      {"Track", {"Other"}, "Track", false},
      {"Name 1", {"Name 1"}, "Name 2", true},
      {"Take9", {"Take9"}, "Take10", true},
      {"12", {"12"}, "12 1", true},  // only digits: a suffix
      {"", {""}, " 1", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> existing = c.existing;
    fstr::fstring_base<31, char> out;
    EXPECT_EQ(CreateNextUniqueName(c.base, out, existing), c.changed) << c.base;
    EXPECT_EQ(std::string_view(out), c.name) << c.base;
  }
}

TEST(CreateNextUniqueName, LegacyFormCountsUpANumberOnlyName) {
  std::vector<std::string_view> existing = {"12", "13"};
  KCFixedString<15> name;
  name = "12";
  EXPECT_TRUE(CreateNextUniqueName(name, existing));
  EXPECT_STREQ(name.c_str(), "14");
  name = "Voice";
  existing = {"Voice", "Voice 1"};
  EXPECT_TRUE(CreateNextUniqueName(name, existing));
  EXPECT_STREQ(name.c_str(), "Voice 2");
  name = "free";
  EXPECT_FALSE(CreateNextUniqueName(name, existing));
  EXPECT_STREQ(name.c_str(), "free");
}

TEST(CreateNextUniqueName, EndsWhenTheCapacityLeavesNoFreeName) {
  // "Name" in a 4-character string cannot grow; every candidate is taken.
  std::vector<std::string_view> existing = {"Name"};
  fstr::fstring_base<4, char> out;
  EXPECT_TRUE(CreateNextUniqueName("Name", out, existing));
  EXPECT_EQ(std::string_view(out), "Name");

  // The count is cut at the capacity too: "Nm9" -> "Nm1" (10 cut to one digit) -> "Nm2"
  // -> "Nm3", the first free one.
  existing = {"Nm9", "Nm1", "Nm2"};
  fstr::fstring_base<3, char> tight;
  EXPECT_TRUE(CreateNextUniqueName("Nm9", tight, existing));
  EXPECT_EQ(std::string_view(tight), "Nm3");
  KCFixedString<3> legacy;
  legacy = "Nm9";
  EXPECT_TRUE(CreateNextUniqueName(legacy, existing));
  EXPECT_STREQ(legacy.c_str(), "Nm3");

  // With "Nm1" to "Nm9" all taken the candidates go round in a circle: the search ends
  // once every taken name has been tried, one round past the start.
  existing = {"Nm1", "Nm2", "Nm3", "Nm4", "Nm5", "Nm6", "Nm7", "Nm8", "Nm9"};
  EXPECT_TRUE(CreateNextUniqueName("Nm9", tight, existing));
  EXPECT_EQ(std::string_view(tight), "Nm1");
  legacy = "Nm9";
  EXPECT_TRUE(CreateNextUniqueName(legacy, existing));
  EXPECT_STREQ(legacy.c_str(), "Nm1");
}

TEST(IsValidGUID, WholeTextInTheHyphenatedForm) {
  EXPECT_TRUE(IsValidGUID("0123abcd-EF01-4a5B-89cd-0123456789AB"));
  EXPECT_FALSE(IsValidGUID("{0123abcd-EF01-4a5B-89cd-0123456789AB}"));
  EXPECT_FALSE(IsValidGUID("0123abcd-EF01-4a5B-89cd-0123456789AG"));
  EXPECT_FALSE(IsValidGUID("0123abcdEF014a5B89cd0123456789AB"));
  EXPECT_FALSE(IsValidGUID(" 0123abcd-EF01-4a5B-89cd-0123456789A"));
  EXPECT_FALSE(IsValidGUID(""));
  EXPECT_FALSE(IsValidGUID(std::string(100000, 'a')));
}

TEST(KUIsAcceptableCharacters, OnlyPrintableAscii) {
  EXPECT_TRUE(KUIsAcceptableCharacters(""));
  EXPECT_TRUE(KUIsAcceptableCharacters(" ~Az09!"));
  EXPECT_FALSE(KUIsAcceptableCharacters("a\tb"));
  EXPECT_FALSE(KUIsAcceptableCharacters("a\x7F"));
  EXPECT_FALSE(KUIsAcceptableCharacters("\xC3\xA9"));
  EXPECT_FALSE(KUIsAcceptableCharacters(std::string_view("a\0b", 3)));
}

TEST(AppendRandomChars, LettersAndDigitsUpToTheCapacity) {
  fstr::fstring_base<10, char> text("id-");
  append_random_chars(text, 20);
  ASSERT_EQ(text.size(), 10u);
  EXPECT_TRUE(
      std::all_of(text.begin() + 3, text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }));
  append_random_chars(text, 5);  // full: nothing, no throw
  EXPECT_EQ(text.size(), 10u);
  fstr::fstring_base<31, char> other;
  append_random_chars(other, 0);
  EXPECT_TRUE(other.empty());
}

TEST(RegexEdits, RightTrimAndParentheses) {
  const struct {
    const char* in;
    const char* out;
  } trims[] = {{"ab \t\n", "ab"}, {"  ", ""}, {"a b", "a b"}, {"", ""}};
  for (const auto& c : trims) {
    std::string s = c.in;
    RegexRightTrim(s);
    EXPECT_EQ(s, c.out);
  }

  const struct {
    const char* in;
    const char* all;
    const char* first;
  } parens[] = {
      {"Comp (Stereo) (Mono)", "Comp  ", "Comp  (Mono)"},
      {"a((b))c", "a()c", "a)c"},
      {"a(b", "a(b", "a(b"},
      {"a)b(", "a)b(", "a)b("},
      {"()", "", ""},
  };
  for (const auto& c : parens) {
    std::string s = c.in;
    RemoveTextBetweenParenthesis(s);
    EXPECT_EQ(s, c.all) << c.in;
    fstr::fstring_base<63, char> f(c.in);
    RemoveTextBetweenParenthesis(f);
    EXPECT_EQ(std::string_view(f), c.first) << c.in;
  }
}

TEST(RegexEdits, LongTextsDoNotExhaustTheStack) {
  std::string spaces = "x" + std::string(1000000, ' ');
  RegexRightTrim(spaces);
  EXPECT_EQ(spaces, "x");
  std::string paren = "(" + std::string(1000000, 'x') + ")y";
  RemoveTextBetweenParenthesis(paren);
  EXPECT_EQ(paren, "y");
}

TEST(ReplaceAll, CaseSensitiveAndCutToTheCapacity) {
  KCFixedString<31> name;
  name = "a-b-c";
  replace_all(name, "-", "--");
  EXPECT_STREQ(name.c_str(), "a--b--c");
  name = "aaa";
  replace_all(name, "a", "aa");
  EXPECT_STREQ(name.c_str(), "aaaaaa");
  name = "Abc";
  replace_all(name, "a", "x");
  EXPECT_STREQ(name.c_str(), "Abc");
  replace_all(name, "", "x");
  replace_all(name, nullptr, "x");
  EXPECT_STREQ(name.c_str(), "Abc");
  replace_all(name, "b", nullptr);
  EXPECT_STREQ(name.c_str(), "Ac");

  KCFixedString<5> small;
  small = "abab";
  replace_all(small, "b", "xyz");
  EXPECT_STREQ(small.c_str(), "axyza");
}

TEST(ReplaceAll, CaseInsensitiveNeverSearchesInsertedText) {
  KCFixedString<31> name;
  name = "AaA";
  replace_all_case_insensitive(name, "a", "ba");
  EXPECT_STREQ(name.c_str(), "bababa");
  name = "Mic MIC mic";
  replace_all_case_insensitive(name, "mIc", "Microphone");
  EXPECT_STREQ(name.c_str(), "Microphone Microphone Microphon");
  name = "abc";
  replace_all_case_insensitive(name, "", "x");
  EXPECT_STREQ(name.c_str(), "abc");
}

}  // namespace
