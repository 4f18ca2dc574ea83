/*
 * Creates, deletes, moves, copies and links file-system objects on Linux, and reads or sets the
 * process's limit of open files. The operations work on path references; the KCStPath overloads
 * only unwrap theirs and forward. Failures come back as library codes, from errno or a Boost error
 * code, and catch blocks keep exceptions from leaving the noexcept functions. Folder creation goes
 * through one recursive helper, which symlink creation and the rollback class rely on too. Copying
 * is handed to a child process running cp.
 */
#include <basalt/fs/file_operations.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "fs_internal.hpp"

// POSIX leaves this declaration to the program; the copy tool is started with this environment.
extern char** environ;

namespace kvKorvoV17_10_14::FM {

namespace fs = boost::filesystem;
using detail::CodeFromErrno;
using detail::CodeFromError;
using detail::PathOf;

namespace {

// Upper bound SetMaxOpenFiles puts on the soft limit, even where the hard limit is larger.
constexpr rlim_t kOpenFilesCeiling = 10240;

// chmod of a folder made a moment ago, on the folder itself: a link put in its place
// meanwhile is not followed, so the bits never land on something else.
void SetNewFolderMode(const fs::path& folder, mode_t mode) noexcept {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Best effort: a folder that cannot be opened keeps the mode it was created with, and the
  // creation still counts as a success.
  if (fd < 0) return;
  (void)::fchmod(fd, mode);
  ::close(fd);
}

// Recurses to the nearest existing ancestor, then creates downwards: with only /a present, /a/b/c
// makes /a/b first and /a/b/c on the way back. An existing folder is a success, so repeated calls
// are harmless.
int CreateFolderPath(const fs::path& folder) {
  boost::system::error_code ec;
  const fs::file_status st = fs::status(folder, ec);
  if (fs::exists(st)) return fs::is_directory(st) ? eNoErr : eFMIsNotAFolder;
  // Boost sets ec for a missing path as well, so the type is tested too: missing means go on and
  // create, other errors end here.
  if (ec && st.type() != fs::file_not_found) return CodeFromError(ec);

  const fs::path parent = folder.parent_path();
  // An empty parent ends a relative path, and a parent equal to the path ends at the root; without
  // both tests the recursion would not stop.
  if (!parent.empty() && parent != folder) {
    if (const int result = CreateFolderPath(parent); result != eNoErr) return result;
  }
  const bool created = fs::create_directory(folder, ec);
  if (ec) {
    // Made by someone else in the meantime: as good as made here.
    if (ec.value() == EEXIST && fs::is_directory(folder, ec)) return eNoErr;
    return CodeFromError(ec);
  }
  // The umask cuts down the mode given at creation but not fchmod, hence the separate step.
  // Folders that already existed keep their mode.
  if (created) SetNewFolderMode(folder, 0777);
  return eNoErr;
}

// Whether something, a dangling link included, is at the path.
bool IsOccupied(const char* path) noexcept {
  struct stat st {};
  // lstat looks at the link itself; stat would follow a dangling one and report nothing there.
  return ::lstat(path, &st) == 0;
}

}  // namespace

int CreateFolder(KTPathType* ref) noexcept {
  if (!IsValid(ref)) return eFMFileNotFound;
  try {
    return CreateFolderPath(PathOf(ref));
  } catch (const std::bad_alloc&) {
    return eMemOutOfMemory;
  } catch (...) {
    return eGenericErr;
  }
}

int CreateFolder(const KCStPath& path) noexcept { return CreateFolder(path.GetPathRef()); }

// The outcome of chmod is dropped and a null path is skipped, so the result is eNoErr in every
// case and tells the caller nothing.
int RepairFolderAccessControl(const char* path, std::uint16_t mode) noexcept {
  if (path != nullptr) (void)::chmod(path, mode);
  return eNoErr;
}

// Removes one object: a link goes without its target, and a folder has to be empty. A path with
// nothing at it sets no error in Boost but yields false, which becomes eFMDeleteFailed.
int DeleteFileSystemObject(KTPathType* ref) noexcept {
  if (ref == nullptr) return eMemNullPointer;
  try {
    boost::system::error_code ec;
    const bool removed = fs::remove(PathOf(ref), ec);
    if (ec) return CodeFromError(ec);
    return removed ? eNoErr : eFMDeleteFailed;
  } catch (...) {
    return eGenericErr;
  }
}

int DeleteFileSystemObject(const KCStPath& path) noexcept { return DeleteFileSystemObject(path.GetPathRef()); }

int DeleteFileSystemObjectRecursively(KTPathType* ref) noexcept {
  if (ref == nullptr) return eMemNullPointer;
  try {
    boost::system::error_code ec;
    const auto removed = fs::remove_all(PathOf(ref), ec);
    // ec has to be tested before the count, which is not a real count after an error. What was
    // deleted before the failure stays deleted.
    if (ec) return CodeFromError(ec);
    return removed != 0 ? eNoErr : eFMDeleteFailed;
  } catch (...) {
    return eGenericErr;
  }
}

int DeleteFileSystemObjectRecursively(const KCStPath& path) noexcept {
  return DeleteFileSystemObjectRecursively(path.GetPathRef());
}

int MoveFileSystemObject(KTPathType* source, KTPathType* destination) noexcept {
  try {
    if (source == nullptr || !DoesFileExist(source)) return eFMFileNotFound;
    if (DoesFileExist(destination)) return eFMFileAllreadyExists;
    if (!IsValid(destination)) return eFMIllegalPathRef;
    // No-replace rename, so that a destination made after the test above is not lost
    // either; file systems without it get the plain rename.
    if (::renameat2(AT_FDCWD, detail::CStrOf(source), AT_FDCWD, detail::CStrOf(destination), RENAME_NOREPLACE) == 0)
      return eNoErr;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
      // Plain rename replaces an existing file, so on this path only the earlier existence test
      // protects the destination.
      if (::rename(detail::CStrOf(source), detail::CStrOf(destination)) == 0) return eNoErr;
      err = errno;
    }
    if (err == EACCES) return eFMPermissionErr;
    if (err == EEXIST) return eFMFileAllreadyExists;
    return CodeFromErrno(err);
  } catch (...) {
    return eGenericErr;
  }
}

