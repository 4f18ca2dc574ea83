#include "launcher/log_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fd_io.hpp"
#include "platform/unique_fd.hpp"

namespace dorvex::launcher {

using platform::writeAll;

bool LogFile::update(const std::string& path, std::string_view text, std::size_t added) {
  if (inStep_ && path == stepPath_ && added <= text.size() && append(path, text.substr(text.size() - added))) {
    return true;
  }
  return rewrite(path, text);
}

bool LogFile::append(const std::string& path, std::string_view piece) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  struct stat info {};
  // A file that is not as we left it was changed by someone else: rewrite it.
  if (!fd || ::fstat(fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != length_ ||
      info.st_dev != device_ || info.st_ino != inode_ || info.st_mtim.tv_sec != modifiedSeconds_ ||
      info.st_mtim.tv_nsec != modifiedNanoseconds_) {
    return false;
  }
  if (!writeAll(fd.get(), piece)) {
    inStep_ = false;
    return false;
  }
  remember(fd.get(), length_ + piece.size());
  return true;
}

bool LogFile::rewrite(const std::string& path, std::string_view text) {
  inStep_ = false;
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd || !writeAll(fd.get(), text)) return false;
  stepPath_ = path;
  remember(fd.get(), text.size());
  return true;
}

void LogFile::remember(int fd, std::uint64_t length) {
  struct stat info {};
  // Without the file's identity the next write cannot trust it: it rewrites.
  inStep_ = ::fstat(fd, &info) == 0;
  length_ = length;
  device_ = info.st_dev;
  inode_ = info.st_ino;
  modifiedSeconds_ = info.st_mtim.tv_sec;
  modifiedNanoseconds_ = info.st_mtim.tv_nsec;
}

}  // namespace dorvex::launcher
