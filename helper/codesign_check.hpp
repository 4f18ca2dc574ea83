// The client check: a peer is accepted only when it is signed with exactly the
// helper's own certificate chain and carries the launcher's signing identifier.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/bus/peer_identity.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/system/status.hpp"

namespace dorvex {

class CodesignCheckError : public std::exception {
 public:
  explicit CodesignCheckError(std::string message) : message_(std::move(message)) {}
  static CodesignCheckError fromStatus(platform::Status status) {
    return CodesignCheckError(platform::statusText(status));
  }
  const std::string& message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

struct CodesignCheck {
  // True when the peer's chain equals the helper's and its identifier is the launcher's.
  static bool codeSigningMatches(const platform::AuditToken& auditToken);
  // Validates the helper's own code ahead of the first check (safe from any thread).
  static void prepareOwnCode();

  static std::optional<platform::StaticCode> secStaticCode(const platform::AuditToken& auditToken);
  static std::optional<platform::StaticCode> secStaticCodeSelf();
  // Validates the code, then reads its signing information.
  static platform::SigningInformation secCodeInfo(const platform::StaticCode& staticCode);
  static std::vector<platform::Certificate> codeSigningCertificates(const platform::StaticCode& staticCode);
  static std::optional<std::string> signingIdentifier(const platform::StaticCode& staticCode);
};

}  // namespace dorvex
