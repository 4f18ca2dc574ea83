// Many actions at once through the real launcher and the installed helper: none ends
// another, every log is complete, and the helper goes once the last has finished.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "launcher_fixture.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

#if defined(__SANITIZE_THREAD__)
// Each launcher under ThreadSanitizer takes a good part of a core and of memory.
constexpr int kActions = 10;
#else
constexpr int kActions = 50;
#endif
// Lines written by each action's script; with 50 actions that makes 50000 lines passing through
// the helper.
constexpr int kLines = 1000;

// The processes running `executable`.
std::vector<pid_t> processesOf(const fs::path& executable) {
  std::vector<pid_t> pids;
  DIR* proc = ::opendir("/proc");
  if (!proc) return pids;
  while (const dirent* entry = ::readdir(proc)) {
    // Entries that are not processes, such as "self" or "uptime", convert to 0 and are skipped.
    const pid_t pid = static_cast<pid_t>(std::atol(entry->d_name));
    if (pid <= 0) continue;
    std::error_code error;
    // A process may end between the listing and this read, or its link may be unreadable; the
    // error code turns both into a skip instead of an exception.
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && exe == executable) pids.push_back(pid);
  }
  ::closedir(proc);
  return pids;
}

// Highest resident memory the process has had so far, or 0 if it has already ended. The offset 6
// skips "VmHWM:", and atol passes over the blanks and stops before the unit.
long peakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
  }
  return 0;
}

class HelperLoad : public LauncherTest {};

TEST_F(HelperLoad, OverlappingActionsEachEndWithTheirOwnStatusAndWholeLog) {
  installCurrentHelper();
  // The links under /proc name the resolved file, so the path must be canonical for processesOf to
  // match it.
  const fs::path helper = fs::canonical(installedHelper());

  std::vector<std::unique_ptr<SpawnedProcess>> launchers;
  const auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < kActions; ++i) {
    // The exit status cycles through 0, 1 and 2, so neighbouring actions differ and a mixed-up
    // status shows. Each line carries its action's number, which reveals output that reached the
    // wrong log.
    const std::string path = script("load-" + std::to_string(i) + ".sh",
                                    "for n in $(seq 1 " + std::to_string(kLines) + "); do echo \"action " +
                                        std::to_string(i) + " line $n\" >&2; done\nexit " + std::to_string(i % 3));
    launchers.push_back(
        spawnLauncher({"--path", path, "--log", (work() / ("load-" + std::to_string(i) + ".log")).string()}));
  }
  long peak = 0;
  std::vector<std::optional<ProcessResult>> results(launchers.size());
  // Polls every launcher without blocking, so that the helper's memory can be sampled between
  // rounds. A result is kept once it is there, and the loop ends after a round in which none is
  // missing.
  for (bool running = true; running;) {
    running = false;
    for (std::size_t i = 0; i < launchers.size(); ++i) {
      if (!results[i]) results[i] = launchers[i]->wait(0ms);
      running = running || !results[i];
    }
    // The kernel's figure vanishes with the process, so it is read while the actions run and the
    // largest value is kept.
    for (const pid_t pid : processesOf(helper)) peak = std::max(peak, peakKiB(pid));
    if (running) std::this_thread::sleep_for(20ms);
    // The limit counts from before the first launch. On failure the test returns, and destroying
    // the launchers kills those still running.
    ASSERT_LT(std::chrono::steady_clock::now() - began, 240s) << "the actions did not finish";
  }
  const auto lastEnded = std::chrono::steady_clock::now();
  // Waits up to 10 s although the check below allows 2.5 s, so that a late end is still measured
  // and can be told from a helper that never ends.
  std::vector<pid_t> left = processesOf(helper);
  while (!left.empty() && std::chrono::steady_clock::now() - lastEnded < 10s) {
    std::this_thread::sleep_for(10ms);
    left = processesOf(helper);
  }
  const auto helperGone = std::chrono::steady_clock::now();

  for (int i = 0; i < kActions; ++i) {
    SCOPED_TRACE("action " + std::to_string(i));
    const fs::path log = work() / ("load-" + std::to_string(i) + ".log");
    // The launcher does not pass the script's status on: any failure becomes 255, and the real
    // code stands in the log. Action 4 exits with 1, so its launcher ends with 255 and logs "exit
    // code 1".
    EXPECT_EQ(results[i]->exitStatus, i % 3 == 0 ? 0 : 255) << contents(log);
    std::vector<std::string> relayed;
    // The log also holds the launcher's own lines, so only the script's are compared, in order and
    // without gaps or repeats.
    for (const std::string& line : lines(log)) {
      if (line.starts_with("action ")) relayed.push_back(line);
    }
    std::vector<std::string> expected;
    for (int n = 1; n <= kLines; ++n) expected.push_back("action " + std::to_string(i) + " line " + std::to_string(n));
    // Compared whole, so that a failure names the count and the last line rather than all of them.
    EXPECT_TRUE(relayed == expected) << "relayed " << relayed.size() << " of " << kLines << " lines, the last "
                                     << (relayed.empty() ? "none" : relayed.back());
    if (i % 3 != 0) {
      EXPECT_TRUE(contains(lines(log), "program failed with exit code " + std::to_string(i % 3) + " "));
    }
  }
  EXPECT_TRUE(left.empty()) << "the helper still runs";
  const double wall = std::chrono::duration<double>(lastEnded - began).count();
  const double after = std::chrono::duration<double>(helperGone - lastEnded).count();
  EXPECT_LT(after, 2.5) << "the helper was to end about a second after the last action";
  RecordProperty("actions", kActions);
  RecordProperty("wall_seconds", std::to_string(wall));
  RecordProperty("helper_gone_after_seconds", std::to_string(after));
  RecordProperty("helper_peak_kib", std::to_string(peak));
  std::printf("%d actions: %.2f s wall, helper gone %.2f s after the last, helper peak %ld KiB\n", kActions, wall,
              after, peak);
}

