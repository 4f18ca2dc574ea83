/*
 * Exercises KCStPath, the object that owns a KTPathType reference and carries a status code beside
 * it. The first tests build, copy, move and assign objects and check who owns the reference
 * afterwards; later ones change, read and compare paths as text. An object without a reference is
 * a normal state: it reports eFMIllegalPathRef, and its operations answer with empty values or
 * that code. The fixture at the end adds a temporary folder for queries that look at the disk.
 * Those queries record their result in the status even on const objects, so a status check belongs
 * directly after the call it is about.
 */
#include <basalt/fs/path.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
using k::KCFixedString;
using k::KTPathType;
using k::FM::KCStPath;

namespace {

// Copies the text into a std::string, so the result outlives p. Many checks pass a temporary path.
std::string Str(const KCStPath& p) { return std::string(std::string_view(p.PathStr())); }

// Standard containers such as std::vector move their elements when they grow only if the move
// cannot throw; otherwise they copy them, which here would duplicate each reference.
static_assert(std::is_nothrow_move_constructible_v<KCStPath> && std::is_nothrow_move_assignable_v<KCStPath>);
static_assert(std::is_base_of_v<::KUValidatable, KCStPath>);

TEST(PathObject, ConstructionFromTexts) {
  struct Case {
    KCStPath path;
    int status;
    const char* text;
  };
  // Typed as const char* so that the text constructor is chosen; there is also one taking a
  // KTPathType pointer.
  const char* nullText = nullptr;
  // An empty or null text counts as having no path, while a relative one was parsed and refused,
  // hence the two different codes. The flag treats a trailing separator as CreatePathRefFromString
  // does: "/a/b/" becomes "/a/b" with it and "/a/b/." without.
  const Case cases[] = {
      {KCStPath(), k::eFMIllegalPathRef, ""},
      {KCStPath("", true), k::eFMIllegalPathRef, ""},
      {KCStPath(nullText, true), k::eFMIllegalPathRef, ""},
      {KCStPath("rel/x", true), k::eFMIncompletePath, ""},
      {KCStPath("/a/b/", true), k::eNoErr, "/a/b"},
      {KCStPath("/a/b/", false), k::eNoErr, "/a/b/."},
      {KCStPath(std::string_view("/v/w")), k::eNoErr, "/v/w"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.path.GetStatus(), c.status);
    EXPECT_EQ(Str(c.path), c.text);
    // Reference, status and IsUsable have to agree: a reference is present exactly when the status
    // is eNoErr.
    EXPECT_EQ(c.path.GetPathRef() != nullptr, c.status == k::eNoErr);
    EXPECT_EQ(c.path.IsUsable(), c.status == k::eNoErr);
  }
}

TEST(PathObject, ConstructionFromReferencesAndParents) {
  KTPathType* ref = nullptr;
  ASSERT_EQ(k::FM::CreatePathRefFromString("/p/q", ref, true), k::eNoErr);
  const KCStPath copy(ref);
  EXPECT_NE(copy.GetPathRef(), ref);  // a copy: the reference stays the caller's
  EXPECT_EQ(Str(copy), "/p/q");
  EXPECT_EQ(Str(KCStPath(ref, "r")), "/p/q/r");
  // The leaf is resolved against the parent: ".." removes "q" from "/p/q" before "s" is added.
  EXPECT_EQ(Str(KCStPath(ref, std::string_view("../s"))), "/p/s");
  KTPathType* none = nullptr;
  EXPECT_EQ(KCStPath(none).GetStatus(), k::eFMIllegalPathRef);
  EXPECT_EQ(KCStPath(none, "x").GetStatus(), k::eFMIllegalPathRef);
  // The objects built above hold copies, so the caller still has to free its own reference.
  k::FM::DisposePathRef(ref);

  const KCStPath parent("/top");
  EXPECT_EQ(Str(KCStPath(parent, "leaf")), "/top/leaf");
  EXPECT_EQ(Str(KCStPath(parent)), "/top");
  // Copies of a failed object are empty.
  const KCStPath failed("rel", true);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): the copy is under test
  const KCStPath fromFailed(failed);
  EXPECT_EQ(fromFailed.GetPathRef(), nullptr);
  // The source failed as an incomplete path, but its code is not copied; the new object just
  // reports that it has no reference.
  EXPECT_EQ(fromFailed.GetStatus(), k::eFMIllegalPathRef);
  EXPECT_EQ(KCStPath(failed, "x").GetPathRef(), nullptr);

