// Changes to a signed file that leave it runnable: its signature lies after everything
// the loader maps.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/system/unique_fd.hpp"

namespace dorvex::test {

// The offset of a byte inside the signature of a signed file.
inline std::uint64_t signatureByte(const std::filesystem::path& file) {
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  platform::SignatureLayout layout;
  EXPECT_EQ(platform::readSignatureLayout(fd.get(), std::filesystem::file_size(file), &layout),
            platform::status::kSuccess);
  return layout.contentSize + layout.signatureSize - 8;
}

// Inverts that byte, with a plain write.
inline void flipSignatureByte(const std::filesystem::path& file) {
  const auto at = static_cast<off_t>(signatureByte(file));
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  char byte = 0;
  ASSERT_EQ(::pread(fd.get(), &byte, 1, at), 1);
  byte = static_cast<char>(byte ^ 0xff);
  ASSERT_EQ(::pwrite(fd.get(), &byte, 1, at), 1);
}

// Sets the modification time back to the one in `before`.
inline void restoreModified(const std::filesystem::path& file, const struct stat& before) {
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

}  // namespace dorvex::test
