// A helper copy that is not the team's: refused by the genuine launcher, as root and as
// another user, before anything is installed and before pkexec is run.
#include <sys/stat.h>

#include <fstream>

#include "launcher_fixture.hpp"
#include "platform/system/build_settings.hpp"
#include "platform/system/status.hpp"

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;

// What an attacker would put into the bundle: the helper signed by a self-signed leaf
// with the team's OU, naming the launcher as its client by the identifier alone.
void acceptAnyLauncher(platform::Value::Dictionary& info) {
  info["SMAuthorizedClients"] = platform::Value(
      platform::Value::Array{platform::Value("identifier \"" + std::string(settings::kLauncherIdentifier) + "\"")});
}

// The bundle's Info.plist, which no signature covers, asking for the identifier alone.
void weakenInfoPlist(const std::string& launcher) {
  const fs::path plist = fs::path(launcher).parent_path().parent_path() / "Info.plist";
  const std::string id(settings::kHelperIdentifier);
  std::ofstream(plist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                          "<key>CFBundleExecutable</key><string>DorvexHelperApplication</string>"
                          "<key>SMPrivilegedExecutables</key><dict><key>"
                       << id << "</key><string>identifier \"" << id << "\"</string></dict></dict></plist>\n";
}

class InstallTest : public LauncherTest {
 protected:
  std::string log() const { return (work() / "run.log").string(); }

  void expectNothingInstalled() {
    EXPECT_FALSE(fs::exists(installedHelper()));
    EXPECT_FALSE(fs::exists(bus().serviceDir() / (std::string(settings::kHelperIdentifier) + ".service")));
    EXPECT_FALSE(fs::exists(bus().policyDir() / (std::string(settings::kHelperIdentifier) + ".conf")));
  }

  // The install error lines of a refused helper copy.
  void expectRefusedCopy(const ProcessResult& result) {
    const std::vector<std::string> logged = lines(log());
    EXPECT_EQ(result.exitStatus, 255) << contents(log());
    EXPECT_FALSE(contains(logged, "Helper installed successfully.")) << contents(log());
    ASSERT_GE(logged.size(), 2u) << contents(log());
    const std::string& installing = logged[logged.size() - 2];
    EXPECT_EQ(installing.rfind("error while installing ", 0), 0u) << contents(log());
    EXPECT_NE(installing.find("the helper copy does not meet the launcher's requirement"), std::string::npos)
        << contents(log());
    EXPECT_EQ(logged.back().rfind("Failed to install helper with error: ", 0), 0u) << contents(log());
    expectNothingInstalled();
  }
};

TEST_F(InstallTest, RootLauncherRefusesAHelperCopyAnchoredInItsOwnRoot) {
  const struct {
    const char* name;
    bool weakInfoPlist;
  } cases[] = {{"self-signed", false}, {"self-signed-weak-info-plist", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string launcher = bundleWithEditedHelper(c.name, acceptAnyLauncher, "self-signed");
    if (c.weakInfoPlist) weakenInfoPlist(launcher);
    ProcessResult result = runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log()}, launcher);
    expectRefusedCopy(result);
  }
}

// As another user the install step would go through pkexec: a tampered copy never gets
// there, and pkexec is never looked up in PATH.
TEST_F(InstallTest, NonRootLauncherChecksTheCopyBeforePkexec) {
  const fs::path bin = work() / "bin";
  const fs::path marks = work() / "marks";
  fs::create_directories(bin);
  fs::create_directories(marks);
  fs::permissions(marks, fs::perms::all);
  const fs::path marker = marks / "pkexec-ran";
  std::ofstream(bin / "pkexec") << "#!/bin/sh\ntouch " << marker.string() << "\nexit 0\n";
  fs::permissions(bin / "pkexec", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);

  const std::string noop = script("noop.sh", "exit 0");
  const auto runAsNobody = [&](const std::string& launcher) {
    std::ofstream(log(), std::ios::trunc).flush();
    fs::permissions(log(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    Environment env = launcherEnvironment();
    env["PATH"] = bin.string() + ":/usr/bin:/bin";
    ProcessOptions options;
    options.asUser = "nobody";
    options.workingDirectory = work();
    options.timeout = std::chrono::seconds(30);
    return runProcess({launcher, "--path", noop, "--log", log()}, env, options);
  };

  const std::string tampered = bundleWithEditedHelper("tampered", acceptAnyLauncher, "self-signed");
  expectRefusedCopy(runAsNobody(tampered));
  EXPECT_FALSE(fs::exists(marker));

  // The team's copy passes the check and goes to the real pkexec, which cannot ask anyone
  // here: its refusal (exit 126 or 127) is what the log reports.
  const std::string genuine = bundleWithHelperVersion("1.1.5");
  ProcessResult result = runAsNobody(genuine);
  EXPECT_EQ(result.exitStatus, 255) << contents(log());
  EXPECT_FALSE(fs::exists(marker)) << "pkexec was taken from PATH";
  const std::string refusedByPkexec = platform::statusText(platform::status::kAuthorizationDenied) + " (error " +
                                      std::to_string(platform::status::kAuthorizationDenied) + ")";
  EXPECT_NE(contents(log()).find("error while installing " + refusedByPkexec), std::string::npos) << contents(log());
  const std::vector<std::string> logged = lines(log());
  EXPECT_EQ(std::find_if(logged.begin(), logged.end(),
                         [](const std::string& line) {
                           return line.find("does not meet the launcher's requirement") != std::string::npos;
                         }),
            logged.end())
      << contents(log());
  expectNothingInstalled();
}

// The install step lives in a module of the bundle, loaded only to install: a bundle
// whose module is missing or foreign fails the installation cleanly and installs nothing.
TEST_F(InstallTest, BundleWithoutItsInstallModuleInstallsNothing) {
  const struct {
    const char* name;
    const char* replacement;  // nullptr: the module is removed
    const char* why;
  } cases[] = {{"missing", nullptr, "cannot load "},
               {"foreign", "/lib/x86_64-linux-gnu/libz.so.1", "is not this launcher's install module"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string launcher = bundleWithEditedHelper(c.name, [](platform::Value::Dictionary&) {});
    const fs::path module = fs::path(launcher).parent_path().parent_path() / "Frameworks/DorvexBlessing.so";
    ASSERT_TRUE(fs::remove(module));
    if (c.replacement) fs::copy_file(c.replacement, module);
    ProcessResult result = runLauncher({"--path", script("noop.sh", "exit 0"), "--log", log()}, launcher);
    const std::vector<std::string> logged = lines(log());
    EXPECT_EQ(result.exitStatus, 255) << contents(log());
    ASSERT_GE(logged.size(), 2u) << contents(log());
    const std::string& installing = logged[logged.size() - 2];
    EXPECT_EQ(installing.rfind("error while installing ", 0), 0u) << contents(log());
    EXPECT_NE(installing.find(c.why), std::string::npos) << contents(log());
    EXPECT_EQ(logged.back().rfind("Failed to install helper with error: ", 0), 0u) << contents(log());
    expectNothingInstalled();
  }
}

}  // namespace
}  // namespace dorvex::test