  KCStPath moved("/m");
  // The reference changes hands and the source is left like a default-constructed object, with no
  // path and eFMIllegalPathRef.
  const KCStPath taker(std::move(moved));
  EXPECT_EQ(Str(taker), "/m");
  EXPECT_EQ(moved.GetPathRef(), nullptr);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(moved.GetStatus(), k::eFMIllegalPathRef);
}

TEST(PathObject, AssignmentAndOwnership) {
  KCStPath a("/a");
  KCStPath b("/b");
  a = b;
  EXPECT_EQ(Str(a), "/b");
  // Assignment duplicates the reference. Sharing one pointer would make both objects free it.
  EXPECT_NE(a.GetPathRef(), b.GetPathRef());
  KTPathType* const before = a.GetPathRef();
  // The two references are different objects with equal text. Keeping the old one means that
  // pointers obtained earlier from a stay valid.
  a = b.GetPathRef();  // the same path: nothing happens
  EXPECT_EQ(a.GetPathRef(), before);
  a = a;  // self-assignment keeps the path
  EXPECT_EQ(Str(a), "/b");
  const KCStPath failed("rel", true);
  a = failed;  // a failed object empties the target
  EXPECT_EQ(a.GetPathRef(), nullptr);
  EXPECT_EQ(a.GetStatus(), k::eFMIllegalPathRef);
  KTPathType* none = nullptr;
  b = none;
  EXPECT_EQ(b.GetPathRef(), nullptr);
  EXPECT_EQ(b.GetStatus(), k::eFMIllegalPathRef);

  KCStPath c("/c");
  KCStPath d("/d");
  d = std::move(c);
  EXPECT_EQ(Str(d), "/c");
  EXPECT_EQ(c.GetPathRef(), nullptr);  // NOLINT(bugprone-use-after-move)

  // The caller owns this copy until TakeOver below hands it to e.
  KTPathType* owned = d.CreatePathRefCopy();
  ASSERT_NE(owned, nullptr);
  EXPECT_NE(owned, d.GetPathRef());
  KCStPath e;
  EXPECT_EQ(e.CreatePathRefCopy(), nullptr);
  e.TakeOver(owned);  // adopted, not copied
  EXPECT_EQ(e.GetPathRef(), owned);
  EXPECT_EQ(e.GetStatus(), k::eNoErr);
  // Saved before Reset, because afterwards the object no longer knows the reference and nothing
  // would free it.
  KTPathType* released = e.GetPathRef();
  e.Reset();  // forgets without freeing
  EXPECT_EQ(e.GetPathRef(), nullptr);
  EXPECT_EQ(e.GetStatus(), k::eFMIllegalPathRef);
  // Gives the forgotten reference an owner again.
  e.TakeOver(released);
  e.Clear();
  EXPECT_EQ(e.GetPathRef(), nullptr);
  e.TakeOver(nullptr);
  EXPECT_EQ(e.GetStatus(), k::eFMIllegalPathRef);
}

