// Code requirements evaluated on real signed executables.
#include <gtest/gtest.h>

#include <cctype>

#include "platform/signing/code_requirement.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex::platform {
namespace {

// Evaluates requirement texts against prebuilt signed files and compares the returned status, and
// the sentence naming an unmet clause, with fixed expectations. check() opens a fixture by name,
// passes an open failure straight back and otherwise hands the code, the text and an anchor digest
// to checkRequirement. rootDigest() derives such digests from the root certificates under
// SIGNING_DIR, so the expectations follow those files rather than literals. The fixtures are read
// and never written, so the tests do not depend on the order they run in.
const std::string kFixtures = SIGNATURE_FIXTURE_DIR;
// Macros rather than constants, because adjacent string literals join at compile time: "identifier
// \"" ID "\"" becomes one literal, which also fits the const char* table in InvalidTexts.
#define TEAM DORVEX_TEAM_ID
#define ID "com.dorvex.test.SignatureProbe"

// Reads the chain's root.pem and gives its SHA-256 in hex. If the file cannot be loaded, the
// expectation records a failure and the result is empty, which isAnchorDigest refuses, so the
// caller carries on without dereferencing an empty optional.
std::string rootDigest(const char* chain) {
  auto root = Certificate::fromPemFile(std::string(SIGNING_DIR) + "/" + chain + "/root.pem");
  EXPECT_TRUE(root);
  return root ? root->sha256Hex() : std::string();
}

// The default anchor is computed anew on each call that leaves it out, reading the dev root from
// disk. A status from open is returned unchanged, so an expected value in a table may stem from
// either step.
Status check(const char* fixture, std::string_view requirement, const std::string& anchor = rootDigest("dev")) {
  std::optional<StaticCode> code;
  if (Status s = StaticCode::open(kFixtures + "/" + fixture, &code); s != status::kSuccess) return s;
  return checkRequirement(*code, requirement, anchor);
}

// Compares the text byte for byte. The order of the clauses matters beyond this test: the first
// one to fail is the one reported, and UnmetClauseIsNamedWithItsReason counts on the identifier
// standing before the anchor.
TEST(CodeRequirement, ClientRequirementText) {
  EXPECT_EQ(clientRequirement("com.dorvex.App", "ABCDE12345"),
            "identifier \"com.dorvex.App\" and anchor apple generic and "
            "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and "
            "certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and "
            "certificate leaf[subject.OU] = ABCDE12345");
}

// The requirement is an owning string because some rows hold text built at run time by
// clientRequirement or helperRequirement; a pointer into that temporary would dangle.
struct Case {
  const char* fixture;
  std::string requirement;
  Status expected;
};

TEST(CodeRequirement, EachClauseMetAndUnmet) {
  const Case cases[] = {
      {"good", clientRequirement(ID, TEAM), status::kSuccess},
      {"good", helperRequirement(ID, TEAM), status::kSuccess},
      {"good", "identifier \"" ID "\"", status::kSuccess},
      {"other-identifier", "identifier \"" ID "\"", status::kCodeRequirementFailed},
      {"good", "identifier \"com.dorvex.test.SignatureProb\"", status::kCodeRequirementFailed},
      {"good", "anchor apple generic", status::kSuccess},
      {"self-signed", "anchor apple generic", status::kCodeRequirementFailed},
      {"other-team", "anchor apple generic", status::kCodeRequirementFailed},
      {"swapped-intermediate", "anchor apple generic", status::kSuccess},
      {"good", "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */", status::kSuccess},
      {"good", "certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */", status::kSuccess},
      {"good", "certificate 0[field.1.2.840.113635.100.6.1.13] /* exists */", status::kSuccess},
      {"good", "certificate leaf[field.1.2.840.113635.100.6.2.6] /* exists */", status::kCodeRequirementFailed},
      {"good", "certificate 2[field.1.2.840.113635.100.6.2.6] /* exists */", status::kCodeRequirementFailed},
      {"good", "certificate 3[field.2.5.29.19] /* exists */", status::kCodeRequirementFailed},
      {"good", "certificate 2[field.2.5.29.19] /* exists */", status::kSuccess},
      {"self-signed", "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */", status::kCodeRequirementFailed},
      {"good", "certificate leaf[subject.OU] = " TEAM, status::kSuccess},
      {"good", "certificate leaf[subject.OU] = \"" TEAM "\"", status::kSuccess},
      {"other-team", "certificate leaf[subject.OU] = " TEAM, status::kCodeRequirementFailed},
      {"good", "certificate 1[subject.OU] = " TEAM, status::kCodeRequirementFailed},
      {"self-signed", clientRequirement(ID, TEAM), status::kCodeRequirementFailed},
      {"other-identifier", clientRequirement(ID, TEAM), status::kCodeRequirementFailed},
      // Validity comes first: a requirement met by an invalid file is still refused.
      {"altered", "identifier \"" ID "\"", status::kCodeSignatureFailed},
      {"unsigned", "identifier \"" ID "\"", status::kCodeUnsigned},
      {"length-past-file", "anchor apple generic", status::kCodeSignatureMalformed},
  };
  // Expectations rather than assertions, so a failing row is reported with its fixture and text
  // and the remaining rows still run.
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.fixture, c.requirement), c.expected) << c.fixture << ": " << c.requirement;
  }
  // With the other team's root as the anchor, only the team differs then.
  const std::string otherRoot = rootDigest("other-team");
  EXPECT_EQ(check("other-team", "anchor apple generic", otherRoot), status::kSuccess);
  // The reverse of the line above: "good" fails under this anchor, so the result follows the
  // digest passed in and not a root fixed inside the check.
  EXPECT_EQ(check("good", "anchor apple generic", otherRoot), status::kCodeRequirementFailed);
  // The anchor and identifier hold here, which leaves the OU as the clause that fails; naming the
  // other team's OU in the next line makes the same file pass.
  EXPECT_EQ(check("other-team", clientRequirement(ID, TEAM), otherRoot), status::kCodeRequirementFailed);
  EXPECT_EQ(check("other-team", clientRequirement(ID, OTHER_TEAM_ID), otherRoot), status::kSuccess);
}

