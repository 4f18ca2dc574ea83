// dorvex-codesign: signs, verifies and displays executables with an appended signature.
#include <fcntl.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "tools/codesign/bundle_signing.hpp"
#include "tools/codesign/signer.hpp"

namespace {

using namespace dorvex;

// Callers can tell the outcomes apart: 1 means the file was opened but failed its signature or
// requirement check, 2 means the command could not be carried out because of bad arguments, an
// unreadable file or a malformed requirement.
constexpr int kOk = 0;
constexpr int kVerificationFailed = 1;
constexpr int kUsageOrIo = 2;

constexpr const char* kUsage =
    "usage: dorvex-codesign sign --key KEY --cert LEAF [--chain CERT...] [--identifier ID]\n"
    "                            [--requirement REQUIREMENT --anchor ROOT.pem|SHA256] [KEY OPTIONS] FILE\n"
    "       dorvex-codesign sign-bundle BUNDLE.app --key KEY --cert LEAF --chain CERT...\n"
    "                            --anchor ROOT.pem|SHA256 [KEY OPTIONS]\n"
    "       dorvex-codesign verify FILE [--requirement REQUIREMENT --anchor ROOT.pem|SHA256]\n"
    "       dorvex-codesign verify-bundle BUNDLE.app --anchor ROOT.pem|SHA256\n"
    "       dorvex-codesign display FILE\n"
    "       dorvex-codesign set-info-plist FILE PLIST_FILE\n"
    "KEY is a PEM file, or a PKCS#11 URI (pkcs11:...) that OpenSSL's pkcs11 engine opens. KEY OPTIONS:\n"
    "  --passphrase-fd N       read the key's passphrase or the token's PIN from descriptor N\n"
    "                          (without it, they are asked on the terminal when needed)\n"
    "  --pkcs11-module MODULE  the token's PKCS#11 module (default: p11-kit's proxy)\n"
    "sign --requirement and sign-bundle refuse to write code that its requirement would refuse.\n";

int usage(const std::string& problem) {
  std::cerr << "dorvex-codesign: " << problem << "\n" << kUsage;
  return kUsageOrIo;
}

int fail(const codesign::Failure& failure) {
  std::cerr << "dorvex-codesign: " << failure.message << "\n";
  return kUsageOrIo;
}

// The anchor as a root certificate's file or its SHA-256, as the build setting holds it.
std::optional<std::string> anchorDigest(const std::string& given) {
  if (platform::isAnchorDigest(given)) return given;
  auto root = platform::Certificate::fromPemFile(given);
  if (!root) {
    std::cerr << "dorvex-codesign: " << given << ": cannot read the certificate\n";
    return std::nullopt;
  }
  return root->sha256Hex();
}

// What sign and sign-bundle are told.
struct SignOptions {
  platform::SigningIdentity identity;
  std::optional<std::string> identifier, requirement, anchor;
  std::vector<std::string> files;
};

// Empty when the arguments parse; otherwise the problem.
std::string parseSignOptions(const std::vector<std::string>& args, SignOptions* out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    if (a == "--key" || a == "--cert" || a == "--identifier" || a == "--requirement" || a == "--anchor" ||
        a == "--pkcs11-module") {
      const std::string* v = value();
      if (!v) return a + " needs a value";
      (a == "--key"             ? out->identity.key.location
       : a == "--cert"          ? out->identity.certificatePath
       : a == "--pkcs11-module" ? out->identity.key.pkcs11Module
       : a == "--identifier"    ? out->identifier.emplace()
       : a == "--requirement"   ? out->requirement.emplace()
                                : out->anchor.emplace()) = *v;
    } else if (a == "--passphrase-fd") {
      const std::string* v = value();
      int fd = -1;
      const char* end = v ? v->data() + v->size() : nullptr;
      if (!v || std::from_chars(v->data(), end, fd).ptr != end || fd < 0) return "--passphrase-fd needs a descriptor";
      if (::fcntl(fd, F_GETFD) < 0) return "--passphrase-fd " + *v + ": the descriptor is not open";
      out->identity.key.passphraseFd = fd;
    } else if (a == "--chain") {
      // Every following argument up to the next option is a certificate; the last one may be FILE.
      while (i + 1 < args.size() && !args[i + 1].starts_with("--")) out->identity.chainPaths.push_back(args[++i]);
    } else if (a.starts_with("--")) {
      return "unknown option " + a;
    } else {
      out->files.push_back(a);
    }
  }
  if (out->files.empty() && !out->identity.chainPaths.empty()) {
    out->files.push_back(out->identity.chainPaths.back());
    out->identity.chainPaths.pop_back();
  }
  if (out->files.size() > 1) return "more than one file given";
  if (out->identity.key.location.empty() || out->identity.certificatePath.empty() || out->files.empty()) {
    return "needs --key, --cert and a file";
  }
  if (out->identifier && out->identifier->empty()) return "--identifier must not be empty";
  return {};
}

