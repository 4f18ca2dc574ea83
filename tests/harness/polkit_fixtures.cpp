#include "polkit_fixtures.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kRulesDir = "/etc/polkit-1/rules.d";
const fs::path kActionsDir = "/usr/share/polkit-1/actions";
// Any action polkitd always knows; the probe rule matches on a detail, not on it.
constexpr std::string_view kProbeAction = "org.freedesktop.policykit.exec";
constexpr std::string_view kProbeDetail = "dorvex-test-probe";

// The pid keeps parallel test processes apart, the atomic counter the fixtures within one: the
// first stem in process 4242 is dorvex-test-4242-1.
std::string uniqueStem() {
  static std::atomic<int> counter{0};
  return "dorvex-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

void writeFile(const fs::path& path, std::string_view text) {
  // In the same folder, so the rename stays on one filesystem and happens in one step; polkitd
  // ignores the name, as it reads only .rules and .policy files.
  const fs::path partial = path.string() + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << text;
    if (!out.flush()) throw std::runtime_error("cannot write " + partial.string());
  }
  fs::permissions(partial,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // polkitd reloads on every change; it must see the finished file only.
  fs::rename(partial, path);
}

// Polls until done() or about five seconds have passed.
template <typename Done>
bool pollUntil(Done done) {
  // The pauses run 2, 4, 8, 16, 32 and then 50 ms; waited adds up the pauses only, so slow done()
  // calls lengthen the total.
  for (auto delay = 2ms, waited = 0ms; waited < 5s; waited += delay, delay = std::min(delay * 2, 50ms)) {
    if (done()) return true;
    std::this_thread::sleep_for(delay);
  }
  return done();
}

}  // namespace

PolkitRule::PolkitRule(const PrivateBus& bus, std::string_view javascript) : bus_(bus) {
  const std::string stem = uniqueStem();
  token_ = stem;
  // Before the distribution's defaults (50-default.rules), as an administrator's rule.
  path_ = kRulesDir / ("10-" + stem + ".rules");
  std::string text(javascript);
  // In the same file, so a yes to the probe proves the caller's rules were read too. Polkit stops
  // at the first rule that answers: a caller's rule refusing every action would hide the probe and
  // the wait would time out.
  text +=
      "\n// lets the test harness see that polkitd has read this file\n"
      "polkit.addRule(function(action, subject) {\n"
      "  if (action.lookup(\"" +
      std::string(kProbeDetail) + "\") == \"" + token_ +
      "\")\n"
      "    return polkit.Result.YES;\n"
      "});\n";
  // Before writing, so that a test killed in between leaves no untracked file.
  bus_.track(path_);
  writeFile(path_, text);
  if (bus_.polkitPid() != 0) {
    ProcessOptions asNobody;
    // As root the probe would be granted before the file was read, and still after its removal.
    asNobody.asUser = "nobody";
    probeSubject_ = std::make_unique<SpawnedProcess>(std::vector<std::string>{"sleep", "300"}, Environment{}, asNobody);
    waitForProbe(true);
  }
}

PolkitRule::~PolkitRule() {
  std::error_code ignored;
  fs::remove(path_, ignored);
  // Null when the bus had no polkitd; otherwise still held here, since members are destroyed after
  // this body.
  if (probeSubject_) {
    try {
      waitForProbe(false);
    } catch (...) {
      // The next rule's own probe still waits for its file.
    }
  }
}

// The arguments go into the script verbatim, so they must not contain quotes or backslashes. For
// another action or user the function returns nothing and later rules decide.
std::string PolkitRule::resultFor(std::string_view actionId, std::string_view user, std::string_view result) {
  return "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"" +
         std::string(actionId) + "\" && subject.user == \"" + std::string(user) +
         "\")\n"
         "    return polkit.Result." +
         std::string(result) +
         ";\n"
         "});\n";
}

// pkcheck exits with 0 when polkitd authorizes the probe subject for this rule's token; another
// status counts as not granted.
bool PolkitRule::probeGranted() const {
  ProcessOptions options;
  options.timeout = 10s;
  const ProcessResult r =
      runProcess({"pkcheck", "--action-id", std::string(kProbeAction), "--detail", std::string(kProbeDetail), token_,
                  "--process", std::to_string(probeSubject_->pid())},
                 bus_.environment(), options);
  return r.exitStatus == 0;
}

void PolkitRule::waitForProbe(bool granted) const {
  if (!pollUntil([&] { return probeGranted() == granted; }))
    throw std::runtime_error("polkitd did not " + std::string(granted ? "load " : "drop ") + path_.string());
}

PolkitAction::PolkitAction(const PrivateBus& bus, std::string actionId, std::string_view defaults)
    : bus_(bus), actionIds_{actionId} {
  const std::string d(defaults);
  install(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE policyconfig PUBLIC \"-//freedesktop//DTD polkit Policy Configuration 1.0//EN\"\n"
      " \"http://www.freedesktop.org/software/polkit/policyconfig-1.dtd\">\n"
      "<policyconfig>\n"
      "  <vendor>Dorvex tests</vendor>\n"
      "  <action id=\"" +
      actionId +
      "\">\n"
      "    <description>Test action</description>\n"
      "    <message>Authentication is required for a test action</message>\n"
      "    <defaults>\n"
      "      <allow_any>" +
      d +
      "</allow_any>\n"
      "      <allow_inactive>" +
      d +
      "</allow_inactive>\n"
      "      <allow_active>" +
      d +
      "</allow_active>\n"
      "    </defaults>\n"
      "  </action>\n"
      "</policyconfig>\n");
}

// With polkitd running, each id must be defined in policyXml: install waits for it and throws when
// it does not appear.
PolkitAction::PolkitAction(const PrivateBus& bus, std::string_view policyXml, std::vector<std::string> actionIds)
    : bus_(bus), actionIds_(std::move(actionIds)) {
  install(policyXml);
}

void PolkitAction::install(std::string_view policyXml) {
  path_ = kActionsDir / (uniqueStem() + ".policy");
  bus_.track(path_);
  writeFile(path_, policyXml);
  waitForActions(true);
}

PolkitAction::~PolkitAction() {
  std::error_code ignored;
  fs::remove(path_, ignored);
  try {
    waitForActions(false);
  } catch (...) {}
}

// pkaction fails for an id polkitd does not know, so no probe rule or subject process is needed
// here.
bool PolkitAction::registered(const std::string& actionId) const {
  ProcessOptions options;
  options.timeout = 10s;
  return runProcess({"pkaction", "--action-id", actionId}, bus_.environment(), options).exitStatus == 0;
}

void PolkitAction::waitForActions(bool present) const {
  if (bus_.polkitPid() == 0) return;
  for (const auto& id : actionIds_) {
    if (!pollUntil([&] { return registered(id) == present; }))
      throw std::runtime_error("polkitd did not " + std::string(present ? "load " : "drop ") + id);
  }
}

CancellingAgent::CancellingAgent(const PrivateBus& bus, pid_t subjectPid, Mode mode) {
  std::vector<std::string> argv = {DORVEX_TEST_AGENT, "--process", std::to_string(subjectPid)};
  if (mode == Mode::Fail) argv.push_back("--fail");
  if (mode == Mode::Never) argv.push_back("--never");
  process_ = std::make_unique<SpawnedProcess>(argv, bus.environment());
  if (!process_->waitForOutput("READY", 10s))
    throw std::runtime_error("dorvex-test-agent did not register: " + process_->err());
}

}  // namespace dorvex::test
