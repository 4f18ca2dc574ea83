#include "platform/install/blessing.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "platform/bus/bus_interface.hpp"
#include "platform/polkit/authorization.hpp"
#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "platform/system/fd_io.hpp"
#include "platform/system/status.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {
namespace {

constexpr std::string_view kBackupSuffix = ".dorvex-backup";

struct InstallFailure {
  int exitStatus = kInstallExitFailed;
  std::string why;
};

bool isRoot() { return ::getuid() == 0 && ::geteuid() == 0; }

// A well-known bus name: it also goes into configuration files, so nothing else may pass.
bool isValidBusName(const std::string& name) { return !name.empty() && name[0] != ':' && g_dbus_is_name(name.c_str()); }

// Paths end up in Exec= lines and XML: keep them to plain absolute paths.
bool isPlainAbsolutePath(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '.' || c == '-' || c == '_' || c == '+';
    if (!plain) return false;
  }
  return path.find("/../") == std::string_view::npos && !path.ends_with("/..");
}

// A regular file of at most maxSize bytes, whole. The bundle is not ours to trust: a
// huge (or sparse) file, a FIFO or a device is refused instead of read.
std::optional<std::string> readWholeFile(const std::string& path, std::uint64_t maxSize) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<std::uint64_t>(st.st_size) > maxSize) {
    return std::nullopt;
  }
  std::string content(static_cast<std::size_t>(st.st_size), '\0');
  if (!readFullyAt(fd.get(), 0, content.data(), content.size())) return std::nullopt;
  return content;
}

// The helper copy as an anonymous in-memory file: what is checked is exactly what gets
// installed, even if the bundle's owner rewrites the copy meanwhile.
std::optional<std::string> snapshotFile(const std::string& path, UniqueFd* memoryFile) {
  std::optional<std::string> bytes = readWholeFile(path, kMaxCodeSize);
  if (!bytes) return std::nullopt;
  UniqueFd fd(::memfd_create("dorvex-helper-copy", MFD_CLOEXEC));
  if (!fd || !writeAll(fd.get(), *bytes)) return std::nullopt;
  *memoryFile = std::move(fd);
  return bytes;
}

std::string statusWhy(std::string_view what, Status s) {
  return std::string(what) + ": " + statusText(s) + " (" + std::to_string(s) + ")";
}

// A requirement that is simply unmet is what the error's own status says already; the
// clause that failed tells the vendor which certificate to mend.
std::string requirementWhy(std::string_view what, Status s, const std::string& unmet) {
  if (s != status::kCodeRequirementFailed) return statusWhy(what, s);
  return unmet.empty() ? std::string(what) : std::string(what) + ": " + unmet;
}

// What one install run changed, so that a failure can put everything back.
class InstallTransaction {
 public:
  InstallTransaction() = default;
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;
  ~InstallTransaction() {
    if (!committed_) rollback();
  }

  // Creates the folder and its missing parents (0755).
  bool makeFolder(const std::string& path) {
    if (path.empty() || path == "/") return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!makeFolder(path.substr(0, path.rfind('/')))) return false;
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    createdFolders_.push_back(path);
    return true;
  }

  // Keeps the current file at path (if any) aside before it is replaced.
  bool stage(const std::string& path) {
    Entry entry{
        path, path.substr(0, path.rfind('/') + 1) + "." + path.substr(path.rfind('/') + 1) + std::string(kBackupSuffix),
        false};
    ::unlink(entry.backup.c_str());
    if (::link(path.c_str(), entry.backup.c_str()) == 0) {
      entry.hadPrevious = true;
    } else if (errno != ENOENT) {
      return false;
    }
    entries_.push_back(std::move(entry));
    return true;
  }

  void commit() {
    for (const Entry& e : entries_) {
      if (e.hadPrevious) ::unlink(e.backup.c_str());
    }
    committed_ = true;
  }

 private:
  struct Entry {
    std::string path;
    std::string backup;
    bool hadPrevious;
  };

  void rollback() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
      if (it->hadPrevious) {
        ::rename(it->backup.c_str(), it->path.c_str());
      } else {
        ::unlink(it->path.c_str());
      }
    }
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) ::rmdir(it->c_str());
  }

  std::vector<Entry> entries_;
  std::vector<std::string> createdFolders_;
  bool committed_ = false;
};

