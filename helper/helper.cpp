#include "helper/helper.hpp"

#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>

#include "helper/codesign_check.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/system/build_settings.hpp"
#include "platform/system/main_loop.hpp"
#include "platform/system/open_file_limit.hpp"
#include "platform/system/utf8.hpp"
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
constexpr const char* kCallerGone = "the caller has gone";
constexpr const char* kNotRead = "(not read: the run was not granted)";
// The shell's own start of a script, but from the sealed copy on descriptor 3: the path
// is $0, and the copy's descriptor is closed while the script runs. A copy that cannot be
// read ends the shell with 127, as a missing script does. bash reads the copy itself;
// other shells through cat, a process more (fork and exec: over a millisecond a run).
constexpr const char* kRunTheCopy =
    "if [ -n \"${BASH_VERSION-}\" ]; then [ -r /dev/fd/3 ] || exit 127; eval \"$(</dev/fd/3)\" 3<&-; "
    "else eval \"$(/bin/cat <&3 || echo exit 127)\" 3<&-; fi";
// Each check may ask an administrator: one caller gets a few at a time.
constexpr std::size_t kMaxChecksPerConnection = 8;
constexpr const char* kTooManyChecks = "too many runs of this caller are waiting for their authorization";
// Checks asking polkit for one user at once, and in all. Each may hold a prompt open
// until the time-out, and each is a pending reply on the connection polkit is asked
// over, which the system bus caps at 128: sixteen users at their share stay well below.
constexpr std::size_t kMaxPolkitChecksPerUser = 4;
constexpr std::size_t kMaxPolkitChecks = 64;
// One user's runs that wait for a place; past them the user's runs are refused.
constexpr std::size_t kMaxWaitingChecksPerUser = 12;
constexpr const char* kTooManyChecksOfUser = "too many runs of this user are waiting for their authorization";
// As long as a person may take at the prompt: as long as polkit keeps an administrator's
// grant. A prompt left open longer is refused, and its place goes to the next run.
constexpr std::chrono::minutes kAuthorizationTimeout{5};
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

// What refused a run before polkit was asked.
std::string refusalOf(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const HelperAuthorizationError& error) {
    return error.message();
  } catch (const std::exception& error) {
    return std::string("internal error: ") + error.what();
  } catch (...) {
    return std::string("internal error");
  }
}

// polkit's decision as the check reports it: the refusal's text, or nothing.
HelperAuthorization::VerifyDone reportingTo(std::function<void(std::optional<std::string>)> done) {
  return [done = std::move(done)](std::optional<HelperAuthorizationError> error) {
    done(error ? std::optional(error->message()) : std::nullopt);
  };
}

