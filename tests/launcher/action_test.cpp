// The one action: exit statuses, the script path, the environment, the keep-alive file.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "launcher_fixture.hpp"
#include "platform/polkit/authorization.hpp"
#include "platform/system/build_settings.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class ActionTest : public LauncherTest {
 protected:
  std::string log() const { return (work() / "run.log").string(); }
};

std::ptrdiff_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
  auto it = std::find(lines.begin(), lines.end(), line);
  return it == lines.end() ? -1 : it - lines.begin();
}

TEST_F(ActionTest, NoArgumentsFailAfterTheInstallation) {
  ProcessResult result = runLauncher({});

  // Without "--log" the log is helper.log in the working folder.
  const std::vector<std::string> logged = lines(work() / "helper.log");
  EXPECT_EQ(result.exitStatus, 255);
  ASSERT_GE(indexOf(logged, "Helper installed successfully."), 0) << contents(work() / "helper.log");
  EXPECT_GT(indexOf(logged, "no path is recieved"), indexOf(logged, "Helper installed successfully."));
  EXPECT_EQ(logged.back(), "no path is recieved");
}

struct StatusCase {
  const char* name;
  const char* body;  // script body; empty: the work folder is the path
  int exitStatus;
  const char* failureLine;  // expected "program failed ..." line, or null for none
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class ScriptStatusTest : public ActionTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ScriptStatusTest, ScriptStatusDecidesTheExitStatus) {
  const StatusCase& c = GetParam();
  const std::string path = *c.body ? script("action.sh", c.body) : work().string();
  ProcessResult result = runLauncher({"--path", path, "--log", log()});

  const std::vector<std::string> logged = lines(log());
  EXPECT_EQ(result.exitStatus, c.exitStatus) << contents(log());
  const bool failed = std::any_of(logged.begin(), logged.end(),
                                  [](const std::string& l) { return l.starts_with("program failed with exit code "); });
  if (c.failureLine) {
    EXPECT_EQ(logged.back(), c.failureLine) << contents(log());
  } else {
    EXPECT_FALSE(failed) << contents(log());
  }
}

INSTANTIATE_TEST_SUITE_P(Statuses, ScriptStatusTest,
                         ::testing::Values(StatusCase{"Zero", "exit 0", 0, nullptr},
                                           StatusCase{"One", "exit 1", 255, "program failed with exit code 1 "},
                                           // bash refuses a folder with 126.
                                           StatusCase{"FolderAsPath", "", 255, "program failed with exit code 126 "},
                                           StatusCase{"KilledBySignal", "kill -9 $$", 255,
                                                      "program failed with exit code 9 "}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ActionTest, UnusablePathsAreRefused) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--log", log(), "--path", (work() / "missing.sh").string()},
      {"--log", log(), "--path", ""},
      {"--log", log(), "--path"},  // the key is the last argument
  };
  for (const auto& args : commandLines) {
    ProcessResult result = runLauncher(args);
    EXPECT_EQ(result.exitStatus, 255) << contents(log());
    EXPECT_EQ(lines(log()).back(), "no path is recieved") << contents(log());
  }
}

// The version query goes out while the start-up steps run, so the bus starts the helper
// for every action: one that then ends before its run leaves no helper behind.
TEST_F(ActionTest, HelperStartedForAnActionThatEndsEarlyEnds) {
  installCurrentHelper();
  waitForNoHelper();
  ProcessResult result = runLauncher({"--log", log(), "--path", (work() / "missing.sh").string()});
  EXPECT_EQ(result.exitStatus, 255) << contents(log());
  EXPECT_EQ(lines(log()).back(), "no path is recieved") << contents(log());
  waitForNoHelper();
}

TEST_F(ActionTest, KeysInAnyOrderAmongOtherArguments) {
  script("ok.sh", "echo ran >&2");
  // A relative path names the file in the launcher's working folder.
  ProcessResult result = runLauncher({"-x", "--log", log(), "stray", "--abort-file", "", "--path", "ok.sh", "-y"});
  EXPECT_EQ(result.exitStatus, 0) << contents(log());
  EXPECT_TRUE(contains(lines(log()), "ran")) << contents(log());
}