int MoveFileSystemObject(const KCStPath& source, const KCStPath& destination) noexcept {
  return MoveFileSystemObject(source.GetPathRef(), destination.GetPathRef());
}

int DuplicateFile(KTPathType* source, KTPathType* destination, KECreateFlags flags) noexcept {
  // A range test that relies on eFMOpenOrCreate and eFMCreateAlways being the lowest and highest
  // flags.
  if (flags < eFMOpenOrCreate || flags > eFMCreateAlways) return eFMWrongParameters;
  if (!IsValid(destination)) return eFMIllegalPathRef;
  // A reference of this function's own, so that adding a leaf name does not touch the caller's
  // destination. Once it is made, the checks below set result instead of returning, so that
  // control reaches DisposePathRef.
  KTPathType* target = nullptr;
  int result = CreatePathRef(destination, {}, target);
  if (result != eNoErr) return result;
  // A folder as destination means a copy inside it under the source's name: /a/x.txt to /b becomes
  // /b/x.txt.
  if (IsFolder(target) && IsValid(source)) result = CreatePathRef(target, GetLeaf(source).c_str(), target);

  if (result == eNoErr) {
    if (source == nullptr || !DoesFileExist(source))
      result = eFMFileNotFound;
    else if (!IsFile(source))
      result = eFMIsNotAFile;
    else if (flags == eFMCreateNew && DoesFileExist(target))
      result = eFMFileAllreadyExists;
    else if (IsSamePath(source, target))
      result = eFMSamePath;
    else
      result = native_implementation::CopyFileNative(source, target);
  }
  DisposePathRef(target);
  return result;
}

int DuplicateFile(const KCStPath& source, const KCStPath& destination, KECreateFlags flags) noexcept {
  return DuplicateFile(source.GetPathRef(), destination.GetPathRef(), flags);
}

namespace native_implementation {

int CopyFileNative(KTPathType* source, KTPathType* destination) noexcept {
  if (!IsValid(source) || !IsValid(destination)) return eMemNullPointer;
  try {
    // Copies, because posix_spawn wants an argv of non-const char pointers; they must live until
    // the spawn call returns.
    std::string from = PathOf(source).native();
    std::string to = PathOf(destination).native();
    char tool[] = "cp";
    char preserve[] = "--preserve=all";
    // Ends cp's options, so that a path starting with a dash is taken as a file name.
    char endOfOptions[] = "--";
    char* argv[] = {tool, preserve, endOfOptions, from.data(), to.data(), nullptr};

    // The tool's messages would land in the host's terminal: the library writes no log.
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return eGenericErr;
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/bin/cp", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself and need not set errno.
    if (spawned != 0) return CodeFromErrno(spawned);

    int status = 0;
    // A signal can interrupt the wait; retrying on EINTR avoids returning before the copy has
    // ended and leaving the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return CodeFromErrno(errno);
    }
    // The raw wait status: 0 when cp exited with 0, but 256 for exit code 1, so it is not one of
    // the library's codes.
    return status;
  } catch (...) {
    return eGenericErr;
  }
}

}  // namespace native_implementation

