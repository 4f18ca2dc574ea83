// The launcher's side of the install step: the module that holds it is loaded from the
// launcher's own bundle on first use, so that a start without an installation maps
// neither OpenSSL nor the signing code.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "platform/install/blessing.hpp"
#include "platform/install/blessing_module.hpp"
#include "platform/system/status.hpp"

namespace dorvex::platform {
namespace {

struct LoadedModule {
  const BlessingModule* module = nullptr;
  std::string why;  // when it could not be loaded
};

// Found from the running executable itself, never from a search path or the environment:
// the module is as much the launcher's code as the executable beside it.
std::string modulePath() {
  char executable[PATH_MAX];
  if (!::realpath("/proc/self/exe", executable)) return {};
  const std::string bundle = bundlePathForExecutable(executable);
  return bundle.empty() ? std::string() : bundle + "/" + std::string(kBlessingModulePath);
}

LoadedModule load() {
  LoadedModule loaded;
  const std::string path = modulePath();
  if (path.empty()) {
    loaded.why = "the launcher is not inside its bundle";
    return loaded;
  }
  // Kept loaded for the rest of the process; its symbols stay out of the global scope.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    loaded.why = "cannot load " + path + (why ? std::string(": ") + why : std::string());
    return loaded;
  }
  const auto entry = reinterpret_cast<BlessingModuleEntry>(::dlsym(handle, kBlessingModuleSymbol));
  const BlessingModule* module = entry ? entry() : nullptr;
  if (!module || module->version != kBlessingModuleVersion || !module->smJobBless || !module->checkHelperCopy) {
    loaded.why = path + " is not this launcher's install module";
    return loaded;
  }
  loaded.module = module;
  return loaded;
}

const LoadedModule& loadedModule() {
  static const LoadedModule loaded = load();
  return loaded;
}

bool notLoaded(const std::string& why, ErrorObject* error) {
  if (error) {
    *error = ErrorObject{
        std::string(kBlessErrorDomain), status::kInstallFailed,
        statusText(status::kInstallFailed) + " (error " + std::to_string(status::kInstallFailed) + "): " + why};
  }
  return false;
}

}  // namespace

bool smJobBless(const BlessRequest& request, ErrorObject* error) {
  const LoadedModule& loaded = loadedModule();
  return loaded.module ? loaded.module->smJobBless(request, error) : notLoaded(loaded.why, error);
}

bool checkHelperCopy(const BlessRequest& request, ErrorObject* error) {
  const LoadedModule& loaded = loadedModule();
  return loaded.module ? loaded.module->checkHelperCopy(request, error) : notLoaded(loaded.why, error);
}

}  // namespace dorvex::platform
