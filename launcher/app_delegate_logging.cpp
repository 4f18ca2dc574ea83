// The log of one run.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "launcher/app_delegate.hpp"
#include "platform/system/fd_io.hpp"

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
  const bool written = logWriter_.update(logPath_, errorBuffer, text.size() + 1);
  // The line as the log has it, its line feed included, written as one piece.
  if (echoToTerminal_)
    platform::writeAll(STDERR_FILENO, std::string_view(errorBuffer).substr(errorBuffer.size() - text.size() - 1));
  if (!written && !standardOutputIsThatTerminal_) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
  }
}

void AppDelegate::writeToStandardError(const char* text) {
  std::fputs(text, stderr);
  // After the echoed log lines, so that the shell's prompt starts a line of its own.
  if (echoToTerminal_) std::fputc('\n', stderr);
}

std::optional<std::size_t> AppDelegate::findKey(const std::string& key) const {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    if (arguments_[i] == key) return i;
  }
  return std::nullopt;
}

std::string AppDelegate::getRelevantPath(const std::string& key) const {
  const std::optional<std::size_t> at = findKey(key);
  // A key with nothing after it counts as absent.
  return at && *at + 1 < arguments_.size() ? arguments_[*at + 1] : std::string();
}

void AppDelegate::reportKeysWithoutValue() {
  static constexpr struct {
    const char* key;
    const char* consequence;
  } kKeys[] = {
      {"--path", "there is no script to run"},
      {"--abort-file", "nothing is watched, and only the script's end stops the action"},
      {"--log", "the log is helper.log in the current folder"},
  };
  for (const auto& [key, consequence] : kKeys) {
    if (findKey(key) == arguments_.size() - 1)
      writeToLogFile(std::string("\"") + key + "\" is the last argument and has no value: " + consequence);
  }
}

std::string AppDelegate::logFile() const {
  std::string path = getRelevantPath("--log");
  return path.empty() ? "helper.log" : path;
}

}  // namespace dorvex::launcher
