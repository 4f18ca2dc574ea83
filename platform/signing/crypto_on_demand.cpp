// The OpenSSL functions the helper calls, bound from libcrypto when the first of them is
// called. A helper whose checks are answered from the cache of verified signatures never
// calls one, and so never maps the library: its start, on the way of every action, does
// not pay for it. Linked into the helper in place of libcrypto (see helper/CMakeLists.txt);
// the library is still Debian's, loaded by its soname.
//
// Each definition must match OpenSSL's declaration (the compiler checks it), and the
// helper must call nothing of libcrypto that is missing here: the link then keeps
// libcrypto as a needed library, which still works, only without the gain.
#include <dlfcn.h>
#include <syslog.h>

#include <cstdlib>

// Hidden, so that the executable does not export them: libcrypto binds to its own.
#pragma GCC visibility push(hidden)
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#pragma GCC visibility pop

namespace {

constexpr const char* kLibrary = "libcrypto.so.3";
constexpr const char* kVersion = "OPENSSL_3.0.0";

void* library() {
  static void* const handle = [] {
    void* opened = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!opened) {
      // As a missing library at the start would have ended the process.
      syslog(LOG_ERR, "Cannot load %s: %s", kLibrary, ::dlerror());
      std::abort();
    }
    return opened;
  }();
  return handle;
}

void* symbol(const char* name) {
  void* found = ::dlvsym(library(), name, kVersion);
  if (!found) {
    syslog(LOG_ERR, "%s has no %s", kLibrary, name);
    std::abort();
  }
  return found;
}

}  // namespace

