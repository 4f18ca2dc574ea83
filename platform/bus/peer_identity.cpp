#include "platform/bus/peer_identity.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system/pidfd.hpp"

namespace dorvex::platform {
namespace {

// The bus answers at once; a bus that does not is no reason to wait for long.
constexpr int kCredentialsTimeoutMs = 5000;

std::optional<std::string> readAt(int dirFd, const char* name) {
  UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

// The numbers after "Key:" in /proc/PID/status; empty when the key is missing.
std::vector<long long> statusNumbers(const std::string& status, std::string_view key) {
  std::vector<long long> numbers;
  std::string_view rest(status);
  while (!rest.empty()) {
    const std::size_t eol = rest.find('\n');
    const std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    const std::string values(line.substr(key.size() + 1));
    const char* p = values.c_str();
    for (;;) {
      char* end = nullptr;
      const long long value = std::strtoll(p, &end, 10);
      if (end == p) break;
      numbers.push_back(value);
      p = end;
    }
    break;
  }
  return numbers;
}

// Field 22 of /proc/PID/stat; the command name in field 2 may hold blanks and ')'.
std::optional<std::uint64_t> startTimeOf(int procDir) {
  const auto stat = readAt(procDir, "stat");
  if (!stat) return std::nullopt;
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  const char* p = stat->c_str() + close + 1;
  for (int field = 3; field < 22; ++field) {
    p = std::strchr(p + 1, ' ');
    if (!p) return std::nullopt;
  }
  char* rest = nullptr;
  const unsigned long long value = std::strtoull(p + 1, &rest, 10);
  if (rest == p + 1) return std::nullopt;
  return value;
}

bool pidfdExited(int pidfd) {
  pollfd pfd{pidfd, POLLIN, 0};
  return ::poll(&pfd, 1, 0) != 0;
}

}  // namespace

std::optional<AuditToken> auditTokenForSender(GDBusConnection* connection, std::string_view sender, bool* senderGone) {
  const std::string name(sender);
  g_autoptr(GError) error = nullptr;
  g_autoptr(GVariant) reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionCredentials",
      g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE, kCredentialsTimeoutMs,
      nullptr, &error);
  if (!reply) {
    g_autofree char* remote = g_dbus_error_get_remote_error(error);
    if (senderGone && remote && std::string_view(remote) == "org.freedesktop.DBus.Error.NameHasNoOwner")
      *senderGone = true;
    return std::nullopt;
  }

  AuditToken token;
  token.busName = name;
  bool haveUid = false, havePid = false;
  g_autoptr(GVariant) credentials = g_variant_get_child_value(reply, 0);
  guint32 value = 0;
  if (g_variant_lookup(credentials, "UnixUserID", "u", &value)) {
    token.uid = static_cast<uid_t>(value);
    haveUid = true;
  }
  if (g_variant_lookup(credentials, "ProcessID", "u", &value)) {
    token.pid = static_cast<pid_t>(value);
    havePid = true;
  }
  if (!haveUid || !havePid || token.pid <= 0) return std::nullopt;

  UniqueFd pidfd(openPidfd(token.pid));
  if (!pidfd) return std::nullopt;
  const std::string procPath = "/proc/" + std::to_string(token.pid);
  UniqueFd procDir(::open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Checked after both opens: a live pidfd means the pid was not reused in between.
  if (!procDir || pidfdExited(pidfd.get())) return std::nullopt;
  const auto startTime = startTimeOf(procDir.get());
  if (!startTime) return std::nullopt;
  token.startTime = *startTime;
  token.pidfd = std::make_shared<const UniqueFd>(std::move(pidfd));
  token.procDir = std::make_shared<const UniqueFd>(std::move(procDir));
  return token;
}

bool isAlive(const AuditToken& token) {
  return token.pidfd && token.pidfd->valid() && !pidfdExited(token.pidfd->get());
}

Status openGuestExecutable(const AuditToken& token, UniqueFd& executable) {
  executable.reset();
  if (!token.procDir || !isAlive(token)) return status::kCodeNoSuchGuest;

  const auto processStatus = readAt(token.procDir->get(), "status");
  if (!processStatus) return status::kCodeNoSuchGuest;
  // Real, effective, saved and file-system uid all have to be the recorded one.
  const auto uids = statusNumbers(*processStatus, "Uid");
  if (uids.size() != 4) return status::kCodeNoSuchGuest;
  for (long long uid : uids) {
    if (uid != static_cast<long long>(token.uid)) return status::kCodeGuestIdentityChanged;
  }
  const auto tracer = statusNumbers(*processStatus, "TracerPid");
  if (tracer.size() != 1) return status::kCodeNoSuchGuest;
  if (tracer[0] != 0) return status::kCodeGuestTraced;

  UniqueFd exe(::openat(token.procDir->get(), "exe", O_RDONLY | O_CLOEXEC));
  // An exiting process loses its exe link before its pidfd reports the exit.
  if (!exe)
    return errno == ENOENT || errno == ESRCH || !isAlive(token) ? status::kCodeNoSuchGuest
                                                                : status::kCodeStaticCodeNotFound;
  const auto startTime = startTimeOf(token.procDir->get());
  if (!isAlive(token) || !startTime || *startTime != token.startTime) return status::kCodeNoSuchGuest;
  executable = std::move(exe);
  return status::kSuccess;
}

}  // namespace dorvex::platform