int sign(const std::vector<std::string>& args) {
  SignOptions options;
  if (std::string problem = parseSignOptions(args, &options); !problem.empty()) return usage("sign " + problem);
  if (options.requirement.has_value() != options.anchor.has_value()) {
    return usage("--requirement and --anchor go together");
  }
  const std::string& file = options.files.front();
  std::optional<std::string> anchor;
  if (options.anchor && !(anchor = anchorDigest(*options.anchor))) return kUsageOrIo;

  // The file first: a wrong path fails before anyone is asked for a passphrase.
  std::string content;
  if (auto f = codesign::contentToSign(file, options.identifier, &content)) return fail(*f);
  std::unique_ptr<platform::Signer> signer;
  if (auto f = platform::Signer::load(options.identity, &signer)) return fail(*f);
  std::string signedFile;
  if (auto f = signer->sign(content, &signedFile)) return fail(*f);
  if (options.requirement) {
    if (auto f = codesign::checkSignedRequirement(signedFile, *options.requirement, *anchor, file)) return fail(*f);
  }
  if (auto f = codesign::replaceFile(file, signedFile)) return fail(*f);
  return kOk;
}

int signBundle(const std::vector<std::string>& args) {
  SignOptions options;
  if (std::string problem = parseSignOptions(args, &options); !problem.empty()) {
    return usage("sign-bundle " + problem);
  }
  if (options.identifier || options.requirement) {
    return usage("sign-bundle takes the identifiers and requirements from the bundle");
  }
  if (!options.anchor) return usage("sign-bundle needs --anchor: the root the executables were built to trust");
  std::optional<std::string> anchor = anchorDigest(*options.anchor);
  if (!anchor) return kUsageOrIo;
  if (auto f = codesign::signBundle(options.files.front(), options.identity, *anchor, std::cout)) return fail(*f);
  return kOk;
}

int verify(const std::vector<std::string>& args) {
  std::string file, requirement, anchorPath;
  bool hasRequirement = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--requirement" || args[i] == "--anchor") && i + 1 < args.size()) {
      if (args[i] == "--requirement") {
        requirement = args[++i];
        hasRequirement = true;
      } else {
        anchorPath = args[++i];
      }
    } else if (args[i].starts_with("--")) {
      return usage("unknown or incomplete option " + args[i]);
    } else if (file.empty()) {
      file = args[i];
    } else {
      return usage("more than one file given");
    }
  }
  if (file.empty()) return usage("verify needs a file");
  if (hasRequirement != !anchorPath.empty()) return usage("--requirement and --anchor go together");

  std::optional<platform::StaticCode> code;
  if (platform::Status s = platform::StaticCode::open(file, &code); s != platform::status::kSuccess) {
    std::cerr << "dorvex-codesign: " << file << ": " << platform::statusText(s) << "\n";
    return kUsageOrIo;
  }
  platform::Status s = platform::status::kSuccess;
  std::string unmet;
  if (hasRequirement) {
    std::optional<std::string> anchor = anchorDigest(anchorPath);
    if (!anchor) return kUsageOrIo;
    s = platform::checkRequirement(*code, requirement, *anchor, &unmet);
    if (s == platform::status::kCodeRequirementInvalid) {
      std::cerr << "dorvex-codesign: " << platform::statusText(s) << "\n";
      return kUsageOrIo;
    }
  } else {
    s = code->checkValidity();
  }
  if (s != platform::status::kSuccess) {
    std::cerr << file << ": " << platform::statusText(s) << (unmet.empty() ? "" : ": " + unmet) << "\n";
    return kVerificationFailed;
  }
  std::cout << file << ": valid" << (hasRequirement ? " and satisfies its requirement" : "") << "\n";
  return kOk;
}

