// A vendor's release (tests/release/make_vendor_release.sh: its own identifiers, chain and
// key) unpacked from its tarball as a host installer would, installed under a private
// root and run on a private bus; and what it refuses of the development chain.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/polkit/authorization.hpp"
#include "platform/signing/code_signature.hpp"
#include "private_bus.hpp"
#include "process.hpp"
#include "shared/protocol/helper_protocol.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;

// Runs a vendor's packaged launcher the way a host installer would and checks what it installs,
// whom its helper serves and what it refuses. The fixture gives each test a fresh scratch folder,
// a private bus and the unpacked bundle; action() then starts the launcher, and the checks read
// its exit status, its log and the files it placed. One test installs and then runs again, one
// asks the installed helper for its version from two clients that differ in their chain, and one
// swaps the helper copy inside the bundle before the launcher runs.
const fs::path kRelease = DORVEX_VENDOR_RELEASE_DIR;
const std::string kHelperId = DORVEX_VENDOR_HELPER_ID;
const std::string kLauncherId = DORVEX_VENDOR_LAUNCHER_ID;
const std::string kTool = DORVEX_CODESIGN_TOOL;
const fs::path kDev = fs::path(DORVEX_SIGNING_DIR) / "dev";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A failed ASSERT returns from this function only, so the test is marked as failed but the
// caller's next line still runs. argv needs at least two entries, because the message prints
// argv[1].
void runOrFail(const std::vector<std::string>& argv, const std::string& input = "") {
  ProcessOptions options;
  options.input = input;
  ProcessResult result = runProcess(argv, {}, options);
  ASSERT_EQ(result.exitStatus, 0) << argv[0] << " " << argv[1] << ": " << result.err;
}

class VendorRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchFolder>("dorvex-vendor-release");
    work_ = scratch_->root();
    bus_ = std::make_unique<PrivateBus>(PrivateBusOptions{.strictPolicy = true, .withPolkit = true});
    // This path comes from the platform and not from bus_->root(), unlike the paths of
    // installed(), so TearDown also removes the file by name.
    bus_->track(actionFile());
    // What the host installer carries: the tarball, unpacked where the vendor put it.
    std::vector<fs::path> tarballs;
    for (const fs::directory_entry& entry : fs::directory_iterator(kRelease / "dist")) {
      if (entry.path().string().ends_with(".tar.gz")) tarballs.push_back(entry.path());
    }
    // Stops at zero or at several tarballs, since tarballs[0] below must be the one release.
    ASSERT_EQ(tarballs.size(), 1u) << "tests/release/make_vendor_release.sh makes one tarball";
    fs::create_directories(work_ / "vendor");
    runOrFail({"tar", "-xzf", tarballs[0].string(), "-C", (work_ / "vendor").string()});
    // Only creates an empty file; action() passes its path as --abort-file on each run.
    std::ofstream(work_ / "keepalive").flush();
  }

  void TearDown() override {
    // The resets fix the order: bus first, then the action file, then the scratch folder. Left to
    // the destructors, scratch_ would go before bus_, because members are destroyed in reverse
    // order of declaration.
    bus_.reset();
    std::error_code ignored;
    // The error code keeps a failed removal from throwing out of TearDown; a file that was never
    // installed is no error at all.
    fs::remove(actionFile(), ignored);
    scratch_.reset();
  }

  static fs::path actionFile() {
    return platform::actionFilePath(kHelperId + "." + std::string(selector::kExecuteIrlFile));
  }
  fs::path bundle() const { return work_ / "vendor/DorvexHelperApplication.app"; }
  static fs::path launcherOf(const fs::path& bundle) { return bundle / "Contents/Linux64/DorvexHelperApplication"; }
  fs::path log() const { return work_ / "action.log"; }
  // relative_path() drops the leading slash. Joining an absolute path would discard the root: with
  // it, "/usr/local/libexec/dorvex" lands below bus_->root(), without it the check would look at
  // the real /usr/local.
  fs::path installed(const std::string& folder, const std::string& name) const {
    return bus_->root() / fs::path(folder).relative_path() / name;
  }

  // Each call overwrites the same action.sh, so a test has one script at a time. The stream is a
  // temporary, closed at the end of its statement, so the file is complete before the path is
  // returned.
  std::string script(const std::string& body) {
    const fs::path path = work_ / "action.sh";
    std::ofstream(path) << "#!/bin/bash\n" << body << "\n";
    return path.string();
  }

  // One action of the launcher in `bundle`, as a host installer runs it.
  ProcessResult action(const fs::path& bundle, const std::string& scriptPath, ProcessOptions options = {},
                       Environment extra = {}) {
    // Built in layers: the bus's variables, then USER and HOME, then `extra`, which wins over
    // both. That is how a test can put its own PATH in front.
    Environment env = bus_->environment();
    env["USER"] = "tester";
    env["HOME"] = work_.string();
    for (const auto& [name, value] : extra) env[name] = value;
    // The folder and the time limit are set here whatever the caller passed; other options, such
    // as asUser, are kept.
    options.workingDirectory = work_;
    options.timeout = std::chrono::seconds(30);
    return runProcess({launcherOf(bundle).string(), "--path", scriptPath, "--abort-file",
                       (work_ / "keepalive").string(), "--log", log().string()},
                      env, options);
  }

  // Looks for the helper's executable, its bus service file and its bus policy, the three things a
  // finished installation leaves under the private bus.
  void expectNothingInstalled() {
    EXPECT_FALSE(fs::exists(installed("/usr/local/libexec/dorvex", kHelperId)));
    EXPECT_FALSE(fs::exists(bus_->serviceDir() / (kHelperId + ".service")));
    EXPECT_FALSE(fs::exists(bus_->policyDir() / (kHelperId + ".conf")));
  }

  // `file` signed with the build's development chain as `identifier`, at `to`.
  fs::path devSigned(const fs::path& file, const fs::path& to, const std::string& identifier) {
    fs::create_directories(to.parent_path());
    // A file may be signed in place (`file` equal to `to`), as the tampered bundle's helper is;
    // copy_file onto itself would be an error.
    if (file != to) fs::copy_file(file, to, fs::copy_options::overwrite_existing);
    runOrFail({kTool, "sign", "--key", (kDev / "leaf.key").string(), "--cert", (kDev / "leaf.pem").string(),
               "--identifier", identifier, "--chain", (kDev / "inter.pem").string(), (kDev / "root.pem").string(),
               to.string()});
    return to;
  }

  std::unique_ptr<PrivateBus> bus_;
  std::unique_ptr<test_support::ScratchFolder> scratch_;
  fs::path work_;
};

