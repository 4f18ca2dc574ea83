#include "helper/codesign_check.hpp"

#include "platform/build_settings.hpp"

namespace dorvex {

using platform::StaticCode;
namespace status = platform::status;

bool CodesignCheck::codeSigningMatches(const platform::AuditToken& auditToken) {
  const std::optional<StaticCode> peer = secStaticCode(auditToken);
  const std::optional<StaticCode> own = secStaticCodeSelf();
  const auto ownCertificates = own ? codeSigningCertificates(*own) : std::vector<platform::Certificate>{};
  const auto peerCertificates = peer ? codeSigningCertificates(*peer) : std::vector<platform::Certificate>{};
  if (ownCertificates != peerCertificates) return false;

  const std::optional<std::string> identifier = peer ? signingIdentifier(*peer) : std::nullopt;
  const bool matches = identifier && *identifier == settings::kLauncherIdentifier;
  // What was read must still belong to the process that sent the call.
  if (matches && !platform::isAlive(auditToken)) throw CodesignCheckError::fromStatus(status::kCodeNoSuchGuest);
  return matches;
}

std::optional<StaticCode> CodesignCheck::secStaticCode(const platform::AuditToken& auditToken) {
  platform::UniqueFd executable;
  if (platform::Status s = platform::openGuestExecutable(auditToken, executable); s != status::kSuccess)
    throw CodesignCheckError::fromStatus(s);
  if (!executable) throw CodesignCheckError("SecCode returned empty from SecCodeCopyGuestWithAttributes (audit token)");
  return StaticCode::fromFd(std::move(executable));
}

std::optional<StaticCode> CodesignCheck::secStaticCodeSelf() {
  std::optional<StaticCode> self;
  if (platform::Status s = StaticCode::self(&self); s != status::kSuccess) throw CodesignCheckError::fromStatus(s);
  if (!self) throw CodesignCheckError("SecCode returned empty from SecCodeCopySelf");
  return self;
}

platform::SigningInformation CodesignCheck::secCodeInfo(const StaticCode& staticCode) {
  if (platform::Status s = staticCode.checkValidity(); s != status::kSuccess) throw CodesignCheckError::fromStatus(s);
  platform::SigningInformation information;
  if (platform::Status s = staticCode.copySigningInformation(&information); s != status::kSuccess)
    throw CodesignCheckError::fromStatus(s);
  return information;
}

std::vector<platform::Certificate> CodesignCheck::codeSigningCertificates(const StaticCode& staticCode) {
  return secCodeInfo(staticCode).certificates;
}

std::optional<std::string> CodesignCheck::signingIdentifier(const StaticCode& staticCode) {
  return secCodeInfo(staticCode).identifier;
}

}  // namespace dorvex
