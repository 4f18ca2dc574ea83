// A test's own scratch folder: made fresh under the temporary folder ($TMPDIR, else /tmp)
// and removed with all it holds when the scope ends, also when an assertion ends the test
// early. Plain C++ (no project library), so that every test folder can use it.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>

namespace test_support {

class ScratchFolder {
 public:
  // The folder is named PREFIX-XXXXXX. Mode 0755 lets a child running as another user
  // (nobody) enter it; a test that needs it private says so.
  explicit ScratchFolder(std::string_view prefix = "dorvex-test",
                         std::filesystem::perms mode = std::filesystem::perms(0755)) {
    std::string pattern = (std::filesystem::temp_directory_path() / std::string(prefix)).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "cannot make a scratch folder " + pattern);
    }
    m_root = pattern;
    std::filesystem::permissions(m_root, mode);
  }
  ~ScratchFolder() {
    // A test may have taken its own rights away from folders inside; give them back first.
    GiveBackRights(m_root);
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& root() const { return m_root; }
  // The folder, or a leaf below it, as text.
  std::string text(std::string_view leaf = {}) const {
    return leaf.empty() ? m_root.string() : (m_root / std::string(leaf)).string();
  }
  // Writes a file below the folder, making the folders on its way.
  void write(std::string_view leaf, std::string_view content,
             std::filesystem::perms mode = std::filesystem::perms(0644)) const {
    const std::filesystem::path file = m_root / std::string(leaf);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    std::filesystem::permissions(file, mode);
  }
  // A file's whole content; empty when it cannot be read.
  std::string read(std::string_view leaf) const {
    std::ifstream in(m_root / std::string(leaf), std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  // Links are not followed: only what lies inside the folder is touched.
  static void GiveBackRights(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) GiveBackRights(it->path());
    }
  }

  std::filesystem::path m_root;
};

}  // namespace test_support
