// Private to the file-system sources: the path inside a reference, and one way from a
// caught path-library or system error to a library code.
#pragma once

#include <cerrno>
#include <string_view>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include <basalt/threads/error_codes.hpp>

#include "path_ref_internal.hpp"

namespace kvKorvoV17_10_14::FM::detail {

inline const boost::filesystem::path& PathOf(const KTPathType* ref) noexcept { return ref->path; }
inline const char* CStrOf(const KTPathType* ref) noexcept { return ref->path.c_str(); }

// A new reference that takes over a path that is already absolute and normal.
inline KTPathType* AdoptPath(boost::filesystem::path&& path) { return new KTPathType{std::move(path)}; }

// The code for a failure, never eNoErr; a folder that is not empty gets its own code.
inline int CodeFromError(const boost::system::error_code& ec) noexcept {
  if (ec.value() == ENOTEMPTY &&
      (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category()))
    return eFMFileNotEmpty;
  const int code = PathLibraryErrorCode(ec);
  return code == eNoErr ? eGenericErr : code;
}

inline int CodeFromErrno(int err) noexcept {
  if (err == ENOTEMPTY) return eFMFileNotEmpty;
  const int code = ConvertErrorPOSIX(err);
  return code == eNoErr ? eGenericErr : code;
}

// The leaf of a normal absolute path text: what follows the last "/" ("/" for the root).
inline std::string_view LeafView(std::string_view path) noexcept {
  if (path.size() <= 1) return path;
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The base name of a leaf as the path library's stem() gives it: without the part from the
// last "." on; "." and ".." stay whole, and ".profile" has an empty base.
inline std::string_view BaseView(std::string_view leaf) noexcept {
  if (leaf == "." || leaf == ".." || leaf == "/") return leaf;
  const auto dot = leaf.rfind('.');
  return dot == std::string_view::npos ? leaf : leaf.substr(0, dot);
}

}  // namespace kvKorvoV17_10_14::FM::detail
