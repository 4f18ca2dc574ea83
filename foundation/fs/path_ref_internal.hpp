// For the library's own sources only: what a path reference holds, and the one way every
// caught path-library failure becomes a library code. Not part of the public interface.
#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <basalt/fs/path_ref.hpp>

namespace kvKorvoV17_10_14 {

struct KTPathType {
  boost::filesystem::path path;
};

namespace FM::detail {

// A failure of the path library or the operating system as a library code: POSIX numbers
// through ConvertErrorPOSIX (so a denied permission is eFMPermissionErr, not the table's
// memory error), other values through ConvertErrorBoostFileSystem. Never eNoErr for a set
// error; eNoErr for a clear one.
int PathLibraryErrorCode(const boost::system::error_code& ec) noexcept;

// The same for errno after a failed system call; eGenericErr when errno is 0.
int LastSystemErrorCode() noexcept;

}  // namespace FM::detail
}  // namespace kvKorvoV17_10_14
