// The file the helper runs from, as it was at the start, and a watch that tells when an
// installation has put another file in its place.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/system/main_loop.hpp"

typedef struct _GFileMonitor GFileMonitor;

namespace dorvex::platform {

class OwnExecutable {
 public:
  // Takes the identity of the file that runs now, whatever becomes of its path later.
  // `replaced` is called once, when the path is first found to name another file.
  explicit OwnExecutable(std::function<void()> replaced);
  ~OwnExecutable();
  OwnExecutable(const OwnExecutable&) = delete;
  OwnExecutable& operator=(const OwnExecutable&) = delete;

  // The path the helper was started from; empty when it could not be read.
  const std::string& path() const { return path_; }
  // Watches the path from `delay` on, so that setting the watch up (GIO's modules,
  // inotify) holds up nothing that comes at the start.
  void watchAfter(std::chrono::milliseconds delay);
  // Looks at the path now: whether it names another file than the one that runs.
  bool replaced();
  void stopWatching();

 private:
  void watch();

  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool replaced_ = false;
  std::function<void()> onReplaced_;
  LoopSource start_;
  GFileMonitor* monitor_ = nullptr;
};

}  // namespace dorvex::platform