// Writes bytes to path through a temporary file and a rename, owned by root.
bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::size_t slash = path.rfind('/');
  std::string temp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return false;
  bool ok = ::fchown(fd.get(), 0, 0) == 0 && ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes) &&
            ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::string installedHelperPath(const InstallLocations& where, const std::string& helperId) {
  return where.helperDir + "/" + helperId;
}

std::string serviceFileText(const std::string& helperId, const std::string& helperPath) {
  return "[D-BUS Service]\nName=" + helperId + "\nExec=" + helperPath + "\nUser=root\n";
}

std::string policyFileText(const std::string& helperId, const std::string& launcherId) {
  const std::string name = bus::helperBusName(helperId);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n"
         "  <policy user=\"root\">\n"
         "    <allow own=\"" +
         name +
         "\"/>\n"
         // The helper's calls back to its clients' unique names.
         "    <allow send_type=\"method_call\" send_interface=\"" +
         bus::appInterfaceName(launcherId) +
         "\"/>\n"
         "  </policy>\n"
         "  <policy context=\"default\">\n"
         "    <allow send_destination=\"" +
         name + "\" send_interface=\"" + bus::helperInterfaceName(helperId) +
         "\"/>\n"
         "    <allow send_destination=\"" +
         name +
         "\" send_interface=\"org.freedesktop.DBus.Introspectable\"/>\n"
         "  </policy>\n"
         "</busconfig>\n";
}

