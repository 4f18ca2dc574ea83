/*
 * Tests version numbers, four-character codes, Base64 and 16-byte identifiers, mainly in how they
 * turn into text or numbers and back. Tables give inputs with their results, and the small helpers
 * Fields, Encode and Decode turn objects and byte buffers into strings that can be compared. For
 * Base64, PlainEncode and PlainDecode state the rules one group at a time, and the codec must
 * agree with them on every length up to four lines and on texts with foreign characters. The
 * identifier tests cover the Base64 form as well.
 */
#include <basalt/text/base64.hpp>
#include <basalt/text/four_cc.hpp>
#include <basalt/text/id16.hpp>
#include <basalt/text/version.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;

namespace {

// Joins all four fields, so one comparison covers them and a failure shows the whole version.
std::string Fields(const KCVersion& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.revision) + "." +
         std::to_string(v.build);
}

// Reading ends at the first thing that does not fit, and the fields not reached are 0. Blanks
// before a number are skipped, an empty field as in "1..2" ends the reading, and a fifth field is
// ignored. A major number too large for its field leaves the whole version at zero.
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

  // Starts from nines, so a field that the assignment failed to reset would show.
  KCVersion v(9, 9, 9, 9);
  v = std::string_view("2.5");
  EXPECT_EQ(Fields(v), "2.5.0.0");
}

// GetString takes the number of fields to write: 0 gives an empty text, and more than four gives
// four.
TEST(KCVersion, TextAndNumberForms) {
  const KCVersion v(10, 3, 1, 200);
  EXPECT_STREQ(v.GetString(2).c_str(), "10.3");
  EXPECT_STREQ(v.GetString(0).c_str(), "");
  EXPECT_STREQ(v.GetString(4).c_str(), "10.3.1.200");
  EXPECT_STREQ(v.GetString(9).c_str(), "10.3.1.200");
  // The longest possible text, four times ten digits and three dots, or 43 characters, must not be
  // cut.
  EXPECT_STREQ(KCVersion(4294967295u, 4294967295u, 4294967295u, 4294967295u).GetString().c_str(),
               "4294967295.4294967295.4294967295.4294967295");
  // One byte for each field, major on top: 10, 3, 1 and 200 are 0A, 03, 01 and C8. The second form
  // leaves out the build.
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

// The first character goes into the highest byte. A text of another length, or null, gives four
// question marks (0x3F) instead of a partial code.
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

// Each character moves by itself through a circle of 62: digits, capitals, small letters. There is
// no carry, so "ab9z" stepped at its last place gives "ab90". 62 steps lead back to the start, and
// a position past the fourth changes nothing.
TEST(KCFourCC, AlphanumericStepping) {
  const struct {
    const char* code;
    int index;  // -1: all four positions
    // Counts at both ends of int are included, where only the remainder by 62 matters. The
    // smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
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
    // The table's negative index picks the overload without a position, which steps all four
    // characters.
    const KCFourCC stepped = c.index < 0 ? OffsetOSTypeAlphanumerically(code, c.count)
                                         : OffsetOSTypeAlphanumerically(code, static_cast<unsigned>(c.index), c.count);
    EXPECT_EQ(stepped.GetValue(), KCFourCC(c.result).GetValue()) << c.code << " " << c.index << " " << c.count;
  }
}

TEST(KCFourCC, NextAndPrevAreInversesOnLettersAndDigits) {
  std::string cycle;
  char c = '0';
  // After 62 steps c must be back at "0", which is checked below along with the order of the
  // circle.
  for (int i = 0; i < 62; ++i, c = NextAlphanumeric(c)) cycle.push_back(c);
  EXPECT_EQ(cycle, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(c, '0');
  for (char x : cycle) EXPECT_EQ(PrevAlphanumeric(NextAlphanumeric(x)), x) << x;
  EXPECT_EQ(NextAlphanumeric('\x7F'), '0');  // after 127 comes the blank, then on to "0"
  EXPECT_EQ(NextAlphanumeric('\x80'), '0');  // up through the negative bytes
  EXPECT_EQ(NextAlphanumeric('\xC8'), '0');
  // Going back from a character outside the circle gives just the code below it, here a comma; it
  // does not walk on to a letter or digit as NextAlphanumeric does.
  EXPECT_EQ(PrevAlphanumeric('-'), ',');
  EXPECT_EQ(PrevAlphanumeric('['), 'Z');
}

// Passes pointer and length, so zero bytes inside the data are encoded like others.
std::string Encode(const std::string& bytes) {
  std::string out;
  KCBase64::Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out);
  return out;
}

std::string Decode(const std::string& text) {
  std::vector<unsigned char> out;
  KCBase64::Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), out);
  return std::string(out.begin(), out.end());
}

