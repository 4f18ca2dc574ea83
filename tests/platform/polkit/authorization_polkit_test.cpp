// Authorization decisions from a real polkitd on a private bus: root, a client running
// as nobody, a temporary rule, and polkit missing altogether.
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/polkit/authorization.hpp"
#include "polkit_fixtures.hpp"
#include "private_bus.hpp"
#include "process.hpp"
#include "tests/platform/polkit/authorization_decisions.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kTestRight =
    "com.dorvex.test.DorvexHelper.authorizationPolkitTest.executeIrlFileWithPath:homeDir:asUser:completion:";
constexpr uid_t kNobody = 65534;

std::string ownBusName() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!bus) return {};
  std::string name = g_dbus_connection_get_unique_name(bus);
  g_object_unref(bus);
  return name;
}

// The unique name owned by a process on the bus, or empty.
std::string busNameOfProcess(pid_t pid) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (!bus) return {};
  std::string found;
  GVariant* names = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (names) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (found.empty() && g_variant_iter_next(iter, "&s", &name)) {
      if (name[0] != ':') continue;
      GVariant* owner = g_dbus_connection_call_sync(
          bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
          g_variant_new("(s)", name), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (!owner) continue;
      guint32 ownerPid = 0;
      g_variant_get(owner, "(u)", &ownerPid);
      if (static_cast<pid_t>(ownerPid) == pid) found = name;
      g_variant_unref(owner);
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  g_object_unref(bus);
  return found;
}

test::ProcessOptions asNobody() {
  test::ProcessOptions options;
  options.asUser = "nobody";
  return options;
}

// A client as nobody that stays connected to the bus while the test asks about it.
struct NobodyClient {
  explicit NobodyClient(const test::PrivateBus& bus)
      : process({"gdbus", "wait", "--system", "--timeout", "60", "com.dorvex.test.NeverThere"}, bus.environment(),
                asNobody()) {
    for (int i = 0; i < 200 && busName.empty(); ++i) {
      busName = busNameOfProcess(process.pid());
      if (busName.empty()) std::this_thread::sleep_for(10ms);
    }
  }
  AuthorizationCaller caller() const { return {busName, process.pid(), kNobody, processStartTime(process.pid())}; }

  test::SpawnedProcess process;
  std::string busName;
};

std::array<std::uint8_t, kAuthorizationExternalFormLength> externalFormFor(const AuthorizationCaller& caller) {
  std::array<std::uint8_t, kAuthorizationExternalFormLength> form{'D', 'V', 'X', 'A', 1};
  for (int i = 0; i < 4; ++i) form[8 + i] = static_cast<std::uint8_t>(caller.pid >> (8 * i));
  for (int i = 0; i < 4; ++i) form[12 + i] = static_cast<std::uint8_t>(caller.uid >> (8 * i));
  for (int i = 0; i < 8; ++i) form[16 + i] = static_cast<std::uint8_t>(caller.startTime >> (8 * i));
  return form;
}

class PolkitDecisions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::geteuid(), 0u) << "runs as root";
    bus_.exportEnvironment();
    std::unique_ptr<AuthorizationRef> ref;
    ASSERT_EQ(AuthorizationRef::create({}, kAuthorizationFlagDefaults, &ref), status::kSuccess);
    bus_.track(actionFilePath(kTestRight));
    const Value rule(Value::Dictionary{{"class", Value("user")}, {"group", Value("admin")}, {"version", Value(1)}});
    ASSERT_EQ(authorizationRightSet(*ref, kTestRight, rule, "dorvexHelper wants to run the command "),
              status::kSuccess);
    bus_.restartPolkit();  // reads the new action for sure
  }
  void TearDown() override { authorizationRightRemove(kTestRight); }

  test::PrivateBus bus_;
};

