#include "platform/bus/own_executable.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <utility>

namespace dorvex::platform {

OwnExecutable::OwnExecutable(std::function<void()> replaced) : onReplaced_(std::move(replaced)) {
  struct stat own {};
  if (::stat("/proc/self/exe", &own) != 0) return;
  g_autofree char* path = g_file_read_link("/proc/self/exe", nullptr);
  if (!path) return;
  path_ = path;
  device_ = own.st_dev;
  inode_ = own.st_ino;
}

OwnExecutable::~OwnExecutable() {
  stopWatching();
  if (monitor_) {
    g_signal_handlers_disconnect_by_data(monitor_, this);
    g_object_unref(monitor_);
  }
}

void OwnExecutable::watchAfter(std::chrono::milliseconds delay) {
  if (path_.empty()) return;
  start_ = runAfter(
      delay, [this] { watch(); }, LoopPriority::Low);
}

void OwnExecutable::watch() {
  if (replaced_ || monitor_) return;
  g_autoptr(GFile) file = g_file_new_for_path(path_.c_str());
  monitor_ = g_file_monitor_file(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  if (monitor_) {
    g_signal_connect(monitor_, "changed",
                     G_CALLBACK(+[](GFileMonitor*, GFile*, GFile*, GFileMonitorEvent, gpointer self) {
                       static_cast<OwnExecutable*>(self)->replaced();
                     }),
                     this);
  }
  // A replacement before the watch began.
  replaced();
}

bool OwnExecutable::replaced() {
  if (replaced_ || path_.empty()) return replaced_;
  struct stat now {};
  if (::stat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) return false;
  replaced_ = true;
  stopWatching();
  if (onReplaced_) onReplaced_();
  return true;
}

void OwnExecutable::stopWatching() {
  start_.cancel();
  if (monitor_) g_file_monitor_cancel(monitor_);
}

}  // namespace dorvex::platform
