// dorvex-codesign, run as a process on copies of the signature fixtures.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/system/build_settings.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;
using test::readFile;

// Runs the signing tool through the shell and checks its exit codes and output, and what it leaves
// in the files. tool() starts it, signArgs() builds the command line for one of the signing
// folders, and infoOf() reads the result back through the library instead of trusting the tool's
// own report. Tests that change a file work on a copy in the fixture's scratch folder, so the
// shared fixtures stay as they are. Signed probes are also executed, to show that the program
// still works.
const std::string kFixtures = SIGNATURE_FIXTURE_DIR;
const std::string kSigning = SIGNING_DIR;

struct Result {
  int exitCode;
  std::string out;
};

// Runs the tool with `args` (already quoted for the shell); stderr is discarded.
Result tool(const std::string& args) {
  // Only the tool's path is quoted here; `args` reaches the shell as it is, so a caller must quote
  // whatever holds spaces, such as a requirement.
  std::string command = std::string("'") + CODESIGN_TOOL + "' " + args + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {-1, {}};
  Result result{0, {}};
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) result.out.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns a wait status, not an exit code. -1 marks a process that did not exit normally,
  // and it can never equal the 0, 1 or 2 the tests expect.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// `extra` goes in before --chain, and the file stays the last word, after the two certificates of
// the chain.
std::string signArgs(const std::string& folder, const std::string& file, const std::string& extra = "") {
  std::string dir = kSigning + "/" + folder;
  return "sign --key " + dir + "/leaf.key --cert " + dir + "/leaf.pem " + extra + " --chain " + dir + "/inter.pem " +
         dir + "/root.pem " + file;
}

// Validity and information are separate answers: the information is copied even when the check
// fails, so a test can look at both. A file that cannot be opened gives kCodeUnreadable and empty
// information.
SigningInformation infoOf(const std::string& path, Status* validity) {
  std::optional<StaticCode> code;
  SigningInformation info;
  if (StaticCode::open(path, &code) != status::kSuccess) {
    *validity = status::kCodeUnreadable;
    return info;
  }
  *validity = code->checkValidity();
  code->copySigningInformation(&info);
  return info;
}

