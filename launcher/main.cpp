#include <string>
#include <vector>

#include "launcher/app_delegate.hpp"
#include "platform/build_settings.hpp"
#include "platform/bus_client.hpp"

int main(int argc, char** argv) {
  // The connection to the bus is made while the start-up steps run; the helper hears
  // of it only with the version query.
  dorvex::platform::BusConnection::prepare(std::string(dorvex::settings::kHelperIdentifier),
                                           std::string(dorvex::settings::kLauncherIdentifier));
  static dorvex::launcher::AppDelegate delegate(std::vector<std::string>(argv, argv + argc));
  return dorvex::launcher::applicationMain(delegate);
}
