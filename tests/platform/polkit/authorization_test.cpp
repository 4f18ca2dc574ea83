// Authorization references, their external form and rights stored as polkit actions.
// These tests need no bus: the rights go to a private folder, and every refusal tested
// here happens before polkit would be asked.
#include "platform/polkit/authorization.hpp"
#include "tests/platform/polkit/authorization_decisions.hpp"
#include "tests/support/scratch_folder.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;

// The colons matter: they are legal in a right name but do not appear in the action id, so tests
// using this name also cover the mapping.
constexpr std::string_view kTestRight =
    "com.dorvex.test.DorvexHelper.executeIrlFileWithPath:homeDir:asUser:completion:";

// Letters, digits, dots and hyphens pass through, and other bytes become hyphens. Trailing colons
// leave nothing behind, so "trailing::" gives "trailing" and "::" gives an empty id.
TEST(ActionIdForRight, MapsRightNamesToActionIds) {
  const struct {
    std::string_view right, actionId;
  } cases[] = {
      {kTestRight, "com.dorvex.test.DorvexHelper.executeIrlFileWithPath-homeDir-asUser-completion"},
      {"plain.name-1", "plain.name-1"},
      {"a b/c", "a-b-c"},
      {"trailing::", "trailing"},
      {"::", ""},
      {"ümlaut", "--mlaut"},  // each byte of a multi-byte character
  };
  for (const auto& c : cases) EXPECT_EQ(actionIdForRight(c.right), c.actionId) << c.right;
}

// Field 22 of /proc/<pid>/stat is the start time, which tells a process from a later one with the
// same pid. Zero means that no such process was found.
TEST(ProcessStartTime, ReadsField22OfOwnStat) {
  EXPECT_GT(processStartTime(::getpid()), 0u);
  EXPECT_EQ(processStartTime(0x7ffffffe), 0u);  // no such process
}

using ExternalForm = std::array<std::uint8_t, kAuthorizationExternalFormLength>;

// Makes a form that names this process, as the valid starting point for the tests that alter
// single bytes. EXPECT is used because gtest's ASSERT macros need a function returning void.
ExternalForm ownExternalForm() {
  std::unique_ptr<AuthorizationRef> ref;
  EXPECT_EQ(AuthorizationRef::create({}, kAuthorizationFlagDefaults, &ref), status::kSuccess);
  ExternalForm form{};
  EXPECT_EQ(ref->makeExternalForm(&form), status::kSuccess);
  return form;
}

// The caller that matches ownExternalForm() in pid, uid and start time. The default bus name only
// has to be non-empty here, as no bus is asked about it.
AuthorizationCaller self(std::string busName = ":1.42") {
  return {std::move(busName), ::getpid(), ::geteuid(), processStartTime(::getpid())};
}

TEST(AuthorizationRef, ExternalFormRoundTripNamesThisProcess) {
  const ExternalForm form = ownExternalForm();
  EXPECT_EQ(std::string(form.begin(), form.begin() + 4), "DVXA");
  std::unique_ptr<AuthorizationRef> back;
  ASSERT_EQ(AuthorizationRef::createFromExternalForm(form, &back), status::kSuccess);
  EXPECT_EQ(back->pid(), ::getpid());
  EXPECT_EQ(back->uid(), ::geteuid());
  EXPECT_EQ(back->startTime(), processStartTime(::getpid()));
}

// Each case spoils one property of a valid 32-byte form. The bytes touched are the magic from 0,
// the version at 4, the pid at 8 to 11, the start time at 16 to 23 and a reserved byte at 31.
TEST(AuthorizationRef, MalformedExternalFormsAreRefused) {
  const ExternalForm good = ownExternalForm();
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    bytes[at] = value;
    return bytes;
  };
  // All four pid bytes have to be cleared. Pid 1234 is stored as D2 04 00 00, and clearing only
  // the first byte would leave the valid pid 1024. The negative pid case needs one byte only,
  // since byte 11 is the highest and holds the sign bit.
  const std::vector<std::uint8_t> zeroPid = [&] {
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    std::fill(bytes.begin() + 8, bytes.begin() + 12, 0);
    return bytes;
  }();
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"31 bytes", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
      {"33 bytes",
       [&] {
         std::vector<std::uint8_t> bytes(good.begin(), good.end());
         bytes.push_back(0);
         return bytes;
       }()},
      {"magic", changed(0, 'X')},
      {"version", changed(4, 2)},
      {"reserved byte", changed(31, 1)},
      {"pid 0", zeroPid},
      {"negative pid", changed(11, 0x80)},
      {"start time 0",
       [&] {
         std::vector<std::uint8_t> bytes(good.begin(), good.end());
         // Zero is also what processStartTime() returns for a process that does not exist, so a
         // form carrying it could not identify anyone.
         std::fill(bytes.begin() + 16, bytes.begin() + 24, 0);
         return bytes;
       }()},
  };
  for (const auto& c : cases) {
    std::unique_ptr<AuthorizationRef> ref;
    EXPECT_EQ(AuthorizationRef::createFromExternalForm(c.bytes, &ref), status::kAuthorizationInvalidRef) << c.what;
    EXPECT_EQ(ref, nullptr) << c.what;
  }
}

