// A user at a terminal without a desktop agent: the launcher asks for the
// administrator's password there, and the prompt names the script.
//
// The launcher runs as a throwaway member of "sudo" (polkit's administrators on
// Debian) on a pseudo-terminal that the test drives. polkit's setuid authentication
// helper ignores DBUS_SYSTEM_BUS_ADDRESS and answers polkitd on the machine's bus
// socket: the launcher runs in a mount namespace of its own where that socket is the
// private bus's.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include "launcher_fixture.hpp"
#include "polkit_fixtures.hpp"
#include "terminal_process.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kAuthenticationHelper = "/usr/lib/polkit-1/polkit-agent-helper-1";
constexpr const char* kMachineBusFolder = "/run/dbus";
constexpr const char* kAdminGroup = "sudo";
const std::string kWrongPassword = "not-the-password";

// Why this machine cannot check a password through polkit, or empty.
std::string passwordCheckUnavailable() {
  struct stat info {};
  if (::stat(kAuthenticationHelper, &info) != 0) return std::string(kAuthenticationHelper) + " is missing";
  if (info.st_uid != 0 || !(info.st_mode & S_ISUID)) return std::string(kAuthenticationHelper) + " is not setuid root";
  if (!fs::exists("/etc/pam.d/polkit-1") && !fs::exists("/usr/lib/pam.d/polkit-1") && !fs::exists("/etc/pam.d/other"))
    return "no PAM service for polkit-1 (neither /etc/pam.d/polkit-1, /usr/lib/pam.d/polkit-1 nor /etc/pam.d/other)";
  if (!::getgrnam(kAdminGroup)) return std::string("no group ") + kAdminGroup;
  if (!fs::is_directory(kMachineBusFolder)) return std::string(kMachineBusFolder) + " is missing";
  return {};
}

std::string randomPassword() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string password;
  for (int i = 0; i < 16; ++i)
    password += "abcdefghijkmnopqrstuvwxyz23456789"[static_cast<unsigned char>(random.get()) % 33];
  return password;
}

// A user in the administrators' group with a password known only to this test; removed
// by the destructor, and by a watchdog if this process is killed first.
class ThrowawayAdmin {
 public:
  ThrowawayAdmin() : name_("dvxprompt" + std::to_string(::getpid())), password_(randomPassword()) {
    runProcess({"userdel", "-r", name_});  // a leftover of a killed run with this pid
    ProcessResult added =
        runProcess({"useradd", "--create-home", "--groups", kAdminGroup, "--shell", "/bin/bash", name_});
    if (!added.succeeded()) throw std::runtime_error("useradd failed: " + added.err);
    created_ = true;
    // A half-made user goes again here: the destructor of a failed constructor never runs.
    try {
      watchdog_ = std::make_unique<SpawnedProcess>(
          std::vector<std::string>{"/bin/sh", "-c",
                                   // Its output goes nowhere: the pipes to this process break when it is killed.
                                   "exec </dev/null >/dev/null 2>&1; while kill -0 " + std::to_string(::getpid()) +
                                       "; do sleep 1; done; userdel -f -r " + name_});
      ProcessOptions options;
      options.input = name_ + ":" + password_ + "\n";
      // chpasswd's own messages never repeat the password.
      ProcessResult set = runProcess({"chpasswd"}, {}, options);
      if (!set.succeeded()) throw std::runtime_error("chpasswd failed: " + set.err);
      const passwd* entry = ::getpwnam(name_.c_str());
      if (!entry) throw std::runtime_error("no passwd entry for " + name_);
      uid_ = entry->pw_uid;
      gid_ = entry->pw_gid;
      home_ = entry->pw_dir;
    } catch (...) {
      runProcess({"userdel", "-r", name_});
      throw;
    }
  }
  ~ThrowawayAdmin() {
    if (created_) runProcess({"userdel", "-r", name_});
  }
  ThrowawayAdmin(const ThrowawayAdmin&) = delete;
  ThrowawayAdmin& operator=(const ThrowawayAdmin&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }
  const std::string& home() const { return home_; }

