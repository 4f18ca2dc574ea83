// A person trying the launcher by hand: the usage and the versions without an action,
// and on a terminal every log line shown as it is written. On a pipe, standard output
// and standard error stay as they were, and the log is the same either way.
#include <errno.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "launcher_fixture.hpp"
#include "platform/polkit/authorization.hpp"
#include "platform/system/build_settings.hpp"
#include "platform/system/unique_fd.hpp"
#include "shared/protocol/helper_protocol.hpp"
#include "terminal_process.hpp"

namespace dorvex::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What the terminal showed, with the line ends its driver made ("\r\n") as written.
std::string asWritten(std::string shown) {
  for (std::size_t at = 0; (at = shown.find("\r\n", at)) != std::string::npos; ++at) shown.erase(at, 1);
  return shown;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  return names;
}

class TerminalOutputTest : public LauncherTest {
 protected:
  std::string log() const { return (work() / "run.log").string(); }

  // The launcher on a terminal, as root, in the work folder, on the private bus; argv
  // without the launcher: args follow it, prefix (a wrapper and its arguments) comes first.
  std::unique_ptr<TerminalProcess> startOnTerminal(const std::vector<std::string>& args,
                                                   const std::vector<std::string>& prefix = {},
                                                   const Environment& env = {}) {
    TerminalOptions options;
    options.workingDirectory = work();
    return std::make_unique<TerminalProcess>(commandLine(args, prefix), env.empty() ? launcherEnvironment() : env,
                                             options);
  }

  ProcessResult runOnPipe(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {},
                          const Environment& env = {}) {
    ProcessOptions options;
    options.workingDirectory = work();
    options.timeout = 30s;
    return runProcess(commandLine(args, prefix), env.empty() ? launcherEnvironment() : env, options);
  }