// polkitd itself grants uid 0 every action, even where a rule says no: the uid-0
// shortcut of checkRightForBusName stands on that. Asked through pkcheck, which always
// goes to polkitd, for this root process both as a process and as a bus name.
TEST_F(PolkitDecisions, PolkitdGrantsRootEvenAgainstADenyingRule) {
  const std::string actionId = actionIdForRight(kTestRight);
  test::PolkitRule deny(bus_,
                        "polkit.addRule(function(action, subject) {\n"
                        "  if (action.id == \"" +
                            actionId +
                            "\") return polkit.Result.NO;\n"
                            "});\n");
  const auto pkcheck = [&](const std::vector<std::string>& subject) {
    std::vector<std::string> argv{"pkcheck", "--action-id", actionId};
    argv.insert(argv.end(), subject.begin(), subject.end());
    return test::runProcess(argv, bus_.environment());
  };
  // The rule is in force: without it nobody would get the challenge (2), with it a plain no (1).
  NobodyClient client(bus_);
  ASSERT_FALSE(client.busName.empty()) << client.process.err();
  EXPECT_EQ(pkcheck({"--process", std::to_string(client.process.pid())}).exitStatus, 1);

  const test::ProcessResult asProcess = pkcheck({"--process", std::to_string(::getpid())});
  EXPECT_EQ(asProcess.exitStatus, 0) << asProcess.out << asProcess.err;
  // A connection of this process that stays on the bus while polkitd looks it up.
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(bus_.address().c_str(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  ASSERT_NE(connection, nullptr);
  const test::ProcessResult asBusName = pkcheck({"--system-bus-name", g_dbus_connection_get_unique_name(connection)});
  EXPECT_EQ(asBusName.exitStatus, 0) << asBusName.out << asBusName.err;
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

// uid 0 never reaches polkitd: checkRightForBusName answers for it (the test above shows
// that polkitd would agree). This covers the shortcut and the launcher's reference path.
TEST_F(PolkitDecisions, RootTakesTheShortcut) {
  const std::string self = ownBusName();
  ASSERT_FALSE(self.empty());
  EXPECT_EQ(checkRight(self, 0, kTestRight, false), status::kSuccess);

  // The launcher's path: a reference made with the rights, then checked by the helper.
  std::unique_ptr<AuthorizationRef> ref;
  ASSERT_EQ(
      AuthorizationRef::create(
          {std::string(kTestRight), std::string(kBlessHelperRight)},
          kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize, &ref),
      status::kSuccess);
  std::array<std::uint8_t, kAuthorizationExternalFormLength> form{};
  ASSERT_EQ(ref->makeExternalForm(&form), status::kSuccess);
  std::unique_ptr<AuthorizationRef> received;
  ASSERT_EQ(AuthorizationRef::createFromExternalForm(form, &received), status::kSuccess);
  const AuthorizationCaller caller{self, ::getpid(), ::geteuid(), processStartTime(::getpid())};
  EXPECT_EQ(copyRights(*received, {std::string(kTestRight)}, 3, caller), status::kSuccess);
}

TEST_F(PolkitDecisions, NobodyIsDeniedUnlessARuleGrantsIt) {
  NobodyClient client(bus_);
  ASSERT_FALSE(client.busName.empty()) << client.process.err();
  EXPECT_EQ(checkRight(client.busName, kNobody, kTestRight, false), status::kAuthorizationDenied);
  // Interaction allowed but no agent to ask: still denied.
  EXPECT_EQ(checkRight(client.busName, kNobody, kTestRight, true), status::kAuthorizationDenied);

  // The helper's path with a reference naming that client.
  std::unique_ptr<AuthorizationRef> ref;
  ASSERT_EQ(AuthorizationRef::createFromExternalForm(externalFormFor(client.caller()), &ref), status::kSuccess);
  EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, client.caller()), status::kAuthorizationDenied);
  // polkit does not know about rights that are not actions.
  EXPECT_EQ(checkRight(client.busName, kNobody, "com.dorvex.test.no.such.right", false),
            status::kAuthorizationInternal);

  test::PolkitRule rule(bus_, test::PolkitRule::resultFor(actionIdForRight(kTestRight), "nobody"));
  EXPECT_EQ(checkRight(client.busName, kNobody, kTestRight, false), status::kSuccess);
  EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, client.caller()), status::kSuccess);
}

