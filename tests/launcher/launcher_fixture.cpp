#include "launcher_fixture.hpp"

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/polkit/authorization.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "platform/system/build_settings.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace fs = std::filesystem;

namespace dorvex::test {
namespace {

const std::string kBundleLauncher = DORVEX_TEST_LAUNCHER;

// Goes up three levels: X.app/Contents/Linux64/launcher gives X.app.
fs::path bundleOf(const fs::path& launcher) { return launcher.parent_path().parent_path().parent_path(); }

fs::path polkitActionFile() {
  return platform::actionFilePath(std::string(settings::kHelperIdentifier) + "." +
                                  std::string(selector::kExecuteIrlFile));
}

// Returns nothing because ASSERT_TRUE needs a void function. A failure marks the test as failed
// but leaves only this function, so the caller carries on. The message reads argv[1], so pass at
// least two elements.
void runOrFail(const std::vector<std::string>& argv) {
  ProcessResult result = runProcess(argv);
  ASSERT_TRUE(result.succeeded()) << argv[0] << " " << argv[1] << ": " << result.err;
}

}  // namespace

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

void LauncherTest::SetUp() {
  scratch_ = std::make_unique<test_support::ScratchFolder>("dorvex-launcher-test");
  work_ = scratch_->root();
  // The real system bus policy: the installed policy file must let the helper and
  // the launcher talk.
  bus_ = std::make_unique<PrivateBus>(PrivateBusOptions{.strictPolicy = true, .withPolkit = true});
  bus_->track(polkitActionFile());
}

void LauncherTest::TearDown() {
  bus_.reset();
  std::error_code ignored;
  fs::remove(polkitActionFile(), ignored);
  scratch_.reset();
}

ProcessResult LauncherTest::runLauncher(const std::vector<std::string>& args, const std::string& launcher) {
  std::vector<std::string> argv{launcher.empty() ? kBundleLauncher : launcher};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDirectory = work_;
  options.timeout = std::chrono::seconds(30);
  return runProcess(argv, launcherEnvironment(), options);
}

Environment LauncherTest::launcherEnvironment() const {
  Environment env = bus_->environment();
  env["USER"] = "tester";
  env["HOME"] = work_.string();
  return env;
}

std::unique_ptr<SpawnedProcess> LauncherTest::spawnLauncher(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kBundleLauncher};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.workingDirectory = work_;
  return std::make_unique<SpawnedProcess>(argv, launcherEnvironment(), options);
}

// The file gets no execute bit, so it has to be run through an interpreter. It is closed before
// the path is returned.
std::string LauncherTest::script(const std::string& name, const std::string& body) {
  const fs::path path = work_ / name;
  std::ofstream(path) << "#!/bin/bash\n" << body << "\n";
  return path.string();
}

// A missing file gives no lines, so a log can be polled before it exists. A final newline adds no
// empty entry: "a\nb\n" gives a and b, and back() is the last line logged.
std::vector<std::string> LauncherTest::lines(const fs::path& file) {
  std::vector<std::string> result;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) result.push_back(line);
  return result;
}

std::string LauncherTest::contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void LauncherTest::installCurrentHelper() {
  const std::string log = (work_ / "install.log").string();
  ProcessResult result = runLauncher({"--path", script("install-noop.sh", "exit 0"), "--log", log});
  ASSERT_EQ(result.exitStatus, 0) << contents(log) << result.err;
  // Exit status 0 tells only that the script ran well; this line shows that an installation took
  // place.
  ASSERT_TRUE(contains(lines(log), "Helper installed successfully.")) << contents(log);
}

std::string LauncherTest::bundleWithHelperVersion(const std::optional<std::string>& version) {
  std::string folder = "v";
  folder += version.value_or("-none");
  return bundleWithEditedHelper(folder, [&](platform::Value::Dictionary& info) {
    if (version) {
      info["CFBundleShortVersionString"] = *version;
      info["CFBundleVersion"] = *version;
    } else {
      // Only this key goes; CFBundleVersion keeps its value.
      info.erase("CFBundleShortVersionString");
    }
  });
}

// Use each name once per test: copying onto an existing bundle throws, as no overwrite option is
// given.
std::string LauncherTest::bundleWithEditedHelper(const std::string& name,
                                                 const std::function<void(platform::Value::Dictionary&)>& edit,
                                                 const std::string& chain) {
  const fs::path copy = work_ / name / bundleOf(kBundleLauncher).filename();
  fs::create_directories(copy.parent_path());
  fs::copy(bundleOf(kBundleLauncher), copy, fs::copy_options::recursive);
  const fs::path helper = copy / "Contents/Library/LaunchServices" / std::string(settings::kHelperIdentifier);

  std::optional<platform::Value> info = platform::copyEmbeddedPropertyList(helper.string());
  EXPECT_TRUE(info && info->asDictionary());
  if (!info || !info->asDictionary()) return {};
  platform::Value::Dictionary edited = *info->asDictionary();
  edit(edited);
  const fs::path plist = copy.parent_path() / "helper-info.plist";
  std::ofstream(plist) << platform::writePropertyList(platform::Value(edited));

  const fs::path keys = fs::path(DORVEX_SIGNING_DEV_DIR).parent_path() / chain;
  std::vector<std::string> sign{DORVEX_CODESIGN_TOOL,
                                "sign",
                                "--key",
                                (keys / "leaf.key").string(),
                                "--cert",
                                (keys / "leaf.pem").string(),
                                "--identifier",
                                std::string(settings::kHelperIdentifier)};
  // A chain folder without inter.pem signs with the leaf alone.
  if (fs::exists(keys / "inter.pem")) {
    sign.insert(sign.end(), {"--chain", (keys / "inter.pem").string(), (keys / "root.pem").string()});
  }
  sign.push_back(helper.string());
  // The property list goes in before signing, since a change made afterwards would no longer match
  // the signature.
  runOrFail({DORVEX_CODESIGN_TOOL, "set-info-plist", helper.string(), plist.string()});
  runOrFail(sign);
  return (copy / "Contents/Linux64" / fs::path(kBundleLauncher).filename()).string();
}

void LauncherTest::waitForNoHelper() {
  for (int i = 0; i < 300 && bus().ownerPid(std::string(settings::kHelperIdentifier)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(bus().ownerPid(std::string(settings::kHelperIdentifier)));
}

fs::path LauncherTest::installedHelper() const {
  // An absolute right-hand path would replace the root: /tmp/r joined with /usr/x is /usr/x, but
  // with usr/x it is /tmp/r/usr/x.
  return bus_->root() / fs::path(settings::kHelperInstallDir).relative_path() /
         std::string(settings::kHelperIdentifier);
}

}  // namespace dorvex::test
