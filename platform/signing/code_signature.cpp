/*
 * Reads a signature appended to a file, verifies it over the bytes before it, and reports the
 * identifier and certificate chain. StaticCode keeps only a descriptor: each check decodes the
 * signature from it again, and verification streams the content through a custom BIO. Verification
 * proves that the signer's key signed the content, not who the signer is; a caller must judge that
 * by the returned chain, which is ordered leaf first by following issuers. Certificate keeps DER
 * bytes and parses them anew for each question about names or extensions.
 */
#include "platform/signing/code_signature.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/signing/elf_sections.hpp"
#include "platform/signing/hex.hpp"
#include "platform/signing/openssl_holders.hpp"
#include "platform/system/fd_io.hpp"

namespace dorvex::platform {
namespace {

using CertificatesPtr = CertificateStackPtr;
using ObjectPtr = Asn1ObjectPtr;

constexpr std::uint8_t kIdTypePkcs7 = 2;

// d2i_X509 moves `p` past what it decoded. Bytes left after the certificate make the result null,
// so one certificate has one accepted encoding length.
X509Ptr parseDer(const std::vector<std::uint8_t>& der) {
  const unsigned char* p = der.data();
  X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != der.data() + der.size()) cert.reset();
  return cert;
}

// The first i2d_X509 call only measures. The second writes and advances the pointer it is given,
// hence the separate `p`. Empty when the certificate cannot be encoded.
std::vector<std::uint8_t> toDer(X509* cert) {
  int size = i2d_X509(cert, nullptr);
  if (size <= 0) return {};
  std::vector<std::uint8_t> der(static_cast<std::size_t>(size));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

bool readAt(int fd, std::uint64_t offset, std::size_t size, std::string* out) {
  out->assign(size, '\0');
  return readFullyAt(fd, offset, out->data(), size);
}

Status fileSize(int fd, std::uint64_t* out) {
  struct stat st;
  // Only a regular file has a size from which the signature at its end can be located; pipes,
  // devices and directories are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return status::kCodeUnreadable;
  *out = static_cast<std::uint64_t>(st.st_size);
  return status::kSuccess;
}

// The CMS of a signed file, decoded strictly: all of its bytes, signed data, detached.
struct Signature {
  SignatureLayout layout;
  CmsPtr cms;
};

Status readSignature(int fd, Signature* out) {
  std::uint64_t size = 0;
  if (Status s = fileSize(fd, &size); s != status::kSuccess) return s;
  if (size > kMaxCodeSize) return status::kCodeTooLarge;
  if (Status s = readSignatureLayout(fd, size, &out->layout); s != status::kSuccess) return s;
  // Checked before the read below, which allocates as many bytes as the file's trailer claims.
  if (out->layout.signatureSize > kMaxSignatureSize) return status::kCodeSignatureTooLarge;
  std::string der;
  // The signature starts right where the content ends, so contentSize doubles as its offset.
  if (!readAt(fd, out->layout.contentSize, out->layout.signatureSize, &der)) return status::kCodeUnreadable;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  out->cms.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
  // OpenSSL queues errors per thread. They are cleared so that a failure handled here is not taken
  // for one of a later, unrelated call.
  ERR_clear_error();
  if (!out->cms || p != reinterpret_cast<const unsigned char*>(der.data() + der.size()) ||
      OBJ_obj2nid(CMS_get0_type(out->cms.get())) != NID_pkcs7_signed) {
    return status::kCodeSignatureUndecodable;
  }
  // The call returns the address of the content pointer, and a null pointer there means detached.
  // Embedded content is refused, as the signature has to speak for the file's own bytes.
  ASN1_OCTET_STRING** content = CMS_get0_content(out->cms.get());
  if (!content || *content) return status::kCodeSignatureUndecodable;
  const CertificatesPtr embedded(CMS_get1_certs(out->cms.get()));
  ERR_clear_error();
  // Bounds the loops that later compare certificates with one another. A signature with no
  // certificates passes here.
  if (embedded && static_cast<std::size_t>(sk_X509_num(embedded.get())) > kMaxCertificates)
    return status::kCodeTooManyCertificates;
  return status::kSuccess;
}

// A read-only BIO over the first `end` bytes of a file, read with pread in the pieces
// the reader asks for: the signed content streams through the digest.
struct FileRange {
  int fd;
  // The next byte to read. It does not pass `end`, so the subtraction that finds the remaining
  // bytes cannot wrap.
  std::uint64_t offset;
  std::uint64_t end;
  // Set when a read fell short, since the BIO reports that to its reader with the same 0 as a
  // regular end.
  bool failed;
};

// Follows the BIO read_ex convention: 1 with the count in `done`, or 0 when nothing was read.
int readFileRange(BIO* bio, char* into, std::size_t size, std::size_t* done) {
  auto* range = static_cast<FileRange*>(BIO_get_data(bio));
  *done = 0;
  const std::uint64_t left = range->end - range->offset;
  if (left == 0 || size == 0) return 0;
  // With 10 bytes left and room for 64, 10 are asked for, so the trailer and signature after `end`
  // stay out of the digest.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, size));
  ssize_t n;
  do {
    n = ::pread(range->fd, into, want, static_cast<off_t>(range->offset));
  } while (n < 0 && errno == EINTR);
  // A result of 0 counts as failure too: bytes were still due, so the file has become shorter than
  // when it was measured.
  if (n <= 0) {
    // An early end or an error: the digest must not be taken over what was read so far.
    range->failed = true;
    return 0;
  }
  range->offset += static_cast<std::uint64_t>(n);
  *done = static_cast<std::size_t>(n);
  return 1;
}

// After a failed read the offset stays short of `end`, so this does not report the end of the
// data. Commands not listed are answered as unsupported.
long controlFileRange(BIO* bio, int command, long, void*) {
  const auto* range = static_cast<const FileRange*>(BIO_get_data(bio));
  switch (command) {
    case BIO_CTRL_EOF:
      return range->offset == range->end ? 1 : 0;
    case BIO_CTRL_FLUSH:
      return 1;
    default:
      return 0;
  }
}

const BIO_METHOD* fileRangeMethod() {
  // Built once, on first use, and kept for the life of the process. A failure is kept as well:
  // each later call then gets null.
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "dorvex signed content");
    if (m && (!BIO_meth_set_read_ex(m, readFileRange) || !BIO_meth_set_ctrl(m, controlFileRange))) {
      BIO_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

std::size_t signerCount(CMS_ContentInfo* cms) {
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  return signers ? static_cast<std::size_t>(sk_CMS_SignerInfo_num(signers)) : 0;
}

// Tells issuers by their names and then by the signatures they made, within a budget of
// signature checks: certificates that share one name would otherwise cost a check for
// every pair of them.
class IssuerSearch {
 public:
  explicit IssuerSearch(std::size_t signatureChecks) : left_(signatureChecks) {}

  // `issuer` issued `subject` and its key made the signature on it.
  bool issued(X509* issuer, X509* subject) {
    // The comparison of names comes first because it is cheap and spends none of the budget.
    if (X509_check_issued(issuer, subject) != X509_V_OK) return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    if (!key) return false;
    // The search counts as exhausted only when a check is needed and none is left; using up the
    // last one is fine. As false may mean either "not the issuer" or "not checked", the caller
    // must ask exhausted() afterwards.
    if (left_ == 0) {
      exhausted_ = true;
      return false;
    }
    --left_;
    return X509_verify(subject, key) == 1;
  }
  bool exhausted() const { return exhausted_; }

 private:
  std::size_t left_;
  bool exhausted_ = false;
};

// Trailing NULs and newlines are dropped, so a section holding "abc" and a newline names "abc". A
// section with nothing else in it counts as no identifier.
std::optional<std::string> signedIdentifier(int fd, std::uint64_t contentSize) {
  auto bytes = readElfSection(fd, kIdentifierSection, contentSize);
  if (!bytes) return std::nullopt;
  while (!bytes->empty() && (bytes->back() == '\0' || bytes->back() == '\n')) bytes->pop_back();
  if (bytes->empty()) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<Certificate> Certificate::fromPemFile(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  if (!bio) {
    ERR_clear_error();
    return std::nullopt;
  }
  X509Ptr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  ERR_clear_error();
  if (!cert) return std::nullopt;
  // Only the file's first certificate is read. It is stored as DER, the form that sha256Hex()
  // digests.
  return Certificate(toDer(cert.get()));
}

std::string Certificate::subject() const {
  X509Ptr cert = parseDer(der_);
  if (!cert) return {};
  // Given no buffer, OpenSSL allocates the line, which must be released with OPENSSL_free.
  char* line = X509_NAME_oneline(X509_get_subject_name(cert.get()), nullptr, 0);
  if (!line) return {};
  std::string text(line);
  OPENSSL_free(line);
  return text;
}

std::string Certificate::organizationalUnit() const {
  X509Ptr cert = parseDer(der_);
  if (!cert) return {};
  X509_NAME* name = X509_get_subject_name(cert.get());
  // Starting from -1 searches from the first entry, so of several units the first one counts.
  int index = X509_NAME_get_index_by_NID(name, NID_organizationalUnitName, -1);
  if (index < 0) return {};
  unsigned char* utf8 = nullptr;
  int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) return {};
  std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

bool Certificate::hasExtension(std::string_view oid) const {
  X509Ptr cert = parseDer(der_);
  if (!cert) return false;
  // The 1 admits only dotted numbers, not OpenSSL's names for objects.
  ObjectPtr object(OBJ_txt2obj(std::string(oid).c_str(), 1));
  ERR_clear_error();
  return object && X509_get_ext_by_OBJ(cert.get(), object.get(), -1) >= 0;
}

std::string Certificate::sha256Hex() const {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The digest covers the whole DER encoding, which is the certificate's usual fingerprint. Empty
  // on failure, so callers must not compare it with an unchecked value.
  if (EVP_Digest(der_.data(), der_.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
  std::string text;
  appendHex(&text, digest, length);
  return text;
}

// Works backwards from the end of the file, which holds content, signature, trailer and magic in
// this order. A missing magic means unsigned; once the magic is there, anything inconsistent means
// malformed.
Status readSignatureLayout(int fd, std::uint64_t fileSize, SignatureLayout* out) {
  *out = {};
  std::string magic;
  // Must come before the subtraction below, which would wrap for a file shorter than the magic.
  if (fileSize < kSignatureMagic.size()) return status::kCodeUnsigned;
  if (!readAt(fd, fileSize - kSignatureMagic.size(), kSignatureMagic.size(), &magic)) return status::kCodeUnreadable;
  if (magic != kSignatureMagic) return status::kCodeUnsigned;

  const std::uint64_t tailSize = kSignatureMagic.size() + kSignatureTrailerSize;
  if (fileSize < tailSize) return status::kCodeSignatureMalformed;
  std::string trailer;
  if (!readAt(fd, fileSize - tailSize, kSignatureTrailerSize, &trailer)) return status::kCodeUnreadable;
  const auto* t = reinterpret_cast<const std::uint8_t*>(trailer.data());
  // algo, hash, id_type, signer_len, key_id_len, pad[3]: only id_type may be non-zero.
  for (int i = 0; i < 8; ++i) {
    if (t[i] != (i == 2 ? kIdTypePkcs7 : 0)) return status::kCodeSignatureMalformed;
  }
  // The length is big-endian: bytes 0, 0, 5 and 220 give 5 * 256 + 220 = 1500.
  std::uint64_t length =
      (std::uint64_t{t[8]} << 24) | (std::uint64_t{t[9]} << 16) | (std::uint64_t{t[10]} << 8) | t[11];
  // Compared with the bytes before the tail, so the content size below cannot wrap. For a file of
  // 10000 bytes, a tail of 40 and a signature of 1500, the content is 8460 bytes.
  if (length == 0 || length > fileSize - tailSize) return status::kCodeSignatureMalformed;
  out->signatureSize = length;
  out->contentSize = fileSize - tailSize - length;
  return status::kSuccess;
}

StaticCode StaticCode::fromFd(UniqueFd fd) { return StaticCode(std::move(fd)); }

Status StaticCode::open(const std::string& path, std::optional<StaticCode>* out) {
  out->reset();
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return status::kCodeUnreadable;
  std::uint64_t size = 0;
  // The size is not used: the call is there to refuse what is not a regular file.
  if (Status s = fileSize(fd.get(), &size); s != status::kSuccess) return s;
  out->emplace(StaticCode(std::move(fd)));
  return status::kSuccess;
}

Status StaticCode::self(std::optional<StaticCode>* out) {
  out->reset();
  // This link leads to the executable that is running, even when its path has since been renamed
  // or replaced.
  UniqueFd fd(::open("/proc/self/exe", O_RDONLY | O_CLOEXEC));
  if (!fd) return status::kCodeStaticCodeNotFound;
  out->emplace(StaticCode(std::move(fd)));
  return status::kSuccess;
}

namespace {

// The CMS matches the content: exactly one signer, and its signature over the content
// read through `fd`.
Status verifySignature(int fd, const Signature& signature) {
  // Signing information describes one signer's chain, so a second signer would leave it open whose
  // certificates are meant.
  if (signerCount(signature.cms.get()) != 1) return status::kCodeSignerCount;

  // The BIO holds only a pointer to this range, which therefore has to outlive it; declared first,
  // it is destroyed last.
  FileRange range{fd, 0, signature.layout.contentSize, false};
  const BIO_METHOD* method = fileRangeMethod();
  BioPtr data(method ? BIO_new(method) : nullptr);
  if (!data) {
    ERR_clear_error();
    return status::kCodeInternal;
  }
  BIO_set_data(data.get(), &range);
  // OpenSSL refuses to read from a BIO that is not marked as initialized.
  BIO_set_init(data.get(), 1);
  // CMS_BINARY keeps line endings as they are, so the digest is over the exact bytes. The other
  // flag skips checking the signer's certificate against a store: the signer is found among the
  // embedded certificates, and trust is decided from the chain by the caller.
  const int verified =
      CMS_verify(signature.cms.get(), nullptr, nullptr, data.get(), nullptr, CMS_BINARY | CMS_NO_SIGNER_CERT_VERIFY);
  ERR_clear_error();
  // Tested before the verdict, so a read error is not reported as a bad signature, and a success
  // that did not consume all of the content is not accepted.
  if (range.failed || (verified == 1 && range.offset != range.end)) return status::kCodeUnreadable;
  return verified == 1 ? status::kSuccess : status::kCodeSignatureFailed;
}

// The embedded chain ordered leaf first, and the identifier of the signed content; nothing
// when the chain cannot be ordered within the search's budget.
Status readSigningInformation(int fd, const Signature& signature, SigningInformation* out) {
  out->identifier = signedIdentifier(fd, signature.layout.contentSize);

  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(signature.cms.get());
  CertificatesPtr embedded(CMS_get1_certs(signature.cms.get()));
  ERR_clear_error();
  // Not an error: the identifier is already set and the certificate list stays empty, so a clause
  // about certificates finds nothing to match.
  if (!signers || sk_CMS_SignerInfo_num(signers) != 1 || !embedded) return status::kSuccess;
  CMS_SignerInfo* signer = sk_CMS_SignerInfo_value(signers, 0);

  X509* current = nullptr;
  const int count = sk_X509_num(embedded.get());
  for (int i = 0; i < count && !current; ++i) {
    X509* cert = sk_X509_value(embedded.get(), i);
    // The signer info names its certificate by issuer and serial number or by key identifier;
    // without a match the chain stays empty.
    if (CMS_SignerInfo_cert_cmp(signer, cert) == 0) current = cert;
  }
  // The embedded certificates come in no particular order: follow the issuers. A chain
  // of distinct names needs two signature checks for each of its certificates.
  IssuerSearch search(2 * kMaxCertificates);
  // These pointers are borrowed from `embedded` and stay valid only as long as it does.
  std::vector<X509*> chain;
  while (current) {
    chain.push_back(current);
    // A certificate that issued itself is a root and ends the chain, after having been added to
    // it.
    if (search.issued(current, current)) break;
    X509* next = nullptr;
    for (int i = 0; i < count && !next; ++i) {
      X509* cert = sk_X509_value(embedded.get(), i);
      // Skipping certificates already in the chain ends the walk when two of them issued each
      // other. Embedded as root, leaf, intermediate, the chain becomes leaf, intermediate, root.
      if (std::find(chain.begin(), chain.end(), cert) == chain.end() && search.issued(cert, current)) next = cert;
    }
    current = next;
  }
  ERR_clear_error();
  // A search cut short could end the chain too early and pass an intermediate off as its root, so
  // nothing is reported at all.
  if (search.exhausted()) {
    *out = {};
    return status::kCodeTooManyCertificates;
  }
  for (X509* cert : chain) out->certificates.emplace_back(toDer(cert));
  return status::kSuccess;
}

}  // namespace

// Success says only that the content is unchanged since it was signed, by whichever key the
// signature names.
Status StaticCode::checkValidity() const {
  Signature signature;
  if (Status s = readSignature(fd(), &signature); s != status::kSuccess) return s;
  return verifySignature(fd(), signature);
}

// Reports what the signature claims without verifying it; a decision about trust needs the
// combined call below.
Status StaticCode::copySigningInformation(SigningInformation* out) const {
  *out = {};
  Signature signature;
  Status s = readSignature(fd(), &signature);
  if (s == status::kCodeUnsigned) {
    // Unsigned code has no chain, but may still name itself.
    std::uint64_t size = 0;
    if (Status sizeStatus = fileSize(fd(), &size); sizeStatus != status::kSuccess) return sizeStatus;
    // Without a signature the whole file is content, so its full size is the limit.
    out->identifier = signedIdentifier(fd(), size);
    return status::kSuccess;
  }
  if (s != status::kSuccess) return s;
  return readSigningInformation(fd(), signature, out);
}

// Verifies and reports from one decoded signature, so the chain returned belongs to the very
// signature that was checked. Two separate calls would each read the file anew. On failure `out`
// stays empty.
Status StaticCode::checkValidityAndCopySigningInformation(SigningInformation* out) const {
  *out = {};
  Signature signature;
  if (Status s = readSignature(fd(), &signature); s != status::kSuccess) return s;
  if (Status s = verifySignature(fd(), signature); s != status::kSuccess) return s;
  return readSigningInformation(fd(), signature, out);
}

}  // namespace dorvex::platform
