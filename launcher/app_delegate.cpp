// Lifecycle and the action.
#include "launcher/app_delegate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/polkit/text_agent.hpp"
#include "shared/authorization/helper_authorization.hpp"

namespace dorvex::launcher {
namespace {

constexpr std::chrono::milliseconds kWatchInterval{200};

// The helper runs the script from its own working folder: a relative path must name
// the file that was tested here.
std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string absolute = std::string(cwd) + "/" + path;
  std::free(cwd);
  return absolute;
}

// An environment value, or empty text with a log line saying it was missing.
std::string environmentValue(AppDelegate& delegate, const char* name) {
  if (const char* value = std::getenv(name)) return value;
  delegate.writeToLogFile(std::string("environment variable ") + name + " is not set: the script runs with " + name +
                          " empty");
  return {};
}

bool isSameTerminal(int fd, int terminalFd) {
  struct stat file {};
  struct stat terminal {};
  return ::isatty(fd) == 1 && ::fstat(fd, &file) == 0 && ::fstat(terminalFd, &terminal) == 0 &&
         file.st_rdev == terminal.st_rdev;
}

}  // namespace

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExists(const std::string& path) const {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

AppDelegate::AppDelegate(std::vector<std::string> arguments)
    : fileManager(FileManager::defaultManager()),
      arguments_(std::move(arguments)),
      echoToTerminal_(::isatty(STDERR_FILENO) == 1),
      standardOutputIsThatTerminal_(echoToTerminal_ && isSameTerminal(STDOUT_FILENO, STDERR_FILENO)) {}

void AppDelegate::applicationWillFinishLaunching() {
  reportKeysWithoutValue();
  // Before anything asks polkit: a user at a terminal without a desktop agent is asked
  // for the administrator's password there, for every prompt of this run.
  std::string agentError;
  if (platform::startTerminalAuthenticationAgent(&agentError) == platform::TerminalAgentState::Failed)
    writeToLogFile("No password prompt in this terminal: " + agentError);
  try {
    HelperAuthorization::authorizationRightsUpdateDatabase();
  } catch (const HelperAuthorizationError& error) {
    std::printf("Failed to update the authorization database rights with error: %s\n", error.message().c_str());
    std::fflush(stdout);
  }
}

void AppDelegate::applicationDidFinishLaunching() {
  launched_.set_value();
  startWatch();
  // Where the query could not go out early (no connection was prepared), it goes now.
  startVersionCheck();
}

void AppDelegate::startVersionCheck() {
  if (versionCheckStarted_.exchange(true)) return;
  helperStatus([this](bool installed) {
    waitUntilLaunched();
    decideAfterVersionCheck(installed);
  });
}

void AppDelegate::waitUntilLaunched() { launchedFuture_.wait(); }

void AppDelegate::decideAfterVersionCheck(bool installed) {
  // A stop already on its way ends the process: no installation, no script.
  if (stopRequested_) return;
  helperIsInstalled = installed;
  if (installed) {
    runAction();
    return;
  }
  bool done = false;
  try {
    done = helperInstall();
  } catch (const platform::ErrorObject& error) {
    writeToLogFile("Failed to install helper with error: " + error.description);
    exitProcess(-1);
  } catch (const HelperAuthorizationError& error) {
    writeToLogFile("Failed to install helper with error: " + error.message());
    exitProcess(-1);
  }
  if (!done) {
    writeToLogFile("Failed install helper with unknown error.");
    exitProcess(-1);
  }
  dispatchToMainQueue([this] {
    writeToLogFile("Helper installed successfully.");
    runAction();
  });
}

void AppDelegate::runAction() {
  if (stopRequested_) return;
  const std::string path = absolutePath(getRelevantPath("--path"));
  auto connectionFailed = [this](bool) {
    writeToLogFile("couldn't generate connection");
    writeToStandardError("helper connection error");
    exitProcess(-1);
  };
  std::shared_ptr<HelperProtocol> proxy = helper(connectionFailed);

  if (!path.empty() && fileManager.fileExists(path)) {
    // Without a proxy the reply would never come: fail as a connection error does.
    if (!proxy) connectionFailed(false);
    const std::string user = environmentValue(*this, "USER");
    const std::string home = environmentValue(*this, "HOME");
    std::lock_guard action(actionMutex_);
    // The stop may have come during the installation that led here.
    if (stopRequested_) return;
    proxy->executeIrlFile(path, home, user, [this, proxy](std::int32_t status) {
      if (stopRequested_) return;
      if (status != 0) writeToLogFile("program failed with exit code " + std::to_string(status) + " ");
      proxy->quit();
      exitProcess(status != 0 ? -1 : 0);
    });
    return;
  }
  writeToLogFile("no path is recieved");
  if (proxy) proxy->quit();
  exitProcess(-1);
}

bool AppDelegate::isAbortFileExits() {
  const std::string path = getRelevantPath("--abort-file");
  if (fileManager.fileExists(path)) return true;
  if (path.empty()) return true;
  writeToLogFile("abort file is not exists");
  return false;
}

void AppDelegate::startWatch() {
  // A thread of its own, so that the watch goes on while the main queue waits on a check.
  std::thread([this] {
    for (bool stop = false; !stop;) {
      std::this_thread::sleep_for(kWatchInterval);
      watchTick(&stop);
    }
  }).detach();
}

void AppDelegate::watchTick(bool* stop) {
  if (isAbortFileExits()) return;
  logStdOut("Vantry sent stop action");
  std::shared_ptr<HelperProtocol> proxy = helper(nullptr);
  if (!proxy) return;
  {
    std::lock_guard action(actionMutex_);
    stopRequested_ = true;
  }
  proxy->quit();
  *stop = true;
  exitProcess(7);
}

void AppDelegate::exitProcess(int status) {
  // An install step in progress finishes (or rolls back) first.
  installMutex_.lock();
  // The first thread to decide ends the process; any other waits here until it has.
  static std::mutex exitMutex;
  exitMutex.lock();
  {
    std::lock_guard lock(logMutex_);
    writePendingLocked();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status & 0xff);
  }
}

}  // namespace dorvex::launcher
