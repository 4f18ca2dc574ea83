/*
 * Starts child processes, collects their output and makes sure they end. The constructor turns the
 * arguments into a ChildPlan, forks, and learns over a close-on-exec pipe whether execve worked.
 * From then on pump() is the one place that waits: it polls both output pipes and a pidfd, appends
 * what arrived and calls reap() when the child has ended. reap() stores the result, and its
 * presence tells the other methods that the pid is no longer theirs to signal. The rest makes
 * copies of files that a child running as another user can read.
 */
#include "process.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace dorvex::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The default argument is evaluated at the call, so it picks up errno there. Pass the error
// explicitly when it comes from elsewhere, such as the child's report.
[[noreturn]] void throwErrno(const std::string& what, int error = errno) {
  throw std::system_error(error, std::generic_category(), what);
}

// Resetting to -1 makes a second close harmless and also marks the descriptor as finished for
// drain and poll.
void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    // O_CLOEXEC keeps these ends out of the executed program. For the report pipe it is also the
    // success signal: a working execve closes the write end.
    if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno("pipe2");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

// Everything the child needs, prepared before fork: after it only async-signal-safe
// calls are allowed, since the test process may run other threads.
struct ChildPlan {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> envStrings;
  // These point into args and envStrings. Moving a plan keeps the strings where they are, but a
  // copied plan would still point into the original, and changing either vector afterwards can
  // leave the pointers dangling.
  std::vector<char*> argv, envp;
  bool switchUser = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string workingDirectory;
};

// Does the PATH search that execve lacks, before the fork because it allocates. An empty entry
// means the current folder: with ":/bin", "./name" is tried first, then "/bin/name".
std::string lookupProgram(const std::string& name, const std::string& path) {
  if (name.find('/') != std::string::npos) return name;
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate += '/';
    candidate += name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;  // execve reports ENOENT
}

}  // namespace

// A process of another user cannot read files inside a checkout it may not enter, so the
// files that sanitizer options name (suppressions) are handed over as world-readable copies.
void handOverSanitizerFiles(Environment& env) {
  // Each source file is copied once per test process and the copy is reused for later children;
  // the lock covers threads that start children at the same time.
  static std::mutex mutex;
  static std::map<std::string, std::string> copies;
  for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const auto it = env.find(variable);
    if (it == env.end()) continue;
    std::string rewritten;
    std::string_view rest = it->second;
    while (!rest.empty()) {
      // Without a further colon, find gives npos and min turns it into the rest's length. So
      // "a=1:suppressions=/x/s" yields "a=1" and then "suppressions=/x/s", and only the second has
      // its path replaced.
      const auto end = std::min(rest.find(':'), rest.size());
      std::string option(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      constexpr std::string_view kKey = "suppressions=";
      if (option.starts_with(kKey) && option.size() > kKey.size()) {
        const std::string file = option.substr(kKey.size());
        std::lock_guard guard(mutex);
        auto [copy, added] = copies.try_emplace(file);
        if (added) copy->second = worldReadableCopy(file).string();
        option = std::string(kKey) + copy->second;
      }
      if (!rewritten.empty()) rewritten += ':';
      rewritten += option;
    }
    it->second = rewritten;
  }
}

