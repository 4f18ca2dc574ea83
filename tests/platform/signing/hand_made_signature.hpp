// Signed files the signing tool never writes, made with OpenSSL in the test itself.
#pragma once

#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/openssl_holders.hpp"

namespace dorvex::test {

// The 12-byte trailer and the magic after a CMS of `length` bytes; `reservedByte` in the
// last reserved field.
inline std::string trailerFor(std::size_t length, std::uint8_t reservedByte = 0) {
  const char trailer[platform::kSignatureTrailerSize] = {0,
                                                         0,
                                                         2,
                                                         0,
                                                         0,
                                                         0,
                                                         0,
                                                         static_cast<char>(reservedByte),
                                                         static_cast<char>(length >> 24),
                                                         static_cast<char>(length >> 16),
                                                         static_cast<char>(length >> 8),
                                                         static_cast<char>(length)};
  return std::string(trailer, sizeof trailer) + std::string(platform::kSignatureMagic);
}

// The content signed as the signing tool signs it, followed by its CMS and trailer;
// `certificates` are the embedded ones, the signer's among them.
inline std::string signedFile(const std::string& content, X509* signer, EVP_PKEY* key, STACK_OF(X509) * certificates) {
  constexpr unsigned kFlags = CMS_DETACHED | CMS_BINARY | CMS_NOATTR | CMS_NOSMIMECAP | CMS_PARTIAL;
  platform::BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  platform::CmsPtr cms(CMS_sign(nullptr, nullptr, certificates, nullptr, kFlags));
  if (!cms || !CMS_add1_signer(cms.get(), signer, key, EVP_sha256(), kFlags | CMS_NOCERTS) ||
      CMS_final(cms.get(), data.get(), nullptr, kFlags) != 1) {
    return {};
  }
  const int size = i2d_CMS_ContentInfo(cms.get(), nullptr);
  std::string der(static_cast<std::size_t>(size), '\0');
  auto* p = reinterpret_cast<unsigned char*>(der.data());
  i2d_CMS_ContentInfo(cms.get(), &p);
  return content + der + trailerFor(der.size());
}

// The content signed by the first of `count` certificates that all carry one name, each
// issued by the next one's key, embedded in a shuffled order: a chain whose every link
// has to be found by trying signatures.
inline std::string signedWithSameNameChain(const std::string& content, int count) {
  std::vector<platform::KeyPtr> keys;
  for (int i = 0; i < count; ++i) keys.emplace_back(EVP_EC_gen("P-256"));
  std::vector<platform::X509Ptr> certificates;
  for (int i = 0; i < count; ++i) {
    platform::X509Ptr cert(X509_new());
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), i + 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Same"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), keys[i].get());
    X509_sign(cert.get(), keys[std::min(i + 1, count - 1)].get(), EVP_sha256());
    certificates.push_back(std::move(cert));
  }
  std::vector<X509*> order;
  for (const platform::X509Ptr& cert : certificates) order.push_back(cert.get());
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  platform::CertificateStackPtr embedded(sk_X509_new_null());
  for (X509* cert : order) {
    X509_up_ref(cert);
    sk_X509_push(embedded.get(), cert);
  }
  return signedFile(content, certificates[0].get(), keys[0].get(), embedded.get());
}

}  // namespace dorvex::test
