// The harness's own guarantees: a bus that answers, polkitd on it, clients as nobody,
// nothing left behind, and rules and agents that decide polkit checks.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "polkit_fixtures.hpp"
#include "private_bus.hpp"
#include "process.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

// A zombie counts as gone: pid 1 of a container may be slow to reap.
bool processRuns(pid_t pid) {
  // The file does not exist once the process has been reaped, so a failed read means it is gone.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The line reads like "42 (sleep) S 1", and the name in parentheses may itself contain blanks or
  // parentheses. Searching from the right finds its real end, and the state letter stands two
  // places further on.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' && line[close + 2] != 'X';
}

// Polls /proc because waitpid works only for the caller's own children, and the sandbox tool
// starts some of these processes. The process is looked at before the clock, so even a zero limit
// gets one look.
bool endsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (processRuns(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

ProcessResult busCall(const PrivateBus& bus, const std::string& method, const std::string& arg = {},
                      const std::string& user = {}) {
  // gdbus finds the private bus through the variables of bus.environment(); without them, --system
  // would mean the machine's own bus.
  std::vector<std::string> argv = {"gdbus",
                                   "call",
                                   "--system",
                                   "--dest",
                                   "org.freedesktop.DBus",
                                   "--object-path",
                                   "/org/freedesktop/DBus",
                                   "--method",
                                   "org.freedesktop.DBus." + method};
  // An empty arg is left out altogether, so a method that needs an empty string argument cannot be
  // called through this helper.
  if (!arg.empty()) argv.push_back(arg);
  ProcessOptions options;
  options.asUser = user;
  // A bus that accepts the call but does not answer fails the test after ten seconds instead of
  // blocking it.
  options.timeout = 10s;
  return runProcess(argv, bus.environment(), options);
}

TEST(HarnessPrivateBus, AnswersAndPolkitdOwnsItsName) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict policy" : "permissive policy");
    // The bus lives for one round of the loop, so the permissive one is torn down before the
    // strict one starts.
    PrivateBus bus({.strictPolicy = strict});
    ASSERT_GT(bus.busPid(), 0);
    ASSERT_GT(bus.polkitPid(), 0);
    EXPECT_NE(bus.address().find(bus.folder().string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(bus.serviceDir()));
    EXPECT_TRUE(std::filesystem::is_directory(bus.policyDir()));

    // A client that is not root reaches the bus through the sandbox folders.
    const ProcessResult owner = busCall(bus, "GetNameOwner", "org.freedesktop.PolicyKit1", "nobody");
    ASSERT_EQ(owner.exitStatus, 0) << owner.err;
    // The daemon hands out unique connection names such as :1.3, so this prefix shows that a real
    // client owns the name.
    EXPECT_NE(owner.out.find(":1."), std::string::npos) << owner.out;
  }
}

TEST(HarnessPrivateBus, StrictPolicyFollowsInstalledPolicyFiles) {
  PrivateBus bus({.strictPolicy = true});
  const std::string name = "com.dorvex.test.Harness";
  const auto request = [&] {
    ProcessOptions options;
    options.asUser = "nobody";
    return runProcess({"gdbus", "call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
                       "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.RequestName", name, "0"},
                      bus.environment(), options);
  };
  // The refusal has to be seen before the policy file exists; otherwise the later success would
  // not prove that the file had any effect.
  const ProcessResult denied = request();
  EXPECT_NE(denied.exitStatus, 0);
  // The error name separates a policy refusal from other failures, such as a bus that cannot be
  // reached.
  EXPECT_NE(denied.err.find("AccessDenied"), std::string::npos) << denied.err;

  // Renamed into place: the bus also reloads by itself when the folder changes.
  std::ofstream(bus.policyDir() / "harness.partial")
      << "<busconfig><policy user=\"nobody\"><allow own=\"" << name << "\"/></policy></busconfig>\n";
  // The bus reads only files ending in .conf from an included folder, so it cannot pick up the
  // .partial file half written. The temporary stream above is closed at the end of its statement,
  // before this rename.
  std::filesystem::rename(bus.policyDir() / "harness.partial", bus.policyDir() / "harness.conf");
  bus.reloadConfig();
  const ProcessResult allowed = request();
  EXPECT_EQ(allowed.exitStatus, 0) << allowed.err;

  // polkitd may be restarted on the same bus, under the strict policy too.
  const pid_t before = bus.polkitPid();
  bus.restartPolkit();
  EXPECT_NE(bus.polkitPid(), before);
  // A new pid alone would not show that the old daemon has ended.
  EXPECT_FALSE(processRuns(before));
  EXPECT_EQ(busCall(bus, "GetNameOwner", "org.freedesktop.PolicyKit1").exitStatus, 0);
}

TEST(HarnessRunProcess, RunsAsNobodyAndCapturesBothOutputs) {
  ProcessOptions options;
  options.asUser = "nobody";
  const ProcessResult r = runProcess({"sh", "-c", "id -u; id -G; echo oops >&2; exit 3"}, {}, options);
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.termSignal, 0);
  // The second line lists all groups, so it also proves that no supplementary group was inherited
  // from the caller.
  EXPECT_EQ(r.out, "65534\n65534\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(HarnessRunProcess, KillsOnTimeoutAndReportsSignals) {
  ProcessOptions options;
  options.timeout = 100ms;
  // The shell's child holds the output pipe too: the result must not wait for it.
  const ProcessResult slow = runProcess({"sh", "-c", "sleep 30; true"}, {}, options);
  // The trailing true in the command stops the shell from replacing itself with sleep, so there
  // really are two processes on the pipe.
  EXPECT_TRUE(slow.timedOut);
  EXPECT_EQ(slow.termSignal, SIGKILL);
  // Only a normal exit has a status; after death by signal it stays at -1.
  EXPECT_EQ(slow.exitStatus, -1);

  // $$ is the shell's own pid, so it ends itself and no timeout is involved.
  const ProcessResult killed = runProcess({"sh", "-c", "kill -TERM $$"});
  EXPECT_FALSE(killed.timedOut);
  EXPECT_EQ(killed.termSignal, SIGTERM);

  // A program that cannot be started is an exception, not an exit status such as a shell's 127.
  EXPECT_THROW(runProcess({"/nonexistent/program"}), std::system_error);
}

TEST(HarnessSpawnedProcess, ReadsOutputWhileRunningAndStops) {
  // exec turns the shell into sleep under the same pid, so the signal from stop() reaches the
  // sleeping process itself.
  SpawnedProcess p({"sh", "-c", "echo started; exec sleep 30"}, {{"DORVEX_X", "1"}});
  ASSERT_TRUE(p.waitForOutput("started", 5s));
  EXPECT_TRUE(p.running());
  const ProcessResult r = p.stop();
  EXPECT_EQ(r.termSignal, SIGTERM);
  EXPECT_FALSE(processRuns(p.pid()));
}

TEST(HarnessWorldReadableCopy, NobodyCanRunTheCopy) {
  // The test executable itself may sit where nobody cannot enter; its copy must not.
  const auto copy = worldReadableCopy("/bin/true");
  ProcessOptions options;
  options.asUser = "nobody";
  EXPECT_EQ(runProcess({copy.string()}, {}, options).exitStatus, 0);
  struct stat st {};
  ASSERT_EQ(::stat(copy.parent_path().c_str(), &st), 0);
  // Others need the execute bit on the folder to enter it. The mask removes the file type bits
  // from st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(HarnessPrivateBus, StopLeavesNoProcessAndIsIdempotent) {
  // The pids and the folder are kept outside the block because they are still needed once the bus
  // object is gone.
  pid_t busPid = 0, polkitPid = 0;
  std::filesystem::path folder;
  {
    PrivateBus bus;
    busPid = bus.busPid();
    polkitPid = bus.polkitPid();
    folder = bus.folder();
    ASSERT_TRUE(processRuns(busPid));
    ASSERT_TRUE(processRuns(polkitPid));
    bus.stop();
    EXPECT_FALSE(processRuns(busPid));
    EXPECT_FALSE(processRuns(polkitPid));
    // The second call finds nothing left to stop, and the destructor then runs on the stopped bus
    // as well.
    bus.stop();
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  // Stopping a folder that no longer holds a sandbox is fine too.
  EXPECT_EQ(runProcess({DORVEX_SOURCE_DIR "/tools/sandbox", "stop", folder.string()}).exitStatus, 0);
}

TEST(HarnessSandbox, WatchdogStopsEverythingWhenTheOwnerDies) {
  // The pid in the name keeps parallel test runs out of each other's folder.
  const std::string folder = ::testing::TempDir() + "dorvex-watchdog-" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  // The mode of a new folder depends on the umask, so it is set explicitly to let other users
  // enter.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  const std::string tracked = folder + "-tracked-file";
  std::ofstream(tracked) << "x";

  // This sleeping process plays the owner, so that its death can be caused without ending the
  // test.
  SpawnedProcess owner({"sleep", "300"});
  const std::string tool = DORVEX_SOURCE_DIR "/tools/sandbox";
  ASSERT_EQ(runProcess({tool, "start", folder, "--owner", std::to_string(owner.pid())}).exitStatus, 0);
  ASSERT_EQ(runProcess({tool, "track", folder, tracked}).exitStatus, 0);
  // The pids are read while everything still runs, as they are needed after the owner's death.
  std::ifstream envFile(folder + "/env");
  const std::string env((std::istreambuf_iterator<char>(envFile)), {});
  std::smatch bus, polkit;
  ASSERT_TRUE(std::regex_search(env, bus, std::regex("BUS_PID=([0-9]+)")));
  ASSERT_TRUE(std::regex_search(env, polkit, std::regex("POLKIT_PID=([0-9]+)")));

  // SIGKILL cannot be caught, so the owner gets no chance to clean up and only the watchdog can do
  // it.
  owner.stop(SIGKILL);
  EXPECT_TRUE(endsWithin(std::stoi(bus[1]), 5s));
  EXPECT_TRUE(endsWithin(std::stoi(polkit[1]), 5s));
  EXPECT_TRUE(std::filesystem::exists(folder + "/env"));
  // The tracked file may disappear later than the daemons, so it gets up to 100 x 20 ms = 2 s.
  for (int i = 0; i < 100 && std::filesystem::exists(tracked); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(std::filesystem::exists(tracked));
  runProcess({tool, "stop", folder});
  std::filesystem::remove_all(folder);
}

TEST(HarnessSandbox, RunsACommandWithTheBusAndPassesItsStatusOn) {
  // Each step has its own way to fail: a missing variable exits with 1 and a failed call ends with
  // gdbus's own status. Only if both work does the shell reach exit 7.
  const ProcessResult r =
      runProcess({sandboxTool().string(), "--no-polkit", "--", "sh", "-c",
                  "test -n \"$DORVEX_INSTALL_ROOT\" || exit 1; "
                  "gdbus call --system --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                  "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus && exit 7"});
  EXPECT_EQ(r.exitStatus, 7) << r.err;
  std::smatch pid;
  // Asked about its own name, the bus daemon answers with its own pid, printed like (uint32
  // 1234,).
  ASSERT_TRUE(std::regex_search(r.out, pid, std::regex("uint32 ([0-9]+)"))) << r.out;
  // There is no waiting here: the bus must already be gone when the tool returns.
  EXPECT_FALSE(processRuns(std::stoi(pid[1])));
}

// pkcheck's exit statuses: 0 authorized, 1 not authorized, 2 challenge, 3 dismissed.
TEST(HarnessPolkit, RuleGrantsAndAgentCancels) {
  PrivateBus bus;
  const std::string action = "com.dorvex.test.harness.check";
  PolkitAction polkitAction(bus, action);
  ProcessOptions asNobody;
  asNobody.asUser = "nobody";
  // The subject runs as nobody because the rule below grants the action to that user, and it
  // sleeps long enough to exist during every check.
  SpawnedProcess subject({"sleep", "300"}, {}, asNobody);
  const auto check = [&](bool interactive) {
    std::vector<std::string> argv = {"pkcheck", "--action-id", action, "--process", std::to_string(subject.pid())};
    if (interactive) argv.push_back("--allow-user-interaction");
    return runProcess(argv, bus.environment()).exitStatus;
  };

  EXPECT_EQ(check(false), 2) << "auth_admin without interaction is a challenge";
  {
    // The agent serves only this subject. Its block ends before the next one, so two agents are
    // not registered for the same process at once.
    CancellingAgent agent(bus, subject.pid());
    EXPECT_EQ(check(true), 3);
    // The log ties the dismissal to this agent having received the request for this action.
    EXPECT_NE(agent.log().find(action), std::string::npos) << agent.log();
  }
  {
    CancellingAgent agent(bus, subject.pid(), CancellingAgent::Mode::Fail);
    EXPECT_EQ(check(true), 1);
  }
  {
    PolkitRule rule(bus, PolkitRule::resultFor(action, "nobody"));
    // No interaction is allowed and no agent is left, so the grant can come only from the rule.
    EXPECT_EQ(check(false), 0);
  }
  EXPECT_EQ(check(false), 2) << "the rule is gone with its fixture";
}

}  // namespace
}  // namespace dorvex::test
