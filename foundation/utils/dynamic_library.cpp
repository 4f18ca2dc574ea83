/*
 * Loads shared libraries and hands out counted references to bundle folders, using one handle type
 * for two unrelated things. Handles from LoadDLL and TryLoadDLL are the loader's own and belong
 * with GetSymbolIfExist and ReleaseDLL. Handles from CreateBundleFromPath and
 * GetNativeDLLRefOfFunction point to records in a shared table and belong with the retain count
 * and path functions. The two kinds must not be mixed.
 */
#include <basalt/fs/system_folders.hpp>
#include <basalt/utils/dynamic_library.hpp>

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

namespace kvKorvoV17_10_14 {

// A bundle handle: its folder and how many holders it has.
struct KTNativeDLLRefType {
  std::string path;
  long retainCount = 1;
};

namespace Utils {

namespace {

constexpr int kNullBundle = -18001;
constexpr int kMaxLevels = 130;

// Bundles are shared by path, as the platform's bundle objects are.
struct BundleTable {
  // Guards the map and the retainCount of each record in it.
  std::mutex lock;
  std::map<std::string, KTNativeDLLRefType*> byPath;
};

BundleTable& bundles() {
  static BundleTable* table = new BundleTable;  // never destroyed: handles may outlive exit
  return *table;
}

}  // namespace

int LoadDLL(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept {
  handle = nullptr;
  if (!path.IsExist()) return eFMIllegalPathRef;
  return TryLoadDLL(path, handle);
}

int TryLoadDLL(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept {
  handle = nullptr;
  // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL keeps
  // the library's symbols out of later loads.
  void* loaded = ::dlopen(path.NativePathStr().c_str(), RTLD_LOCAL | RTLD_NOW);
  if (!loaded) return eDLLLoadingFailed;
  // The cast only carries the loader's pointer; its fields must never be read.
  handle = static_cast<KTNativeDLLRefType*>(loaded);
  return eNoErr;
}

void* GetSymbolIfExist(KTNativeDLLRefType* handle, const char* name) noexcept {
  if (!handle || !name) return nullptr;
  return ::dlsym(handle, name);
}

void ReleaseDLL(KTNativeDLLRefType*& handle) noexcept {
  if (handle) ::dlclose(handle);
  handle = nullptr;
}

int CreateBundleFromPath(const FM::KCStPath& path, KTNativeDLLRefType*& handle) noexcept {
  handle = nullptr;
  FM::KCStPath::DummyCFURLRef url;
  if (int error = path.GetCFURL(url); error != eNoErr) return error;
  if (!path.IsFolder()) return eMemNullPointer;
  try {
    const std::string key(path.NativePathStr().c_str());
    BundleTable& table = bundles();
    std::lock_guard guard(table.lock);
    auto [it, added] = table.byPath.try_emplace(key, nullptr);
    // A second request for the same path returns the same record with its count at 2, so two
    // ReduceDLLRetainCount calls are then needed.
    if (added)
      it->second = new KTNativeDLLRefType{key};
    else
      ++it->second->retainCount;
    handle = it->second;
    return eNoErr;
  } catch (...) {
    return eMemNullPointer;
  }
}

int GetNativeDLLRefOfFunction(const void* address, KTNativeDLLRefType*& handle) noexcept {
  handle = nullptr;
  Dl_info info{};
  if (::dladdr(address, &info) == 0 || !info.dli_fname || !*info.dli_fname) return eDLLNotFound;
  // The main program's image is named as it was started, possibly relative.
  FM::KCStPath level = FM::KCStPathAbsoluteOrRelative(info.dli_fname);
  if (!level.IsExist()) return eFMFileNotFound;
  // Climbs from the image file towards the root: for /opt/a/b/c.so inside bundle /opt/a, it tests
  // c.so, b, then a. The handle found is retained for the caller.
  for (int i = 0; i < kMaxLevels && level.IsUsable(); ++i) {
    if (FM::IsBundlePath(level)) return CreateBundleFromPath(level, handle);
    if (std::string_view(level.NativePathStr()) == "/") break;
    level = level.GetParent();
  }
  return eDLLNotFound;
}

void ReduceDLLRetainCount(KTNativeDLLRefType* handle) noexcept {
  if (!handle) return;
  BundleTable& table = bundles();
  std::lock_guard guard(table.lock);
  if (--handle->retainCount > 0) return;
  // The record supplies its own key, so it is erased from the table before being deleted, all
  // under the lock so that no one can pick it up in between.
  table.byPath.erase(handle->path);
  delete handle;
}

long GetDLLRetainCount(KTNativeDLLRefType* handle) noexcept {
  if (!handle) return 0;
  std::lock_guard guard(bundles().lock);
  // The count may change as soon as the lock is released.
  return handle->retainCount;
}

int GetPathToOpenDLL(KTNativeDLLRefType* handle, FM::KCStPath& out) noexcept {
  if (!handle) return kNullBundle;
  // Needs no lock because the path is not changed after creation, but the caller must still hold a
  // reference.
  out = FM::KCStPath(std::string_view(handle->path));
  return out.GetStatus();
}

bool IsBundle(const FM::KCStPath& path) noexcept { return path.IsExist() && FM::IsExistingBundle(path); }

}  // namespace Utils
}  // namespace kvKorvoV17_10_14
