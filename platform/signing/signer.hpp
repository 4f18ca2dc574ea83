// Signing executables: a signing identity (the key, its certificate and the issuers
// to embed) loaded once, and the detached CMS signature it makes of a file's content.
// What the signing tool builds on; the verifying side is code_signature.hpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dorvex::platform {

// What went wrong, in words for the signing tool's message.
struct SigningFailure {
  std::string message;
};

// The signing key: a PEM file (encrypted or not) or a key on a PKCS#11 token, loaded once.
// A passphrase or PIN is read from a descriptor the caller opened, or asked on the
// terminal with echo off: never taken from the command line or the environment.
struct SigningKeySource {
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

struct SigningIdentity {
  SigningKeySource key;
  std::string certificatePath;
  std::vector<std::string> chainPaths;  // issuers to embed, in any order
};

// An identity ready to sign: its key loaded once (a passphrase or PIN asked at most once),
// the leaf and the issuers it embeds.
class Signer {
 public:
  ~Signer();
  Signer(const Signer&) = delete;
  Signer& operator=(const Signer&) = delete;

  // Refuses a key that is not the leaf's, and a certificate outside its validity period.
  static std::optional<SigningFailure> load(const SigningIdentity& identity, std::unique_ptr<Signer>* out);

  // content | CMS DER | trailer | magic: a detached SHA-256 signature by the identity's key.
  std::optional<SigningFailure> sign(const std::string& content, std::string* signedFile) const;

 private:
  struct Keys;
  explicit Signer(std::unique_ptr<Keys> keys);
  std::unique_ptr<Keys> keys_;
};

// "NOT BEFORE to NOT AFTER" of a certificate's DER bytes, as OpenSSL prints times.
std::string validityPeriod(const std::vector<std::uint8_t>& der);

}  // namespace dorvex::platform
