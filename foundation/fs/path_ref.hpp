// Path references: opaque, heap-held, absolute and lexically normalised paths, passed
// around as KTPathType*. The caller of a creating function owns the new reference and frees
// it with DisposePathRef. Every query accepts a null reference and answers false, an empty
// text or an error code; no exception of the path library leaves these functions.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>
#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {

// One path reference; defined for the library's own sources in path_ref_internal.hpp.
struct KTPathType;

namespace FM {

// Creation, copy and disposal

// A new reference from text: cut at 1023 characters (and at a NUL), with normalise true
// its trailing separators removed first, then lexically normalised. eMemNullPointer for an
// empty text, eFMIncompletePath for a relative one (out stays null).
int CreatePathRefFromString(std::string_view text, KTPathType*& out, bool normalise) noexcept;
// parent + leaf, pre-normalised and lexically normalised. When out already holds parent,
// parent is extended in place; an empty leaf makes a copy. A leaf that begins with "/" is
// appended, not substituted. On eFMIncompletePath out is null (and an in-place parent freed).
int CreatePathRef(KTPathType* parent, std::string_view leaf, KTPathType*& out) noexcept;
// Frees the reference (null is allowed) and sets the pointer to null.
void DisposePathRef(KTPathType*& ref) noexcept;
// Non-null and rooted.
bool IsValid(const KTPathType* ref) noexcept;
// Copies text into out (cut at 1023, stops at a NUL) and removes trailing separators except
// a lone "/". Always eNoErr.
int NormalizePathString(std::string_view text, KCFixedString<1023>& out) noexcept;

// String forms, cut at 1023 characters; null gives an empty text

fstr::fstring_base<1023> GetPathAsString(const KTPathType* ref) noexcept;
const char* GetPathAsString(const KTPathType* ref, KCFixedString<1023>& out) noexcept;
// The platform's own form: the same as GetPathAsString on POSIX systems.
fstr::fstring_base<1023> GetNativePathAsString(const KTPathType* ref) noexcept;
const char* GetNativePathAsString(const KTPathType* ref, KCFixedString<1023>& out) noexcept;
fstr::fstring_base<1023> GetPathAsPosixString(const KTPathType* ref) noexcept;
const char* GetPathAsPosixString(const KTPathType* ref, KCFixedString<1023>& out) noexcept;

// Components; null gives an empty result

// The parent; empty for "/".
fstr::fstring_base<1023> GetParentDirectory(const KTPathType* ref) noexcept;
const char* GetParentDirectory(const KTPathType* ref, KCFixedString<255>& out) noexcept;
// The last element; "/" for the root.
fstr::fstring_base<255> GetLeaf(const KTPathType* ref) noexcept;
const char* GetLeaf(const KTPathType* ref, KCFixedString<255>& out) noexcept;
// The leaf without its extension (empty for ".profile").
fstr::fstring_base<255> GetBase(const KTPathType* ref) noexcept;
const char* GetBase(const KTPathType* ref, KCFixedString<255>& out) noexcept;
// From the last "." of the leaf, the dot included; empty for "." and "..".
fstr::fstring_base<255> GetExtensionWithDot(const KTPathType* ref) noexcept;
fstr::fstring_base<255> GetExtensionWithoutDot(const KTPathType* ref) noexcept;
// Replaces the extension in place (an empty one removes it); the text is not re-normalised.
void ChangeExtension(KTPathType* ref, std::string_view extension) noexcept;

// Extension tests (letter case ignored)

// A suffix test on the leaf, not a comparison of extensions: /x/abctxt has "txt".
bool HasExtension(const KTPathType* ref, std::string_view extension) noexcept;
bool HasExtension(const KTPathType* ref, std::span<const std::string_view> extensions) noexcept;
bool HasExtension(const KTPathType* ref, std::initializer_list<std::string_view> extensions) noexcept;
// Both cut to 15 characters.
bool IsSameExtension(std::string_view a, std::string_view b) noexcept;
// extension cut to 15, each entry to 255.
bool IsAnyExtension(std::string_view extension, std::span<const std::string_view> list) noexcept;
bool IsAnyExtension(std::string_view extension, std::initializer_list<std::string_view> list) noexcept;
// One of .bundle .framework .app .appex .component .dpm .vst .vst3 .aaxplugin (with the dot).
bool IsBundleExtension(std::string_view extension) noexcept;
bool IsBundleAndOnlyBundleExtension(std::string_view extension) noexcept;
bool IsBundlePath(const KTPathType* ref) noexcept;
// IsBundlePath and an existing folder.
bool IsExistingBundle(const KTPathType* ref) noexcept;

// Comparison and relation

// Element-wise, byte-wise, case-sensitive; false when either is null.
bool IsSamePath(const KTPathType* a, const KTPathType* b) noexcept;
// Same device and file number; false on any error.
bool IsSameFile(const KTPathType* a, const KTPathType* b) noexcept;
// True when every element of container leads candidate (a path contains itself).
bool IsPathContained(const KTPathType* container, const KTPathType* candidate) noexcept;
// The way from `from` to `to` as "../" steps and a rest, computed on the texts byte by
// byte; eMemNullPointer when either is null.
int GetRelativeDifference(const KTPathType* from, const KTPathType* to, KCFixedString<1023>& out) noexcept;

// Status (symbolic links are followed)

// Anything there; false also when the status cannot be read (e.g. no search permission).
bool DoesFileExist(const KTPathType* ref) noexcept;
bool IsFolder(const KTPathType* ref) noexcept;
// Exists and is not a folder.
bool IsFile(const KTPathType* ref) noexcept;

// URLs: on this platform a URL is a "file://" text.

// "file://" + the percent-encoded path, with a final "/" for a folder. eFMIllegalPathRef when
// ref is not valid.
int _CreateCFURLFromPathRef(const KTPathType* ref, std::string& url) noexcept;
// A "file://" URL (host empty or "localhost") decoded and made a reference with
// normalise true; eGenericErr when it has no file-system form.
int _CreatePathRefFromCFURL(std::string_view url, KTPathType*& out) noexcept;

}  // namespace FM

// Error conversion: pure table look-ups into the library's codes.

// POSIX error number; any other gives eGenericErr.
int ConvertErrorPOSIX(int posixError) noexcept;
// The 15-entry table of path-library error values; anything above 14 gives eGenericErr.
int ConvertErrorBoostFileSystem(int value) noexcept;
// Classic file-manager result code.
int ConvertErrorOSX(int resultCode) noexcept;

// A platform error object: its domain name and its code.
struct KTPlatformError {
  std::string_view domain;
  std::int64_t code = 0;
};
inline constexpr std::string_view kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr std::string_view kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view kMachErrorDomain = "NSMachErrorDomain";
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";
// By domain: POSIX codes through ConvertErrorPOSIX, Cocoa codes through their table,
// everything else eGenericErr.
int ConvertErrorOSXCocoa(const KTPlatformError& error) noexcept;

}  // namespace kvKorvoV17_10_14

// The conversions are free functions of the global namespace too.
using kvKorvoV17_10_14::ConvertErrorBoostFileSystem;
using kvKorvoV17_10_14::ConvertErrorOSX;
using kvKorvoV17_10_14::ConvertErrorOSXCocoa;
using kvKorvoV17_10_14::ConvertErrorPOSIX;