namespace {

ChildPlan makePlan(const std::vector<std::string>& argv, const Environment& overrides, const ProcessOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProcess: empty argv");
  ChildPlan plan;
  plan.args = argv;

  Environment env;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    // Splits at the first equals sign, since a value may contain more of them: "A=b=c" gives A the
    // value "b=c".
    const auto eq = entry.find('=');
    if (eq != std::string_view::npos) env[std::string(entry.substr(0, eq))] = entry.substr(eq + 1);
  }
  if (!options.asUser.empty()) {
    // The strings that found points to live in this buffer, so it must last until the names and
    // the home folder have been copied below.
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (::getpwnam_r(options.asUser.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
      throw std::runtime_error("runProcess: no user " + options.asUser);
    plan.switchUser = true;
    plan.uid = found->pw_uid;
    plan.gid = found->pw_gid;
    int count = 32;
    plan.groups.resize(count);
    // A negative return means that the user has more than 32 groups; count then holds the number
    // needed, and the second call fills the enlarged list.
    if (::getgrouplist(found->pw_name, found->pw_gid, plan.groups.data(), &count) < 0) {
      plan.groups.resize(count);
      ::getgrouplist(found->pw_name, found->pw_gid, plan.groups.data(), &count);
    }
    plan.groups.resize(count);
    env["HOME"] = found->pw_dir;
    env["USER"] = found->pw_name;
    env["LOGNAME"] = found->pw_name;
  }
  // Applied after the user's HOME, USER and LOGNAME so that the caller's values win, and before
  // the sanitizer step so that options given by the caller are rewritten too.
  for (const auto& [name, value] : overrides) env[name] = value;
  if (plan.switchUser) handOverSanitizerFiles(env);

  // Searches the PATH the child will get, so an override of PATH also decides which program runs.
  plan.program = lookupProgram(argv.front(), env.count("PATH") ? env["PATH"] : "/usr/bin:/bin");
  // All strings must be in place before pointers to them are taken: growing the vector moves them,
  // and short strings keep their characters inside the object.
  for (const auto& [name, value] : env) plan.envStrings.push_back(name + "=" + value);
  for (auto& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  for (auto& e : plan.envStrings) plan.envp.push_back(e.data());
  plan.envp.push_back(nullptr);
  plan.workingDirectory = options.workingDirectory.string();
  return plan;
}

// Runs in the child; reports a failed step's errno on reportFd and exits.
[[noreturn]] void execChild(const ChildPlan& plan, int in, int out, int err, int reportFd) {
  int error = 0;
  // The parent is blocked reading this pipe and takes an int as "could not start". _exit skips
  // static destructors, which in this forked copy would otherwise remove the parent's temporary
  // folders.
  auto fail = [&](int e) {
    error = e;
    [[maybe_unused]] auto n = ::write(reportFd, &error, sizeof error);
    ::_exit(127);
  };
  ::setpgid(0, 0);
  // The copies that dup2 makes do not inherit O_CLOEXEC, so the standard streams stay open across
  // execve.
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) fail(errno);
  // Descriptors the test process opened without O_CLOEXEC must not leak into the child.
  ::syscall(SYS_close_range, 3U, ~0U, 4U /* CLOSE_RANGE_CLOEXEC */);
  // A blocked-signal mask survives execve. Without the reset, a child forked from a thread that
  // blocks SIGTERM would not react to it.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (plan.switchUser) {
    // Groups first, then gid, then uid: once setuid has given up root, the other two would no
    // longer be permitted.
    if (::setgroups(plan.groups.size(), plan.groups.data()) != 0) fail(errno);
    if (::setgid(plan.gid) != 0) fail(errno);
    if (::setuid(plan.uid) != 0) fail(errno);
  }
  // Runs after the switch, so the folder must be accessible to the new user.
  if (!plan.workingDirectory.empty() && ::chdir(plan.workingDirectory.c_str()) != 0) fail(errno);
  ::execve(plan.program.c_str(), plan.argv.data(), plan.envp.data());
  // Reached only when execve failed, as it does not return on success.
  fail(errno);
  ::_exit(127);
}

// drain relies on this: on a blocking pipe its loop would hang until every writer had closed.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Appends what fd holds now; closes it at end of file.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  while (fd >= 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      closeFd(fd);
    } else if (errno != EINTR) {
      // EAGAIN means empty for now, so the descriptor stays open for the next round. Another error
      // closes it, and EINTR just repeats the read.
      if (errno != EAGAIN) closeFd(fd);
      return;
    }
  }
}

}  // namespace

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv, const Environment& env,
                               const ProcessOptions& options) {
  const ChildPlan plan = makePlan(argv, env, options);
  // The Pipe objects close whatever they still hold if a step below throws.
  Pipe in, out, err, report;

  pid_ = ::fork();
  if (pid_ < 0) throwErrno("fork");
  if (pid_ == 0) execChild(plan, in.read, out.write, err.write, report.write);
  ::setpgid(pid_, pid_);  // as the child does, so that an early kill reaches the group

  // The parent must drop the child's ends. With report.write still open here the read below would
  // never see end of file, and the output pipes would never end either.
  closeFd(in.read);
  closeFd(out.write);
  closeFd(err.write);
  closeFd(report.write);
  int childError = 0;
  ssize_t n;
  do {
    // Blocks until the child has either executed the program, which gives 0 bytes, or failed,
    // which gives a whole int holding its errno.
    n = ::read(report.read, &childError, sizeof childError);
  } while (n < 0 && errno == EINTR);
  if (n == sizeof childError) {
    ::waitpid(pid_, nullptr, 0);
    // Already reaped, so the pid must not be used again.
    pid_ = -1;
    throwErrno("cannot run " + argv.front(), childError);
  }

  // A pidfd becomes readable when the process ends, which lets one poll wait for output and exit
  // together.
  pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (pidFd_ < 0) throwErrno("pidfd_open");
  // Small inputs only: a child that writes much before reading would block us.
  if (!options.input.empty()) {
    ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] auto written = ::write(in.write, options.input.data(), options.input.size());
  }
  // Gives the child end of file on its input, at once when there was none to send.
  closeFd(in.write);
  // exchange takes the descriptor away from the Pipe, whose destructor would otherwise close it at
  // the end of this constructor.
  outFd_ = std::exchange(out.read, -1);
  errFd_ = std::exchange(err.read, -1);
  setNonBlocking(outFd_);
  setNonBlocking(errFd_);
}

SpawnedProcess::~SpawnedProcess() {
  if (pid_ > 0 && !result_) {
    kill(SIGKILL);
    reap();
  }
  closeFd(pidFd_);
  closeFd(outFd_);
  closeFd(errFd_);
}

