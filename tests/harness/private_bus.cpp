/*
 * Runs a bus sandbox for one test by calling a command-line tool and reading back what it started.
 * The constructor makes a temporary folder, has the tool start the bus there, then parses the
 * tool's env file for the address and pids that the accessors and environment() hand out. Later
 * operations are further calls of the same tool with that folder as the key. stop() undoes it all
 * once, whether a test, the destructor or a failed constructor calls it.
 */
#include "private_bus.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "private_machine.hpp"

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;

// Copies the value, because the pointer from getenv may not survive a later setenv. nullopt keeps
// an unset variable apart from one set to an empty string, so restoreValue can bring back either
// state.
std::optional<std::string> currentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreValue(const char* name, const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name, value->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

std::filesystem::path sandboxTool() { return DORVEX_SANDBOX_TOOL; }

std::string threadSanitizerReports(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  const std::size_t first = all.find("WARNING: ThreadSanitizer");
  // Capped at 20000 characters to keep the failure message that quotes it readable.
  return first == std::string::npos ? std::string() : all.substr(first, 20000);
}

PrivateBus::PrivateBus(PrivateBusOptions options) {
  // Its polkitd reads rules and actions that tests write into polkit's folders.
  if (const std::string why = notOnPrivateMachine(); !why.empty()) throw std::runtime_error("PrivateBus: " + why);
  // mkdtemp overwrites the six X characters in place, so it needs this writable string.
  std::string pattern = (fs::temp_directory_path() / "dorvex-bus.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("PrivateBus: mkdtemp failed");
  folder_ = pattern;
  // polkitd and clients run as other users and must reach the socket.
  ::chmod(folder_.c_str(), 0755);

  std::vector<std::string> args = {"start", folder_.string(), "--temporary", "--owner", std::to_string(::getpid())};
  if (options.strictPolicy) args.push_back("--strict");
  if (!options.withPolkit) args.push_back("--no-polkit");
  try {
    sandbox(args);
    readEnvFile();
  } catch (...) {
    // No destructor runs for an object whose constructor threw, so a half-started sandbox has to
    // be stopped here.
    stop();
    throw;
  }
}

PrivateBus::~PrivateBus() {
  try {
    stop();
  } catch (...) {
    // A destructor must not throw; stop has already tried everything it can.
  }
}

fs::path PrivateBus::serviceDir() const { return root() / "usr/local/share/dbus-1/system-services"; }
fs::path PrivateBus::policyDir() const { return root() / "etc/dbus-1/system.d"; }

Environment PrivateBus::environment() const {
  return {{"DBUS_SYSTEM_BUS_ADDRESS", address_}, {"DORVEX_INSTALL_ROOT", root().string()}};
}

void PrivateBus::exportEnvironment() {
  // A second call keeps the values saved first; saving again would record this bus's own address
  // as the one to restore.
  if (!exported_) {
    savedAddress_ = currentValue("DBUS_SYSTEM_BUS_ADDRESS");
    savedRoot_ = currentValue("DORVEX_INSTALL_ROOT");
    exported_ = true;
  }
  for (const auto& [name, value] : environment()) ::setenv(name.c_str(), value.c_str(), 1);
}

void PrivateBus::reloadConfig() { sandbox({"reload", folder_.string()}); }

std::optional<pid_t> PrivateBus::ownerPid(const std::string& name) const {
  const ProcessResult r =
      runProcess({"gdbus", "call", "--system", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.GetConnectionUnixProcessID", name},
                 environment());
  // gdbus prints a tuple such as "(uint32 1234,)". The number starts after the first space and
  // stol stops at the comma, giving 1234. A name without an owner makes the call fail, which ends
  // as nullopt.
  const auto space = r.out.find(' ');
  if (r.exitStatus != 0 || space == std::string::npos) return std::nullopt;
  return static_cast<pid_t>(std::stol(r.out.substr(space + 1)));
}

void PrivateBus::restartPolkit() {
  sandbox({"restart-polkit", folder_.string()});
  // The restart gives polkitd another pid, so the cached one must be read again.
  readEnvFile();
}

void PrivateBus::track(const fs::path& file) const { sandbox({"track", folder_.string(), file.string()}); }

void PrivateBus::stop() {
  if (stopped_) return;
  // Set before the work, so that a stop that throws halfway is not repeated by the destructor.
  stopped_ = true;
  // Comes before the tool call, which may throw: the process must not keep pointing at a bus that
  // is going away.
  if (exported_) {
    restoreValue("DBUS_SYSTEM_BUS_ADDRESS", savedAddress_);
    restoreValue("DORVEX_INSTALL_ROOT", savedRoot_);
    exported_ = false;
  }
  sandbox({"stop", folder_.string()});
  // A race in an activated service (a TSan build of the helper) must fail the test
  // even when the service's end went unnoticed.
  if (const std::string reports = threadSanitizerReports(folder_ / "bus.log"); !reports.empty())
    ADD_FAILURE() << "a service the bus started reported a race:\n" << reports;
  // The log read above lies in this folder, so the removal has to come last.
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

void PrivateBus::sandbox(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {DORVEX_SANDBOX_TOOL};
  argv.insert(argv.end(), args.begin(), args.end());
  ProcessOptions options;
  // A tool that overruns this is killed by runProcess; exitStatus then stays -1 and the check
  // below throws.
  options.timeout = std::chrono::seconds(30);
  const ProcessResult result = runProcess(argv, {}, options);
  if (!result.succeeded())
    throw std::runtime_error("tools/sandbox " + args.front() + " failed (" + std::to_string(result.exitStatus) +
                             "): " + result.err);
}

void PrivateBus::readEnvFile() {
  std::ifstream in(folder_ / "env");
  std::stringstream text;
  text << in.rdbuf();
  const std::string env = text.str();
  std::smatch m;
  // The address is required, while a missing pid becomes 0, as for polkitd when it was not
  // started.
  if (!std::regex_search(env, m, std::regex("DBUS_SYSTEM_BUS_ADDRESS='([^']*)'")))
    throw std::runtime_error("PrivateBus: no bus address in " + (folder_ / "env").string());
  address_ = m[1];
  busPid_ = std::regex_search(env, m, std::regex("BUS_PID=([0-9]+)")) ? std::stoi(m[1]) : 0;
  polkitPid_ = std::regex_search(env, m, std::regex("POLKIT_PID=([0-9]+)")) ? std::stoi(m[1]) : 0;
}

}  // namespace dorvex::test
