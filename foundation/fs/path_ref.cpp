// Path references on Boost.Filesystem (version-3 path semantics), and the conversions of
// operating-system, path-library and platform errors into library codes.
#include <basalt/fs/path_ref.hpp>

#include <cerrno>
#include <new>
#include <string>

#include <boost/filesystem/operations.hpp>

#include <basalt/fs/path_ref_internal.hpp>

namespace kvKorvoV17_10_14 {
namespace fs = boost::filesystem;

namespace FM {
namespace {

// Must agree with the 1023 in the fixed string types used for whole paths.
constexpr std::size_t kPathCapacity = 1023;

// The text as the buffer of 1023 characters holds it: cut at the first NUL and at 1023.
std::string_view CutPathText(std::string_view text) noexcept {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  return text.substr(0, kPathCapacity);
}

// Trailing separators removed, a lone "/" kept.
std::string_view StripTrailingSeparators(std::string_view text) noexcept {
  while (text.size() >= 2 && text.back() == '/') text.remove_suffix(1);
  return text;
}

// The path library reads a leading "//x" as a network root name; the system takes any run
// of leading separators as the root, and so do we.
std::string_view OneLeadingSeparator(std::string_view text) noexcept {
  while (text.size() >= 2 && text[0] == '/' && text[1] == '/') text.remove_prefix(1);
  return text;
}

// Works on the text alone, without the disk: "/a/./b/../c" becomes "/a/c" even if b is a symbolic
// link. It can throw when memory runs out, so callers need a try block around it.
fs::path NormalPath(std::string_view text) {
  return fs::path(std::string(OneLeadingSeparator(text))).lexically_normal();
}

// A caught exception as a library code; never eNoErr.
int CodeOfCurrentException() noexcept {
  // The bare throw raises the exception being handled again so that it can be sorted by type. This
  // may be called only from inside a catch block; with no active exception it ends the program.
  try {
    throw;
  } catch (const fs::filesystem_error& e) {
    return detail::PathLibraryErrorCode(e.code());
  } catch (const std::bad_alloc&) {
    return eMemNewFailed;
  } catch (...) {
    return eExceptionErr;
  }
}

// Runs f, answering fallback when it throws (only allocation can fail in the string forms).
template <typename R, typename F>
R Safely(R fallback, F f) noexcept {
  // The callers are noexcept, so an exception that got past this point would end the program.
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

void AssignLegacy(KCFixedStringBase& out, const std::string& text) noexcept {
  out.clear();
  out << std::string_view(text);
}

// Independent of the locale. Bytes of multi-byte characters pass unchanged, so names that differ
// in the case of an accented letter stay different.
char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lower-cased and cut to capacity N.
template <std::size_t N>
fstr::fstring_base<N> Lowered(std::string_view text) noexcept {
  fstr::fstring_base<N> s(text.substr(0, N));
  for (char& c : s) c = AsciiLower(c);
  return s;
}

// Entries need their dot and at most 15 characters: IsAnyExtension cuts the tested extension to 15
// but not the entry, so a longer entry could not match.
constexpr std::string_view kBundleExtensions[] = {".bundle", ".framework", ".app"};
constexpr std::string_view kPlugInBundleExtensions[] = {".appex", ".component", ".dpm", ".vst", ".vst3", ".aaxplugin"};

// "%", "?" and "#" are absent from the list and so get escaped. That lets _CreatePathRefFromCFURL
// cut at a bare "?" or "#" without losing part of a file name.
bool IsUnreservedInPath(unsigned char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~/!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
}

int HexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only text is lower-cased, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(text[i]) != prefix[i]) return false;
  return true;
}

}  // namespace

// Creation, copy and disposal

int NormalizePathString(std::string_view text, KCFixedString<1023>& out) noexcept {
  // text must not be a view into out, which is emptied before text is read.
  out.clear();
  // Only the end is tidied: "/a/../b//" becomes "/a/../b". Folding "." and ".." is left to the
  // functions that create references.
  out << StripTrailingSeparators(CutPathText(text));
  return eNoErr;
}

int CreatePathRefFromString(std::string_view text, KTPathType*& out, bool normalise) noexcept {
  // The old value is dropped without being freed, so out must not hold an owned reference on
  // entry.
  out = nullptr;
  if (text.empty()) return eMemNullPointer;
  std::string_view buffer = CutPathText(text);
  // The flag governs trailing separators only; NormalPath runs in either case.
  if (normalise) buffer = StripTrailingSeparators(buffer);
  try {
    fs::path path = NormalPath(buffer);
    // "a/b" ends here. So does a text starting with NUL, which passed the empty test above but was
    // cut to nothing.
    if (!path.has_root_directory()) return eFMIncompletePath;
    // The new reference belongs to the caller, who frees it with DisposePathRef.
    out = new KTPathType{std::move(path)};
    return eNoErr;
  } catch (...) {
    return CodeOfCurrentException();
  }
}

int CreatePathRef(KTPathType* parent, std::string_view leaf, KTPathType*& out) noexcept {
  if (parent == nullptr) return eMemNullPointer;
  // out is read before it is written, so it must be initialised: equal to parent to edit that
  // reference, anything else to receive a new one. A reference held in out that is not parent is
  // overwritten, not freed.
  const bool inPlace = out == parent;
  try {
    // The work is done on a copy, so the parent is untouched if a later step throws.
    fs::path joined = parent->path;
    // An empty leaf gives a normalised copy, which is how callers duplicate a reference.
    if (!leaf.empty()) joined /= fs::path(std::string(leaf));
    fs::path path = NormalPath(StripTrailingSeparators(CutPathText(joined.native())));
    if (!path.has_root_directory()) {
      // In the in-place form the caller's only pointer is about to be nulled, so the object must
      // be deleted first. In the other form parent still belongs to the caller and is left alone.
      if (inPlace) delete parent;
      out = nullptr;
      return eFMIncompletePath;
    }
    // The in-place form replaces only the path inside, so the reference keeps its address.
    if (inPlace)
      parent->path = std::move(path);
    else
      out = new KTPathType{std::move(path)};
    return eNoErr;
  } catch (...) {
    // out has not been changed when this is reached, so an in-place caller keeps its old path.
    return CodeOfCurrentException();
  }
}

void DisposePathRef(KTPathType*& ref) noexcept {
  // Deleting null does nothing, and the pointer is nulled afterwards, so disposing twice through
  // the same variable is harmless.
  delete ref;
  ref = nullptr;
}

// Looks at the text only: a valid reference is absolute, but nothing need exist there.
bool IsValid(const KTPathType* ref) noexcept { return ref != nullptr && ref->path.has_root_directory(); }

// String forms

fstr::fstring_base<1023> GetPathAsString(const KTPathType* ref) noexcept {
  return ref == nullptr ? fstr::fstring_base<1023>() : fstr::fstring_base<1023>(ref->path.native());
}

const char* GetPathAsString(const KTPathType* ref, KCFixedString<1023>& out) noexcept {
  out.clear();
  if (ref != nullptr) out << std::string_view(ref->path.native());
  // The pointer leads into out, so it lasts only as long as out does and is left unchanged.
  return out.c_str();
}

fstr::fstring_base<1023> GetNativePathAsString(const KTPathType* ref) noexcept { return GetPathAsString(ref); }
const char* GetNativePathAsString(const KTPathType* ref, KCFixedString<1023>& out) noexcept {
  return GetPathAsString(ref, out);
}
// The native and POSIX forms are both the plain path text here, and the chain ends in
// GetPathAsString.
fstr::fstring_base<1023> GetPathAsPosixString(const KTPathType* ref) noexcept { return GetNativePathAsString(ref); }
const char* GetPathAsPosixString(const KTPathType* ref, KCFixedString<1023>& out) noexcept {
  return GetNativePathAsString(ref, out);
}

// Components

fstr::fstring_base<1023> GetParentDirectory(const KTPathType* ref) noexcept {
  if (ref == nullptr) return {};
  // /a/b gives "/a", while "/" has no parent and gives an empty text.
  return Safely(fstr::fstring_base<1023>(), [&] { return fstr::fstring_base<1023>(ref->path.parent_path().native()); });
}

const char* GetParentDirectory(const KTPathType* ref, KCFixedString<255>& out) noexcept {
  out.clear();
  // The comma expression gives the lambda an int to return, as Safely needs a value. parent_path()
  // allocates and may throw; out was emptied beforehand, so the caller then sees an empty text.
  if (ref != nullptr) Safely(0, [&] { return AssignLegacy(out, ref->path.parent_path().native()), 0; });
  return out.c_str();
}

fstr::fstring_base<255> GetLeaf(const KTPathType* ref) noexcept {
  if (ref == nullptr) return {};
  return Safely(fstr::fstring_base<255>(), [&] { return fstr::fstring_base<255>(ref->path.filename().native()); });
}

const char* GetLeaf(const KTPathType* ref, KCFixedString<255>& out) noexcept {
  out.clear();
  if (ref != nullptr) Safely(0, [&] { return AssignLegacy(out, ref->path.filename().native()), 0; });
  return out.c_str();
}

fstr::fstring_base<255> GetBase(const KTPathType* ref) noexcept {
  if (ref == nullptr) return {};
  // Only the last extension is taken off: b.tar.gz has the base "b.tar" and the extension ".gz".
  return Safely(fstr::fstring_base<255>(), [&] { return fstr::fstring_base<255>(ref->path.stem().native()); });
}

const char* GetBase(const KTPathType* ref, KCFixedString<255>& out) noexcept {
  out.clear();
  if (ref != nullptr) Safely(0, [&] { return AssignLegacy(out, ref->path.stem().native()), 0; });
  return out.c_str();
}

fstr::fstring_base<255> GetExtensionWithDot(const KTPathType* ref) noexcept {
  if (ref == nullptr) return {};
  return Safely(fstr::fstring_base<255>(), [&] { return fstr::fstring_base<255>(ref->path.extension().native()); });
}

fstr::fstring_base<255> GetExtensionWithoutDot(const KTPathType* ref) noexcept {
  const fstr::fstring_base<255> withDot = GetExtensionWithDot(ref);
  std::string_view view(withDot);
  // A name without an extension gives an empty view, whose front() must not be read.
  if (!view.empty() && view.front() == '.') view.remove_prefix(1);
  return fstr::fstring_base<255>(view);
}

void ChangeExtension(KTPathType* ref, std::string_view extension) noexcept {
  if (ref == nullptr) return;
  // On failure (allocation only) the path is left as it was.
  Safely(0, [&] {
    fs::path changed = ref->path;
    // A missing dot is supplied, so "wav" and ".wav" both turn /a/b.txt into /a/b.wav, and an
    // empty extension leaves /a/b. The result is not normalised or cut again.
    changed.replace_extension(fs::path(std::string(extension)));
    ref->path = std::move(changed);
    return 0;
  });
}

// Extension tests

bool HasExtension(const KTPathType* ref, std::string_view extension) noexcept {
  if (ref == nullptr) return false;
  // A suffix test on the whole last element, ignoring ASCII case. B.TAR.GZ therefore has ".tar.gz"
  // as well as ".gz", and an empty extension matches every reference that is not null.
  const auto leaf = Lowered<255>(GetLeaf(ref));
  const auto wanted = Lowered<255>(extension);
  return std::string_view(leaf).ends_with(std::string_view(wanted));
}

bool HasExtension(const KTPathType* ref, std::span<const std::string_view> extensions) noexcept {
  for (std::string_view e : extensions)
    if (HasExtension(ref, e)) return true;
  return false;
}

bool HasExtension(const KTPathType* ref, std::initializer_list<std::string_view> extensions) noexcept {
  // The span only borrows the list's array, which lives until the caller's full expression ends,
  // long enough for this call.
  return HasExtension(ref, std::span<const std::string_view>(extensions.begin(), extensions.size()));
}

bool IsSameExtension(std::string_view a, std::string_view b) noexcept {
  // Case is ignored for ASCII letters, and only the first 15 characters of each text count.
  return std::string_view(Lowered<15>(a)) == std::string_view(Lowered<15>(b));
}

bool IsAnyExtension(std::string_view extension, std::span<const std::string_view> list) noexcept {
  // Whole extensions are compared here, dot included: ".WAV" matches ".wav", but "wav" does not.
  // HasExtension, by contrast, accepts any suffix.
  const auto tested = Lowered<15>(extension);
  for (std::string_view entry : list)
    if (std::string_view(Lowered<255>(entry)) == std::string_view(tested)) return true;
  return false;
}

bool IsAnyExtension(std::string_view extension, std::initializer_list<std::string_view> list) noexcept {
  return IsAnyExtension(extension, std::span<const std::string_view>(list.begin(), list.size()));
}

bool IsBundleExtension(std::string_view extension) noexcept {
  return IsAnyExtension(extension, kBundleExtensions) || IsAnyExtension(extension, kPlugInBundleExtensions);
}

bool IsBundleAndOnlyBundleExtension(std::string_view extension) noexcept {
  return IsSameExtension(extension, ".bundle");
}

bool IsBundlePath(const KTPathType* ref) noexcept { return IsBundleExtension(GetExtensionWithDot(ref)); }

// IsFolder follows links, so a link named like a bundle counts when its target is a folder.
bool IsExistingBundle(const KTPathType* ref) noexcept { return IsBundlePath(ref) && IsFolder(ref); }

// Comparison and relation

bool IsSamePath(const KTPathType* a, const KTPathType* b) noexcept {
  // Compares the stored paths by element, with case and without the disk. Two different names for
  // one file are not the same path; IsSameFile is the test for that.
  return a != nullptr && b != nullptr && a->path.compare(b->path) == 0;
}

bool IsSameFile(const KTPathType* a, const KTPathType* b) noexcept {
  if (a == nullptr || b == nullptr) return false;
  boost::system::error_code ec;
  // Asks the disk, so a link and its target are the same file. Disk errors arrive in ec and answer
  // false, while Safely catches a failed allocation.
  return Safely(false, [&] { return fs::equivalent(a->path, b->path, ec) && !ec; });
}

bool IsPathContained(const KTPathType* container, const KTPathType* candidate) noexcept {
  if (container == nullptr || candidate == nullptr) return false;
  // A quick way out before any iteration: a path lying inside the container cannot have a shorter
  // text.
  if (candidate->path.native().size() < container->path.native().size()) return false;
  return Safely(false, [&] {
    auto c = candidate->path.begin();
    for (const fs::path& element : container->path) {
      // Whole elements must match, so /a/b contains /a/b/c and itself but not /a/bc.
      if (c == candidate->path.end() || element.compare(*c) != 0) return false;
      ++c;
    }
    return true;
  });
}

int GetRelativeDifference(const KTPathType* from, const KTPathType* to, KCFixedString<1023>& out) noexcept {
  // from is treated as a folder to climb out of. From /a/b/c to /a/d the common part is "/a/"; the
  // rest "b/c" gives "../.." and the result is "../../d". Equal paths give an empty text with
  // eNoErr.
  out.clear();
  if (from == nullptr || to == nullptr) return eMemNullPointer;
  const std::string_view a = from->path.native();
  const std::string_view b = to->path.native();
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  // The common part must end between elements; a prefix that ends inside an element (/a
  // and /ab) starts over at that element, so that the result names the target.
  const auto atBoundary = [k](std::string_view s) { return k == s.size() || s[k] == '/' || s[k - 1] == '/'; };
  std::size_t m = k;
  // From /a/x to /ab the texts agree for k = 2 characters, but that ends inside "ab". m goes back
  // to 1, just after the "/", and the result is "../../ab". The test k > 0 must come first,
  // because atBoundary reads s[k - 1].
  if (k > 0 && !(atBoundary(a) && atBoundary(b))) m = a.rfind('/', k - 1) + 1;

  std::string_view restOfA = a.substr(m);
  std::string_view restOfB = b.substr(m);
  while (!restOfB.empty() && restOfB.front() == '/') restOfB.remove_prefix(1);
  bool first = true;
  for (std::size_t i = 0; i < restOfA.size(); ++i) {
    // Counts each element once, at its first character, so runs of separators add no extra "..".
    const bool elementStarts = restOfA[i] != '/' && (i == 0 || restOfA[i - 1] == '/');
    if (!elementStarts) continue;
    out << (first ? ".." : "/..");
    first = false;
  }
  if (!restOfB.empty()) {
    // The separator is written only after a "..": from /a to /a/b the result is "b", not "/b".
    if (!first) out << '/';
    out << restOfB;
  }
  return eNoErr;
}

// Status

bool DoesFileExist(const KTPathType* ref) noexcept {
  if (ref == nullptr) return false;
  boost::system::error_code ec;
  const fs::file_type type = Safely(fs::status_error, [&] { return fs::status(ref->path, ec).type(); });
  // fs::status follows links, so a link whose target is gone counts as not existing. A failed
  // query also answers false.
  return type != fs::status_error && type != fs::file_not_found;
}

bool IsFolder(const KTPathType* ref) noexcept {
  if (!IsValid(ref)) return false;
  boost::system::error_code ec;
  // ec is not examined, because a failed query does not report directory_file.
  return Safely(false, [&] { return fs::status(ref->path, ec).type() == fs::directory_file; });
}

// Anything that exists and is not a folder counts, so a device or a socket is a file here too.
bool IsFile(const KTPathType* ref) noexcept { return IsValid(ref) && DoesFileExist(ref) && !IsFolder(ref); }

// URLs

int _CreateCFURLFromPathRef(const KTPathType* ref, std::string& url) noexcept {
  url.clear();
  if (!IsValid(ref)) return eFMIllegalPathRef;
  try {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text = "file://";
    for (const char c : ref->path.native()) {
      // The unsigned value keeps the shift below within 0 to 15 for bytes from 0x80 up. The byte
      // 0xC3 is written as "%C3", a blank as "%20".
      const auto u = static_cast<unsigned char>(c);
      if (IsUnreservedInPath(u)) {
        text += c;
      } else {
        text += '%';
        text += kHex[u >> 4];
        text += kHex[u & 0xF];
      }
    }
    // This asks the disk, so the URL of one path depends on whether a folder is there at the time.
    // The root already ends in "/" and gets no second one.
    if (IsFolder(ref) && text.back() != '/') text += '/';
    // url is filled only once the whole text is built, so a failure leaves it empty, not half
    // written.
    url = std::move(text);
    return eNoErr;
  } catch (...) {
    return eFMFileNotFound;
  }
}

int _CreatePathRefFromCFURL(std::string_view url, KTPathType*& out) noexcept {
  out = nullptr;
  if (!StartsWithNoCase(url, "file://")) return eGenericErr;
  std::string_view rest = url.substr(7);
  if (StartsWithNoCase(rest, "localhost/")) rest.remove_prefix(9);
  if (rest.empty() || rest.front() != '/') return eGenericErr;
  // Must come before decoding, so that an escaped "%3F" stays part of the name while a bare "?"
  // ends the path.
  rest = rest.substr(0, rest.find_first_of("?#"));

  // Decoded into the 1023-byte buffer; what does not fit has no file-system form here.
  fstr::fstring_base<1023> decoded;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must be present: in a rest ending in "%41" the last digit is at i + 2 = size -
      // 1 and passes, while "%4" at the end is refused.
      if (i + 2 >= rest.size()) return eGenericErr;
      const int high = HexValue(rest[i + 1]);
      const int low = HexValue(rest[i + 2]);
      if (high < 0 || low < 0) return eGenericErr;
      // For "%20" this is 2 * 16 + 0 = 32, a blank. The index then skips the two digits, and the
      // loop itself steps past the "%".
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // A decoded NUL is refused because CutPathText would end the path there. A full buffer is an
    // error and not a cut, since a shortened path would name something else.
    if (c == '\0' || decoded.size() == decoded.capacity()) return eGenericErr;
    decoded.append(std::string_view(&c, 1));
  }
  return CreatePathRefFromString(decoded, out, true);
}

