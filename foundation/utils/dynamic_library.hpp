// Dynamic libraries (dlopen) and bundles: a bundle handle stands for a bundle folder, shared
// by everyone who creates it for the same path and counted like a retained object.
#pragma once

#include <basalt/fs/path.hpp>
#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {

// Opaque: a dlopen handle from LoadDLL, a bundle from CreateBundleFromPath or
// GetNativeDLLRefOfFunction.
struct KTNativeDLLRefType;

namespace Utils {

// eFMIllegalPathRef when nothing is at the path (dlopen is not asked), else TryLoadDLL.
int LoadDLL(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept;
// dlopen with RTLD_LOCAL | RTLD_NOW; eDLLLoadingFailed on failure.
int TryLoadDLL(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept;
void* GetSymbolIfExist(KTNativeDLLRefType* handle, const char* name) noexcept;
// eFuncPointerNotFound when absent.
template <typename Function>
int GetSymbolIfExist(KTNativeDLLRefType* handle, const char* name, Function*& function) noexcept {
  void* address = GetSymbolIfExist(handle, name);
  function = reinterpret_cast<Function*>(address);
  return address ? eNoErr : eFuncPointerNotFound;
}
// dlclose when not null, then null.
void ReleaseDLL(KTNativeDLLRefType*& handle) noexcept;

// A bundle for an existing folder (count 1, or one more for a path already held); the
// path's own code when it is not usable, eMemNullPointer when no bundle could be made.
int CreateBundleFromPath(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept;
// The bundle that holds the loaded image containing address: eDLLNotFound without an
// image or without a bundle around it, eFMFileNotFound when the image file is gone.
int GetNativeDLLRefOfFunction(const void* address, KTNativeDLLRefType*& handle) noexcept;
// One count less; the bundle is freed at 0.
void ReduceDLLRetainCount(KTNativeDLLRefType* handle) noexcept;
long GetDLLRetainCount(KTNativeDLLRefType* handle) noexcept;
// The bundle's folder; -18001 for a null handle.
int GetPathToOpenDLL(KTNativeDLLRefType* handle, FM::KCStPath& out) noexcept;
// Something is at the path and it is a bundle folder.
bool IsBundle(const FM::KCStPath& path) noexcept;

}  // namespace Utils
}  // namespace kvKorvoV17_10_14
