// The launcher's application delegate: one action, run through the helper.
//
// It registers the helper's right, makes sure the installed helper is current,
// asks it to run the script of "--path", watches the keep-alive file of
// "--abort-file" and logs everything to the file of "--log".
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "launcher/application.hpp"
#include "launcher/log_file.hpp"
#include "platform/bus/helper_connection.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex::launcher {

// The helper copy in this launcher's bundle, and the version that its embedded
// information property list names (none when that cannot be read).
std::string helperCopyPath();
std::optional<std::string> helperCopyVersion();

// Existence tests on the file system.
class FileManager {
 public:
  static FileManager& defaultManager();
  bool fileExists(const std::string& path) const;
};

class AppDelegate final : public ApplicationDelegate, public AppProtocol {
 public:
  using StatusCallback = std::function<void(bool)>;

  // `arguments`: the whole command line, the program path included.
  explicit AppDelegate(std::vector<std::string> arguments);

  // Lifecycle and action.
  void applicationWillFinishLaunching() override;
  void applicationDidFinishLaunching() override;
  // Sends the version query, from any thread, once: before the start-up steps have
  // finished too, but what its answer leads to waits for them.
  void startVersionCheck();
  bool applicationSupportsSecureRestorableState() override { return true; }
  void runAction();
  bool isAbortFileExits();

  // Logging.
  void logStdOut(std::string text);
  void logStdErr(std::string text);
  void writeToLogFile(const std::string& text);
  std::string getRelevantPath(const std::string& key) const;
  std::string logFile() const;
  // Logs each key that is the last argument, which leaves it without a value.
  void reportKeysWithoutValue();
  // One of the fixed messages for standard error; on a terminal it ends its line.
  void writeToStandardError(const char* text);

  // AppProtocol, as the helper calls it.
  void logWithStdOut(std::string text) override { logStdOut(std::move(text)); }
  void logWithStdErr(std::string text) override { logStdErr(std::move(text)); }

  // Helper installation and connection.
  std::shared_ptr<platform::HelperConnection> helperConnection();
  std::shared_ptr<HelperProtocol> helper(StatusCallback callback);
  void helperStatus(StatusCallback completion);
  bool helperInstall();

  // Ends the process after the log lines handed over so far are written.
  [[noreturn]] void exitProcess(int status);

 private:
  void decideAfterVersionCheck(bool installed);
  // Returns once the start-up steps have finished.
  void waitUntilLaunched();
  void startWatch();
  void watchTick(bool* stop);
  void writePendingLocked();
  void appendToLogLocked(const std::string& text);
  // The index of the first argument equal to `key`.
  std::optional<std::size_t> findKey(const std::string& key) const;

  // Declared in this order by the launcher's design.
  std::shared_ptr<platform::HelperConnection> currentHelperConnection;
  std::string errorBuffer;
  std::atomic<bool> helperIsInstalled{false};
  FileManager& fileManager;

  std::vector<std::string> arguments_;
  std::mutex connectionMutex_;
  // One lock for the buffer, the file and the texts waiting for the main queue.
  std::mutex logMutex_;
  std::deque<std::string> pendingLogTexts_;
  LogFile logWriter_;
  std::string logPath_;  // logFile(), once the first line is written
  // Standard error is a terminal: a person watches, and sees every log line there too.
  bool echoToTerminal_ = false;
  // Standard output is that same terminal, where a line the file refused is already shown.
  bool standardOutputIsThatTerminal_ = false;
  // Set when the watch stops the action: nothing is installed or run after it, and the
  // script's reply no longer decides.
  std::atomic<bool> stopRequested_{false};
  // Held while the stop is decided and while the run call goes out, so that a stop
  // either comes before the run call (which then never goes) or after it (and ends it).
  std::mutex actionMutex_;
  // Held while the install step runs, which may be in this process: an exit waits for
  // it, so that no half-installed helper stays behind.
  std::mutex installMutex_;
  std::atomic<bool> versionCheckStarted_{false};
  std::promise<void> launched_;
  std::shared_future<void> launchedFuture_ = launched_.get_future().share();
};

}  // namespace dorvex::launcher
