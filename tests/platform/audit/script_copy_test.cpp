// The sealed copy of a script that the helper runs, and its hash in the audit lines.
#include <glib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/audit/script_copy.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

// Pins down what copyScript gives back for a good script and for ones it turns away. A regular
// file yields a readable, write-protected copy plus the SHA-256 of its text. The table then
// expects no descriptor, and a reason in place of the hash.
TEST(ScriptCopy, RegularFilesAreCopiedSealedAndHashed) {
  const test_support::ScratchFolder folder("dorvex-script-copy");
  const std::filesystem::path script = folder.root() / "install.sh";
  const std::string text = "echo one\necho two\n";
  folder.write("install.sh", text);

  ScriptCopy copy = copyScript(script.string());
  ASSERT_TRUE(copy.sealed);
  g_autofree char* expected = g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(), text.size());
  EXPECT_EQ(copy.sha256, expected);
  // Later changes of the file reach the copy no more than a write to the copy itself.
  std::ofstream(script, std::ios::trunc) << "echo changed\n";
  EXPECT_LT(::write(copy.sealed.get(), "x", 1), 0);
  // EPERM is the seal's answer; a descriptor merely opened read-only would give EBADF.
  EXPECT_EQ(errno, EPERM);
  std::string read(64, '\0');
  read.resize(static_cast<std::size_t>(::read(copy.sealed.get(), read.data(), read.size())));
  EXPECT_EQ(read, text);

  struct Case {
    const char* name;
    std::string path;
    std::string sha256;
  };
  folder.write("large.sh", "echo\n");
  // Growing the file fills it with zero bytes, so this case also shows that the size is reported
  // rather than the NUL bytes.
  std::filesystem::resize_file(folder.root() / "large.sh", kScriptCopyLimit + 1);
  // The explicit length of 9 keeps the NUL; without it the string would end after "echo a".
  folder.write("nul.sh", std::string("echo a\0b\n", 9));
  const std::vector<Case> cases = {
      {"a device", "/dev/zero", "(not hashed: not a regular file)"},
      {"a folder", folder.text(), "(not hashed: not a regular file)"},
      {"missing", folder.text("missing.sh"), "(not hashed: No such file or directory)"},
      {"larger than the copy may be", folder.text("large.sh"), "(not hashed: larger than 16 MiB)"},
      {"a NUL byte", folder.text("nul.sh"), "(not hashed: holds a NUL byte)"},
  };
  for (const Case& c : cases) {
    const ScriptCopy refused = copyScript(c.path);
    EXPECT_FALSE(refused.sealed) << c.name;
    EXPECT_EQ(refused.sha256, c.sha256) << c.name;
  }
}

}  // namespace
}  // namespace dorvex::platform
