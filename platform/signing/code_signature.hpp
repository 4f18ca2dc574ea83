// Signed executables: a detached CMS signature appended after the ELF content,
//   content | CMS DER | 12-byte trailer (id_type 2, big-endian length) | "~Module signature appended~\n"
// The CMS carries the signer's certificate and its issuers; the signing identifier is
// the kIdentifierSection of the signed content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system/status.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {

inline constexpr std::string_view kSignatureMagic = "~Module signature appended~\n";
inline constexpr std::size_t kSignatureTrailerSize = 12;

// What a check reads is bounded whoever's file it is: a peer chooses its executable.
// Our signed executables are a few MiB and their signatures (three certificates) a
// few KiB; a larger file or signature is refused before anything of it is read.
inline constexpr std::uint64_t kMaxCodeSize = 128u << 20;
inline constexpr std::uint64_t kMaxSignatureSize = 256u << 10;
// A chain is a handful of certificates; each one more may cost a signature check on
// every link of the chain's search, so a signature that carries more is refused.
inline constexpr std::size_t kMaxCertificates = 16;

// One certificate, held as its DER bytes.
class Certificate {
 public:
  Certificate() = default;
  explicit Certificate(std::vector<std::uint8_t> der) : der_(std::move(der)) {}

  // Reads a PEM file holding one certificate; nullopt if it cannot be read or parsed.
  static std::optional<Certificate> fromPemFile(const std::string& path);

  const std::vector<std::uint8_t>& der() const { return der_; }
  // The subject on one line ("/O=…/OU=…/CN=…"); empty when the DER does not parse.
  std::string subject() const;
  // The first organizational unit of the subject, empty if none.
  std::string organizationalUnit() const;
  // Whether an extension with this dotted OID is present.
  bool hasExtension(std::string_view oid) const;
  // Lower-case hex SHA-256 of the DER bytes.
  std::string sha256Hex() const;

  bool operator==(const Certificate& other) const { return der_ == other.der_; }

 private:
  std::vector<std::uint8_t> der_;
};

struct SigningInformation {
  std::vector<Certificate> certificates;  // leaf first, then each issuer
  std::optional<std::string> identifier;
};

// Where the parts of a signed file lie.
struct SignatureLayout {
  std::uint64_t contentSize = 0;
  std::uint64_t signatureSize = 0;  // the CMS, right after the content
};

// Finds the signature trailer of a file of `fileSize` bytes open on `fd`.
// kCodeUnsigned without the magic, kCodeSignatureMalformed for a bad trailer.
Status readSignatureLayout(int fd, std::uint64_t fileSize, SignatureLayout* out);

// An opened executable file; read through its descriptor only.
class StaticCode {
 public:
  static StaticCode fromFd(UniqueFd fd);
  static Status open(const std::string& path, std::optional<StaticCode>* out);
  // The running executable (/proc/self/exe).
  static Status self(std::optional<StaticCode>* out);

  // The signature is well-formed, has exactly one signer and matches the content. The
  // content is hashed as it is read, in fixed pieces, never held whole.
  // kCodeTooLarge / kCodeSignatureTooLarge past the bounds above.
  Status checkValidity() const;
  // The embedded chain ordered leaf first and the signed identifier; does not check validity.
  // kCodeTooManyCertificates past kMaxCertificates, or for certificates so alike that
  // ordering them would take more than a signature check or two for each.
  Status copySigningInformation(SigningInformation* out) const;
  // Both of the above from one reading of the signature: the signing information is
  // handed out only when the code is valid, and is then the one the check verified.
  Status checkValidityAndCopySigningInformation(SigningInformation* out) const;

  int fd() const { return fd_.get(); }

 private:
  explicit StaticCode(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace dorvex::platform
