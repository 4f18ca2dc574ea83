#include "helper/task.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "platform/system/main_loop.hpp"
#include "platform/system/open_file_limit.hpp"
#include "platform/system/pidfd.hpp"

namespace dorvex {

namespace {
// A larger pipe lets one read take what a busy script wrote meanwhile, so fewer and
// larger pieces cross the bus.
constexpr int kPipeSize = 1 << 20;
constexpr std::size_t kReadSize = kPipeSize;
// How long the reply waits, after the process has ended, for the rest of its output: a
// child it left behind may keep the pipe open for good.
constexpr std::chrono::milliseconds kEndOfOutputGrace{500};
// What the script gets back at their defaults: the helper's own handling of these (the
// bus library ignores SIGPIPE) is none of the script's business.
constexpr int kDefaultSignals[] = {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGPIPE};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnActions() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnActions() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};
}  // namespace

struct Task::State : std::enable_shared_from_this<Task::State> {
  std::string launchPath;
  std::vector<std::string> arguments;
  ReadabilityHandler readabilityHandler;
  ReadGate readGate;
  TerminationHandler terminationHandler;
  std::vector<std::string> environment;
  platform::UniqueFd passed;
  pid_t pid = 0;
  // Signals go through it: once the process has been reaped its number may name another.
  platform::UniqueFd pidfd;
  std::atomic<bool> reaped = false;
  std::unique_ptr<platform::PipeReader> errorPipe;
  platform::LoopSource childWatch;
  bool outputEnded = false;
  std::optional<std::int32_t> exitStatus;
  platform::LoopSource graceTimer;

  // The termination handler runs once the output has been relayed, so that the reply
  // follows the last piece; or once the grace after the end has passed.
  void exited(std::int32_t status) {
    exitStatus = status;
    if (outputEnded) return finish();
    restartGrace();
  }

  void restartGrace() {
    graceTimer = platform::runAfter(kEndOfOutputGrace, [self = shared_from_this()] { self->finish(); });
  }

  void finish() {
    graceTimer.cancel();
    if (auto handler = std::move(terminationHandler)) {
      terminationHandler = nullptr;
      handler(*exitStatus);
    }
  }

  // The read keeps the state alive until it is done.
  void readNext() {
    errorPipe->read([self = shared_from_this()](std::string_view piece) { self->deliver(piece, piece.empty()); });
  }

  void deliver(std::string_view piece, bool endOfStream) {
    if (readabilityHandler) readabilityHandler(piece);
    if (endOfStream) {
      outputEnded = true;
      if (exitStatus) finish();
      return;
    }
    if (exitStatus) restartGrace();
    if (!readGate) {
      readNext();
      return;
    }
    std::weak_ptr<State> weak = weak_from_this();
    readGate([weak] {
      if (auto self = weak.lock()) self->readNext();
    });
  }
};

std::shared_ptr<Task> Task::create(std::string launchPath, std::vector<std::string> arguments) {
  auto state = std::make_shared<State>();
  state->launchPath = std::move(launchPath);
  state->arguments = std::move(arguments);
  return std::shared_ptr<Task>(new Task(std::move(state)));
}

Task::~Task() = default;

void Task::setReadabilityHandler(ReadabilityHandler handler) { state_->readabilityHandler = std::move(handler); }
void Task::setReadGate(ReadGate gate) { state_->readGate = std::move(gate); }
void Task::setTerminationHandler(TerminationHandler handler) { state_->terminationHandler = std::move(handler); }
void Task::setEnvironment(std::vector<std::string> environment) { state_->environment = std::move(environment); }
void Task::passDescriptor(platform::UniqueFd descriptor) { state_->passed = std::move(descriptor); }

// posix_spawn rather than fork: the child shares the helper's memory until it execs, so
// the start copies no page tables of a process with many threads and mappings.
bool Task::launch(std::string* whyNot) {
  State& state = *state_;
  if (state.pid != 0) return false;
  std::vector<char*> argv;
  argv.push_back(state.launchPath.data());
  for (std::string& argument : state.arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : state.environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  auto fail = [whyNot](int error) {
    if (whyNot) *whyNot = std::strerror(error);
    return false;
  };

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(errno);
  // Above the standard descriptors, so that the child's dup2 onto 2 always clears the
  // close-on-exec flag.
  for (int& end : ends) {
    if (end > STDERR_FILENO) continue;
    const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(end);
    end = moved;
  }
  if (ends[0] < 0 || ends[1] < 0) {
    const int error = errno;
    for (const int end : ends) {
      if (end >= 0) ::close(end);
    }
    return fail(error);
  }
  ::fcntl(ends[0], F_SETPIPE_SZ, kPipeSize);

  // The passed descriptor goes above 3 first: its dup2 onto 3 then clears close-on-exec too.
  constexpr int kPassedFd = STDERR_FILENO + 1;
  platform::UniqueFd passed;
  if (state.passed) {
    passed.reset(::fcntl(state.passed.get(), F_DUPFD_CLOEXEC, kPassedFd + 1));
    state.passed.reset();
    if (!passed) {
      const int error = errno;
      ::close(ends[0]);
      ::close(ends[1]);
      return fail(error);
    }
  }

  SpawnActions spawn;
  posix_spawn_file_actions_adddup2(&spawn.actions, ends[1], STDERR_FILENO);
  if (passed) posix_spawn_file_actions_adddup2(&spawn.actions, passed.get(), kPassedFd);
  // Whatever the helper has open, without a walk up to the descriptor limit.
  posix_spawn_file_actions_addclosefrom_np(&spawn.actions, passed ? kPassedFd + 1 : STDERR_FILENO + 1);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int signal : kDefaultSignals) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
  // Nothing blocked either, whichever thread of the helper the start runs on.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&spawn.attributes, &none);
  posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // A command without a slash is looked up in the helper's PATH, as a shell would.
  const int error = ::posix_spawnp(&state.pid, argv[0], &spawn.actions, &spawn.attributes, argv.data(), envp.data());
  ::close(ends[1]);
  if (error != 0) {
    state.pid = 0;
    ::close(ends[0]);
    return fail(error);
  }
  // The shell has just been started: it gets the limit the helper had at its start, not
  // the one the helper serves with.
  platform::restoreOpenFileLimit(state.pid);
  // Nothing reaps the child before the watch below does, so this names it.
  state.pidfd.reset(platform::openPidfd(state.pid));
  state.errorPipe = std::make_unique<platform::PipeReader>(platform::UniqueFd(ends[0]), kReadSize);

  state.readNext();
  // The watch keeps the state alive until the process has ended.
  state.childWatch = platform::watchChild(state.pid, [self = state_](int waitStatus) {
    self->reaped = true;
    std::int32_t status = 0;
    if (WIFEXITED(waitStatus))
      status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
      status = WTERMSIG(waitStatus);
    self->exited(status);
  });
  return true;
}

void Task::terminate() {
  // Nothing is sent before the launch, nor once the process has been reaped.
  const State& state = *state_;
  if (state.pid == 0) return;
  if (state.pidfd) {
    platform::sendSignal(state.pidfd.get(), SIGTERM);
  } else if (!state.reaped) {
    ::kill(state.pid, SIGTERM);
  }
}

}  // namespace dorvex
