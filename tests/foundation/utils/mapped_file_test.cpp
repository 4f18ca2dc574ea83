#include <basalt/utils/mapped_file.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include <boost/interprocess/exceptions.hpp>

#include <basalt/fs/open_files.hpp>
#include <basalt/threads/error_codes.hpp>

#include "tests/foundation/fs_test_support.hpp"

namespace k = kvKorvoV17_10_14;
using k::Utils::KCStFileReadMemObj;
using k::Utils::KCStFileWriteMemObj;
namespace stdfs = std::filesystem;

namespace {

TEST(MappedFiles, ReadMapsTheWholeFile) {
  fstest::ScratchFolder scratch;
  scratch.write("ten", "0123456789");
  scratch.write("empty", "");
  {
    KCStFileReadMemObj block(scratch.path("ten"));
    EXPECT_EQ(block.GetPtrSize(), 10u);
    EXPECT_EQ(block.GetPtrCapacity(), 10u);
    EXPECT_EQ(std::string_view(block.GetPtr(), block.GetPtrSize()), "0123456789");
    // Compared as any byte block.
    EXPECT_TRUE(block == k::Utils::KCStMemObj("0123456789", 10));
  }
  KCStFileReadMemObj empty(scratch.path("empty"));
  EXPECT_TRUE(empty.Empty());
  EXPECT_THROW(KCStFileReadMemObj(scratch.path("missing")), boost::interprocess::interprocess_exception);
  EXPECT_THROW(KCStFileReadMemObj{k::FM::KCStPath()}, boost::interprocess::interprocess_exception);
}

TEST(MappedFiles, WriteReachesTheFile) {
  fstest::ScratchFolder scratch;
  scratch.write("big", std::string(1 << 20, 'o'), stdfs::perms(0600));
  {
    KCStFileWriteMemObj block(scratch.path("big"), 4096);
    ASSERT_EQ(block.GetPtrSize(), 4096u);
    EXPECT_EQ(block.GetPtrCapacity(), 4096u);
    EXPECT_EQ(block.GetPtr()[0], '\0');  // truncated first, then sized
    std::memcpy(block.GetPtr(), "new", 3);
    block.GetPtr()[4095] = '!';
  }
  const std::string content = scratch.read("big");
  ASSERT_EQ(content.size(), 4096u);
  EXPECT_EQ(content.substr(0, 3), "new");
  EXPECT_EQ(content.back(), '!');
  EXPECT_EQ(fstest::ModeOf(scratch.text("big")), 0644u);

  {
    KCStFileWriteMemObj none(scratch.path("made/zero"), 0);
    EXPECT_TRUE(none.Empty());
  }
  EXPECT_EQ(stdfs::file_size(scratch.root() / "made/zero"), 0u);
  scratch.write("file", "x");
  EXPECT_THROW(KCStFileWriteMemObj(scratch.path("file/below"), 10), boost::interprocess::interprocess_exception);
}

TEST(MappedFiles, NoRoomIsAnExceptionNotAFault) {
  fstest::ScratchFolder scratch;
  const std::string out = fstest::RunOnASmallFileSystem(scratch, [&](int channel, const std::string& mountPoint) {
    try {
      KCStFileWriteMemObj block(k::FM::KCStPath(std::string_view(mountPoint + "/big"), true), 1 << 20);
      std::memset(block.GetPtr(), 'x', block.GetPtrSize());
      fstest::Say(channel, "mapped");
    } catch (const boost::interprocess::interprocess_exception&) {
      fstest::Say(channel, "refused");
    }
  });
  if (out == "no tmpfs") GTEST_SKIP() << "tmpfs cannot be mounted here";
  EXPECT_EQ(out, "refused");
}

}  // namespace
