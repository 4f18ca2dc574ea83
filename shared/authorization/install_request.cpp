#include "shared/authorization/install_request.hpp"

#include <utility>

#include "platform/system/build_settings.hpp"
#include "shared/authorization/helper_authorization.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex {

platform::BlessRequest helperInstallRequest(std::string launcherExecutablePath) {
  platform::BlessRequest request;
  request.helperIdentifier = settings::kHelperIdentifier;
  request.launcherIdentifier = settings::kLauncherIdentifier;
  request.teamIdentifier = settings::kTeamIdentifier;
  request.trustAnchorSha256 = settings::kTrustAnchorSha256;
  request.launcherExecutablePath = std::move(launcherExecutablePath);
  request.locations = {std::string(settings::kHelperInstallDir), std::string(settings::kDBusServiceDir),
                       std::string(settings::kDBusPolicyDir), std::string(settings::kPolkitActionDir)};
  if (const HelperAuthorizationRight* right = HelperAuthorization::authorizationRight(selector::kExecuteIrlFile)) {
    request.runRightName = right->name;
    request.runRightDescription = right->description;
    request.runRightRule = right->rule();
  }
  return request;
}

}  // namespace dorvex
