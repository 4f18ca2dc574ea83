// Inputs that the signature fuzz target once crashed on, replayed through the same
// readers (fixtures/signature-fuzz, one file each). Under AddressSanitizer a leak or a
// bad access in any of them fails the run.
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "tests/support/read_file.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;

using test::readFile;

TEST(SignatureFuzzRegressions, EveryInputIsRefusedCleanly) {
  const fs::path dir = fs::path(DORVEX_SOURCE_DIR) / "tests/platform/signing/fixtures/signature-fuzz";
  int replayed = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    const std::string bytes = readFile(entry.path());
    ASSERT_FALSE(bytes.empty());
    readElfSectionFromImage(bytes, kIdentifierSection);
    if (const auto plist = readElfSectionFromImage(bytes, kInfoPlistSection)) parsePropertyList(*plist);

    UniqueFd fd(memfd_create("dorvex-fuzz-regression", MFD_CLOEXEC));
    ASSERT_TRUE(fd);
    ASSERT_EQ(write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const StaticCode code = StaticCode::fromFd(std::move(fd));
    // Each one is a damaged signed file: never valid.
    EXPECT_NE(code.checkValidity(), status::kSuccess);
    SigningInformation info;
    code.copySigningInformation(&info);
    ++replayed;
  }
  EXPECT_GT(replayed, 0);
}

}  // namespace
}  // namespace dorvex::platform