std::chrono::steady_clock::duration seconds(double count) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(count));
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
    shouldQuit = true;
  });
  // No one new comes: with no connection left, the helper ends as after its last one.
  listener.setReplacedHandler([this] {
    std::lock_guard guard(lock);
    if (connections.empty()) beginEndingLocked();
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
  const auto interval = seconds(shouldQuitCheckInterval);
  while (!listenerEnded) {
    const auto now = std::chrono::steady_clock::now();
    auto sliceEnd = now + interval;
    if (shouldQuit) {
      std::lock_guard guard(lock);
      // Past its time the ending waits only for the senders being checked.
      sliceEnd = endingDeadline > now ? std::min(sliceEnd, endingDeadline) : now + interval / 10;
    }
    platform::runMainLoopUntil(sliceEnd);
    if (!mayEnd()) continue;
    // Calls the bus routed to us by the name before we gave it up may come from new
    // clients: they are served, and the helper goes on until they have gone.
    listener.releaseName();
    listener.serveQueuedCalls();
    if (mayEnd()) break;
  }
  listener.invalidate();
  logUnfinishedTasks();
  return true;
}

bool Helper::mayEnd() {
  // A caller still being checked may be accepted yet: its call must not go unanswered.
  if (!shouldQuit || listener.hasPendingChecks()) return false;
  std::lock_guard guard(lock);
  return connections.empty() && std::chrono::steady_clock::now() >= endingDeadline;
}

void Helper::beginEndingLocked() {
  if (shouldQuit.exchange(true)) return;
  endingDeadline = std::chrono::steady_clock::now() + seconds(shouldQuitCheckInterval);
}

// Step 1, isValid, has passed by now: the listener runs it on a worker before it asks.
bool Helper::shouldAcceptNewConnection(platform::BusListener&, const Connection& connection) {
  connection->setRemoteObjectInterface(std::string(settings::kLauncherIdentifier));
  connection->setExportedObject(this);
  std::weak_ptr<platform::AcceptedConnection> weak = connection;
  connection->setInvalidationHandler([this, weak] {
    std::vector<std::shared_ptr<RunRequest>> unqueued;
    std::vector<std::shared_ptr<platform::AuthorizationCheck>> asking;
    {
      std::lock_guard guard(lock);
      const auto gone = weak.lock();
      const auto it = std::find(connections.begin(), connections.end(), gone);
      if (it != connections.end()) connections.erase(it);
      connectionGone(weak, unqueued, asking);
      if (connections.empty()) beginEndingLocked();
    }
    stopChecks(unqueued, asking);
  });
  {
    std::lock_guard guard(lock);
    connections.push_back(connection);
    // A client that comes while the helper is ending cancels the ending.
    shouldQuit = false;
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
  const Connection client = platform::AcceptedConnection::current();
  if (!client) return;
  std::vector<std::shared_ptr<RunRequest>> stopped, unqueued;
  std::vector<std::shared_ptr<platform::AuthorizationCheck>> asking;
  {
    std::lock_guard guard(lock);
    Work& mine = work[client];
    mine.ended = true;
    for (const RunningTask& running : mine.running) running.task->terminate();
    for (const std::shared_ptr<RunRequest>& pending : mine.pending) {
      if (!std::exchange(pending->answered, true)) stopped.push_back(pending);
    }
    withdrawChecks(mine, false, unqueued, asking);
    const auto it = std::find(connections.begin(), connections.end(), client);
    if (it != connections.end()) connections.erase(it);
    // From its quit on, as from its going: about a second, unless a client comes.
    if (connections.empty()) beginEndingLocked();
  }
  for (const std::shared_ptr<RunRequest>& request : stopped) request->completion(kStoppedBeforeStartStatus);
  stopChecks(unqueued, asking);
}

// Stops the script the calling connection started last; nothing started by others.
void Helper::killTask() {
  const Connection client = platform::AcceptedConnection::current();
  if (!client) return;
  std::lock_guard guard(lock);
  const auto it = work.find(WeakConnection(client));
  if (it != work.end() && it->second.task) it->second.task->terminate();
}

void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) {
  runIfAllowed(
      [](const RunRequest& r, CheckDone done) {
        const std::optional<platform::AuditToken> token = r.client ? r.client->auditToken() : std::nullopt;
        if (!token) throw HelperAuthorizationError::fromStatus(platform::status::kAuthorizationInvalidRef);
        return HelperAuthorization::verifyCaller(platform::authorizationCaller(*token), selector::kExecuteIrlFile,
                                                 promptDetails(selector::kExecuteIrlFile, r.path),
                                                 kAuthorizationTimeout, reportingTo(std::move(done)));
      },
      std::move(path), std::move(homeDir), std::move(user), std::move(completion));
}

void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user,
                            std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) {
  runIfAllowed(
      [authData = std::move(authData)](const RunRequest& r, CheckDone done) {
        const std::optional<platform::AuditToken> token = r.client ? r.client->auditToken() : std::nullopt;
        // The length is checked before anything else, the caller only when it matters.
        const platform::AuthorizationCaller caller =
            token ? platform::authorizationCaller(*token) : platform::AuthorizationCaller{};
        return HelperAuthorization::verifyAuthorization(authData, selector::kExecuteIrlFile, caller,
                                                        promptDetails(selector::kExecuteIrlFile, r.path),
                                                        kAuthorizationTimeout, reportingTo(std::move(done)));
      },
      std::move(path), std::move(homeDir), std::move(user), std::move(completion));
}

