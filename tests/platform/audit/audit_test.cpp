// What a person reads of a peer's text in the prompt and the audit lines.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audit/audit.hpp"

namespace dorvex::platform {
namespace {

using namespace std::string_literals;

TEST(EscapedText, ShowsWhatAPersonCannotSee) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const std::vector<Case> cases = {
      {"plain path", "/home/alice/install.sh", "/home/alice/install.sh"},
      {"letters of other scripts", "/tmp/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.sh",
       "/tmp/caf\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.sh"},
      {"quotes and backslashes", "a\"b\\c", "a\\\"b\\\\c"},
      {"C0 controls and DEL", "a\nb\tc\rd\x1b[1m\x7f\0e"s, "a\\nb\\tc\\x0dd\\x1b[1m\\x7f\\x00e"},
      {"C1 controls", "a\xc2\x85\xc2\x9b", "a\\u0085\\u009b"},
      {"right-to-left override", "/tmp/evil\xe2\x80\xaehs.txt", "/tmp/evil\\u202ehs.txt"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},
      {"zero widths and marks", "a\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f",
       "a\\u200b\\u200c\\u200d\\u200e\\u200f"},
      {"line and paragraph separators", "a\xe2\x80\xa8\xe2\x80\xa9", "a\\u2028\\u2029"},
      {"byte order mark", "\xef\xbb\xbfx", "\\ufeffx"},
      {"spaces that are not the ASCII one", "a\xc2\xa0\xe3\x80\x80z", "a\\u00a0\\u3000z"},
      {"invisible by default", "a\xe3\x85\xa4\xef\xb8\x8f", "a\\u3164\\ufe0f"},
      {"tags past the first plane", "\xf3\xa0\x80\x81x", "\\U000e0001x"},
      {"private use", "\xee\x80\x80", "\\ue000"},
      {"bytes that are not UTF-8", "a\xff\xe2\x82z\xed\xa0\x80", "a\\xff\\xe2\\x82z\\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(escapedText(c.text), c.shown) << c.name;
}

}  // namespace
}  // namespace dorvex::platform