TEST(PathObject, ChangingThePath) {
  KCStPath p("/x/Foo.bundle/Contents/Linux64/Foo");
  // Each level removes one element from the end: Foo, then Linux64, then Contents.
  EXPECT_EQ(p.AppendLevelUp(3), k::eNoErr);
  EXPECT_EQ(Str(p), "/x/Foo.bundle");
  EXPECT_EQ(p.AppendLevelUp(0), k::eNoErr);
  EXPECT_EQ(Str(p), "/x/Foo.bundle");
  KCStPath q("/a/b/c");
  q.AppendLevelUp(2);
  EXPECT_EQ(Str(q), "/a");
  // The first level removes "a"; the other two find only the root, so they stay as "/../..".
  q.AppendLevelUp(3);  // above the root the ".." elements stay
  EXPECT_EQ(Str(q), "/../..");

  KCStPath r("/a/b.txt");
  // Adds the text straight to the leaf, without a separator. The extension is now ".bak", which is
  // why ChangeExtension below replaces that and leaves ".txt" in place.
  EXPECT_EQ(r.ExtendLeafName(".bak"), k::eNoErr);
  EXPECT_EQ(Str(r), "/a/b.txt.bak");
  r.ChangeExtension("md");
  EXPECT_EQ(Str(r), "/a/b.txt.md");
  EXPECT_EQ(r.Append("c/d"), k::eNoErr);
  EXPECT_EQ(Str(r), "/a/b.txt.md/c/d");
  const char* nullLeaf = nullptr;
  // A null leaf adds nothing and is not an error.
  EXPECT_EQ(r.Append(nullLeaf), k::eNoErr);

  // Without a reference there is nothing to extend. The calls must refuse and must not create a
  // path from the argument alone.
  KCStPath empty;
  EXPECT_EQ(empty.Append("x"), k::eFMIllegalPathRef);
  EXPECT_EQ(empty.AppendLevelUp(1), k::eFMIllegalPathRef);
  EXPECT_EQ(empty.ExtendLeafName("x"), k::eFMIllegalPathRef);
  EXPECT_EQ(empty.ResolveFileSystemLink(), k::eFMIllegalPathRef);
  empty.ChangeExtension("x");
  EXPECT_EQ(empty.GetPathRef(), nullptr);
}

TEST(PathObject, TextForms) {
  const KCStPath p("/Users/me/My Song.wav");
  EXPECT_EQ(std::string_view(p.GetPathAsURLString()), "file:///Users/me/My%20Song.wav");
  EXPECT_EQ(std::string_view(p.GetPathString()), "/Users/me/My Song.wav");
  EXPECT_EQ(std::string_view(p.GetNativePathString()), "/Users/me/My Song.wav");
  EXPECT_EQ(std::string_view(p.PosixPathStr()), "/Users/me/My Song.wav");
  EXPECT_EQ(std::string_view(p.GetParentDirectory()), "/Users/me");
  EXPECT_EQ(Str(p.GetParent()), "/Users/me");
  EXPECT_EQ(std::string_view(p.GetLeaf()), "My Song.wav");
  EXPECT_EQ(std::string_view(p.GetBase()), "My Song");
  EXPECT_EQ(std::string_view(p.GetExtensionWithDot()), ".wav");
  EXPECT_EQ(std::string_view(p.GetExtensionWithoutDot()), "wav");
  // The common part is "/Users". Two elements of this path remain below it, giving "../..",
  // followed by "you/x".
  EXPECT_EQ(std::string_view(p.GetRelativeDifference(KCStPath("/Users/you/x"))), "../../you/x");
  // The root's parent text is empty, and an object made from it has no reference.
  EXPECT_TRUE(KCStPath("/").GetParent().GetPathRef() == nullptr);

  // A parent longer than 255 characters is cut before it is parsed.
  const std::string longParent = std::string(1, '/').append(300, 'p');
  // The parent is 301 characters long, so the slash and 254 times "p" are left.
  EXPECT_EQ(Str(KCStPath(longParent + "/leaf").GetParent()), longParent.substr(0, 255));

  const KCStPath empty;
  EXPECT_TRUE(empty.PathStr().empty());
  EXPECT_TRUE(empty.GetPathAsURLString().empty());
  EXPECT_TRUE(empty.GetBase().empty());
  EXPECT_TRUE(empty.GetStringFromPathToLevel(2).empty());
  EXPECT_TRUE(empty.GetRelativeDifference(p).empty());
}

TEST(PathObject, SplitAndLevels) {
  const KCStPath p("/Users/me/Song");
  // Starts with one entry to show that SplitPath appends to the vector and does not clear it. The
  // path adds four elements, the root being one of them, for five in total.
  std::vector<KCFixedString<255>> parts(1, KCFixedString<255>("kept"));
  p.SplitPath(parts);
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(std::string_view(parts[0]), "kept");
  EXPECT_EQ(std::string_view(parts[1]), "/");
  EXPECT_EQ(std::string_view(parts[4]), "Song");

  // Counts elements from the leaf upwards and joins them with "_". Level 4 reaches the root, whose
  // element is "/", and a larger number such as 9 stops there.
  const std::pair<unsigned, const char*> levels[] = {
      {0, ""}, {1, "Song"}, {2, "me_Song"}, {4, "/_Users_me_Song"}, {9, "/_Users_me_Song"}};
  for (const auto& [n, text] : levels) EXPECT_EQ(std::string_view(p.GetStringFromPathToLevel(n)), text) << n;

  KCFixedString<1023> text("a\\b");
  KCStPath::WindowsToPosixSlashes(text);
  // The backslash is expected to stay as it is.
  EXPECT_EQ(std::string_view(text), "a\\b");
}