TEST_F(ActionTest, HomeAndUserOfTheEnvironmentReachTheScript) {
  const std::string path = script("env.sh", "echo \"home=$HOME user=$USER\" >&2");
  ProcessResult given = runLauncher({"--path", path, "--log", log()});
  EXPECT_EQ(given.exitStatus, 0);
  EXPECT_TRUE(contains(lines(log()), "home=" + work().string() + " user=tester")) << contents(log());

  std::vector<std::string> args{"/usr/bin/env",       "-u",     "HOME", "-u",    "USER",
                                DORVEX_TEST_LAUNCHER, "--path", path,   "--log", log()};
  ProcessOptions options;
  options.workingDirectory = work();
  ProcessResult missing = runProcess(args, launcherEnvironment(), options);
  const std::vector<std::string> logged = lines(log());
  EXPECT_EQ(missing.exitStatus, 0) << contents(log());
  EXPECT_TRUE(contains(logged, "environment variable HOME is not set: the script runs with HOME empty"))
      << contents(log());
  EXPECT_TRUE(contains(logged, "environment variable USER is not set: the script runs with USER empty"))
      << contents(log());
}

TEST_F(ActionTest, FailedInstallationEndsTheAction) {
  // A helper copy whose signature no longer matches is refused by the install step.
  const std::string launcher = bundleWithHelperVersion("1.1.5");
  const fs::path copy = fs::path(launcher).parent_path().parent_path() / "Library/LaunchServices" /
                        std::string(settings::kHelperIdentifier);
  std::ofstream(copy, std::ios::app | std::ios::binary).put('x');

  ProcessResult result = runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log()}, launcher);
  const std::vector<std::string> logged = lines(log());
  EXPECT_EQ(result.exitStatus, 255);
  ASSERT_GE(logged.size(), 2u) << contents(log());
  EXPECT_EQ(logged[logged.size() - 2].rfind("error while installing ", 0), 0u) << contents(log());
  EXPECT_EQ(logged.back().rfind("Failed to install helper with error: ", 0), 0u) << contents(log());
  EXPECT_FALSE(fs::exists(installedHelper()));
}

// The keep-alive file.

