/*
 * Exercises the k::FM functions that create, take apart, compare and convert KTPathType
 * references, then the tables that turn platform error numbers into library codes. Most path tests
 * follow one route: a Ref parses a text into a reference, the function under test reads or changes
 * it, and the result is compared as text. Output buffers often start out as "junk", so a function
 * that leaves its output untouched fails. Most cases work on text alone; the bundle, status and
 * URL tests also depend on what exists on disk. The error tests are plain lookups from input
 * number to expected code.
 */
#include <basalt/fs/path_ref.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
using k::KCFixedString;
using k::KTPathType;

namespace {

// Owns one reference for a test.
struct Ref {
  KTPathType* p = nullptr;
  Ref() = default;
  explicit Ref(std::string_view text, bool normalise = true) {
    // The reference comes back through p, which stays null when the text is refused. Tests can
    // therefore check the code and the pointer separately.
    code = k::FM::CreatePathRefFromString(text, p, normalise);
  }
  // Also runs after a failed creation or after a test has disposed p itself. Both are fine,
  // because DisposePathRef accepts null and clears the pointer it is given.
  ~Ref() { k::FM::DisposePathRef(p); }
  // A copied Ref would hold the same pointer, and both destructors would dispose it.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  // A null p reads as "", since GetPathAsString(nullptr) is empty. That is why rows for refused
  // texts can expect "" as their path.
  std::string str() const { return std::string(std::string_view(k::FM::GetPathAsString(p))); }
  // Stays eNoErr in a default-constructed Ref, so there it says nothing about whether p holds a
  // reference.
  int code = k::eNoErr;
};

TEST(PathRef, CreationNormalisesAndRefusesRelativeTexts) {
  struct Case {
    std::string text;
    bool normalise;
    int code;
    const char* path;
  };
  // Both modes collapse inner "." and ".." elements; the flag decides what a trailing separator
  // becomes. With it "/a/b/" gives "/a/b", without it the separator turns into a last element ".",
  // giving "/a/b/.". A ".." directly under the root has nothing to remove and stays. An empty text
  // and a text that starts with NUL fail with different codes.
  const Case cases[] = {
      {"/a/./b/../c//", true, k::eNoErr, "/a/c"},
      {"/a/./b/../c//", false, k::eNoErr, "/a/c/."},
      {"/a/b///", true, k::eNoErr, "/a/b"},
      {"/a/b/", false, k::eNoErr, "/a/b/."},
      {"//", true, k::eNoErr, "/"},
      {"/", true, k::eNoErr, "/"},
      {"/..", true, k::eNoErr, "/.."},
      {"/a//b", true, k::eNoErr, "/a/b"},
      // A leading "//x" is the root and x, not a network name.
      {"//net/x", true, k::eNoErr, "/net/x"},
      {"///a/b", false, k::eNoErr, "/a/b"},
      // Cut at the first NUL.
      {std::string("/a/b\0/c", 7), true, k::eNoErr, "/a/b"},
      {"relative/path", true, k::eFMIncompletePath, ""},
      {"a/..", true, k::eFMIncompletePath, ""},
      {std::string("\0/a", 3), true, k::eFMIncompletePath, ""},
      {"", true, k::eMemNullPointer, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Ref r(c.text, c.normalise);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.str(), c.path);
    // A reference exists exactly when creation succeeded; a refused text must not leave a
    // half-built object behind.
    EXPECT_EQ(r.p != nullptr, c.code == k::eNoErr);
    EXPECT_EQ(k::FM::IsValid(r.p), c.code == k::eNoErr);
  }
}

TEST(PathRef, OverLongTextsAreCutAt1023BeforeParsing) {
  // 2001 characters go in. The first 1023 survive, which is the slash and 1022 times "x".
  const std::string text = std::string(1, '/').append(2000, 'x');
  Ref r(text);
  ASSERT_EQ(r.code, k::eNoErr);
  EXPECT_EQ(r.str(), text.substr(0, 1023));
  // The leaf is cut at its own capacity.
  KCFixedString<255> leaf;
  // The leaf is 1022 characters long here, so both the buffer form and the returned string must
  // shorten it to 255.
  k::FM::GetLeaf(r.p, leaf);
  EXPECT_EQ(std::string_view(leaf), std::string(255, 'x'));
  EXPECT_EQ(std::string_view(k::FM::GetLeaf(r.p)).size(), 255u);
}

TEST(PathRef, NormalizePathStringOnlyStripsTrailingSeparators) {
  // Inner "." elements and double separators survive, unlike in CreatePathRefFromString. When a
  // text is nothing but separators, one is kept, so "//" becomes "/" rather than an empty string.
  const std::pair<const char*, const char*> cases[] = {{"/a/b///", "/a/b"},   {"//", "/"},       {"/", "/"},
                                                       {"/a/./b/", "/a/./b"}, {"x//y/", "x//y"}, {"", ""}};
  for (const auto& [in, out] : cases) {
    KCFixedString<1023> s("junk");
    EXPECT_EQ(k::FM::NormalizePathString(in, s), k::eNoErr);
    EXPECT_EQ(std::string_view(s), out) << in;
  }
}

TEST(PathRef, CreatePathRefAppendsLeavesInPlaceOrAsCopy) {
  struct Case {
    const char* parent;
    const char* leaf;
    const char* path;
  };
  // A leaf is joined even if it starts with a separator: "/a" and "/x" give "/a/x", not "/x". Its
  // ".." elements take away parent elements, so "/a/b/c" with "../.." leaves "/a". Under the root
  // there is nothing left to take away and they remain, as in "/../..".
  const Case cases[] = {
      {"/a", "/x", "/a/x"}, {"/a/b/c", "../..", "/a"},   {"/a", "b/", "/a/b"},     {"/a", "", "/a"},
      {"/", "x", "/x"},     {"/a", "./b/./c", "/a/b/c"}, {"/", "../..", "/../.."}, {"/a", "b//c", "/a/b/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.parent) + " + " + c.leaf);
    Ref parent(c.parent);
    Ref copy;
    // The copy has to be checked first, because the in-place call below changes parent for the
    // rest of the iteration.
    EXPECT_EQ(k::FM::CreatePathRef(parent.p, c.leaf, copy.p), k::eNoErr);
    EXPECT_EQ(copy.str(), c.path);
    EXPECT_EQ(parent.str(), c.parent);  // a copy leaves the parent alone

    KTPathType* const before = parent.p;
    EXPECT_EQ(k::FM::CreatePathRef(parent.p, c.leaf, parent.p), k::eNoErr);
    EXPECT_EQ(parent.p, before);  // in place: same object
    EXPECT_EQ(parent.str(), c.path);
  }

  Ref out;
  // The parent is required: a null one is reported as an error and creates no reference, not even
  // for the leaf alone.
  EXPECT_EQ(k::FM::CreatePathRef(nullptr, "x", out.p), k::eMemNullPointer);
  EXPECT_EQ(out.p, nullptr);
  // An over-long result is cut, not refused.
  Ref parent("/p");
  // The full text would be "/p/" plus 3000 characters; the first 1023 are kept and the call still
  // reports success.
  EXPECT_EQ(k::FM::CreatePathRef(parent.p, std::string(3000, 'y'), out.p), k::eNoErr);
  EXPECT_EQ(out.str().size(), 1023u);
}

TEST(PathRef, DisposeAcceptsNullAndClearsThePointer) {
  KTPathType* p = nullptr;
  k::FM::DisposePathRef(p);
  ASSERT_EQ(k::FM::CreatePathRefFromString("/x", p, true), k::eNoErr);
  k::FM::DisposePathRef(p);
  EXPECT_EQ(p, nullptr);
}

TEST(PathRef, Components) {
  struct Case {
    const char* path;
    const char* parent;
    const char* leaf;
    const char* base;
    const char* ext;
    const char* extNoDot;
  };
  // The extension starts at the last dot of the leaf, so "Song.take1.wav" splits into "Song.take1"
  // and ".wav", and "..b" into "." and ".b". A leading dot counts too, which leaves ".profile"
  // with an empty base. The leaves "." and ".." are exempt and have no extension. The root is its
  // own leaf and has no parent.
  const Case cases[] = {
      {"/Users/x/Song.take1.wav", "/Users/x", "Song.take1.wav", "Song.take1", ".wav", "wav"},
      {"/x/.profile", "/x", ".profile", "", ".profile", "profile"},
      {"/", "", "/", "/", "", ""},
      {"/a/..b", "/a", "..b", ".", ".b", "b"},
      {"/a/noext", "/a", "noext", "noext", "", ""},
      {"/a/b/.", "/a/b", ".", ".", "", ""},
      {"/..", "/", "..", "..", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Ref r(c.path, false);
    ASSERT_EQ(r.code, k::eNoErr);
    EXPECT_EQ(std::string_view(k::FM::GetParentDirectory(r.p)), c.parent);
    EXPECT_EQ(std::string_view(k::FM::GetLeaf(r.p)), c.leaf);
    EXPECT_EQ(std::string_view(k::FM::GetBase(r.p)), c.base);
    EXPECT_EQ(std::string_view(k::FM::GetExtensionWithDot(r.p)), c.ext);
    EXPECT_EQ(std::string_view(k::FM::GetExtensionWithoutDot(r.p)), c.extNoDot);
    // One buffer serves three calls in a row, so each has to replace the earlier text rather than
    // append to it.
    KCFixedString<255> s;
    EXPECT_STREQ(k::FM::GetParentDirectory(r.p, s), c.parent);
    EXPECT_STREQ(k::FM::GetLeaf(r.p, s), c.leaf);
    EXPECT_STREQ(k::FM::GetBase(r.p, s), c.base);
  }
}

TEST(PathRef, NullReferencesGiveEmptyAnswers) {
  // Prefilled so that the checks below prove the buffers are emptied, not merely left alone.
  KCFixedString<1023> whole("junk");
  KCFixedString<255> part("junk");
  EXPECT_TRUE(k::FM::GetPathAsString(nullptr).empty());
  EXPECT_STREQ(k::FM::GetPathAsString(nullptr, whole), "");
  EXPECT_STREQ(k::FM::GetNativePathAsString(nullptr, whole), "");
  EXPECT_STREQ(k::FM::GetPathAsPosixString(nullptr, whole), "");
  EXPECT_STREQ(k::FM::GetLeaf(nullptr, part), "");
  EXPECT_TRUE(k::FM::GetParentDirectory(nullptr).empty());
  EXPECT_TRUE(k::FM::GetExtensionWithDot(nullptr).empty());
  EXPECT_FALSE(k::FM::IsValid(nullptr));
  EXPECT_FALSE(k::FM::HasExtension(nullptr, ".x"));
  // Two null references do not count as equal; the comparisons answer false as soon as there is
  // nothing to compare.
  EXPECT_FALSE(k::FM::IsSamePath(nullptr, nullptr));
  EXPECT_FALSE(k::FM::IsSameFile(nullptr, nullptr));
  EXPECT_FALSE(k::FM::IsPathContained(nullptr, nullptr));
  EXPECT_FALSE(k::FM::DoesFileExist(nullptr));
  EXPECT_FALSE(k::FM::IsFolder(nullptr));
  EXPECT_FALSE(k::FM::IsFile(nullptr));
  EXPECT_FALSE(k::FM::IsBundlePath(nullptr));
  // Nothing is returned to check; the call just has to come back without touching the null
  // reference.
  k::FM::ChangeExtension(nullptr, "md");
  KCFixedString<1023> diff("junk");
  // The output is cleared even though the call fails, so a caller who ignores the code does not
  // read old text.
  EXPECT_EQ(k::FM::GetRelativeDifference(nullptr, nullptr, diff), k::eMemNullPointer);
  EXPECT_TRUE(diff.empty());
  std::string url = "junk";
  EXPECT_EQ(k::FM::_CreateCFURLFromPathRef(nullptr, url), k::eFMIllegalPathRef);
  EXPECT_TRUE(url.empty());
}

TEST(PathRef, StringFormsAgreeOnPosix) {
  Ref r("/a b/c");
  KCFixedString<1023> s;
  EXPECT_EQ(std::string_view(k::FM::GetNativePathAsString(r.p)), "/a b/c");
  EXPECT_EQ(std::string_view(k::FM::GetPathAsPosixString(r.p)), "/a b/c");
  EXPECT_STREQ(k::FM::GetPathAsString(r.p, s), "/a b/c");
}

TEST(PathRef, ChangeExtension) {
  // The new extension may come with or without its dot, and an empty one removes the old. What
  // follows the last dot is replaced, so "b.tar.gz" with "zip" becomes "b.tar.zip". In ".profile"
  // the whole leaf is the extension, hence "/a/.x".
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/a/b.txt", "md", "/a/b.md"}, {"/a/b.txt", ".md", "/a/b.md"},         {"/a/b.txt", "", "/a/b"},
      {"/a/b", "md", "/a/b.md"},     {"/a/b.tar.gz", "zip", "/a/b.tar.zip"}, {"/a/.profile", "x", "/a/.x"},
  };
  for (const auto& [path, ext, expected] : cases) {
    Ref r(path);
    k::FM::ChangeExtension(r.p, ext);
    EXPECT_EQ(r.str(), expected) << path << " with " << ext;
  }
}

TEST(PathRef, ExtensionTests) {
  Ref archive("/x/archive.tar.gz");
  Ref plain("/x/abctxt");
  // Letter case is ignored. Because the end of the path is compared, ".tar.gz" matches as well,
  // although the extension proper is ".gz".
  EXPECT_TRUE(k::FM::HasExtension(archive.p, ".GZ"));
  EXPECT_TRUE(k::FM::HasExtension(archive.p, ".tar.gz"));
  EXPECT_FALSE(k::FM::HasExtension(archive.p, ".tar"));
  EXPECT_TRUE(k::FM::HasExtension(plain.p, "txt"));  // a suffix test, not an extension compare
  EXPECT_TRUE(k::FM::HasExtension(archive.p, {".zip", ".gz"}));
  // An empty list matches nothing. The type is written out so that it is a list that gets passed.
  EXPECT_FALSE(k::FM::HasExtension(archive.p, std::initializer_list<std::string_view>{}));
  const std::vector<std::string_view> list = {".a", ".b"};
  EXPECT_FALSE(k::FM::HasExtension(archive.p, list));

  EXPECT_TRUE(k::FM::IsSameExtension(".WAV", ".wav"));
  EXPECT_FALSE(k::FM::IsSameExtension(".wav", ".wave"));
  // Cut at 15: only the 16th characters differ.
  EXPECT_TRUE(k::FM::IsSameExtension(".abcdefghijklmnX", ".abcdefghijklmnY"));
  // These are 15 characters long, so the differing last one lies inside the cut and still counts.
  EXPECT_FALSE(k::FM::IsSameExtension(".abcdefghijklmX", ".abcdefghijklmY"));
  EXPECT_TRUE(k::FM::IsAnyExtension(".VST3", {".app", ".vst3"}));
  EXPECT_FALSE(k::FM::IsAnyExtension(".vst3", {".app", ".vst"}));
}

TEST(PathRef, BundleRecognition) {
  // Recognition goes by the extension and ignores letter case. "/P/bundle" has no dot and
  // therefore no extension, so its name alone does not make it a bundle.
  const std::pair<const char*, bool> paths[] = {
      {"/P/Foo.VST3", true},      {"/P/Foo.aaxplugin", true}, {"/P/Foo.dylib", false}, {"/P/Foo.app", true},
      {"/P/Foo.Framework", true}, {"/P/Foo.component", true}, {"/P/Foo.dpm", true},    {"/P/bundle", false},
  };
  for (const auto& [path, bundle] : paths) {
    Ref r(path);
    EXPECT_EQ(k::FM::IsBundlePath(r.p), bundle) << path;
    EXPECT_FALSE(k::FM::IsExistingBundle(r.p)) << path;  // none of them exists
  }
  EXPECT_FALSE(k::FM::IsBundleExtension("vst3"));  // entries carry their dot
  EXPECT_TRUE(k::FM::IsBundleAndOnlyBundleExtension(".Bundle"));
  // ".framework" passes as a bundle extension in the path table above, yet this narrower test
  // refuses it.
  EXPECT_FALSE(k::FM::IsBundleAndOnlyBundleExtension(".framework"));

  const test_support::ScratchFolder scratch("basalt-bundle");
  const std::string bundle = scratch.text("Real.bundle");
  // The folder has to exist before IsExistingBundle is asked, as that query needs a matching
  // extension and an entry on disk.
  ASSERT_EQ(::mkdir(bundle.c_str(), 0755), 0);
  Ref existing(bundle);
  EXPECT_TRUE(k::FM::IsExistingBundle(existing.p));
}

TEST(PathRef, SamePathComparesElementsExactly) {
  Ref a("/a/b"), b("/a/b"), c("/a/B"), d("/a/b/c");
  EXPECT_TRUE(k::FM::IsSamePath(a.p, b.p));
  EXPECT_FALSE(k::FM::IsSamePath(a.p, c.p));
  EXPECT_FALSE(k::FM::IsSamePath(a.p, d.p));
}

TEST(PathRef, PathContainment) {
  // Whole elements are compared, not characters: "/a/bc" begins with the text "/a/b" but lies
  // outside it. A path contains itself.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"/a/b", "/a/b/c", true}, {"/a/b/c", "/a/b", false}, {"/a/b", "/a/b", true},
      {"/a/b", "/a/bc", false}, {"/", "/x", true},         {"/a", "/b/c", false},
  };
  for (const auto& [container, candidate, contained] : cases) {
    Ref a(container), b(candidate);
    EXPECT_EQ(k::FM::IsPathContained(a.p, b.p), contained) << container << " ? " << candidate;
  }
}

TEST(PathRef, RelativeDifference) {
  // Each element of the start path beyond the common part gives one "..", followed by what remains
  // of the target. From "/a/b/c" to "/a/x/y" the common part is "/a", so b and c give "../.." and
  // the result is "../../x/y". Equal paths give an empty text.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/a/b/c", "/a/x/y", "../../x/y"},
      {"/a/bc", "/a/bd/e", "../bd/e"},
      {"/a", "/a/b/c", "b/c"},
      {"/a/b", "/a/b", ""},
      {"/", "/a", "a"},
      {"/x", "/y", "../y"},
      // The common part ends inside an element: the result still names the target.
      {"/a", "/ab", "../ab"},
      {"/a/b", "/a", ".."},
      {"/a/b/c", "/a/b", ".."},
      {"/a/bc", "/a/b", "../b"},
      {"/a/b/c/d", "/a", "../../.."},
  };
  for (const auto& [from, to, expected] : cases) {
    Ref a(from), b(to);
    KCFixedString<1023> out("junk");
    EXPECT_EQ(k::FM::GetRelativeDifference(a.p, b.p, out), k::eNoErr);
    EXPECT_EQ(std::string_view(out), expected) << from << " -> " << to;
  }
}

