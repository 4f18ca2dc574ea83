#include "helper/helper.hpp"

#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "helper/codesign_check.hpp"
#include "platform/build_settings.hpp"
#include "platform/elf_sections.hpp"
#include "platform/utf8.hpp"
#include "shared/authorization/helper_authorization.hpp"

extern char** environ;

namespace dorvex {

namespace {
// What the caller gets when its shell cannot be started, as a shell reports a missing command.
constexpr std::int32_t kCannotStartExitStatus = 127;
// What a run stopped before its script started replies: the status of a script ended
// by the termination signal, as quit and killTask end one.
constexpr std::int32_t kStoppedBeforeStartStatus = SIGTERM;
constexpr const char* kQuitBeforeStart = "the caller sent quit before the script started";
constexpr const char* kNotRead = "(not read: the run was not granted)";
// The shell's own start of a script, but from the sealed copy on descriptor 3: the path
// is $0, and the copy's descriptor is closed while the script runs. A copy that cannot be
// read ends the shell with 127, as a missing script does.
constexpr const char* kRunTheCopy = "eval \"$(/bin/cat <&3 || echo exit 127)\" 3<&-";
// Each check may ask an administrator and holds a worker: one caller gets a few at a time.
constexpr std::size_t kMaxChecksPerConnection = 8;
constexpr const char* kTooManyChecks = "too many runs of this caller are waiting for their authorization";
// The detail that names the script in the prompt, as "$(script)" in its message.
constexpr const char* kScriptDetail = "script";

// What the administrator is asked about: the right's prompt, followed by the script
// (control characters shown escaped, so that a path cannot forge the prompt's text).
platform::AuthorizationDetails promptDetails(std::string_view command, const std::string& path) {
  platform::AuthorizationDetails details{{kScriptDetail, platform::escapedText(path)}};
  if (const HelperAuthorizationRight* right = HelperAuthorization::authorizationRight(command))
    details.emplace("polkit.message", right->description + "$(" + kScriptDetail + ")");
  return details;
}

// Both run methods need the run right: the plain one asks polkit for it directly, the
// authorized one through the reference the client sent.
std::optional<std::string> refusalOf(const std::function<void()>& verify) {
  try {
    verify();
    return std::nullopt;
  } catch (const HelperAuthorizationError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return std::string("internal error: ") + error.what();
  } catch (...) {
    return std::string("internal error");
  }
}

// The helper's environment with the three variables of the request, under the lock.
std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

}  // namespace

Helper::Helper() : listener(std::string(settings::kHelperIdentifier)) {
  listener.setDelegate(this);
  listener.setConnectionCheck(&Helper::isValid);
  listener.setEndHandler([this] {
    listenerEnded = true;
    endServing();
  });
}

Helper::~Helper() {
  alive.reset();
  // The listener outlives the other members: its connections must not call back into them.
  std::lock_guard guard(lock);
  for (const Connection& connection : connections) connection->setInvalidationHandler(nullptr);
  for (const auto& [client, owned] : work) {
    if (const Connection connection = client.lock()) connection->setInvalidationHandler(nullptr);
  }
}

bool Helper::run() {
  if (!listener.resume()) return false;
  // A client accepted after the last one went (its call was on its way) is served too.
  while (!shouldQuit || !canEnd()) {
    platform::runRunLoop(std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(shouldQuitCheckInterval)));
  }
  listener.invalidate();
  logUnfinishedTasks();
  return true;
}

bool Helper::canEnd() {
  // A caller still being checked may be accepted yet: its call must not go unanswered.
  if (!listenerEnded && listener.hasPendingChecks()) return false;
  std::lock_guard guard(lock);
  return listenerEnded || connections.empty();
}