// Three bytes give four characters. A line feed follows each group whose input offset is a
// multiple of 57, which includes the very first: "Many" has its feed after "TWFu" and none at the
// end.
TEST(KCBase64, LineFeedAfterTheFirstGroupThenEvery76Characters) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""}, {"M", "TQ==\n"}, {"Ma", "TWE=\n"}, {"Man", "TWFu\n"}, {"Many", "TWFu\neQ=="}, {"foobar", "Zm9v\nYmFy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Encode(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
  }

  std::string bytes(200, '\0');
  std::iota(bytes.begin(), bytes.end(), 0);
  const std::string text = Encode(bytes);
  // The first feed is at 4, and each later one comes 76 characters and the feed itself, so 77
  // places, after the last: 81, 158, 235.
  std::vector<std::size_t> feeds;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') feeds.push_back(i);
  // Groups at input offsets 0, 57, 114 and 171.
  EXPECT_EQ(feeds, (std::vector<std::size_t>{4, 81, 158, 235}));
  // 200 bytes make 67 groups, the last one short but padded to four characters, plus four line
  // feeds.
  EXPECT_EQ(text.size(), 268u + 4u);
  EXPECT_EQ(Decode(text), bytes);

  // Encode adds to what the output holds; with a null input it leaves it untouched.
  std::string appended = "x";
  KCBase64::Encode(reinterpret_cast<const unsigned char*>("M"), 1, appended);
  EXPECT_EQ(appended, "xTQ==\n");
  KCBase64::Encode(nullptr, 4, appended);
  EXPECT_EQ(appended, "xTQ==\n");
}

// Foreign characters are dropped before the groups are formed, so a group may be split anywhere. A
// short last group is filled with "A", not "=", and therefore yields three bytes, the missing ones
// as zero bits: "T" becomes "TAAA".
TEST(KCBase64, DecodeDropsForeignCharactersAndCompletesTheLastGroup) {
  EXPECT_EQ(Decode(" T W\tFu\r\n*eQ== "), "Many");
  EXPECT_EQ(Decode("TWE"), std::string("Ma\0", 3));  // completed as "TWEA"
  EXPECT_EQ(Decode("T"), std::string("L\0\0", 3));
  EXPECT_EQ(Decode("!!!"), "");
  EXPECT_EQ(Decode("TWFuTQ==TWFu"), "ManMMan");  // padding inside a text ends only its group
  EXPECT_EQ(Decode("TWFuT\nWFuTWFu"), "ManManMan");
  std::vector<unsigned char> out{1};
  KCBase64::Decode(nullptr, 3, out);
  EXPECT_EQ(out.size(), 1u);
}

// The codec's bulk paths against the rules written out one character at a time.
std::string PlainEncode(const std::string& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t offset = 0; offset < bytes.size(); offset += 3) {
    const std::size_t left = bytes.size() - offset;
    // Bytes missing from the last group count as zero, so their bits are defined: "M" gives "T"
    // and "Q" before the padding.
    unsigned b[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && k < left; ++k) b[k] = static_cast<unsigned char>(bytes[offset + k]);
    out += kAlphabet[b[0] >> 2];
    out += kAlphabet[((b[0] & 3) << 4) | (b[1] >> 4)];
    out += left > 1 ? kAlphabet[((b[1] & 15) << 2) | (b[2] >> 6)] : '=';
    out += left > 2 ? kAlphabet[b[2] & 63] : '=';
    // Tested for short groups as well, so a text that ends on such a group ends with a line feed:
    // "M" gives "TQ==" and a feed.
    if (offset % 57 == 0) out += '\n';
  }
  return out;
}

std::string PlainDecode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // "=" is kept because it takes up a place in its group; everything else outside the alphabet is
  // gone before the groups are counted.
  std::string kept;
  for (char c : text)
    if (c == '=' || kAlphabet.find(c) != std::string::npos) kept += c;
  while (kept.size() % 4 != 0) kept += 'A';
  std::string out;
  for (std::size_t i = 0; i < kept.size(); i += 4) {
    unsigned v[4];
    for (int k = 0; k < 4; ++k) v[k] = kept[i + k] == '=' ? 0 : static_cast<unsigned>(kAlphabet.find(kept[i + k]));
    const unsigned triple = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>(triple >> 16);
    // Each "=" drops just the byte of its own place, so "TW=u" still yields a first and a third
    // byte. The first byte is written in any case: "=====" becomes "====" and "=AAA", one and
    // three zero bytes.
    if (kept[i + 2] != '=') out += static_cast<char>(triple >> 8);
    if (kept[i + 3] != '=') out += static_cast<char>(triple);
  }
  return out;
}