// The launcher's requirement on the helper, from its bundle's Info.plist.
std::optional<std::string> privilegedExecutableRequirement(const std::string& bundle, const std::string& helperId) {
  std::optional<std::string> xml = readWholeFile(bundle + "/Contents/Info.plist", kMaxPropertyListSize);
  if (!xml) return std::nullopt;
  std::optional<Value> info = parsePropertyList(*xml);
  const Value* executables = info ? info->find("SMPrivilegedExecutables") : nullptr;
  const Value* requirement = executables ? executables->find(helperId) : nullptr;
  const std::string* text = requirement ? requirement->asString() : nullptr;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The helper's requirements on its clients, from the signed content of the copy.
std::optional<std::vector<std::string>> authorizedClients(int helperFd) {
  struct stat st {};
  SignatureLayout layout;
  if (::fstat(helperFd, &st) != 0 ||
      readSignatureLayout(helperFd, static_cast<std::uint64_t>(st.st_size), &layout) != status::kSuccess) {
    return std::nullopt;
  }
  std::optional<std::string> xml = readElfSection(helperFd, kInfoPlistSection, layout.contentSize);
  std::optional<Value> info = xml ? parsePropertyList(*xml) : std::nullopt;
  const Value* clients = info ? info->find("SMAuthorizedClients") : nullptr;
  const Value::Array* list = clients ? clients->asArray() : nullptr;
  if (!list) return std::nullopt;
  std::vector<std::string> requirements;
  for (const Value& item : *list) {
    if (const std::string* s = item.asString()) requirements.push_back(*s);
  }
  return requirements;
}

// Both requirements, before anything is written. Returns the helper's bytes.
std::optional<std::string> verifyRequirements(const BlessRequest& request, const std::string& bundle,
                                              InstallFailure* failure) {
  const std::string copyPath = helperCopyPath(bundle, request.helperIdentifier);
  UniqueFd memoryFile;
  std::optional<std::string> bytes = snapshotFile(copyPath, &memoryFile);
  if (!bytes) {
    failure->why = "cannot read the helper copy " + copyPath + " (a regular file of at most " +
                   std::to_string(kMaxCodeSize >> 20) + " MiB)";
    return std::nullopt;
  }
  UniqueFd helperFd(::dup(memoryFile.get()));
  if (!helperFd) {
    failure->why = "cannot read the helper copy " + copyPath;
    return std::nullopt;
  }
  const std::string& anchor = request.trustAnchorSha256;
  if (!isAnchorDigest(anchor)) {
    failure->why = "no valid trust anchor was built in: '" + anchor + "'";
    return std::nullopt;
  }
  const StaticCode helper = StaticCode::fromFd(std::move(helperFd));
  if (Status s = helper.checkValidity(); s != status::kSuccess) {
    failure->exitStatus = kInstallExitRequirementFailed;
    failure->why = statusWhy("the helper copy's signature is not valid", s);
    return std::nullopt;
  }

  std::optional<std::string> helperRequirementText = privilegedExecutableRequirement(bundle, request.helperIdentifier);
  if (!helperRequirementText) {
    failure->exitStatus = kInstallExitRequirementFailed;
    failure->why =
        "the launcher's Info.plist has no SMPrivilegedExecutables requirement for " + request.helperIdentifier;
    return std::nullopt;
  }
  // The Info.plist is not signed, and whoever can replace the helper copy can rewrite it
  // too: the copy must also meet the requirement built into this executable.
  for (const std::string& requirement :
       {*helperRequirementText, helperRequirement(request.helperIdentifier, request.teamIdentifier)}) {
    std::string unmet;
    if (Status s = checkRequirement(helper, requirement, anchor, &unmet); s != status::kSuccess) {
      failure->exitStatus = kInstallExitRequirementFailed;
      failure->why = requirementWhy("the helper copy does not meet the launcher's requirement", s, unmet);
      return std::nullopt;
    }
  }

  std::optional<std::vector<std::string>> clients = authorizedClients(helper.fd());
  if (!clients || clients->empty()) {
    failure->exitStatus = kInstallExitRequirementFailed;
    failure->why = "the helper copy names no SMAuthorizedClients";
    return std::nullopt;
  }
  std::optional<StaticCode> launcher;
  if (Status s = StaticCode::open(request.launcherExecutablePath, &launcher); s != status::kSuccess || !launcher) {
    failure->exitStatus = kInstallExitRequirementFailed;
    failure->why =
        statusWhy("cannot open the launcher " + request.launcherExecutablePath, s ? s : status::kCodeUnreadable);
    return std::nullopt;
  }
  Status lastFailure = status::kCodeRequirementFailed;
  std::string unmet;
  for (const std::string& requirement : *clients) {
    lastFailure = checkRequirement(*launcher, requirement, anchor, &unmet);
    if (lastFailure == status::kSuccess) return bytes;
  }
  failure->exitStatus = kInstallExitRequirementFailed;
  failure->why =
      requirementWhy("the launcher does not meet the helper's SMAuthorizedClients requirement", lastFailure, unmet);
  return std::nullopt;
}

constexpr gint kBusCallTimeoutMs = 5000;
// How long the install step waits for a helper that was running to give up the name,
// and how often it looks meanwhile.
constexpr std::chrono::seconds kRunningHelperWait{5};
constexpr std::chrono::milliseconds kRunningHelperPoll{10};

GVariant* callBus(GDBusConnection* bus, const char* method, GVariant* arguments, const char* replyType,
                  GError** error) {
  return g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     method, arguments, G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                     kBusCallTimeoutMs, nullptr, error);
}

// The unique name that owns `name`; none when no one does (or the bus cannot say).
std::optional<std::string> nameOwner(GDBusConnection* bus, const std::string& name) {
  g_autoptr(GVariant) reply = callBus(bus, "GetNameOwner", g_variant_new("(s)", name.c_str()), "(s)", nullptr);
  if (!reply) return std::nullopt;
  const char* owner = nullptr;
  g_variant_get(reply, "(&s)", &owner);
  return std::string(owner);
}

