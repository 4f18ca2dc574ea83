// Validity, chains and identifiers of real signed executables, and the parsers' bounds.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/pem.h>

#include <elf.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/openssl_holders.hpp"
#include "tests/platform/signing/hand_made_signature.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;

// Checks how signatures, certificates and ELF sections are read, using prebuilt fixtures, files
// assembled here and damaged ELF images. Opening a file and judging it are separate steps:
// StaticCode::open succeeds even on the unsigned and malformed fixtures, and the verdict comes
// from checkValidity or copySigningInformation afterwards. Hand-made files take the path from
// sign() or a literal through written(), which stores them in a scratch folder, to validityOf(),
// which opens and checks them. Their layout is the content, then the DER signature, then a trailer
// stating the signature's length.
const std::string kFixtures = SIGNATURE_FIXTURE_DIR;
const std::string kSigning = SIGNING_DIR;
constexpr std::string_view kIdentifier = "com.dorvex.test.SignatureProbe";

using test::readFile;
using test::trailerFor;

// A certificate that cannot be loaded records a failure and becomes an empty Certificate, so a
// comparison using it goes on without dereferencing an empty optional.
Certificate pem(const std::string& relative) {
  auto cert = Certificate::fromPemFile(kSigning + "/" + relative);
  EXPECT_TRUE(cert) << relative;
  return cert.value_or(Certificate());
}

// A temporary folder for hand-made files, removed afterwards.
// Writes a file into the folder and answers its path.
std::string written(const test_support::ScratchFolder& folder, const std::string& name, std::string_view bytes) {
  folder.write(name, bytes);
  return folder.text(name);
}

// Folds both steps into one status. An open failure comes back as it is, so a missing path gives
// kCodeUnreadable rather than a verdict on a signature.
Status validityOf(const std::string& path) {
  std::optional<StaticCode> code;
  if (Status s = StaticCode::open(path, &code); s != status::kSuccess) return s;
  return code->checkValidity();
}

// A null identifier means that it is not compared. Rows with kCodeSignatureMalformed leave the
// loop before the chain or identifier is looked at, so their null fields assert nothing.
struct FixtureCase {
  const char* name;
  Status validity;
  const char* chainFolder;  // whose leaf, inter, root the chain must be; null: no chain expected
  const char* identifier;
};

// Reading and verifying are independent: "altered" fails its check yet still yields the dev chain,
// and "unsigned" has no chain yet still yields an identifier.
const FixtureCase kFixtureCases[] = {
    {"good", status::kSuccess, "dev", "com.dorvex.test.SignatureProbe"},
    {"other-identifier", status::kSuccess, "dev", "com.dorvex.test.OtherProbe"},
    {"other-team", status::kSuccess, "other-team", "com.dorvex.test.SignatureProbe"},
    {"self-signed", status::kSuccess, "self-signed", "com.dorvex.test.SignatureProbe"},
    {"swapped-intermediate", status::kSuccess, "swapped", "com.dorvex.test.SignatureProbe"},
    {"unsigned", status::kCodeUnsigned, nullptr, "com.dorvex.test.SignatureProbe"},
    {"altered", status::kCodeSignatureFailed, "dev", nullptr},
    {"truncated-trailer", status::kCodeSignatureMalformed, nullptr, nullptr},
    {"length-past-file", status::kCodeSignatureMalformed, nullptr, nullptr},
};

// Lists the chain from leaf to root, the order copySigningInformation has to produce, since whole
// vectors are compared. "swapped" takes its leaf and root from dev and replaces the middle
// certificate; "self-signed" has a chain of one.
std::vector<Certificate> expectedChain(std::string_view folder) {
  if (folder == "self-signed") return {pem("self-signed/leaf.pem")};
  if (folder == "swapped") return {pem("dev/leaf.pem"), pem("swapped/inter.pem"), pem("dev/root.pem")};
  std::string f(folder);
  return {pem(f + "/leaf.pem"), pem(f + "/inter.pem"), pem(f + "/root.pem")};
}