TEST(PathRef, StatusAndSameFileOnDisk) {
  const test_support::ScratchFolder scratch("basalt-status");
  const std::string folder = scratch.text();
  const std::string file = folder + "/f";
  const std::string link = folder + "/l";
  // If creat fails it returns -1 and close then fails too, so one check covers both calls.
  ASSERT_EQ(::close(::creat(file.c_str(), 0644)), 0);
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  // References are made from text alone, so "missing" needs no file and the fifo may be created
  // afterwards. The queries below look at the disk when they are called.
  Ref dir(folder), f(file), l(link), missing(folder + "/missing"), fifo(folder + "/p");
  ASSERT_EQ(::mkfifo((folder + "/p").c_str(), 0600), 0);

  EXPECT_TRUE(k::FM::IsFolder(dir.p));
  EXPECT_FALSE(k::FM::IsFile(dir.p));
  EXPECT_TRUE(k::FM::IsFile(f.p));
  EXPECT_TRUE(k::FM::IsFile(l.p));     // followed
  EXPECT_TRUE(k::FM::IsFile(fifo.p));  // any existing non-folder counts as a file
  EXPECT_FALSE(k::FM::DoesFileExist(missing.p));
  EXPECT_FALSE(k::FM::IsFile(missing.p));
  // The same file is reached through the link, while the two path texts differ; the next check
  // shows that IsSamePath does not look at the disk.
  EXPECT_TRUE(k::FM::IsSameFile(f.p, l.p));
  EXPECT_FALSE(k::FM::IsSamePath(f.p, l.p));
  EXPECT_FALSE(k::FM::IsSameFile(f.p, missing.p));

  ::unlink(file.c_str());
  EXPECT_FALSE(k::FM::DoesFileExist(l.p));  // a broken link leads nowhere
}