// Step 1, isValid, has passed by now: the listener runs it on a worker before it asks.
bool Helper::shouldAcceptNewConnection(platform::BusListener&, const Connection& connection) {
  connection->setRemoteObjectInterface(std::string(settings::kLauncherIdentifier));
  connection->setExportedObject(this);
  std::weak_ptr<platform::BusConnection> weak = connection;
  connection->setInvalidationHandler([this, weak] {
    std::lock_guard guard(lock);
    const auto gone = weak.lock();
    const auto it = std::find(connections.begin(), connections.end(), gone);
    if (it != connections.end()) connections.erase(it);
    connectionGone(weak);
    if (connections.empty()) endServing();
  });
  {
    std::lock_guard guard(lock);
    connections.push_back(connection);
  }
  connection->resume();
  return true;
}

bool Helper::isValid(const Connection& connection) {
  const std::optional<platform::AuditToken> auditToken = connection->auditToken();
  if (!auditToken) {
    syslog(LOG_ERR, "Failed to obtain audit token via KVC");
    return false;
  }
  try {
    return CodesignCheck::codeSigningMatches(*auditToken);
  } catch (const CodesignCheckError& error) {
    syslog(LOG_ERR, "Code signing check failed with error: %s", error.message().c_str());
  } catch (const std::exception& error) {
    syslog(LOG_ERR, "Code signing check failed with error: %s", error.what());
  } catch (...) {
    syslog(LOG_ERR, "Code signing check failed with an unknown error");
  }
  return false;
}

void Helper::getVersion(VersionCompletion completion) {
  const std::optional<platform::Value> info = platform::copyEmbeddedPropertyList("/proc/self/exe");
  const platform::Value* version = info ? info->find("CFBundleShortVersionString") : nullptr;
  completion(version && version->asString() ? *version->asString() : "0");
}

// Ends the calling connection's work: its scripts are asked to terminate, its runs
// still in their check never start (they are answered now, as stopped), and it no
// longer keeps the helper running.
void Helper::quit() {
  const Connection client = platform::BusListener::currentConnection();
  if (!client) return;
  bool last = false;
  std::vector<std::shared_ptr<RunRequest>> stopped;
  {
    std::lock_guard guard(lock);
    Work& mine = work[client];
    mine.ended = true;
    for (const RunningTask& running : mine.running) running.task->terminate();
    for (const std::shared_ptr<RunRequest>& pending : mine.pending) {
      if (!std::exchange(pending->answered, true)) stopped.push_back(pending);
    }
    const auto it = std::find(connections.begin(), connections.end(), client);
    if (it != connections.end()) connections.erase(it);
    last = connections.empty();
  }
  for (const std::shared_ptr<RunRequest>& request : stopped) request->completion(kStoppedBeforeStartStatus);
  if (last) endServing();
}

void Helper::endServing() {
  shouldQuit = true;
  listener.releaseName();
}

// Stops the script the calling connection started last; nothing started by others.
void Helper::killTask() {
  const Connection client = platform::BusListener::currentConnection();
  if (!client) return;
  std::lock_guard guard(lock);
  const auto it = work.find(WeakConnection(client));
  if (it != work.end() && it->second.task) it->second.task->terminate();
}

void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) {
  RunRequest request{std::move(path),
                     std::move(homeDir),
                     std::move(user),
                     std::move(completion),
                     platform::BusListener::currentConnection(),
                     {}};
  runIfAllowed(
      [](const RunRequest& r) {
        return refusalOf([&] {
          const std::optional<platform::AuditToken> token = r.client ? r.client->auditToken() : std::nullopt;
          if (!token) throw HelperAuthorizationError::fromStatus(platform::status::kAuthorizationInvalidRef);
          HelperAuthorization::verifyCaller(platform::authorizationCaller(*token), selector::kExecuteIrlFile,
                                            promptDetails(selector::kExecuteIrlFile, r.path));
        });
      },
      std::move(request));
}

void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user,
                            std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) {
  RunRequest request{std::move(path),
                     std::move(homeDir),
                     std::move(user),
                     std::move(completion),
                     platform::BusListener::currentConnection(),
                     {}};
  runIfAllowed(
      [authData = std::move(authData)](const RunRequest& r) {
        return refusalOf([&] {
          const std::optional<platform::AuditToken> token = r.client ? r.client->auditToken() : std::nullopt;
          // The length is checked before anything else, the caller only when it matters.
          const platform::AuthorizationCaller caller =
              token ? platform::authorizationCaller(*token) : platform::AuthorizationCaller{};
          HelperAuthorization::verifyAuthorization(authData, selector::kExecuteIrlFile, caller,
                                                   promptDetails(selector::kExecuteIrlFile, r.path));
        });
      },
      std::move(request));
}

