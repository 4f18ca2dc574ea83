// The terminal prompt on a private bus with polkitd, started by a probe that asks for it
// twice: who gets one (a user at a terminal, not root, not without a terminal), what an
// agent already registered for the process and a missing polkitd make of it, and that a
// process keeps its first answer.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "polkit_fixtures.hpp"
#include "private_bus.hpp"
#include "process.hpp"
#include "terminal_process.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

// nobody needs no password here: the prompt is only registered, never asked.
const TerminalUser kNobody{"nobody", 65534, 65534, "/nonexistent"};

class TextAgentTest : public ::testing::Test {
 protected:
  static PrivateBusOptions withPolkit(bool polkit) {
    PrivateBusOptions options;
    options.withPolkit = polkit;
    return options;
  }

  // What the probe printed, started on a terminal by `user` (none: this process's), after
  // another agent was registered for it when `agentFirst`.
  static std::string onTerminal(const PrivateBus& bus, std::optional<TerminalUser> user, bool agentFirst = false) {
    TerminalOptions options;
    options.user = user;
    options.workingDirectory = "/";
    options.holdUntilGo = agentFirst;
    TerminalProcess probe({probePath().string()}, bus.environment(), options);
    std::unique_ptr<CancellingAgent> first;
    if (agentFirst) {
      first = std::make_unique<CancellingAgent>(bus, probe.pid());
      probe.go();
    }
    const std::optional<int> status = probe.wait(30s);
    EXPECT_EQ(status, 0) << probe.transcript();
    return probe.transcript();
  }

  // A copy that nobody may run, wherever the checkout lies.
  static const std::filesystem::path& probePath() {
    static const std::filesystem::path copy = worldReadableCopy(DORVEX_TEST_TEXT_AGENT_PROBE);
    return copy;
  }
};

std::string answers(const std::string& state, const std::string& error = "") {
  return "first: " + state + " " + error + "\r\nsecond: " + state + " " + error + "\r\n";
}

TEST_F(TextAgentTest, AUserAtATerminalGetsThePromptOnceForTheProcess) {
  PrivateBus bus(withPolkit(true));
  EXPECT_EQ(onTerminal(bus, kNobody), answers("Registered"));
}

TEST_F(TextAgentTest, RootAndAUserWithoutATerminalNeedNone) {
  PrivateBus bus(withPolkit(true));
  if (::getuid() == 0) {
    EXPECT_EQ(onTerminal(bus, std::nullopt), answers("NotNeeded"));
  }
  ProcessOptions options;
  options.asUser = kNobody.name;
  options.workingDirectory = "/";
  const ProcessResult result = runProcess({probePath().string()}, bus.environment(), options);
  EXPECT_EQ(result.exitStatus, 0) << result.err;
  EXPECT_EQ(result.out, "first: NotNeeded \nsecond: NotNeeded \n");
}

// polkitd keeps one agent per process: the one there first goes on asking.
TEST_F(TextAgentTest, AnAgentRegisteredFirstKeepsThePlace) {
  PrivateBus bus(withPolkit(true));
  const std::string shown = onTerminal(bus, kNobody, /*agentFirst=*/true);
  EXPECT_EQ(shown.rfind("first: Taken ", 0), 0u) << shown;
  EXPECT_NE(shown.find("already exists"), std::string::npos) << shown;
  EXPECT_NE(shown.find("second: Taken "), std::string::npos) << shown;
}

TEST_F(TextAgentTest, WithoutPolkitdTheFailureIsSaid) {
  PrivateBus bus(withPolkit(false));
  const std::string shown = onTerminal(bus, kNobody);
  EXPECT_EQ(shown.rfind("first: Failed ", 0), 0u) << shown;
  EXPECT_GT(shown.find("\r\n"), std::string("first: Failed ").size()) << "no reason given: " << shown;
  EXPECT_NE(shown.find("second: Failed "), std::string::npos) << shown;
}

}  // namespace
}  // namespace dorvex::test
