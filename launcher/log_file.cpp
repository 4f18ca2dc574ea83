#include "launcher/log_file.hpp"

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/system/fd_io.hpp"

namespace dorvex::launcher {

using platform::writeAll;

namespace {

constexpr std::uint32_t kFolderEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

}  // namespace

bool LogFile::update(const std::string& path, std::string_view text, std::size_t added) {
  if (fd_ && path == path_ && added <= text.size() && append(path, text.substr(text.size() - added))) {
    return true;
  }
  return rewrite(path, text);
}

bool LogFile::append(const std::string& path, std::string_view piece) {
  if (watch_) {
    struct statx size {};
    // Our own writes raise no event, so an empty watch means no one else closed the file
    // they had open for writing, moved, deleted or changed it. The length, without the
    // timestamps, catches what the watch leaves out: a truncation by path, a write that
    // changes the length before its writer closes the file, and a change from another
    // machine on a network file system.
    if (!watchedUnchanged() || ::statx(fd_.get(), "", AT_EMPTY_PATH, STATX_SIZE | STATX_NLINK, &size) != 0 ||
        size.stx_size != length_ || size.stx_nlink == 0) {
      return false;
    }
    if (!writeAll(fd_.get(), piece)) {
      fd_.reset();
      return false;
    }
    length_ += piece.size();
    return true;
  }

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
  if (fd_ && appendsBeforeWatch_ != kNeverWatch && ++appendsUnwatched_ == appendsBeforeWatch_) watch(path);
  return true;
}

bool LogFile::rewrite(const std::string& path, std::string_view text) {
  fd_.reset();
  watch_.reset();
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644));
  if (!fd || !writeAll(fd.get(), text)) return false;
  fd_ = std::move(fd);
  path_ = path;
  length_ = text.size();
  remember();
  appendsUnwatched_ = 0;
  if (fd_ && appendsBeforeWatch_ == 0) watch(path);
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

void LogFile::watch(const std::string& path) {
  platform::UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch) return;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name_ = slash == std::string::npos ? path : path.substr(slash + 1);
  // The open file itself, whatever its path names by now.
  const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
  // Not its modifications: each of our lines would raise one, to be read and told apart.
  const int fileWatch =
      ::inotify_add_watch(watch.get(), self.c_str(), IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
  folderWatch_ =
      ::inotify_add_watch(watch.get(), folder.c_str(), kFolderEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (fileWatch < 0 || folderWatch_ < 0 || name_.empty()) return;
  // The watches are in place: the path must still name the file we wrote.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !isAsLeft(info)) {
    fd_.reset();
    return;
  }
  watch_ = std::move(watch);
}

bool LogFile::watchedUnchanged() {
  alignas(struct inotify_event) char buffer[4096];
  bool unchanged = true;
  for (;;) {
    const ssize_t n = ::read(watch_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return unchanged;
    if (n <= 0) return false;
    // A read that left room for another event took all there were: what comes later is
    // the next call's to see.
    const bool more = static_cast<std::size_t>(n) + sizeof(struct inotify_event) + NAME_MAX + 1 > sizeof buffer;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      const bool otherName = event->wd == folderWatch_ && (event->mask & kFolderEntryEvents) &&
                             !(event->mask & IN_Q_OVERFLOW) && event->len > 0 && name_ != event->name;
      if (!otherName) unchanged = false;
    }
    if (!more) return unchanged;
  }
}

}  // namespace dorvex::launcher