TEST(KCBase64, BulkPathsMatchThePlainRules) {
  std::string bytes(4 * 57 + 7, '\0');
  // The factor is odd and there are 235 bytes, fewer than 256, so no value occurs twice and a
  // misplaced byte is noticed.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 151 + 7);
  // Every length up to four lines and a bit: short last groups, a last group at a multiple
  // of 57, whole lines.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::string piece = bytes.substr(0, n);
    const std::string text = Encode(piece);
    ASSERT_EQ(text, PlainEncode(piece)) << n;
    ASSERT_EQ(Decode(text), piece) << n;
  }

  const std::string line = Encode(bytes);
  std::string noisy;  // foreign characters at every place a group can be split
  // Five and the group length four have no common factor, so the noise moves through all places of
  // a group.
  for (std::size_t i = 0; i < line.size(); ++i) noisy += std::string(1, line[i]) + (i % 5 == 0 ? " \r*" : "");
  // A whole line, line feed and all, with one character that is not plain in it.
  std::string starred = line, padded = line;
  // The first 5 characters are the first group and its feed, so this hits the first full line. The
  // next change adds 77, a line with its feed, and lands in the second.
  starred[5 + 40] = '*';
  padded[5 + 77 + 10] = '=';
  const std::string texts[] = {
      noisy,
      starred,
      padded,
      "TWFu"
      "TQ=="
      "TWFu"
      "TWFu"
      "TWFu",                      // padding in the middle ends only its group
      "TWFuTWFuTWFuTW=uTWFuTWFu",  // "=" inside a bulk run
      "TWFuTWFu\xFF\x80TWFuTWFu\n\n\nTWFuTW",
      "TWFuTWFuTWF",  // short last group after a bulk run
      "=====",
      "A",
      "AB",
      "ABC",
  };
  for (const std::string& text : texts) EXPECT_EQ(Decode(text), PlainDecode(text)) << text;

  // Appends after what the output already holds.
  std::vector<unsigned char> out{9, 9};
  KCBase64::Decode(reinterpret_cast<const unsigned char*>(line.data()), line.size(), out);
  EXPECT_EQ(out.size(), 2 + bytes.size());
  EXPECT_EQ(std::string(out.begin() + 2, out.end()), bytes);
}

TEST(KC16BytesID, RawBytesComparisonAndForms) {
  // Zero bytes at the start and inside show that the constructor takes sixteen bytes and does not
  // stop at a terminator.
  const char raw[16] = {'\x00', '\x01', '\x7F', '\x80', '\xFF', 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, '\x10'};
  const KC16BytesID id(raw);
  EXPECT_FALSE(id.IsDefault());
  EXPECT_TRUE(KC16BytesID().IsDefault());
  EXPECT_TRUE(KC16BytesID(static_cast<const char*>(nullptr)).IsDefault());

  fstr::fstring_base<63, char> hex("id:");
  id.appendHexString(hex);
  EXPECT_EQ(std::string_view(hex),
            "id:00017F80FF61626300000000000000"
            "10");
  // Ten characters hold the first five bytes; the rest is cut without an error.
  fstr::fstring_base<10, char> small;
  id.appendHexString(small);
  EXPECT_EQ(std::string_view(small), "00017F80FF");

  const std::string text = id.Encode();
  // 16 bytes make six groups, or 24 characters, plus the feed after the first group. The last
  // group holds a single byte, hence the two "=".
  EXPECT_EQ(text.size(), 25u);
  EXPECT_EQ(text[4], '\n');
  EXPECT_EQ(text.substr(23), "==");
  KC16BytesID back;
  back.Decode(text);
  EXPECT_EQ(back, id);

  // Compared as signed bytes, 0x80 would be -128 and this identifier would order before the other.
  char high[16] = {};
  high[0] = '\x80';
  char low[16] = {};
  low[15] = '\x7F';
  EXPECT_TRUE(KC16BytesID(low) < KC16BytesID(high));  // unsigned, first byte first
  EXPECT_FALSE(KC16BytesID(high) < KC16BytesID(low));
  KC16BytesID cleared(raw);
  cleared.clear();
  EXPECT_TRUE(cleared.IsDefault());
}

TEST(KC16BytesID, DecodeTakesAtMostSixteenBytes) {
  KC16BytesID id;
  id.Decode("AAECAwQFBgcICQoLDA0ODw==");  // 24 characters, exactly 16 bytes
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id.data()[i], i);

  // The identifier still holds 0 to 15 from the call before, so the zeros show that Decode clears
  // the bytes it does not fill.
  id.Decode("AQID");  // three bytes: the rest stay 0
  EXPECT_EQ(id.data()[2], 3);
  EXPECT_EQ(id.data()[3], 0);
  EXPECT_EQ(id.data()[15], 0);

  id.Decode("AAECAwQFBgcICQoLDA0ODxAREhM=");  // 20 bytes, cut at 16
  EXPECT_EQ(id.data()[15], 15);
  id.Decode("");
  EXPECT_TRUE(id.IsDefault());
}

}  // namespace