// Gives the program's own exit code, 42 for an intact probe, or -1 if it did not exit normally.
int runs(const std::string& path) {
  int status = std::system(("'" + path + "' > /dev/null").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// dir_ is initialised from scratch_ and must stay declared after it. copy() does not overwrite: a
// name used twice in one test makes copy_file throw.
class CodesignTool : public ::testing::Test {
 protected:
  std::string copy(const std::string& from, const std::string& name) {
    std::string to = dir_ + "/" + name;
    fs::copy_file(from, to);
    return to;
  }
  const test_support::ScratchFolder scratch_{"dorvex-codesign-test", fs::perms(0700)};
  const std::string dir_ = scratch_.text();
};

TEST_F(CodesignTool, SignReplacesTheSignatureAndIdentifier) {
  std::string file = copy(kFixtures + "/good", "code");
  const auto signedSize = fs::file_size(file);

  // No --identifier is given, so the file must keep the one it had, while the certificates change
  // to the other team's.
  ASSERT_EQ(tool(signArgs("other-team", file)).exitCode, 0);
  Status validity;
  SigningInformation info = infoOf(file, &validity);
  EXPECT_EQ(validity, status::kSuccess);
  ASSERT_EQ(info.certificates.size(), 3u);
  EXPECT_EQ(info.certificates[0].organizationalUnit(), OTHER_TEAM_ID);
  EXPECT_EQ(info.identifier, std::optional<std::string>("com.dorvex.test.SignatureProbe"));

  ASSERT_EQ(tool(signArgs("dev", file, "--identifier com.dorvex.test.Renamed")).exitCode, 0);
  info = infoOf(file, &validity);
  EXPECT_EQ(validity, status::kSuccess);
  EXPECT_EQ(info.identifier, std::optional<std::string>("com.dorvex.test.Renamed"));
  // One signature, not one appended to the next.
  EXPECT_LT(fs::file_size(file), signedSize + 64);
  EXPECT_EQ(runs(file), 42);
  // Signing must keep the file's mode; without the execute bits the program could no longer be
  // run.
  EXPECT_TRUE(fs::status(file).permissions() == fs::status(kFixtures + "/good").permissions());

  // An unsigned file gets its first signature.
  std::string plain = copy(UNSIGNED_PROBE, "plain");
  ASSERT_EQ(tool(signArgs("dev", plain, "--identifier com.dorvex.test.Plain")).exitCode, 0);
  info = infoOf(plain, &validity);
  EXPECT_EQ(validity, status::kSuccess);
  EXPECT_EQ(info.identifier, std::optional<std::string>("com.dorvex.test.Plain"));
}

TEST_F(CodesignTool, SignRefusesBadInput) {
  // A damaged signature is refused, not replaced, unlike the intact one in the test above.
  std::string broken = copy(kFixtures + "/truncated-trailer", "broken");
  EXPECT_EQ(tool(signArgs("dev", broken)).exitCode, 2);
  std::string file = copy(kFixtures + "/unsigned", "code");
  // A key that is not the certificate's.
  EXPECT_EQ(
      tool("sign --key " + kSigning + "/other-team/leaf.key --cert " + kSigning + "/dev/leaf.pem " + file).exitCode, 2);
  // Here the key is missing altogether; the next call has all its options but no file to sign.
  EXPECT_EQ(tool("sign --cert " + kSigning + "/dev/leaf.pem " + file).exitCode, 2);
  EXPECT_EQ(tool(signArgs("dev", dir_ + "/missing")).exitCode, 2);
  Status validity;
  infoOf(file, &validity);
  // None of the refused calls may have left a signature behind in the file.
  EXPECT_EQ(validity, status::kCodeUnsigned);
  EXPECT_EQ(tool("").exitCode, 2);
  EXPECT_EQ(tool("frobnicate " + file).exitCode, 2);
}

// Code that its requirement would refuse is never written: the file keeps what it had.
TEST_F(CodesignTool, SignWithARequirementRefusesCodeThatWouldNotMeetIt) {
  const std::string file = copy(kFixtures + "/unsigned", "code");
  const std::string before = readFile(file);
  // The single quotes are for the shell and keep the requirement one argument; the double quotes
  // inside belong to the requirement itself.
  const std::string requirement = "--anchor " + kSigning + "/dev/root.pem --requirement 'identifier " +
                                  "\"com.dorvex.test.SignatureProbe\" and anchor apple generic'";
  // Each refusal breaks one condition: here the chain ends in another root, below the identifier
  // differs, and then the requirement comes without an anchor. Comparing the bytes after the first
  // two shows that nothing was written.
  EXPECT_EQ(tool(signArgs("other-team", file, requirement)).exitCode, 2);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(tool(signArgs("dev", file, "--identifier com.dorvex.test.Other " + requirement)).exitCode, 2);
  EXPECT_EQ(readFile(file), before);
  EXPECT_EQ(tool(signArgs("dev", file, "--requirement 'anchor apple generic'")).exitCode, 2);
  // The same requirement with the right chain and identifier goes through, so the refusals above
  // were not caused by the requirement's text.
  ASSERT_EQ(tool(signArgs("dev", file, requirement)).exitCode, 0);
  Status validity;
  infoOf(file, &validity);
  EXPECT_EQ(validity, status::kSuccess);
}

// Three outcomes: 0 for code that passes, 1 for code that was examined and refused, 2 when the
// question itself could not be answered, as with a missing file, a missing argument or an unusable
// requirement or anchor.
TEST_F(CodesignTool, VerifyExitCodes) {
  const std::string requirement =
      "--anchor " + kSigning + "/dev/root.pem --requirement 'identifier \"com.dorvex.test.SignatureProbe\"'";
  struct Case {
    std::string args;
    int exitCode;
  };
  // An unsigned file gives 1 and a missing one 2. With a requirement, the altered file still gives
  // 1: a matching identifier does not make up for a broken signature.
  const Case cases[] = {
      {"verify " + kFixtures + "/good", 0},
      {"verify " + kFixtures + "/altered", 1},
      {"verify " + kFixtures + "/unsigned", 1},
      {"verify " + kFixtures + "/length-past-file", 1},
      {"verify " + dir_ + "/missing", 2},
      {"verify", 2},
      {"verify " + kFixtures + "/good " + requirement, 0},
      {"verify " + kFixtures + "/other-identifier " + requirement, 1},
      {"verify " + kFixtures + "/altered " + requirement, 1},
      {"verify " + kFixtures + "/good --anchor " + kSigning + "/dev/root.pem --requirement 'anchor nobody'", 2},
      {"verify " + kFixtures + "/good --requirement 'anchor apple generic'", 2},
      {"verify " + kFixtures + "/good --anchor " + dir_ + "/missing.pem --requirement 'anchor apple generic'", 2},
      // The anchor given as its SHA-256, as the build setting holds it.
      {"verify " + kFixtures + "/good --anchor " + std::string(settings::kTrustAnchorSha256) +
           " --requirement 'anchor apple generic'",
       0},
      {"verify " + kFixtures + "/self-signed --anchor " + std::string(settings::kTrustAnchorSha256) +
           " --requirement 'anchor apple generic'",
       1},
  };
  for (const Case& c : cases) EXPECT_EQ(tool(c.args).exitCode, c.exitCode) << c.args;
}

TEST_F(CodesignTool, DisplayShowsIdentifierChainAndLists) {
  Result shown = tool("display " + kFixtures + "/good");
  ASSERT_EQ(shown.exitCode, 0);
  EXPECT_NE(shown.out.find("Identifier: com.dorvex.test.SignatureProbe"), std::string::npos) << shown.out;
  Status validity;
  SigningInformation info = infoOf(kFixtures + "/good", &validity);
  ASSERT_EQ(info.certificates.size(), 3u);
  // Each search starts where the previous subject was found, so the output must list the
  // certificates in the order of the chain, leaf first, with each fingerprint after its subject.
  std::size_t at = 0;
  for (const Certificate& cert : info.certificates) {
    at = shown.out.find(cert.subject(), at);
    ASSERT_NE(at, std::string::npos) << cert.subject();
    EXPECT_NE(shown.out.find(cert.sha256Hex(), at), std::string::npos);
  }

  Result lists = tool(std::string("display ") + SIGNED_PROBE);
  EXPECT_NE(lists.out.find("CFBundleShortVersionString"), std::string::npos);
  EXPECT_NE(lists.out.find("MachServices"), std::string::npos);
  // For an unsigned file the output itself must carry the status text, since tool() discards
  // stderr.
  EXPECT_NE(tool("display " + kFixtures + "/unsigned").out.find(statusText(status::kCodeUnsigned)), std::string::npos);
}

TEST_F(CodesignTool, SetInfoPlistMakesAnotherVersion) {
  std::string file = copy(SIGNED_PROBE, "helper");
  std::ifstream in(PROBE_INFO_PLIST);
  std::string plist((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t version = plist.find("<string>1.1.5</string>");
  // Stops if the probe's version has changed; otherwise replace() would get npos as its position
  // and throw.
  ASSERT_NE(version, std::string::npos);
  plist.replace(version, 23, "<string>1.1.10</string>");
  std::ofstream(dir_ + "/info.plist") << plist;

  ASSERT_EQ(tool("set-info-plist " + file + " " + dir_ + "/info.plist").exitCode, 0);
  Status validity;
  SigningInformation info = infoOf(file, &validity);
  // Changing the embedded list leaves the file without a signature, so it has to be signed again
  // before it can pass.
  EXPECT_EQ(validity, status::kCodeUnsigned);
  auto list = copyEmbeddedPropertyList(file);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list->find("CFBundleShortVersionString"), Value("1.1.10"));
  // Only the information list is exchanged; the launchd list in its own section must still be
  // there.
  EXPECT_TRUE(copyEmbeddedPropertyList(file, kLaunchdPlistSection));

  ASSERT_EQ(tool(signArgs("dev", file)).exitCode, 0);
  info = infoOf(file, &validity);
  EXPECT_EQ(validity, status::kSuccess);
  // Signed without --identifier and with no signature to take one from, the file still gets the
  // probe's identifier.
  EXPECT_EQ(info.identifier, std::optional<std::string>("com.dorvex.test.SignedProbe"));
  EXPECT_EQ(runs(file), 42);

  // A list that cannot be read and a list that is not given both end in 2.
  EXPECT_EQ(tool("set-info-plist " + file + " " + dir_ + "/missing.plist").exitCode, 2);
  EXPECT_EQ(tool("set-info-plist " + file).exitCode, 2);
}

}  // namespace
}  // namespace dorvex::platform
