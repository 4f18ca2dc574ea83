// Keeps a log file equal to an in-memory text that only grows.
//
// After a successful write the file is known to hold exactly the text, so the next
// write appends only what is new; the first write, and any write after a failure or
// after the file changed under us (another file, length or modification time than we
// left), replaces the whole file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace dorvex::launcher {

class LogFile {
 public:
  // Brings the file at `path` up to `text`, of which the last `added` bytes are new
  // since the previous call. False when the file could not be written.
  bool update(const std::string& path, std::string_view text, std::size_t added);

 private:
  bool append(const std::string& path, std::string_view piece);
  bool rewrite(const std::string& path, std::string_view text);

  // Remembers the file as the last write left it.
  void remember(int fd, std::uint64_t length);

  bool inStep_ = false;
  std::string stepPath_;
  std::uint64_t length_ = 0;
  std::uint64_t device_ = 0, inode_ = 0;
  std::int64_t modifiedSeconds_ = 0, modifiedNanoseconds_ = 0;
};

}  // namespace dorvex::launcher
