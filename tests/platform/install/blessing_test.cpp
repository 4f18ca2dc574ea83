// The install step on test locations: a launcher bundle assembled from signed stand-ins,
// installed under a private root, refused when a requirement fails, undone on failure.
#include "platform/install/blessing.hpp"

#include <gio/gio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bus/bus_interface.hpp"
#include "platform/polkit/authorization.hpp"
#include "platform/system/build_settings.hpp"
#include "private_bus.hpp"
#include "private_machine.hpp"
#include "shared/protocol/helper_protocol.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = DORVEX_BLESS_FIXTURES;
const std::string kRunRight =
    std::string(settings::kHelperIdentifier) + ".blessingTest." + std::string(selector::kExecuteIrlFile);

using test::readFile;

Value runRule() {
  return Value(Value::Dictionary{{"class", Value("user")}, {"group", Value("admin")}, {"version", Value(1)}});
}

// Every file below a folder, relative to it.
std::vector<std::string> filesBelow(const fs::path& folder) {
  std::vector<std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class InstallStep : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "runs as root";
    ASSERT_EQ(test::notOnPrivateMachine(), "");
    scratch_.emplace("dorvex-bless", fs::perms(0700));
    folder_ = scratch_->root();
    bundle_ = folder_ / "DorvexHelperApplication.app";
    useRoot(folder_ / "root");
    ::unsetenv("PKEXEC_UID");
    authorizationRightRemove(kRunRight);
  }
  void TearDown() override {
    if (folder_.empty()) return;  // SetUp stopped before it changed anything
    authorizationRightRemove(kRunRight);
    ::unsetenv(std::string(kInstallRootVariable).c_str());
  }

  void useRoot(const fs::path& root) {
    root_ = root;
    ::setenv(std::string(kInstallRootVariable).c_str(), root.c_str(), 1);
  }

  // The bundle with the given fixture variants of both executables.
  void assembleBundle(const std::string& helper, const std::string& launcher,
                      const fs::path& infoPlist = DORVEX_BLESS_LAUNCHER_INFO_PLIST) {
    fs::remove_all(bundle_);
    fs::create_directories(bundle_ / "Contents/Linux64");
    fs::create_directories(bundle_ / "Contents/Library/LaunchServices");
    fs::copy_file(infoPlist, bundle_ / "Contents/Info.plist");
    fs::copy_file(kFixtures / "launcher" / launcher, launcherPath());
    fs::copy_file(kFixtures / "helper" / helper, helperCopyPath(bundle_.string(), settings::kHelperIdentifier));
  }

  fs::path launcherPath() const { return bundle_ / "Contents/Linux64/DorvexHelperApplication"; }

  BlessRequest request() const {
    BlessRequest r;
    r.helperIdentifier = settings::kHelperIdentifier;
    r.launcherIdentifier = settings::kLauncherIdentifier;
    r.teamIdentifier = settings::kTeamIdentifier;
    r.trustAnchorSha256 = settings::kTrustAnchorSha256;
    r.launcherExecutablePath = launcherPath().string();
    r.locations = {std::string(settings::kHelperInstallDir), std::string(settings::kDBusServiceDir),
                   std::string(settings::kDBusPolicyDir), std::string(settings::kPolkitActionDir)};
    r.runRightName = kRunRight;
    r.runRightDescription = "dorvexHelper wants to run the command ";
    r.runRightRule = runRule();
    return r;
  }

  fs::path installedHelper() const {
    return root_ / fs::path(settings::kHelperInstallDir).relative_path() / std::string(settings::kHelperIdentifier);
  }
  fs::path serviceFile() const {
    return root_ / fs::path(settings::kDBusServiceDir).relative_path() /
           (std::string(settings::kHelperIdentifier) + ".service");
  }
  fs::path policyFile() const {
    return root_ / fs::path(settings::kDBusPolicyDir).relative_path() /
           (std::string(settings::kHelperIdentifier) + ".conf");
  }

  std::optional<test_support::ScratchFolder> scratch_;
  fs::path folder_, bundle_, root_;
};