// Bound once, on the first call; a static local is initialised once across threads.
#define DORVEX_FROM_LIBCRYPTO(ret, name, params, args)                           \
  extern "C" ret name params {                                                   \
    static const auto real = reinterpret_cast<decltype(&::name)>(symbol(#name)); \
    return real args;                                                            \
  }

DORVEX_FROM_LIBCRYPTO(void, ASN1_OBJECT_free, (ASN1_OBJECT * a), (a))
DORVEX_FROM_LIBCRYPTO(int, ASN1_STRING_to_UTF8, (unsigned char** out, const ASN1_STRING* in), (out, in))
DORVEX_FROM_LIBCRYPTO(int, BIO_free, (BIO * a), (a))
DORVEX_FROM_LIBCRYPTO(void*, BIO_get_data, (BIO * a), (a))
DORVEX_FROM_LIBCRYPTO(int, BIO_get_new_index, (void), ())
DORVEX_FROM_LIBCRYPTO(void, BIO_meth_free, (BIO_METHOD * biom), (biom))
DORVEX_FROM_LIBCRYPTO(BIO_METHOD*, BIO_meth_new, (int type, const char* name), (type, name))
DORVEX_FROM_LIBCRYPTO(int, BIO_meth_set_ctrl, (BIO_METHOD * biom, long (*ctrl)(BIO*, int, long, void*)), (biom, ctrl))
DORVEX_FROM_LIBCRYPTO(int, BIO_meth_set_read_ex, (BIO_METHOD * biom, int (*bread)(BIO*, char*, size_t, size_t*)),
                      (biom, bread))
DORVEX_FROM_LIBCRYPTO(BIO*, BIO_new, (const BIO_METHOD* type), (type))
DORVEX_FROM_LIBCRYPTO(BIO*, BIO_new_file, (const char* filename, const char* mode), (filename, mode))
DORVEX_FROM_LIBCRYPTO(void, BIO_set_data, (BIO * a, void* ptr), (a, ptr))
DORVEX_FROM_LIBCRYPTO(void, BIO_set_init, (BIO * a, int init), (a, init))
DORVEX_FROM_LIBCRYPTO(void, CMS_ContentInfo_free, (CMS_ContentInfo * a), (a))
DORVEX_FROM_LIBCRYPTO(int, CMS_SignerInfo_cert_cmp, (CMS_SignerInfo * si, X509* cert), (si, cert))
DORVEX_FROM_LIBCRYPTO(STACK_OF(CMS_SignerInfo) *, CMS_get0_SignerInfos, (CMS_ContentInfo * cms), (cms))
DORVEX_FROM_LIBCRYPTO(ASN1_OCTET_STRING**, CMS_get0_content, (CMS_ContentInfo * cms), (cms))
DORVEX_FROM_LIBCRYPTO(const ASN1_OBJECT*, CMS_get0_type, (const CMS_ContentInfo* cms), (cms))
DORVEX_FROM_LIBCRYPTO(STACK_OF(X509) *, CMS_get1_certs, (CMS_ContentInfo * cms), (cms))
DORVEX_FROM_LIBCRYPTO(int, CMS_verify,
                      (CMS_ContentInfo * cms, STACK_OF(X509) * certs, X509_STORE* store, BIO* dcont, BIO* out,
                       unsigned int flags),
                      (cms, certs, store, dcont, out, flags))
DORVEX_FROM_LIBCRYPTO(void, CRYPTO_free, (void* ptr, const char* file, int line), (ptr, file, line))
DORVEX_FROM_LIBCRYPTO(void, ERR_clear_error, (void), ())
DORVEX_FROM_LIBCRYPTO(int, EVP_Digest,
                      (const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                       ENGINE* impl),
                      (data, count, md, size, type, impl))
DORVEX_FROM_LIBCRYPTO(const EVP_MD*, EVP_sha256, (void), ())
DORVEX_FROM_LIBCRYPTO(int, OBJ_obj2nid, (const ASN1_OBJECT* o), (o))
DORVEX_FROM_LIBCRYPTO(ASN1_OBJECT*, OBJ_txt2obj, (const char* s, int no_name), (s, no_name))
DORVEX_FROM_LIBCRYPTO(int, OPENSSL_sk_num, (const OPENSSL_STACK* st), (st))
DORVEX_FROM_LIBCRYPTO(void, OPENSSL_sk_pop_free, (OPENSSL_STACK * st, void (*func)(void*)), (st, func))
DORVEX_FROM_LIBCRYPTO(void*, OPENSSL_sk_value, (const OPENSSL_STACK* st, int i), (st, i))
DORVEX_FROM_LIBCRYPTO(X509*, PEM_read_bio_X509, (BIO * out, X509** x, pem_password_cb* cb, void* u), (out, x, cb, u))
DORVEX_FROM_LIBCRYPTO(ASN1_STRING*, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY* ne), (ne))
DORVEX_FROM_LIBCRYPTO(X509_NAME_ENTRY*, X509_NAME_get_entry, (const X509_NAME* name, int loc), (name, loc))
DORVEX_FROM_LIBCRYPTO(int, X509_NAME_get_index_by_NID, (const X509_NAME* name, int nid, int lastpos),
                      (name, nid, lastpos))
DORVEX_FROM_LIBCRYPTO(char*, X509_NAME_oneline, (const X509_NAME* a, char* buf, int size), (a, buf, size))
DORVEX_FROM_LIBCRYPTO(int, X509_check_issued, (X509 * issuer, X509* subject), (issuer, subject))
DORVEX_FROM_LIBCRYPTO(void, X509_free, (X509 * a), (a))
DORVEX_FROM_LIBCRYPTO(EVP_PKEY*, X509_get0_pubkey, (const X509* x), (x))
DORVEX_FROM_LIBCRYPTO(int, X509_get_ext_by_OBJ, (const X509* x, const ASN1_OBJECT* obj, int lastpos), (x, obj, lastpos))
DORVEX_FROM_LIBCRYPTO(X509_NAME*, X509_get_subject_name, (const X509* a), (a))
DORVEX_FROM_LIBCRYPTO(int, X509_verify, (X509 * a, EVP_PKEY* r), (a, r))
DORVEX_FROM_LIBCRYPTO(CMS_ContentInfo*, d2i_CMS_ContentInfo, (CMS_ContentInfo * *a, const unsigned char** in, long len),
                      (a, in, len))
DORVEX_FROM_LIBCRYPTO(X509*, d2i_X509, (X509 * *a, const unsigned char** in, long len), (a, in, len))
DORVEX_FROM_LIBCRYPTO(int, i2d_X509, (const X509* a, unsigned char** out), (a, out))