int CreatePOSIXSymlink(KTPathType* target, KECreateFlags flags, KTPathType*& link) noexcept {
  if (target == nullptr) return eMemNullPointer;
  if (!DoesFileExist(target)) return eFMFileNotFound;
  if (link == nullptr) return eMemNullPointer;
  if (flags < eFMOpenOrCreate || flags > eFMCreateAlways) return eFMWrongParameters;
  try {
    // Tests the link's own path without following it, so an old link whose target is gone is also
    // kept, refused or deleted according to flags.
    if (IsOccupied(detail::CStrOf(link))) {
      if (flags == eFMOpenOrCreate) return eNoErr;
      if (flags == eFMCreateNew) return eFMFileAllreadyExists;
      if (const int removed = DeleteFileSystemObject(link); removed != eNoErr) return removed;
    }
    int result = eNoErr;
    const fs::path parent = PathOf(link).parent_path();
    if (!parent.empty()) result = CreateFolderPath(parent);
    if (::symlink(detail::CStrOf(target), detail::CStrOf(link)) != 0) return CodeFromErrno(errno);
    return result;
  } catch (...) {
    return eGenericErr;
  }
}

int CreateFileSystemLink(KTPathType* target, KECreateFlags flags, KTPathType*& link, const char* /*unused*/) noexcept {
  return CreatePOSIXSymlink(target, flags, link);
}

std::int64_t GetMaxOpenFiles() noexcept {
  struct rlimit limits {};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
  // An unlimited soft limit comes out as -1 after the cast; 0 means the query failed.
  return static_cast<std::int64_t>(limits.rlim_cur);
}

std::int64_t SetMaxOpenFiles(std::int64_t wanted) noexcept {
  struct rlimit limits {};
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
  // -1 asks for the hard limit: a hard limit of 4096 gives 4096, one of 1048576 gives 10240. Other
  // negative values turn into huge unsigned ones and are capped likewise.
  const rlim_t asked = wanted == -1 ? limits.rlim_max : static_cast<rlim_t>(wanted);
  limits.rlim_cur = asked < kOpenFilesCeiling ? asked : kOpenFilesCeiling;
  if (::setrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
  // Read back so that the caller gets the limit in force, not the one requested.
  if (::getrlimit(RLIMIT_NOFILE, &limits) != 0) return 0;
  return static_cast<std::int64_t>(limits.rlim_cur);
}

// Finds the topmost missing folder, remembers it, then creates the whole path. With only /a
// present, /a/b/c stores /a/b; if nothing is missing, m_createdTop stays unset and the destructor
// does nothing.
KCStCreateFolderWithRollback::KCStCreateFolderWithRollback(const KCStPath& folder) {
  KTPathType* ref = folder.GetPathRef();
  if (!IsValid(ref)) return;
  try {
    // Walk up while nothing at all is at the path: a file, a link or a folder that is
    // already there ends the walk, so that the destructor can only remove what was missing.
    fs::path probe = PathOf(ref);
    fs::path topMissing;
    while (!probe.empty() && !IsOccupied(probe.c_str())) {
      topMissing = probe;
      fs::path parent = probe.parent_path();
      if (parent == probe) break;
      probe = std::move(parent);
    }
    if (topMissing.empty()) return;
    // Stored before the creation, so that a path only partly created is rolled back as well.
    m_createdTop = KCStPath(std::string_view(topMissing.native()), true);
    if (m_createdTop.IsUsable()) (void)CreateFolder(folder);
  } catch (...) {
    m_createdTop.Clear();
  }
}

KCStCreateFolderWithRollback::~KCStCreateFolderWithRollback() {
  // Deletes the whole tree under the remembered folder, including anything put there since
  // construction.
  if (m_createdTop.IsUsable()) (void)DeleteFileSystemObjectRecursively(m_createdTop);
}

}  // namespace kvKorvoV17_10_14::FM