TEST_F(PolkitDecisions, DismissedPromptIsCanceledAndFailedOneDenied) {
  NobodyClient client(bus_);
  ASSERT_FALSE(client.busName.empty()) << client.process.err();
  std::unique_ptr<AuthorizationRef> ref;
  ASSERT_EQ(AuthorizationRef::createFromExternalForm(externalFormFor(client.caller()), &ref), status::kSuccess);
  {
    test::CancellingAgent agent(bus_, client.process.pid(), test::CancellingAgent::Mode::Cancel);
    EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, client.caller()), status::kAuthorizationCanceled)
        << agent.log();
    // Without the interaction flag the agent is never asked.
    EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 0, client.caller()), status::kAuthorizationDenied);
  }
  test::CancellingAgent agent(bus_, client.process.pid(), test::CancellingAgent::Mode::Fail);
  EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, client.caller()), status::kAuthorizationDenied)
      << agent.log();
}

// A prompt nobody answers holds no thread: its check ends at its time-out, or when it is
// cancelled, and polkit drops it.
TEST_F(PolkitDecisions, UnansweredPromptEndsAtItsTimeOutOrWhenCancelled) {
  NobodyClient client(bus_);
  ASSERT_FALSE(client.busName.empty()) << client.process.err();
  test::CancellingAgent agent(bus_, client.process.pid(), test::CancellingAgent::Mode::Never);
  const auto ask = [&](std::chrono::milliseconds timeout, AuthorizationDone done) {
    return checkRightForBusName(client.busName, kNobody, kTestRight, true, {}, timeout, std::move(done));
  };
  EXPECT_EQ(decided([&](AuthorizationDone done) { return ask(500ms, std::move(done)); }),
            status::kAuthorizationTimedOut)
      << agent.log();

  std::optional<Status> decision;
  const std::shared_ptr<AuthorizationCheck> check = ask(60s, [&](Status s) { decision = s; });
  const auto asked = [&] {
    const std::string log = agent.log();
    std::size_t held = 0;
    for (std::size_t at = log.find("holding"); at != std::string::npos; at = log.find("holding", at + 1)) ++held;
    return held;
  };
  for (int i = 0; i < 500 && asked() < 2; ++i)
    g_main_context_iteration(nullptr, FALSE), std::this_thread::sleep_for(10ms);
  ASSERT_EQ(asked(), 2u) << agent.log();
  check->cancel();
  while (!decision) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(*decision, status::kAuthorizationCanceled);
}

TEST_F(PolkitDecisions, BusNameThatIsGoneIsNotAuthorized) {
  std::string gone;
  {
    NobodyClient client(bus_);
    gone = client.busName;
    ASSERT_FALSE(gone.empty());
    client.process.stop();
  }
  // Unique names are never reused; polkit cannot resolve it, and root's uid must not leak in.
  EXPECT_NE(checkRight(gone, kNobody, kTestRight, false), status::kSuccess);
  EXPECT_EQ(checkRight("not a bus name", 0, kTestRight, false), status::kAuthorizationInvalidRef);
}

// Fail closed without polkit. Root is granted by the uid-0 shortcut alone, since nobody
// is there to ask.
TEST(PolkitMissing, OnlyRootIsAuthorized) {
  ASSERT_EQ(::geteuid(), 0u) << "runs as root";
  test::PrivateBusOptions withoutPolkit;
  withoutPolkit.withPolkit = false;
  test::PrivateBus bus(withoutPolkit);
  bus.exportEnvironment();
  NobodyClient client(bus);
  ASSERT_FALSE(client.busName.empty());
  EXPECT_EQ(checkRight(client.busName, kNobody, kTestRight, false), status::kAuthorizationInternal);
  EXPECT_EQ(checkRight(ownBusName(), 0, kTestRight, false), status::kSuccess);
}

}  // namespace
}  // namespace dorvex::platform
