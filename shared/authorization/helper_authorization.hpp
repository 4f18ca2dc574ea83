// The table of command rights of the helper, compiled into both executables: the
// helper verifies a caller's right with it, the launcher registers it in the
// authorization database.
//
// Right names start with the helper identifier of the executable that links this
// class, so it is built once per set of build settings: dorvex_helper_authorization
// (real identifiers) and dorvex_helper_authorization_test (test identifiers).
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/polkit/authorization.hpp"
#include "platform/system/status.hpp"
#include "platform/system/value.hpp"

namespace dorvex {

struct HelperAuthorizationRight {
  std::string command;  // the selector of the guarded method
  std::string name;
  std::string description;
  std::optional<platform::Value::Dictionary> ruleCustom;
  std::optional<std::string> ruleConstant;

  // ruleCustom, else ruleConstant, else "authenticate-admin".
  platform::Value rule() const;
};

class HelperAuthorizationError : public std::exception {
 public:
  explicit HelperAuthorizationError(std::string message) : message_(std::move(message)) {}
  // The platform's message text for a failing status.
  static HelperAuthorizationError fromStatus(platform::Status status) {
    return HelperAuthorizationError(platform::statusText(status));
  }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

class HelperAuthorization {
 public:
  HelperAuthorization() = delete;

  static const std::vector<HelperAuthorizationRight>& authorizationRights();

  // Helper side.
  static const HelperAuthorizationRight* authorizationRight(std::string_view command);
  static std::unique_ptr<platform::AuthorizationRef> authorizationRef(std::span<const std::uint8_t> externalForm);
  // What polkit decided about a command's right: nothing when it is granted, else why not.
  // Called once, on the main loop of the thread that asked, never before the call returns.
  using VerifyDone = std::function<void(std::optional<HelperAuthorizationError>)>;
  // Asks whether the data grant the command's right to caller; details go to polkit with
  // the check (what the prompt shows). Whatever fails before polkit would be asked throws
  // HelperAuthorizationError at once. cancel() on the result stops the check; a check
  // still open after timeout is refused.
  static std::shared_ptr<platform::AuthorizationCheck> verifyAuthorization(
      const std::optional<std::vector<std::uint8_t>>& authData, std::string_view command,
      const platform::AuthorizationCaller& caller, const platform::AuthorizationDetails& details,
      std::chrono::milliseconds timeout, VerifyDone done);
  // The same for the caller itself, asking the user where polkit wants to.
  static std::shared_ptr<platform::AuthorizationCheck> verifyCaller(const platform::AuthorizationCaller& caller,
                                                                    std::string_view command,
                                                                    const platform::AuthorizationDetails& details,
                                                                    std::chrono::milliseconds timeout, VerifyDone done);

  // Launcher side. The environment has no items on this platform.
  static std::unique_ptr<platform::AuthorizationRef> authorizationRef(const std::vector<std::string>& rights,
                                                                      const platform::Value::Dictionary& environment,
                                                                      std::uint32_t flags);
  static bool authorizationRuleUpdateRequired(const platform::Value* currentRule,
                                              const HelperAuthorizationRight& authorizationRight);
  static void authorizationRightsUpdateDatabase();
};

}  // namespace dorvex
