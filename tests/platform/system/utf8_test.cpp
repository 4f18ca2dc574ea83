// The strict UTF-8 check of relayed text, what is kept of text that fails it, and where a
// read cut a character in two.
#include <glib.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "platform/system/utf8.hpp"

namespace dorvex::platform {
namespace {

using namespace std::string_literals;

TEST(Utf8, StrictFormsAtEveryPositionOfTheWordLoop) {
  struct Case {
    const char* name;
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"empty", "", true},
      {"ASCII", "plain text\n", true},
      {"two, three and four bytes", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {"largest character", "\xf4\x8f\xbf\xbf", true},
      {"NUL", "a\0b"s, false},
      {"lone continuation", "\x80", false},
      {"overlong two bytes", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"past U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
      {"cut at the end", "\xe2\x82", false},
      {"lead then ASCII", "\xe2x\x82", false},
  };
  // The same cases after 0 to 40 ASCII bytes and before 0 to 20: inside and after the
  // sixteen-byte steps, and in the tail shorter than one.
  for (const Case& c : cases) {
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 20}) {
        const std::string text = std::string(before, 'a') + c.text + std::string(after, 'z');
        EXPECT_EQ(isValidUtf8(text), c.valid) << c.name << " after " << before << " before " << after;
      }
    }
  }
}

TEST(Utf8, AgreesWithGLibOnRandomText) {
  std::mt19937 random(20261221);
  const std::string pieces[] = {"a",    "0123456789abcdef", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                "\x80", "\xed\xa0\x80",     "\xc0",     "\xff",         "\n"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    if (random() % 4 == 0 && !text.empty()) text.resize(random() % text.size());
    // GLib's check allows no NUL with an explicit length either.
    EXPECT_EQ(isValidUtf8(text), g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == TRUE)
        << testing::PrintToString(text);
  }
}

TEST(Utf8, OnlyTheBadBytesAreDropped) {
  struct Case {
    std::string text, kept;
  };
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xe2\x82"
       "after",
       "after"},
      {"a\xff\xfe" + std::string(20, 'b') + "\xc3\xa9", std::string("a").append(20, 'b').append("\xc3\xa9")},
      {"\xe2\x82\xac\x80\xf0\x9f\x98\x80", "\xe2\x82\xac\xf0\x9f\x98\x80"},
      {"x\0y"s, "xy"},
      {"\xed\xa0\x80z", "z"},
      {"\xf0\x9f\x98", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(withoutInvalidUtf8(c.text), c.kept) << testing::PrintToString(c.text);
}

TEST(Utf8, UnfinishedTailIsTheStartOfACutCharacter) {
  struct Case {
    std::string text;
    std::size_t tail;
  };
  const std::vector<Case> cases = {
      {"", 0},          {"abc", 0},           {"a\xc3", 1},        {"a\xc3\xa9", 0},
      {"a\xe2\x82", 2}, {"a\xe2\x82\xac", 0}, {"\xf0\x9f\x98", 3}, {"\xf0\x9f\x98\x80", 0},
      {"a\x80\x80", 0},  // no lead: not held, the piece is refused as it is
      {"a\xff", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(unfinishedUtf8Tail(c.text), c.tail) << testing::PrintToString(c.text);
  // Cut anywhere, a valid text is the valid head and a tail that the rest completes.
  const std::string text = "x\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80y";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const std::string head = text.substr(0, cut);
    const std::size_t tail = unfinishedUtf8Tail(head);
    EXPECT_TRUE(isValidUtf8(head.substr(0, head.size() - tail))) << cut;
    EXPECT_TRUE(isValidUtf8(head.substr(head.size() - tail) + text.substr(cut))) << cut;
  }
}

}  // namespace
}  // namespace dorvex::platform
