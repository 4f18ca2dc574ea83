// Installing over a helper that is running: the launcher's action after the installation
// reaches the new helper, and the old one finishes the script it runs for its client.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "launcher_fixture.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class RunningHelperTest : public LauncherTest {
 protected:
  std::string log() const { return (work() / "run.log").string(); }

  // The installed helper replaced by the helper copy of `launcher`'s bundle, as an
  // installation by that launcher would do.
  void installCopyOf(const std::string& launcher) {
    const fs::path copy = fs::path(launcher).parent_path().parent_path() / "Library/LaunchServices" /
                          std::string(settings::kHelperIdentifier);
    const fs::path next = installedHelper().string() + ".next";
    fs::copy_file(copy, next);
    fs::rename(next, installedHelper());
  }

  // A client of the running helper, signed as `fixture`, whose script waits for the file
  // `release` (20 s at most) and writes the pid of the helper that runs it.
  std::unique_ptr<SpawnedProcess> holdingClient(const std::string& fixture, const fs::path& started,
                                                const fs::path& release) {
    const std::string held =
        script("held.sh", "echo $PPID > " + started.string() + ".tmp; mv " + started.string() + ".tmp " +
                              started.string() + "\nfor i in $(seq 400); do [ -e " + release.string() +
                              " ] && break; sleep 0.05; done\necho held done >&2");
    return std::make_unique<SpawnedProcess>(
        std::vector<std::string>{(fs::path(DORVEX_TEST_CLIENTS) / fixture).string(), "run", held, "/root", "root"},
        bus().environment());
  }
};

// The helper installed first is held running by a client whose script started before the
// installation: an older version of the same chain (found older and replaced), or the same
// version of another chain (it refuses the launcher's version query, as a helper of
// another vendor's certificates does).
TEST_F(RunningHelperTest, ActionAfterTheInstallationReachesTheNewHelperAndTheOldOneFinishes) {
  const struct {
    const char* name;
    const char* clientFixture;  // signed with the running helper's chain
    std::size_t connectionErrors;
  } cases[] = {{"older version", "good", 0}, {"other chain", "other-team", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The build's launcher, or an older one, installs; the other chain's copy is put in place
    // by hand, as its own launcher would (the install step takes only copies of its anchor).
    const std::string first = c.connectionErrors == 0 ? bundleWithHelperVersion("1.1.4") : std::string();
    ASSERT_EQ(runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log()}, first).exitStatus, 0)
        << contents(log());
    if (c.connectionErrors > 0)
      installCopyOf(bundleWithEditedHelper(
          "other-chain", [](platform::Value::Dictionary&) {}, "other-team"));
    waitForNoHelper();

    const fs::path started = work() / "held.pid", release = work() / "release";
    fs::remove(started);
    fs::remove(release);
    auto holding = holdingClient(c.clientFixture, started, release);
    pid_t oldHelper = 0;
    for (int i = 0; i < 500 && !oldHelper; ++i) {
      std::ifstream(started) >> oldHelper;
      if (!oldHelper) std::this_thread::sleep_for(10ms);
    }
    ASSERT_GT(oldHelper, 0) << "the held script never started: " << holding->out() << holding->err();

    const fs::path ranBy = work() / "new.pid";
    const ProcessResult result = runLauncher(
        {"--path", script("new.sh", "echo \"$PPID $(readlink /proc/$PPID/exe)\" > " + ranBy.string()), "--log", log()});
    std::ofstream(release).put('\n');
    const std::vector<std::string> logged = lines(log());
    EXPECT_EQ(result.exitStatus, 0) << contents(log());
    // As a first installation reads: at most the one refused version query, no error after.
    const auto installedAt = std::find(logged.begin(), logged.end(), "Helper installed successfully.");
    ASSERT_NE(installedAt, logged.end()) << contents(log());
    const auto isConnectionError = [](const std::string& line) {
      return line.starts_with("Helper connection was closed with error: ");
    };
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(logged.begin(), installedAt, isConnectionError)),
              c.connectionErrors)
        << contents(log());
    EXPECT_EQ(std::count_if(installedAt, logged.end(), isConnectionError), 0) << contents(log());
    EXPECT_FALSE(contains(logged, "couldn't generate connection")) << contents(log());

    pid_t newHelper = 0;
    std::string newExecutable;
    std::ifstream(ranBy) >> newHelper >> newExecutable;
    EXPECT_GT(newHelper, 0) << "the action's script did not run";
    EXPECT_NE(newHelper, oldHelper) << "the action was run by the helper that was replaced";
    EXPECT_EQ(newExecutable, installedHelper().string());

    const std::optional<ProcessResult> held = holding->wait(20s);
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->out.find("stderr: held done\\n") != std::string::npos) << held->out << held->err;
    EXPECT_TRUE(held->out.find("status: 0") != std::string::npos) << held->out << held->err;
    EXPECT_TRUE(waitGone(oldHelper, 2500ms)) << "the old helper still runs after its last client went";
    waitForNoHelper();
  }
}

}  // namespace
}  // namespace dorvex::test