void Helper::runIfAllowed(RunCheck check, RunRequest request) {
  if (const std::optional<platform::AuditToken> token = request.client ? request.client->auditToken() : std::nullopt) {
    request.record.uid = token->uid;
    request.record.pid = token->pid;
  }
  request.record.script = request.path;
  request.record.sha256 = kNotRead;
  // The worker holds only what it was given: the helper may be gone when it returns.
  auto shared = std::make_shared<RunRequest>(std::move(request));
  bool ended = false, crowded = false;
  if (shared->client) {
    std::lock_guard guard(lock);
    Work& owner = work[shared->client];
    ended = owner.ended;
    crowded = owner.pending.size() >= kMaxChecksPerConnection;
    if (!ended && !crowded) owner.pending.push_back(shared);
  }
  if (ended) {
    // Nobody is asked to allow a run that could never start.
    platform::logScriptRefused(shared->record, kQuitBeforeStart);
    return shared->completion(kStoppedBeforeStartStatus);
  }
  if (crowded) {
    platform::logScriptRefused(shared->record, kTooManyChecks);
    shared->client->remoteObjectProxy()->logWithStdErr(std::string("Authentication Error: ") + kTooManyChecks);
    return shared->completion(kAuthorizationFailedExitCode);
  }
  auto outcome = std::make_shared<CheckOutcome>();
  platform::runOffMainLoop(
      [shared, outcome, check = std::move(check)] {
        const std::optional<platform::AuditToken> token = shared->client ? shared->client->auditToken() : std::nullopt;
        outcome->executable =
            token && token->procDir ? platform::executableOfProcess(token->procDir->get()) : "(unknown)";
        outcome->refusal = check(*shared);
        // Read once the right is granted: what runs is what the administrator allowed then.
        if (!outcome->refusal) outcome->script = platform::copyScript(shared->path);
      },
      [this, weakAlive = std::weak_ptr<char>(alive), shared, outcome] {
        if (weakAlive.expired()) return;
        finishCheck(shared, *outcome);
      });
}

void Helper::finishCheck(const std::shared_ptr<RunRequest>& shared, CheckOutcome& outcome) {
  RunRequest& request = *shared;
  request.record.executable = outcome.executable;
  if (!outcome.refusal) {
    request.record.sha256 = outcome.script.sha256;
    request.copy = std::move(outcome.script.sealed);
  }
  bool answered = false;
  const char* stopped = nullptr;
  {
    std::lock_guard guard(lock);
    const auto it = request.client ? work.find(WeakConnection(request.client)) : work.end();
    answered = request.answered;
    const bool open =
        request.client && std::find(connections.begin(), connections.end(), request.client) != connections.end();
    if (it != work.end() && it->second.ended)
      stopped = kQuitBeforeStart;
    else if (!open)
      stopped = "the caller has gone";
    if (it != work.end()) {
      std::erase(it->second.pending, shared);
      forgetIfDone(it);
    }
  }
  if (answered) return platform::logScriptRefused(request.record, kQuitBeforeStart);
  if (outcome.refusal) {
    if (request.client) request.client->remoteObjectProxy()->logWithStdErr("Authentication Error: " + *outcome.refusal);
    platform::logScriptRefused(request.record, *outcome.refusal);
    request.completion(kAuthorizationFailedExitCode);
    return;
  }
  if (stopped) {
    platform::logScriptRefused(request.record, stopped);
    request.completion(kStoppedBeforeStartStatus);
    return;
  }
  run(std::move(request));
}

