// DorvexHelper: the root daemon the bus starts on demand for the helper's name.
//   DorvexHelper                          serve until the last client has gone
//   DorvexHelper --install <launcher>     the install step, run as root (through pkexec)
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "helper/codesign_check.hpp"
#include "helper/helper.hpp"
#include "platform/install/blessing.hpp"
#include "platform/system/build_settings.hpp"
#include "platform/system/open_file_limit.hpp"
#include "shared/authorization/install_request.hpp"

namespace {

std::unique_ptr<dorvex::Helper> gHelper;

int install(const char* launcherExecutable) {
  using namespace dorvex;
  const platform::BlessRequest request = helperInstallRequest(launcherExecutable ? launcherExecutable : "");
  std::string whyFailed;
  const int status = platform::runInstallStep(request, &whyFailed);
  if (status != 0) std::fprintf(stderr, "%s\n", whyFailed.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--install") == 0) return install(argc >= 3 ? argv[2] : nullptr);

#ifdef DORVEX_HELPER_LOG_TO_STDERR
  // Test builds copy every system log line to standard error.
  openlog(DORVEX_HELPER_ID, LOG_PID | LOG_PERROR, LOG_DAEMON);
#else
  openlog(DORVEX_HELPER_ID, LOG_PID, LOG_DAEMON);
#endif
  dorvex::platform::raiseOpenFileLimit();
  // The own half of the client check, done while the bus connection is being set up.
  std::thread prepare(dorvex::CodesignCheck::prepareOwnCode);
  gHelper = std::make_unique<dorvex::Helper>();
  const bool served = gHelper->run();
  prepare.join();
  gHelper.reset();
  return served ? 0 : 1;
}
