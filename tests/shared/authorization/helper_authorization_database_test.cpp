// The launcher's start-up registration of the helper's right: what the authorization
// database holds before, and whether the class rewrites it. The action file lies in the
// folder polkitd reads, a private copy in the test's own mount namespace.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "shared/authorization/helper_authorization.hpp"
#include "shared/protocol/helper_protocol.hpp"
#include "tests/harness/private_machine.hpp"
#include "tests/support/read_file.hpp"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using platform::Value;
namespace status = platform::status;

using test::readFile;

// Checks when the start-up update writes the helper's right and when it leaves the stored one
// alone. adminRule() builds the expected rule, with the version key left out for an empty
// optional; the fixture removes the right before and after each test. A case first puts something
// into the database, through store() or straight into the file, then runs the update and compares
// both the rule read back and the file's text. The last test runs the update in a child process
// without root.
Value adminRule(std::optional<std::int64_t> version) {
  Value::Dictionary rule{{"class", Value("user")}, {"group", Value("admin")}};
  if (version) rule.emplace("version", Value(*version));
  return Value(std::move(rule));
}

// right_ points into the table of rights and is not owned here. It stays null when SetUp stops at
// its first two checks, and TearDown, which runs even then, removes nothing in that case.
class RightsDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both checks come before anything is removed, so a run in the wrong place stops with the
    // database untouched.
    ASSERT_EQ(::geteuid(), 0u) << "runs as root";
    ASSERT_EQ(test::notOnPrivateMachine(), "");
    right_ = HelperAuthorization::authorizationRight(selector::kExecuteIrlFile);
    ASSERT_NE(right_, nullptr);
    path_ = platform::actionFilePath(right_->name);
    platform::authorizationRightRemove(right_->name);
    ASSERT_EQ(platform::AuthorizationRef::create({}, platform::kAuthorizationFlagDefaults, &ref_), status::kSuccess);
  }
  void TearDown() override {
    if (right_ != nullptr) platform::authorizationRightRemove(right_->name);
  }

  void store(const Value& rule, std::string_view description) {
    ASSERT_EQ(platform::authorizationRightSet(*ref_, right_->name, rule, description), status::kSuccess);
  }

  const HelperAuthorizationRight* right_ = nullptr;
  fs::path path_;
  std::unique_ptr<platform::AuthorizationRef> ref_;
};

TEST_F(RightsDatabase, RightIsWrittenWhenMissingOrOutdatedAndKeptWhenCurrent) {
  const struct {
    const char* what;
    std::function<void()> before;
    bool rewritten;
  } cases[] = {
      {"missing", [] {}, true},
      {"version 0", [&] { store(adminRule(0), "old"); }, true},
      {"no version", [&] { store(adminRule(std::nullopt), "old"); }, true},
      {"not a dictionary", [&] { std::ofstream(path_) << "not xml <"; }, true},
      {"another action in the file", [&] { std::ofstream(path_) << "<policyconfig><action id=\"x\"/></policyconfig>"; },
       true},
      // Only the version decides: a current rule with another description stays.
      {"version 1", [&] { store(adminRule(1), "kept"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from no stored right, so nothing of the case before decides its outcome.
    platform::authorizationRightRemove(right_->name);
    c.before();
    // For the missing case there is no file, and readFile() gives an empty string.
    const std::string before = readFile(path_);

    EXPECT_NO_THROW(HelperAuthorization::authorizationRightsUpdateDatabase());

    Value rule;
    ASSERT_EQ(platform::authorizationRightGet(right_->name, &rule), status::kSuccess);
    // Holds for each case, rewritten or not, since the kept rule is also version 1; only the
    // file's text below tells the two apart.
    EXPECT_EQ(rule, adminRule(1));
    const std::string after = readFile(path_);
    if (c.rewritten) {
      // The rules stored by the cases carry the description "old", so finding the table's own text
      // shows a fresh write.
      EXPECT_NE(after.find("<message>" + right_->description + "</message>"), std::string::npos) << after;
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(RightsDatabase, WithoutRootNothingIsWrittenAndStartUpGoesOn) {
  // The rights are dropped in a child because the test process could not get root back for
  // TearDown.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process may no longer change it. Exit code 2 means
    // the drop failed, 1 that the update threw, 0 that it returned. _exit keeps the child out of
    // the test runner's own exit handling.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    try {
      HelperAuthorization::authorizationRightsUpdateDatabase();
    } catch (...) {
      ::_exit(1);
    }
    ::_exit(0);
  }
  int waitStatus = 0;
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) << "the failed write must not throw";
  // SetUp removed the right, so a file here could only come from the child.
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace dorvex