void Helper::run(RunRequest request) {
  std::lock_guard guard(lock);
  setenv("HOME", request.homeDir.c_str(), 1);
  setenv("USER", request.user.c_str(), 1);
  setenv("LOGNAME", request.user.c_str(), 1);
  const char* shell = std::getenv("SHELL");
  std::string command = shell ? shell : "/bin/bash";
  std::vector<std::string> arguments;
  if (request.copy) {
    // After the command, the next argument is $0 whatever it looks like.
    arguments = {"-c", kRunTheCopy, request.path};
  } else {
    // A path that looks like an option is still the script.
    if (request.path.starts_with('-')) arguments.emplace_back("--");
    arguments.push_back(request.path);
  }
  runTask(std::move(command), std::move(arguments), currentEnvironment(), std::move(request));
}

// Called with the lock held.
void Helper::runTask(std::string command, std::vector<std::string> arguments, std::vector<std::string> environment,
                     RunRequest request) {
  std::shared_ptr<Task> started = Task::create(command, std::move(arguments));
  started->setEnvironment(std::move(environment));
  if (request.copy) started->passDescriptor(std::move(request.copy));
  const WeakConnection client = request.client;
  // The script's output goes to the connection that asked for it, at the pace it reads.
  // A character that a read cut in two waits for the rest of it in the next piece; bytes
  // that the next piece does not complete are dropped as it is sent, and the rest goes on.
  // The empty piece at the end of the output is passed on as it is.
  started->setReadabilityHandler([client, held = std::string()](std::string_view piece) mutable {
    std::string text = piece.empty() ? std::string() : std::move(held) + std::string(piece);
    held.assign(text, text.size() - platform::unfinishedUtf8Tail(text));
    text.resize(text.size() - held.size());
    if (text.empty() && !piece.empty()) return;
    if (const Connection connection = client.lock()) connection->remoteObjectProxy()->logWithStdErr(std::move(text));
  });
  started->setReadGate([client](std::function<void()> next) {
    if (const Connection connection = client.lock())
      connection->paceSends(std::move(next));
    else
      next();
  });
  const Task* identity = started.get();
  started->setTerminationHandler([this, weakAlive = std::weak_ptr<char>(alive), client, identity,
                                  record = request.record, completion = request.completion](std::int32_t status) {
    platform::logScriptRun(record, status);
    completion(status);
    if (!weakAlive.expired()) taskEnded(client, identity);
  });
  Work& owner = work[client];
  owner.task = started;
  owner.running.push_back(RunningTask{started, request.record});
  std::string whyNot;
  if (!started->launch(&whyNot)) {
    syslog(LOG_ERR, "Cannot start %s: %s", command.c_str(), whyNot.c_str());
    owner.running.pop_back();
    platform::logScriptRun(request.record, kCannotStartExitStatus);
    request.completion(kCannotStartExitStatus);
  }
}

void Helper::taskEnded(const WeakConnection& client, const Task* task) {
  std::lock_guard guard(lock);
  const auto it = work.find(client);
  if (it == work.end()) return;
  std::erase_if(it->second.running, [task](const RunningTask& running) { return running.task.get() == task; });
  forgetIfDone(it);
}

// Called with the lock held. What a vanished connection still runs or checks stays
// until it ends, so that the audit lines at the end still name it.
void Helper::connectionGone(const WeakConnection& gone) {
  const auto it = work.find(gone);
  if (it == work.end()) return;
  it->second.vanished = true;
  forgetIfDone(it);
}

void Helper::forgetIfDone(std::map<WeakConnection, Work, std::owner_less<>>::iterator it) {
  if (it->second.vanished && it->second.running.empty() && it->second.pending.empty()) work.erase(it);
}

// Scripts still running are not waited for, nor checks still asking polkit; their
// lines say so.
void Helper::logUnfinishedTasks() {
  std::lock_guard guard(lock);
  for (const auto& [client, owned] : work) {
    for (const RunningTask& running : owned.running) platform::logScriptUnfinished(running.record);
    for (const std::shared_ptr<RunRequest>& pending : owned.pending) {
      platform::ScriptRunRecord record = pending->record;
      record.executable = record.sha256 = "(not known: the check had not ended)";
      platform::logScriptRefused(record, pending->answered ? kQuitBeforeStart : "the helper ended during the check");
    }
  }
}

}  // namespace dorvex