// What a vendor reads when a signing or an installation is refused: the first clause
// that fails, and what about the code makes it fail.
TEST(CodeRequirement, UnmetClauseIsNamedWithItsReason) {
  // Gives the subject in quotes as the explanations print it. If the file cannot be read or the
  // position is past the chain, the answer is an empty pair of quotes instead of an out-of-range
  // access.
  const auto subjectOf = [](const char* fixture, std::size_t position) {
    std::optional<StaticCode> code;
    SigningInformation info;
    if (StaticCode::open(kFixtures + "/" + fixture, &code) == status::kSuccess) code->copySigningInformation(&info);
    std::string quoted = "\"";
    if (position < info.certificates.size()) quoted += info.certificates[position].subject();
    return quoted += '"';
  };
  const std::string devAnchor = rootDigest("dev");
  // An empty unmet text stands for a requirement that holds; the loop derives the expected status
  // from it.
  struct Explained {
    const char* fixture;
    std::string requirement;
    std::string unmet;
  };
  // The explanation spells the clause in its own form, not the caller's: "certificate 0" comes
  // back as "certificate leaf", and the quoted "OTHER12345" comes back bare. For "self-signed" the
  // number in brackets is the chain's length, 1, so index 1 is already past its end.
  const Explained cases[] = {
      {"other-identifier", clientRequirement(ID, TEAM),
       "identifier \"" ID "\": the signing identifier is \"com.dorvex.test.OtherProbe\""},
      // Clauses are taken in their order: the identifier holds, the anchor is the first to fail.
      {"other-team", clientRequirement(ID, TEAM),
       "anchor apple generic: the chain ends in " + subjectOf("other-team", 2) + " (SHA-256 " +
           rootDigest("other-team") + "), not in the trust anchor " + devAnchor},
      {"self-signed", "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */",
       "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */: the chain has no certificate 1 (it holds 1)"},
      {"good", "certificate 0[field.1.2.840.113635.100.6.2.6] /* exists */",
       "certificate leaf[field.1.2.840.113635.100.6.2.6] /* exists */: " + subjectOf("good", 0) +
           " has no extension 1.2.840.113635.100.6.2.6"},
      {"good", "certificate leaf[subject.OU] = \"OTHER12345\"",
       "certificate leaf[subject.OU] = OTHER12345: the OU of " + subjectOf("good", 0) + " is " TEAM},
      {"good", "certificate 2[subject.OU] = " TEAM,
       "certificate 2[subject.OU] = " TEAM ": " + subjectOf("good", 2) + " has no OU"},
      {"good", clientRequirement(ID, TEAM), ""},
  };
  for (const Explained& c : cases) {
    std::optional<StaticCode> code;
    ASSERT_EQ(StaticCode::open(kFixtures + "/" + c.fixture, &code), status::kSuccess);
    // Starts with text in it so that the row with a met requirement proves the call empties the
    // string; an initially empty one would pass even if it were left untouched.
    std::string unmet = "stale";
    const Status s = checkRequirement(*code, c.requirement, devAnchor, &unmet);
    EXPECT_EQ(s, c.unmet.empty() ? status::kSuccess : status::kCodeRequirementFailed) << c.requirement;
    EXPECT_EQ(unmet, c.unmet) << c.fixture << ": " << c.requirement;
  }
  // Refused before any clause is weighed: nothing to name.
  for (const auto& [fixture, requirement] : {std::pair{"good", "anchor nobody"}, {"altered", "anchor apple generic"}}) {
    std::optional<StaticCode> code;
    ASSERT_EQ(StaticCode::open(kFixtures + "/" + fixture, &code), status::kSuccess);
    std::string unmet = "stale";
    EXPECT_NE(checkRequirement(*code, requirement, devAnchor, &unmet), status::kSuccess);
    EXPECT_EQ(unmet, "") << fixture;
  }
}