 private:
  std::string name_, password_;
  bool created_ = false;
  std::unique_ptr<SpawnedProcess> watchdog_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string home_;
};

class TerminalPromptTest : public LauncherTest {
 protected:
  void SetUp() override {
    if (const std::string reason = passwordCheckUnavailable(); !reason.empty())
      GTEST_SKIP() << "polkit cannot check a password on this machine: " << reason;
    LauncherTest::SetUp();
    if (HasFatalFailure()) return;
    installCurrentHelper();
    if (HasFatalFailure()) return;
    admin_ = std::make_unique<ThrowawayAdmin>();
    // The user runs a copy it may enter; its log goes to a folder it may write.
    launcher_ = worldReadableCopy(fs::path(DORVEX_TEST_LAUNCHER).parent_path().parent_path().parent_path()) /
                "Contents/Linux64" / fs::path(DORVEX_TEST_LAUNCHER).filename();
    userFolder_ = work() / "user";
    fs::create_directory(userFolder_);
    ASSERT_EQ(::chown(userFolder_.c_str(), admin_->uid(), admin_->gid()), 0);
  }

  void TearDown() override {
    admin_.reset();
    LauncherTest::TearDown();
  }

  std::string busSocket() {
    std::string address = bus().address();
    address = address.substr(address.find("path=") + 5);
    return address.substr(0, address.find(','));
  }

  std::unique_ptr<TerminalProcess> startOnTerminal(const std::string& scriptPath, const std::string& log,
                                                   bool holdUntilGo = false) {
    return std::make_unique<TerminalProcess>(
        std::vector<std::string>{launcher_.string(), "--path", scriptPath, "--log", log}, bus().environment(),
        TerminalOptions{.user = TerminalUser{admin_->name(), admin_->uid(), admin_->gid(), admin_->home()},
                        .workingDirectory = userFolder_,
                        .machineBusSocket = busSocket(),
                        .holdUntilGo = holdUntilGo});
  }

  // Answers the prompt: picks the test user when polkit offers several administrators.
  void answerPrompt(TerminalProcess& terminal, const std::string& password) {
    ASSERT_TRUE(terminal.waitFor("==== AUTHENTICATING FOR ", 20s)) << terminal.transcript(admin_->password());
    const auto deadline = Clock::now() + 10s;
    bool chosen = false;
    while (Clock::now() < deadline) {
      if (terminal.waitFor("Password: ", 200ms)) break;
      // Each attempt of this request lists the administrators again.
      const std::string offered = terminal.unread();
      std::smatch choice;
      if (!chosen && offered.find("Choose identity to authenticate as") != std::string::npos &&
          std::regex_search(offered, choice, std::regex(" ([0-9]+)\\.  " + admin_->name() + "\\r?\\n"))) {
        terminal.type(choice[1]);
        chosen = true;
      }
    }
    ASSERT_TRUE(terminal.waitForEchoOff(5s)) << terminal.transcript(admin_->password());
    terminal.type(password);
  }

