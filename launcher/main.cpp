#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/app_delegate.hpp"
#include "launcher/usage.hpp"
#include "platform/bus/helper_connection.hpp"
#include "platform/system/build_settings.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (const std::optional<int> status = dorvex::launcher::answerUsageOrVersion(arguments)) return *status;
  static dorvex::launcher::AppDelegate delegate(std::move(arguments));
  // The connection to the bus is made while the start-up steps run, and the version query
  // goes out on it at once, so that the bus starts the helper meanwhile too.
  dorvex::platform::HelperConnection::prepare(std::string(dorvex::settings::kHelperIdentifier),
                                              std::string(dorvex::settings::kLauncherIdentifier),
                                              [] { delegate.startVersionCheck(); });
  return dorvex::launcher::applicationMain(delegate);
}