// The process behind a unique name runs the file at `path`: the helper just installed.
bool runsFile(GDBusConnection* bus, const std::string& owner, const std::string& path) {
  g_autoptr(GVariant) reply =
      callBus(bus, "GetConnectionUnixProcessID", g_variant_new("(s)", owner.c_str()), "(u)", nullptr);
  if (!reply) return false;
  guint32 pid = 0;
  g_variant_get(reply, "(u)", &pid);
  struct stat running {};
  struct stat installed {};
  return ::stat(("/proc/" + std::to_string(pid) + "/exe").c_str(), &running) == 0 &&
         ::stat(path.c_str(), &installed) == 0 && running.st_dev == installed.st_dev &&
         running.st_ino == installed.st_ino;
}

// A helper still running from the file that was replaced gives up the name, so that the
// next connection starts the new one; it finishes what it runs for its clients. It looks
// at its file whenever a new sender calls (as here: it refuses the call) and when its
// watch of the file tells; a helper of an older build ends when its watch tells. Waits
// for that within a bound; false when a helper of another file still owns the name then.
bool waitForRunningHelper(GDBusConnection* bus, const std::string& helperId, const std::string& helperPath) {
  const std::string name = bus::helperBusName(helperId);
  const auto deadline = std::chrono::steady_clock::now() + kRunningHelperWait;
  std::string asked;
  for (;;) {
    const std::optional<std::string> owner = nameOwner(bus, name);
    if (!owner || runsFile(bus, *owner, helperPath)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (*owner != asked) {
      g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(
          owner->c_str(), bus::helperObjectPath(helperId).c_str(), bus::helperInterfaceName(helperId).c_str(),
          std::string(bus::kGetVersion).c_str());
      g_dbus_message_set_flags(call, static_cast<GDBusMessageFlags>(G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED |
                                                                    G_DBUS_MESSAGE_FLAGS_NO_AUTO_START));
      g_dbus_connection_send_message(bus, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
      asked = *owner;
    }
    std::this_thread::sleep_for(kRunningHelperPoll);
  }
}

// Tells the bus about the new files and waits for a helper that was running to give up
// the name. Neither is fatal: the files are in place, and dbus-daemon also watches its
// folders.
void announceInstallation(const std::string& helperId, const std::string& helperPath, std::string* notes) {
  g_autoptr(GError) error = nullptr;
  // A connection of its own, closed when done: a helper that takes it for a client sees it go.
  g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
  g_autoptr(GDBusConnection) bus = address ? g_dbus_connection_new_for_address_sync(
                                                 address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, &error)
                                           : nullptr;
  if (!bus) {
    *notes += std::string("cannot reach the system bus: ") + error->message + "\n";
    return;
  }
  if (g_autoptr(GVariant) reply = callBus(bus, "ReloadConfig", nullptr, "()", &error); !reply) {
    *notes += std::string("the bus did not reload its configuration: ") + error->message + "\n";
    g_clear_error(&error);
  }
  if (!waitForRunningHelper(bus, helperId, helperPath))
    *notes += "a helper of the file replaced still owns " + bus::helperBusName(helperId) + " after " +
              std::to_string(kRunningHelperWait.count()) + " s\n";
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
}

bool install(const BlessRequest& request, const InstallLocations& where, const std::string& helperBytes,
             InstallFailure* failure) {
  std::unique_ptr<AuthorizationRef> ref;
  if (Status s = AuthorizationRef::create({}, kAuthorizationFlagDefaults, &ref); s != status::kSuccess) {
    failure->why = statusWhy("cannot create an authorization reference", s);
    return false;
  }

  InstallTransaction transaction;
  const std::string helperPath = installedHelperPath(where, request.helperIdentifier);
  const std::string servicePath = where.dbusServiceDir + "/" + request.helperIdentifier + ".service";
  const std::string policyPath = where.dbusPolicyDir + "/" + request.helperIdentifier + ".conf";
  const std::string actionPath = actionFilePath(request.runRightName, where.polkitActionDir);

  for (const std::string* folder : {&where.helperDir, &where.dbusServiceDir, &where.dbusPolicyDir}) {
    if (!transaction.makeFolder(*folder)) {
      failure->why = "cannot create the folder " + *folder + ": " + std::strerror(errno);
      return false;
    }
  }
  const auto put = [&](const std::string& path, std::string_view bytes, mode_t mode) {
    if (transaction.stage(path) && replaceFile(path, bytes, mode)) return true;
    failure->why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  };
  if (!put(helperPath, helperBytes, 0755)) return false;
  if (!put(servicePath, serviceFileText(request.helperIdentifier, helperPath), 0644)) return false;
  if (!put(policyPath, policyFileText(request.helperIdentifier, request.launcherIdentifier), 0644)) return false;
  if (!transaction.stage(actionPath)) {
    failure->why = "cannot write " + actionPath + ": " + std::strerror(errno);
    return false;
  }
  if (Status s = authorizationRightSet(*ref, request.runRightName, request.runRightRule, request.runRightDescription,
                                       where.polkitActionDir);
      s != status::kSuccess) {
    failure->why = statusWhy("cannot register the right " + request.runRightName, s);
    return false;
  }
  transaction.commit();
  return true;
}

std::string selfExecutablePath() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

ErrorObject blessError(Status code, const std::string& why) {
  return ErrorObject{std::string(kBlessErrorDomain), code,
                     statusText(code) + " (error " + std::to_string(code) + ")" + (why.empty() ? "" : ": " + why)};
}

Status statusForExit(int exitStatus) {
  switch (exitStatus) {
    case kInstallExitNotPermitted:
      return status::kInstallNotPermitted;
    case kInstallExitRequirementFailed:
      return status::kCodeRequirementFailed;
    case 126:  // pkexec: not authorized, or the administrator dismissed the prompt
    case 127:  // pkexec: authentication failed
      return status::kAuthorizationDenied;
    default:
      return status::kInstallFailed;
  }
}

}  // namespace

InstallLocations effectiveInstallLocations(const InstallLocations& defaults) {
  const char* root = std::getenv(std::string(kInstallRootVariable).c_str());
  if (!root || !*root || !isRoot() || std::getenv("PKEXEC_UID")) return defaults;
  InstallLocations moved = defaults;
  const std::string base = std::string(root).ends_with('/') ? std::string(root, std::strlen(root) - 1) : root;
  moved.helperDir = base + defaults.helperDir;
  moved.dbusServiceDir = base + defaults.dbusServiceDir;
  moved.dbusPolicyDir = base + defaults.dbusPolicyDir;
  return moved;
}

int runInstallStep(const BlessRequest& request, std::string* whyFailed) {
  std::string ignored;
  std::string& why = whyFailed ? *whyFailed : ignored;
  why.clear();
  if (!isRoot()) {
    why = "the install step must run as root";
    return kInstallExitNotPermitted;
  }
  if (!isValidBusName(request.helperIdentifier) || !isValidBusName(request.launcherIdentifier) ||
      request.runRightName.empty()) {
    why = "the helper or launcher identifier is not a valid bus name";
    return kInstallExitFailed;
  }
  const std::string bundle = request.launcherBundlePath.empty()
                                 ? bundlePathForExecutable(request.launcherExecutablePath)
                                 : request.launcherBundlePath;
  if (bundle.empty() || request.launcherExecutablePath.empty()) {
    why = "the launcher " + request.launcherExecutablePath + " is not inside an application bundle";
    return kInstallExitFailed;
  }
  const InstallLocations where = effectiveInstallLocations(request.locations);
  for (const std::string* folder :
       {&where.helperDir, &where.dbusServiceDir, &where.dbusPolicyDir, &where.polkitActionDir}) {
    if (!isPlainAbsolutePath(*folder)) {
      why = "the install location '" + *folder + "' is not a plain absolute path";
      return kInstallExitFailed;
    }
  }

  InstallFailure failure;
  std::optional<std::string> helperBytes = verifyRequirements(request, bundle, &failure);
  if (!helperBytes || !install(request, where, *helperBytes, &failure)) {
    why = failure.why;
    return failure.exitStatus;
  }
  std::string notes;
  announceInstallation(request.helperIdentifier, installedHelperPath(where, request.helperIdentifier), &notes);
  if (!notes.empty()) why = trimmed(notes);  // installed; what is left here is only a note
  return 0;
}

namespace {

// The request with the launcher's own executable and bundle filled in, or an error.
std::optional<BlessRequest> completeRequest(const BlessRequest& request, ErrorObject* err) {
  BlessRequest effective = request;
  if (effective.launcherExecutablePath.empty()) effective.launcherExecutablePath = selfExecutablePath();
  if (effective.launcherBundlePath.empty()) {
    effective.launcherBundlePath = bundlePathForExecutable(effective.launcherExecutablePath);
  }
  if (effective.launcherBundlePath.empty()) {
    *err = blessError(status::kInstallFailed, "the launcher is not inside an application bundle");
    return std::nullopt;
  }
  const std::string copyPath = helperCopyPath(effective.launcherBundlePath, effective.helperIdentifier);
  if (::access(copyPath.c_str(), R_OK) != 0) {
    *err = blessError(status::kInstallFailed, "the bundle has no helper copy at " + copyPath);
    return std::nullopt;
  }
  return effective;
}

bool checkCompleteRequest(const BlessRequest& request, ErrorObject* err) {
  InstallFailure failure;
  if (verifyRequirements(request, request.launcherBundlePath, &failure)) return true;
  *err = blessError(statusForExit(failure.exitStatus), failure.why);
  return false;
}

}  // namespace

bool checkHelperCopy(const BlessRequest& request, ErrorObject* error) {
  ErrorObject ignored;
  ErrorObject& err = error ? *error : ignored;
  err = ErrorObject{};
  std::optional<BlessRequest> effective = completeRequest(request, &err);
  return effective && checkCompleteRequest(*effective, &err);
}

bool smJobBless(const BlessRequest& request, ErrorObject* error) {
  ErrorObject ignored;
  ErrorObject& err = error ? *error : ignored;
  err = ErrorObject{};
  std::optional<BlessRequest> completed = completeRequest(request, &err);
  if (!completed) return false;
  const BlessRequest& effective = *completed;

  if (isRoot()) {
    std::string why;
    const int exitStatus = runInstallStep(effective, &why);
    if (exitStatus == 0) return true;
    err = blessError(statusForExit(exitStatus), why);
    return false;
  }

  // pkexec runs the bundle's copy as root: it must be the team's before anyone is asked.
  // (What pkexec then runs is whatever the file holds at that moment: see the README on
  // bundles that others can write.)
  if (!checkCompleteRequest(effective, &err)) return false;

  // pkexec asks the administrator and runs the helper copy's install step as root.
  const std::string pkexec(kPkexecPath);
  const std::string copyPath = helperCopyPath(effective.launcherBundlePath, effective.helperIdentifier);
  const char* argv[] = {pkexec.c_str(), copyPath.c_str(), "--install", effective.launcherExecutablePath.c_str(),
                        nullptr};
  gchar* standardError = nullptr;
  gint waitStatus = 0;
  GError* spawnError = nullptr;
  const gboolean spawned = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL,
                                        nullptr, nullptr, nullptr, &standardError, &waitStatus, &spawnError);
  const std::string stderrText = trimmed(standardError ? standardError : "");
  g_free(standardError);
  if (!spawned) {
    err = blessError(status::kAuthorizationToolExecuteFailure, spawnError->message);
    g_error_free(spawnError);
    return false;
  }
  if (!WIFEXITED(waitStatus)) {
    err = blessError(status::kAuthorizationToolEnvironmentError, "the install step ended abnormally");
    return false;
  }
  const int exitStatus = WEXITSTATUS(waitStatus);
  if (exitStatus == 0) return true;
  err = blessError(statusForExit(exitStatus), stderrText);
  return false;
}

}  // namespace dorvex::platform