  static std::vector<std::string> commandLine(const std::vector<std::string>& args,
                                              const std::vector<std::string>& prefix) {
    std::vector<std::string> argv = prefix;
    argv.push_back(DORVEX_TEST_LAUNCHER);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
};

// A socket that stands for the system bus and is never answered: a launcher that
// connects to it leaves a connection waiting to be accepted.
class SilentBus {
 public:
  explicit SilentBus(const fs::path& path) : path_(path) {
    fd_.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.string().copy(address.sun_path, sizeof address.sun_path - 1);
    if (!fd_ || ::bind(fd_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_.get(), 16) != 0)
      throw std::runtime_error("cannot listen on " + path.string());
  }
  std::string address() const { return "unix:path=" + path_.string(); }
  // Whether anyone connected since the last call.
  bool wasContacted() {
    platform::UniqueFd peer(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return bool(peer) || errno != EAGAIN;
  }

 private:
  fs::path path_;
  platform::UniqueFd fd_;
};

TEST_F(TerminalOutputTest, UsageAndVersionAnswerWithoutAnAction) {
  const fs::path action =
      platform::actionFilePath(std::string(settings::kHelperIdentifier) + "." + std::string(selector::kExecuteIrlFile));
  fs::remove(action);
  SilentBus silentBus(work() / "bus");
  Environment env = launcherEnvironment();
  env["DBUS_SYSTEM_BUS_ADDRESS"] = silentBus.address();
  // On the pipe its exit waits a moment, so that a connection made in the background
  // has time to arrive (LeakSanitizer cannot run under ptrace: that run goes without).
  const std::vector<std::string> slowExit = {"/usr/bin/strace",
                                             "-f",
                                             "-qq",
                                             "-o",
                                             "/dev/null",
                                             "-e",
                                             "trace=exit_group",
                                             "-e",
                                             "inject=exit_group:delay_enter=300000"};
  Environment traced = env;
  if (const char* options = std::getenv("ASAN_OPTIONS"))
    traced["ASAN_OPTIONS"] = std::string(options) + ":detect_leaks=0";

  const std::string version = "DorvexHelperApplication " DORVEX_LAUNCHER_VERSION "\nhelper " +
                              std::string(settings::kHelperIdentifier) + " " + std::string(settings::kHelperVersion) +
                              "\n";
  struct Case {
    std::string argument;
    std::vector<std::string> shown;  // parts of what standard output shows
  };
  const std::vector<Case> cases = {
      {"--help",
       {"Usage: DorvexHelperApplication --path SCRIPT [--abort-file KEEPALIVE] [--log LOGFILE]\n", "  --path SCRIPT ",
        "  --abort-file KEEPALIVE ", "  --log LOGFILE ", "helper.log in the current folder", "Exit status: 0 ",
        "; 255 any failure", "; 7 the keep-alive file", "Example:\n"}},
      {"-h", {"Usage: DorvexHelperApplication --path SCRIPT"}},
      {"--version", {version}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const ProcessResult piped = runOnPipe({c.argument}, slowExit, traced);
    EXPECT_EQ(piped.exitStatus, 0) << piped.out << piped.err;
    EXPECT_EQ(piped.err, "");
    for (const std::string& part : c.shown) EXPECT_NE(piped.out.find(part), std::string::npos) << piped.out;
    if (c.argument == "--version") {
      EXPECT_EQ(piped.out, version);
    }

    auto terminal = startOnTerminal({c.argument}, {}, env);
    const std::optional<int> status = terminal->wait(30s);
    EXPECT_EQ(status, 0) << terminal->transcript();
    // Standard output is the terminal: the same text, line ends made by its driver.
    EXPECT_EQ(asWritten(terminal->transcript()), piped.out);

    // Nothing written, nobody asked: no log, no polkit action, no helper, no bus.
    EXPECT_EQ(entries(work()), std::vector<std::string>{"bus"});
    EXPECT_FALSE(fs::exists(action));
    EXPECT_FALSE(fs::exists(installedHelper()));
    EXPECT_FALSE(silentBus.wasContacted());
  }
}

TEST_F(TerminalOutputTest, VersionIsReadFromTheHelperCopy) {
  const ProcessResult other = runProcess({bundleWithHelperVersion("1.1.10"), "--version"});
  EXPECT_EQ(other.exitStatus, 0) << other.err;
  EXPECT_EQ(other.out, "DorvexHelperApplication " DORVEX_LAUNCHER_VERSION "\nhelper " +
                           std::string(settings::kHelperIdentifier) + " 1.1.10\n");

  // A copy whose version cannot be read is a bundle that cannot install: said, and 255.
  const std::string unreadable = bundleWithHelperVersion(std::nullopt);
  const ProcessResult none = runProcess({unreadable, "--version"});
  EXPECT_EQ(none.exitStatus, 255);
  EXPECT_EQ(none.out, "DorvexHelperApplication " DORVEX_LAUNCHER_VERSION "\n");
  const fs::path copy = fs::path(unreadable).parent_path().parent_path() / "Library/LaunchServices" /
                        std::string(settings::kHelperIdentifier);
  EXPECT_EQ(none.err, "DorvexHelperApplication: cannot read the helper version of " + copy.string() + "\n");
}

TEST_F(TerminalOutputTest, HelpAmongOtherArgumentsIsAnAction) {
  const ProcessResult result = runOnPipe({"--help", "--path", script("noop.sh", "exit 0"), "--log", log()});
  EXPECT_EQ(result.exitStatus, 0) << contents(log());
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(contains(lines(log()), "Helper installed successfully.")) << contents(log());
}

TEST_F(TerminalOutputTest, LogLinesAppearOnTheTerminalAsTheyAreWritten) {
  installCurrentHelper();
  // The script waits after its first line until the test has seen that line.
  const fs::path go = work() / "go";
  const std::string path = script(
      "steps.sh", "echo first >&2; while [ ! -e " + go.string() + " ]; do sleep 0.05; done; echo second >&2; exit 3");
  const std::string expected = "first\n\nsecond\n\nprogram failed with exit code 3 \n";

  auto terminal = startOnTerminal({"--path", path, "--log", log()});
  ASSERT_TRUE(terminal->waitFor("first\r\n", 20s)) << terminal->transcript() << contents(log());
  std::ofstream(go).put('\n');
  const std::optional<int> status = terminal->wait(30s);
  ASSERT_TRUE(status) << terminal->transcript();
  EXPECT_EQ(*status, 255);
  const std::string terminalLog = contents(log());
  EXPECT_EQ(terminalLog, expected);
  EXPECT_EQ(asWritten(terminal->transcript()), terminalLog);

  fs::remove(go);
  fs::remove(log());
  auto piped = spawnLauncher({"--path", path, "--log", log()});
  for (int i = 0; i < 400 && contents(log()).find("first") == std::string::npos; ++i) std::this_thread::sleep_for(50ms);
  std::ofstream(go).put('\n');
  const std::optional<ProcessResult> result = piped->wait(30s);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exitStatus, 255);
  EXPECT_EQ(result->out, "");
  EXPECT_EQ(result->err, "");
  EXPECT_EQ(contents(log()), terminalLog);
}

// The command line and the environment that the launcher leaves wanting: said in the
// log, so on the terminal too, and otherwise the action goes on as before.
TEST_F(TerminalOutputTest, MissingValuesAreSaid) {
  installCurrentHelper();
  const std::string noop = script("noop.sh", "exit 0");
  const std::string helperLog = (work() / "helper.log").string();
  struct Case {
    std::string name;
    std::vector<std::string> prefix, args;
    std::string log;
    int exitStatus;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases = {
      {"path last",
       {},
       {"--log", log(), "--path"},
       log(),
       255,
       {"\"--path\" is the last argument and has no value: there is no script to run", "no path is recieved"}},
      {"log last",
       {},
       {"--path", noop, "--log"},
       helperLog,
       0,
       {"\"--log\" is the last argument and has no value: the log is helper.log in the current folder"}},
      {"abort file last",
       {},
       {"--path", noop, "--log", log(), "--abort-file"},
       log(),
       0,
       {"\"--abort-file\" is the last argument and has no value: nothing is watched, and only the script's end "
        "stops the action"}},
      {"no USER or HOME",
       {"/usr/bin/env", "-u", "HOME", "-u", "USER"},
       {"--path", noop, "--log", log()},
       log(),
       0,
       {"environment variable USER is not set: the script runs with USER empty",
        "environment variable HOME is not set: the script runs with HOME empty"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto terminal = startOnTerminal(c.args, c.prefix);
    const std::optional<int> status = terminal->wait(30s);
    EXPECT_EQ(status, c.exitStatus) << terminal->transcript();
    const std::string terminalLog = contents(c.log);
    for (const std::string& line : c.said) EXPECT_TRUE(contains(lines(c.log), line)) << terminalLog;
    EXPECT_EQ(asWritten(terminal->transcript()), terminalLog);

    const ProcessResult piped = runOnPipe(c.args, c.prefix);
    EXPECT_EQ(piped.exitStatus, c.exitStatus);
    EXPECT_EQ(piped.out, "");
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(contents(c.log), terminalLog);
  }
}

}  // namespace
}  // namespace dorvex::test
