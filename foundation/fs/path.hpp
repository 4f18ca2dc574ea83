// KCStPath: the owning path object in which the library holds a location. It owns one path
// reference, remembers the code of the last operation that built or changed it (its status,
// eFMIllegalPathRef when it holds no reference) and offers the path-reference operations as
// members. Usable means IsValidSelf() and then a status of eNoErr. No member throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/fs/fs_status.hpp>
#include <basalt/fs/path_ref.hpp>
#include <basalt/fs/system_folder_ids.hpp>
#include <basalt/fs/validatable.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

namespace kvKorvoV17_10_14::FM {

class KCStPath : public KUValidatable {
 public:
  // The platform URL reference; on this platform it carries a "file://" text.
  struct DummyCFURLRef {
    std::string url;
  };

  // Construction: every constructor starts empty (eFMIllegalPathRef, no reference).

  KCStPath() noexcept;
  // From text; an empty text leaves the object empty.
  explicit KCStPath(std::string_view text, bool normalise = true) noexcept;
  // The same; a null text leaves the object empty.
  explicit KCStPath(const char* text, bool normalise = true) noexcept;
  // A copy of ref when it is valid; ref stays the caller's.
  explicit KCStPath(KTPathType* ref) noexcept;
  KCStPath(KTPathType* ref, std::string_view leaf) noexcept;
  KCStPath(KTPathType* ref, const char* leaf) noexcept;
  // parent + leaf when parent is usable (and not this object), else empty.
  KCStPath(const KCStPath& parent, std::string_view leaf) noexcept;
  KCStPath(const KCStPath& other) noexcept;
  // Takes the source's reference and status; the source becomes empty.
  KCStPath(KCStPath&& other) noexcept;
  explicit KCStPath(const DummyCFURLRef* url) noexcept;
  // A well-known system folder (system_folders.hpp), optionally with a leaf appended;
  // when the folder cannot be resolved the status is eFMIllegalPathRef with a leaf.
  KCStPath(KEFoldersDomain domain, KESystemFolders folder) noexcept;
  KCStPath(KEFoldersDomain domain, KESystemFolders folder, std::string_view leaf) noexcept;
  KCStPath(KEFoldersDomain domain, KESystemFolders folder, const char* leaf) noexcept;
  ~KCStPath() override;

  // Assignment and ownership

  // Nothing happens for the same path; else a copy of ref (null empties the object).
  KCStPath& operator=(KTPathType* ref) noexcept;
  KCStPath& operator=(const KCStPath& other) noexcept;
  KCStPath& operator=(KCStPath&& other) noexcept;
  // Adopts ref without copying; eNoErr when it is valid, else eFMIllegalPathRef.
  void TakeOver(KTPathType* ref) noexcept;
  // Forgets the reference without freeing it (its ownership has passed elsewhere).
  void Reset() noexcept;
  // Frees the reference.
  void Clear() noexcept;
  // Still owned by the object.
  KTPathType* GetPathRef() const noexcept { return m_ref; }
  // A new copy owned by the caller; null when the object holds no reference.
  KTPathType* CreatePathRefCopy() const noexcept;

  // Changing the path: each returns and records its code; eFMIllegalPathRef without reference.

  int Append(std::string_view leaf) noexcept;
  int Append(const char* leaf) noexcept;
  // Appends n ".." elements; n = 0 re-normalises only.
  int AppendLevelUp(std::size_t n) noexcept;
  // The last element gets the suffix: /a/b.txt with .bak becomes /a/b.txt.bak.
  int ExtendLeafName(std::string_view suffix) noexcept;
  // Replaces the extension; the status is unchanged.
  void ChangeExtension(std::string_view extension) noexcept;
  // A symbolic link is replaced by its final target; anything else is left as it is.
  int ResolveFileSystemLink() noexcept;

  // Queries

