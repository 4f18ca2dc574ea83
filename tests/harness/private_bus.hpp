// A private system bus with polkitd for one test, over tools/sandbox.
//
// The bus is of type "system", listens in a fresh temporary folder and activates
// services from that folder's install root (root()/usr/local/share/dbus-1/system-services),
// with policy files from root()/etc/dbus-1/system.d. Everything it started is stopped
// by pid in the destructor, also when the test failed; a watchdog does it when this
// process is killed.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "process.hpp"

namespace dorvex::test {

struct PrivateBusOptions {
  // The default-context policy of the real system bus: installed policy files decide.
  bool strictPolicy = false;
  bool withPolkit = true;
};

// tools/sandbox in the source tree, for tests that run a command in a sandbox of its own.
std::filesystem::path sandboxTool();

// The ThreadSanitizer reports in a log file (from its first report on); empty when
// there are none. Services the bus starts write theirs to its log.
std::string threadSanitizerReports(const std::filesystem::path& log);

class PrivateBus {
 public:
  explicit PrivateBus(PrivateBusOptions options = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // The bus address, for DBUS_SYSTEM_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // The sandbox folder (bus socket, configuration, logs).
  const std::filesystem::path& folder() const { return folder_; }
  // The install root, for DORVEX_INSTALL_ROOT.
  std::filesystem::path root() const { return folder_ / "root"; }
  std::filesystem::path serviceDir() const;
  std::filesystem::path policyDir() const;
  pid_t busPid() const { return busPid_; }
  // 0 without polkit.
  pid_t polkitPid() const { return polkitPid_; }

  // DBUS_SYSTEM_BUS_ADDRESS and DORVEX_INSTALL_ROOT, for runProcess.
  Environment environment() const;
  // Sets both in this process (restored by the destructor), so that code under test
  // and the children it spawns reach this bus.
  void exportEnvironment();

  // Makes the bus read its configuration and policy files again.
  void reloadConfig();
  // The pid of the process that owns a bus name, while one does.
  std::optional<pid_t> ownerPid(const std::string& name) const;
  // Starts polkitd anew, e.g. after its rules or actions changed behind its back.
  void restartPolkit();
  // Registers a file for removal when the sandbox stops, also by the watchdog.
  void track(const std::filesystem::path& file) const;

  // Stops everything now; the destructor then does nothing more. Safe to repeat.
  void stop();

 private:
  void sandbox(const std::vector<std::string>& args) const;
  void readEnvFile();

  std::filesystem::path folder_;
  std::string address_;
  pid_t busPid_ = 0;
  pid_t polkitPid_ = 0;
  bool stopped_ = false;
  bool exported_ = false;
  std::optional<std::string> savedAddress_, savedRoot_;
};

}  // namespace dorvex::test
