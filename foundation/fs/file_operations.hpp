// Changing objects in the file system by path: folders with their missing ancestors,
// deletion, moving, duplication, symbolic links, the open-file limit and the scoped
// folder of KCStCreateFolderWithRollback. Every operation returns a library error code.
#pragma once

#include <cstdint>

#include <basalt/fs/path.hpp>

namespace kvKorvoV17_10_14::FM {

// What to do when the object to be created already exists.
enum KECreateFlags : int {
  eFMOpenOrCreate = 0,  // use it unchanged
  eFMCreateNew = 1,     // fail with eFMFileAllreadyExists
  eFMCreateAlways = 2,  // replace it
};

// Creates the folder and every missing ancestor; new folders get exactly 0777.
int CreateFolder(KTPathType* ref) noexcept;
int CreateFolder(const KCStPath& path) noexcept;
// chmod; the outcome is not reported (always eNoErr).
int RepairFolderAccessControl(const char* path, std::uint16_t mode) noexcept;

// Removes one file, link or empty folder; eFMDeleteFailed when nothing was there.
int DeleteFileSystemObject(KTPathType* ref) noexcept;
int DeleteFileSystemObject(const KCStPath& path) noexcept;
// Removes the object and everything below it; eFMDeleteFailed when nothing was there.
int DeleteFileSystemObjectRecursively(KTPathType* ref) noexcept;
int DeleteFileSystemObjectRecursively(const KCStPath& path) noexcept;

// Renames; never replaces an existing destination. Fails across volumes.
int MoveFileSystemObject(KTPathType* source, KTPathType* destination) noexcept;
int MoveFileSystemObject(const KCStPath& source, const KCStPath& destination) noexcept;

// Copies one file with its attributes; into destination/leaf when destination is a folder.
// The result is eNoErr, a library code from the checks, or the copy tool's non-zero wait status.
int DuplicateFile(KTPathType* source, KTPathType* destination, KECreateFlags flags) noexcept;
int DuplicateFile(const KCStPath& source, const KCStPath& destination, KECreateFlags flags) noexcept;

namespace native_implementation {
// Runs "cp --preserve=all -- source destination" without a shell and waits for it:
// 0 on success, else the tool's wait status (or a library code when it could not run).
int CopyFileNative(KTPathType* source, KTPathType* destination) noexcept;
}  // namespace native_implementation

// Creates a symbolic link at `link` holding the target's absolute path.
int CreatePOSIXSymlink(KTPathType* target, KECreateFlags flags, KTPathType*& link) noexcept;
// CreatePOSIXSymlink; the text is not used.
int CreateFileSystemLink(KTPathType* target, KECreateFlags flags, KTPathType*& link, const char* unused) noexcept;

// The soft limit on open descriptors; 0 when it cannot be read.
std::int64_t GetMaxOpenFiles() noexcept;
// Sets the soft limit to min(wanted, 10240) (-1: the hard limit) and returns the new soft
// limit; 0 when a call fails.
std::int64_t SetMaxOpenFiles(std::int64_t wanted) noexcept;

// Creates a folder for the object's lifetime: whatever the constructor had to create (the
// top-most missing folder with everything put inside it since) is removed by the destructor.
// Nothing that existed before is ever removed.
class KCStCreateFolderWithRollback {
 public:
  explicit KCStCreateFolderWithRollback(const KCStPath& folder);
  ~KCStCreateFolderWithRollback();
  KCStCreateFolderWithRollback(const KCStCreateFolderWithRollback&) = delete;
  KCStCreateFolderWithRollback& operator=(const KCStCreateFolderWithRollback&) = delete;

 private:
  KCStPath m_createdTop;  // empty when nothing was missing
};

}  // namespace kvKorvoV17_10_14::FM
