// KCStPath: the owning path object over one path reference.
#include <basalt/fs/path.hpp>

#include <algorithm>

#include <basalt/fs/path_ref_internal.hpp>

namespace kvKorvoV17_10_14::FM {
namespace {

// A null pointer is an empty text.
std::string_view ViewOf(const char* text) noexcept { return text == nullptr ? std::string_view() : text; }

// Fills one of the older fixed strings through its "<<", so the text has to fit the capacity of
// Out, not that of its source.
template <typename Out>
Out Legacy(std::string_view text) noexcept {
  Out out;
  out << text;
  return out;
}

}  // namespace

// Construction

KCStPath::KCStPath() noexcept : KUValidatable(eFMIllegalPathRef) {}

// An empty text skips the factory call, which would record eMemNullPointer, so the object keeps
// eFMIllegalPathRef. A relative text such as "a/b" leaves no reference either, but records
// eFMIncompletePath.
KCStPath::KCStPath(std::string_view text, bool normalise) noexcept : KCStPath() {
  if (!text.empty()) Set(CreatePathRefFromString(text, m_ref, normalise));
}

KCStPath::KCStPath(const char* text, bool normalise) noexcept : KCStPath(ViewOf(text), normalise) {}

// m_ref is still null here, so CreatePathRef sees an output that differs from its parent and
// allocates a separate copy. The validity test comes first so that a null ref keeps
// eFMIllegalPathRef instead of recording eMemNullPointer.
KCStPath::KCStPath(KTPathType* ref) noexcept : KCStPath() {
  if (IsValid(ref)) Set(CreatePathRef(ref, {}, m_ref));
}

KCStPath::KCStPath(KTPathType* ref, std::string_view leaf) noexcept : KCStPath() {
  if (IsValid(ref)) Set(CreatePathRef(ref, leaf, m_ref));
}

KCStPath::KCStPath(KTPathType* ref, const char* leaf) noexcept : KCStPath(ref, ViewOf(leaf)) {}

KCStPath::KCStPath(const KCStPath& parent, std::string_view leaf) noexcept : KCStPath() {
  // A parent that is this very object would still be under construction, so it is refused before
  // its state is read.
  if (&parent != this && parent.IsUsable()) Set(CreatePathRef(parent.m_ref, leaf, m_ref));
}

// Copying is joining with an empty leaf, so it follows the same rule: a source that is not usable
// yields an empty object, and its status is not carried over.
KCStPath::KCStPath(const KCStPath& other) noexcept : KCStPath(other, std::string_view()) {}

// Nothing is allocated, so the move cannot fail. The source must lose its pointer, because both
// destructors would otherwise free the same reference.
KCStPath::KCStPath(KCStPath&& other) noexcept : KUValidatable(other.m_status), m_ref(other.m_ref) {
  other.m_ref = nullptr;
  other.m_status = eFMIllegalPathRef;
}

KCStPath::KCStPath(const DummyCFURLRef* url) noexcept : KCStPath() {
  // A null url records eGenericErr, which tells it apart from an object that was never given a
  // location.
  Set(url == nullptr ? eGenericErr : _CreatePathRefFromCFURL(url->url, m_ref));
}

KCStPath::~KCStPath() { DisposePathRef(m_ref); }

// Assignment and ownership

KCStPath& KCStPath::operator=(KTPathType* ref) noexcept {
  // This test also covers ref being our own m_ref: the disposal below would free it before it
  // could be copied.
  if (IsSamePath(m_ref, ref)) return *this;
  DisposePathRef(m_ref);
  Set(eFMIllegalPathRef);
  // The copy is made after the old reference is gone, so a failure here leaves the object without
  // a path and with the failure's code.
  if (ref != nullptr) Set(CreatePathRef(ref, {}, m_ref));
  return *this;
}

KCStPath& KCStPath::operator=(const KCStPath& other) noexcept {
  // Goes through the assignment from a reference, so the new status describes the copy made here
  // and other's status is not taken.
  if (&other != this) *this = other.m_ref;
  return *this;
}

KCStPath& KCStPath::operator=(KCStPath&& other) noexcept {
  if (&other == this) return *this;
  // The old reference is freed before the pointer is overwritten, since nothing else would free
  // it. The self test above keeps this from destroying the path being moved.
  DisposePathRef(m_ref);
  m_ref = other.m_ref;
  m_status = other.m_status;
  other.m_ref = nullptr;
  other.m_status = eFMIllegalPathRef;
  return *this;
}

void KCStPath::TakeOver(KTPathType* ref) noexcept {
  // Adopting the reference already held must not free it, or m_ref would point to deleted memory.
  if (ref != m_ref) DisposePathRef(m_ref);
  m_ref = ref;
  Set(IsValid(ref) ? eNoErr : eFMIllegalPathRef);
}

void KCStPath::Reset() noexcept {
  // The caller must have fetched the pointer with GetPathRef() before this, as the object was its
  // owner and no longer knows it.
  m_ref = nullptr;
  Set(eFMIllegalPathRef);
}

void KCStPath::Clear() noexcept {
  DisposePathRef(m_ref);
  Set(eFMIllegalPathRef);
}

KTPathType* KCStPath::CreatePathRefCopy() const noexcept {
  if (m_ref == nullptr) return nullptr;
  // Starting from null selects the allocating form of CreatePathRef. Its code is dropped, and a
  // failed allocation shows as a null result.
  KTPathType* copy = nullptr;
  CreatePathRef(m_ref, {}, copy);
  return copy;
}

// Changing the path

int KCStPath::Append(std::string_view leaf) noexcept {
  if (m_ref == nullptr) return Set(eFMIllegalPathRef);
  // Passing m_ref as both parent and output makes CreatePathRef edit the path in place. If the
  // result has no root it deletes the reference and nulls m_ref; if an exception is caught the old
  // path stays, but the status records the failure.
  return Set(CreatePathRef(m_ref, leaf, m_ref));
}

int KCStPath::Append(const char* leaf) noexcept { return Append(ViewOf(leaf)); }

int KCStPath::AppendLevelUp(std::size_t n) noexcept {
  if (m_ref == nullptr) return Set(eFMIllegalPathRef);
  fstr::fstring_base<255> levels;
  // For n = 3 the text is "../../..", which Append folds away with the last three elements. The
  // buffer's 255 characters bound the loop however large n is.
  for (std::size_t i = 0; i < n && levels.size() < levels.capacity(); ++i) levels << (i == 0 ? ".." : "/..");
  return Append(std::string_view(levels));
}

int KCStPath::ExtendLeafName(std::string_view suffix) noexcept {
  if (m_ref == nullptr) return Set(eFMIllegalPathRef);
  // Steps up and down again within one append: /a/b.txt with .bak is joined to
  // /a/b.txt/../b.txt.bak, which normalises to /a/b.txt.bak.
  const fstr::fstring_base<255> leaf("../", FM::GetLeaf(m_ref), suffix);
  return Append(std::string_view(leaf));
}

void KCStPath::ChangeExtension(std::string_view extension) noexcept {
  if (m_ref == nullptr) {
    Set(eFMIllegalPathRef);
    return;
  }
  FM::ChangeExtension(m_ref, extension);
}

int KCStPath::ResolveFileSystemLink() noexcept {
  if (m_ref == nullptr) return Set(eFMIllegalPathRef);
  // For anything but a symbolic link the earlier status is returned, so an error recorded before
  // this call is reported again.
  if (!IsPOSIXSymlink(m_ref)) return m_status;
  // The target goes to a separate pointer so that a failed resolution keeps the old reference. The
  // failure's code is still recorded, which makes the object unusable although it holds a path.
  KTPathType* target = nullptr;
  const int code = FM::ResolveFileSystemLink(m_ref, target);
  if (code == eNoErr) {
    DisposePathRef(m_ref);
    m_ref = target;
  }
  return Set(code);
}

// Queries

bool KCStPath::IsValidSelf() const {
  // A valid reference leaves the status alone, so an older error code stays visible. An invalid
  // one overwrites it with eFMIllegalPathRef, so read a more specific code, such as
  // eFMIncompletePath from a constructor, before asking this.
  if (IsValid(m_ref)) return true;
  Set(eFMIllegalPathRef);
  return false;
}

bool KCStPath::IsExist() const noexcept { return IsUsable() && DoesFileExist(m_ref); }

bool KCStPath::IsFolder(bool followLinks) const noexcept {
  // FM::IsFolder follows links by itself, so the link test has to come first for followLinks =
  // false to have an effect. No code is recorded on any branch.
  if (!IsPOSIXSymlink(m_ref)) return FM::IsFolder(m_ref);
  if (!followLinks) return false;
  KTPathType* target = nullptr;
  if (FM::ResolveFileSystemLink(m_ref, target) != eNoErr) return false;
  const bool answer = FM::IsFolder(target);
  // The resolved target belongs to this function and must be freed before returning.
  DisposePathRef(target);
  return answer;
}

bool KCStPath::IsFile(bool followLinks) const noexcept {
  // Same order as in IsFolder: the link is dealt with before FM::IsFile, which would look through
  // it.
  if (!IsPOSIXSymlink(m_ref)) return FM::IsFile(m_ref);
  if (!followLinks) return false;
  KTPathType* target = nullptr;
  if (FM::ResolveFileSystemLink(m_ref, target) != eNoErr) return false;
  const bool answer = FM::IsFile(target);
  DisposePathRef(target);
  return answer;
}

bool KCStPath::IsFileSystemLink() const noexcept { return FM::IsFileSystemLink(m_ref); }

bool KCStPath::IsLocked() const noexcept {
  bool locked = false;
  // The returned code is dropped and not recorded; the preset false is the answer when nothing is
  // written.
  FM::IsLocked(m_ref, locked);
  return locked;
}

std::uint64_t KCStPath::GetFileSize() const noexcept {
  std::uint64_t size = 0;
  // This query records its code although it is const. A failure therefore makes an object with a
  // good path unusable until a later operation records eNoErr.
  Set(GetFileSizeFromPathRef(m_ref, size));
  return size;
}

std::int64_t KCStPath::GetFileLastWriteTime() const noexcept {
  std::int64_t seconds = 0;
  Set(GetFileLastWriteTimeFromPathRef(m_ref, seconds));
  return seconds;
}

// Unlike GetFileSize, the code is returned without being recorded, so the status stays as it was.
int KCStPath::GetPermissions(int& permissions) const noexcept { return FM::GetPermissions(m_ref, permissions); }

bool KCStPath::IsPathContained(const KCStPath& other) const noexcept { return FM::IsPathContained(m_ref, other.m_ref); }

bool KCStPath::HasExtension(std::string_view extension) const noexcept { return FM::HasExtension(m_ref, extension); }

bool KCStPath::HasExtension(std::span<const std::string_view> extensions) const noexcept {
  return FM::HasExtension(m_ref, extensions);
}

bool KCStPath::HasExtension(std::initializer_list<std::string_view> extensions) const noexcept {
  return FM::HasExtension(m_ref, extensions);
}

// Text forms

fstr::fstring_base<1023> KCStPath::PathStr() const noexcept { return GetPathAsString(m_ref); }
KCFixedString<1023> KCStPath::GetPathString() const noexcept {
  return Legacy<KCFixedString<1023>>(GetPathAsString(m_ref));
}
fstr::fstring_base<1023> KCStPath::NativePathStr() const noexcept { return GetNativePathAsString(m_ref); }
KCFixedString<1023> KCStPath::GetNativePathString() const noexcept {
  return Legacy<KCFixedString<1023>>(GetNativePathAsString(m_ref));
}
fstr::fstring_base<1023> KCStPath::PosixPathStr() const noexcept { return GetPathAsPosixString(m_ref); }
KCFixedString<1023> KCStPath::GetPosixPathString() const noexcept {
  return Legacy<KCFixedString<1023>>(GetPathAsPosixString(m_ref));
}

fstr::fstring_base<1023> KCStPath::GetPathAsURLString() const noexcept {
  if (m_ref == nullptr) return {};
  fstr::fstring_base<1023> url("file://");
  const fstr::fstring_base<1023> path = GetPathAsString(m_ref);
  for (const char c : std::string_view(path)) {
    // The replacement needs an address, because the view passed to append points at a single
    // character.
    const char slash = '/';
    if (c == ' ')
      url << "%20";
    else
      url.append(std::string_view(c == '\\' ? &slash : &c, 1));
  }
  return url;
}

KCFixedString<255> KCStPath::GetParentDirectory() const noexcept {
  KCFixedString<255> parent;
  FM::GetParentDirectory(m_ref, parent);
  return parent;
}

// The temporary string lives until the end of the full expression, so the view into it is still
// good while the constructor copies the text.
KCStPath KCStPath::GetParent() const noexcept { return KCStPath(std::string_view(GetParentDirectory()), true); }

KCFixedString<255> KCStPath::GetLeaf() const noexcept {
  KCFixedString<255> leaf;
  FM::GetLeaf(m_ref, leaf);
  return leaf;
}

KCFixedString<255> KCStPath::GetBase() const noexcept {
  KCFixedString<255> base;
  FM::GetBase(m_ref, base);
  return base;
}

fstr::fstring_base<255> KCStPath::GetExtensionWithDot() const noexcept { return FM::GetExtensionWithDot(m_ref); }
fstr::fstring_base<255> KCStPath::GetExtensionWithoutDot() const noexcept { return FM::GetExtensionWithoutDot(m_ref); }

KCFixedString<1023> KCStPath::GetRelativeDifference(KTPathType* to) const noexcept {
  KCFixedString<1023> difference;
  FM::GetRelativeDifference(m_ref, to, difference);
  return difference;
}

KCFixedString<1023> KCStPath::GetRelativeDifference(const KCStPath& to) const noexcept {
  return GetRelativeDifference(to.m_ref);
}

void KCStPath::SplitPath(std::vector<KCFixedString<255>>& out) const noexcept {
  if (m_ref == nullptr) return;
  try {
    // /usr/lib gives "/", "usr" and "lib". Growing the vector can throw, which must not leave a
    // noexcept member.
    for (const auto& element : m_ref->path) out.push_back(Legacy<KCFixedString<255>>(element.native()));
  } catch (...) {
    // Out of memory: what was appended stays.
  }
}

KCFixedString<1023> KCStPath::GetStringFromPathToLevel(unsigned n) const noexcept {
  KCFixedString<1023> joined;
  if (n == 0) return joined;
  std::vector<KCFixedString<255>> elements;
  SplitPath(elements);
  // For /a/b/c the elements are "/", "a", "b" and "c"; n = 2 starts at index 2 and gives "b_c".
  // The root counts as an element, so n = 4 gives "/_a_b_c". The comparison avoids an unsigned
  // wrap when n exceeds the count.
  const std::size_t first = elements.size() > n ? elements.size() - n : 0;
  for (std::size_t i = first; i < elements.size(); ++i) {
    if (i != first) joined << '_';
    joined << std::string_view(elements[i]);
  }
  return joined;
}

int KCStPath::GetCFURL(DummyCFURLRef& out) const noexcept { return _CreateCFURLFromPathRef(m_ref, out.url); }

void KCStPath::WindowsToPosixSlashes(KCFixedString<1023>&) noexcept {}

// Comparison

bool KCStPath::operator==(KTPathType* ref) const noexcept { return IsSamePath(m_ref, ref); }
// The status plays no part: objects with equal paths are equal even if one has recorded an error.
bool KCStPath::operator==(const KCStPath& other) const noexcept { return IsSamePath(m_ref, other.m_ref); }
bool operator==(KTPathType* ref, const KCStPath& path) noexcept { return IsSamePath(ref, path.GetPathRef()); }

bool operator<(const KCStPath& a, const KCStPath& b) noexcept {
  const fstr::fstring_base<1023> x = a.NativePathStr();
  const fstr::fstring_base<1023> y = b.NativePathStr();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The explicit signed type gives the same order whether plain char is signed or not. Bytes
    // from 0x80 up count as negative, so 0xC3 (-61) sorts before "a" (97).
    const auto p = static_cast<signed char>(x[i]);
    const auto q = static_cast<signed char>(y[i]);
    if (p != q) return p < q;
  }
  return x.size() < y.size();
}

// Free functions on path objects

bool IsBundlePath(const KCStPath& path) noexcept { return IsBundleExtension(path.GetExtensionWithDot()); }

// The path must not itself be a link here, whereas the overload taking a reference looks through
// links.
bool IsExistingBundle(const KCStPath& path) noexcept { return IsBundlePath(path) && path.IsFolder(false); }

bool IsExistingBundleAndOnlyBundle(const KCStPath& path) noexcept {
  return path.GetPathRef() != nullptr && HasExtension(path.GetPathRef(), ".bundle") && path.IsFolder(false);
}

bool HasIRFileExtension(const KCStPath& path) noexcept {
  return path.GetPathRef() != nullptr && HasExtension(path.GetPathRef(), {".kir", ".wav"});
}

}  // namespace kvKorvoV17_10_14::FM
