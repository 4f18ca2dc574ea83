// A host program that finds Basalt.bundle's library with the bundle functions, loads it at
// run time and calls into it: bundle_host BUNDLE_DIR. Exits 0 only when the library found is
// Basalt.so, its error names answer, and it unloads (ctest counts the exit status, so a
// crash or a sanitizer's report at exit fails too).
#include <basalt/fs/system_folders.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/dynamic_library.hpp>

#include <cstdio>
#include <cstring>

namespace bs = kvKorvoV17_10_14;

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const bs::FM::KCStPath bundle(argv[1]);
  bs::FM::KCStPath executable;
  if (const int error = bs::FM::GetPathToBundleMainExecutable(bundle, executable); error != bs::eNoErr) {
    std::printf("no main executable: %s\n", bs::KTErrName(error));
    return 1;
  }
  bs::KTNativeDLLRefType* library = nullptr;
  if (const int error = bs::Utils::LoadDLL(executable, library); error != bs::eNoErr) {
    std::printf("cannot load %s: %s\n", executable.NativePathStr().c_str(), bs::KTErrName(error));
    return 2;
  }
  const char* (*errorName)(int) = nullptr;
  if (bs::Utils::GetSymbolIfExist(library, "BasaltErrorName", errorName) != bs::eNoErr) return 3;
  std::printf("loaded %s: %s\n", executable.GetLeaf().c_str(), errorName(bs::eFMIllegalPathRef));
  const bool right = std::strcmp(executable.GetLeaf().c_str(), "Basalt.so") == 0 &&
                     std::strcmp(errorName(bs::eFMIllegalPathRef), "eFMIllegalPathRef") == 0;
  bs::Utils::ReleaseDLL(library);
  if (library != nullptr) return 5;
  return right ? 0 : 4;
}