TEST(PathObject, Comparison) {
  const KCStPath a("/a"), a2("/a"), b("/a/b"), upper("/A"), none1, none2;
  EXPECT_TRUE(a == a2);
  EXPECT_FALSE(a != a2);
  EXPECT_TRUE(a != b);
  // Comparison with a bare reference works with the object on either side.
  EXPECT_TRUE(a == a2.GetPathRef());
  EXPECT_TRUE(a2.GetPathRef() == a);
  EXPECT_FALSE(none1 == none2);  // two objects without reference are not equal
  EXPECT_TRUE(none1 != none2);

  // The order is by text: a path sorts before a longer one that begins with it, and "A" before "a"
  // by byte value. An object without a reference comes before one that has a path.
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  EXPECT_TRUE(upper < a);
  EXPECT_FALSE(a < a2);
  EXPECT_TRUE(none1 < a);
  // Bytes compare as signed values: a non-ASCII byte orders before ASCII.
  EXPECT_TRUE(KCStPath("/\xc3\xa9") < KCStPath("/e"));
}

TEST(PathObject, ContainmentAndExtensions) {
  const KCStPath folder("/a/b"), inside("/a/b/c"), sibling("/a/bc"), none;
  EXPECT_TRUE(folder.IsPathContained(inside));
  EXPECT_TRUE(folder.IsPathContained(folder));
  EXPECT_FALSE(folder.IsPathContained(sibling));
  EXPECT_FALSE(none.IsPathContained(inside));

  EXPECT_TRUE(KCStPath("/x/take.WAV").HasExtension(".wav"));
  EXPECT_TRUE(k::FM::HasIRFileExtension(KCStPath("/x/room.kir")));
  EXPECT_FALSE(k::FM::HasIRFileExtension(KCStPath("/x/room.aif")));
  EXPECT_FALSE(k::FM::HasIRFileExtension(none));
  // False although an empty suffix would match the end of any text: without a reference the answer
  // is no.
  EXPECT_FALSE(none.HasExtension(""));
  EXPECT_TRUE(k::FM::IsBundlePath(KCStPath("/x/Foo.vst3")));
  EXPECT_FALSE(k::FM::IsBundlePath(none));
}

// Queries that look at the disk, in a temporary folder.
class PathObjectOnDisk : public ::testing::Test {
 protected:
  // Must stay declared before dir, which is initialised from it; members are set up in declaration
  // order. The fixture is built anew for each test, so tests do not see each other's files.
  const test_support::ScratchFolder scratch{"basalt-pathobject"};
  const std::string dir = scratch.text();
};

