#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/dynamic_library.hpp>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
namespace fs = std::filesystem;

namespace {

// An address inside the test program, which lies in no bundle.
void AFunctionOfTheTest() {}

TEST(Libraries, LoadsALibraryAndFindsItsSymbols) {
  const test_support::ScratchFolder scratch("basalt-dll");
  const fs::path& dir = scratch.root();
  k::KTNativeDLLRefType* handle = reinterpret_cast<k::KTNativeDLLRefType*>(1);
  EXPECT_EQ(k::Utils::LoadDLL(k::FM::KCStPath((dir / "missing.so").string()), handle), k::eFMIllegalPathRef);
  EXPECT_EQ(handle, nullptr);
  std::ofstream(dir / "junk.so") << "not a library";
  EXPECT_EQ(k::Utils::LoadDLL(k::FM::KCStPath((dir / "junk.so").string()), handle), k::eDLLLoadingFailed);

  // The C library is on every system; its path comes from the loader itself.
  k::KTNativeDLLRefType* self = nullptr;
  Dl_info info{};
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  ASSERT_EQ(k::Utils::LoadDLL(k::FM::KCStPath(info.dli_fname), self), k::eNoErr);
  pid_t (*function)() = nullptr;
  EXPECT_EQ(k::Utils::GetSymbolIfExist(self, "getpid", function), k::eNoErr);
  EXPECT_EQ(function(), ::getpid());
  void (*absent)() = nullptr;
  EXPECT_EQ(k::Utils::GetSymbolIfExist(self, "no_such_symbol_here", absent), k::eFuncPointerNotFound);
  k::Utils::ReleaseDLL(self);
  EXPECT_EQ(self, nullptr);
}

TEST(Libraries, BundlesAreSharedByPathAndCounted) {
  const test_support::ScratchFolder scratch("basalt-dll");
  const fs::path& dir = scratch.root();
  const fs::path bundle = dir / "Thing.bundle";
  fs::create_directories(bundle / "Contents/Linux64");
  k::KTNativeDLLRefType *first = nullptr, *second = nullptr;
  const k::FM::KCStPath path(bundle.string());
  ASSERT_EQ(k::Utils::CreateBundleFromPath(path, first), k::eNoErr);
  ASSERT_EQ(k::Utils::CreateBundleFromPath(path, second), k::eNoErr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(k::Utils::GetDLLRetainCount(first), 2);
  k::FM::KCStPath where;
  EXPECT_EQ(k::Utils::GetPathToOpenDLL(first, where), k::eNoErr);
  EXPECT_EQ(std::string_view(where.NativePathStr()), bundle.string());
  EXPECT_EQ(k::Utils::GetPathToOpenDLL(nullptr, where), -18001);
  k::Utils::ReduceDLLRetainCount(second);
  EXPECT_EQ(k::Utils::GetDLLRetainCount(first), 1);
  k::Utils::ReduceDLLRetainCount(first);

  EXPECT_TRUE(k::Utils::IsBundle(path));
  EXPECT_FALSE(k::Utils::IsBundle(k::FM::KCStPath(dir.string())));
  k::KTNativeDLLRefType* none = nullptr;
  EXPECT_EQ(k::Utils::CreateBundleFromPath(k::FM::KCStPath((dir / "gone.bundle").string()), none), k::eMemNullPointer);

  // The test program itself lies in no bundle.
  k::KTNativeDLLRefType* around = reinterpret_cast<k::KTNativeDLLRefType*>(1);
  EXPECT_EQ(k::Utils::GetNativeDLLRefOfFunction(reinterpret_cast<const void*>(&AFunctionOfTheTest), around),
            k::eDLLNotFound);
  EXPECT_EQ(around, nullptr);
}

}  // namespace