TEST_F(VendorRelease, OneActionInstallsTheVendorsHelperAndRunsTheScript) {
  // The C++ string leaves $USER alone; bash expands it at run time to "tester", the value action()
  // sets. The line goes to stderr, so finding it in the log shows that the script's error output
  // gets there.
  const std::string run = script("echo \"vendor script ran as $USER\" >&2\nexit 0");
  ProcessResult first = action(bundle(), run);
  const std::string logged = readFile(log());
  ASSERT_EQ(first.exitStatus, 0) << logged << first.err;
  EXPECT_TRUE(has(logged, "Helper installed successfully.")) << logged;
  EXPECT_TRUE(has(logged, "vendor script ran as tester")) << logged;

  // Every name of the installation follows the vendor's helper identifier.
  const fs::path helper = installed("/usr/local/libexec/dorvex", kHelperId);
  ASSERT_TRUE(fs::exists(helper));
  // The line break after the identifier makes the match exact: a longer name that merely begins
  // with it would not pass.
  EXPECT_TRUE(has(readFile(bus_->serviceDir() / (kHelperId + ".service")), "Name=" + kHelperId + "\n"));
  EXPECT_TRUE(has(readFile(bus_->policyDir() / (kHelperId + ".conf")), "<allow own=\"" + kHelperId + "\"/>"));
  // No closing quote here, because the action's id goes on after this part with the rest of the
  // selector.
  EXPECT_TRUE(has(readFile(actionFile()), "<action id=\"" + kHelperId + ".executeIrlFileWithPath"));
  std::optional<platform::StaticCode> code;
  ASSERT_EQ(platform::StaticCode::open(helper, &code), platform::status::kSuccess);
  platform::SigningInformation info;
  ASSERT_EQ(code->checkValidityAndCopySigningInformation(&info), platform::status::kSuccess);
  EXPECT_EQ(info.identifier, std::optional<std::string>(kHelperId));
  // Leaf, intermediate and root. The ASSERT also guards the index below, where certificates[0] is
  // the leaf that carries the vendor's team.
  ASSERT_EQ(info.certificates.size(), 3u);
  EXPECT_EQ(info.certificates[0].organizationalUnit(), DORVEX_VENDOR_TEAM_ID);

  // The next action finds it current.
  ProcessResult second = action(bundle(), run);
  EXPECT_EQ(second.exitStatus, 0) << readFile(log());
  // The first run logged this very message, so the check also relies on each action starting its
  // log anew instead of appending.
  EXPECT_FALSE(has(readFile(log()), "Helper installed successfully.")) << readFile(log());
}

