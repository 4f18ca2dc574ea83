// Signing and checking a whole launcher bundle: the launcher and its helper copy, each
// against the requirement the other side puts on it, as the installation will.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "tools/codesign/failure.hpp"
#include "tools/codesign/signer.hpp"

namespace dorvex::codesign {

// What the bundle's Info.plist names: the launcher, and the one helper it installs.
struct BundleLayout {
  std::string launcherIdentifier;  // CFBundleIdentifier
  std::string launcherPath;        // Contents/Linux64/<CFBundleExecutable>
  std::string helperIdentifier;    // the one key of SMPrivilegedExecutables
  std::string helperRequirement;   // its value
  std::string helperPath;          // Contents/Library/LaunchServices/<helper identifier>
};

std::optional<Failure> readBundleLayout(const std::string& bundle, BundleLayout* out);

// Signs the helper copy and the launcher with `identity` (its key loaded once the bundle
// has been read), under their identifiers, and writes them only when the helper copy
// meets the bundle's requirement and the launcher its helper's SMAuthorizedClients, both
// under `anchorSha256`. Writes what it did to `report`.
std::optional<Failure> signBundle(const std::string& bundle, const platform::SigningIdentity& identity,
                                  const std::string& anchorSha256, std::ostream& report);

// Each check the installation and the helper make of the bundle, one line each to
// `report`; false when one fails.
bool verifyBundle(const std::string& bundle, const std::string& anchorSha256, std::ostream& report);

}  // namespace dorvex::codesign
