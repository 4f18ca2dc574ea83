// Child processes for tests: run to completion, or spawn and act while they run.
//
// Both capture standard output and standard error, can run the child as another user
// (e.g. "nobody", to be a client that polkit does not treat as root) and stop it by
// its pid. The child gets its own process group, so a kill also reaches what it forked.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex::test {

// Variables set in the child on top of this process's environment.
using Environment = std::map<std::string, std::string>;

struct ProcessOptions {
  // Run as this user (setgroups, setgid, setuid); HOME, USER and LOGNAME follow
  // unless the environment sets them. Empty: this process's user.
  std::string asUser;
  // Empty: this process's working folder.
  std::filesystem::path workingDirectory;
  // runProcess kills the child (SIGKILL) after this long.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  // Written to the child's standard input, which is then closed.
  std::string input;
};

struct ProcessResult {
  int exitStatus = -1;  // -1 when ended by a signal
  int termSignal = 0;   // 0 when it exited
  std::string out, err;
  bool timedOut = false;

  bool succeeded() const { return exitStatus == 0; }
};

// A running child. The destructor kills it (SIGKILL) and reaps it if it still runs.
// Throws std::system_error when the program cannot be started.
class SpawnedProcess {
 public:
  SpawnedProcess(const std::vector<std::string>& argv, const Environment& env = {}, const ProcessOptions& options = {});
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Collects pending output; false once the child has ended.
  bool running();
  // Waits up to timeout for the end; the result once it ended (also on later calls).
  std::optional<ProcessResult> wait(std::chrono::milliseconds timeout);
  // Sends signal to the child's process group (no-op once it was reaped).
  void kill(int signal);
  // Sends signal, then SIGKILL if the child has not ended within grace.
  ProcessResult stop(int signal = 15, std::chrono::milliseconds grace = std::chrono::seconds(2));
  // Waits up to timeout until standard output contains text; false on timeout or end.
  bool waitForOutput(std::string_view text, std::chrono::milliseconds timeout);

  // Output collected so far.
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  // Reads what the pipes hold, waiting up to timeout for something to happen.
  void pump(std::chrono::milliseconds timeout);
  void reap();

  pid_t pid_ = -1;
  int pidFd_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  std::string out_, err_;
  std::optional<ProcessResult> result_;
};

// Runs argv to its end (or to options.timeout) and returns what it did.
ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& env = {},
                         const ProcessOptions& options = {});

// Waits until the process is gone (or a zombie); false on timeout.
bool waitGone(pid_t pid, std::chrono::milliseconds timeout);

// Copies a file (or a folder, recursively) into a fresh world-readable temporary
// folder and returns the copy's path, so that another user can run it. The folders
// are removed when this process exits.
std::filesystem::path worldReadableCopy(const std::filesystem::path& file);

// Points the sanitizer options in env that name files (suppressions) at world-readable
// copies, for a process that will run as another user. runProcess and SpawnedProcess do it
// themselves for ProcessOptions::asUser.
void handOverSanitizerFiles(Environment& env);

}  // namespace dorvex::test
