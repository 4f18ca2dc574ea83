// Read-only questions about one file-system object by path: symbolic links and their final
// targets, size, modification time, permission bits and the locked (immutable) flag. Every
// out-parameter is reset before the first test, so a failed query leaves null, 0 or false.
#pragma once

#include <cstdint>

#include <basalt/fs/path_ref.hpp>

namespace kvKorvoV17_10_14::FM {

// The object itself (not followed) is a symbolic link; false for null.
bool IsPOSIXSymlink(const KTPathType* ref) noexcept;
bool IsFileSystemLink(const KTPathType* ref) noexcept;
// The link's final target (every link on the way resolved) as a new reference.
// eMemNullPointer, eFMIsNoAFileSystemLink, or eFMSymlinkBroken for a missing target or a loop.
int ResolvePOSIXSymlink(const KTPathType* link, KTPathType*& out) noexcept;
// ResolvePOSIXSymlink for a link, else eFMIsNoAFileSystemLink.
int ResolveFileSystemLink(const KTPathType* ref, KTPathType*& out) noexcept;

// Size in bytes; eFMIsNotAFile unless IsFile (eFMPermissionErr when the status cannot be read).
int GetFileSizeFromPathRef(const KTPathType* ref, std::uint64_t& size) noexcept;
// Seconds since 1970-01-01 UTC; eMemNullPointer for null.
int GetFileLastWriteTimeFromPathRef(const KTPathType* ref, std::int64_t& seconds) noexcept;
// The permission bits (mask 07777); eFMFileNotFound when ref is not valid or nothing is there,
// eFMPermissionErr when the status cannot be read.
int GetPermissions(const KTPathType* ref, int& permissions) noexcept;
// The file system's immutable attribute; eFMFileNotFound when nothing is there.
int IsLocked(const KTPathType* ref, bool& locked) noexcept;

}  // namespace kvKorvoV17_10_14::FM
