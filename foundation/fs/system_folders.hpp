// Well-known folders by (domain, folder), the per-user cache mirror of any path, the path
// class that also takes relative texts, bundle layout with the way from a bundle to its
// executable and back, the running application, and path indicators. The mapping of each
// pair onto this platform's folders is one table in system_folders.cpp (shown in
// foundation/README.md too).
#pragma once

#include <cstdint>
#include <string_view>

#include <basalt/fs/path.hpp>
#include <basalt/fs/path_ref.hpp>
#include <basalt/fs/system_folder_ids.hpp>

namespace kvKorvoV17_10_14 {

// Codes of the bundle look-ups that have no name of their own.
inline constexpr int eFMNoBundleObject = -2006;  // the bundle's information cannot be read
inline constexpr int eFMNotABundle = -2008;      // not a (existing) bundle

namespace FM {

// out = null first; eFMNoSuchDomain / eFMNoSuchSystemFolder for values out of range or a
// folder this domain does not have.
int CreateSystemFolderPathRef(KEFoldersDomain domain, KESystemFolders folder, KTPathType*& out) noexcept;

// The mirror of path inside the user's Korvo cache folder: cache folder + the whole path, or,
// when that would reach 1024 characters, cache folder / 16 hexadecimal digits of the parent's
// hash / leaf. out may hold path itself, which is then freed and replaced.
int CreatePathRefToCacheFile(KTPathType* path, KTPathType*& out) noexcept;

// The 64-bit string hash of the LLVM standard library (its std::hash of a string view, a
// seedless CityHash64 variant), the same on every platform.
std::uint64_t KUStringHash64(std::string_view text) noexcept;

// A path turned into its cache mirror.
class KCStCachePath : public KCStPath {
 public:
  // The mirror of a usable source; an unusable one keeps its code (eFMIllegalPathRef when it
  // holds no valid reference).
  explicit KCStCachePath(const KCStPath& source) noexcept;
  // A plain copy: no second mapping.
  KCStCachePath(const KCStCachePath& other) noexcept;
  KCStCachePath& operator=(const KCStCachePath& other) noexcept = default;
  ~KCStCachePath() override = default;
};

// A path from an absolute text, or from a relative one taken below the current working folder.
class KCStPathAbsoluteOrRelative : public KCStPath {
 public:
  explicit KCStPathAbsoluteOrRelative(std::string_view text) noexcept;
  ~KCStPathAbsoluteOrRelative() override = default;
};

// Bundle sub-folders ("Contents/Resources", the executable folder "Contents/Linux64",
// "Contents/PlugIns", "Contents/Linux32", "Contents/Linux64"); nothing is tested on disk.
int GetPathToBundleResourcesFolder(KTPathType* bundle, KTPathType*& out) noexcept;
int GetPathToBundleDLLFolder(KTPathType* bundle, KTPathType*& out) noexcept;
int GetPathToBundlePluginsFolder(KTPathType* bundle, KTPathType*& out) noexcept;
int GetPathToBundleLinux32Folder(KTPathType* bundle, KTPathType*& out) noexcept;
int GetPathToBundleLinux64Folder(KTPathType* bundle, KTPathType*& out) noexcept;
// The same; on failure out is untouched.
int GetPathToBundleResourcesFolder(const KCStPath& bundle, KCStPath& out) noexcept;
int GetPathToBundleDLLFolder(const KCStPath& bundle, KCStPath& out) noexcept;
int GetPathToBundlePluginsFolder(const KCStPath& bundle, KCStPath& out) noexcept;
int GetPathToBundleLinux32Folder(const KCStPath& bundle, KCStPath& out) noexcept;
int GetPathToBundleLinux64Folder(const KCStPath& bundle, KCStPath& out) noexcept;

// Three levels up from the executable; eFMNotABundle when that is not a bundle path.
int GetPathToBundleGivenMainExecutable(const KCStPath& executable, KCStPath& bundle) noexcept;
// The executable that "Contents/Info.plist" names (CFBundleExecutable) in the executable
// folder. eFMNotABundle, eFMNoBundleObject (no readable Info.plist) or
// eBundleExecutableNotFound (no name, a name that is not a single file name, or no such file).
int GetPathToBundleMainExecutable(const KCStPath& bundle, KCStPath& executable) noexcept;

// The indicator, cut to 63 characters, is one of the table's ("MainInstallationFolder", ...).
bool IsValidIndicator(const char* indicator) noexcept;
// The product folder the indicator stands for, under the machine-wide Korvo shared folder.
// eSomeThingNotInitailzed (out untouched) for an unknown indicator, eFMFileNotFound when the
// folder is missing; a symbolic link is resolved.
int GetPathFromIndicator(const char* indicator, KCStPath& out) noexcept;

}  // namespace FM

namespace Utils {
// The running application's bundle when its executable lies in one, else the executable's
// folder; out is untouched when neither can be found. Always eNoErr.
int GetPathToCurrentApplication(FM::KCStPath& out) noexcept;
}  // namespace Utils

}  // namespace kvKorvoV17_10_14
