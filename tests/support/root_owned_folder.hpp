// A scratch folder in a chain of folders that only root may change: where the cache of
// verified signatures vouches for a root-owned file (not under /tmp or /var/tmp, which
// everyone may write).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace dorvex::test {

class RootOwnedFolder {
 public:
  static constexpr const char* kParent = "/var/cache/dorvex-tests";

  // Mode 0755, so that other users may run what it holds.
  RootOwnedFolder() {
    if (::mkdir(kParent, 0755) != 0 && errno != EEXIST) throw std::runtime_error(std::string("cannot make ") + kParent);
    struct stat parent {};
    if (::lstat(kParent, &parent) != 0 || !S_ISDIR(parent.st_mode) || parent.st_uid != 0 ||
        (parent.st_mode & 022) != 0) {
      throw std::runtime_error(std::string(kParent) + " is not a folder that only root may change");
    }
    std::string pattern = std::string(kParent) + "/XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder in " + std::string(kParent));
    path_ = pattern;
    ::chmod(path_.c_str(), 0755);
  }
  // The parent goes too once no other test uses it.
  ~RootOwnedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    ::rmdir(kParent);
  }
  RootOwnedFolder(const RootOwnedFolder&) = delete;
  RootOwnedFolder& operator=(const RootOwnedFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace dorvex::test