TEST_F(PathObjectOnDisk, QueriesFollowLinksOnlyWhenAsked) {
  // The folder and the link to it both end in ".bundle", so the bundle checks below differ only in
  // whether the path is a link.
  const std::string file = dir + "/f.txt", folder = dir + "/Sub.bundle", linkToFile = dir + "/lf",
                    linkToFolder = dir + "/ld.bundle", broken = dir + "/broken";
  // The mode is reduced by the process umask. The permission check further down expects exactly
  // 0644, so the umask must not clear any of those bits.
  const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Five bytes, which GetFileSize has to report below.
  ASSERT_EQ(::write(fd, "12345", 5), 5);
  ::close(fd);
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(::symlink(file.c_str(), linkToFile.c_str()), 0);
  ASSERT_EQ(::symlink(folder.c_str(), linkToFolder.c_str()), 0);
  ASSERT_EQ(::symlink((dir + "/gone").c_str(), broken.c_str()), 0);

  const KCStPath f(file), d(folder), lf(linkToFile), ld(linkToFolder), br(broken), missing(dir + "/missing");
  struct Case {
    const KCStPath* path;
    bool exists, folderFollowed, folderNot, fileFollowed, fileNot, link;
  };
  // Unfollowed, a link is neither folder nor file, so its true flags come from its target. The
  // broken link does not exist as far as IsExist goes, yet it is still recognised as a link.
  const Case cases[] = {
      {&f, true, false, false, true, true, false},    {&d, true, true, true, false, false, false},
      {&lf, true, false, false, true, false, true},   {&ld, true, true, false, false, false, true},
      {&br, false, false, false, false, false, true}, {&missing, false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Str(*c.path));
    EXPECT_EQ(c.path->IsExist(), c.exists);
    EXPECT_EQ(c.path->IsFolder(true), c.folderFollowed);
    EXPECT_EQ(c.path->IsFolder(false), c.folderNot);
    EXPECT_EQ(c.path->IsFile(true), c.fileFollowed);
    EXPECT_EQ(c.path->IsFile(false), c.fileNot);
    EXPECT_EQ(c.path->IsFileSystemLink(), c.link);
  }
  EXPECT_TRUE(k::FM::IsExistingBundle(d));
  EXPECT_TRUE(k::FM::IsExistingBundleAndOnlyBundle(d));
  EXPECT_FALSE(k::FM::IsExistingBundle(ld));  // links are not followed here
  EXPECT_FALSE(k::FM::IsExistingBundle(KCStPath(dir + "/None.bundle")));

  EXPECT_EQ(f.GetFileSize(), 5u);
  EXPECT_EQ(f.GetStatus(), k::eNoErr);
  // Zero is also the size of an empty file, so the status is what tells a refused folder apart
  // from one.
  EXPECT_EQ(d.GetFileSize(), 0u);
  EXPECT_EQ(d.GetStatus(), k::eFMIsNotAFile);  // const queries record their code
  EXPECT_GT(f.GetFileLastWriteTime(), 1600000000);
  // Zero is the answer on failure, so the lower bound above also shows that a real time was read.
  EXPECT_EQ(missing.GetFileLastWriteTime(), 0);
  EXPECT_EQ(missing.GetStatus(), k::eFMFileNotFound);
  int permissions = 0;
  EXPECT_EQ(f.GetPermissions(permissions), k::eNoErr);
  EXPECT_EQ(permissions, 0644);
  EXPECT_FALSE(f.IsLocked());
  EXPECT_FALSE(missing.IsLocked());

  KCStPath resolved(linkToFile);
  EXPECT_EQ(resolved.ResolveFileSystemLink(), k::eNoErr);
  // The link was created with the full path as its target, so the resolved text equals file
  // exactly.
  EXPECT_EQ(Str(resolved), file);
  KCStPath plain(file);
  EXPECT_EQ(plain.ResolveFileSystemLink(), k::eNoErr);  // not a link: unchanged
  EXPECT_EQ(Str(plain), file);
  KCStPath dangling(broken);
  EXPECT_EQ(dangling.ResolveFileSystemLink(), k::eFMSymlinkBroken);
  EXPECT_EQ(Str(dangling), broken);  // the old reference is kept on failure
}

TEST_F(PathObjectOnDisk, URLRoundTrip) {
  const KCStPath folder(dir);
  KCStPath::DummyCFURLRef url;
  EXPECT_EQ(folder.GetCFURL(url), k::eNoErr);
  // The closing "/" is there because dir exists as a folder. Comparing with dir unescaped assumes
  // that its name holds no characters that need escaping.
  EXPECT_EQ(url.url, "file://" + dir + "/");
  const KCStPath back(&url);
  // The "/" at the end of the URL does not become an extra "." element, so the path read back
  // equals the original.
  EXPECT_TRUE(back == folder);
  EXPECT_EQ(back.GetStatus(), k::eNoErr);
  // Typed, so that the constructor for URL references is the one called with null.
  const KCStPath::DummyCFURLRef* none = nullptr;
  EXPECT_EQ(KCStPath(none).GetPathRef(), nullptr);
  KCStPath::DummyCFURLRef emptyUrl;
  EXPECT_EQ(KCStPath().GetCFURL(emptyUrl), k::eFMIllegalPathRef);
}

}  // namespace
