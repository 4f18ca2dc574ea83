// The signing key: a PEM file (encrypted or not) or a key on a PKCS#11 token, loaded once.
//
// A passphrase or PIN is read from a descriptor the caller opened, or asked on the
// terminal with echo off: never taken from the command line or the environment.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/signing/openssl_holders.hpp"
#include "tools/codesign/failure.hpp"

namespace dorvex::codesign {

inline constexpr std::string_view kPkcs11UriScheme = "pkcs11:";

struct KeySource {
  // A PEM file, or a PKCS#11 URI ("pkcs11:token=…;object=…") that OpenSSL's pkcs11 engine
  // (Debian: libengine-pkcs11-openssl) opens.
  std::string location;
  // The passphrase or PIN, up to the first line end; -1: asked on the terminal, and only
  // when the key needs one.
  int passphraseFd = -1;
  // The token's PKCS#11 module; empty: the engine's default (p11-kit's proxy, which
  // reaches every module p11-kit knows).
  std::string pkcs11Module;
};

std::optional<Failure> loadPrivateKey(const KeySource& source, platform::KeyPtr* out);

}  // namespace dorvex::codesign
