// Authorization on polkit: rights are polkit actions, decisions come from polkitd.
//
// An authorization reference names one process (pid, uid, start time). The launcher
// makes one for itself and hands its 32-byte external form to the helper; the helper
// accepts it only when it names the very process that called, and then asks polkit
// about that caller's bus name. The launcher's own checks are synchronous; the helper's
// are asynchronous, hold no thread while polkit waits for a person, and end at a time-out.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/status.hpp"
#include "platform/system/value.hpp"

namespace dorvex::platform {

inline constexpr std::uint32_t kAuthorizationFlagDefaults = 0;
inline constexpr std::uint32_t kAuthorizationFlagInteractionAllowed = 1;
inline constexpr std::uint32_t kAuthorizationFlagExtendRights = 2;
inline constexpr std::uint32_t kAuthorizationFlagPreAuthorize = 16;

// The blessing right. No polkit action stands behind it: pkexec asks the administrator
// itself, so a reference for this right is made without asking polkit.
inline constexpr std::string_view kBlessHelperRight = "com.apple.ServiceManagement.blesshelper";

// The only folder polkitd reads actions from.
inline constexpr std::string_view kPolkitActionDir = "/usr/share/polkit-1/actions";

// Annotation keys of an action that carry the rule definition: prefix + rule key.
inline constexpr std::string_view kRuleAnnotationPrefix = "com.dorvex.authorization.rule.";

inline constexpr std::size_t kAuthorizationExternalFormLength = 32;

// The polkit action id of a right: characters outside [A-Za-z0-9.-] become '-',
// trailing '-' dropped.
std::string actionIdForRight(std::string_view rightName);

// The path of the action file of a right in actionDir.
std::string actionFilePath(std::string_view rightName, std::string_view actionDir = kPolkitActionDir);

// Details handed to polkit with a check: "$(key)" in an action's message shows the value
// of key, and polkitd honours a "polkit.message" detail from root callers (the helper).
using AuthorizationDetails = std::map<std::string, std::string, std::less<>>;

// The calling peer as the helper's peer identity established it.
struct AuthorizationCaller {
  std::string busName;  // unique bus name of the sender
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  std::uint64_t startTime = 0;  // field 22 of /proc/PID/stat
};

// The start time of a process (field 22 of /proc/PID/stat), 0 when it cannot be read.
std::uint64_t processStartTime(pid_t pid);

// A decision on its way to polkit, asked from a thread that runs its main context.
class AuthorizationCheck {
 public:
  virtual ~AuthorizationCheck() = default;
  // Stops asking: polkit drops the check and its prompt, and the decision is
  // kAuthorizationCanceled unless it had been made already.
  virtual void cancel() = 0;
};
// Called once with the decision, on the main context of the thread that asked, never
// before the call that asked has returned. A check that outlasts its time-out is
// cancelled and decided kAuthorizationTimedOut.
using AuthorizationDone = std::function<void(Status)>;

class AuthorizationRef {
 public:
  // A reference for this process. With rights and kAuthorizationFlagExtendRights,
  // polkit is asked about this process for each right (with interaction when
  // kAuthorizationFlagInteractionAllowed is set), so the grant is kept for later checks.
  static Status create(const std::vector<std::string>& rights, std::uint32_t flags,
                       std::unique_ptr<AuthorizationRef>* out);

  // Parses exactly 32 bytes; nothing in them is trusted beyond the strict layout.
  static Status createFromExternalForm(std::span<const std::uint8_t> bytes, std::unique_ptr<AuthorizationRef>* out);

  // Layout (little endian): "DVXA", version 1 (u32), pid (u32), uid (u32),
  // start time (u64), 8 reserved zero bytes.
  Status makeExternalForm(std::array<std::uint8_t, kAuthorizationExternalFormLength>* out) const;

  // Helper side: asks polkit for the rights for caller, one after the other; done gets
  // success or the first reason why not. A reference that does not name the calling
  // process is kAuthorizationInvalidRef, decided without asking.
  std::shared_ptr<AuthorizationCheck> copyRights(const std::vector<std::string>& rights, std::uint32_t flags,
                                                 const AuthorizationCaller& caller, const AuthorizationDetails& details,
                                                 std::chrono::milliseconds timeout, AuthorizationDone done) const;

  pid_t pid() const { return pid_; }
  uid_t uid() const { return uid_; }
  std::uint64_t startTime() const { return startTime_; }

 private:
  AuthorizationRef(pid_t pid, uid_t uid, std::uint64_t startTime) : pid_(pid), uid_(uid), startTime_(startTime) {}

  pid_t pid_;
  uid_t uid_;
  std::uint64_t startTime_;
};

// Asks polkit for one right for a caller known by its unique bus name: success,
// kAuthorizationDenied, kAuthorizationCanceled (polkit.dismissed, or cancel()),
// kAuthorizationTimedOut or kAuthorizationInternal (polkit unreachable). uid (the bus's
// record of the caller) 0 is granted without asking, as polkitd would grant it.
// polkit is asked over the process's shared system bus connection, never over a
// connection made for serving others, so that its pending replies count only there.
std::shared_ptr<AuthorizationCheck> checkRightForBusName(std::string_view busName, uid_t uid,
                                                         std::string_view rightName, bool allowInteraction,
                                                         const AuthorizationDetails& details,
                                                         std::chrono::milliseconds timeout, AuthorizationDone done);

// The stored rule definition of a right: a dictionary with the annotated rule keys
// ("class", "group", "version", ...), integers as integers. kAuthorizationDenied when
// the action does not exist, kIO when its file cannot be read or parsed.
Status authorizationRightGet(std::string_view rightName, Value* ruleDefinition,
                             std::string_view actionDir = kPolkitActionDir);

// Writes the action of a right atomically (0644). rule is a dictionary (the rule
// definition) or a string (a predefined rule name); description becomes the prompt.
// Needs root: any other caller gets kAuthorizationDenied and nothing is written.
Status authorizationRightSet(const AuthorizationRef& ref, std::string_view rightName, const Value& rule,
                             std::string_view description, std::string_view actionDir = kPolkitActionDir);

// Removes the action of a right; success when it did not exist. Needs root.
Status authorizationRightRemove(std::string_view rightName, std::string_view actionDir = kPolkitActionDir);

}  // namespace dorvex::platform
