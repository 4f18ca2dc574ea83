// What a check reads of a code file is bounded: size caps before anything is read, and
// the signed content streamed through the digest instead of held.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/property_list.hpp"
#include "platform/system/fd_io.hpp"
#include "tests/platform/signing/hand_made_signature.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;
using test::trailerFor;

// The process's peak resident size in KiB (VmHWM).
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

Status validityOf(const fs::path& path) {
  std::optional<StaticCode> code;
  if (Status s = StaticCode::open(path, &code); s != status::kSuccess) return s;
  return code->checkValidity();
}

void appendBytes(const fs::path& path, std::string_view bytes) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_TRUE(writeAll(fd.get(), bytes));
}

TEST(SignatureBounds, OversizedCodeAndSignaturesAreRefusedUnread) {
  const test_support::ScratchFolder scratch("dorvex-bounds", fs::perms(0700));
  // The signed probe's signature after a hole: well-formed, but the file is 100 GiB.
  const fs::path huge = scratch.root() / "huge";
  {
    std::ifstream in(SIGNED_PROBE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    UniqueFd fd(::open(SIGNED_PROBE, O_RDONLY | O_CLOEXEC));
    SignatureLayout layout;
    ASSERT_EQ(readSignatureLayout(fd.get(), bytes.size(), &layout), status::kSuccess);
    std::ofstream(huge, std::ios::binary) << bytes.substr(0, layout.contentSize);
    ASSERT_EQ(::truncate(huge.c_str(), 100ll << 30), 0);
    appendBytes(huge, std::string_view(bytes).substr(layout.contentSize));
  }
  // A trailer naming a signature longer than any of ours.
  const fs::path longSignature = scratch.root() / "long-signature";
  std::ofstream(longSignature, std::ios::binary)
      << std::string(1000, 'x') << std::string(kMaxSignatureSize + 1, '\x30') << trailerFor(kMaxSignatureSize + 1);

  const auto started = std::chrono::steady_clock::now();
  const long peak = peakKiB();
  EXPECT_EQ(validityOf(huge), status::kCodeTooLarge);
  std::optional<StaticCode> code;
  ASSERT_EQ(StaticCode::open(huge, &code), status::kSuccess);
  SigningInformation info;
  EXPECT_EQ(code->copySigningInformation(&info), status::kCodeTooLarge);
  EXPECT_EQ(validityOf(longSignature), status::kCodeSignatureTooLarge);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  EXPECT_LT(peakKiB() - peak, 4 * 1024);
}

// A genuine signature over 96 MiB of content: valid, and checked in a few MiB.
TEST(SignatureBounds, SignedContentIsHashedAsItStreams) {
  const test_support::ScratchFolder scratch("dorvex-bounds", fs::perms(0700));
  const fs::path big = scratch.root() / "big";
  fs::copy_file(UNSIGNED_PROBE, big);
  ASSERT_EQ(::truncate(big.c_str(), 96ll << 20), 0);
  const std::string dev = std::string(SIGNING_DIR) + "/dev";
  const std::string sign = std::string("'") + CODESIGN_TOOL + "' sign --key " + dev + "/leaf.key --cert " + dev +
                           "/leaf.pem --chain " + dev + "/inter.pem " + dev + "/root.pem " + big.string();
  ASSERT_EQ(std::system(sign.c_str()), 0);

  const long peak = peakKiB();
  EXPECT_EQ(validityOf(big), status::kSuccess);
  EXPECT_LT(peakKiB() - peak, 8 * 1024) << "peak before " << peak << " KiB";

  // One byte of the content changed deep inside: the streamed digest sees it.
  {
    UniqueFd fd(::open(big.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_EQ(::pwrite(fd.get(), "!", 1, 64ll << 20), 1);
  }
  EXPECT_EQ(validityOf(big), status::kCodeSignatureFailed);
}

TEST(PropertyList, LongerThanTheBoundIsRefused) {
  auto plistWith = [](std::size_t length) {
    const std::string head = "<plist><string>", tail = "</string></plist>";
    return head + std::string(length - head.size() - tail.size(), 'a') + tail;
  };
  EXPECT_TRUE(parsePropertyList(plistWith(kMaxPropertyListSize)));
  EXPECT_FALSE(parsePropertyList(plistWith(kMaxPropertyListSize + 1)));
}

}  // namespace
}  // namespace dorvex::platform
