#include "helper/codesign_check.hpp"

#include <cstdlib>

#include "platform/signing/signature_cache.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex {

using platform::StaticCode;
namespace status = platform::status;

namespace {

// Steps 2 and 3 of the check: the helper's own certificates, or the error they end in.
struct OwnCode {
  std::vector<platform::Certificate> certificates;
  std::optional<CodesignCheckError> error;
};

std::string signatureCacheFolder() {
#ifdef DORVEX_SIGNATURE_CACHE_UNDER_INSTALL_ROOT
  const char* root = std::getenv("DORVEX_INSTALL_ROOT");
  return root && *root ? std::string(root) + std::string(settings::kSignatureCacheDir) : std::string();
#else
  return std::string(settings::kSignatureCacheDir);
#endif
}

// Shared by every check thread; never destroyed, for the same reason as the own code below.
platform::SignatureCache& signatureCache() {
  static platform::SignatureCache* const cache = new platform::SignatureCache({signatureCacheFolder()});
  return *cache;
}

OwnCode readOwnCode() {
  try {
    const std::optional<StaticCode> own = CodesignCheck::secStaticCodeSelf();
    return {own ? CodesignCheck::codeSigningCertificates(*own) : std::vector<platform::Certificate>{}, std::nullopt};
  } catch (const CodesignCheckError& error) {
    return {{}, error};
  }
}

// The running executable cannot change under the process (and a helper whose file is
// replaced takes no new client), so its code is validated once. Never destroyed: a stalled
// check may still read it while the process exits.
const OwnCode& ownCode() {
  static const OwnCode* const own = new OwnCode(readOwnCode());
  return *own;
}

}  // namespace

void CodesignCheck::prepareOwnCode() { ownCode(); }

bool CodesignCheck::codeSigningMatches(const platform::AuditToken& auditToken) {
  const std::optional<StaticCode> peer = secStaticCode(auditToken);
  const OwnCode& own = ownCode();
  if (own.error) throw *own.error;
  // One validation of the peer yields both its certificates and its identifier.
  const std::optional<platform::SigningInformation> peerInformation =
      peer ? std::optional(secCodeInfo(*peer)) : std::nullopt;
  const auto peerCertificates = peerInformation ? peerInformation->certificates : std::vector<platform::Certificate>{};
  if (own.certificates != peerCertificates) return false;

  const std::optional<std::string> identifier = peerInformation ? peerInformation->identifier : std::nullopt;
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
  // One parse of the signature serves the validity check and the information read after
  // it; a running executable checked before and unchanged since is not read again.
  platform::SigningInformation information;
  if (platform::Status s = signatureCache().checkValidityAndCopySigningInformation(staticCode, &information);
      s != status::kSuccess)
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
