// Status queries by path and symbolic-link resolution. The locked flag is the file system's
// immutable attribute (FS_IOC_GETFLAGS), read through statx where the file cannot be opened.
#include <basalt/fs/fs_status.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include <boost/filesystem/operations.hpp>

#include <basalt/fs/path_ref_internal.hpp>

namespace kvKorvoV17_10_14::FM {
namespace fs = boost::filesystem;
namespace {

// The followed status; code is eNoErr, eFMFileNotFound for absence, or why it could not be read.
fs::file_status FollowedStatus(const KTPathType* ref, int& code) noexcept {
  boost::system::error_code ec;
  fs::file_status status;
  try {
    status = fs::status(ref->path, ec);
  } catch (...) {
    code = eMemNewFailed;
    return fs::file_status(fs::status_error);
  }
  if (status.type() == fs::file_not_found)
    code = eFMFileNotFound;
  else if (status.type() == fs::status_error)
    code = detail::PathLibraryErrorCode(ec);
  else
    code = eNoErr;
  return status;
}

struct FreeDeleter {
  void operator()(char* p) const noexcept { std::free(p); }
};

// The immutable flag of an object that cannot be opened (no read permission, say).
int ImmutableFromStatx(const char* path, bool& locked) noexcept {
  struct statx sx {};
  if (::statx(AT_FDCWD, path, 0, 0, &sx) != 0) return detail::LastSystemErrorCode();
  locked = (sx.stx_attributes_mask & STATX_ATTR_IMMUTABLE) != 0 && (sx.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  return eNoErr;
}

}  // namespace

bool IsPOSIXSymlink(const KTPathType* ref) noexcept {
  if (ref == nullptr) return false;
  boost::system::error_code ec;
  try {
    return fs::symlink_status(ref->path, ec).type() == fs::symlink_file;
  } catch (...) {
    return false;
  }
}

bool IsFileSystemLink(const KTPathType* ref) noexcept { return IsPOSIXSymlink(ref); }

int ResolvePOSIXSymlink(const KTPathType* link, KTPathType*& out) noexcept {
  out = nullptr;
  if (link == nullptr) return eMemNullPointer;
  if (!IsPOSIXSymlink(link)) return eFMIsNoAFileSystemLink;
  int code = eNoErr;
  FollowedStatus(link, code);
  if (code == eFMPermissionErr) return code;
  // Absent, or a loop of links: nothing at the end of the chain.
  if (code != eNoErr) return eFMSymlinkBroken;
  const std::unique_ptr<char, FreeDeleter> target(::realpath(link->path.c_str(), nullptr));
  if (!target) return errno == EACCES ? eFMPermissionErr : eFMSymlinkBroken;
  try {
    out = new KTPathType{fs::path(target.get()).lexically_normal()};
    return eNoErr;
  } catch (...) {
    return eMemNewFailed;
  }
}

int ResolveFileSystemLink(const KTPathType* ref, KTPathType*& out) noexcept {
  out = nullptr;
  return IsPOSIXSymlink(ref) ? ResolvePOSIXSymlink(ref, out) : eFMIsNoAFileSystemLink;
}

int GetFileSizeFromPathRef(const KTPathType* ref, std::uint64_t& size) noexcept {
  size = 0;
  if (!IsFile(ref)) {
    int code = eNoErr;
    if (IsValid(ref)) FollowedStatus(ref, code);
    return code == eFMPermissionErr ? code : eFMIsNotAFile;
  }
  boost::system::error_code ec;
  std::uintmax_t bytes = 0;
  try {
    bytes = fs::file_size(ref->path, ec);
  } catch (...) {
    return eMemNewFailed;
  }
  if (ec) return detail::PathLibraryErrorCode(ec);
  size = bytes;
  return eNoErr;
}

int GetFileLastWriteTimeFromPathRef(const KTPathType* ref, std::int64_t& seconds) noexcept {
  seconds = 0;
  if (ref == nullptr) return eMemNullPointer;
  boost::system::error_code ec;
  std::time_t time = 0;
  try {
    time = fs::last_write_time(ref->path, ec);
  } catch (...) {
    return eMemNewFailed;
  }
  if (ec) return detail::PathLibraryErrorCode(ec);
  seconds = static_cast<std::int64_t>(time);
  return eNoErr;
}

int GetPermissions(const KTPathType* ref, int& permissions) noexcept {
  permissions = 0;
  if (!IsValid(ref)) return eFMFileNotFound;
  int code = eNoErr;
  const fs::file_status status = FollowedStatus(ref, code);
  if (code != eNoErr) return code;
  permissions = static_cast<int>(status.permissions()) & 07777;
  return eNoErr;
}

int IsLocked(const KTPathType* ref, bool& locked) noexcept {
  locked = false;
  if (!IsValid(ref)) return eFMFileNotFound;
  int code = eNoErr;
  const fs::file_status status = FollowedStatus(ref, code);
  if (code != eNoErr) return code;
  // Only regular files and folders are opened: opening a device or a FIFO can have effects.
  if (status.type() != fs::regular_file && status.type() != fs::directory_file)
    return ImmutableFromStatx(ref->path.c_str(), locked);
  const int fd = ::open(ref->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ImmutableFromStatx(ref->path.c_str(), locked);
  int flags = 0;
  const int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  const int error = errno;
  ::close(fd);
  if (result != 0) {
    // A file system without attribute flags has nothing locked.
    if (error == ENOTTY || error == EOPNOTSUPP || error == EINVAL) return eNoErr;
    return ConvertErrorPOSIX(error);
  }
  locked = (flags & FS_IMMUTABLE_FL) != 0;
  return eNoErr;
}

}  // namespace kvKorvoV17_10_14::FM
