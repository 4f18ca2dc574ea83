// What the install step is asked to install, and where: the same request whether the
// launcher runs the step itself (as root) or the helper runs it for the launcher
// through pkexec. Built from the build settings, so, like HelperAuthorization, once per
// set of them.
#pragma once

#include <string>

#include "platform/install/blessing.hpp"

namespace dorvex {

// The request for the launcher at launcherExecutablePath (empty: this process's own).
platform::BlessRequest helperInstallRequest(std::string launcherExecutablePath);

}  // namespace dorvex
