// The run right on polkit: authorization data, cancelled prompts, callers who are not root.
#include <fstream>

#include "helper_fixture.hpp"
#include "polkit_fixtures.hpp"
#include "shared/authorization/helper_authorization.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Takes the action id from the right the helper itself ties to this selector, so the actions and
// rules set up below apply to the very id a run is checked against.
std::string runRightAction() {
  return platform::actionIdForRight(HelperAuthorization::authorizationRight(selector::kExecuteIrlFile)->name);
}

class HelperAuthorizationService : public HelperFixture {};

TEST_F(HelperAuthorizationService, MalformedDataIsRefusedBeforePolkitIsAsked) {
  installHelper();
  const auto ran = folder / "ran";
  const auto touch = script("touch " + ran.string() + "\n");
  // As nobody without any rule: polkit would deny, so the message shows it was never asked.
  for (const std::string data : {"31", "33", "none"}) {
    SCOPED_TRACE(data);
    const ProcessResult r = client({"run-auth", touch.string(), "/tmp", "nobody", data}, "good", "nobody");
    EXPECT_TRUE(contains(r.out, "stderr: Authentication Error: Invalid Authorization External Form Data\n")) << r.out;
    // The same status comes back for malformed data, a cancelled prompt and a plain denial; only
    // the stderr text tells the three apart, so each test checks both.
    EXPECT_TRUE(contains(r.out, "status: 503340")) << r.out;
  }
  // One check after the loop covers all three runs, as nothing removes the file once a script has
  // touched it.
  EXPECT_FALSE(std::filesystem::exists(ran));

  // The counterpart: the same script with "self" as root does run, so the missing file above comes
  // from the refusals and not from a broken script.
  const ProcessResult root = client({"run-auth", touch.string(), "/root", "root", "self"});
  EXPECT_TRUE(contains(root.out, "status: 0")) << root.out;
  EXPECT_TRUE(std::filesystem::exists(ran));
}

TEST_F(HelperAuthorizationService, CancelledPromptRepliesWithTheFailureCode) {
  installHelper();
  PolkitAction action(*bus, runRightAction());
  const auto touch = script("touch " + (folder / "ran").string() + "\n");
  // The client waits after connecting until the agent has registered for it.
  const auto ready = folder / "agent-ready";
  auto nobody = spawnClient({"--start-when", ready.string(), "run-auth", touch.string(), "/tmp", "nobody", "self"},
                            "good", "nobody");
  ASSERT_TRUE(nobody->waitForOutput("connected:", 10s));
  // The agent is made for the client's pid, so the client has to be running first; the ready file
  // is written only afterwards, or the run could be checked with no agent there to cancel it.
  CancellingAgent agent(*bus, nobody->pid());
  std::ofstream(ready).put('\n');
  auto result = nobody->wait(20s);
  ASSERT_TRUE(result);
  EXPECT_TRUE(contains(result->out, "stderr: Authentication Error: " +
                                        platform::statusText(platform::status::kAuthorizationCanceled) + "\n"))
      << result->out << agent.log();
  EXPECT_TRUE(contains(result->out, "status: 503340")) << result->out;
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));
}

// The same command is sent twice by the same user and only the rule differs. No agent is set up,
// so the first run ends as denied, not cancelled.
TEST_F(HelperAuthorizationService, PlainRunNeedsTheRightToo) {
  installHelper();
  PolkitAction action(*bus, runRightAction());
  const auto touch = script("touch " + (folder / "ran").string() + "\n");
  const ProcessResult refused = client({"run", touch.string(), "/tmp", "nobody"}, "good", "nobody");
  EXPECT_TRUE(contains(refused.out, "stderr: Authentication Error: " +
                                        platform::statusText(platform::status::kAuthorizationDenied) + "\n"))
      << refused.out;
  EXPECT_TRUE(contains(refused.out, "status: 503340")) << refused.out;
  // Also needed for the last check: the file must be absent here for its presence later to prove
  // that the granted run made it.
  EXPECT_FALSE(std::filesystem::exists(folder / "ran"));

  PolkitRule grant(*bus, PolkitRule::resultFor(runRightAction(), "nobody"));
  const ProcessResult granted = client({"run", touch.string(), "/tmp", "nobody"}, "good", "nobody");
  EXPECT_TRUE(contains(granted.out, "status: 0")) << granted.out;
  EXPECT_TRUE(std::filesystem::exists(folder / "ran"));
}

}  // namespace
}  // namespace dorvex::test
