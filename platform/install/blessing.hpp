// Installing the helper as a bus-activated root service (the blessing step).
//
// The launcher calls smJobBless. As root it runs the install step in-process; otherwise
// it runs the helper copy of its bundle through pkexec with "--install", and the helper's
// main calls runInstallStep as root. The install step checks both code requirements
// before it writes anything, then installs the helper, its activation file, its bus
// policy and the polkit action of its run right; on any failure it undoes what it did.
//
// Every requirement is evaluated against the fixed trust anchor of the request (the
// build setting), so "anchor apple generic" holds only for chains that end in the
// team's root, never for one that merely ends in a root of its own.
#pragma once

#include <string>
#include <string_view>

#include "platform/system/error_object.hpp"
#include "platform/system/value.hpp"

namespace dorvex::platform {

// Where an installation goes. Callers pass the build settings.
struct InstallLocations {
  std::string helperDir;
  std::string dbusServiceDir;
  std::string dbusPolicyDir;
  std::string polkitActionDir;
};

// Environment variable naming a root under which helperDir, dbusServiceDir and
// dbusPolicyDir are taken (test buses and sandboxes).
inline constexpr std::string_view kInstallRootVariable = "DORVEX_INSTALL_ROOT";

// defaults, or defaults moved under $DORVEX_INSTALL_ROOT. The override counts only for a
// caller that is already root (real and effective uid 0) and never under pkexec
// (PKEXEC_UID set). The polkit action folder is never moved: polkitd reads only its own.
InstallLocations effectiveInstallLocations(const InstallLocations& defaults);

struct BlessRequest {
  std::string helperIdentifier;
  std::string launcherIdentifier;
  std::string teamIdentifier;
  std::string trustAnchorSha256;       // settings::kTrustAnchorSha256
  std::string launcherBundlePath;      // empty: derived from launcherExecutablePath
  std::string launcherExecutablePath;  // empty: this process's executable
  InstallLocations locations;          // before the override (effectiveInstallLocations)

  // The helper's run right, registered as a polkit action by the install step.
  std::string runRightName;
  std::string runRightDescription;
  Value runRightRule;
};

// Error domain of the error objects below.
inline constexpr std::string_view kBlessErrorDomain = "com.dorvex.platform.blessing";

// "<bundle>/Contents/Library/LaunchServices/<helper id>"
std::string helperCopyPath(std::string_view launcherBundlePath, std::string_view helperIdentifier);

// The bundle of an executable at "<bundle>/Contents/Linux64/<name>", or empty.
std::string bundlePathForExecutable(std::string_view executablePath);

// Launcher side. True when the helper is installed; otherwise false with error filled
// (code: a platform status, description naming the code and the reason). Without root
// the helper copy is checked first (checkHelperCopy) and only then handed to pkexec.
bool smJobBless(const BlessRequest& request, ErrorObject* error);

// Launcher side, needs no rights: the requirement checks of the install step on the
// bundle's helper copy, so that a tampered bundle is refused before anyone is asked for
// a password. False with error filled when a check fails.
bool checkHelperCopy(const BlessRequest& request, ErrorObject* error);

// The pkexec that runs the install step, by its absolute path: never looked up in PATH.
inline constexpr std::string_view kPkexecPath = "/usr/bin/pkexec";

// Root side, for "--install <launcher executable>". Returns the process exit status:
// 0 installed; otherwise whyFailed says why and nothing of this run is left behind.
int runInstallStep(const BlessRequest& request, std::string* whyFailed);

// Exit statuses of the install step other than 0.
inline constexpr int kInstallExitFailed = 1;
inline constexpr int kInstallExitNotPermitted = 2;       // not root
inline constexpr int kInstallExitRequirementFailed = 3;  // a code requirement was not met

}  // namespace dorvex::platform
