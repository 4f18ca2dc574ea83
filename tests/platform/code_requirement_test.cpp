// Code requirements evaluated on real signed executables.
#include <gtest/gtest.h>

#include "platform/build_settings.hpp"
#include "platform/code_requirement.hpp"

namespace dorvex::platform {
namespace {

const std::string kFixtures = SIGNATURE_FIXTURE_DIR;
// These are macros so that the compiler can join them with the neighbouring string literals in the
// tables below; a constant could not be used that way.
#define TEAM DORVEX_TEAM_ID
#define ID "com.dorvex.test.SignatureProbe"

Certificate devRoot() {
  auto root = Certificate::fromPemFile(std::string(SIGNING_DIR) + "/dev/root.pem");
  EXPECT_TRUE(root);
  return root.value_or(Certificate());
}

Status check(const char* fixture, std::string_view requirement, const Certificate& anchor = devRoot()) {
  std::optional<StaticCode> code;
  if (Status s = StaticCode::open(kFixtures + "/" + fixture, &code); s != status::kSuccess) return s;
  return checkRequirement(*code, requirement, anchor);
}

TEST(CodeRequirement, ClientRequirementText) {
  // The exact text matters because the parser reads it back. The exists comment is part of the
  // grammar: InvalidTexts shows that a field clause without it is refused.
  EXPECT_EQ(clientRequirement("com.dorvex.App", "ABCDE12345"),
            "identifier \"com.dorvex.App\" and anchor apple generic and "
            "certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and "
            "certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and "
            "certificate leaf[subject.OU] = ABCDE12345");
}

// The requirement is an owned string because some rows build it at run time with clientRequirement
// or helperRequirement.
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
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.fixture, c.requirement), c.expected) << c.fixture << ": " << c.requirement;
  }
  // The other team's own root anchors its chain; only the team differs then.
  auto otherRoot = Certificate::fromPemFile(std::string(SIGNING_DIR) + "/other-team/root.pem");
  ASSERT_TRUE(otherRoot);
  EXPECT_EQ(check("other-team", "anchor apple generic", *otherRoot), status::kSuccess);
  EXPECT_EQ(check("other-team", clientRequirement(ID, TEAM), *otherRoot), status::kCodeRequirementFailed);
  EXPECT_EQ(check("other-team", clientRequirement(ID, OTHER_TEAM_ID), *otherRoot), status::kSuccess);
  EXPECT_EQ(check("good", "anchor apple generic", Certificate()), status::kCodeRequirementFailed);
}

TEST(CodeRequirement, InvalidTexts) {
  // Most entries are one step away from a valid text: a missing quote, operand, bracket or comment
  // end. The index of twenty nines exceeds the largest 64-bit number, about 1.8 * 10^19, and has
  // to be refused rather than wrap around to a small index. Alternatives, parentheses and negation
  // are not part of the accepted language.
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
    // This file is validly signed, so only the text can cause the refusal.
    EXPECT_EQ(check("good", text), status::kCodeRequirementInvalid) << text;
    // Refused as text before the code is looked at.
    EXPECT_EQ(check("unsigned", text), status::kCodeRequirementInvalid) << text;
  }
}

}  // namespace
}  // namespace dorvex::platform
