#include <basalt/text/base64.hpp>

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;

namespace {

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
  std::vector<std::size_t> feeds;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') feeds.push_back(i);
  // Groups at input offsets 0, 57, 114 and 171.
  EXPECT_EQ(feeds, (std::vector<std::size_t>{4, 81, 158, 235}));
  EXPECT_EQ(text.size(), 268u + 4u);
  EXPECT_EQ(Decode(text), bytes);

  std::string appended = "x";
  KCBase64::Encode(reinterpret_cast<const unsigned char*>("M"), 1, appended);
  EXPECT_EQ(appended, "xTQ==\n");
  KCBase64::Encode(nullptr, 4, appended);
  EXPECT_EQ(appended, "xTQ==\n");
}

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
    unsigned b[3] = {0, 0, 0};
    for (std::size_t k = 0; k < 3 && k < left; ++k) b[k] = static_cast<unsigned char>(bytes[offset + k]);
    out += kAlphabet[b[0] >> 2];
    out += kAlphabet[((b[0] & 3) << 4) | (b[1] >> 4)];
    out += left > 1 ? kAlphabet[((b[1] & 15) << 2) | (b[2] >> 6)] : '=';
    out += left > 2 ? kAlphabet[b[2] & 63] : '=';
    if (offset % 57 == 0) out += '\n';
  }
  return out;
}

std::string PlainDecode(const std::string& text) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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
    if (kept[i + 2] != '=') out += static_cast<char>(triple >> 8);
    if (kept[i + 3] != '=') out += static_cast<char>(triple);
  }
  return out;
}

TEST(KCBase64, BulkPathsMatchThePlainRules) {
  std::string bytes(4 * 57 + 7, '\0');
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
  for (std::size_t i = 0; i < line.size(); ++i) noisy += std::string(1, line[i]) + (i % 5 == 0 ? " \r*" : "");
  // A whole line, line feed and all, with one character that is not plain in it.
  std::string starred = line, padded = line;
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

}  // namespace
