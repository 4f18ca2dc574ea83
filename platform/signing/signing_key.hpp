// Loading the signing key of a SigningKeySource, for the signer (signer.cpp).
#pragma once

#include <optional>
#include <string>

#include "platform/signing/openssl_holders.hpp"
#include "platform/signing/signer.hpp"

namespace dorvex::platform {

std::optional<SigningFailure> loadPrivateKey(const SigningKeySource& source, KeyPtr* out);

// The oldest error OpenSSL has queued, in its words; the queue is cleared.
std::string openSslError();

}  // namespace dorvex::platform
