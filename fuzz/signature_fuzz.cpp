// Arbitrary bytes as an executable file: nothing may read past them or crash, and the
// readers agree with each other. The seeds (fuzz/make-signature-seeds.sh) are small signed
// files, so that mutations reach the CMS and the sections behind a well-formed trailer;
// one carries a property list whose SMAuthorizedClients requirement is evaluated as the
// install step evaluates it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"

using namespace dorvex::platform;
using dorvex_fuzz::Check;

namespace {

// Any anchor digest works for the parser; this one is no chain's.
constexpr std::string_view kAnchor = "0000000000000000000000000000000000000000000000000000000000000000";

// What was read, written and read again, is the same value.
void CheckRoundTrip(std::string_view xml) {
  const auto value = parsePropertyList(xml);
  if (!value) return;
  const auto again = parsePropertyList(writePropertyList(*value));
  Check(again && *again == *value, "a property list written reads back the same");
}

// A requirement's result is one of its own, or the validity check's when it parsed.
void CheckRequirement(const StaticCode& code, std::string_view requirement, Status validity) {
  const Status s = checkRequirement(code, requirement, kAnchor);
  if (s == status::kCodeRequirementInvalid) return;
  if (validity != status::kSuccess)
    Check(s == validity, "an invalid code fails every requirement with its validity status");
  else
    Check(s == status::kSuccess || s == status::kCodeRequirementFailed, "a valid code meets or fails a requirement");
}

// A requirement string literal: the parser reads a backslash as taking the next character.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// A valid code with an identifier meets the requirement that names what it carries.
void CheckOwnRequirement(const StaticCode& code, const SigningInformation& info) {
  if (!info.identifier || info.certificates.empty()) return;
  std::string requirement = "identifier " + Quoted(*info.identifier) + " and anchor apple generic";
  const std::string unit = info.certificates.front().organizationalUnit();
  if (!unit.empty()) requirement += " and certificate leaf[subject.OU] = " + Quoted(unit);
  Check(checkRequirement(code, requirement, info.certificates.back().sha256Hex()) == status::kSuccess,
        "a valid code meets the requirement naming its own identifier, anchor and team");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckRoundTrip(bytes);
  const auto plist = readElfSectionFromImage(bytes, kInfoPlistSection);
  if (plist) CheckRoundTrip(*plist);

  UniqueFd fd(memfd_create("dorvex-fuzz", MFD_CLOEXEC));
  if (!fd || write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  // Through the descriptor as in memory, for the whole file and for its signed content.
  for (std::string_view name : {kInfoPlistSection, kIdentifierSection})
    Check(readElfSection(fd.get(), name) == readElfSectionFromImage(bytes, name),
          "a section reads the same from a file");
  SignatureLayout layout;
  if (readSignatureLayout(fd.get(), size, &layout) == status::kSuccess) {
    Check(layout.contentSize + layout.signatureSize <= size, "the layout lies inside the file");
    Check(readElfSection(fd.get(), kIdentifierSection, layout.contentSize) ==
              readElfSectionFromImage(bytes.substr(0, layout.contentSize), kIdentifierSection),
          "a section of the signed content reads the same from a file");
  }

  StaticCode code = StaticCode::fromFd(std::move(fd));
  const Status validity = code.checkValidity();
  SigningInformation info;
  const Status copied = code.copySigningInformation(&info);
  // The helper's form on every peer: one reading of the signature for both answers.
  SigningInformation checked;
  const Status both = code.checkValidityAndCopySigningInformation(&checked);
  Check(both == (validity != status::kSuccess ? validity : copied), "the combined check answers as the two do");
  if (both == status::kSuccess) {
    Check(checked.certificates == info.certificates && checked.identifier == info.identifier,
          "the combined check hands out the signing information");
    CheckOwnRequirement(code, checked);
  } else {
    Check(checked.certificates.empty() && !checked.identifier, "an invalid code hands out nothing");
  }

  CheckRequirement(code, clientRequirement("com.dorvex.fuzz.Seed", "X"), validity);
  if (plist) {
    if (const auto parsed = parsePropertyList(*plist)) {
      if (const Value* clients = parsed->find("SMAuthorizedClients"); clients && clients->asArray()) {
        for (const Value& item : *clients->asArray())
          if (const std::string* requirement = item.asString()) CheckRequirement(code, *requirement, validity);
      }
    }
  }
  return 0;
}
