// A vendor's chain from tools/codesign/make-vendor-chain.sh, and dorvex-codesign's bundle
// commands on copies of the build's test bundle: keys in encrypted PEM files and on a
// SoftHSM token, refusals that name the clause, nothing written by a refused signing.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/signing/code_signature.hpp"
#include "process.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::test {
namespace {

namespace fs = std::filesystem;

const std::string kTool = DORVEX_CODESIGN_TOOL;
const std::string kMakeChain = DORVEX_MAKE_VENDOR_CHAIN;
const std::string kTeam = DORVEX_TEAM_ID_OF_TESTS;
const std::string kPassphrase = "a passphrase of the vendor's";
constexpr const char* kInterOid = "1.2.840.113635.100.6.2.6";
constexpr const char* kLeafOid = "1.2.840.113635.100.6.1.13";

// Runs a command with `input` on its standard input (descriptor 0 carries passphrases).
ProcessResult run(const std::vector<std::string>& argv, const std::string& input = "", const Environment& env = {}) {
  ProcessOptions options;
  options.input = input;
  return runProcess(argv, env, options);
}

// One chain for every test of this file: root, intermediate, and leaves of the tests'
// team (two, for two chains under one root) and of another team.
class BundleSigning : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    chainsFolder_ = std::make_unique<test_support::ScratchFolder>("dorvex-bundle-signing", fs::perms::owner_all);
    chains_ = chainsFolder_->root();
    const std::string org = "Signing Test Vendor";
    const std::string twice = kPassphrase + "\n" + kPassphrase + "\n";
    // One descriptor carries both passphrases, the new key's first.
    const auto make = [&](std::vector<std::string> args) {
      args.insert(args.begin(), kMakeChain);
      args.insert(args.end(), {"--organization", org, "--passphrase-fd", "0"});
      if (args[1] != "root") args.insert(args.end(), {"--issuer-passphrase-fd", "0"});
      ProcessResult made = run(args, twice);
      ASSERT_EQ(made.exitStatus, 0) << made.err;
    };
    make({"root", (chains_ / "root").string()});
    make({"intermediate", (chains_ / "inter").string(), "--root", (chains_ / "root").string()});
    for (const auto& [name, team] : {std::pair{"leaf", kTeam}, {"leaf-b", kTeam}, {"other-team", "QX0OTHER00"}}) {
      make({"leaf", (chains_ / name).string(), "--intermediate", (chains_ / "inter").string(), "--team", team});
    }
  }
  static void TearDownTestSuite() { chainsFolder_.reset(); }

  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchFolder>("dorvex-bundle-signing-test", fs::perms::owner_all);
    work_ = scratch_->root();
    bundle_ = work_ / "DorvexHelperApplicationTest.app";
    fs::copy(fs::path(DORVEX_TEST_LAUNCHER).parent_path().parent_path().parent_path(), bundle_,
             fs::copy_options::recursive);
  }
  void TearDown() override { scratch_.reset(); }

  static fs::path chain(const std::string& name) { return chains_ / name; }
  fs::path helperCopy() const { return bundle_ / "Contents/Library/LaunchServices" / DORVEX_TEST_HELPER_ID; }
  fs::path launcher() const { return bundle_ / "Contents/Linux64/DorvexHelperApplication"; }

  // sign-bundle with the leaf in `leaf` and its issuers, the anchor `anchor`.
  ProcessResult signBundle(const std::string& leaf, const fs::path& anchor, const std::string& input = kPassphrase,
                           const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{kTool,
                                  "sign-bundle",
                                  bundle_.string(),
                                  "--key",
                                  (chain(leaf) / "leaf.key").string(),
                                  "--cert",
                                  (chain(leaf) / "leaf.pem").string(),
                                  "--chain",
                                  (chain(leaf) / "inter.pem").string(),
                                  (chain(leaf) / "root.pem").string(),
                                  "--anchor",
                                  anchor.string(),
                                  "--passphrase-fd",
                                  "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv, input + "\n");
  }
  ProcessResult verifyBundle(const fs::path& anchor) {
    return run({kTool, "verify-bundle", bundle_.string(), "--anchor", anchor.string()});
  }

  static platform::SigningInformation signing(const fs::path& file) {
    std::optional<platform::StaticCode> code;
    platform::SigningInformation info;
    EXPECT_EQ(platform::StaticCode::open(file, &code), platform::status::kSuccess);
    if (code) {
      EXPECT_EQ(code->checkValidityAndCopySigningInformation(&info), platform::status::kSuccess) << file;
    }
    return info;
  }

  static inline std::unique_ptr<test_support::ScratchFolder> chainsFolder_;
  static inline fs::path chains_;
  std::unique_ptr<test_support::ScratchFolder> scratch_;
  fs::path work_, bundle_;
};