TEST(PathRef, URLsAreFileTexts) {
  // The name holds a space, "#" and "%", which must be escaped as %20, %23 and %25. Without that,
  // "#" would begin a fragment and "%" an escape when the URL is read back.
  Ref r("/Users/me/My Song#1%.wav");
  std::string url;
  EXPECT_EQ(k::FM::_CreateCFURLFromPathRef(r.p, url), k::eNoErr);
  EXPECT_EQ(url, "file:///Users/me/My%20Song%231%25.wav");
  Ref back;
  EXPECT_EQ(k::FM::_CreatePathRefFromCFURL(url, back.p), k::eNoErr);
  EXPECT_EQ(back.str(), "/Users/me/My Song#1%.wav");

  // Relies on "/tmp" being a folder on the machine that runs the test.
  Ref tmp("/tmp");
  EXPECT_EQ(k::FM::_CreateCFURLFromPathRef(tmp.p, url), k::eNoErr);
  EXPECT_EQ(url, "file:///tmp/");  // a folder's URL ends in "/"

  // The scheme ignores letter case, and the host may be empty or "localhost". A query or fragment
  // does not make the URL fail. Escapes must be two hex digits and must not decode to NUL, so
  // "%2", "%zz" and "%00" are refused.
  const std::pair<const char*, int> urls[] = {
      {"file://localhost/a/b/", k::eNoErr}, {"FILE:///a", k::eNoErr},          {"file:///a?q#f", k::eNoErr},
      {"http://host/a", k::eGenericErr},    {"file://host/a", k::eGenericErr}, {"file:///a%2", k::eGenericErr},
      {"file:///a%zz", k::eGenericErr},     {"file:///a%00b", k::eGenericErr}, {"", k::eGenericErr},
  };
  for (const auto& [text, code] : urls) {
    Ref p;
    EXPECT_EQ(k::FM::_CreatePathRefFromCFURL(text, p.p), code) << text;
    EXPECT_EQ(p.p != nullptr, code == k::eNoErr) << text;
  }
  Ref p;
  k::FM::_CreatePathRefFromCFURL("file://localhost/a/b/", p.p);
  EXPECT_EQ(p.str(), "/a/b");
  // Clears p.p, so the failing call below starts without a reference.
  k::FM::DisposePathRef(p.p);
  // More than the 1023-byte buffer holds has no file-system form.
  EXPECT_EQ(k::FM::_CreatePathRefFromCFURL("file:///" + std::string(1100, 'a'), p.p), k::eGenericErr);
}

