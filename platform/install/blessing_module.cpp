// The module's entry: the install step of blessing.cpp, behind a table that holds no
// exception and no symbol but its own (everything else is hidden at link time).
#include "platform/install/blessing_module.hpp"

#include <string>

#include "platform/system/status.hpp"

namespace dorvex::platform {
namespace {

// Only allocation can throw here; the launcher's side was built apart, so nothing may cross.
bool failed(ErrorObject* error) noexcept {
  try {
    if (error) {
      *error = ErrorObject{std::string(kBlessErrorDomain), status::kInstallFailed,
                           statusText(status::kInstallFailed) + " (error " + std::to_string(status::kInstallFailed) +
                               "): out of memory"};
    }
  } catch (...) {}
  return false;
}

bool blessInModule(const BlessRequest& request, ErrorObject* error) noexcept {
  try {
    return smJobBless(request, error);
  } catch (...) {
    return failed(error);
  }
}

bool checkInModule(const BlessRequest& request, ErrorObject* error) noexcept {
  try {
    return checkHelperCopy(request, error);
  } catch (...) {
    return failed(error);
  }
}

}  // namespace
}  // namespace dorvex::platform

extern "C" __attribute__((visibility("default"))) const dorvex::platform::BlessingModule* dorvexBlessingModule() {
  static const dorvex::platform::BlessingModule module{
      dorvex::platform::kBlessingModuleVersion, dorvex::platform::blessInModule, dorvex::platform::checkInModule};
  return &module;
}