TEST(CodeSignatureFixtures, ValidityChainAndIdentifier) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(c.name);
    std::optional<StaticCode> code;
    ASSERT_EQ(StaticCode::open(kFixtures + "/" + c.name, &code), status::kSuccess);
    EXPECT_EQ(code->checkValidity(), c.validity) << statusText(code->checkValidity());

    SigningInformation info;
    Status read = code->copySigningInformation(&info);
    // With a malformed trailer there is no signature to read, so the information call has to fail
    // with the same status and nothing is left to compare.
    if (c.validity == status::kCodeSignatureMalformed) {
      EXPECT_EQ(read, status::kCodeSignatureMalformed);
      continue;
    }
    ASSERT_EQ(read, status::kSuccess);
    if (c.chainFolder) {
      EXPECT_EQ(info.certificates, expectedChain(c.chainFolder));
    } else {
      EXPECT_TRUE(info.certificates.empty());
    }
    if (c.identifier) {
      EXPECT_EQ(info.identifier, std::optional<std::string>(c.identifier));
    }
  }
}

// Data after the ELF image must not stop the program from loading, whether the signature there is
// good, altered or cut short. The path is in single quotes because a shell parses the command; a
// file it could not find would give 127 instead of 42.
TEST(CodeSignatureFixtures, SignedExecutablesStillRun) {
  for (const FixtureCase& c : kFixtureCases) {
    std::string command = "'" + kFixtures + "/" + c.name + "' > /dev/null";
    int status = std::system(command.c_str());
    // WEXITSTATUS has a meaning only after a normal exit, so this has to be settled first.
    ASSERT_TRUE(WIFEXITED(status)) << c.name;
    EXPECT_EQ(WEXITSTATUS(status), 42) << c.name;
  }
}

TEST(CodeSignatureFixtures, AlteredChainsAreNotTheDevelopmentChain) {
  SigningInformation good, swapped, other;
  // The pairs carry pointers, so although each pair is copied into the loop variables, the results
  // land in the three objects compared below.
  for (auto [name, info] : {std::pair{"good", &good}, {"swapped-intermediate", &swapped}, {"other-team", &other}}) {
    std::optional<StaticCode> code;
    ASSERT_EQ(StaticCode::open(kFixtures + "/" + name, &code), status::kSuccess);
    ASSERT_EQ(code->copySigningInformation(info), status::kSuccess);
  }
  // Same length, same subjects, one certificate different: the comparison is by DER.
  ASSERT_EQ(good.certificates.size(), swapped.certificates.size());
  EXPECT_EQ(good.certificates[1].subject(), swapped.certificates[1].subject());
  EXPECT_NE(good.certificates, swapped.certificates);
  EXPECT_NE(good.certificates, other.certificates);
}

// An open descriptor stays with the file it was opened on, whatever the path names later. The
// object opened before the swap must go on seeing the good file, while a fresh open of the same
// path sees the altered one.
TEST(CodeSignature, ReadsThroughItsDescriptorNotThePath) {
  const test_support::ScratchFolder dir("dorvex-sig-test", fs::perms::owner_all);
  std::string path = dir.text() + "/code";
  fs::copy_file(kFixtures + "/good", path);
  std::optional<StaticCode> code;
  ASSERT_EQ(StaticCode::open(path, &code), status::kSuccess);
  // The replacement is written under a second name and renamed over the first. Copying onto the
  // path directly would change the contents of the very file the descriptor refers to, and the
  // test would no longer tell the two apart.
  fs::copy_file(kFixtures + "/altered", dir.text() + "/swap");
  fs::rename(dir.text() + "/swap", path);
  EXPECT_EQ(code->checkValidity(), status::kSuccess);
  EXPECT_EQ(validityOf(path), status::kCodeSignatureFailed);
}

TEST(CodeSignature, SelfIsTheRunningExecutable) {
  std::optional<StaticCode> self;
  ASSERT_EQ(StaticCode::self(&self), status::kSuccess);
  // Test programs are not signed.
  EXPECT_EQ(self->checkValidity(), status::kCodeUnsigned);
  // The optional still holds the running executable from above, so this also shows that a failed
  // open empties it rather than leaving the earlier code in place.
  EXPECT_EQ(StaticCode::open("/nonexistent/code", &self), status::kCodeUnreadable);
  EXPECT_FALSE(self);
}

