#include <basalt/text/utf8.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// "a", "é" (2 bytes), "€" (3 bytes), "𝄞" (4 bytes)
constexpr const char* kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";

TEST(UTF8, CountsAndLocatesCodePoints) {
  EXPECT_EQ(UTF8Length(U("a\xC3\xA9")), 2u);
  EXPECT_EQ(UTF8Length(U(kMixed)), 4u);
  EXPECT_EQ(UTF8Length(U("")), 0u);
  EXPECT_EQ(UTF8Length(nullptr), 0u);
  EXPECT_EQ(UTF8Length(U("ab\x80"
                         "cd")),
            2u);                               // stops at the invalid byte
  EXPECT_EQ(UTF8Length(U("ab\xE2\x82")), 2u);  // truncated sequence at the end

  const std::size_t offsets[] = {0, 1, 3, 6, 10, 10, 10};
  for (std::size_t i = 0; i < std::size(offsets); ++i)
    EXPECT_EQ(GetDistanceToCodePointAtIndex(U(kMixed), i), offsets[i]) << i;
  EXPECT_EQ(GetDistanceToCodePointAtIndex(U("a\xC3\xA9"), 2), 3u);

  unsigned char* at = nullptr;
  EXPECT_EQ(GetCodePointPtrAtIndex(U(kMixed), 2, at), 3u);
  EXPECT_EQ(at, U(kMixed) + 3);
}

TEST(UTF8, ValidityOverAGivenLength) {
  const struct {
    const char* bytes;
    std::size_t length;
    bool valid;
  } cases[] = {
      {"", 0, true},
      {nullptr, 0, true},
      {nullptr, 3, false},
      {kMixed, 10, true},
      {"a\x80z", 3, false},            // lone continuation byte
      {"\xC3", 1, false},              // sequence cut by the length
      {kMixed, 2, false},              // length ends inside "é"
      {"a\0b", 3, false},              // code point 0
      {"\xED\xA0\x80", 3, false},      // surrogate
      {"\xC0\xAF", 2, false},          // over-long form
      {"\xF4\x90\x80\x80", 4, false},  // beyond U+10FFFF
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsValidUTF8String(c.bytes, c.length), c.valid) << (c.bytes ? c.bytes : "(null)") << " " << c.length;
}

TEST(UTF8, SubStringsAndHalves) {
  unsigned char out[32];
  EXPECT_STREQ(reinterpret_cast<char*>(UTF8SubString(U(kMixed), 1, 2, out)), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_STREQ(reinterpret_cast<char*>(UTF8SubString(U(kMixed), 3, 9, out)), "\xF0\x9D\x84\x9E");
  EXPECT_STREQ(reinterpret_cast<char*>(UTF8SubString(U(kMixed), 7, 1, out)), "");

  unsigned char first[32], second[32];
  DivideUTF8InMiddle(U("abcde"), first, second);
  EXPECT_STREQ(reinterpret_cast<char*>(first), "ab");
  EXPECT_STREQ(reinterpret_cast<char*>(second), "cde");
  DivideUTF8InMiddle(U(kMixed), first, second);
  EXPECT_STREQ(reinterpret_cast<char*>(first), "a\xC3\xA9");
  EXPECT_STREQ(reinterpret_cast<char*>(second), "\xE2\x82\xAC\xF0\x9D\x84\x9E");
  DivideUTF8InMiddle(U(""), first, second);
  EXPECT_STREQ(reinterpret_cast<char*>(first), "");
  EXPECT_STREQ(reinterpret_cast<char*>(second), "");
}

TEST(UTF8, CopiesFitBuffersOfExactlyTheirSize) {
  // Heap buffers of the exact size, so that the address sanitizer sees any byte beyond.
  std::vector<unsigned char> sub(7 + 1);
  UTF8SubString(U(kMixed), 2, 2, sub.data());
  EXPECT_STREQ(reinterpret_cast<char*>(sub.data()), "\xE2\x82\xAC\xF0\x9D\x84\x9E");
  std::vector<unsigned char> first(3 + 1), second(7 + 1);
  DivideUTF8InMiddle(U(kMixed), first.data(), second.data());
  EXPECT_STREQ(reinterpret_cast<char*>(second.data()), "\xE2\x82\xAC\xF0\x9D\x84\x9E");
  const std::string text(kMixed);
  std::vector<unsigned char> exact(text.begin(), text.end());
  exact.push_back(0);
  EraseFirstCodepoint(exact.data());
  EraseLastCodepoint(exact.data());
  EXPECT_STREQ(reinterpret_cast<char*>(exact.data()), "\xC3\xA9\xE2\x82\xAC");
}

TEST(UTF8, ErasingTheFirstAndLastCodePoint) {
  unsigned char text[32];
  std::strcpy(reinterpret_cast<char*>(text), "a\xC3\xA9");
  EraseLastCodepoint(text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "a");
  EraseLastCodepoint(text);
  EraseLastCodepoint(text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "");

  std::strcpy(reinterpret_cast<char*>(text), kMixed);
  EraseFirstCodepoint(text);
  EraseFirstCodepoint(text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "\xE2\x82\xAC\xF0\x9D\x84\x9E");
  EraseLastCodepoint(text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "\xE2\x82\xAC");
  text[0] = 0;
  EraseFirstCodepoint(text);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "");
  EraseFirstCodepoint(nullptr);
  EraseLastCodepoint(nullptr);
}

}  // namespace