  std::unique_ptr<ThrowawayAdmin> admin_;
  fs::path launcher_;
  fs::path userFolder_;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

std::string runRightMessage(const std::string& scriptPath) {
  return "dorvexHelper wants to run the command " + scriptPath;
}

TEST_F(TerminalPromptTest, AdministratorTypesThePasswordInTheTerminal) {
  // The right password: the script runs as root.
  const fs::path ran = work() / "ran";
  const std::string touch = script("as-root.sh", "id -u > " + ran.string());
  const std::string log = (userFolder_ / "run.log").string();
  auto terminal = startOnTerminal(touch, log);
  answerPrompt(*terminal, admin_->password());
  const std::optional<int> status = terminal->wait(30s);
  const std::string shown = terminal->transcript(admin_->password());
  ASSERT_TRUE(status) << shown;
  EXPECT_EQ(*status, 0) << shown << contents(log);
  EXPECT_NE(shown.find(runRightMessage(touch)), std::string::npos) << shown;
  // The test user is asked for, alone or among other administrators of the machine.
  EXPECT_TRUE(shown.find("Authenticating as: " + admin_->name()) != std::string::npos ||
              std::regex_search(shown, std::regex(" [0-9]+\\.  " + admin_->name() + "\\r?\\n")))
      << shown;
  EXPECT_EQ(contents(ran), "0\n");

  // A wrong password three times: the run is refused as before, and nothing runs.
  const fs::path ranAgain = work() / "ran-again";
  const std::string touchAgain = script("never.sh", "id -u > " + ranAgain.string());
  const std::string refusedLog = (userFolder_ / "refused.log").string();
  auto refused = startOnTerminal(touchAgain, refusedLog);
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    answerPrompt(*refused, kWrongPassword);
    if (HasFatalFailure()) return;
  }
  const std::optional<int> refusedStatus = refused->wait(60s);
  const std::string refusedShown = refused->transcript(admin_->password());
  ASSERT_TRUE(refusedStatus) << refusedShown;
  EXPECT_EQ(*refusedStatus, 255) << refusedShown;
  EXPECT_NE(refusedShown.find(runRightMessage(touchAgain)), std::string::npos) << refusedShown;
  EXPECT_EQ(occurrences(refusedShown, "Password: "), 3u) << refusedShown;
  EXPECT_TRUE(contains(lines(refusedLog), "program failed with exit code 503340 ")) << contents(refusedLog);
  EXPECT_FALSE(fs::exists(ranAgain));
}

// Without a terminal nobody is asked: the run is refused at once, as before.
TEST_F(TerminalPromptTest, WithoutATerminalNothingAsks) {
  const fs::path ran = work() / "ran";
  const std::string touch = script("as-root.sh", "id -u > " + ran.string());
  const std::string log = (userFolder_ / "run.log").string();
  ProcessOptions options;
  options.asUser = admin_->name();
  options.workingDirectory = userFolder_;
  options.timeout = 30s;
  const ProcessResult result =
      runProcess({launcher_.string(), "--path", touch, "--log", log}, bus().environment(), options);
  EXPECT_EQ(result.exitStatus, 255) << result.out << result.err << contents(log);
  EXPECT_TRUE(contains(lines(log), "program failed with exit code 503340 ")) << contents(log);
  EXPECT_EQ(result.out.find("Password"), std::string::npos) << result.out;
  EXPECT_FALSE(fs::exists(ran));
}

// An agent already registered for the launcher keeps asking; the terminal stays quiet.
TEST_F(TerminalPromptTest, AnAgentAlreadyRegisteredAsksInstead) {
  const fs::path ran = work() / "ran";
  const std::string touch = script("as-root.sh", "id -u > " + ran.string());
  const std::string log = (userFolder_ / "run.log").string();
  auto terminal = startOnTerminal(touch, log, /*holdUntilGo=*/true);
  CancellingAgent agent(bus(), terminal->pid());
  terminal->go();
  const std::optional<int> status = terminal->wait(30s);
  const std::string shown = terminal->transcript(admin_->password());
  ASSERT_TRUE(status) << shown;
  EXPECT_EQ(*status, 255) << shown << contents(log);
  EXPECT_EQ(shown.find("AUTHENTICATING"), std::string::npos) << shown;
  EXPECT_NE(agent.log().find(runRightMessage(touch)), std::string::npos) << agent.log();
  EXPECT_TRUE(contains(lines(log), "program failed with exit code 503340 ")) << contents(log);
  EXPECT_FALSE(fs::exists(ran));
}

}  // namespace
}  // namespace dorvex::test