namespace detail {

int PathLibraryErrorCode(const boost::system::error_code& ec) noexcept {
  if (!ec) return eNoErr;
  // Values in the system and generic categories are read as errno numbers, those of any other
  // category through the path library's table. The same number means different things in the two,
  // so the category must be tested first.
  const bool posix =
      ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category();
  const int code = posix ? ConvertErrorPOSIX(ec.value()) : ConvertErrorBoostFileSystem(ec.value());
  // A real error must not be reported as success, whatever the conversion answers.
  return code == eNoErr ? eGenericErr : code;
}

int LastSystemErrorCode() noexcept {
  // Call this directly after the failed system call, as any call in between may change errno. A
  // zero still becomes an error, because the caller already knows that something failed.
  const int error = errno;
  return error == 0 ? eGenericErr : ConvertErrorPOSIX(error);
}

}  // namespace detail
}  // namespace FM

// Error conversion

int ConvertErrorPOSIX(int posixError) noexcept {
  // Several system errors share one library code, so the original number cannot be recovered from
  // the result.
  switch (posixError) {
    case 0:
      return eNoErr;
    case ENOENT:
    case ENXIO:
      return eFMFileNotFound;
    case EINTR:
    case EIO:
    // EWOULDBLOCK has the same value on the common systems, so a case of its own would be a
    // duplicate label there.
    case EAGAIN:
      return eFMIOError;
    case EBADF:
      return eFMIllegalOpenFileRef;
    case EACCES:
    case ETXTBSY:
    case EROFS:
    case EOPNOTSUPP:
      return eFMPermissionErr;
    case EFAULT:
      return eMemAddressSpaceError;
    case EEXIST:
      return eFMFileAllreadyExists;
    case ENOTDIR:
      return eFMIsNotAFolder;
    case EISDIR:
    case ESPIPE:
      return eFMIsNotAFile;
    case EINVAL:
      return eFMWrongParameters;
    case EMFILE:
      return eFMTooManyOpenFiles;
    case EFBIG:
      return eFMFileSizeTooBig;
    case ENOSPC:
    case EDQUOT:
      return eFMDiskFull;
    case EPIPE:
      return eFMFileNotOpened;
    case ELOOP:
      return eFMTooManySymlinks;
    case ENAMETOOLONG:
      return eFMPathTooLong;
    // Unlisted numbers become a general error, so eNoErr comes from 0 alone.
    default:
      return eGenericErr;
  }
}

