// The table of command rights and when its database rule must be rewritten.
#include <gtest/gtest.h>

#include "shared/authorization/helper_authorization.hpp"
#include "shared/protocol/helper_protocol.hpp"

namespace dorvex {
namespace {

using platform::Value;

// Checks the table of rights and the decision to rewrite a rule, on values in memory and without
// touching the database. The first test looks a right up by its command and compares its name,
// description and rule; a command without a right must give null. The second feeds stored rules to
// the update check, first for a table row with a version and then for a row built here with a
// constant rule.
TEST(HelperAuthorizationTable, OneRightForTheRunCommand) {
  const HelperAuthorizationRight* right = HelperAuthorization::authorizationRight(selector::kExecuteIrlFile);
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->name, "com.dorvex.test.DorvexHelper.executeIrlFileWithPath:homeDir:asUser:completion:");
  EXPECT_EQ(right->description, "dorvexHelper wants to run the command ");
  EXPECT_EQ(right->rule(), Value(Value::Dictionary{{"class", "user"}, {"group", "admin"}, {"version", 1}}));
  EXPECT_EQ(HelperAuthorization::authorizationRight(selector::kExecuteIrlFileWithAuthData), nullptr);
}

TEST(HelperAuthorizationTable, RuleIsRewrittenUnlessItsVersionMatches) {
  const HelperAuthorizationRight& row = HelperAuthorization::authorizationRights().front();
  struct Case {
    const char* name;
    std::optional<Value> stored;
    bool rewrite;
  };
  // The version must match in type as well as in value: the text "1" does not count as 1. The last
  // case has another class and no group, yet is kept, because nothing but the version is compared.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, true},
      {"not a dictionary", Value("authenticate-admin"), true},
      {"no version", Value(Value::Dictionary{{"class", "user"}}), true},
      {"version as text", Value(Value::Dictionary{{"version", "1"}}), true},
      {"version 0", Value(Value::Dictionary{{"version", 0}}), true},
      {"version 1", Value(Value::Dictionary{{"class", "rule"}, {"version", 1}}), false},
  };
  for (const Case& c : cases) {
    // A null pointer stands for a right that is not stored.
    EXPECT_EQ(HelperAuthorization::authorizationRuleUpdateRequired(c.stored ? &*c.stored : nullptr, row), c.rewrite)
        << c.name;
  }

  // A row with a constant rule has no version to compare. The stored value must equal {"rule":
  // ["allow"]} as a whole, so one more entry in the array is enough for a rewrite.
  HelperAuthorizationRight constant{
      .command = "x", .name = "n", .description = "d", .ruleCustom = std::nullopt, .ruleConstant = "allow"};
  const Value same(Value::Dictionary{{"rule", Value::Array{"allow"}}});
  const Value other(Value::Dictionary{{"rule", Value::Array{"allow", "deny"}}});
  EXPECT_FALSE(HelperAuthorization::authorizationRuleUpdateRequired(&same, constant));
  EXPECT_TRUE(HelperAuthorization::authorizationRuleUpdateRequired(&other, constant));
  constant.ruleConstant.reset();  // the default rule is always written again
  EXPECT_TRUE(HelperAuthorization::authorizationRuleUpdateRequired(&same, constant));
}

}  // namespace
}  // namespace dorvex