TEST(CodeRequirement, AnchorIsTheBuildSettingAndNothingElse) {
  // The build compiles the dev root in; the self-signed leaf is its own root, and no
  // chain is anchored by whatever root it happens to end in.
  EXPECT_EQ(std::string(settings::kTrustAnchorSha256), rootDigest("dev"));
  EXPECT_TRUE(isAnchorDigest(settings::kTrustAnchorSha256));
  std::optional<StaticCode> selfSigned;
  ASSERT_EQ(StaticCode::open(kFixtures + "/self-signed", &selfSigned), status::kSuccess);
  SigningInformation info;
  ASSERT_EQ(selfSigned->copySigningInformation(&info), status::kSuccess);
  // Must stop the test on failure, since back() on an empty vector below is undefined.
  ASSERT_EQ(info.certificates.size(), 1u);
  // The chain has one certificate, so its last is also its leaf. With that digest as the anchor
  // the clause holds; with the default dev anchor the same file fails.
  EXPECT_EQ(check("self-signed", "anchor apple generic", info.certificates.back().sha256Hex()), status::kSuccess);
  EXPECT_EQ(check("self-signed", "anchor apple generic"), status::kCodeRequirementFailed);

  // A malformed anchor anchors nothing.
  std::string upper = rootDigest("dev");
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A SHA-256 digest is 64 hex digits. The four texts have 0, 64 in upper case, 63 and 65 of them,
  // so both the length and the letter case are held to.
  for (const std::string& bad : {std::string(), upper, rootDigest("dev").substr(1), rootDigest("dev") + "0"}) {
    EXPECT_FALSE(isAnchorDigest(bad)) << bad;
    EXPECT_EQ(check("good", "anchor apple generic", bad), status::kCodeRequirementFailed) << bad;
  }
}

TEST(CodeRequirement, InvalidTexts) {
  const char* invalid[] = {
      "",
      "and",
      "identifier",
      "identifier com.dorvex.test.SignatureProbe",
      "identifier \"\"",
      "identifier \"" ID,
      "identifier \"" ID "\" and",
      "identifier \"" ID "\" or anchor apple generic",
      "identifier \"" ID "\" anchor apple generic",
      "anchor apple",
      "anchor trusted",
      "certificate leaf[field.1.2.3]",
      "certificate leaf[field.1.2.3] /* maybe */",
      "certificate leaf[field.1..2] /* exists */",
      "certificate leaf[field.] /* exists */",
      "certificate leaf[field.x.y] /* exists */",
      "certificate root[field.1.2.3] /* exists */",
      "certificate -1[field.1.2.3] /* exists */",
      "certificate 99999999999999999999[field.1.2.3] /* exists */",
      "certificate leaf[subject.CN] = x",
      "certificate leaf[subject.OU]",
      "certificate leaf[subject.OU] = ",
      "certificate leaf[subject.OU] = \"\"",
      "certificate leaf subject.OU = X",
      "certificate leaf[field.1.2.3] /* exists",
      "identifier \"" ID "\" and (anchor apple generic)",
      "!identifier \"" ID "\"",
  };
  for (const char* text : invalid) {
    // "good" is validly signed, so a refusal here can come from the text alone.
    EXPECT_EQ(check("good", text), status::kCodeRequirementInvalid) << text;
    // Refused as text before the code is looked at.
    EXPECT_EQ(check("unsigned", text), status::kCodeRequirementInvalid) << text;
  }
}

}  // namespace
}  // namespace dorvex::platform
