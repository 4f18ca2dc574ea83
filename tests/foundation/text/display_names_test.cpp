/*
 * Checks how names are shortened, padded and cleaned for display. FormatShortName is tested as a
 * whole and its steps also one by one: phrases are abbreviated first, then blanks, hyphens, vowels
 * and finally middle characters are removed until the limit is met. Many functions exist for
 * std::string and for a fixed-string handle, and ExpectBoth runs both forms on the same text.
 * Where the two forms differ, as in how many phrases they replace, a test calls them separately.
 */
#include <basalt/text/display_names.hpp>
#include <basalt/threads/error_codes.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace kvKorvoV17_10_14;

namespace {

// Runs one step on both overloads and checks they agree with the expected text.
template <typename StdStep, typename FixedStep>
void ExpectBoth(const char* in, const char* expected, StdStep onStd, FixedStep onFixed) {
  std::string s = in;
  onStd(s);
  EXPECT_EQ(s, expected) << "std::string, from '" << in << "'";
  fstr::fstring_base<63, char> f(in);
  onFixed(fstr::fstring_ref_base<char>(f));
  EXPECT_EQ(std::string_view(f), expected) << "fixed string, from '" << in << "'";
}

struct ShortCase {
  std::size_t max;
  const char* in;
  const char* out;
};

TEST(FormatShortName, AppliesTheStepsInOrderUntilTheNameFits) {
  // "Big-Room Verb" at 5 loses its blank, hyphen and vowels to become BgRmVrb, then two characters
  // from the middle. "Audio Reverb" at 6 loses vowels from the end backwards and already fits at
  // AdRvrb, which is why the A stays. The text with \xFF is split into two literals because the
  // letters c to f would be read as further hex digits.
  const ShortCase cases[] = {
      {20, "Microphone Channel", "Microphone Channel"},  // already fits: not even abbreviated
      {8, "Microphone Channel", "Mic Chn"},
      {6, "Microphone Channel", "MicChn"},
      {6, "Audio Reverb", "AdRvrb"},  // leading vowel kept
      {5, "Big-Room Verb", "BgVrb"},
      {4, "Stereo Delay", "Stly"},
      {0, "Anything", ""},
      {3, "", ""},
      {10, "SideChain Frequency", "SC Frq"},
      {4, "Dorvex Basalt", "Drlt"},
      {9, "Dorvex Basalt", "Drvx Bslt"},
      {8, "Dorvex Basalt", "DrvxBslt"},
      {3, "\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},  // three code points in five bytes fit
      {3,
       "ab\xFF"
       "cdef",
       "adf"},  // an invalid byte counts as one character, not as the end
  };
  for (const auto& c : cases)
    ExpectBoth(
        c.in, c.out, [&](std::string& s) { FormatShortName(c.max, s); },
        [&](fstr::fstring_ref_base<char> f) { FormatShortName(c.max, f); });
}

TEST(FormatShortName, MultiByteNamesAreMeasuredInCodePointsButLoseBytes) {
  // The removal steps count bytes: the accented name ends shorter than the plain one.
  std::string plain = "Ete Reverb";
  FormatShortName(8, plain);
  EXPECT_EQ(plain, "EteRevrb");
  // Starts as 12 bytes. Without the blank and the two vowels of Reverb 9 bytes remain, still over
  // 8, but they are only 7 code points, so no middle character is removed.
  std::string accented = "\xC3\x89t\xC3\xA9 Reverb";
  FormatShortName(8, accented);
  EXPECT_EQ(accented, "\xC3\x89t\xC3\xA9Rvrb");
}

TEST(ReplaceCommonPhrases, FirstOccurrenceForStdEveryOccurrenceForFixed) {
  std::string s = "Channel Channel Group Thresh";
  const std::size_t length = ReplaceCommonPhrases(s);
  EXPECT_EQ(s, "Chn Channel Grp Thr");
  EXPECT_EQ(length, s.size());
  fstr::fstring_base<63, char> f("Channel Channel Group Thresh");
  EXPECT_EQ(ReplaceCommonPhrases(f), 15u);
  EXPECT_EQ(std::string_view(f), "Chn Chn Grp Thr");
  s = "channel group Stomp";
  ReplaceCommonPhrases(s);
  EXPECT_EQ(s, "chn grp Stmp");
}

TEST(ReplaceCommonAudioTypes, OrderMattersForCombinedNames) {
  // "Mic/Line" has to be replaced before "Mic" and "Line" alone, otherwise the first row would end
  // as "MC/LN 1".
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Mic/Line 1", "ML 1"},
      {"Line 3", "LN 3"},
      {"Mic 2", "MC 2"},
      {"Core Audio", "CA"},
      {"ML/DI", "MI"},
      {"Bluetooth Player", "BT PB"},
      {"ADAT Recorder", "AD RC"},
      {"Phones MADI AES", "PH MD AE"},
      {"Dante EXP ASIO", "DT EX AS"},
  };
  for (const auto& c : cases)
    ExpectBoth(
        c.in, c.out, [](std::string& s) { ReplaceCommonAudioTypes(s); },
        [](fstr::fstring_ref_base<char> f) { ReplaceCommonAudioTypes(f); });
  std::string twice = "Line Line";
  ReplaceCommonAudioTypes(twice);
  EXPECT_EQ(twice, "LN Line");
}

TEST(RemovalSteps, StopAsSoonAsTheTextFits) {
  // Vowels go from the end backwards: Reverb at 5 loses its second e first. The middle step keeps
  // half the limit, rounded down, at the front and the rest at the back, so abcdefgh at 5 becomes
  // ab and fgh. It cuts whole code points: the last row drops both bytes of one character.
  const struct {
    int step;  // 0 spaces, 1 hyphens, 2 vowels, 3 middle
    std::size_t max;
    const char* in;
    const char* out;
  } cases[] = {
      {0, 0, "a  b", "a b"},  // the blank moved into place is not looked at
      {0, 4, "a b c d", "abcd"},   {0, 10, "a b", "a b"},
      {0, 0, "\tx\ny\r", "xy"},    {1, 0, "a--b", "a-b"},
      {1, 3, "a-b-c", "abc"},      {2, 4, "Reverb", "Rvrb"},
      {2, 5, "Reverb", "Revrb"},   {2, 0, "aei", ""},
      {3, 5, "abcdefgh", "abfgh"}, {3, 5, "abcde", "abcde"},
      {3, 0, "abc", ""},           {3, 3, "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E", "a\xE2\x82\xAC\xF0\x9D\x84\x9E"},
  };
  for (const auto& c : cases) {
    ExpectBoth(
        c.in, c.out,
        [&](std::string& s) {
          if (c.step == 0) RemoveSpaces(c.max, s);
          if (c.step == 1) RemoveHyphens(c.max, s);
          if (c.step == 2) RemoveVowels(c.max, s);
          if (c.step == 3) RemoveCharactersFromMiddle(c.max, s);
        },
        [&](fstr::fstring_ref_base<char> f) {
          if (c.step == 0) RemoveSpaces(c.max, f);
          if (c.step == 1) RemoveHyphens(c.max, f);
          if (c.step == 2) RemoveVowels(c.max, f);
          if (c.step == 3) RemoveCharactersFromMiddle(c.max, f);
        });
  }
}

TEST(FormatLongAndFixedName, PadWithBlanks) {
  ExpectBoth(
      "Mic", "Mic   ", [](std::string& s) { FormatFixedName(6, s); },
      [](fstr::fstring_ref_base<char> f) { FormatFixedName(6, f); });
  ExpectBoth(
      "Longer", "Longer", [](std::string& s) { FormatLongName(3, s); },
      [](fstr::fstring_ref_base<char> f) { FormatLongName(3, f); });
  fstr::fstring_base<4, char> small("ab");
  FormatLongName(10, small);  // only up to the capacity
  EXPECT_EQ(std::string_view(small), "ab  ");
}

TEST(StrShortenWithMdlDots, KeepsHeadAndTailAroundTwoDots) {
  std::string s = "abcdefghij";
  // The limit of 8 includes the two dots, leaving three characters for each side. An odd remainder
  // favours the tail, as in "..j" for a limit of 3. A third argument above the limit is refused
  // and the text stays unchanged.
  EXPECT_EQ(StrShortenWithMdlDots(8, s, 4), eNoErr);
  EXPECT_EQ(s, "abc..hij");
  s = "abcdefghij";
  EXPECT_EQ(StrShortenWithMdlDots(8, s, 9), eValueWrongSize);
  EXPECT_EQ(s, "abcdefghij");
  EXPECT_EQ(StrShortenWithMdlDots(20, s, 4), eNoErr);
  EXPECT_EQ(s, "abcdefghij");
  EXPECT_EQ(StrShortenWithMdlDots(3, s, 0), eNoErr);
  EXPECT_EQ(s, "..j");
  s = "abcdefghij";
  EXPECT_EQ(StrShortenWithMdlDots(2, s, 0), eNoErr);
  EXPECT_EQ(s, "..");
  s = "abc";
  EXPECT_EQ(StrShortenWithMdlDots(1, s, 0), eValueWrongSize);  // no room for the dots
  EXPECT_EQ(s, "abc");
}

TEST(ReplaceOneString, OnlyTheFirstOccurrence) {
  std::string s = "a-b-c";
  EXPECT_TRUE(ReplaceOneString(s, "-", "+++"));
  EXPECT_EQ(s, "a+++b-c");
  EXPECT_FALSE(ReplaceOneString(s, "x", "y"));
  EXPECT_FALSE(ReplaceOneString(s, "", "y"));
  EXPECT_FALSE(ReplaceOneString(s, nullptr, "y"));
  EXPECT_TRUE(ReplaceOneString(s, "b", nullptr));
  EXPECT_EQ(s, "a+++-c");
}

TEST(CharacterClasses, ExactMembers) {
  // Runs a predicate over the codes 1 to 255 and collects what it accepts in code order, so a
  // missing or an extra member shows in the comparison.
  auto members = [](bool (*is)(char) noexcept) {
    std::string found;
    for (int c = 1; c < 256; ++c)
      if (is(static_cast<char>(c))) found.push_back(static_cast<char>(c));
    return found;
  };
  EXPECT_EQ(members(isVowel), "AEIOUaeiou");
  EXPECT_EQ(members(isSpace), "\t\n\r ");
  EXPECT_EQ(members(isHypen), "-");
  EXPECT_EQ(members(isCapital), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(members(isNumber), "123456789");
  EXPECT_EQ(members(isRemovable), "\t\n\r -");
  // The loop above leaves out 0. It is checked apart because a lookup with strchr would also match
  // the terminator of a vowel list.
  EXPECT_FALSE(isVowel('\0'));
}

TEST(StringRemoveNonAlphaNum, KeepsLettersAndDigits) {
  char text[] = "a-b c_1!\xC3\xA9";
  stringRemoveNonAlphaNum(text);
  EXPECT_STREQ(text, "abc1");
  stringRemoveNonAlphaNum(nullptr);
}

}  // namespace