TEST(CertificateTest, Fields) {
  Certificate leaf = pem("dev/leaf.pem");
  Certificate inter = pem("dev/inter.pem");
  Certificate root = pem("dev/root.pem");
  EXPECT_EQ(leaf.organizationalUnit(), DORVEX_TEAM_ID);
  EXPECT_EQ(pem("other-team/leaf.pem").organizationalUnit(), OTHER_TEAM_ID);
  // A subject without an OU gives an empty string.
  EXPECT_EQ(root.organizationalUnit(), "");
  EXPECT_NE(leaf.subject().find("/OU=" DORVEX_TEAM_ID), std::string::npos) << leaf.subject();
  EXPECT_TRUE(leaf.hasExtension("1.2.840.113635.100.6.1.13"));
  EXPECT_FALSE(leaf.hasExtension("1.2.840.113635.100.6.2.6"));
  EXPECT_TRUE(inter.hasExtension("1.2.840.113635.100.6.2.6"));
  EXPECT_TRUE(leaf.hasExtension("2.5.29.15"));  // key usage
  EXPECT_FALSE(leaf.hasExtension("not an oid"));

  // Computes the digest a second way, with the openssl and sha256sum programs, so the expected
  // value does not come from the class under test.
  FILE* pipe = popen(("openssl x509 -in '" + kSigning + "/dev/root.pem' -outform DER | sha256sum").c_str(), "r");
  ASSERT_TRUE(pipe);
  // Holds 64 hex digits and a terminating zero. Reading exactly 64 bytes leaves out the file name
  // that sha256sum prints after the digest.
  char digest[65] = {};
  ASSERT_EQ(fread(digest, 1, 64, pipe), 64u);
  pclose(pipe);
  EXPECT_EQ(root.sha256Hex(), digest);

  // A certificate without data, or with bytes that are not DER, has to answer with an empty or
  // negative result.
  EXPECT_EQ(Certificate().subject(), "");
  EXPECT_FALSE(Certificate({1, 2, 3}).hasExtension("2.5.29.15"));
}

// Hand-made signatures: the cases the signing tool never writes.
class HandMadeSignature : public ::testing::Test {
 protected:
  // PEM_read_bio_X509 returns a new object that belongs to the caller, so it goes straight into
  // the holder that frees it. The same holds for the key below.
  static X509Ptr cert(const std::string& folder) {
    BioPtr bio(BIO_new_file((kSigning + "/" + folder + "/leaf.pem").c_str(), "r"));
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  }
  static KeyPtr key(const std::string& folder) {
    BioPtr bio(BIO_new_file((kSigning + "/" + folder + "/leaf.key").c_str(), "r"));
    return KeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  }

