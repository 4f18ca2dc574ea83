// The identity of a bus peer: the stand-in for a connection's audit token.
//
// The bus records the uid and pid of every connection when it connects. We pin that
// process with a pidfd and open /proc/PID as a directory, so everything read later
// belongs to the same process or fails. A same-uid process can still hand its bus
// connection to another program: the uid and polkit stay the real boundary.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/polkit/authorization.hpp"
#include "platform/system/status.hpp"
#include "platform/system/unique_fd.hpp"

typedef struct _GDBusConnection GDBusConnection;

namespace dorvex::platform {

struct AuditToken {
  std::string busName;          // the sender's unique name
  uid_t uid = 0;                // UnixUserID as the bus recorded it
  pid_t pid = 0;                // ProcessID as the bus recorded it
  std::uint64_t startTime = 0;  // field 22 of /proc/PID/stat, in clock ticks after boot
  // Shared so that the token can be passed by value like the platform's 32 bytes.
  std::shared_ptr<const UniqueFd> pidfd;
  std::shared_ptr<const UniqueFd> procDir;
};

// GetConnectionCredentials for the sender, then pidfd_open and /proc/PID. None when
// the bus does not know the sender any more (then *senderGone, when given, turns true)
// or its process has already gone.
std::optional<AuditToken> auditTokenForSender(GDBusConnection* connection, std::string_view sender,
                                              bool* senderGone = nullptr);

// The stand-in for finding the guest code of a token: the process must still be alive,
// its `Uid:` must be the one the bus recorded and it must not be traced. On success
// `executable` is /proc/PID/exe opened for reading (the file itself, never its path).
Status openGuestExecutable(const AuditToken& token, UniqueFd& executable);

// True while the pinned process has not exited (a zombie counts as exited).
bool isAlive(const AuditToken& token);

// The caller as authorization checks name it.
inline AuthorizationCaller authorizationCaller(const AuditToken& token) {
  return AuthorizationCaller{token.busName, token.pid, token.uid, token.startTime};
}

}  // namespace dorvex::platform
