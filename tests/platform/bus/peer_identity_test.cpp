// The identity of a bus peer on a private bus: what the bus recorded, pinned to the
// process, and the checks made before its executable is opened (alive, the same user
// in every id, not traced).
#include "platform/bus/peer_identity.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "private_bus.hpp"
#include "process.hpp"

namespace dorvex::platform {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// Field 22 of /proc/self/stat, read here without the code under test.
std::uint64_t ownStartTime() {
  std::ifstream in("/proc/self/stat");
  const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 22; ++i) fields >> field;
  return std::stoull(field);
}

class PeerIdentityTest : public ::testing::Test {
 protected:
  PeerIdentityTest() {
    bus_.exportEnvironment();
    connection_ = g_dbus_connection_new_for_address_sync(
        bus_.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
  }
  ~PeerIdentityTest() override {
    if (connection_) g_object_unref(connection_);
  }

  static test::PrivateBusOptions busOptions() {
    test::PrivateBusOptions options;
    options.withPolkit = false;
    return options;
  }

  // A peer of its own process, and its token once it is connected; none if either fails.
  std::optional<AuditToken> startPeer(std::optional<uid_t> becomes = std::nullopt) {
    if (!connection_) return std::nullopt;
    std::vector<std::string> argv{DORVEX_TEST_BUS_PEER};
    if (becomes) argv.push_back(std::to_string(*becomes));
    peer_.emplace(argv);
    if (!peer_->waitForOutput("\n", 10s)) {
      ADD_FAILURE() << "the peer did not connect: " << peer_->err();
      return std::nullopt;
    }
    return auditTokenForSender(connection_, peer_->out().substr(0, peer_->out().find('\n')));
  }

  test::PrivateBus bus_{busOptions()};
  GDBusConnection* connection_ = nullptr;
  std::optional<test::SpawnedProcess> peer_;
};

TEST_F(PeerIdentityTest, TheTokenIsWhatTheBusRecordedPinnedToTheProcess) {
  ASSERT_TRUE(connection_);
  const std::string self = g_dbus_connection_get_unique_name(connection_);
  bool gone = false;
  const std::optional<AuditToken> token = auditTokenForSender(connection_, self, &gone);
  ASSERT_TRUE(token);
  EXPECT_FALSE(gone);
  EXPECT_EQ(token->busName, self);
  EXPECT_EQ(token->uid, ::getuid());
  EXPECT_EQ(token->pid, ::getpid());
  EXPECT_EQ(token->startTime, ownStartTime());
  EXPECT_TRUE(isAlive(*token));
  EXPECT_EQ(authorizationCaller(*token).startTime, token->startTime);

  // The file itself, never what its path names by now.
  UniqueFd executable;
  ASSERT_EQ(openGuestExecutable(*token, executable), status::kSuccess);
  struct stat opened {};
  struct stat own {};
  ASSERT_EQ(::fstat(executable.get(), &opened), 0);
  ASSERT_EQ(::stat("/proc/self/exe", &own), 0);
  EXPECT_EQ(opened.st_dev, own.st_dev);
  EXPECT_EQ(opened.st_ino, own.st_ino);
}

TEST_F(PeerIdentityTest, ANameTheBusDoesNotKnowIsGone) {
  ASSERT_TRUE(connection_);
  for (const char* name : {":1.4242", "com.dorvex.test.NoOwner"}) {
    bool gone = false;
    EXPECT_FALSE(auditTokenForSender(connection_, name, &gone)) << name;
    EXPECT_TRUE(gone) << name;
  }
}

// A peer that took another user's ids after it connected is not the user the bus
// recorded, whatever its uid says now.
TEST_F(PeerIdentityTest, APeerThatChangedItsUserIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "changing a peer's user needs root";
  const std::optional<AuditToken> token = startPeer(kNobody);
  ASSERT_TRUE(token);
  EXPECT_EQ(token->uid, 0u);
  EXPECT_EQ(token->pid, peer_->pid());
  UniqueFd executable;
  EXPECT_EQ(openGuestExecutable(*token, executable), status::kCodeGuestIdentityChanged);
  EXPECT_FALSE(executable);
}

// A traced peer could be made to run anything: refused while traced, taken again once
// the tracer has let go.
TEST_F(PeerIdentityTest, ATracedPeerIsRefusedWhileItIsTraced) {
  const std::optional<AuditToken> token = startPeer();
  ASSERT_TRUE(token);
  const pid_t pid = peer_->pid();
  if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) GTEST_SKIP() << "cannot trace here";
  UniqueFd executable;
  EXPECT_EQ(openGuestExecutable(*token, executable), status::kCodeGuestTraced);
  // A seized tracee is let go from a stop.
  ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0);
  int state = 0;
  ASSERT_EQ(::waitpid(pid, &state, __WALL), pid);
  ASSERT_EQ(::ptrace(PTRACE_DETACH, pid, nullptr, nullptr), 0);
  EXPECT_EQ(openGuestExecutable(*token, executable), status::kSuccess);
}

// Once the peer has ended, its token names no process, even before it is reaped; the
// bus then forgets its name too.
TEST_F(PeerIdentityTest, APeerThatEndedIsNoGuestAndItsNameGoes) {
  const std::optional<AuditToken> token = startPeer();
  ASSERT_TRUE(token);
  ASSERT_EQ(::kill(peer_->pid(), SIGKILL), 0);
  siginfo_t info{};
  // Waits for the end, leaving the zombie in place.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(peer_->pid()), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(isAlive(*token));
  UniqueFd executable;
  EXPECT_EQ(openGuestExecutable(*token, executable), status::kCodeNoSuchGuest);

  bool gone = false;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    EXPECT_FALSE(auditTokenForSender(connection_, token->busName, &gone));
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace dorvex::platform