TEST_F(BundleSigning, VendorChainCarriesWhatTheRequirementAsks) {
  auto root = platform::Certificate::fromPemFile(chain("root") / "root.pem");
  auto inter = platform::Certificate::fromPemFile(chain("inter") / "inter.pem");
  auto leaf = platform::Certificate::fromPemFile(chain("leaf") / "leaf.pem");
  ASSERT_TRUE(root && inter && leaf);
  EXPECT_TRUE(inter->hasExtension(kInterOid));
  EXPECT_FALSE(leaf->hasExtension(kInterOid));
  EXPECT_TRUE(leaf->hasExtension(kLeafOid));
  EXPECT_EQ(leaf->organizationalUnit(), kTeam);
  EXPECT_EQ(root->organizationalUnit(), "");
  // The leaf folder holds everything a release signs with; only the keys are secret.
  EXPECT_EQ(readFile(chain("leaf") / "root.pem"), readFile(chain("root") / "root.pem"));
  EXPECT_EQ(readFile(chain("leaf") / "inter.pem"), readFile(chain("inter") / "inter.pem"));
  for (const char* name : {"root/root.key", "inter/inter.key", "leaf/leaf.key"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFile(chains_ / name).rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u);
    EXPECT_EQ(fs::status(chains_ / name).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Lifetimes: root 20 years, intermediate 10, leaf 3.
  const struct {
    const char* file;
    int validDays, expiredDays;
  } lifetimes[] = {{"root/root.pem", 7300, 7310}, {"inter/inter.pem", 3650, 3655}, {"leaf/leaf.pem", 1090, 1100}};
  for (const auto& l : lifetimes) {
    const auto ends = [&](int days) {
      return run({"openssl", "x509", "-noout", "-in", (chains_ / l.file).string(), "-checkend",
                  std::to_string(days * 86400)})
                 .exitStatus != 0;
    };
    EXPECT_FALSE(ends(l.validDays)) << l.file;
    EXPECT_TRUE(ends(l.expiredDays)) << l.file;
  }
}

TEST_F(BundleSigning, VendorChainRefusesBadInput) {
  const std::string inter = chain("inter").string();
  const struct {
    std::vector<std::string> args;
    const char* why;
  } cases[] = {
      {{"leaf", (work_ / "a").string(), "--intermediate", inter, "--organization", "V", "--team", "acme4vend1"},
       "--team must be 10 upper-case letters or digits"},
      {{"leaf", (work_ / "b").string(), "--intermediate", inter, "--organization", "V", "--team", "ACME4VEND"},
       "--team must be 10 upper-case letters or digits"},
      {{"root", (work_ / "c").string(), "--organization", "Acme/CN=Evil"}, "--organization must be a name"},
      {{"root", (work_ / "d").string()}, "--organization must be a name"},
      {{"root", chain("root").string(), "--organization", "V"}, "exists: a chain is never overwritten"},
      {{"intermediate", (work_ / "e").string(), "--root", chain("root").string(), "--organization", "V", "--days",
        "8000"},
       "before a certificate of 8000 days would"},
      {{"root", (work_ / "f").string(), "--organization", "V", "--passphrase-fd", "9"}, "descriptor 9 is not open"},
      {{"leaf", (work_ / "g").string(), "--intermediate", chain("root").string(), "--organization", "V", "--team",
        kTeam},
       "needs inter.pem and inter.key"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{kMakeChain};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ProcessResult made = run(argv, kPassphrase + "\n" + kPassphrase + "\n");
    EXPECT_NE(made.exitStatus, 0) << c.why;
    EXPECT_NE(made.err.find(c.why), std::string::npos) << made.err;
  }
  EXPECT_FALSE(fs::exists(work_ / "c"));
  // A wrong issuer passphrase makes nothing.
  ProcessResult wrong = run({kMakeChain, "leaf", (work_ / "h").string(), "--intermediate", inter, "--organization", "V",
                             "--team", kTeam, "--passphrase-fd", "0", "--issuer-passphrase-fd", "0"},
                            kPassphrase + "\nnot the passphrase\n");
  EXPECT_NE(wrong.exitStatus, 0);
  EXPECT_FALSE(fs::exists(work_ / "h" / "leaf.pem"));
}

TEST_F(BundleSigning, SignBundleSignsBothHalvesWithTheVendorChain) {
  const fs::path root = chain("root") / "root.pem";
  // One passphrase on the descriptor: the key is loaded once for both files.
  ProcessResult signedBundle = signBundle("leaf", root);
  ASSERT_EQ(signedBundle.exitStatus, 0) << signedBundle.err;
  ProcessResult verified = verifyBundle(root);
  EXPECT_EQ(verified.exitStatus, 0) << verified.out;
  EXPECT_NE(verified.out.find("the same certificate chain"), std::string::npos) << verified.out;

  const platform::SigningInformation helper = signing(helperCopy());
  const platform::SigningInformation app = signing(launcher());
  ASSERT_EQ(helper.certificates.size(), 3u);
  EXPECT_EQ(helper.certificates, app.certificates);
  EXPECT_EQ(helper.certificates[0], *platform::Certificate::fromPemFile(chain("leaf") / "leaf.pem"));
  EXPECT_EQ(helper.identifier, std::optional<std::string>(DORVEX_TEST_HELPER_ID));
  EXPECT_EQ(app.identifier, std::optional<std::string>(DORVEX_TEST_LAUNCHER_ID));

  // Under another root (the build's development chain) the same bundle is refused.
  ProcessResult devAnchor = verifyBundle(fs::path(DORVEX_SIGNING_DIR) / "dev/root.pem");
  EXPECT_EQ(devAnchor.exitStatus, 1);
  EXPECT_NE(devAnchor.out.find("anchor apple generic: the chain ends in"), std::string::npos) << devAnchor.out;
}

TEST_F(BundleSigning, SignBundleRefusesWhatTheRequirementsWouldRefuseAndWritesNothing) {
  const std::string helperBefore = readFile(helperCopy());
  const std::string launcherBefore = readFile(launcher());
  const fs::path root = chain("root") / "root.pem";
  const fs::path selfSigned = fs::path(DORVEX_SIGNING_DIR) / "self-signed";
  const struct {
    const char* name;
    std::vector<std::string> argv;
    std::string why;
  } cases[] = {
      {"leaf of another team",
       {"--key", (chain("other-team") / "leaf.key").string(), "--cert", (chain("other-team") / "leaf.pem").string(),
        "--chain", (chain("other-team") / "inter.pem").string(), root.string(), "--anchor", root.string()},
       "the helper copy would not meet its requirement: certificate leaf[subject.OU] = " + kTeam +
           ": the OU of \"/O=Signing Test Vendor/OU=QX0OTHER00/CN=Signing Test Vendor Installer Signing\" is "
           "QX0OTHER00"},
      {"a root the executables do not trust",
       {"--key", (chain("leaf") / "leaf.key").string(), "--cert", (chain("leaf") / "leaf.pem").string(), "--chain",
        (chain("leaf") / "inter.pem").string(), root.string(), "--anchor",
        (fs::path(DORVEX_SIGNING_DIR) / "dev/root.pem").string()},
       "the helper copy would not meet its requirement: anchor apple generic: the chain ends in \"/O=Signing Test "
       "Vendor/CN=Signing Test Vendor Code Signing Root CA\""},
      {"the root left out of the chain",
       {"--key", (chain("leaf") / "leaf.key").string(), "--cert", (chain("leaf") / "leaf.pem").string(), "--chain",
        (chain("leaf") / "inter.pem").string(), "--anchor", root.string()},
       "anchor apple generic: the chain ends in \"/O=Signing Test Vendor/CN=Signing Test Vendor Code Signing CA\""},
      // Its own root and the team's OU: the launcher still lacks the intermediate's extension.
      {"a lone self-signed leaf",
       {"--key", (selfSigned / "leaf.key").string(), "--cert", (selfSigned / "leaf.pem").string(), "--anchor",
        (selfSigned / "leaf.pem").string()},
       "the launcher would not meet its requirement: certificate 1[field." + std::string(kInterOid) +
           "] /* exists */: the chain has no certificate 1 (it holds 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{kTool, "sign-bundle", bundle_.string(), "--passphrase-fd", "0"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    ProcessResult refused = run(argv, kPassphrase + "\n");
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_NE(refused.err.find(c.why), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(helperCopy()), helperBefore);
    EXPECT_EQ(readFile(launcher()), launcherBefore);
  }
}

TEST_F(BundleSigning, VerifyBundleFindsHalvesOfTwoChains) {
  const fs::path root = chain("root") / "root.pem";
  ASSERT_EQ(signBundle("leaf", root).exitStatus, 0);
  // Another leaf of the same team under the same root meets every requirement, but the
  // helper admits only clients of exactly its own chain.
  const fs::path b = chain("leaf-b");
  ProcessResult resigned =
      run({kTool, "sign", "--key", (b / "leaf.key").string(), "--cert", (b / "leaf.pem").string(), "--chain",
           (b / "inter.pem").string(), (b / "root.pem").string(), "--passphrase-fd", "0", helperCopy().string()},
          kPassphrase + "\n");
  ASSERT_EQ(resigned.exitStatus, 0) << resigned.err;
  ProcessResult verified = verifyBundle(root);
  EXPECT_EQ(verified.exitStatus, 1) << verified.out;
  EXPECT_NE(verified.out.find("meets the launcher's requirement"), std::string::npos) << verified.out;
  EXPECT_NE(verified.out.find("different certificate chains: the helper refuses this launcher"), std::string::npos)
      << verified.out;
}

TEST_F(BundleSigning, PassphraseComesFromADescriptorOrTheTerminalOnly) {
  const fs::path root = chain("root") / "root.pem";
  const std::string helperBefore = readFile(helperCopy());
  ProcessResult wrong = signBundle("leaf", root, "not the passphrase");
  EXPECT_EQ(wrong.exitStatus, 2);
  EXPECT_NE(wrong.err.find("cannot read the private key (wrong passphrase?)"), std::string::npos) << wrong.err;

  // No descriptor and no terminal (a session of its own has none): asked nowhere, refused.
  const fs::path leaf = chain("leaf");
  ProcessResult noTerminal =
      run({"setsid", "-w", kTool, "sign-bundle", bundle_.string(), "--key", (leaf / "leaf.key").string(), "--cert",
           (leaf / "leaf.pem").string(), "--chain", (leaf / "inter.pem").string(), (leaf / "root.pem").string(),
           "--anchor", root.string()});
  EXPECT_EQ(noTerminal.exitStatus, 2);
  EXPECT_NE(noTerminal.err.find("no terminal to ask for the passphrase of"), std::string::npos) << noTerminal.err;

  ProcessResult closed = signBundle("leaf", root, kPassphrase, {"--passphrase-fd", "9"});
  EXPECT_EQ(closed.exitStatus, 2);
  EXPECT_NE(closed.err.find("--passphrase-fd 9: the descriptor is not open"), std::string::npos) << closed.err;
  EXPECT_EQ(readFile(helperCopy()), helperBefore);
}

// A key that never leaves a SoftHSM token, reached through libp11's engine (by p11-kit's
// proxy, or the module named), as docs/RELEASING.md makes and uses it.
TEST_F(BundleSigning, SignsWithAKeyOnAPkcs11Token) {
  ASSERT_TRUE(fs::exists("/usr/bin/softhsm2-util") && fs::exists("/usr/lib/softhsm/libsofthsm2.so"))
      << "softhsm2 and libengine-pkcs11-openssl are missing: run scripts/install-deps.sh";
  const fs::path tokens = work_ / "tokens";
  fs::create_directories(tokens);
  std::ofstream(work_ / "softhsm2.conf") << "directories.tokendir = " << tokens.string()
                                         << "\nobjectstore.backend = file\nlog.level = ERROR\n";
  const Environment env{{"SOFTHSM2_CONF", (work_ / "softhsm2.conf").string()}};
  const std::string pin = "4711";
  ProcessResult init = run(
      {"softhsm2-util", "--init-token", "--free", "--label", "vendor-signing", "--pin", pin, "--so-pin", "98765432"},
      "", env);
  ASSERT_EQ(init.exitStatus, 0) << init.err;
  // A key made for the token (a vendor's HSM makes its own), then its certificate: a
  // request signed on the token, issued by the vendor's intermediate.
  const fs::path plain = work_ / "token-key.pem";
  ASSERT_EQ(
      run({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", plain.string()})
          .exitStatus,
      0);
  ProcessResult imported = run({"softhsm2-util", "--import", plain.string(), "--token", "vendor-signing", "--label",
                                "installer-signing", "--id", "01", "--pin", pin},
                               "", env);
  ASSERT_EQ(imported.exitStatus, 0) << imported.err;
  fs::remove(plain);
  const std::string uri = "pkcs11:token=vendor-signing;object=installer-signing;type=private";
  const fs::path request = work_ / "leaf.csr";
  ProcessResult requested = run({"openssl", "req", "-new", "-engine", "pkcs11", "-keyform", "engine", "-key", uri,
                                 "-passin", "stdin", "-subj", "/CN=installer signing key", "-out", request.string()},
                                pin + "\n", env);
  ASSERT_EQ(requested.exitStatus, 0) << requested.err;
  const fs::path leaf = work_ / "token-leaf";
  ProcessResult issued =
      run({kMakeChain, "leaf", leaf.string(), "--intermediate", chain("inter").string(), "--organization",
           "Signing Test Vendor", "--team", kTeam, "--csr", request.string(), "--issuer-passphrase-fd", "0"},
          kPassphrase + "\n");
  ASSERT_EQ(issued.exitStatus, 0) << issued.err;
  EXPECT_FALSE(fs::exists(leaf / "leaf.key"));

  const fs::path root = chain("root") / "root.pem";
  const auto signWithToken = [&](const std::string& key, const std::string& givenPin,
                                 const std::vector<std::string>& extra) {
    std::vector<std::string> argv{kTool,
                                  "sign-bundle",
                                  bundle_.string(),
                                  "--key",
                                  key,
                                  "--cert",
                                  (leaf / "leaf.pem").string(),
                                  "--chain",
                                  (leaf / "inter.pem").string(),
                                  (leaf / "root.pem").string(),
                                  "--anchor",
                                  root.string(),
                                  "--passphrase-fd",
                                  "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return run(argv, givenPin + "\n", env);
  };
  const struct {
    const char* name;
    std::vector<std::string> module;
  } modules[] = {{"p11-kit's proxy", {}}, {"the module named", {"--pkcs11-module", "/usr/lib/softhsm/libsofthsm2.so"}}};
  for (const auto& m : modules) {
    SCOPED_TRACE(m.name);
    ProcessResult signedBundle = signWithToken(uri, pin, m.module);
    ASSERT_EQ(signedBundle.exitStatus, 0) << signedBundle.err;
    EXPECT_EQ(verifyBundle(root).exitStatus, 0);
    EXPECT_EQ(signing(helperCopy()).certificates.at(0), *platform::Certificate::fromPemFile(leaf / "leaf.pem"));
  }

  ProcessResult wrongPin = signWithToken(uri, "0000", {});
  EXPECT_EQ(wrongPin.exitStatus, 2);
  EXPECT_NE(wrongPin.err.find("the token gives no private key (wrong PIN?)"), std::string::npos) << wrongPin.err;
  // A PIN in the URI would stand on the command line.
  ProcessResult pinInUri = signWithToken(uri + ";pin-value=" + pin, "", {});
  EXPECT_EQ(pinInUri.exitStatus, 2);
  EXPECT_NE(pinInUri.err.find("the key's URI holds its PIN"), std::string::npos) << pinInUri.err;
}

// scripts/release.sh on this build (its development chain and identifiers): the same
// steps as a vendor's release, without a second build.
class ReleaseScript : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = std::make_unique<test_support::ScratchFolder>("dorvex-release-script", fs::perms::owner_all);
    out_ = scratch_->root();
  }
  void TearDown() override { scratch_.reset(); }

  ProcessResult release(const std::string& chainName) {
    const fs::path chain = fs::path(DORVEX_SIGNING_DIR) / chainName;
    return run({"bash", std::string(DORVEX_SOURCE_DIR) + "/scripts/release.sh", DORVEX_BINARY_DIR, "--cert",
                (chain / "leaf.pem").string(), "--chain", (chain / "inter.pem").string(), "--root",
                (chain / "root.pem").string(), "--key", (chain / "leaf.key").string(), "--out", out_.string()});
  }

  std::unique_ptr<test_support::ScratchFolder> scratch_;
  fs::path out_;
};

TEST_F(ReleaseScript, MakesTheSignedBundleAndItsTarball) {
  ProcessResult made = release("dev");
  ASSERT_EQ(made.exitStatus, 0) << made.out << made.err;
  std::vector<fs::path> tarballs;
  for (const auto& entry : fs::directory_iterator(out_)) {
    if (entry.path().string().ends_with(".tar.gz")) tarballs.push_back(entry.path());
  }
  ASSERT_EQ(tarballs.size(), 1u);
  EXPECT_EQ(run({"bash", "-c", "cd \"$1\" && sha256sum -c \"$2.sha256\"", "-", out_.string(),
                 tarballs[0].filename().string()})
                .exitStatus,
            0);

  // Root's, nobody else may write, and nothing but the bundle's parts.
  ProcessResult listed = run({"tar", "-tvzf", tarballs[0].string()});
  ASSERT_EQ(listed.exitStatus, 0) << listed.err;
  std::vector<std::string> entries;
  std::istringstream lines(listed.out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name;
    fields >> mode >> owner >> size >> date >> time >> name;
    EXPECT_EQ(owner, "0/0") << line;
    EXPECT_TRUE(mode == "drwxr-xr-x" || mode == "-rwxr-xr-x" || mode == "-rw-r--r--") << line;
    entries.push_back(name);
  }
  std::sort(entries.begin(), entries.end());
  const std::string app = "DorvexHelperApplication.app/";
  const std::vector<std::string> expected{app,
                                          app + "Contents/",
                                          app + "Contents/Frameworks/",
                                          app + "Contents/Frameworks/DorvexBlessing.so",
                                          app + "Contents/Info.plist",
                                          app + "Contents/Library/",
                                          app + "Contents/Library/LaunchServices/",
                                          app + "Contents/Library/LaunchServices/com.dorvex.DorvexHelper",
                                          app + "Contents/Linux64/",
                                          app + "Contents/Linux64/DorvexHelperApplication"};
  EXPECT_EQ(entries, expected);
  ProcessResult verified = run({kTool, "verify-bundle", (out_ / app).string(), "--anchor",
                                (fs::path(DORVEX_SIGNING_DIR) / "dev/root.pem").string()});
  EXPECT_EQ(verified.exitStatus, 0) << verified.out;
}

TEST_F(ReleaseScript, RefusesARootTheBuildDoesNotTrust) {
  ProcessResult refused = release("other-team");
  EXPECT_EQ(refused.exitStatus, 1);
  EXPECT_NE(refused.err.find("with -DDORVEX_TRUST_ANCHOR_ROOT="), std::string::npos) << refused.err;
  EXPECT_TRUE(fs::is_empty(out_));
}

}  // namespace
}  // namespace dorvex::test