void Helper::runIfAllowed(RunCheck check, std::string path, std::string homeDir, std::string user,
                          StatusCompletion completion) {
  RunRequest request;
  request.path = std::move(path);
  request.homeDir = std::move(homeDir);
  request.user = std::move(user);
  request.completion = std::move(completion);
  request.client = platform::AcceptedConnection::current();
  const std::optional<platform::AuditToken> token = request.client ? request.client->auditToken() : std::nullopt;
  if (token) {
    request.record.uid = token->uid;
    request.record.pid = token->pid;
    // Root is granted without asking polkit, so its runs wait for no one's place.
    if (token->uid != 0) request.asker = token->uid;
  }
  // A link of the pinned /proc folder: read at once, it names the process that called.
  request.record.executable =
      token && token->procDir ? platform::executableOfProcess(token->procDir->get()) : "(unknown)";
  request.record.script = request.path;
  request.record.sha256 = kNotRead;
  request.check = std::move(check);
  auto shared = std::make_shared<RunRequest>(std::move(request));
  bool ended = false, placed = true;
  const char* crowded = nullptr;
  if (shared->client) {
    std::lock_guard guard(lock);
    Work& owner = work[shared->client];
    ended = owner.ended;
    if (!ended && owner.pending.size() >= kMaxChecksPerConnection) crowded = kTooManyChecks;
    if (!ended && !crowded) {
      placed = takePlace(*shared);
      if (!placed && !mayWait(*shared)) crowded = kTooManyChecksOfUser;
    }
    if (!ended && !crowded) {
      owner.pending.push_back(shared);
      if (!placed) {
        checks.waiting.push_back(shared);
        ++checks.byUser[*shared->asker].waiting;
        shared->queued = true;
      }
    }
  }
  if (ended) {
    // Nobody is asked to allow a run that could never start.
    platform::logScriptRefused(shared->record, kQuitBeforeStart);
    return shared->completion(kStoppedBeforeStartStatus);
  }
  if (crowded) {
    platform::logScriptRefused(shared->record, crowded);
    shared->client->remoteObjectProxy()->logWithStdErr(std::string("Authentication Error: ") + crowded);
    return shared->completion(kAuthorizationFailedExitCode);
  }
  if (placed) askForRight(shared);
}

bool Helper::takePlace(RunRequest& request) {
  if (!request.asker) return true;
  UserChecks& user = checks.byUser[*request.asker];
  // Behind the user's runs that wait already, in their order.
  if (user.placed >= kMaxPolkitChecksPerUser || user.waiting > 0 || checks.placed >= kMaxPolkitChecks) return false;
  ++user.placed;
  ++checks.placed;
  request.placed = true;
  return true;
}

bool Helper::mayWait(const RunRequest& request) const {
  const auto it = checks.byUser.find(*request.asker);
  return it == checks.byUser.end() || it->second.waiting < kMaxWaitingChecksPerUser;
}

std::vector<std::shared_ptr<Helper::RunRequest>> Helper::releasePlace(RunRequest& request) {
  std::vector<std::shared_ptr<RunRequest>> placed;
  if (!std::exchange(request.placed, false)) return placed;
  --checks.placed;
  const auto mine = checks.byUser.find(*request.asker);
  --mine->second.placed;
  if (mine->second.placed == 0 && mine->second.waiting == 0) checks.byUser.erase(mine);
  // The oldest waiting runs first, each user's within its share.
  for (auto it = checks.waiting.begin(); it != checks.waiting.end() && checks.placed < kMaxPolkitChecks;) {
    UserChecks& user = checks.byUser[*(*it)->asker];
    if (user.placed >= kMaxPolkitChecksPerUser) {
      ++it;
      continue;
    }
    ++user.placed;
    --user.waiting;
    ++checks.placed;
    (*it)->placed = true;
    (*it)->queued = false;
    placed.push_back(*it);
    it = checks.waiting.erase(it);
  }
  return placed;
}

void Helper::withdrawChecks(Work& owner, bool gone, std::vector<std::shared_ptr<RunRequest>>& unqueued,
                            std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking) {
  for (const std::shared_ptr<RunRequest>& pending : owner.pending) {
    if (pending->queued) {
      std::erase(checks.waiting, pending);
      const auto user = checks.byUser.find(*pending->asker);
      if (--user->second.waiting == 0 && user->second.placed == 0) checks.byUser.erase(user);
      unqueued.push_back(pending);
      continue;
    }
    pending->withdrawn = pending->withdrawn || gone;
    if (pending->asking) asking.push_back(pending->asking);
  }
  std::erase_if(owner.pending, [](const std::shared_ptr<RunRequest>& pending) { return pending->queued; });
}

