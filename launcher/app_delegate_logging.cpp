// The log of one run.
#include <cstdio>

#include "launcher/app_delegate.hpp"

namespace dorvex::launcher {

void AppDelegate::logStdOut(std::string text) {
  if (text.empty()) return;
  {
    std::lock_guard lock(logMutex_);
    pendingLogTexts_.push_back(std::move(text));
  }
  dispatchToMainQueue([this] {
    std::lock_guard lock(logMutex_);
    writePendingLocked();
  });
}

void AppDelegate::logStdErr(std::string text) { logStdOut(std::move(text)); }

void AppDelegate::writeToLogFile(const std::string& text) {
  std::lock_guard lock(logMutex_);
  // Texts handed to the main queue earlier come first.
  writePendingLocked();
  appendToLogLocked(text);
}

void AppDelegate::writePendingLocked() {
  while (!pendingLogTexts_.empty()) {
    const std::string text = std::move(pendingLogTexts_.front());
    pendingLogTexts_.pop_front();
    appendToLogLocked(text);
  }
}

void AppDelegate::appendToLogLocked(const std::string& text) {
  errorBuffer += text;
  errorBuffer += '\n';
  // The command line does not change: the path is looked up once, not for every line.
  if (logPath_.empty()) logPath_ = logFile();
  if (!logWriter_.update(logPath_, errorBuffer, text.size() + 1)) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

std::string AppDelegate::getRelevantPath(const std::string& key) const {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (arguments_[i] != key) continue;
    // A key with nothing after it counts as absent.
    return i + 1 < arguments_.size() ? arguments_[i + 1] : std::string();
  }
  return {};
}

std::string AppDelegate::logFile() const {
  std::string path = getRelevantPath("--log");
  return path.empty() ? "helper.log" : path;
}

}  // namespace dorvex::launcher
