// Writing signed executables: strip or append the signature, replace embedded sections.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/signing/openssl_holders.hpp"
#include "tools/codesign/failure.hpp"
#include "tools/codesign/signing_key.hpp"

namespace dorvex::codesign {

// The file's bytes without its signature (the whole file when it is unsigned).
// A malformed signature trailer is a failure: it is not ours to guess where content ends.
std::optional<Failure> readUnsignedContent(const std::string& path, std::string* content);

// The content with `sections` (name, bytes) put in place of any section of the same name.
std::optional<Failure> replaceSections(const std::string& content,
                                       const std::vector<std::pair<std::string, std::string>>& sections,
                                       std::string* edited);

// What a signature of the file covers: its unsigned content, with its identifier section
// set to `identifier` when one is given.
std::optional<Failure> contentToSign(const std::string& path, const std::optional<std::string>& identifier,
                                     std::string* content);

struct SigningIdentity {
  KeySource key;
  std::string certificatePath;
  std::vector<std::string> chainPaths;  // issuers to embed, in any order
};

// An identity ready to sign: its key loaded once (a passphrase or PIN asked at most once),
// the leaf and the issuers it embeds.
class Signer {
 public:
  // Refuses a key that is not the leaf's, and a certificate outside its validity period.
  static std::optional<Failure> load(const SigningIdentity& identity, std::unique_ptr<Signer>* out);

  // content | CMS DER | trailer | magic: a detached SHA-256 signature by the identity's key.
  std::optional<Failure> sign(const std::string& content, std::string* signedFile) const;

 private:
  Signer() = default;
  platform::KeyPtr key_;
  platform::X509Ptr leaf_;
  platform::CertificateStackPtr chain_;
};

// Whether the signed bytes meet `requirement` under the anchor; the failure names the
// first clause they do not meet. `what` names the file in the message.
std::optional<Failure> checkSignedRequirement(const std::string& signedFile, const std::string& requirement,
                                              const std::string& anchorSha256, const std::string& what);

// "NOT BEFORE to NOT AFTER" of a certificate's DER bytes, as OpenSSL prints times.
std::string validityPeriod(const std::vector<std::uint8_t>& der);

// Replaces `path` atomically (temporary file beside it, then rename), keeping its mode.
std::optional<Failure> replaceFile(const std::string& path, const std::string& bytes);

}  // namespace dorvex::codesign