int ConvertErrorBoostFileSystem(int value) noexcept {
  // The position is the library's error value, so the order of the entries must not change: value
  // 8 gives eFMBusyErr, value 12 eFMDiskFull.
  static constexpr int kTable[15] = {
      eNoErr,          eGenericErr,     eGenericErr,     eFMPermissionErr, eFMPermissionErr,
      eFMIOError,      eFMFileNotFound, eFMFileNotFound, eFMBusyErr,       eFMFileAllreadyExists,
      eFMFileNotEmpty, eFMIsAFolder,    eFMDiskFull,     eMemOutOfMemory,  eMemOutOfMemory,
  };
  // The cast turns negative values into very large ones, so the single upper bound below rejects
  // them as well: -1 ends as eGenericErr.
  const auto index = static_cast<unsigned>(value);
  return index < 15 ? kTable[index] : eGenericErr;
}

int ConvertErrorOSX(int resultCode) noexcept {
  switch (resultCode) {
    case 0:
      return eNoErr;
    case -48:
    case -1421:
      return eFMFileAllreadyExists;
    case -193:
      return eRMInvalidNativeResContainer;
    case -54:
    case -61:
      return eFMPermissionErr;
    case -49:
      return eFMAllreadyOpenWithWritePerm;
    case -47:
      return eFMBusyErr;
    case -43:
      return eFMFileNotFound;
    case -39:
      return eFMEndOfFile;
    case -35:
      return eFMNoSuchVolume;
    // Any other result, positive ones included, counts as a failure.
    default:
      return eGenericErr;
  }
}

