#include "tools/codesign/bundle_signing.hpp"

#include <fstream>
#include <vector>

#include "platform/install/blessing.hpp"
#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"

namespace dorvex::codesign {
namespace {

using platform::Value;

std::optional<Value> readPropertyListFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(platform::kMaxPropertyListSize + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text.size() > platform::kMaxPropertyListSize ? std::nullopt : platform::parsePropertyList(text);
}

const std::string* stringAt(const Value& dictionary, std::string_view key) {
  const Value* value = dictionary.find(key);
  return value ? value->asString() : nullptr;
}

// The client requirements of a helper's information property list, checked against the
// identifier it is installed under.
std::optional<Failure> authorizedClients(const std::optional<Value>& info, const std::string& helperIdentifier,
                                         std::vector<std::string>* out) {
  if (!info || !info->asDictionary()) return Failure{"the helper copy has no information property list"};
  const std::string* identifier = stringAt(*info, "CFBundleIdentifier");
  if (!identifier || *identifier != helperIdentifier) {
    return Failure{"the helper copy's information property list names " +
                   (identifier ? "\"" + *identifier + "\"" : std::string("no CFBundleIdentifier")) +
                   ", the bundle installs it as \"" + helperIdentifier + "\""};
  }
  const Value* clients = info->find("SMAuthorizedClients");
  out->clear();
  if (clients && clients->asArray()) {
    for (const Value& item : *clients->asArray()) {
      if (const std::string* text = item.asString()) out->push_back(*text);
    }
  }
  if (out->empty()) return Failure{"the helper copy names no SMAuthorizedClients"};
  return std::nullopt;
}

// The signed launcher must meet one of the helper's client requirements.
std::optional<Failure> checkClient(const std::string& signedLauncher, const std::vector<std::string>& clients,
                                   const std::string& anchorSha256) {
  std::optional<Failure> failure;
  for (const std::string& requirement : clients) {
    failure = checkSignedRequirement(signedLauncher, requirement, anchorSha256, "the launcher");
    if (!failure) return std::nullopt;
  }
  return failure;
}

// "Contents/…" of a path inside the bundle, for the report.
std::string inBundle(const std::string& bundle, const std::string& path) {
  return path.starts_with(bundle + "/") ? path.substr(bundle.size() + 1) : path;
}

}  // namespace

std::optional<Failure> readBundleLayout(const std::string& bundle, BundleLayout* out) {
  *out = {};
  const std::string plistPath = bundle + "/Contents/Info.plist";
  const std::optional<Value> info = readPropertyListFile(plistPath);
  if (!info || !info->asDictionary()) return Failure{plistPath + ": no readable property list"};
  const std::string* launcher = stringAt(*info, "CFBundleIdentifier");
  const std::string* executable = stringAt(*info, "CFBundleExecutable");
  if (!launcher || launcher->empty() || !executable || executable->empty() ||
      executable->find('/') != std::string::npos) {
    return Failure{plistPath + ": no CFBundleIdentifier or CFBundleExecutable"};
  }
  const Value* privileged = info->find("SMPrivilegedExecutables");
  const Value::Dictionary* helpers = privileged ? privileged->asDictionary() : nullptr;
  if (!helpers || helpers->size() != 1 || !helpers->begin()->second.asString() ||
      helpers->begin()->first.find('/') != std::string::npos) {
    return Failure{plistPath + ": SMPrivilegedExecutables must name exactly one helper and its requirement"};
  }
  out->launcherIdentifier = *launcher;
  out->launcherPath = bundle + "/Contents/Linux64/" + *executable;
  out->helperIdentifier = helpers->begin()->first;
  out->helperRequirement = *helpers->begin()->second.asString();
  out->helperPath = platform::helperCopyPath(bundle, out->helperIdentifier);
  return std::nullopt;
}

std::optional<Failure> signBundle(const std::string& bundle, const platform::SigningIdentity& identity,
                                  const std::string& anchorSha256, std::ostream& report) {
  BundleLayout layout;
  if (auto f = readBundleLayout(bundle, &layout)) return f;
  std::string helperContent, launcherContent;
  if (auto f = contentToSign(layout.helperPath, layout.helperIdentifier, &helperContent)) return f;
  if (auto f = contentToSign(layout.launcherPath, layout.launcherIdentifier, &launcherContent)) return f;
  std::optional<std::string> helperInfo = platform::readElfSectionFromImage(helperContent, platform::kInfoPlistSection);
  std::vector<std::string> clients;
  if (auto f = authorizedClients(helperInfo ? platform::parsePropertyList(*helperInfo) : std::nullopt,
                                 layout.helperIdentifier, &clients)) {
    return f;
  }

  std::unique_ptr<platform::Signer> signer;
  if (auto f = platform::Signer::load(identity, &signer)) return f;
  std::string signedHelper, signedLauncher;
  if (auto f = signer->sign(helperContent, &signedHelper)) return f;
  if (auto f = checkSignedRequirement(signedHelper, layout.helperRequirement, anchorSha256, "the helper copy")) {
    return f;
  }
  if (auto f = signer->sign(launcherContent, &signedLauncher)) return f;
  if (auto f = checkClient(signedLauncher, clients, anchorSha256)) return f;

  // Both or neither: a bundle whose two halves carry different chains is refused by its helper.
  if (auto f = replaceFile(layout.helperPath, signedHelper)) return f;
  if (auto f = replaceFile(layout.launcherPath, signedLauncher)) return f;
  report << "signed " << inBundle(bundle, layout.helperPath) << " as " << layout.helperIdentifier << "\n"
         << "signed " << inBundle(bundle, layout.launcherPath) << " as " << layout.launcherIdentifier << "\n";
  return std::nullopt;
}

bool verifyBundle(const std::string& bundle, const std::string& anchorSha256, std::ostream& report) {
  BundleLayout layout;
  if (auto f = readBundleLayout(bundle, &layout)) {
    report << f->message << "\n";
    return false;
  }
  const auto check = [&](const std::string& path, const std::string& requirement, const std::string& whose,
                         platform::SigningInformation* info) {
    std::optional<platform::StaticCode> code;
    platform::Status s = platform::StaticCode::open(path, &code);
    std::string unmet;
    if (s == platform::status::kSuccess) s = platform::checkRequirement(*code, requirement, anchorSha256, &unmet);
    if (s == platform::status::kSuccess) s = code->copySigningInformation(info);
    if (s == platform::status::kSuccess) {
      report << inBundle(bundle, path) << ": signed as " << info->identifier.value_or("(none)") << ", meets " << whose
             << "\n";
      return true;
    }
    report << inBundle(bundle, path) << ": "
           << (unmet.empty() ? platform::statusText(s) : "does not meet " + whose + ": " + unmet) << "\n";
    return false;
  };

  platform::SigningInformation helper, launcher;
  const bool helperMeets = check(layout.helperPath, layout.helperRequirement, "the launcher's requirement", &helper);
  std::vector<std::string> clients;
  if (auto f =
          authorizedClients(platform::copyEmbeddedPropertyList(layout.helperPath), layout.helperIdentifier, &clients)) {
    report << inBundle(bundle, layout.helperPath) << ": " << f->message << "\n";
    return false;
  }
  bool launcherMeets = false;
  for (std::size_t i = 0; i < clients.size() && !launcherMeets; ++i) {
    launcherMeets = check(layout.launcherPath, clients[i], "the helper's SMAuthorizedClients requirement", &launcher);
  }
  if (!helperMeets || !launcherMeets) return false;
  // The helper accepts only clients signed with exactly its own chain.
  if (helper.certificates != launcher.certificates) {
    report << "the launcher and the helper copy carry different certificate chains: the helper refuses this launcher\n";
    return false;
  }
  report << "the launcher and the helper copy carry the same certificate chain\n";
  return true;
}

}  // namespace dorvex::codesign
