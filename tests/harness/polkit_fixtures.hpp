// Temporary polkit rules and actions, and an authentication agent that cancels.
//
// polkitd reads its rules and actions only from /etc/polkit-1/rules.d and
// /usr/share/polkit-1/actions. Every test runs in a mount namespace of its own in which
// both are private copies (tests/harness/private-machine, checked by PrivateBus), so
// what one test writes there is seen by its polkitd alone and never by the machine's.
// Each file has a unique name, is registered with the sandbox (so that its watchdog
// removes it when the test is killed) and is removed by the destructor; constructor and
// destructor return only once the bus's polkitd sees the change.
//
// polkit authorizes root for everything: checks that should be refused need a client
// run as another user (ProcessOptions::asUser = "nobody").
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "private_bus.hpp"
#include "process.hpp"

namespace dorvex::test {

class PolkitRule {
 public:
  // javascript: the rules file's text, polkit.addRule(...) calls.
  PolkitRule(const PrivateBus& bus, std::string_view javascript);
  ~PolkitRule();
  PolkitRule(const PolkitRule&) = delete;
  PolkitRule& operator=(const PolkitRule&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A rule returning polkit.Result.<result> ("YES", "NO", "AUTH_ADMIN", ...) for
  // actionId when the subject is user.
  static std::string resultFor(std::string_view actionId, std::string_view user, std::string_view result = "YES");

 private:
  bool probeGranted() const;
  void waitForProbe(bool granted) const;

  const PrivateBus& bus_;
  std::filesystem::path path_;
  std::string token_;
  std::unique_ptr<SpawnedProcess> probeSubject_;
};

class PolkitAction {
 public:
  // One action whose implicit authorizations (any, inactive, active) are all defaults.
  PolkitAction(const PrivateBus& bus, std::string actionId, std::string_view defaults = "auth_admin");
  // A whole policy file defining actionIds.
  PolkitAction(const PrivateBus& bus, std::string_view policyXml, std::vector<std::string> actionIds);
  ~PolkitAction();
  PolkitAction(const PolkitAction&) = delete;
  PolkitAction& operator=(const PolkitAction&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  void install(std::string_view policyXml);
  bool registered(const std::string& actionId) const;
  void waitForActions(bool present) const;

  const PrivateBus& bus_;
  std::vector<std::string> actionIds_;
  std::filesystem::path path_;
};

// The dorvex-test-agent program, registered for one process on the bus: every
// authentication that polkit asks it for ends cancelled (polkit.dismissed), or failed,
// or is never answered.
class CancellingAgent {
 public:
  enum class Mode { Cancel, Fail, Never };
  CancellingAgent(const PrivateBus& bus, pid_t subjectPid, Mode mode = Mode::Cancel);
  ~CancellingAgent() = default;  // SpawnedProcess stops it by pid

  pid_t pid() const { return process_->pid(); }
  // What the agent logged (one line per answered request).
  std::string log() {
    process_->running();
    return process_->err();
  }

 private:
  std::unique_ptr<SpawnedProcess> process_;
};

}  // namespace dorvex::test
