// Keeps a log file equal to an in-memory text that only grows.
//
// After a successful write the file is known to hold exactly the text, so the next
// write appends only what is new, through the descriptor kept open since; the first
// write, and any write after a failure or after the file changed under us (the path
// names another file, or the file has another length or modification time than we
// left), replaces the whole file.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.hpp"

namespace dorvex::launcher {

class LogFile {
 public:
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

  platform::UniqueFd fd_;  // open while the file is known to hold the text
  std::string path_;
  std::uint64_t length_ = 0;
  std::uint64_t device_ = 0, inode_ = 0;
  std::int64_t modifiedSeconds_ = 0, modifiedNanoseconds_ = 0;
};

}  // namespace dorvex::launcher