  // The content signed by each of `signers`; detached unless `attached`.
  static std::string sign(const std::string& content, std::vector<std::string> signers, bool attached = false) {
    // CMS_PARTIAL puts off the signing until CMS_final, which is what lets signers be added one by
    // one to a structure created without any. CMS_BINARY keeps line endings in the content
    // untranslated, CMS_NOATTR leaves out signed attributes, and CMS_DETACHED keeps the content
    // itself out of the structure.
    unsigned flags = CMS_BINARY | CMS_NOATTR | CMS_PARTIAL | (attached ? 0 : CMS_DETACHED);
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    for (const std::string& folder : signers) {
      X509Ptr c = cert(folder);
      KeyPtr k = key(folder);
      // The "add1" call takes its own references to the certificate and key, so both holders may
      // release theirs when the iteration ends.
      EXPECT_TRUE(CMS_add1_signer(cms.get(), c.get(), k.get(), EVP_sha256(), flags));
    }
    // A memory BIO made this way reads the caller's buffer without copying it, so the content has
    // to outlive the BIO.
    BioPtr data(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
    EXPECT_EQ(CMS_final(cms.get(), data.get(), nullptr, flags), 1);
    // Called with null, the encoder only reports the length. The second call writes and moves its
    // pointer past the output, hence the separate pointer p.
    int size = i2d_CMS_ContentInfo(cms.get(), nullptr);
    std::string der(static_cast<std::size_t>(size), '\0');
    auto* p = reinterpret_cast<unsigned char*>(der.data());
    i2d_CMS_ContentInfo(cms.get(), &p);
    return content + der + trailerFor(der.size());
  }

  // googletest builds a new fixture object for each test, so no files carry over from one test to
  // another.
  const test_support::ScratchFolder dir_{"dorvex-sig-test", fs::perms::owner_all};
  std::string content_ = readFile(UNSIGNED_PROBE);
};

TEST_F(HandMadeSignature, SignerCountAndEncoding) {
  // One signer with a detached signature is the accepted form. A second genuine signer is refused
  // for the count, and a signature with the content embedded is refused as undecodable.
  EXPECT_EQ(validityOf(written(dir_, "one", sign(content_, {"dev"}))), status::kSuccess);
  EXPECT_EQ(validityOf(written(dir_, "two", sign(content_, {"dev", "other-team"}))), status::kCodeSignerCount);
  EXPECT_EQ(validityOf(written(dir_, "attached", sign(content_, {"dev"}, true))), status::kCodeSignatureUndecodable);

  std::string good = sign(content_, {"dev"});
  // The trailer is correct and states 300 bytes, so the file passes the layout checks and fails
  // where those bytes are decoded.
  std::string garbage = content_ + std::string(300, '\x5a') + trailerFor(300);
  EXPECT_EQ(validityOf(written(dir_, "garbage", garbage)), status::kCodeSignatureUndecodable);
  // Extra bytes after the CMS inside the stated length.
  std::size_t derSize = good.size() - content_.size() - kSignatureTrailerSize - kSignatureMagic.size();
  // With 1000 bytes of content and 1500 of DER, this keeps the first 2500 bytes, adds two and
  // states a length of 1502. The layout adds up, so the refusal is due to the decoder not having
  // used up the stated length.
  std::string padded = good.substr(0, content_.size() + derSize) + "xx" + trailerFor(derSize + 2);
  EXPECT_EQ(validityOf(written(dir_, "padded", padded)), status::kCodeSignatureUndecodable);
}

// Certificates that all carry one name leave only their signatures to tell the issuers
// apart: more than a chain's few, or a chain of them, are refused.
TEST_F(HandMadeSignature, CertificatesOfOneNameAreRefused) {
  for (const int count : {300, 16}) {
    SCOPED_TRACE(count);
    const std::string path = written(dir_, "same-names", test::signedWithSameNameChain(content_, count));
    std::optional<StaticCode> code;
    ASSERT_EQ(StaticCode::open(path, &code), status::kSuccess);
    SigningInformation information;
    // Both ways to the certificates have to refuse, and the combined one must leave the list empty
    // so that no partial chain gets out with the error.
    EXPECT_EQ(code->checkValidityAndCopySigningInformation(&information), status::kCodeTooManyCertificates);
    EXPECT_TRUE(information.certificates.empty());
    EXPECT_EQ(code->copySigningInformation(&information), status::kCodeTooManyCertificates);
  }
}

// Each case keeps the genuine content and signature and changes one thing in the trailer, so the
// status is owed to that field.
TEST_F(HandMadeSignature, TrailerFieldsAreChecked) {
  std::string good = sign(content_, {"dev"});
  std::size_t derSize = good.size() - content_.size() - kSignatureTrailerSize - kSignatureMagic.size();
  std::string body = good.substr(0, content_.size() + derSize);
  EXPECT_EQ(validityOf(written(dir_, "reserved", body + trailerFor(derSize, 1))), status::kCodeSignatureMalformed);
  EXPECT_EQ(validityOf(written(dir_, "zero", body + trailerFor(0))), status::kCodeSignatureMalformed);
  // The boundary of the length field. If the body has 2500 bytes, a stated 2500 starts the
  // signature at offset 0, which the layout allows, so decoding refuses it; 2501 would start
  // before the file and is malformed.
  EXPECT_EQ(validityOf(written(dir_, "whole", body + trailerFor(body.size()))), status::kCodeSignatureUndecodable);
  EXPECT_EQ(validityOf(written(dir_, "past", body + trailerFor(body.size() + 1))), status::kCodeSignatureMalformed);
  std::string otherType = body + trailerFor(derSize);
  // The trailer begins at body.size(), so this changes its third byte and leaves the length and
  // the magic alone.
  otherType[body.size() + 2] = 1;
  EXPECT_EQ(validityOf(written(dir_, "type", otherType)), status::kCodeSignatureMalformed);
}

TEST(SignatureBounds, ShortAndGarbageFiles) {
  const test_support::ScratchFolder dir("dorvex-sig-test", fs::perms::owner_all);
  std::string probe = readFile(UNSIGNED_PROBE);
  std::string garbage(4096, '\0');
  // A fixed formula instead of random numbers, so a failure repeats with the same bytes.
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 2654435761u) >> 13);
  struct Case {
    const char* name;
    std::string bytes;
    Status validity;
  };
  // What decides between the two statuses is the magic at the end: without it a file is unsigned,
  // with it a trailer that does not fit is malformed. "trailer-only" states a signature of 1 byte
  // with 0 bytes in front of it. The 64 bytes of "elf-header-only" are just the ELF64 header,
  // whose section table then lies past the end.
  const Case cases[] = {
      {"empty", "", status::kCodeUnsigned},
      {"magic-only", std::string(kSignatureMagic), status::kCodeSignatureMalformed},
      {"short-trailer", "abc" + std::string(kSignatureMagic), status::kCodeSignatureMalformed},
      {"trailer-only", trailerFor(1), status::kCodeSignatureMalformed},
      {"garbage", garbage, status::kCodeUnsigned},
      {"elf-header-only", probe.substr(0, 64), status::kCodeUnsigned},
      {"elf-half", probe.substr(0, probe.size() / 2), status::kCodeUnsigned},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = written(dir, c.name, c.bytes);
    EXPECT_EQ(validityOf(path), c.validity);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(readElfSection(fd.get(), ".text"));
    EXPECT_FALSE(copyEmbeddedPropertyList(path));
  }
}