TEST(ErrorConversion, POSIX) {
  // Several numbers share a code, such as EINTR, EIO and EAGAIN. EPERM is not grouped with EACCES
  // but falls to eGenericErr, like the negative and unknown values at the end.
  const std::pair<int, int> cases[] = {
      {0, k::eNoErr},
      {ENOENT, k::eFMFileNotFound},
      {ENXIO, k::eFMFileNotFound},
      {EINTR, k::eFMIOError},
      {EIO, k::eFMIOError},
      {EAGAIN, k::eFMIOError},
      {EBADF, k::eFMIllegalOpenFileRef},
      {EACCES, k::eFMPermissionErr},
      {ETXTBSY, k::eFMPermissionErr},
      {EROFS, k::eFMPermissionErr},
      {EOPNOTSUPP, k::eFMPermissionErr},
      {EFAULT, k::eMemAddressSpaceError},
      {EEXIST, k::eFMFileAllreadyExists},
      {ENOTDIR, k::eFMIsNotAFolder},
      {EISDIR, k::eFMIsNotAFile},
      {ESPIPE, k::eFMIsNotAFile},
      {EINVAL, k::eFMWrongParameters},
      {EMFILE, k::eFMTooManyOpenFiles},
      {EFBIG, k::eFMFileSizeTooBig},
      {ENOSPC, k::eFMDiskFull},
      {EDQUOT, k::eFMDiskFull},
      {EPIPE, k::eFMFileNotOpened},
      {ELOOP, k::eFMTooManySymlinks},
      {ENAMETOOLONG, k::eFMPathTooLong},
      {EPERM, k::eGenericErr},
      {-1, k::eGenericErr},
      {100000, k::eGenericErr},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(k::ConvertErrorPOSIX(in), out) << in;
}

TEST(ErrorConversion, PathLibraryTable) {
  // The index is the input value, so the order of the entries matters: expected[6] is the answer
  // for 6.
  const int expected[15] = {
      k::eNoErr,          k::eGenericErr,     k::eGenericErr,     k::eFMPermissionErr, k::eFMPermissionErr,
      k::eFMIOError,      k::eFMFileNotFound, k::eFMFileNotFound, k::eFMBusyErr,       k::eFMFileAllreadyExists,
      k::eFMFileNotEmpty, k::eFMIsAFolder,    k::eFMDiskFull,     k::eMemOutOfMemory,  k::eMemOutOfMemory,
  };
  for (int v = 0; v < 15; ++v) EXPECT_EQ(k::ConvertErrorBoostFileSystem(v), expected[v]) << v;
  // 15 is the first value past the table; the negative ones show that the lower end is bounded as
  // well.
  for (int v : {15, -1, 1000, INT32_MIN}) EXPECT_EQ(k::ConvertErrorBoostFileSystem(v), k::eGenericErr) << v;
}

TEST(ErrorConversion, ClassicFileManager) {
  // Inputs are negative apart from 0 for success. Numbers without an entry, such as -36 or a
  // positive 1, give eGenericErr.
  const std::pair<int, int> cases[] = {
      {0, k::eNoErr},
      {-48, k::eFMFileAllreadyExists},
      {-1421, k::eFMFileAllreadyExists},
      {-193, k::eRMInvalidNativeResContainer},
      {-54, k::eFMPermissionErr},
      {-61, k::eFMPermissionErr},
      {-49, k::eFMAllreadyOpenWithWritePerm},
      {-47, k::eFMBusyErr},
      {-43, k::eFMFileNotFound},
      {-39, k::eFMEndOfFile},
      {-35, k::eFMNoSuchVolume},
      {-36, k::eGenericErr},
      {1, k::eGenericErr},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(k::ConvertErrorOSX(in), out) << in;
}

TEST(ErrorConversion, PlatformErrorObjects) {
  struct Case {
    std::string_view domain;
    std::int64_t code;
    int expected;
  };
  // The domain decides how a code is read: 4 means a missing file for Cocoa but is generic for
  // Mach or an unknown domain. Zero is success in the POSIX domain and generic in the Cocoa one.
  // The value 1 << 40 has 32 zero low bits, so narrowing it to 32 bits before the lookup would
  // turn it into success. An OSStatus of -43 stays generic here, although ConvertErrorOSX maps
  // that number.
  const Case cases[] = {
      {k::kCocoaErrorDomain, 4, k::eFMFileNotFound},
      {k::kCocoaErrorDomain, 255, k::eFMBusyErr},
      {k::kCocoaErrorDomain, 256, k::eFMIOError},
      {k::kCocoaErrorDomain, 512, k::eFMIOError},
      {k::kCocoaErrorDomain, 257, k::eFMPermissionErr},
      {k::kCocoaErrorDomain, 513, k::eFMPermissionErr},
      {k::kCocoaErrorDomain, 258, k::eFMTranslateFileNameFailed},
      {k::kCocoaErrorDomain, 514, k::eFMTranslateFileNameFailed},
      {k::kCocoaErrorDomain, 263, k::eFMFileSizeTooBig},
      {k::kCocoaErrorDomain, 640, k::eFMDiskFull},
      {k::kCocoaErrorDomain, 3072, k::eUserCanceled},
      {k::kCocoaErrorDomain, 3584, k::eDLLLoadingFailed},
      {k::kCocoaErrorDomain, 3588, k::eDLLLoadingFailed},
      {k::kCocoaErrorDomain, 3589, k::eGenericErr},
      {k::kCocoaErrorDomain, 0, k::eGenericErr},
      {k::kPOSIXErrorDomain, ENOENT, k::eFMFileNotFound},
      {k::kPOSIXErrorDomain, 0, k::eNoErr},
      {k::kPOSIXErrorDomain, std::int64_t{1} << 40, k::eGenericErr},
      {k::kOSStatusErrorDomain, 513, k::eGenericErr},
      {k::kOSStatusErrorDomain, -43, k::eGenericErr},
      {k::kMachErrorDomain, 4, k::eGenericErr},
      {"SomeOtherDomain", 4, k::eGenericErr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(k::ConvertErrorOSXCocoa({c.domain, c.code}), c.expected) << c.domain << " " << c.code;
}

}  // namespace
