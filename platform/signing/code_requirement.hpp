// Code requirements: the clauses that name which signed code may install or call the helper.
#pragma once

#include <string>
#include <string_view>

#include "platform/signing/code_signature.hpp"
#include "platform/system/status.hpp"

namespace dorvex::platform {

inline constexpr std::string_view kDeveloperIdIntermediateOid = "1.2.840.113635.100.6.2.6";
inline constexpr std::string_view kDeveloperIdApplicationOid = "1.2.840.113635.100.6.1.13";

// Checks the code's validity, then evaluates `requirement`: clauses joined by "and", each one of
//   identifier "X"
//   anchor apple generic                      (the chain's root has the SHA-256 `anchorSha256`)
//   certificate N[field.OID] /* exists */     (N = leaf or 1, 2, … counted from the leaf)
//   certificate N[subject.OU] = TEAM          (TEAM bare or in double quotes)
// `anchorSha256` is the fixed trust anchor (settings::kTrustAnchorSha256), never taken from
// the code under test: a chain always ends in its own root. Lower-case hex; anything else
// meets no anchor clause.
// kCodeRequirementInvalid when the text is none of these, kCodeRequirementFailed when unmet;
// then `unmet` (if given) names the first clause that fails and why, e.g.
//   certificate leaf[subject.OU] = TEAM: the OU of "/O=…/OU=OTHER/CN=…" is OTHER
// and is empty otherwise.
Status checkRequirement(const StaticCode& code, std::string_view requirement, std::string_view anchorSha256,
                        std::string* unmet = nullptr);

// Whether text is a SHA-256 as the anchor is written: 64 lower-case hex digits.
bool isAnchorDigest(std::string_view text);

// The requirement a client of the helper must meet.
std::string clientRequirement(std::string_view launcherId, std::string_view teamId);

// The requirement the launcher puts on the helper it installs.
std::string helperRequirement(std::string_view helperId, std::string_view teamId);

}  // namespace dorvex::platform
