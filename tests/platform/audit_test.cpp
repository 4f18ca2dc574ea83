// What a person reads of a peer's text in the prompt and the audit lines, and the copy
// of a script whose hash they carry.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/audit/audit.hpp"
#include "platform/audit/script_copy.hpp"

namespace dorvex::platform {
namespace {

using namespace std::string_literals;

// Checks the two things an audit reader relies on: text from a peer shown without hidden or
// misleading characters, and a script copy that matches its hash. The first test feeds escapedText
// a table of inputs and compares whole strings. The second writes real files to a temporary
// folder, runs copyScript on them and checks either the sealed content or the reason given for
// refusing.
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

TEST(ScriptCopy, RegularFilesAreCopiedSealedAndHashed) {
  // mkdtemp replaces the X's in place, so this must be a writable array; the paths below are built
  // from the changed name.
  char folder[] = "/tmp/dorvex-script-copy-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path script = std::filesystem::path(folder) / "install.sh";
  const std::string text = "echo one\necho two\n";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // copyScript reads it.
  std::ofstream(script) << text;

  ScriptCopy copy = copyScript(script.string());
  ASSERT_TRUE(copy.sealed);
  g_autofree char* expected = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), text.size());
  EXPECT_EQ(copy.sha256, expected);
  // Later changes of the file reach the copy no more than a write to the copy itself.
  std::ofstream(script, std::ios::trunc) << "echo changed\n";
  EXPECT_LT(::write(copy.sealed.get(), "x", 1), 0);
  EXPECT_EQ(errno, EPERM);
  std::string read(64, '\0');
  // Reading without a seek expects the copy to be positioned at its start; the 64-byte buffer then
  // shrinks to the 18 bytes read.
  read.resize(static_cast<std::size_t>(::read(copy.sealed.get(), read.data(), read.size())));
  EXPECT_EQ(read, text);

  struct Case {
    const char* name;
    std::string path;
    std::string sha256;
  };
  const std::filesystem::path large = std::filesystem::path(folder) / "large.sh";
  std::ofstream(large) << "echo\n";
  // One byte past the limit is the smallest size that must be refused.
  std::filesystem::resize_file(large, kScriptCopyLimit + 1);
  const std::filesystem::path withNul = std::filesystem::path(folder) / "nul.sh";
  std::ofstream(withNul) << std::string("echo a\0b\n", 9);
  const std::vector<Case> cases = {
      {"a device", "/dev/zero", "(not hashed: not a regular file)"},
      {"a folder", folder, "(not hashed: not a regular file)"},
      {"missing", std::string(folder) + "/missing.sh", "(not hashed: No such file or directory)"},
      {"larger than the copy may be", large.string(), "(not hashed: larger than 16 MiB)"},
      {"a NUL byte", withNul.string(), "(not hashed: holds a NUL byte)"},
  };
  for (const Case& c : cases) {
    const ScriptCopy refused = copyScript(c.path);
    EXPECT_FALSE(refused.sealed) << c.name;
    EXPECT_EQ(refused.sha256, c.sha256) << c.name;
  }
  // Removed last, because the cases above still open files in the folder.
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace dorvex::platform