TEST_F(ActionTest, DeletedAbortFileStopsTheScript) {
  const fs::path keepAlive = work() / "keep-alive";
  std::ofstream(keepAlive).put('\n');
  const fs::path scriptPid = work() / "script.pid";
  const std::string path =
      script("long.sh", "echo $$ > " + scriptPid.string() + "; echo started >&2; sleep 20; echo finished >&2");
  auto launcher = spawnLauncher({"--path", path, "--abort-file", keepAlive.string(), "--log", log()});
  for (int i = 0; i < 200 && !contains(lines(log()), "started"); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(contains(lines(log()), "started")) << contents(log());
  // Some ticks pass with the file present: they change nothing.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(launcher->running());
  fs::remove(keepAlive);

  std::optional<ProcessResult> result = launcher->wait(10s);
  ASSERT_TRUE(result) << "the launcher did not stop";
  EXPECT_EQ(result->exitStatus, 7);
  const std::vector<std::string> logged = lines(log());
  // The watch's own line comes first, although the stop line goes through the main queue.
  ASSERT_GE(indexOf(logged, "abort file is not exists"), 0) << contents(log());
  EXPECT_GT(indexOf(logged, "Vantry sent stop action"), indexOf(logged, "abort file is not exists")) << contents(log());
  EXPECT_EQ(logged.back(), "Vantry sent stop action") << contents(log());
  EXPECT_FALSE(contains(logged, "finished"));

  // The helper stops the script once told to quit.
  pid_t pid = 0;
  std::ifstream(scriptPid) >> pid;
  ASSERT_GT(pid, 0);
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = !fs::exists("/proc/" + std::to_string(pid));
    if (!gone) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(gone) << "the script still runs";
}

// A first run whose keep-alive file goes while it installs: the install step is slowed
// down (strace delays every fsync of the launcher) and the file is deleted as soon as
// the installation's first file appears. The launcher still ends with 7, but only after
// the install step, so the installation is complete and nothing temporary is left; the
// script it was to run never starts.
TEST_F(ActionTest, DeletedAbortFileWaitsForTheInstallation) {
  const fs::path keepAlive = work() / "keep-alive";
  std::ofstream(keepAlive).put('\n');
  const fs::path root = bus().root();
  const std::string id(settings::kHelperIdentifier);
  const fs::path helperDir = installedHelper().parent_path();
  const fs::path serviceDir = root / fs::path(settings::kDBusServiceDir).relative_path();
  const fs::path policyDir = root / fs::path(settings::kDBusPolicyDir).relative_path();

  ProcessOptions options;
  options.workingDirectory = work();
  SpawnedProcess launcher(
      {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e", "inject=fsync:delay_enter=300000",
       DORVEX_TEST_LAUNCHER, "--path", script("mark.sh", "touch " + (work() / "script-ran").string()), "--abort-file",
       keepAlive.string(), "--log", log()},
      launcherEnvironment(), options);
  const auto installing = [&] {
    std::error_code ignored;
    return fs::exists(helperDir) && !fs::is_empty(helperDir, ignored);
  };
  for (int i = 0; i < 1000 && !installing() && launcher.running(); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(installing()) << contents(log()) << launcher.err();
  fs::remove(keepAlive);

  std::optional<ProcessResult> result = launcher.wait(30s);
  ASSERT_TRUE(result) << "the launcher did not stop";
  EXPECT_EQ(result->exitStatus, 7) << contents(log());
  const std::vector<std::string> logged = lines(log());
  EXPECT_TRUE(contains(logged, "abort file is not exists")) << contents(log());
  EXPECT_TRUE(contains(logged, "Vantry sent stop action")) << contents(log());
  // Long enough for a run call that went out to start the helper and the script.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(fs::exists(work() / "script-ran"));

  const auto entries = [](const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::directory_iterator(folder, ignored)) names.push_back(e.path().filename());
    return names;
  };
  EXPECT_EQ(entries(helperDir), std::vector<std::string>{id});
  EXPECT_EQ(entries(serviceDir), std::vector<std::string>{id + ".service"});
  EXPECT_EQ(entries(policyDir), std::vector<std::string>{id + ".conf"});
  // The action file itself is machine-wide, and other test runs remove it: only what
  // this install step could leave behind there is checked.
  const fs::path action = platform::actionFilePath(id + "." + std::string(selector::kExecuteIrlFile));
  for (const std::string& name : entries(action.parent_path()))
    EXPECT_FALSE(name.starts_with('.') && name.substr(1).starts_with(action.filename().string()))
        << "left behind: " << name;
}

TEST_F(ActionTest, AbsentAbortFileNeverStops) {
  ProcessResult result = runLauncher({"--path", script("slow.sh", "sleep 0.7; echo done >&2"), "--log", log()});
  EXPECT_EQ(result.exitStatus, 0) << contents(log());
  EXPECT_FALSE(contains(lines(log()), "abort file is not exists"));
  EXPECT_TRUE(contains(lines(log()), "done"));
}

TEST_F(ActionTest, AbortFileThatNeverExistedStopsAtTheFirstTick) {
  ProcessResult result = runLauncher(
      {"--path", script("slow.sh", "sleep 20"), "--abort-file", (work() / "never").string(), "--log", log()});
  EXPECT_EQ(result.exitStatus, 7) << contents(log());
  const std::vector<std::string> logged = lines(log());
  ASSERT_GE(indexOf(logged, "abort file is not exists"), 0) << contents(log());
  EXPECT_GT(indexOf(logged, "Vantry sent stop action"), indexOf(logged, "abort file is not exists")) << contents(log());
}

}  // namespace
}  // namespace dorvex::test
