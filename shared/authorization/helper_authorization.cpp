#include "shared/authorization/helper_authorization.hpp"

#include <syslog.h>

#include "platform/system/build_settings.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex {

using platform::Value;
namespace status = platform::status;

// A custom dictionary wins over a constant rule name when both are set. The type of the result,
// dictionary or string, later selects how authorizationRuleUpdateRequired compares it.
Value HelperAuthorizationRight::rule() const {
  if (ruleCustom) return Value(*ruleCustom);
  if (ruleConstant) return Value(*ruleConstant);
  return Value("authenticate-admin");
}

const std::vector<HelperAuthorizationRight>& HelperAuthorization::authorizationRights() {
  // Built on the first call and constant afterwards, so the pointers that authorizationRight hands
  // out stay valid while the process runs. When the rule's content changes, its version must
  // change too, as an installed rule is compared by version alone.
  static const std::vector<HelperAuthorizationRight> rights = {
      HelperAuthorizationRight{
          .command = std::string(selector::kExecuteIrlFile),
          .name = std::string(settings::kHelperIdentifier) + "." + std::string(selector::kExecuteIrlFile),
          .description = "dorvexHelper wants to run the command ",
          .ruleCustom = Value::Dictionary{{"class", "user"}, {"group", "admin"}, {"version", 1}},
          .ruleConstant = std::nullopt,
      },
  };
  return rights;
}

// The match is exact and case-sensitive; null means the command is unknown, and callers must check
// for it.
const HelperAuthorizationRight* HelperAuthorization::authorizationRight(std::string_view command) {
  for (const HelperAuthorizationRight& right : authorizationRights()) {
    if (right.command == command) return &right;
  }
  return nullptr;
}

std::unique_ptr<platform::AuthorizationRef> HelperAuthorization::authorizationRef(
    std::span<const std::uint8_t> externalForm) {
  std::unique_ptr<platform::AuthorizationRef> ref;
  if (platform::Status s = platform::AuthorizationRef::createFromExternalForm(externalForm, &ref);
      s != status::kSuccess)
    throw HelperAuthorizationError::fromStatus(s);
  return ref;
}

namespace {

const HelperAuthorizationRight& rightFor(std::string_view command) {
  const HelperAuthorizationRight* right = HelperAuthorization::authorizationRight(command);
  if (!right)
    throw HelperAuthorizationError("Failed to get the correct authorization right for command: " +
                                   std::string(command));
  return *right;
}

platform::AuthorizationDone asVerifyDone(HelperAuthorization::VerifyDone done) {
  return [done = std::move(done)](platform::Status s) {
    done(s == status::kSuccess ? std::nullopt : std::optional(HelperAuthorizationError::fromStatus(s)));
  };
}

}  // namespace

std::shared_ptr<platform::AuthorizationCheck> HelperAuthorization::verifyAuthorization(
    const std::optional<std::vector<std::uint8_t>>& authData, std::string_view command,
    const platform::AuthorizationCaller& caller, const platform::AuthorizationDetails& details,
    std::chrono::milliseconds timeout, VerifyDone done) {
  if (!authData || authData->size() != platform::kAuthorizationExternalFormLength)
    throw HelperAuthorizationError("Invalid Authorization External Form Data");

  const std::vector<std::uint8_t>& bytes = *authData;
  const std::unique_ptr<platform::AuthorizationRef> ref = authorizationRef(bytes);
  if (!ref)
    throw HelperAuthorizationError("Failed to convert the Authorization External Form to an Authorization Reference");

  const HelperAuthorizationRight& right = rightFor(command);
  if (right.name.find('\0') != std::string::npos)
    throw HelperAuthorizationError("Failed to convert authorization name to cString");

  const std::uint32_t flags = platform::kAuthorizationFlagInteractionAllowed | platform::kAuthorizationFlagExtendRights;
  return ref->copyRights({right.name}, flags, caller, details, timeout, asVerifyDone(std::move(done)));
}

std::shared_ptr<platform::AuthorizationCheck> HelperAuthorization::verifyCaller(
    const platform::AuthorizationCaller& caller, std::string_view command,
    const platform::AuthorizationDetails& details, std::chrono::milliseconds timeout, VerifyDone done) {
  return platform::checkRightForBusName(caller.busName, caller.uid, rightFor(command).name, true, details, timeout,
                                        asVerifyDone(std::move(done)));
}

std::unique_ptr<platform::AuthorizationRef> HelperAuthorization::authorizationRef(
    const std::vector<std::string>& rights, const platform::Value::Dictionary&, std::uint32_t flags) {
  std::unique_ptr<platform::AuthorizationRef> ref;
  if (platform::Status s = platform::AuthorizationRef::create(rights, flags, &ref); s != status::kSuccess)
    throw HelperAuthorizationError::fromStatus(s);
  return ref;
}

// Answers true whenever the stored rule cannot be read as expected, so that a damaged or foreign
// entry is replaced rather than kept.
bool HelperAuthorization::authorizationRuleUpdateRequired(const Value* currentRule,
                                                          const HelperAuthorizationRight& authorizationRight) {
  if (!currentRule || !currentRule->asDictionary()) return true;
  const Value rule = authorizationRight.rule();

  // A constant rule counts as current only if the stored "rule" is an array holding exactly that
  // one string.
  if (rule.asString()) {
    const Value* stored = currentRule->find("rule");
    const Value::Array* list = stored ? stored->asArray() : nullptr;
    if (!list) return true;
    for (const Value& item : *list) {
      if (!item.asString()) return true;
    }
    // The built-in fallback of rule() has no constant to compare with, so such a right is written
    // on each update.
    if (!authorizationRight.ruleConstant) return true;
    return !(list->size() == 1 && *list->front().asString() == *authorizationRight.ruleConstant);
  }

  if (rule.asDictionary()) {
    const Value* stored = currentRule->find("version");
    const std::int64_t* storedVersion = stored ? stored->asInteger() : nullptr;
    if (!storedVersion) return true;
    if (!authorizationRight.ruleCustom || authorizationRight.ruleCustom->empty()) return true;
    const auto wanted = authorizationRight.ruleCustom->find("version");
    if (wanted == authorizationRight.ruleCustom->end() || !wanted->second.asInteger()) return true;
    // Any difference counts, not just an older version: with 1 in the table, a stored 1 is kept,
    // while a stored 2 is overwritten.
    return *storedVersion != *wanted->second.asInteger();
  }
  return true;
}

// Throws only if the empty reference cannot be made; trouble with a single right is logged, and
// the loop goes on to the next.
void HelperAuthorization::authorizationRightsUpdateDatabase() {
  std::unique_ptr<platform::AuthorizationRef> ref = authorizationRef({}, {}, platform::kAuthorizationFlagDefaults);
  if (!ref) throw HelperAuthorizationError("Failed to get empty authorization ref");

  for (const HelperAuthorizationRight& right : authorizationRights()) {
    Value currentRule;
    platform::Status s = platform::authorizationRightGet(right.name, &currentRule);
    // -60005: the right does not exist yet.
    const bool write = s == status::kAuthorizationDenied ||
                       authorizationRuleUpdateRequired(currentRule.isNone() ? nullptr : &currentRule, right);
    // The result of the write replaces that of the read, so a right that did not exist and was
    // then created is not logged as an error.
    if (write) s = platform::authorizationRightSet(*ref, right.name, right.rule(), right.description);
    if (s != status::kSuccess)
      syslog(LOG_ERR, "AuthorizationRightSet or Get failed with error: %s", platform::statusText(s).c_str());
  }
}

}  // namespace dorvex