// A connection of its own: GLib's shared system bus would stay bound to the first test's
// bus for every later test of the process.
GDBusConnection* connectionTo(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The bus daemon's answer to `method`, asked on a connection of its own; null if none came.
GVariant* askBus(const std::string& address, const char* method, GVariant* parameters, const char* replyType) {
  GDBusConnection* bus = connectionTo(address);
  if (!bus) {
    if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
    return nullptr;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", method, parameters, G_VARIANT_TYPE(replyType),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  g_object_unref(bus);
  return reply;
}

std::vector<std::string> activatableNames(const std::string& address) {
  std::vector<std::string> names;
  GVariant* reply = askBus(address, "ListActivatableNames", nullptr, "(as)");
  if (!reply) return names;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(reply, "(as)", &iter);
  while (g_variant_iter_next(iter, "&s", &name)) names.emplace_back(name);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return names;
}

TEST_F(InstallStep, InstallsUnderTheInstallRootAndTheBusPicksItUp) {
  test::PrivateBusOptions options;
  options.strictPolicy = true;
  options.withPolkit = false;
  test::PrivateBus bus(options);
  bus.exportEnvironment();
  useRoot(bus.root());
  assembleBundle("good", "good");

  std::string why;
  ASSERT_EQ(runInstallStep(request(), &why), 0) << why;
  EXPECT_EQ(why, "");  // not even a note: the bus reloaded

  struct stat st {};
  ASSERT_EQ(::stat(installedHelper().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(readFile(installedHelper()), readFile(kFixtures / "helper/good"));

  const std::string helperId(settings::kHelperIdentifier);
  EXPECT_EQ(readFile(serviceFile()),
            "[D-BUS Service]\nName=" + helperId + "\nExec=" + installedHelper().string() + "\nUser=root\n");
  const std::string policy = readFile(policyFile());
  EXPECT_NE(policy.find("<allow own=\"" + helperId + "\"/>"), std::string::npos);
  EXPECT_NE(policy.find("send_interface=\"" + std::string(settings::kLauncherIdentifier) + "\""), std::string::npos);
  EXPECT_NE(policy.find("send_destination=\"" + helperId + "\" send_interface=\"org.freedesktop.DBus.Introspectable\""),
            std::string::npos);

  Value rule;
  ASSERT_EQ(authorizationRightGet(kRunRight, &rule), status::kSuccess);
  EXPECT_EQ(rule, runRule());

  const std::vector<std::string> names = activatableNames(bus.address());
  EXPECT_NE(std::find(names.begin(), names.end(), helperId), names.end());
  // No temporary or backup file stays beside what was installed.
  EXPECT_EQ(filesBelow(installedHelper().parent_path()), std::vector<std::string>{helperId});
  EXPECT_EQ(filesBelow(serviceFile().parent_path()), std::vector<std::string>{helperId + ".service"});

  // A second run replaces the installation in place.
  ASSERT_EQ(runInstallStep(request(), &why), 0) << why;
  EXPECT_EQ(filesBelow(installedHelper().parent_path()), std::vector<std::string>{helperId});
}

// A helper of the file being replaced, holding the name on a thread of its own. It gives
// the name up when a call reaches it, as a helper does that then finds its file replaced,
// or, with releaseAfter, that long after it took the name whatever comes, as the watch of
// its file tells an older helper.
class RunningOldHelper {
 public:
  explicit RunningOldHelper(const std::string& address,
                            std::optional<std::chrono::milliseconds> releaseAfter = std::nullopt)
      : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)), releaseAfter_(releaseAfter) {
    std::promise<void> ready;
    thread_ = std::thread([&] {
      g_main_context_push_thread_default(context_);
      serve(address);
      ready.set_value();
      if (owned) g_main_loop_run(loop_);
      if (connection_) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
      g_main_context_pop_thread_default(context_);
    });
    ready.get_future().wait();
  }
  ~RunningOldHelper() {
    g_main_context_invoke(
        context_,
        +[](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    if (connection_) g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool owned = false;
  std::atomic<bool> called{false};

 private:
  void serve(const std::string& address) {
    connection_ = connectionTo(address);
    if (!connection_) return;
    const std::string helperId(settings::kHelperIdentifier);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(bus::helperIntrospectionXml(helperId).c_str(), nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* old = static_cast<RunningOldHelper*>(self);
          old->called = true;
          if (!old->releaseAfter_) old->releaseName();
          g_object_unref(invocation);
        },
        nullptr,
        nullptr,
        {}};
    g_dbus_connection_register_object(connection_, bus::helperObjectPath(helperId).c_str(), node->interfaces[0],
                                      &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply =
        g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", helperId.c_str(), 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply) return;
    owned = true;
    g_variant_unref(reply);
    if (releaseAfter_) {
      GSource* later = g_timeout_source_new(static_cast<guint>(releaseAfter_->count()));
      g_source_set_callback(
          later,
          +[](gpointer self) -> gboolean {
            static_cast<RunningOldHelper*>(self)->releaseName();
            return G_SOURCE_REMOVE;
          },
          this, nullptr);
      g_source_attach(later, context_);
      g_source_unref(later);
    }
  }
  void releaseName() {
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", std::string(settings::kHelperIdentifier).c_str()), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
  }

  GMainContext* context_;
  GMainLoop* loop_;
  std::optional<std::chrono::milliseconds> releaseAfter_;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
};

// Whether a name has an owner.
bool nameHasOwner(const std::string& address, const std::string& name) {
  GVariant* reply = askBus(address, "NameHasOwner", g_variant_new("(s)", name.c_str()), "(b)");
  if (!reply) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned;
}

// The step returns once a helper that ran from another file than the one installed has
// given up the name, so that the next connection starts the new helper: at once when
// its call makes the helper look at its file, or when the helper's own watch tells.
TEST_F(InstallStep, WaitsForARunningHelperToGiveUpTheName) {
  test::PrivateBusOptions options;
  options.withPolkit = false;
  test::PrivateBus bus(options);
  bus.exportEnvironment();
  useRoot(bus.root());
  assembleBundle("good", "good");
  const std::string helperId(settings::kHelperIdentifier);
  for (const std::optional<std::chrono::milliseconds> releaseAfter :
       {std::optional<std::chrono::milliseconds>(), std::optional(std::chrono::milliseconds(700))}) {
    SCOPED_TRACE(releaseAfter ? "gives it up on its own" : "gives it up when called");
    RunningOldHelper old(bus.address(), releaseAfter);
    ASSERT_TRUE(old.owned);
    const auto start = std::chrono::steady_clock::now();
    std::string why;
    ASSERT_EQ(runInstallStep(request(), &why), 0) << why;
    EXPECT_EQ(why, "");
    EXPECT_FALSE(nameHasOwner(bus.address(), helperId));
    EXPECT_TRUE(old.called) << "the step did not call the running helper";
    if (releaseAfter) {
      EXPECT_GE(std::chrono::steady_clock::now() - start, *releaseAfter - std::chrono::milliseconds(50));
    }
  }
}

TEST_F(InstallStep, RefusesCodeThatFailsARequirementAndWritesNothing) {
  const fs::path otherPlist = folder_ / "no-requirement.plist";
  std::ofstream(otherPlist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                               "<key>CFBundleExecutable</key><string>DorvexHelperApplication</string></dict></plist>\n";
  // A bundle's Info.plist is not signed: one that asks for nothing but the identifier.
  const fs::path weakPlist = folder_ / "weak-requirement.plist";
  std::ofstream(weakPlist) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                              "<key>SMPrivilegedExecutables</key><dict><key>"
                           << settings::kHelperIdentifier << "</key><string>identifier \""
                           << settings::kHelperIdentifier << "\"</string></dict></dict></plist>\n";
  const fs::path plist = DORVEX_BLESS_LAUNCHER_INFO_PLIST;
  const struct {
    const char* helper;
    const char* launcher;
    fs::path infoPlist;
    const char* why;
  } cases[] = {
      {"unsigned", "good", plist, "signature is not valid"},
      {"altered", "good", plist, "signature is not valid"},
      {"other-team", "good", plist, "does not meet the launcher's requirement"},
      {"other-identifier", "good", plist, "does not meet the launcher's requirement"},
      // Its chain ends in its own root, which is not the built-in anchor.
      {"self-signed", "good", plist, "does not meet the launcher's requirement"},
      {"self-signed", "good", weakPlist, "does not meet the launcher's requirement"},
      {"other-team", "good", weakPlist, "does not meet the launcher's requirement"},
      {"good", "unsigned", plist, "SMAuthorizedClients"},
      {"good", "altered", plist, "SMAuthorizedClients"},
      {"good", "other-identifier", plist, "SMAuthorizedClients"},
      {"good", "other-team", plist, "SMAuthorizedClients"},
      {"good", "self-signed", plist, "SMAuthorizedClients"},
      {"good", "good", otherPlist, "SMPrivilegedExecutables"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("helper ") + c.helper + ", launcher " + c.launcher + ", " +
                 c.infoPlist.filename().string());
    assembleBundle(c.helper, c.launcher, c.infoPlist);
    std::string why;
    EXPECT_EQ(runInstallStep(request(), &why), kInstallExitRequirementFailed);
    EXPECT_NE(why.find(c.why), std::string::npos) << why;
    EXPECT_TRUE(filesBelow(root_).empty());
    Value rule;
    EXPECT_EQ(authorizationRightGet(kRunRight, &rule), status::kAuthorizationDenied);
  }
}

TEST_F(InstallStep, FailureHalfwayRestoresThePreviousInstallation) {
  assembleBundle("good", "good");
  // An older installation, and a policy path the step cannot replace.
  fs::create_directories(installedHelper().parent_path());
  fs::create_directories(serviceFile().parent_path());
  fs::create_directories(policyFile());
  std::ofstream(installedHelper()) << "old helper";
  std::ofstream(serviceFile()) << "old service";
  std::unique_ptr<AuthorizationRef> ref;
  ASSERT_EQ(AuthorizationRef::create({}, 0, &ref), status::kSuccess);
  const Value oldRule(Value::Dictionary{{"class", Value("user")}, {"group", Value("admin")}, {"version", Value(0)}});
  ASSERT_EQ(authorizationRightSet(*ref, kRunRight, oldRule, "old"), status::kSuccess);
  const std::vector<std::string> before = filesBelow(root_);

  std::string why;
  EXPECT_EQ(runInstallStep(request(), &why), kInstallExitFailed);
  EXPECT_NE(why.find(policyFile().string()), std::string::npos) << why;
  EXPECT_EQ(readFile(installedHelper()), "old helper");
  EXPECT_EQ(readFile(serviceFile()), "old service");
  EXPECT_EQ(filesBelow(root_), before);
  Value rule;
  ASSERT_EQ(authorizationRightGet(kRunRight, &rule), status::kSuccess);
  EXPECT_EQ(rule, oldRule);

  // On a clean system the folders it made go as well; the action write is the one that fails.
  fs::remove_all(root_);
  authorizationRightRemove(kRunRight);
  BlessRequest badRight = request();
  badRight.runRightRule = Value("no-such-rule");
  EXPECT_EQ(runInstallStep(badRight, &why), kInstallExitFailed);
  EXPECT_NE(why.find(kRunRight), std::string::npos) << why;
  EXPECT_FALSE(fs::exists(root_)) << ::testing::PrintToString(filesBelow(root_));
  EXPECT_EQ(authorizationRightGet(kRunRight, &rule), status::kAuthorizationDenied);
}

TEST_F(InstallStep, RefusesBadRequests) {
  assembleBundle("good", "good");
  BlessRequest notBusName = request();
  notBusName.helperIdentifier = "com.dorvex.test.Helper\n<evil/>";
  BlessRequest noBundle = request();
  noBundle.launcherExecutablePath = (folder_ / "DorvexHelperApplication").string();
  BlessRequest oddLocation = request();
  oddLocation.locations.dbusServiceDir = "/usr/share/dbus-1/system services";
  for (const BlessRequest& r : {notBusName, noBundle, oddLocation}) {
    std::string why;
    EXPECT_EQ(runInstallStep(r, &why), kInstallExitFailed);
    EXPECT_FALSE(why.empty());
  }
  EXPECT_TRUE(filesBelow(root_).empty());
}

// Runs body in a child as nobody; its exit status.
template <typename Body>
int asNobody(Body body) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    ::_exit(body());
  }
  int waitStatus = 0;
  ::waitpid(child, &waitStatus, 0);
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
}

TEST_F(InstallStep, InstallRootCountsOnlyForRootOutsidePkexec) {
  const InstallLocations defaults = request().locations;
  const InstallLocations moved = effectiveInstallLocations(defaults);
  EXPECT_EQ(moved.helperDir, root_.string() + defaults.helperDir);
  EXPECT_EQ(moved.dbusServiceDir, root_.string() + "/usr/local/share/dbus-1/system-services");
  EXPECT_EQ(moved.dbusPolicyDir, root_.string() + "/etc/dbus-1/system.d");
  EXPECT_EQ(moved.polkitActionDir, "/usr/share/polkit-1/actions");

  EXPECT_EQ(asNobody([&] { return effectiveInstallLocations(defaults).helperDir == defaults.helperDir ? 0 : 1; }), 0);
  ::setenv("PKEXEC_UID", "1000", 1);
  EXPECT_EQ(effectiveInstallLocations(defaults).helperDir, defaults.helperDir);
  ::unsetenv("PKEXEC_UID");

  // Not root: the step refuses before it looks at anything.
  assembleBundle("good", "good");
  EXPECT_EQ(asNobody([&] { return runInstallStep(request(), nullptr); }), kInstallExitNotPermitted);
  EXPECT_TRUE(filesBelow(root_).empty());
}

TEST_F(InstallStep, HugeOrSpecialHelperCopyIsRefusedUnread) {
  assembleBundle("good", "good");
  const fs::path copy = helperCopyPath(bundle_.string(), settings::kHelperIdentifier);
  const std::function<void()> replacements[] = {
      [&] { fs::resize_file(copy, std::uintmax_t(100) << 30); },  // sparse: 100 GiB of nothing
      [&] {
        fs::remove(copy);
        ASSERT_EQ(::mkfifo(copy.c_str(), 0644), 0);  // nobody ever writes to it
      },
  };
  for (const auto& replace : replacements) {
    assembleBundle("good", "good");
    replace();
    std::string why;
    EXPECT_EQ(runInstallStep(request(), &why), kInstallExitFailed);
    EXPECT_NE(why.find("cannot read the helper copy"), std::string::npos) << why;
    EXPECT_TRUE(filesBelow(root_).empty());
  }
}

TEST_F(InstallStep, HelperCopyIsCheckedWithoutRights) {
  fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const auto checkAsNobody = [&] {
    return asNobody([&] {
      ErrorObject error;
      if (checkHelperCopy(request(), &error)) return 0;
      return error.code == status::kCodeRequirementFailed ? 3 : 1;
    });
  };
  assembleBundle("good", "good");
  EXPECT_EQ(checkAsNobody(), 0);
  assembleBundle("self-signed", "good");
  EXPECT_EQ(checkAsNobody(), 3);
  assembleBundle("good", "other-team");
  EXPECT_EQ(checkAsNobody(), 3);

  // No anchor built in: nothing is anchored, and the step says why.
  assembleBundle("good", "good");
  BlessRequest noAnchor = request();
  noAnchor.trustAnchorSha256.clear();
  ErrorObject error;
  EXPECT_FALSE(checkHelperCopy(noAnchor, &error));
  EXPECT_NE(error.description.find("trust anchor"), std::string::npos) << error.description;
  std::string why;
  EXPECT_EQ(runInstallStep(noAnchor, &why), kInstallExitFailed);
  EXPECT_TRUE(filesBelow(root_).empty());
}

TEST_F(InstallStep, BlessAsRootInstallsInProcessOrReportsTheError) {
  // Its reload and its wait for a running helper go to a bus of its own.
  test::PrivateBusOptions options;
  options.withPolkit = false;
  test::PrivateBus bus(options);
  bus.exportEnvironment();
  useRoot(bus.root());
  assembleBundle("good", "other-team");
  ErrorObject error;
  EXPECT_FALSE(smJobBless(request(), &error));
  EXPECT_EQ(error.code, status::kCodeRequirementFailed);
  EXPECT_NE(error.description.find(std::to_string(status::kCodeRequirementFailed)), std::string::npos)
      << error.description;
  EXPECT_NE(error.description.find("SMAuthorizedClients"), std::string::npos) << error.description;

  BlessRequest noCopy = request();
  noCopy.helperIdentifier = "com.dorvex.test.Missing";
  EXPECT_FALSE(smJobBless(noCopy, &error));
  EXPECT_EQ(error.code, status::kInstallFailed);

  assembleBundle("good", "good");
  RunningOldHelper old(bus.address());
  ASSERT_TRUE(old.owned);
  EXPECT_TRUE(smJobBless(request(), &error)) << error.description;
  EXPECT_TRUE(fs::exists(installedHelper()));
  EXPECT_FALSE(nameHasOwner(bus.address(), std::string(settings::kHelperIdentifier)));
  const std::vector<std::string> names = activatableNames(bus.address());
  EXPECT_NE(std::find(names.begin(), names.end(), std::string(settings::kHelperIdentifier)), names.end());
  EXPECT_EQ(bundlePathForExecutable(launcherPath().string()), bundle_.string());
  EXPECT_EQ(bundlePathForExecutable("/usr/bin/true"), "");
}

}  // namespace
}  // namespace dorvex::platform
