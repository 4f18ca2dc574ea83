#include "helper_fixture.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/system/build_settings.hpp"

namespace dorvex::test {

using namespace std::chrono_literals;

void HelperFixture::SetUp() {
  bus = std::make_unique<PrivateBus>();
  scratch = std::make_unique<test_support::ScratchFolder>("dorvex-helper-test");
  folder = scratch->root();
}

void HelperFixture::TearDown() {
  bus.reset();
  // The helper is gone now: whatever it reported is in its log.
  if (const std::string reports = threadSanitizerReports(folder / "helper.log"); !reports.empty())
    ADD_FAILURE() << "the helper reported a race:\n" << reports;
  scratch.reset();
}

// The command is nested in single quotes for /bin/sh, so the paths and the shell name must hold no
// quotes or blanks. Both redirections append, which keeps the lines of earlier helpers when the
// bus starts another one.
void HelperFixture::installHelper(const std::string& shell, const std::filesystem::path& helper,
                                  const std::filesystem::path& workingDirectory) {
  // The install root: the test build of the helper keeps the signatures it verified under it.
  const std::string environment =
      (shell.empty() ? "-u SHELL" : "SHELL=" + shell) + " DORVEX_INSTALL_ROOT=" + bus->root().string();
  const std::string program = helper.empty() ? std::string(DORVEX_TEST_HELPER) : helper.string();
  const std::string cd = workingDirectory.empty() ? "" : "cd " + workingDirectory.string() + " && ";
  // The helper's exit status goes to the log after it, by the shell that waits for it.
  const std::string exec = "/bin/sh -c '" + cd + "/usr/bin/env " + environment + " " + program + " 2>>" +
                           (folder / "helper.log").string() + "; echo \"helper exit $?\" >>" +
                           (folder / "helper.log").string() + "'";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // the bus reloads.
  std::ofstream(bus->serviceDir() / (std::string(settings::kHelperIdentifier) + ".service"))
      << "[D-BUS Service]\nName=" << settings::kHelperIdentifier << "\nExec=" << exec << "\nUser=root\n";
  bus->reloadConfig();
}

std::filesystem::path HelperFixture::clientPath(const std::string& name) {
  return std::filesystem::path(DORVEX_TEST_CLIENTS) / name;
}

ProcessResult HelperFixture::client(const std::vector<std::string>& args, const std::string& fixture,
                                    const std::string& asUser) {
  std::vector<std::string> argv = {asUser.empty() ? clientPath(fixture).string()
                                                  : worldReadableCopy(clientPath(fixture)).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  options.asUser = asUser;
  options.timeout = 20s;
  return runProcess(argv, bus->environment(), options);
}

std::unique_ptr<SpawnedProcess> HelperFixture::spawnClient(const std::vector<std::string>& args,
                                                           const std::string& fixture, const std::string& asUser) {
  std::vector<std::string> argv = {asUser.empty() ? clientPath(fixture).string()
                                                  : worldReadableCopy(clientPath(fixture)).string()};
  argv.insert(argv.end(), args.begin(), args.end());
  // No timeout is set here, as only runProcess enforces one; the caller bounds the run through
  // wait or stop.
  ProcessOptions options;
  options.asUser = asUser;
  return std::make_unique<SpawnedProcess>(argv, bus->environment(), options);
}

std::filesystem::path HelperFixture::script(const std::string& body) {
  // Shared by all tests of the process, so each call gets a new name: script-1.sh, then
  // script-2.sh.
  static int counter = 0;
  const auto path = folder / ("script-" + std::to_string(++counter) + ".sh");
  std::ofstream(path) << body;
  ::chmod(path.c_str(), 0644);
  return path;
}

std::optional<pid_t> HelperFixture::helperPid() { return bus->ownerPid(std::string(settings::kHelperIdentifier)); }

std::string HelperFixture::helperLog() const {
  std::ifstream in(folder / "helper.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HelperFixture::waitForLog(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The text is looked for only while time is left, so a timeout of zero returns false without
  // reading the log.
  while (std::chrono::steady_clock::now() < deadline) {
    if (helperLog().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

}  // namespace dorvex::test
