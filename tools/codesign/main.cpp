// dorvex-codesign: signs, verifies and displays executables with an appended signature.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/code_requirement.hpp"
#include "platform/code_signature.hpp"
#include "platform/elf_sections.hpp"
#include "platform/property_list.hpp"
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
    "usage: dorvex-codesign sign --key KEY --cert LEAF [--chain CERT...] [--identifier ID] FILE\n"
    "       dorvex-codesign verify FILE [--requirement REQUIREMENT --anchor ROOT.pem|SHA256]\n"
    "       dorvex-codesign display FILE\n"
    "       dorvex-codesign set-info-plist FILE PLIST_FILE\n";

int usage(const std::string& problem) {
  std::cerr << "dorvex-codesign: " << problem << "\n" << kUsage;
  return kUsageOrIo;
}

int fail(const codesign::Failure& failure) {
  std::cerr << "dorvex-codesign: " << failure.message << "\n";
  return kUsageOrIo;
}

// Works on the whole file in memory and writes it back in the last step, so an error in any
// earlier step leaves FILE as it was.
int sign(const std::vector<std::string>& args) {
  codesign::SigningIdentity identity;
  std::optional<std::string> identifier;
  std::string file;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Moves i on to the option's value, or gives null when the option is the last argument. The
    // reference a was bound before that, so it still names the option afterwards.
    auto value = [&]() -> const std::string* { return i + 1 < args.size() ? &args[++i] : nullptr; };
    // The nested conditional picks the string that receives the value. emplace() is evaluated just
    // for --identifier, so identifier holds no value when that option is absent.
    if (a == "--key" || a == "--cert" || a == "--identifier") {
      const std::string* v = value();
      if (!v) return usage(a + " needs a value");
      (a == "--key" ? identity.keyPath : a == "--cert" ? identity.certificatePath : identifier.emplace()) = *v;
    } else if (a == "--chain") {
      // Every following argument up to the next option is a certificate; the last one is FILE.
      while (i + 1 < args.size() && !args[i + 1].starts_with("--")) identity.chainPaths.push_back(args[++i]);
    } else if (a.starts_with("--")) {
      return usage("unknown option " + a);
    } else if (file.empty()) {
      file = a;
    } else {
      return usage("more than one file given");
    }
  }
  // --chain also takes in a FILE that follows it. With --chain a.pem b.pem app, file is empty here
  // and chainPaths holds all three, so app is taken back out as the file. If FILE came before
  // --chain, file is already set and every path stays a certificate.
  if (file.empty() && !identity.chainPaths.empty()) {
    file = identity.chainPaths.back();
    identity.chainPaths.pop_back();
  }
  if (identity.keyPath.empty() || identity.certificatePath.empty() || file.empty()) {
    return usage("sign needs --key, --cert and a file");
  }
  if (identifier && identifier->empty()) return usage("--identifier must not be empty");

  std::string content;
  // Drops an existing signature, so signing a signed file again replaces it instead of adding a
  // second one.
  if (auto f = codesign::readUnsignedContent(file, &content)) return fail(*f);
  // The section has to change before signContent runs, because the signature covers these bytes.
  if (identifier) {
    std::string edited;
    if (auto f =
            codesign::replaceSections(content, {{std::string(platform::kIdentifierSection), *identifier}}, &edited)) {
      return fail(*f);
    }
    content = std::move(edited);
  }
  std::string signedFile;
  if (auto f = codesign::signContent(content, identity, &signedFile)) return fail(*f);
  if (auto f = codesign::replaceFile(file, signedFile)) return fail(*f);
  return kOk;
}

int verify(const std::vector<std::string>& args) {
  std::string file, requirement, anchorPath;
  bool hasRequirement = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // An option with nothing after it fails this test and falls to the next branch, which reports
    // it as incomplete.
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
  // Comparing the two bools with != acts as an exclusive or: one option without the other is
  // refused, both or neither pass.
  if (hasRequirement != !anchorPath.empty()) return usage("--requirement and --anchor go together");

  std::optional<platform::StaticCode> code;
  if (platform::Status s = platform::StaticCode::open(file, &code); s != platform::status::kSuccess) {
    std::cerr << "dorvex-codesign: " << file << ": " << platform::statusText(s) << "\n";
    return kUsageOrIo;
  }
  platform::Status s = platform::status::kSuccess;
  if (hasRequirement) {
    // The root certificate itself, or its SHA-256 as the build setting holds it.
    std::string anchor = anchorPath;
    // A digest is used as it stands. Other text is taken as the path of a PEM file, whose
    // certificate is reduced to its SHA-256 in hex, so checkRequirement gets a digest either way.
    if (!platform::isAnchorDigest(anchor)) {
      auto root = platform::Certificate::fromPemFile(anchorPath);
      if (!root) {
        std::cerr << "dorvex-codesign: " << anchorPath << ": cannot read the certificate\n";
        return kUsageOrIo;
      }
      anchor = root->sha256Hex();
    }
    s = platform::checkRequirement(*code, requirement, anchor);
    if (s == platform::status::kCodeRequirementInvalid) {
      std::cerr << "dorvex-codesign: " << platform::statusText(s) << "\n";
      return kUsageOrIo;
    }
  } else {
    s = code->checkValidity();
  }
  if (s != platform::status::kSuccess) {
    std::cerr << file << ": " << platform::statusText(s) << "\n";
    return kVerificationFailed;
  }
  std::cout << file << ": valid" << (hasRequirement ? " and satisfies its requirement" : "") << "\n";
  return kOk;
}

// An invalid signature is part of the report, not an error: once the file is open, the exit code
// is 0 whatever the checks say.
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
              << "  SHA-256: " << cert.sha256Hex() << "\n";
  }
  struct Embedded {
    std::string_view section;
    const char* title;
  };
  for (const Embedded& e : {Embedded{platform::kInfoPlistSection, "Information property list"},
                            Embedded{platform::kLaunchdPlistSection, "Launchd property list"}}) {
    // Reads through the descriptor that code already holds rather than opening the path again. A
    // file without the section prints nothing for it.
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
  // argc is at least 2 here, so argv + 2 is at most argv + argc, and a command without arguments
  // gives an empty vector.
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "sign") return sign(args);
  if (command == "verify") return verify(args);
  if (command == "display") return display(args);
  if (command == "set-info-plist") return setInfoPlist(args);
  if (command == "--help" || command == "help") {
    std::cout << kUsage;
    return kOk;
  }
  return usage("unknown command " + command);
}