TEST_F(VendorRelease, TheVendorsHelperRefusesTheDevelopmentChainsClient) {
  // Installs the helper first: without it both clients would fail, and the refusal would prove
  // nothing about chains.
  ASSERT_EQ(action(bundle(), script("exit 0")).exitStatus, 0) << readFile(log());
  // The test client, with the vendor's launcher identifier: only the chain tells them apart.
  const fs::path good = fs::path(DORVEX_TEST_CLIENTS) / "good";
  const fs::path dev = devSigned(good, work_ / "clients/dev", kLauncherId);
  const fs::path vendor = work_ / "clients/vendor";
  // copy_file makes no folders; "clients" exists because devSigned() above has already created it,
  // so these two steps cannot change places.
  fs::copy_file(good, vendor);
  const fs::path leaf = kRelease / "chain/leaf";
  // The vendor's leaf key has a passphrase. Descriptor 0 is the tool's standard input, which
  // runOrFail() fills with the content of leaf.pass.
  runOrFail({kTool, "sign", "--key", (leaf / "leaf.key").string(), "--cert", (leaf / "leaf.pem").string(),
             "--identifier", kLauncherId, "--chain", (leaf / "inter.pem").string(), (leaf / "root.pem").string(),
             "--passphrase-fd", "0", vendor.string()},
            readFile(kRelease / "chain/leaf.pass"));

  const auto version = [&](const fs::path& client) {
    return runProcess({client.string(), "--helper", kHelperId, "version"}, bus_->environment());
  };
  ProcessResult refused = version(dev);
  EXPECT_TRUE(has(refused.out, "error: ") && has(refused.out, "AccessDenied")) << refused.out << refused.err;
  EXPECT_FALSE(has(refused.out, "version: ")) << refused.out;
  // The counterpart to the refusal: same program, same identifier, same helper, and now an answer.
  // So the refusal came from the chain and not from a helper that was not running.
  ProcessResult accepted = version(vendor);
  EXPECT_TRUE(has(accepted.out, std::string("version: ") + DORVEX_HELPER_VERSION_OF_TESTS))
      << accepted.out << accepted.err;
}

// The vendor's launcher checks its helper copy against the vendor's root before anyone
// could be asked for a password: as root, and as a user for whom pkexec would ask.
TEST_F(VendorRelease, TheVendorsLauncherRefusesAHelperCopyOfTheDevelopmentChainBeforeAnyPrompt) {
  const fs::path tampered = work_ / "tampered/DorvexHelperApplication.app";
  // A recursive fs::copy creates the bundle's own folder but not the ones above it.
  fs::create_directories(tampered.parent_path());
  fs::copy(bundle(), tampered, fs::copy_options::recursive);
  const fs::path copy = tampered / "Contents/Library/LaunchServices" / kHelperId;
  // Signed in place under the right identifier, so the copy is validly signed and only its chain
  // is wrong.
  devSigned(copy, copy, kHelperId);

  const fs::path bin = work_ / "bin";
  const fs::path marker = work_ / "marks/pkexec-ran";
  fs::create_directories(bin);
  fs::create_directories(marker.parent_path());
  // The fake pkexec runs as nobody and must be able to create the marker here; otherwise a missing
  // marker would not show that it never ran.
  fs::permissions(marker.parent_path(), fs::perms::all);
  std::ofstream(bin / "pkexec") << "#!/bin/sh\ntouch " << marker.string() << "\nexit 0\n";
  // 0777 without the write bits of group and others gives 0755.
  fs::permissions(bin / "pkexec", fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  const std::string noop = script("exit 0");
  const auto asNobody = [&](const fs::path& which) {
    // Empties the log, so that the checks see this run only, and opens it to nobody: 0777 without
    // the three execute bits is 0666.
    std::ofstream(log(), std::ios::trunc).flush();
    fs::permissions(log(), fs::perms::all & ~(fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec));
    ProcessOptions options;
    options.asUser = "nobody";
    // The fake pkexec comes first on PATH, so a lookup by name would find it and leave the marker.
    return action(which, noop, options, {{"PATH", bin.string() + ":/usr/bin:/bin"}});
  };
  const std::string refusal =
      "the helper copy does not meet the launcher's requirement: anchor apple generic: the chain ends in "
      "\"/O=Dorvex Development/CN=Dorvex Development Root CA\"";

  // The root case runs as the test's own user with the bus's environment; only the nobody case
  // changes user and PATH.
  const struct {
    const char* name;
    bool asNobody;
  } cases[] = {{"root", false}, {"nobody", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult result = c.asNobody ? asNobody(tampered) : action(tampered, noop);
    const std::string logged = readFile(log());
    EXPECT_EQ(result.exitStatus, 255) << logged;
    EXPECT_TRUE(has(logged, "error while installing ") && has(logged, refusal)) << logged;
    EXPECT_FALSE(fs::exists(marker));
    expectNothingInstalled();
  }

  // The vendor's own copy passes the same check and goes on to the real pkexec, which
  // has no one to ask here: the refusal above came before it.
  ProcessResult genuine = asNobody(bundle());
  // The status is 255 here as well, so it cannot tell the two outcomes apart; the absence of the
  // refusal in the log does.
  EXPECT_EQ(genuine.exitStatus, 255) << readFile(log());
  EXPECT_FALSE(has(readFile(log()), "does not meet")) << readFile(log());
  EXPECT_FALSE(fs::exists(marker)) << "pkexec was taken from PATH";
  expectNothingInstalled();
}

}  // namespace
}  // namespace dorvex::test
