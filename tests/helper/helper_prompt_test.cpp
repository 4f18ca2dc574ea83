// What the administrator is asked: polkit's prompt names the script that would run, and
// the refusal leaves its line in the system log.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "helper_fixture.hpp"
#include "polkit_fixtures.hpp"
#include "shared/authorization/helper_authorization.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A rule that grants the action to nobody once polkitd has waited `seconds` for it.
std::string grantToNobodyAfter(const std::string& actionId, const std::string& seconds) {
  return "polkit.addRule(function(action, subject) {\n"
         "  if (action.id == \"" +
         actionId +
         "\" && subject.user == \"nobody\") {\n"
         "    polkit.spawn([\"/bin/sleep\", \"" +
         seconds +
         "\"]);\n"
         "    return polkit.Result.YES;\n"
         "  }\n"
         "});\n";
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

std::string runRightAction() {
  return platform::actionIdForRight(HelperAuthorization::authorizationRight(selector::kExecuteIrlFile)->name);
}

class HelperPrompt : public HelperFixture {};

TEST_F(HelperPrompt, NamesTheScript) {
  installHelper();
  const HelperAuthorizationRight* right = HelperAuthorization::authorizationRight(selector::kExecuteIrlFile);
  ASSERT_NE(right, nullptr);
  PolkitAction action(*bus, platform::actionIdForRight(right->name));
  const std::string plain = script("touch " + (folder / "ran").string() + "\n").string();
  const std::string odd = (folder / "odd\nname.sh").string();
  // Shown as it is, the override turns "hs.txt" around: the name would read "eviltxt.sh".
  const std::string reversed = (folder / "evil\u202Ehs.txt").string();
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string shown;  // the script as the prompt shows it
  };
  const std::vector<Case> cases = {
      {"plain run", {"run", plain, "/tmp", "nobody"}, plain},
      {"authorized run", {"run-auth", plain, "/tmp", "nobody", "self"}, plain},
      // A line break cannot start a line of the prompt's own.
      {"path with a line break", {"run", odd, "/tmp", "nobody"}, (folder / "odd\\nname.sh").string()},
      {"path with a right-to-left override",
       {"run", reversed, "/tmp", "nobody"},
       (folder / "evil\\u202ehs.txt").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The client waits after connecting until the agent has registered for it.
    const auto ready = folder / "agent-ready";
    std::filesystem::remove(ready);
    std::vector<std::string> args = {"--start-when", ready.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto nobody = spawnClient(args, "good", "nobody");
    ASSERT_TRUE(nobody->waitForOutput("connected:", 10s));
    CancellingAgent agent(*bus, nobody->pid());
    std::ofstream(ready).put('\n');
    const std::optional<ProcessResult> result = nobody->wait(20s);
    ASSERT_TRUE(result);
    EXPECT_TRUE(contains(result->out, "status: 503340")) << result->out;
    EXPECT_TRUE(contains(agent.log(), ": " + right->description + c.shown + "\n")) << agent.log();
    EXPECT_TRUE(waitForLog("Script refused: uid=65534 pid=" + std::to_string(nobody->pid()) + " ", 2s)) << helperLog();
    EXPECT_TRUE(contains(helperLog(), " script=\"" + c.shown + "\" ")) << helperLog();
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

// A run still in its check when its client sends quit never starts: the check's grant
// comes too late, and the reply says the run was stopped.
TEST_F(HelperPrompt, QuitDuringTheCheckStartsNothing) {
  installHelper();
  const std::string actionId = runRightAction();
  PolkitAction action(*bus, actionId);
  // polkitd waits for the rule's command before it answers.
  PolkitRule slowGrant(*bus, grantToNobodyAfter(actionId, "1.5"));
  const auto ran = folder / "ran";
  const auto go = folder / "go";
  const auto touch = script("touch " + ran.string() + "\n");
  auto nobody = spawnClient({"--quit-when", go.string(), "run", touch.string(), "/tmp", "nobody"}, "good", "nobody");
  ASSERT_TRUE(nobody->waitForOutput("connected:", 10s));
  std::this_thread::sleep_for(300ms);
  std::ofstream(go).put('\n');
  const std::optional<ProcessResult> result = nobody->wait(20s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(contains(result->out, "status: 15")) << result->out << helperLog();
  EXPECT_FALSE(std::filesystem::exists(ran));
  EXPECT_TRUE(waitForLog("reason=\"the caller sent quit before the script started\"", 2s)) << helperLog();
}

// The script is read once its run is granted, and the shell runs what was read: a
// rewrite while the administrator is asked is what runs and what the audit line names,
// and the script rewriting itself as it runs changes nothing of it.
TEST_F(HelperPrompt, AuditLineNamesTheBytesThatRan) {
  installHelper();
  const std::string actionId = runRightAction();
  PolkitAction action(*bus, actionId);
  // The administrator's answer takes 3 s.
  PolkitRule slowGrant(*bus, grantToNobodyAfter(actionId, "3"));
  const auto path = script("echo first >&2\n");
  const std::string rewritten = "printf 'echo third >&2\\n' >\"$0\"\necho second >&2\n";
  const auto sameText = folder / "rewritten";
  std::ofstream(sameText) << rewritten;
  const ProcessResult hash = runProcess({"sha256sum", sameText.string()});
  ASSERT_TRUE(hash.succeeded());

  auto nobody = spawnClient({"run", path.string(), "/tmp", "nobody"}, "good", "nobody");
  ASSERT_TRUE(nobody->waitForOutput("connected:", 10s));
  std::this_thread::sleep_for(1500ms);
  std::ofstream(path, std::ios::trunc) << rewritten;
  const std::optional<ProcessResult> result = nobody->wait(20s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(contains(result->out, "stderr: second\\n")) << result->out;
  EXPECT_FALSE(contains(result->out, "first")) << result->out;
  EXPECT_TRUE(contains(result->out, "status: 0")) << result->out;
  EXPECT_TRUE(waitForLog("sha256=" + hash.out.substr(0, 64) + " status=0\n", 2s)) << helperLog();
}

// One caller gets a few checks at a time: each may ask an administrator.
TEST_F(HelperPrompt, RunsWaitingForTheirCheckAreBoundedPerCaller) {
  installHelper();
  const std::string actionId = runRightAction();
  PolkitAction action(*bus, actionId);
  PolkitRule slowGrant(*bus, grantToNobodyAfter(actionId, "1"));
  const auto touch = script("exit 0\n");
  const ProcessResult r = client({"--also", "11", "run", touch.string(), "/tmp", "nobody"}, "good", "nobody");
  EXPECT_EQ(count(r.out, "status: 0\n"), 8u) << r.out;
  EXPECT_EQ(count(r.out, "status: 503340\n"), 4u) << r.out;
  EXPECT_EQ(count(r.out, "Authentication Error: too many runs of this caller are waiting for their authorization"), 4u)
      << r.out;
}

// A user whose own agent never answers holds as many prompts open as the bus would let
// one connection wait for: another user's run, granted by a rule, and root's are
// answered meanwhile, and that user's runs past its share are refused as its own.
TEST_F(HelperPrompt, UnansweredPromptsOfOneUserHoldUpNoOtherUser) {
  installHelper();
  PolkitAction action(*bus, runRightAction());
  PolkitRule grant(*bus, PolkitRule::resultFor(runRightAction(), "daemon"));
  const std::string exit0 = script("exit 0\n").string();
  // 17 connections of 8 runs each: more than the 128 replies the bus lets one connection wait for.
  const auto ready = folder / "agent-ready";
  auto flood = spawnClient({"--start-when", ready.string(), "--linger", "60000", "--connections", "17", "--also", "7",
                            "run", exit0, "/tmp", "nobody"},
                           "good", "nobody");
  ASSERT_TRUE(flood->waitForOutput("connected:", 10s));
  CancellingAgent agent(*bus, flood->pid(), CancellingAgent::Mode::Never);
  std::ofstream(ready).put('\n');
  const auto prompted = [&] { return contains(agent.log(), "holding"); };
  for (int i = 0; i < 1000 && !prompted(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(prompted()) << agent.log() << helperLog();
  std::this_thread::sleep_for(1s);  // the rest of the flood arrives meanwhile

  struct Case {
    const char* name;
    std::string user, home;
  };
  for (const Case& c : {Case{"another user", "daemon", "/tmp"}, Case{"root", "", "/root"}}) {
    SCOPED_TRACE(c.name);
    const auto asked = std::chrono::steady_clock::now();
    const ProcessResult r = client({"run", exit0, c.home, c.user.empty() ? "root" : c.user}, "good", c.user);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::printf("%s: answered after %.3f s\n", c.name, seconds);
    RecordProperty(std::string(c.name) == "root" ? "root_run_seconds" : "other_user_run_seconds",
                   std::to_string(seconds));
    EXPECT_TRUE(contains(r.out, "status: 0\n")) << r.out << helperLog();
    EXPECT_LT(seconds, 5.0) << "the old limits held it for minutes";
  }

  // 4 prompts open, 12 runs waiting their turn, the other 120 refused at once.
  const std::string reason = "reason=\"too many runs of this user are waiting for their authorization\"";
  for (int i = 0; i < 500 && count(helperLog(), reason) < 120; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(count(helperLog(), reason), 120u) << helperLog();
  EXPECT_EQ(count(agent.log(), "holding"), 4u) << agent.log();
  EXPECT_TRUE(flood->running());
}

}  // namespace
}  // namespace dorvex::test
