/*
 * Signs a byte string with a certificate and its private key through OpenSSL's CMS functions and
 * appends the signature to the content. Signer::load has to succeed first: it gathers certificates
 * and key and hands out a Signer only when they are in date and leaf and key match. Signer::sign
 * then uses them unchanged for each call. Failures come back as a SigningFailure with a message,
 * and nullopt means success.
 */
#include "platform/signing/signer.hpp"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <utility>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/openssl_holders.hpp"
#include "platform/signing/signing_key.hpp"

namespace dorvex::platform {
namespace {

// Reads the first certificate of a PEM file. On null, OpenSSL's error stays queued for the caller
// to fetch with openSslError.
X509Ptr readCertificate(const std::string& path) {
  BioPtr file(BIO_new_file(path.c_str(), "r"));
  return X509Ptr(file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::string timeText(const ASN1_TIME* time) {
  BioPtr text(BIO_new(BIO_s_mem()));
  if (!text || ASN1_TIME_print(text.get(), time) != 1) return "(unreadable time)";
  char* bytes = nullptr;
  // The bytes belong to the BIO and have no terminating NUL, so they are copied by length before
  // it is freed.
  const long size = BIO_get_mem_data(text.get(), &bytes);
  return std::string(bytes, static_cast<std::size_t>(size));
}

// What is signed now must not outlive its certificates; signatures made earlier stay
// valid, since a verification never looks at dates.
std::optional<SigningFailure> checkValidityPeriod(X509* cert, const std::string& path) {
  // The comparison gives 0 for a time it cannot read, so both tests include 0 and refuse such a
  // certificate.
  if (X509_cmp_current_time(X509_get0_notBefore(cert)) >= 0) {
    return SigningFailure{path + ": the certificate is not valid before " + timeText(X509_get0_notBefore(cert))};
  }
  if (X509_cmp_current_time(X509_get0_notAfter(cert)) <= 0) {
    return SigningFailure{path + ": the certificate expired on " + timeText(X509_get0_notAfter(cert))};
  }
  return std::nullopt;
}

}  // namespace

std::string openSslError() {
  // Takes the oldest queued error and drops the rest, so that a later failure does not report a
  // leftover. A second call for the same failure finds nothing.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string validityPeriod(const std::vector<std::uint8_t>& der) {
  // d2i_X509 moves the pointer it is given, hence a separate one.
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return "(unreadable)";
  return timeText(X509_get0_notBefore(cert.get())) + " to " + timeText(X509_get0_notAfter(cert.get()));
}

struct Signer::Keys {
  KeyPtr key;
  X509Ptr leaf;
  CertificateStackPtr chain;
};

Signer::Signer(std::unique_ptr<Keys> keys) : keys_(std::move(keys)) {}
// Defined after Keys, because deleting through the unique_ptr needs the complete type.
Signer::~Signer() = default;

std::optional<SigningFailure> Signer::load(const SigningIdentity& identity, std::unique_ptr<Signer>* out) {
  // After any failure the caller holds no Signer, not even an earlier one.
  out->reset();
  auto keys = std::make_unique<Keys>();
  keys->leaf = readCertificate(identity.certificatePath);
  if (!keys->leaf) return SigningFailure{identity.certificatePath + ": cannot read the certificate: " + openSslError()};
  if (auto f = checkValidityPeriod(keys->leaf.get(), identity.certificatePath)) return f;
  keys->chain.reset(sk_X509_new_null());
  if (!keys->chain) return SigningFailure{"out of memory"};
  for (const std::string& path : identity.chainPaths) {
    X509Ptr cert = readCertificate(path);
    if (!cert) return SigningFailure{path + ": cannot read the certificate: " + openSslError()};
    if (auto f = checkValidityPeriod(cert.get(), path)) return f;
    // The push adds no reference, so ownership passes only once it has succeeded; until then cert
    // still frees the certificate.
    if (!sk_X509_push(keys->chain.get(), cert.get())) return SigningFailure{"out of memory"};
    (void)cert.release();  // the stack owns it now
  }
  // The certificates first: a mistyped path fails before anyone is asked for a passphrase.
  if (auto f = loadPrivateKey(identity.key, &keys->key)) return f;
  if (X509_check_private_key(keys->leaf.get(), keys->key.get()) != 1) {
    // This message does not use the queue, so the mismatch error is cleared before it can show up
    // in a later one.
    ERR_clear_error();
    return SigningFailure{identity.certificatePath + ": the certificate does not belong to the key"};
  }
  out->reset(new Signer(std::move(keys)));
  return std::nullopt;
}

// Every failure returns before signedFile is assigned, so it then keeps what it held.
std::optional<SigningFailure> Signer::sign(const std::string& content, std::string* signedFile) const {
  // The BIO takes its length as an int, and a negative one would make OpenSSL look for a NUL
  // instead.
  if (content.size() > static_cast<std::size_t>(INT32_MAX)) return SigningFailure{"file too large to sign"};
  BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  // No signed attributes: the signature covers exactly the content bytes.
  const unsigned int flags = CMS_DETACHED | CMS_BINARY | CMS_NOATTR | CMS_NOSMIMECAP | CMS_PARTIAL;
  // CMS_PARTIAL leaves the structure open, so that the signer can be added with SHA-256 before
  // CMS_final digests the content. CMS_BINARY keeps line endings from being translated, and
  // CMS_DETACHED leaves the content out of the structure, as it already stands in front of it in
  // the result.
  CmsPtr cms(CMS_sign(nullptr, nullptr, keys_->chain.get(), nullptr, flags));
  if (!data || !cms || !CMS_add1_signer(cms.get(), keys_->leaf.get(), keys_->key.get(), EVP_sha256(), flags) ||
      CMS_final(cms.get(), data.get(), nullptr, flags) != 1) {
    return SigningFailure{"signing failed: " + openSslError()};
  }
  // The first call only measures; the second writes and moves p past the end, which is why
  // der.data() is not passed directly.
  int size = i2d_CMS_ContentInfo(cms.get(), nullptr);
  if (size <= 0) return SigningFailure{"signing failed: " + openSslError()};
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_CMS_ContentInfo(cms.get(), &p);

  // The length of the DER alone, without trailer or magic, stored high byte first: 1500 is 0x5DC
  // and becomes 0, 0, 5, 0xDC.
  const auto length = static_cast<std::uint32_t>(der.size());
  const char trailer[kSignatureTrailerSize] = {0,
                                               0,
                                               2,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               static_cast<char>(length >> 24),
                                               static_cast<char>(length >> 16),
                                               static_cast<char>(length >> 8),
                                               static_cast<char>(length)};
  *signedFile = content;
  *signedFile += der;
  // The trailer contains zero bytes, so it is appended by size; as a C string it would end at the
  // first of them.
  signedFile->append(trailer, sizeof trailer);
  *signedFile += kSignatureMagic;
  return std::nullopt;
}

}  // namespace dorvex::platform