int verifyBundle(const std::vector<std::string>& args) {
  if (args.size() != 3 || args[1] != "--anchor") return usage("verify-bundle needs a bundle and --anchor");
  std::optional<std::string> anchor = anchorDigest(args[2]);
  if (!anchor) return kUsageOrIo;
  return codesign::verifyBundle(args[0], *anchor, std::cout) ? kOk : kVerificationFailed;
}

int display(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage("display needs exactly one file");
  const std::string& file = args[0];
  std::optional<platform::StaticCode> code;
  if (platform::Status s = platform::StaticCode::open(file, &code); s != platform::status::kSuccess) {
    std::cerr << "dorvex-codesign: " << file << ": " << platform::statusText(s) << "\n";
    return kUsageOrIo;
  }
  platform::Status validity = code->checkValidity();
  platform::SigningInformation info;
  platform::Status read = code->copySigningInformation(&info);

  std::cout << "Executable: " << file << "\n";
  std::cout << "Identifier: " << (info.identifier ? *info.identifier : "(none)") << "\n";
  std::cout << "Signature: " << (validity == platform::status::kSuccess ? "valid" : platform::statusText(validity))
            << "\n";
  if (read != platform::status::kSuccess) std::cout << "Signing information: " << platform::statusText(read) << "\n";
  for (std::size_t i = 0; i < info.certificates.size(); ++i) {
    const platform::Certificate& cert = info.certificates[i];
    std::cout << "Certificate " << i << ": " << cert.subject() << "\n"
              << "  SHA-256: " << cert.sha256Hex() << "\n"
              << "  Valid: " << platform::validityPeriod(cert.der()) << "\n";
    // The extensions the client requirement asks of the intermediate and the leaf.
    for (std::string_view oid : {platform::kDeveloperIdIntermediateOid, platform::kDeveloperIdApplicationOid}) {
      if (cert.hasExtension(oid)) std::cout << "  Extension: " << oid << "\n";
    }
  }
  struct Embedded {
    std::string_view section;
    const char* title;
  };
  for (const Embedded& e : {Embedded{platform::kInfoPlistSection, "Information property list"},
                            Embedded{platform::kLaunchdPlistSection, "Launchd property list"}}) {
    if (auto bytes = platform::readElfSection(code->fd(), e.section)) {
      std::cout << e.title << ":\n" << *bytes;
      if (!bytes->empty() && bytes->back() != '\n') std::cout << "\n";
    }
  }
  return kOk;
}

// Writes the file back without a signature, so it has to be signed again afterwards.
int setInfoPlist(const std::vector<std::string>& args) {
  if (args.size() != 2) return usage("set-info-plist needs a file and a property-list file");
  std::ifstream in(args[1], std::ios::binary);
  std::ostringstream plist;
  plist << in.rdbuf();
  // Catches a file that could not be opened. An empty one passes, because inserting no characters
  // sets the fail bit on plist, not on in.
  if (!in) return fail({args[1] + ": cannot read the file"});
  if (!platform::parsePropertyList(plist.str())) {
    std::cerr << "dorvex-codesign: warning: " << args[1] << " is no valid property list; embedding it anyway\n";
  }
  std::string content, edited;
  if (auto f = codesign::readUnsignedContent(args[0], &content)) return fail(*f);
  if (auto f = codesign::replaceSections(content, {{std::string(platform::kInfoPlistSection), plist.str()}}, &edited)) {
    return fail(*f);
  }
  if (auto f = codesign::replaceFile(args[0], edited)) return fail(*f);
  return kOk;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign") return sign(args);
  if (command == "sign-bundle") return signBundle(args);
  if (command == "verify") return verify(args);
  if (command == "verify-bundle") return verifyBundle(args);
  if (command == "display") return display(args);
  if (command == "set-info-plist") return setInfoPlist(args);
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return kOk;
  }
  return usage("unknown command " + command);
}
