// The launcher's bus transport, seen through whole launcher runs: activation, an
// absent service, and a helper that vanishes while a call is pending.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "launcher_fixture.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;

// Runs the real launcher on small shell scripts and judges the transport by exit status, standard
// error and the log file. The first test starts with no helper installed, while the other two
// install one beforehand. The last one spawns the launcher in the background instead of waiting
// for it, because it has to act while the call is still pending.
class TransportTest : public LauncherTest {};

TEST_F(TransportTest, AbsentServiceIsAnErrorWithoutInterruption) {
  const std::string log = (work() / "run.log").string();
  ProcessResult result = runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log});

  // Nothing is installed yet: the version query fails, and the launcher installs.
  const std::vector<std::string> logged = lines(log);
  ASSERT_FALSE(logged.empty());
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // line starts with this text.
  EXPECT_EQ(logged[0].rfind("Helper connection was closed with error: no helper is installed as " +
                                std::string(settings::kHelperIdentifier) + " yet (error 4099)",
                            0),
            0u)
      << logged[0];
  // 4097 is the code the last test expects for a helper lost during a call, and an absent one must
  // not be reported that way.
  EXPECT_EQ(logged[0].find("4097"), std::string::npos) << logged[0];
  EXPECT_TRUE(contains(logged, "Helper installed successfully.")) << contents(log);
  EXPECT_EQ(result.exitStatus, 0) << contents(log);
}

TEST_F(TransportTest, FirstCallStartsTheInstalledHelperThroughTheBus) {
  installCurrentHelper();
  const std::string log = (work() / "run.log").string();
  ProcessResult result =
      runLauncher({"--path", script("parent.sh", "echo \"parent: $(readlink /proc/$PPID/exe)\" >&2"), "--log", log});

  EXPECT_EQ(result.exitStatus, 0) << contents(log);
  // The script prints the executable of its own parent process, so this line proves that the
  // installed helper ran it, not the launcher itself.
  EXPECT_TRUE(contains(lines(log), "parent: " + installedHelper().string())) << contents(log);
}

TEST_F(TransportTest, HelperKilledDuringAScriptIsAnInterruption) {
  installCurrentHelper();
  const std::filesystem::path pidFile = work() / "helper.pid";
  const std::string log = (work() / "run.log").string();
  // The pid is written under a temporary name and then moved, so the loop below cannot read a
  // half-written file. The long sleep keeps the call pending.
  auto launcher = spawnLauncher({"--path",
                                 script("long.sh", "echo $PPID > " + pidFile.string() + ".tmp; mv " + pidFile.string() +
                                                       ".tmp " + pidFile.string() + "; sleep 20"),
                                 "--log", log});

  pid_t helper = 0;
  // Up to 200 rounds of 50 ms, about ten seconds. A file that is not there yet leaves helper at 0.
  for (int i = 0; i < 200 && !helper; ++i) {
    std::ifstream(pidFile) >> helper;
    if (!helper) std::this_thread::sleep_for(50ms);
  }
  ASSERT_GT(helper, 0) << "the script never started";
  ASSERT_EQ(::kill(helper, SIGKILL), 0);

  std::optional<ProcessResult> result = launcher->wait(20s);
  ASSERT_TRUE(result) << "the launcher did not end";
  EXPECT_EQ(result->exitStatus, 255);
  EXPECT_EQ(result->err, "helper connection error");
  const std::vector<std::string> logged = lines(log);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().rfind("Helper connection was closed with error: ", 0), 0u) << contents(log);
  EXPECT_NE(logged.back().find("went away before it answered (error 4097)"), std::string::npos) << contents(log);
}

}  // namespace
}  // namespace dorvex::test
