// Keeps a log file equal to an in-memory text that only grows.
//
// After a successful write the file is known to hold exactly the text, so the next
// write appends only what is new, through the descriptor kept open since; the first
// write, and any write after a failure or after the file changed under us, replaces the
// whole file. Changes are seen by the path's and the file's status (another file, length
// or modification time than we left), and once the file has had many appends by inotify
// where it is available (the file closed by a writer, moved, deleted or its attributes
// changed, any entry of its name made, removed or renamed in its folder) together with
// the open file's length and link count: our own writes raise no event, and no query of
// the timestamps makes the next write update them at fine grain. A writer that keeps the
// file open and changes it in place without changing its length is seen once it closes
// the file.
//
// The watch waits for many appends because it costs the process's exit: the kernel
// retires a watch's marks after a grace period, and the exit waits for it (often 10 to
// 20 ms), where a short log's status checks cost microseconds.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/unique_fd.hpp"

namespace dorvex::launcher {

class LogFile {
 public:
  static constexpr std::size_t kNeverWatch = SIZE_MAX;
  // The watch starts after `appendsBeforeWatch` appends to one written file (0: with its
  // first write); kNeverWatch: the status checks serve even where inotify is available.
  explicit LogFile(std::size_t appendsBeforeWatch = 1000) : appendsBeforeWatch_(appendsBeforeWatch) {}

  // Brings the file at `path` up to `text`, of which the last `added` bytes are new
  // since the previous call. False when the file could not be written.
  bool update(const std::string& path, std::string_view text, std::size_t added);

 private:
  bool append(const std::string& path, std::string_view piece);
  bool rewrite(const std::string& path, std::string_view text);

  // Whether `info` is the file as the last write left it.
  bool isAsLeft(const struct stat& info) const;
  // Remembers the open file as the last write left it.
  void remember();

  // Starts watching the file just written and its folder; without a watch the status
  // checks serve.
  void watch(const std::string& path);
  // Reads what the watch has seen: false when anything but events on other names in
  // the file's folder happened.
  bool watchedUnchanged();

  platform::UniqueFd fd_;  // open while the file is known to hold the text
  std::string path_;
  std::uint64_t length_ = 0;
  std::uint64_t device_ = 0, inode_ = 0;
  std::int64_t modifiedSeconds_ = 0, modifiedNanoseconds_ = 0;

  const std::size_t appendsBeforeWatch_;
  std::size_t appendsUnwatched_ = 0;  // since the file was last written whole
  platform::UniqueFd watch_;          // inotify, while it watches fd_'s file
  int folderWatch_ = -1;
  std::string name_;  // the file's name in its folder
};

}  // namespace dorvex::launcher
