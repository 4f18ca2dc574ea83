// The version check: installed helper against the copy in the bundle, as plain text.
#include "launcher_fixture.hpp"
#include "platform/signing/elf_sections.hpp"

namespace dorvex::test {
namespace {

struct VersionCase {
  const char* name;
  const char* installed;  // the version installed first; null: none in its property list
  const char* copy;       // the version in the bundle that runs next
  bool installs;          // the second run installs its copy
  bool newer;             // the second run finds the installed helper newer
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class VersionTest : public LauncherTest, public ::testing::WithParamInterface<VersionCase> {
 protected:
  // The build's bundle for its own version, a re-signed copy for any other.
  std::string launcherFor(const char* version) {
    if (!version) return bundleWithHelperVersion(std::nullopt);
    return std::string(version) == "1.1.5" ? std::string() : bundleWithHelperVersion(version);
  }
};

TEST_P(VersionTest, InstalledAgainstCopy) {
  const VersionCase& c = GetParam();
  const std::string first = (work() / "first.log").string();
  const std::string second = (work() / "second.log").string();
  const std::string noop = script("noop.sh", "exit 0");

  ProcessResult setUp = runLauncher({"--path", noop, "--log", first}, launcherFor(c.installed));
  ASSERT_EQ(setUp.exitStatus, 0) << contents(first);
  ASSERT_TRUE(contains(lines(first), "Helper installed successfully.")) << contents(first);

  ProcessResult result = runLauncher({"--path", noop, "--log", second}, launcherFor(c.copy));
  const std::vector<std::string> logged = lines(second);
  EXPECT_EQ(contains(logged, "Helper installed successfully."), c.installs) << contents(second);
  if (c.newer) {
    EXPECT_EQ(result.exitStatus, 255);
    EXPECT_EQ(logged.back(), "installed helper is newer than current helper") << contents(second);
    EXPECT_EQ(result.err, "installed helper is newer than current helper");
  } else {
    EXPECT_EQ(result.exitStatus, 0) << contents(second);
  }

  std::optional<platform::Value> installed = platform::copyEmbeddedPropertyList(installedHelper().string());
  ASSERT_TRUE(installed);
  const platform::Value* version = installed->find("CFBundleShortVersionString");
  const char* expected = c.installs ? c.copy : c.installed;
  if (!expected) {
    EXPECT_EQ(version, nullptr);
    return;
  }
  ASSERT_TRUE(version && version->asString());
  EXPECT_EQ(*version->asString(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionTest,
    ::testing::Values(VersionCase{"Same", "1.1.5", "1.1.5", false, false},
                      VersionCase{"InstalledOlder", "1.1.4", "1.1.5", true, false},
                      VersionCase{"InstalledNewer", "1.1.6", "1.1.5", false, true},
                      // As text, 1.1.10 sorts before 1.1.5.
                      VersionCase{"CopyOfTwoDigitsSortsFirst", "1.1.5", "1.1.10", false, true},
                      // A helper without a version answers "0": equal to a copy of "0",
                      // older than any copy starting with 1 to 9.
                      VersionCase{"InstalledWithoutVersionAnswersZero", nullptr, "0", false, false},
                      VersionCase{"InstalledWithoutVersionIsOlder", nullptr, "1.1.5", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dorvex::test
