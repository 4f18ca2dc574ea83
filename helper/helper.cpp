#include "helper/helper.hpp"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "helper/codesign_check.hpp"
#include "platform/build_settings.hpp"
#include "platform/elf_sections.hpp"
#include "shared/authorization/helper_authorization.hpp"

namespace dorvex {

namespace {
// What the caller gets when its shell cannot be started, as a shell reports a missing command.
constexpr std::int32_t kCannotStartExitStatus = 127;
}  // namespace

Helper::Helper() : listener(std::string(settings::kHelperIdentifier)) {
  listener.setDelegate(this);
  listener.setEndHandler([this] { endServing(); });
}

bool Helper::run() {
  if (!listener.resume()) return false;
  while (!shouldQuit) {
    platform::runRunLoop(std::chrono::steady_clock::now() +
                         std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                             std::chrono::duration<double>(shouldQuitCheckInterval)));
  }
  listener.invalidate();
  return true;
}

bool Helper::shouldAcceptNewConnection(platform::BusListener&, const Connection& connection) {
  if (!isValid(connection)) return false;

  connection->setRemoteObjectInterface(std::string(settings::kLauncherIdentifier));
  connection->setExportedObject(this);
  std::weak_ptr<platform::BusConnection> weak = connection;
  connection->setInvalidationHandler([this, weak] {
    std::lock_guard guard(lock);
    const auto gone = weak.lock();
    const auto it = std::find(connections.begin(), connections.end(), gone);
    if (it != connections.end()) connections.erase(it);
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
    return false;
  }
}

void Helper::getVersion(VersionCompletion completion) {
  const std::optional<platform::Value> info = platform::copyEmbeddedPropertyList("/proc/self/exe");
  const platform::Value* version = info ? info->find("CFBundleShortVersionString") : nullptr;
  completion(version && version->asString() ? *version->asString() : "0");
}

void Helper::quit() {
  {
    std::lock_guard guard(lock);
    if (task) task->terminate();
  }
  endServing();
}

void Helper::endServing() {
  shouldQuit = true;
  listener.releaseName();
}

void Helper::killTask() {
  std::lock_guard guard(lock);
  if (task) task->terminate();
}

// Both run methods need the run right: the plain one asks polkit for it directly, the
// authorized one through the reference the client sent.
void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user, StatusCompletion completion) {
  const Connection client = platform::BusListener::currentConnection();
  runIfAllowed([this, client] { return verifyCaller(selector::kExecuteIrlFile, client); }, std::move(path),
               std::move(homeDir), std::move(user), std::move(completion), client);
}

void Helper::executeIrlFile(std::string path, std::string homeDir, std::string user,
                            std::optional<std::vector<std::uint8_t>> authData, StatusCompletion completion) {
  const Connection client = platform::BusListener::currentConnection();
  runIfAllowed(
      [this, client, authData = std::move(authData)] {
        return verifyAuthorization(authData, selector::kExecuteIrlFile, client);
      },
      std::move(path), std::move(homeDir), std::move(user), std::move(completion), client);
}

void Helper::runIfAllowed(std::function<bool()> allowed, std::string path, std::string homeDir, std::string user,
                          StatusCompletion completion, const Connection& client) {
  auto granted = std::make_shared<bool>(false);
  platform::runOffMainLoop([granted, allowed = std::move(allowed)] { *granted = allowed(); },
                           [this, granted, client, path = std::move(path), homeDir = std::move(homeDir),
                            user = std::move(user), completion = std::move(completion)]() mutable {
                             if (!*granted) return completion(kAuthorizationFailedExitCode);
                             run(std::move(path), std::move(homeDir), std::move(user), std::move(completion), client);
                           });
}

bool Helper::verifyAuthorization(const std::optional<std::vector<std::uint8_t>>& authData, std::string_view command,
                                 const Connection& client) {
  return reportingRefusal(client, [&] {
    const std::optional<platform::AuditToken> token = client ? client->auditToken() : std::nullopt;
    // The length is checked before anything else, the caller only when it matters.
    platform::AuthorizationCaller caller =
        token ? platform::authorizationCaller(*token) : platform::AuthorizationCaller{};
    HelperAuthorization::verifyAuthorization(authData, command, caller);
  });
}

bool Helper::verifyCaller(std::string_view command, const Connection& client) {
  return reportingRefusal(client, [&] {
    const std::optional<platform::AuditToken> token = client ? client->auditToken() : std::nullopt;
    if (!token) throw HelperAuthorizationError::fromStatus(platform::status::kAuthorizationInvalidRef);
    HelperAuthorization::verifyCaller(platform::authorizationCaller(*token), command);
  });
}

bool Helper::reportingRefusal(const Connection& client, const std::function<void()>& verify) {
  try {
    verify();
    return true;
  } catch (const HelperAuthorizationError& error) {
    if (auto proxy = openProxy(client)) proxy->logWithStdErr("Authentication Error: " + error.message());
    return false;
  }
}

std::shared_ptr<AppProtocol> Helper::openProxy(const std::weak_ptr<platform::BusConnection>& client) {
  const Connection connection = client.lock();
  if (!connection) return nullptr;
  std::lock_guard guard(lock);
  if (std::find(connections.begin(), connections.end(), connection) == connections.end()) return nullptr;
  return connection->remoteObjectProxy();
}

void Helper::run(std::string path, std::string homeDir, std::string user, StatusCompletion completion,
                 const Connection& client) {
  std::lock_guard guard(lock);
  setenv("HOME", homeDir.c_str(), 1);
  setenv("USER", user.c_str(), 1);
  setenv("LOGNAME", user.c_str(), 1);
  const char* shell = std::getenv("SHELL");
  runTask(shell ? shell : "/bin/bash", {std::move(path)}, std::move(completion), client);
}

// Called with the lock held.
void Helper::runTask(std::string command, std::vector<std::string> arguments, StatusCompletion completion,
                     const Connection& client) {
  std::shared_ptr<Task> started = Task::create(command, std::move(arguments));
  std::weak_ptr<platform::BusConnection> weakClient = client;
  started->setReadabilityHandler([this, weakClient](std::string_view piece) {
    if (!isValidUtf8(piece)) return;
    if (auto proxy = openProxy(weakClient)) proxy->logWithStdErr(std::string(piece));
  });
  started->setReadGate([this](std::function<void()> next) { listener.paceSends(std::move(next)); });
  started->setTerminationHandler([completion](std::int32_t status) { completion(status); });
  task = started;
  std::string whyNot;
  if (!started->launch(&whyNot)) {
    syslog(LOG_ERR, "Cannot start %s: %s", command.c_str(), whyNot.c_str());
    completion(kCannotStartExitStatus);
  }
}

}  // namespace dorvex