// ELF images with each header field pointing out of bounds; the image is held in an
// allocation of exactly its size, so a read past it is an address-sanitizer error.
TEST(SignatureBounds, MalformedElfHeaders) {
  const std::string probe = readFile(UNSIGNED_PROBE);
  ASSERT_TRUE(readElfSectionFromImage(probe, ".text"));
  // Works on a copy, so each case starts from the intact probe and damages one field. The offset
  // plus the size must lie inside the image, as nothing here checks it.
  auto patched = [&](std::size_t offset, const void* value, std::size_t size) {
    std::string image = probe;
    std::memcpy(image.data() + offset, value, size);
    return image;
  };
  auto lookUp = [](const std::string& image) {
    std::unique_ptr<char[]> exact(new char[image.size()]);
    std::memcpy(exact.get(), image.data(), image.size());
    return readElfSectionFromImage(std::string_view(exact.get(), image.size()), ".text");
  };
  Elf64_Ehdr header;
  // Copied out instead of cast in place, because a string's buffer need not be aligned for the
  // structure.
  std::memcpy(&header, probe.data(), sizeof header);
  const std::uint64_t pastEnd = probe.size();
  // This is 2^64 - 9, chosen by value so that adding even a small size wraps: plus 64 it becomes
  // 55, which a bounds check written as offset + size would take for a position inside the image.
  const std::uint64_t huge = ~std::uint64_t{0} - 8;
  // 0xffff sections of 64 bytes would need a table of 4,194,240 bytes, and an entry size of 10
  // disagrees with the 64 bytes of Elf64_Shdr.
  const std::uint16_t manySections = 0xffff, badIndex = 0xfff0, wrongSize = 10;

  EXPECT_FALSE(lookUp(patched(offsetof(Elf64_Ehdr, e_shoff), &pastEnd, 8)));
  EXPECT_FALSE(lookUp(patched(offsetof(Elf64_Ehdr, e_shoff), &huge, 8)));
  EXPECT_FALSE(lookUp(patched(offsetof(Elf64_Ehdr, e_shnum), &manySections, 2)));
  EXPECT_FALSE(lookUp(patched(offsetof(Elf64_Ehdr, e_shstrndx), &badIndex, 2)));
  EXPECT_FALSE(lookUp(patched(offsetof(Elf64_Ehdr, e_shentsize), &wrongSize, 2)));

  // Every section's offset and size, one at a time, made to reach past the end.
  for (std::uint16_t i = 1; i < header.e_shnum; ++i) {
    // The table is an array at e_shoff: with a table at 14000, the header of section 3 is at 14000
    // + 3 * 64 = 14192.
    std::size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
    std::string image = patched(at + offsetof(Elf64_Shdr, sh_offset), &huge, 8);
    lookUp(image);  // may or may not find .text; must not read out of bounds
    image = patched(at + offsetof(Elf64_Shdr, sh_size), &pastEnd, 8);
    lookUp(image);
    // Section names are 32-bit offsets into the name table, so four bytes are patched here where
    // offsets and sizes take eight.
    std::uint32_t farName = 0x7fffffff;
    lookUp(patched(at + offsetof(Elf64_Shdr, sh_name), &farName, 4));
  }
  // The section-name table itself out of bounds.
  std::size_t names = header.e_shoff + header.e_shstrndx * sizeof(Elf64_Shdr);
  // Sections are found by name, so without a readable name table the lookup has to come back empty
  // even though .text itself is intact.
  EXPECT_FALSE(lookUp(patched(names + offsetof(Elf64_Shdr, sh_size), &huge, 8)));
}

}  // namespace
}  // namespace dorvex::platform
