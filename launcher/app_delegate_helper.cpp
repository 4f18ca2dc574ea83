// Installation of the helper and the connection to it.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "launcher/app_delegate.hpp"
#include "platform/install/blessing.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/system/build_settings.hpp"
#include "shared/authorization/helper_authorization.hpp"
#include "shared/authorization/install_request.hpp"

namespace dorvex::launcher {
namespace {

namespace settings = dorvex::settings;

// Resolves the link to the running binary, or gives empty text when that fails; the install
// request and the path of the helper copy are both built on it.
std::string ownExecutablePath() {
  char path[PATH_MAX];
  return ::realpath("/proc/self/exe", path) ? path : "";
}

// Versions compare as plain text, byte by byte (UTF-8 keeps the order of code points):
// a copy of 1.1.10 sorts before an installed 1.1.5.
int compareAsText(const std::string& a, const std::string& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Compared as unsigned, since bytes from 0x80 up would be negative where char is signed and
    // would sort before ASCII. For 1.1.10 against 1.1.5 the first difference is '1' against '5' at
    // index 4, giving -1.
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter text comes first: 1.1 against 1.1.5 gives -1.
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::string helperCopyPath() {
  return platform::helperCopyPath(platform::bundlePathForExecutable(ownExecutablePath()), settings::kHelperIdentifier);
}

std::optional<std::string> helperCopyVersion() {
  const std::optional<platform::Value> info = platform::copyEmbeddedPropertyList(helperCopyPath());
  const platform::Value* entry = info ? info->find("CFBundleShortVersionString") : nullptr;
  const std::string* version = entry ? entry->asString() : nullptr;
  if (!version) return std::nullopt;
  return *version;
}

std::shared_ptr<platform::HelperConnection> AppDelegate::helperConnection() {
  std::lock_guard lock(connectionMutex_);
  if (currentHelperConnection) return currentHelperConnection;

  auto connection = platform::HelperConnection::create(std::string(settings::kHelperIdentifier),
                                                       std::string(settings::kLauncherIdentifier));
  if (!connection) return nullptr;
  connection->setExportedObject(this);
  platform::HelperConnection* invalidated = connection.get();
  connection->setInvalidationHandler([this, invalidated] {
    std::lock_guard lock(connectionMutex_);
    // A connection dropped after an installation must not take its successor along.
    if (currentHelperConnection.get() == invalidated) {
      currentHelperConnection->setInvalidationHandler(nullptr);
      currentHelperConnection.reset();
    }
  });
  currentHelperConnection = connection;
  connection->resume();
  return connection;
}

std::shared_ptr<HelperProtocol> AppDelegate::helper(StatusCallback callback) {
  std::shared_ptr<platform::HelperConnection> connection = helperConnection();
  if (!connection) return nullptr;
  return connection->remoteObjectProxyWithErrorHandler(
      [this, callback = std::move(callback)](const platform::ErrorObject& error) {
        // An early query's failure is told in its place, after the start-up steps' lines.
        waitUntilLaunched();
        writeToLogFile("Helper connection was closed with error: " + error.description);
        if (error.description.find("4097") != std::string::npos) {
          writeToStandardError("helper connection error");
          exitProcess(-1);
        }
        if (callback) callback(false);
      });
}

void AppDelegate::helperStatus(StatusCallback completion) {
  const std::optional<std::string> embedded = helperCopyVersion();
  if (!embedded) {
    completion(false);
    return;
  }

  std::shared_ptr<HelperProtocol> proxy = helper(completion);
  if (!proxy) {
    completion(false);
    return;
  }
  proxy->getVersion([this, proxy, completion, copy = *embedded](std::string installed) {
    waitUntilLaunched();
    const int order = compareAsText(copy, installed);
    if (order == 0) {
      completion(true);
      return;
    }
    if (order < 0) {
      writeToLogFile("installed helper is newer than current helper");
      writeToStandardError("installed helper is newer than current helper");
      proxy->quit();
      exitProcess(-1);
    }
    completion(false);
  });
}

bool AppDelegate::helperInstall() {
  const platform::BlessRequest request = helperInstallRequest(ownExecutablePath());
  platform::ErrorObject error;
  // A helper copy that is not the team's is refused before anyone is asked for a password.
  if (!platform::checkHelperCopy(request, &error)) {
    writeToLogFile("error while installing " + error.description);
    throw error;
  }

  std::unique_ptr<platform::AuthorizationRef> authorization = HelperAuthorization::authorizationRef(
      {std::string(platform::kBlessHelperRight)}, {},
      platform::kAuthorizationFlagInteractionAllowed | platform::kAuthorizationFlagExtendRights |
          platform::kAuthorizationFlagPreAuthorize);
  if (!authorization) return false;

  bool installed = false;
  {
    std::lock_guard install(installMutex_);
    installed = platform::smJobBless(request, &error);
  }
  if (installed) {
    std::lock_guard lock(connectionMutex_);
    if (currentHelperConnection) currentHelperConnection->invalidate();
    currentHelperConnection.reset();
    return true;
  }
  if (error.code == 0 && error.description.empty()) return false;
  writeToLogFile("error while installing " + error.description);
  throw error;
}

}  // namespace dorvex::launcher
