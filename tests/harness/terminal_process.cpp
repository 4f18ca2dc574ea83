/*
 * Runs a program on a pseudo-terminal so that a test can hold a dialogue with it, password prompts
 * included. The constructor prepares everything, then forks; the child may set up a private mount
 * namespace and wait for go() before it changes user and executes the program. In the parent, the
 * waiting methods all read through pump(), which appends to one transcript. That reading also
 * keeps the child from stalling on a full terminal buffer. The exit status is stored once the
 * child is reaped, and later calls rely on it.
 */
#include "terminal_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

extern char** environ;

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kMachineBusFolder = "/run/dbus";

}  // namespace

TerminalProcess::TerminalProcess(const std::vector<std::string>& argv, const Environment& env,
                                 const TerminalOptions& options) {
  // Everything the child uses is made before fork: the test process runs threads.
  Environment merged;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text = *entry;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos) merged[text.substr(0, eq)] = text.substr(eq + 1);
  }
  for (const auto& [key, value] : env) merged[key] = value;
  std::vector<gid_t> groups;
  if (options.user) {
    // Set after env was merged, so the user's own values replace any the caller gave.
    merged["HOME"] = options.user->home;
    merged["USER"] = merged["LOGNAME"] = options.user->name;
    handOverSanitizerFiles(merged);
    int count = 64;
    groups.resize(static_cast<std::size_t>(count));
    // With more than 64 groups the list is dropped altogether, and the child keeps only its
    // primary gid.
    if (::getgrouplist(options.user->name.c_str(), options.user->gid, groups.data(), &count) < 0) count = 0;
    groups.resize(static_cast<std::size_t>(count));
  }
  merged["TERM"] = "dumb";
  std::vector<std::string> envStrings;
  for (const auto& [key, value] : merged) envStrings.push_back(key + "=" + value);
  // Pointers into envStrings and argvCopy, which must not change from here until execve. No PATH
  // search follows, so argv's first element has to be a path.
  std::vector<char*> envp, args;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& s : argvCopy) args.push_back(s.data());
  args.push_back(nullptr);
  const std::string folder = options.workingDirectory.string();
  const std::string& busSocket = options.machineBusSocket;
  const std::string socketLink = std::string(kMachineBusFolder) + "/system_bus_socket";
  const bool switchUser = options.user.has_value();
  const uid_t uid = switchUser ? options.user->uid : 0;
  const gid_t gid = switchUser ? options.user->gid : 0;
  int goPipe[2] = {-1, -1};
  if (options.holdUntilGo && ::pipe2(goPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");

  // The child gets its own session with the terminal as its standard streams, and the parent gets
  // the master side.
  pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // Needs the privileges that setuid gives up, hence its place before the user switch. Each
    // failing step has its own exit code, which wait() then returns: 122, for example, means that
    // the tmpfs could not be mounted.
    if (!busSocket.empty()) {
      if (::unshare(CLONE_NEWNS) != 0) ::_exit(120);
      // A new namespace can still share mount events with the old one; without this step the tmpfs
      // could also appear over the machine's real folder.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(121);
      if (::mount("tmpfs", kMachineBusFolder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) ::_exit(122);
      if (::symlink(busSocket.c_str(), socketLink.c_str()) != 0) ::_exit(123);
    }
    if (goPipe[0] >= 0) {
      // go() sends no byte: closing the parent's write end makes this read return 0. The child
      // closes its own copy first, as otherwise that end of file would never come.
      char c = 0;
      ::close(goPipe[1]);
      while (::read(goPipe[0], &c, 1) < 0 && errno == EINTR) {}
    }
    // setuid comes last because the two calls before it need root.
    if (switchUser && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(124);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) ::_exit(125);
    ::execve(args[0], args.data(), envp.data());
    ::_exit(127);
  }
  if (goPipe[0] >= 0) {
    ::close(goPipe[0]);
    go_ = goPipe[1];
  }
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

TerminalProcess::~TerminalProcess() {
  if (go_ >= 0) ::close(go_);
  // A stored status means the pid was reaped and may belong to another process by now.
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int ignored = 0;
    ::waitpid(pid_, &ignored, 0);
  }
  ::close(master_);
}

void TerminalProcess::go() {
  ::close(go_);
  // Keeps the destructor from closing the same number again, which may by then name another
  // descriptor.
  go_ = -1;
}

bool TerminalProcess::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    const std::size_t at = transcript_.find(text, consumed_);
    if (at != std::string::npos) {
      // Each match is used up, so a repeated prompt has to appear again. With "ab ab", the first
      // wait for "ab" moves consumed_ to 2 and the second finds the one at 3. A timeout leaves
      // consumed_ alone.
      consumed_ = at + text.size();
      return true;
    }
    if (Clock::now() >= deadline || !pump(deadline)) return false;
  }
}

bool TerminalProcess::waitForEchoOff(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    termios attributes{};
    // The master reports the settings the child made on its side. Waiting for this before typing a
    // password keeps the terminal from echoing it into the transcript.
    if (::tcgetattr(master_, &attributes) == 0 && !(attributes.c_lflag & ECHO)) return true;
    // A change of echo does not wake poll, so the settings are looked at again after at most 20
    // ms.
    pump(Clock::now() + 20ms);
  }
  return false;
}

void TerminalProcess::type(const std::string& text) {
  const std::string line = text + "\n";
  // ASSERT_EQ returns from this function only, so the calling test carries on after a failed
  // write.
  ASSERT_EQ(::write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
}

std::optional<int> TerminalProcess::wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // Follows the shell's convention: a child killed by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    pump(Clock::now() + 50ms);
  }
  while (pump(Clock::now() + 10ms)) {}
  return status_;
}

std::string TerminalProcess::transcript(const std::string& secret) const {
  std::string shown = transcript_;
  // An empty secret is excluded because find would match it at 0 again and again.
  for (std::size_t at; !secret.empty() && (at = shown.find(secret)) != std::string::npos;)
    shown.replace(at, secret.size(), "<password>");
  return shown;
}

// True means that the terminal can still be read, not that text arrived: a timeout also gives
// true, so callers check their own deadline. False means end of file or a real error.
bool TerminalProcess::pump(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  pollfd fd{master_, POLLIN, 0};
  // Clamped at 0 because a negative timeout would make poll wait without limit when the deadline
  // has passed.
  if (::poll(&fd, 1, static_cast<int>(std::max<std::int64_t>(0, left.count()))) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n > 0) transcript_.append(buffer, static_cast<std::size_t>(n));
  return n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
}

}  // namespace dorvex::test