  // True exactly when the reference is valid; sets eFMIllegalPathRef when it is not.
  bool IsValidSelf() const override;
  // Usable and something is there.
  bool IsExist() const noexcept;
  // A symbolic link answers false unless followLinks, then its final target answers.
  bool IsFolder(bool followLinks = true) const noexcept;
  bool IsFile(bool followLinks = true) const noexcept;
  bool IsFileSystemLink() const noexcept;
  // The immutable flag; false when nothing is there.
  bool IsLocked() const noexcept;
  // 0 on failure; records the code.
  std::uint64_t GetFileSize() const noexcept;
  // Seconds since 1970-01-01 UTC, 0 on failure; records the code.
  std::int64_t GetFileLastWriteTime() const noexcept;
  int GetPermissions(int& permissions) const noexcept;
  // True when other lies in (or is) this path.
  bool IsPathContained(const KCStPath& other) const noexcept;
  bool HasExtension(std::string_view extension) const noexcept;
  bool HasExtension(std::span<const std::string_view> extensions) const noexcept;
  bool HasExtension(std::initializer_list<std::string_view> extensions) const noexcept;
  // This process may open the object for writing (defined with the open files).
  bool IsWritable() const noexcept;

  // Text forms: empty without reference

  fstr::fstring_base<1023> PathStr() const noexcept;
  KCFixedString<1023> GetPathString() const noexcept;
  fstr::fstring_base<1023> NativePathStr() const noexcept;
  KCFixedString<1023> GetNativePathString() const noexcept;
  fstr::fstring_base<1023> PosixPathStr() const noexcept;
  KCFixedString<1023> GetPosixPathString() const noexcept;
  // "file://" + the path text with "\" turned into "/" and blanks into "%20", nothing else
  // escaped.
  fstr::fstring_base<1023> GetPathAsURLString() const noexcept;
  // Cut at 255.
  KCFixedString<255> GetParentDirectory() const noexcept;
  // Made from GetParentDirectory(); the parent of "/" is an empty object.
  KCStPath GetParent() const noexcept;
  KCFixedString<255> GetLeaf() const noexcept;
  KCFixedString<255> GetBase() const noexcept;
  fstr::fstring_base<255> GetExtensionWithDot() const noexcept;
  fstr::fstring_base<255> GetExtensionWithoutDot() const noexcept;
  // The code is dropped: an empty text on failure.
  KCFixedString<1023> GetRelativeDifference(KTPathType* to) const noexcept;
  KCFixedString<1023> GetRelativeDifference(const KCStPath& to) const noexcept;
  // Appends every element ("/" first for an absolute path), each cut at 255; out is not
  // emptied first.
  void SplitPath(std::vector<KCFixedString<255>>& out) const noexcept;
  // The last n elements joined by "_"; all of them when n is larger; n = 0 gives "".
  KCFixedString<1023> GetStringFromPathToLevel(unsigned n) const noexcept;
  int GetCFURL(DummyCFURLRef& out) const noexcept;
  // Paths here already use "/": the text is left unchanged.
  static void WindowsToPosixSlashes(KCFixedString<1023>& text) noexcept;

  // Comparison: IsSamePath of the references; two objects without reference are not equal.

  bool operator==(KTPathType* ref) const noexcept;
  bool operator==(const KCStPath& other) const noexcept;
  bool operator!=(KTPathType* ref) const noexcept { return !(*this == ref); }
  bool operator!=(const KCStPath& other) const noexcept { return !(*this == other); }

 private:
  // Records and returns code.
  int Set(int code) const noexcept {
    m_status = code;
    return code;
  }

  KTPathType* m_ref = nullptr;
};

bool operator==(KTPathType* ref, const KCStPath& path) noexcept;
// The native texts byte by byte as signed values; a prefix orders first.
bool operator<(const KCStPath& a, const KCStPath& b) noexcept;

bool IsBundlePath(const KCStPath& path) noexcept;
// IsBundlePath and a folder (links not followed).
bool IsExistingBundle(const KCStPath& path) noexcept;
// A ".bundle" (suffix test) that is a folder (links not followed).
bool IsExistingBundleAndOnlyBundle(const KCStPath& path) noexcept;
// Ends in ".kir" or ".wav".
bool HasIRFileExtension(const KCStPath& path) noexcept;

}  // namespace kvKorvoV17_10_14::FM