void SpawnedProcess::pump(milliseconds timeout) {
  // poll skips negative descriptors, so a pipe that drain has closed no longer wakes it.
  pollfd fds[3] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}, {pidFd_, POLLIN, 0}};
  const int ready = ::poll(fds, 3, static_cast<int>(timeout.count()));
  if (ready <= 0) return;
  drain(outFd_, out_);
  drain(errFd_, err_);
  if (fds[2].revents & POLLIN) reap();
}

// waitpid blocks here, so callers come only when the end is certain: after the pidfd became
// readable or after SIGKILL.
void SpawnedProcess::reap() {
  if (result_ || pid_ <= 0) return;
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid_, &status, 0);
  } while (r < 0 && errno == EINTR);
  // A grandchild may keep the pipes open: take what is there, do not wait for EOF.
  drain(outFd_, out_);
  drain(errFd_, err_);
  ProcessResult result;
  if (WIFEXITED(status)) {
    result.exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  result.out = out_;
  result.err = err_;
  // From here on kill() does nothing, which matters because the system may give the reaped pid to
  // another process.
  result_ = std::move(result);
}

bool SpawnedProcess::running() {
  if (!result_) pump(milliseconds(0));
  return !result_;
}

std::optional<ProcessResult> SpawnedProcess::wait(milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!result_) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // One last look without waiting, so that even a timeout of 0 notices a child that has already
    // ended.
    if (left.count() <= 0) {
      pump(milliseconds(0));
      break;
    }
    pump(left);
  }
  return result_;
}

void SpawnedProcess::kill(int signal) {
  // The guard matters beyond reaped children: with pid_ at -1 the second call would become
  // kill(-1), which signals every process we may signal.
  if (pid_ > 0 && !result_) {
    // The group first; the child itself in case it left the group.
    ::kill(-pid_, signal);
    ::kill(pid_, signal);
  }
}

ProcessResult SpawnedProcess::stop(int signal, milliseconds grace) {
  kill(signal);
  if (auto result = wait(grace)) return *result;
  kill(SIGKILL);
  return *wait(std::chrono::seconds(10));
}

bool SpawnedProcess::waitForOutput(std::string_view text, milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Searches all output since the start, so text that came earlier matches at once. The search
  // comes before the check for the end, so the last words of a finished child still count.
  while (out_.find(text) == std::string::npos) {
    if (result_) return false;
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pump(left);
  }
  return true;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const Environment& env, const ProcessOptions& options) {
  SpawnedProcess process(argv, env, options);
  if (auto result = process.wait(options.timeout)) return *result;
  // The result keeps the output collected before the kill; only timedOut tells this apart from a
  // child that was killed by something else.
  ProcessResult result = process.stop(SIGKILL);
  result.timedOut = true;
  return result;
}

namespace {

// Temporary folders made by worldReadableCopy, removed at exit.
struct CopyFolders {
  std::mutex mutex;
  std::vector<std::filesystem::path> folders;
  ~CopyFolders() {
    std::error_code ignored;
    for (const auto& f : folders) std::filesystem::remove_all(f, ignored);
  }
};

CopyFolders& copyFolders() {
  // Created on first use and destroyed at normal exit, which is what removes the folders.
  static CopyFolders folders;
  return folders;
}

void openUp(const std::filesystem::path& p) {
  namespace fs = std::filesystem;
  const auto perms = fs::status(p).permissions();
  // Mode 0600 becomes 0744 and 0700 becomes 0755: others may execute only what the owner could,
  // while folders always need the execute bit to be entered.
  const bool executable = fs::is_directory(p) || (perms & fs::perms::owner_exec) != fs::perms::none;
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                         (executable ? fs::perms::group_exec | fs::perms::others_exec : fs::perms::none));
}

}  // namespace

bool waitGone(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    // The state letter follows the name in parentheses, and the name may itself contain ")". In
    // "42 (a) b) Z" the last one is at index 8, so the state is at 10. A zombie counts as gone
    // because it only waits for its parent.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::filesystem::path worldReadableCopy(const std::filesystem::path& file) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "dorvex-copy.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throwErrno("mkdtemp");
  const fs::path folder = pattern;
  {
    auto& folders = copyFolders();
    std::lock_guard lock(folders.mutex);
    // Registered before copying, so the folder is also removed when the copy fails.
    folders.folders.push_back(folder);
  }
  openUp(folder);
  const fs::path copy = folder / file.filename();
  fs::copy(file, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  openUp(copy);
  if (fs::is_directory(copy)) {
    // Links are left out because changing permissions follows them and could alter files outside
    // the copy.
    for (const auto& entry : fs::recursive_directory_iterator(copy))
      if (!entry.is_symlink()) openUp(entry.path());
  }
  return copy;
}

}  // namespace dorvex::test