// The genuine launcher run by another user, without a script, sends quit when it is
// done: root's action running meanwhile ends with its own status.
TEST_F(HelperLoad, LauncherOfAnotherUserLeavesARunningActionAlone) {
  installCurrentHelper();
  const fs::path log = work() / "root.log";
  auto root = spawnLauncher(
      {"--path", script("root.sh", "echo started >&2\nsleep 2\necho finished >&2\nexit 3"), "--log", log.string()});
  for (int i = 0; i < 500 && !contains(lines(log), "started"); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(contains(lines(log), "started")) << contents(log);

  const fs::path launcher = fs::path(DORVEX_TEST_LAUNCHER);
  const fs::path bundle = worldReadableCopy(launcher.parent_path().parent_path().parent_path());
  const fs::path copy = bundle / "Contents/Linux64" / launcher.filename();
  const test_support::ScratchFolder scratch("dorvex-nobody", fs::perms::all);
  const std::string folder = scratch.text();
  ProcessOptions options;
  options.asUser = "nobody";
  options.workingDirectory = folder;
  options.timeout = 20s;
  Environment environment = bus().environment();
  environment["HOME"] = folder;
  const ProcessResult other = runProcess({copy.string(), "--log", folder + "/nobody.log"}, environment, options);
  const std::string otherLog = contents(folder + "/nobody.log");
  EXPECT_EQ(other.exitStatus, 255) << otherLog << other.err;
  EXPECT_TRUE(otherLog.find("no path is recieved") != std::string::npos) << otherLog;

  const std::optional<ProcessResult> result = root->wait(20s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitStatus, 255) << contents(log);
  EXPECT_TRUE(contains(lines(log), "finished")) << contents(log);
  EXPECT_EQ(lines(log).back(), "program failed with exit code 3 ") << contents(log);
}

}  // namespace
}  // namespace dorvex::test