// Runs that waited for their turn never started their check; the others' checks end in
// finishCheck once cancelled.
void Helper::stopChecks(const std::vector<std::shared_ptr<RunRequest>>& unqueued,
                        const std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking) {
  for (const std::shared_ptr<RunRequest>& request : unqueued) {
    platform::logScriptRefused(request->record, request->answered ? kQuitBeforeStart : kCallerGone);
    if (!std::exchange(request->answered, true)) request->completion(kStoppedBeforeStartStatus);
  }
  for (const std::shared_ptr<platform::AuthorizationCheck>& check : asking) check->cancel();
}

void Helper::askForRight(const std::shared_ptr<RunRequest>& shared) {
  {
    std::lock_guard guard(lock);
    // Nobody is asked about a run whose caller quit or went meanwhile.
    if (shared->answered || shared->withdrawn) shared->check = nullptr;
  }
  if (!shared->check) return finishCheck(shared, std::nullopt);
  std::shared_ptr<platform::AuthorizationCheck> asking;
  std::optional<std::string> refusal;
  try {
    asking = shared->check(*shared,
                           [this, weakAlive = std::weak_ptr<char>(alive), shared](std::optional<std::string> decided) {
                             if (!weakAlive.expired()) finishCheck(shared, decided);
                           });
  } catch (...) {
    refusal = refusalOf(std::current_exception());
  }
  if (!asking) return finishCheck(shared, refusal ? refusal : std::optional<std::string>("internal error"));
  std::lock_guard guard(lock);
  shared->asking = std::move(asking);
}

void Helper::finishCheck(const std::shared_ptr<RunRequest>& shared, const std::optional<std::string>& refusal) {
  std::vector<std::shared_ptr<RunRequest>> placed;
  bool granted = false;
  {
    std::lock_guard guard(lock);
    shared->asking.reset();
    placed = releasePlace(*shared);
    granted = !refusal && !shared->answered && !shared->withdrawn;
  }
  for (const std::shared_ptr<RunRequest>& next : placed) askForRight(next);
  // A check stopped because its caller went ends for that reason, whatever stopping it
  // made of polkit's answer.
  if (!granted) return concludeCheck(shared, shared->withdrawn ? std::nullopt : refusal);
  // Read once the right is granted, off the main loop: what runs is what the
  // administrator allowed then.
  auto script = std::make_shared<platform::ScriptCopy>();
  platform::runOffMainThread([shared, script] { *script = platform::copyScript(shared->path); },
                             [this, weakAlive = std::weak_ptr<char>(alive), shared, script] {
                               if (weakAlive.expired()) return;
                               shared->record.sha256 = script->sha256;
                               shared->copy = std::move(script->sealed);
                               concludeCheck(shared, std::nullopt);
                             });
}

void Helper::concludeCheck(const std::shared_ptr<RunRequest>& shared, const std::optional<std::string>& refusal) {
  RunRequest& request = *shared;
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
      stopped = kCallerGone;
    if (it != work.end()) {
      std::erase(it->second.pending, shared);
      forgetIfDone(it);
    }
  }
  if (answered) return platform::logScriptRefused(request.record, kQuitBeforeStart);
  if (refusal) {
    if (request.client) request.client->remoteObjectProxy()->logWithStdErr("Authentication Error: " + *refusal);
    platform::logScriptRefused(request.record, *refusal);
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
    std::string start = kRunTheCopy;
    // The shell takes back the open-file limit the helper started with before the script
    // runs: the helper gives it back too, but only once the shell may be running.
    if (const std::optional<rlim_t> limit = platform::startingOpenFileSoftLimit())
      start = "ulimit -S -n " + (*limit == RLIM_INFINITY ? std::string("unlimited") : std::to_string(*limit)) +
              " 2>/dev/null; " + start;
    // After the command, the next argument is $0 whatever it looks like.
    arguments = {"-c", std::move(start), request.path};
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

// Called with the lock held. What a vanished connection still runs stays until it ends,
// so that the audit lines at the end still name it; its checks are stopped.
void Helper::connectionGone(const WeakConnection& gone, std::vector<std::shared_ptr<RunRequest>>& unqueued,
                            std::vector<std::shared_ptr<platform::AuthorizationCheck>>& asking) {
  const auto it = work.find(gone);
  if (it == work.end()) return;
  it->second.vanished = true;
  withdrawChecks(it->second, true, unqueued, asking);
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
    for (const std::shared_ptr<RunRequest>& pending : owned.pending)
      platform::logScriptRefused(pending->record,
                                 pending->answered ? kQuitBeforeStart : "the helper ended during the check");
  }
}

}  // namespace dorvex