TEST(AuthorizationRef, ReferenceNamingAnotherProcessIsRefused) {
  const ExternalForm good = ownExternalForm();
  const AuthorizationCaller caller = self();
  const auto forged = [&](std::size_t at, std::uint8_t delta) {
    ExternalForm form = good;
    // Adds to the lowest byte of a field without a carry: 0x41 becomes 0x42 and 0xFF wraps to
    // 0x00. Either way the field no longer equals the real one.
    form[at] = static_cast<std::uint8_t>(form[at] + delta);
    return form;
  };
  const struct {
    const char* what;
    ExternalForm form;
  } cases[] = {{"other pid", forged(8, 1)}, {"other uid", forged(12, 1)}, {"other start time", forged(16, 1)}};
  for (const auto& c : cases) {
    std::unique_ptr<AuthorizationRef> ref;
    ASSERT_EQ(AuthorizationRef::createFromExternalForm(c.form, &ref), status::kSuccess) << c.what;
    EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, caller), status::kAuthorizationInvalidRef) << c.what;
  }
  std::unique_ptr<AuthorizationRef> ref;
  ASSERT_EQ(AuthorizationRef::createFromExternalForm(good, &ref), status::kSuccess);
  // The identity matches here, so the empty bus name alone causes the refusal.
  EXPECT_EQ(copyRights(*ref, {std::string(kTestRight)}, 3, self("")), status::kAuthorizationInvalidRef);
}

// Rights in a private action folder.
class RightStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(AuthorizationRef::create({}, kAuthorizationFlagDefaults, &ref_), status::kSuccess);
  }

  std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Without a version the key is left out altogether, which is a different definition from one
  // with version 0.
  static Value adminRule(std::optional<std::int64_t> version) {
    Value::Dictionary rule{{"class", Value("user")}, {"group", Value("admin")}};
    if (version) rule.emplace("version", Value(*version));
    return Value(std::move(rule));
  }

  // Must stay declared before dir_, which is initialised from it. Members are initialised in order
  // of declaration.
  const test_support::ScratchFolder scratch_{"dorvex-rights", fs::perms(0700)};
  const std::string dir_ = scratch_.text();
  std::unique_ptr<AuthorizationRef> ref_;
};

TEST_F(RightStore, MissingRightThenWrittenAndReadBack) {
  // Starts with a value so that the test can tell a cleared result from one that was left
  // untouched.
  Value definition("stale");
  EXPECT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kAuthorizationDenied);
  EXPECT_TRUE(definition.isNone());

  ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, adminRule(1), "dorvexHelper wants to run the command ", dir_),
            status::kSuccess);
  ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
  EXPECT_EQ(definition, adminRule(1));
  ASSERT_NE(definition.find("version"), nullptr);
  // The version has to come back as an integer and not as text.
  EXPECT_NE(definition.find("version")->asInteger(), nullptr);

  const std::string path = actionFilePath(kTestRight, dir_);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask includes the setuid, setgid and sticky bits, so none of them may be set either.
  // Others can read the file, but only its owner can write it.
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  const std::string xml = read(path);
  EXPECT_NE(xml.find("id=\"com.dorvex.test.DorvexHelper.executeIrlFileWithPath-homeDir-asUser-completion\""),
            std::string::npos);
  EXPECT_NE(xml.find("<message>dorvexHelper wants to run the command </message>"), std::string::npos);
  // With auth_admin_keep polkit asks for an administrator and remembers the answer for a short
  // while.
  EXPECT_NE(xml.find("<allow_active>auth_admin_keep</allow_active>"), std::string::npos);
  EXPECT_NE(xml.find("<allow_any>auth_admin_keep</allow_any>"), std::string::npos);
  // Nothing but the action itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(RightStore, OlderDefinitionsAreReplacedWhole) {
  // Version 0 and no version at all: the caller decides to rewrite; the rewrite must win.
  for (const std::optional<std::int64_t>& stored : {std::optional<std::int64_t>(0), std::optional<std::int64_t>()}) {
    // On the second pass the file still holds version 1 from the first, so this call also shows
    // that a set does not compare versions: the last write wins.
    ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, adminRule(stored), "old", dir_), status::kSuccess);
    Value definition;
    ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
    EXPECT_EQ(definition, adminRule(stored));

    ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, adminRule(1), "new", dir_), status::kSuccess);
    ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
    EXPECT_EQ(definition, adminRule(1));
    // The description of the first write must be gone too, which shows that nothing is merged into
    // the new file.
    EXPECT_EQ(read(actionFilePath(kTestRight, dir_)).find("old"), std::string::npos);
  }
}

