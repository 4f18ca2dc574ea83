#include "launcher/usage.hpp"

#include <cstdio>

#include "launcher/app_delegate.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex::launcher {
namespace {

constexpr const char* kUsage =
    "Usage: DorvexHelperApplication --path SCRIPT [--abort-file KEEPALIVE] [--log LOGFILE]\n"
    "       DorvexHelperApplication --help | --version\n"
    "\n"
    "Runs SCRIPT with bash as root through the Dorvex helper, after installing the helper\n"
    "(administrator's password) when it is missing or older than the copy in this bundle.\n"
    "\n"
    "  --path SCRIPT          the script to run; without it the helper is still checked\n"
    "                         and installed, then the action fails\n"
    "  --abort-file KEEPALIVE a file that must exist while the action runs: once it is\n"
    "                         removed the script is stopped and the launcher exits 7\n"
    "  --log LOGFILE          the log of this run, replaced at its first line\n"
    "                         (default: helper.log in the current folder)\n"
    "\n"
    "Exit status: 0 the script ended with status 0; 255 any failure (the script's status\n"
    "was not 0, no script, the installation failed, the installed helper is newer, the\n"
    "connection to the helper was lost); 7 the keep-alive file was removed.\n"
    "On a terminal, every line of the log is also shown on standard error as it comes.\n"
    "\n"
    "Example:\n"
    "  touch /tmp/keepalive\n"
    "  DorvexHelperApplication --path /home/alice/setup.sh --abort-file /tmp/keepalive \\\n"
    "      --log /home/alice/setup.log\n"
    "\n"
    "See DorvexHelperApplication(8).\n";

int printVersion() {
  std::printf("DorvexHelperApplication %s\n", DORVEX_LAUNCHER_VERSION);
  // The copy that an installation would install, read as the version check reads it.
  const std::optional<std::string> helper = helperCopyVersion();
  if (!helper) {
    std::fflush(stdout);
    std::fprintf(stderr, "DorvexHelperApplication: cannot read the helper version of %s\n", helperCopyPath().c_str());
    return 255;
  }
  std::printf("helper %.*s %s\n", static_cast<int>(settings::kHelperIdentifier.size()),
              settings::kHelperIdentifier.data(), helper->c_str());
  return 0;
}

}  // namespace

std::optional<int> answerUsageOrVersion(const std::vector<std::string>& arguments) {
  if (arguments.size() != 2) return std::nullopt;
  if (arguments[1] == "--help" || arguments[1] == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (arguments[1] == "--version") return printVersion();
  return std::nullopt;
}

}  // namespace dorvex::launcher