int ConvertErrorOSXCocoa(const KTPlatformError& error) noexcept {
  // The domain decides how the number is read: 4 is EINTR in the POSIX domain and gives
  // eFMIOError, but in the Cocoa domain it gives eFMFileNotFound.
  if (error.domain == kPOSIXErrorDomain) {
    // A code outside int cannot be a POSIX number.
    return error.code == static_cast<int>(error.code) ? ConvertErrorPOSIX(static_cast<int>(error.code)) : eGenericErr;
  }
  // Numbers from an unknown domain have no agreed meaning here, so they are not looked up.
  if (error.domain != kCocoaErrorDomain) return eGenericErr;
  switch (error.code) {
    case 4:
      return eFMFileNotFound;
    case 255:
      return eFMBusyErr;
    case 256:
    case 512:
      return eFMIOError;
    case 257:
    case 513:
      return eFMPermissionErr;
    case 258:
    case 514:
      return eFMTranslateFileNameFailed;
    case 263:
      return eFMFileSizeTooBig;
    case 640:
      return eFMDiskFull;
    // Kept apart from the failures so that callers can tell a cancelled operation from one that
    // went wrong.
    case 3072:
      return eUserCanceled;
    case 3584:
    case 3585:
    case 3586:
    case 3587:
    case 3588:
      return eDLLLoadingFailed;
    default:
      return eGenericErr;
  }
}

}  // namespace kvKorvoV17_10_14
