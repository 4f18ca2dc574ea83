#include "launcher/log_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd_io.hpp"

namespace dorvex::launcher {

using platform::writeAll;

bool LogFile::update(const std::string& path, std::string_view text, std::size_t added) {
  if (fd_ && path == path_ && added <= text.size() && append(path, text.substr(text.size() - added))) {
    return true;
  }
  return rewrite(path, text);
}

bool LogFile::append(const std::string& path, std::string_view piece) {
  struct stat info {};
  // The path's file, not only the open one: a file deleted or renamed over is someone
  // else's change too. Any change is written over with the whole text.
  if (::stat(path.c_str(), &info) != 0 || !isAsLeft(info)) return false;
  if (!writeAll(fd_.get(), piece)) {
    fd_.reset();
    return false;
  }
  length_ += piece.size();
  remember();
  return true;
}

bool LogFile::rewrite(const std::string& path, std::string_view text) {
  fd_.reset();
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
  if (!fd || !writeAll(fd.get(), text)) return false;
  fd_ = std::move(fd);
  path_ = path;
  length_ = text.size();
  remember();
  return true;
}

bool LogFile::isAsLeft(const struct stat& info) const {
  return static_cast<std::uint64_t>(info.st_size) == length_ && info.st_dev == device_ && info.st_ino == inode_ &&
         info.st_mtim.tv_sec == modifiedSeconds_ && info.st_mtim.tv_nsec == modifiedNanoseconds_;
}

void LogFile::remember() {
  struct stat info {};
  // Without the file's identity the next write cannot trust it: it rewrites.
  if (::fstat(fd_.get(), &info) != 0) {
    fd_.reset();
    return;
  }
  device_ = info.st_dev;
  inode_ = info.st_ino;
  modifiedSeconds_ = info.st_mtim.tv_sec;
  modifiedNanoseconds_ = info.st_mtim.tv_nsec;
}

}  // namespace dorvex::launcher
