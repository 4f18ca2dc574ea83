// The log of one run: replaced at the first line, pieces as the helper sends them,
// standard output when the file cannot be written, the first "--log" counts.
#include <fstream>

#include "launcher_fixture.hpp"

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;

class LoggingTest : public LauncherTest {
 protected:
  // Only names the path: no file is there until a test or the launcher writes one.
  std::string log() const { return (work() / "run.log").string(); }
};

TEST_F(LoggingTest, OldLogIsReplacedByTheFirstLine) {
  // Longer than the new log on purpose: writing over the start without truncating would leave dots
  // behind for the last check to find. The temporary stream closes at the end of the statement,
  // before the launcher starts.
  std::ofstream(log()) << "a line of an earlier run\nand another one, longer than this run's log will be"
                       << std::string(4096, '.') << "\n";
  ProcessResult result = runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log()});
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> logged = lines(log());
  ASSERT_FALSE(logged.empty());
  // rfind from position 0 matches only at the start, so the error text after the prefix may vary.
  EXPECT_EQ(logged[0].rfind("Helper connection was closed with error: ", 0), 0u) << contents(log());
  EXPECT_EQ(contents(log()).find("earlier run"), std::string::npos);
  EXPECT_EQ(contents(log()).find("...."), std::string::npos);
}

TEST_F(LoggingTest, HelperPiecesAreLoggedAsSent) {
  // Keeps installation messages out of this run's log, which is compared whole below.
  installCurrentHelper();
  // Pauses keep the pieces apart; the end of the stream is an empty piece.
  const std::string path =
      script("pieces.sh", "printf 'with line feed\\n' >&2; sleep 0.3; printf 'without' >&2; sleep 0.3");
  ProcessResult result = runLauncher({"--path", path, "--log", log()});
  EXPECT_EQ(result.exitStatus, 0);
  // One line feed follows each piece: "with line feed\n" ends in two, "without" in one, and the
  // empty last piece adds none.
  EXPECT_EQ(contents(log()), "with line feed\n\nwithout\n");
}

TEST_F(LoggingTest, UnwritableLogGoesToStandardOutput) {
  const std::string missing = (work() / "no-such-folder" / "run.log").string();
  ProcessResult result =
      runLauncher({"--path", script("talk.sh", "echo 'from the script' >&2; exit 1"), "--log", missing});
  // The script's own status, 1, shows only in the message; the launcher exits with 255.
  EXPECT_EQ(result.exitStatus, 255);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_NE(result.out.find("Helper installed successfully.\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("from the script\n\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("program failed with exit code 1 \n"), std::string::npos) << result.out;
}

TEST_F(LoggingTest, FirstLogKeyCounts) {
  const std::string second = (work() / "second.log").string();
  ProcessResult result = runLauncher({"--log", log(), "--path", script("noop.sh", "exit 0"), "--log", second});
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_TRUE(contains(lines(log()), "Helper installed successfully.")) << contents(log());
  // The second path is writable too, so its absence means the key was ignored.
  EXPECT_FALSE(fs::exists(second));
}

}  // namespace
}  // namespace dorvex::test
