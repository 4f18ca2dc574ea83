// The asynchronous decisions of the authorization stand-in, waited for on this thread's
// main context, for tests that only need the answer.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/polkit/authorization.hpp"

namespace dorvex::platform {

// The wrappers below pass this to each check as its time-out. decided() sets no limit of its own,
// so a wait ends only when the check reports.
inline constexpr std::chrono::milliseconds kTestDecisionTimeout = std::chrono::seconds(60);

// Runs the default main context, one blocking iteration at a time, until the callback has stored a
// status. A callback that fires inside ask() skips the loop.
inline Status decided(const std::function<std::shared_ptr<AuthorizationCheck>(AuthorizationDone)>& ask) {
  std::optional<Status> decision;
  // The callback writes to a local variable by reference, so it must not run after this function
  // returns.
  const std::shared_ptr<AuthorizationCheck> check = ask([&decision](Status s) { decision = s; });
  while (!decision) g_main_context_iteration(nullptr, TRUE);
  return *decision;
}

inline Status checkRight(std::string_view busName, uid_t uid, std::string_view right, bool allowInteraction) {
  return decided([&](AuthorizationDone done) {
    return checkRightForBusName(busName, uid, right, allowInteraction, {}, kTestDecisionTimeout, std::move(done));
  });
}

inline Status copyRights(const AuthorizationRef& ref, const std::vector<std::string>& rights, std::uint32_t flags,
                         const AuthorizationCaller& caller) {
  return decided([&](AuthorizationDone done) {
    return ref.copyRights(rights, flags, caller, {}, kTestDecisionTimeout, std::move(done));
  });
}

}  // namespace dorvex::platform