TEST_F(RightStore, RuleValuesKeepTheirTypes) {
  // Covers a negative integer, a boolean, and text with quotes and markup characters that must
  // survive XML. The description passed below needs the same escaping, or the file could not be
  // parsed again.
  const Value rule(Value::Dictionary{{"class", Value("user")},
                                     {"group", Value("admin")},
                                     {"version", Value(-3)},
                                     {"shared", Value(false)},
                                     {"comment", Value("say \"<hi>\" & 12a")}});
  ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, rule, "a <b> & \"c\"", dir_), status::kSuccess);
  Value definition;
  ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
  EXPECT_EQ(definition, rule);

  // A predefined rule name is stored as the "rule" list.
  ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, Value("authenticate-admin"), "d", dir_), status::kSuccess);
  ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
  // What is read back differs in shape from what was set: the plain string returns as a dictionary
  // with a one-element list.
  EXPECT_EQ(definition, Value(Value::Dictionary{{"rule", Value(Value::Array{Value("authenticate-admin")})}}));
  EXPECT_NE(read(actionFilePath(kTestRight, dir_)).find("<allow_active>auth_admin</allow_active>"), std::string::npos);
}

// In order: a rule that is neither a name nor a dictionary, a group other than admin, an
// unsupported class, a nested dictionary inside an otherwise plain rule, and an unknown rule name.
TEST_F(RightStore, RulesWithoutPolkitEquivalentAreRefused) {
  const Value cases[] = {
      Value(7),
      Value(Value::Dictionary{{"class", Value("user")}, {"group", Value("staff")}}),
      Value(Value::Dictionary{{"class", Value("evaluate-mechanisms")}}),
      Value(Value::Dictionary{{"class", Value("allow")}, {"nested", Value(Value::Dictionary{})}}),
      Value("no-such-rule"),
  };
  for (const Value& rule : cases) {
    EXPECT_EQ(authorizationRightSet(*ref_, kTestRight, rule, "d", dir_), status::kAuthorizationInvalidSet);
  }
  // A refused rule must leave no trace, not even a temporary file.
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(RightStore, UnreadableActionFileIsReportedThenRewritten) {
  const std::string path = actionFilePath(kTestRight, dir_);
  for (const char* content : {"not xml at all <", ""}) {
    // The temporary stream is destroyed at the end of this statement, so the content is on file
    // before the read below.
    std::ofstream(path) << content;
    Value definition("stale");
    // A file that exists but cannot be parsed gives kIO, while an absent right gives
    // kAuthorizationDenied. Callers can thus tell damage from absence.
    EXPECT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kIO);
    EXPECT_TRUE(definition.isNone());
  }
  fs::remove(path);
  fs::create_directory(path);  // not a file at all
  Value definition;
  EXPECT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kIO);
  fs::remove(path);

  // A well-formed file for another action holds no such right.
  std::ofstream(path) << "<policyconfig><action id=\"other\"/></policyconfig>";
  EXPECT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kAuthorizationDenied);

  // Replaces the file that held the other action, so earlier content does not block a write.
  ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, adminRule(1), "d", dir_), status::kSuccess);
  ASSERT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kSuccess);
  EXPECT_EQ(definition, adminRule(1));
}

TEST_F(RightStore, OnlyRootMayWriteRights) {
  ASSERT_EQ(::geteuid(), 0u) << "runs as root";
  ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);  // the folder itself would let anyone write
  // Dropping root cannot be undone in this process, so a child does it and the parent keeps its
  // rights for the remaining tests.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, because after setuid() the process may no longer change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const Status set = authorizationRightSet(*ref_, kTestRight, adminRule(1), "d", dir_);
    // There is no file to remove, yet the expected answer is a denial, whereas root gets success
    // for an absent right. The uid check therefore has to come before the look for the file.
    const Status removed = authorizationRightRemove(kTestRight, dir_);
    ::_exit(set == status::kAuthorizationDenied && removed == status::kAuthorizationDenied ? 0 : 1);
  }
  int waitStatus = 0;
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  // The child reports by exit code: 0 for two denials, 1 for another result, 2 if it could not
  // drop root. A child killed by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(RightStore, RemoveDeletesTheActionAndToleratesAbsence) {
  ASSERT_EQ(authorizationRightSet(*ref_, kTestRight, adminRule(1), "d", dir_), status::kSuccess);
  EXPECT_EQ(authorizationRightRemove(kTestRight, dir_), status::kSuccess);
  // The second call finds no file and still succeeds, so clean-up code can remove a right without
  // checking for it first.
  EXPECT_EQ(authorizationRightRemove(kTestRight, dir_), status::kSuccess);
  Value definition;
  EXPECT_EQ(authorizationRightGet(kTestRight, &definition, dir_), status::kAuthorizationDenied);
}

}  // namespace
}  // namespace dorvex::platform
