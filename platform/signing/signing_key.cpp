// Debian 12 packages no PKCS#11 provider for OpenSSL 3, only libp11's engine: the engine
// interface, deprecated but kept by OpenSSL 3, is the one way to a token here.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "platform/signing/signing_key.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/pem.h>
#include <openssl/ui.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/system/fd_io.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {
namespace {

constexpr std::string_view kPkcs11UriScheme = "pkcs11:";
constexpr std::size_t kMaxSecretSize = 1024;

// A secret that leaves no copy in freed memory.
struct Secret {
  ~Secret() { OPENSSL_cleanse(text.data(), text.size()); }
  std::string text;
};

// Up to the first line end, one byte at a time, so that nothing after it is taken.
std::optional<SigningFailure> readLine(int fd, const std::string& what, Secret* secret) {
  secret->text.reserve(kMaxSecretSize);
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return SigningFailure{"cannot read " + what + ": " + std::strerror(errno)};
    if (n == 0 || c == '\n') break;
    if (secret->text.size() == kMaxSecretSize) return SigningFailure{what + " is longer than 1024 bytes"};
    secret->text += c;
  }
  if (!secret->text.empty() && secret->text.back() == '\r') secret->text.pop_back();
  return std::nullopt;
}

std::optional<SigningFailure> askTerminal(const std::string& what, Secret* secret) {
  UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) return SigningFailure{"no terminal to ask for " + what + " on: give it with --passphrase-fd N"};
  termios saved{};
  const bool quiet = ::tcgetattr(tty.get(), &saved) == 0;
  if (quiet) {
    termios silent = saved;
    silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(tty.get(), TCSAFLUSH, &silent);
  }
  const std::string prompt = "Enter " + what + ": ";
  writeAll(tty.get(), prompt);
  std::optional<SigningFailure> failure = readLine(tty.get(), what, secret);
  if (quiet) ::tcsetattr(tty.get(), TCSAFLUSH, &saved);
  writeAll(tty.get(), "\n");
  return failure;
}

// What OpenSSL's callbacks need to ask for the secret once.
struct SecretRequest {
  SecretRequest(const SigningKeySource& key, std::string whatIsAsked) : source(&key), what(std::move(whatIsAsked)) {}
  const SigningKeySource* source;
  std::string what;
  bool asked = false;
  std::optional<SigningFailure> failure;
};

int provideSecret(char* buffer, int size, int /*encrypting*/, void* data) {
  auto* request = static_cast<SecretRequest*>(data);
  // Asked again means the first answer was wrong: fail instead of asking for ever.
  if (!request || std::exchange(request->asked, true)) return -1;
  Secret secret;
  request->failure = request->source->passphraseFd >= 0
                         ? readLine(request->source->passphraseFd, request->what, &secret)
                         : askTerminal(request->what, &secret);
  if (request->failure) return -1;
  if (secret.text.size() > static_cast<std::size_t>(size)) {
    request->failure = SigningFailure{request->what + " is too long"};
    return -1;
  }
  std::memcpy(buffer, secret.text.data(), secret.text.size());
  return static_cast<int>(secret.text.size());
}

std::optional<SigningFailure> loadPemKey(const SigningKeySource& source, KeyPtr* out) {
  BioPtr file(BIO_new_file(source.location.c_str(), "r"));
  if (!file) return SigningFailure{source.location + ": cannot open the private key: " + std::strerror(errno)};
  SecretRequest request(source, "the passphrase of " + source.location);
  out->reset(PEM_read_bio_PrivateKey(file.get(), nullptr, provideSecret, &request));
  if (request.failure) return request.failure;
  if (!*out) {
    return SigningFailure{source.location + ": cannot read the private key" +
                          (request.asked ? " (wrong passphrase?): " : ": ") + openSslError()};
  }
  return std::nullopt;
}

// The pkcs11 engine of this run, kept to its end and never finished: a token's key needs it
// while it signs, and libp11 leaves memory behind when it is finished after a refused login.
ENGINE* tokenEngine = nullptr;

std::optional<SigningFailure> loadTokenKey(const SigningKeySource& source, KeyPtr* out) {
  // A PIN in the URI would sit on the command line, in the shell's history and in ps.
  std::string lower = source.location;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("pin-value") != std::string::npos) {
    return SigningFailure{
        "the key's URI holds its PIN: leave pin-value out and give the PIN with --passphrase-fd N, "
        "or type it when asked"};
  }
  ENGINE* engine = ENGINE_by_id("pkcs11");
  if (!engine) {
    return SigningFailure{"cannot load OpenSSL's pkcs11 engine (Debian package libengine-pkcs11-openssl): " +
                          openSslError()};
  }
  if (!source.pkcs11Module.empty() && !ENGINE_ctrl_cmd_string(engine, "MODULE_PATH", source.pkcs11Module.c_str(), 0)) {
    ENGINE_free(engine);
    return SigningFailure{source.pkcs11Module +
                          ": the pkcs11 engine does not take it as its module: " + openSslError()};
  }
  if (!ENGINE_init(engine)) {
    ENGINE_free(engine);
    return SigningFailure{"cannot start OpenSSL's pkcs11 engine: " + openSslError()};
  }
  tokenEngine = engine;

  SecretRequest request(source, "the PIN of " + source.location);
  std::unique_ptr<UI_METHOD, OpenSslDeleter<UI_destroy_method>> ui(UI_UTIL_wrap_read_pem_callback(provideSecret, 0));
  if (!ui) return SigningFailure{"out of memory"};
  out->reset(ENGINE_load_private_key(engine, source.location.c_str(), ui.get(), &request));
  if (request.failure) return request.failure;
  if (!*out) {
    return SigningFailure{source.location + ": the token gives no private key" +
                          (request.asked ? " (wrong PIN?): " : ": ") + openSslError()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<SigningFailure> loadPrivateKey(const SigningKeySource& source, KeyPtr* out) {
  out->reset();
  if (source.location.empty()) return SigningFailure{"no signing key given"};
  return source.location.starts_with(kPkcs11UriScheme) ? loadTokenKey(source, out) : loadPemKey(source, out);
}

}  // namespace dorvex::platform
