/*
 * Checks how folders are walked, listed, sorted and turned into a numbered tree. The low-level
 * cursor comes first, then the iterator object, then the static listing functions with their
 * filter, depth and link options. Later tests add a YAML settings file whose "List Order" names
 * put entries in a chosen order, first parsed alone, then applied to a folder, and last used at
 * each level of a tree. The file system returns entries in no fixed order, so results are compared
 * as sets, after sorting, or by relative position unless the call itself defines the order.
 */
#include <basalt/fs/folder_iterator.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <basalt/threads/error_codes.hpp>

#include "tests/foundation/fs_test_support.hpp"

namespace k = kvKorvoV17_10_14;
using k::FM::KCStFolderIterator;
using k::FM::KCStPath;
using Names = std::vector<k::fstr::fstring_base<255>>;
namespace stdfs = std::filesystem;

namespace {

class Everything : public k::FM::FileFilterFunctor {
 public:
  bool operator()(const KCStPath&) const override { return true; }
};

// Used to show that a filter decides what is listed and not where the walk goes: folders are left
// out of the result, but their files still appear.
class NoFolders : public k::FM::FileFilterFunctor {
 public:
  bool operator()(const KCStPath& path) const override { return !path.IsFolder(false); }
};

std::vector<std::string> Leaves(const std::vector<KCStPath>& paths) {
  std::vector<std::string> out;
  for (const KCStPath& p : paths) out.emplace_back(p.GetLeaf().c_str());
  return out;
}

// Paths below the root, in order, e.g. "D/f2".
std::vector<std::string> Relative(const fstest::ScratchFolder& scratch, const std::vector<KCStPath>& paths) {
  // lexically_relative works on the text of the path and does not resolve links, so a file reached
  // through "link" stays "link/linked.txt" and is not shown under "elsewhere".
  std::vector<std::string> out;
  for (const KCStPath& p : paths)
    out.push_back(stdfs::path(p.PathStr().c_str()).lexically_relative(scratch.root()).string());
  return out;
}

std::vector<std::string> Strings(const Names& names) {
  std::vector<std::string> out;
  for (const auto& n : names) out.emplace_back(std::string_view(n));
  return out;
}

TEST(FolderCursor, VisitsEveryEntryOnce) {
  fstest::ScratchFolder scratch;
  for (const char* leaf : {"a.txt", ".hidden", "b"}) scratch.write(leaf, "x");
  stdfs::create_directory(scratch.root() / "sub");

  // The cursor carries the state of the walk from call to call. Each item handed out belongs to
  // the caller and is disposed of before the next call overwrites the pointer.
  void* cursor = nullptr;
  k::KTPathType* item = nullptr;
  // A multiset keeps duplicates, so an entry visited twice would make the comparison fail.
  std::multiset<std::string> seen;
  int code = k::FM::FindFirstFolderItem(scratch.path().GetPathRef(), cursor, item);
  while (code == k::eNoErr) {
    seen.insert(k::FM::GetLeaf(item).c_str());
    EXPECT_TRUE(k::FM::IsValid(item));
    k::FM::DisposePathRef(item);
    code = k::FM::FindNextFolderItem(cursor, item);
  }
  EXPECT_EQ(code, k::eFMEndOfFolder);
  // At the end of the folder the cursor has already been released and set to null, so there is
  // nothing left to dispose of.
  EXPECT_EQ(cursor, nullptr);
  // Hidden files are visited, but the "." and ".." entries are not handed out.
  EXPECT_EQ(seen, (std::multiset<std::string>{".hidden", "a.txt", "b", "sub"}));

  // The object form hands out the same, the first entry on the first call.
  KCStFolderIterator it(scratch.path());
  KCStPath entry;
  std::multiset<std::string> again;
  while (it.GetNextFolderItem(entry)) again.insert(entry.GetLeaf().c_str());
  EXPECT_EQ(again, seen);
  EXPECT_EQ(it.GetStatus(), k::eFMEndOfFolder);
}

TEST(FolderCursor, EmptyMissingAndNotAFolder) {
  fstest::ScratchFolder scratch;
  stdfs::create_directory(scratch.root() / "empty");
  scratch.write("file", "x");
  struct Case {
    const char* leaf;
    int expected;
  } const cases[] = {{"empty", k::eFMEndOfFolder}, {"file", k::eFMIsNotAFolder}, {"missing", k::eFMIsNotAFolder}};
  for (const Case& c : cases) {
    // The cursor starts with a junk value, so the null expected below must have been written by
    // the call, even when it fails.
    void* cursor = reinterpret_cast<void*>(1);
    k::KTPathType* item = nullptr;
    EXPECT_EQ(k::FM::FindFirstFolderItem(scratch.path(c.leaf).GetPathRef(), cursor, item), c.expected) << c.leaf;
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(item, nullptr);
    KCStFolderIterator it(scratch.path(c.leaf));
    KCStPath entry;
    EXPECT_FALSE(it.GetNextFolderItem(entry));
    // The object form returns false both for an empty folder and for a failure, so GetStatus is
    // needed to tell them apart.
    EXPECT_EQ(it.GetStatus(), c.expected);
  }
  void* cursor = nullptr;
  // Disposing of a null cursor is allowed, so a caller can clean up without checking whether the
  // walk has ended.
  EXPECT_EQ(k::FM::DisposeFolderIterator(cursor), k::eNoErr);
}

TEST(FolderListing, DepthFilterAndLinks) {
  fstest::ScratchFolder scratch;
  scratch.write("top.txt", "x");
  scratch.write("sub/inner.txt", "x");
  scratch.write("sub/deeper/deepest.txt", "x");
  scratch.write("elsewhere/linked.txt", "x");
  stdfs::create_directory_symlink(scratch.root() / "elsewhere", scratch.root() / "link");
  Everything all;

  std::vector<KCStPath> out;
  // Depth 0 lists the folder's own entries and does not go into any of them. The link is listed
  // like any other entry.
  KCStFolderIterator::GetFilePathVectorFromFolderSortByName(scratch.path(), all, out, 0, false, true);
  EXPECT_EQ(Relative(scratch, out), (std::vector<std::string>{"elsewhere", "link", "sub", "top.txt"}));

  // Unlimited depth, pre-order; a link is descended only at the top and only when asked.
  out.clear();
  KCStFolderIterator::GetFilePathVectorFromFolder(scratch.path("sub"), all, out, ~0u, false);
  std::vector<std::string> got = Relative(scratch, out);
  const auto at = [&](const std::string& s) { return std::find(got.begin(), got.end(), s) - got.begin(); };
  // The three entries are inner.txt, deeper and deeper/deepest.txt. Siblings have no fixed order,
  // so the next check only asks that a folder comes before its contents.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_LT(at("sub/deeper"), at("sub/deeper/deepest.txt"));

  out.clear();
  KCStFolderIterator::GetFilePathVectorFromFolder(scratch.path(), NoFolders(), out, 1, true);
  got = Relative(scratch, out);
  EXPECT_NE(std::find(got.begin(), got.end(), "link/linked.txt"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "sub/inner.txt"), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), "sub/deeper/deepest.txt"), got.end());

  // A link back up the tree is followed once, at the top, and the walk ends.
  stdfs::create_directory_symlink(scratch.root(), scratch.root() / "sub/up");
  out.clear();
  KCStFolderIterator::GetFilePathVectorFromFolder(scratch.path("sub"), all, out, ~0u, true);
  got = Relative(scratch, out);
  EXPECT_NE(std::find(got.begin(), got.end(), "sub/up/top.txt"), got.end());
  EXPECT_EQ(std::find(got.begin(), got.end(), "sub/up/sub/up/top.txt"), got.end());
  stdfs::remove(scratch.root() / "sub/up");

  // Listings append.
  std::vector<KCStPath> appended{scratch.path("x")};
  KCStFolderIterator::GetFilePathVectorFromFolder(scratch.path("sub/deeper"), all, appended, 0, false);
  EXPECT_EQ(Leaves(appended), (std::vector<std::string>{"x", "deepest.txt"}));
  // A missing folder adds nothing and leaves the earlier results in place.
  KCStFolderIterator::GetFilePathVectorFromFolder(scratch.path("missing"), all, appended, 0, false);
  EXPECT_EQ(appended.size(), 2u);

  stdfs::create_directory(scratch.root() / "hidden-only");
  scratch.write("hidden-only/.dot", "x");
  // Emptiness is judged through the filter. The dot file counts when everything is accepted, but
  // it is not a .txt file, so for the second filter the same folder is empty.
  EXPECT_FALSE(KCStFolderIterator::IsFolderEmpty(scratch.path("hidden-only"), all));
  EXPECT_TRUE(KCStFolderIterator::IsFolderEmpty(scratch.path("hidden-only"), k::FM::OnlyFilesWithExtension(".txt")));
}

TEST(FolderListing, SortByBaseName) {
  fstest::ScratchFolder scratch;
  for (const char* leaf : {"b.txt", "A.txt", "a.wav", "Track 10.wav", "Track 2.wav"}) scratch.write(leaf, "x");
  Everything all;
  std::vector<KCStPath> out;
  KCStFolderIterator::GetFilePathVectorFromFolderSortByName(scratch.path(), all, out, 0, false, true);
  // With case respected, the order follows character codes: capitals come before small letters,
  // and "Track 10" comes before "Track 2" because '1' is less than '2'. Digits are not read as
  // numbers.
  EXPECT_EQ(Leaves(out), (std::vector<std::string>{"A.txt", "Track 10.wav", "Track 2.wav", "a.wav", "b.txt"}));

  out.clear();
  KCStFolderIterator::GetFilePathVectorFromFolderSortByName(scratch.path(), all, out, 0, false, false);
  std::vector<std::string> got = Leaves(out);
  // Sorting goes by the name without its extension, so with case ignored these two tie and may
  // come in either order. Sorting the pair here makes the comparison below stable.
  std::sort(got.begin(), got.begin() + 2);  // A and a have no order between them
  EXPECT_EQ(got, (std::vector<std::string>{"A.txt", "a.wav", "b.txt", "Track 10.wav", "Track 2.wav"}));

  std::vector<KCStPath> onlyWav;
  // The extension is matched without regard to case, so ".WAV" picks up the .wav files.
  KCStFolderIterator::GetFilePathVectorFromFolderSortByName(scratch.path(), k::FM::OnlyFilesWithExtension(".WAV"),
                                                            onlyWav, 0, false, true);
  EXPECT_EQ(Leaves(onlyWav), (std::vector<std::string>{"Track 10.wav", "Track 2.wav", "a.wav"}));
}

TEST(ListOrder, ReadsTheSequencesOfEveryDocument) {
  // Names are collected from the "List Order" sequence of each document in the stream. An entry
  // that is not plain text becomes an empty name and so keeps its place. A document without such a
  // sequence is skipped without an error. Broken YAML fails as a whole: in the last row the first
  // document is fine, but its "a" is not delivered either.
  struct Case {
    const char* yaml;
    int code;
    std::vector<std::string> names;
  } const cases[] = {
      {"List Order:\n  - Vocal Chain.xps\n  - Drums\n  - Bass.xps\n",
       k::eNoErr,
       {"Vocal Chain.xps", "Drums", "Bass.xps"}},
      {"---\nList Order: [b]\n---\nList Order: [a, c]\n", k::eNoErr, {"b", "a", "c"}},
      {"List Order: [x, [nested], {k: v}, ~]\n", k::eNoErr, {"x", "", "", ""}},
      {"- List Order\n---\nList Order: not a list\n---\nplain\n---\nOther: [q]\n", k::eNoErr, {}},
      {"", k::eNoErr, {}},
      {"List Order: [unclosed\n", k::eFMReadFailed, {}},
      {"List Order: [a, b]]\n", k::eFMReadFailed, {}},
      {"List Order:\n  - a\n - b\n", k::eFMReadFailed, {}},
      {"{a: 1\n", k::eFMReadFailed, {}},
      {"List Order: [*undefined]\n", k::eFMReadFailed, {}},
      {"\t- tab\n:\n", k::eFMReadFailed, {}},
      // A token no document can start with: refused, where loading alone would loop for ever.
      {",", k::eFMReadFailed, {}},
      {"List Order: [a]\n---\n, x\n", k::eFMReadFailed, {}},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.yaml);
    // The entry present beforehand shows two things: names are appended, and a failed read leaves
    // the vector as it was.
    Names names{"before"};
    EXPECT_EQ(KCStFolderIterator::ReadItemOrderFromIstream(in, names), c.code) << c.yaml;
    std::vector<std::string> expected{"before"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(Strings(names), expected) << c.yaml;
  }
  // Deep nesting is refused, not a stack overflow.
  std::istringstream deep("List Order: " + std::string(100000, '[') + "\n");
  Names names;
  EXPECT_EQ(KCStFolderIterator::ReadItemOrderFromIstream(deep, names), k::eFMReadFailed);

  // Names keep 255 characters.
  std::istringstream longName("List Order: [" + std::string(300, 'n') + "]\n");
  // A name of 300 characters is cut to 255 and still counts as success. The list holds one name
  // afterwards, so the refused deep document above has added nothing.
  EXPECT_EQ(KCStFolderIterator::ReadItemOrderFromIstream(longName, names), k::eNoErr);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].size(), 255u);
}

TEST(ListOrder, OrdersTheFolder) {
  fstest::ScratchFolder scratch;
  for (const char* leaf : {"Bass.xps", "Drums", "Keys.xps"}) scratch.write(leaf, "x");
  // This list holds the awkward cases: a name with no file, one that differs in case, and one
  // given twice. These three are ignored, so Drums and Bass.xps lead, and Keys.xps follows because
  // it is not named.
  scratch.write("order.yaml", "List Order:\n  - Drums\n  - Missing\n  - bass.xps\n  - Bass.xps\n  - Drums\n");
  Everything all;
  std::vector<KCStPath> out;
  EXPECT_EQ(
      KCStFolderIterator::GetFilePathVectorFromFolderWithSettingsFile(scratch.path(), all, out, "order.yaml", true),
      k::eNoErr);
  // The settings file lies in the folder as well, but it is left out of the listing.
  EXPECT_EQ(Leaves(out), (std::vector<std::string>{"Drums", "Bass.xps", "Keys.xps"}));

  // An unreadable settings file: the code, and the listing sorted by name alone.
  scratch.write("order.yaml", "List Order: [Keys.xps\n");
  out.clear();
  EXPECT_EQ(
      KCStFolderIterator::GetFilePathVectorFromFolderWithSettingsFile(scratch.path(), all, out, "order.yaml", true),
      k::eFMReadFailed);
  EXPECT_EQ(Leaves(out), (std::vector<std::string>{"Bass.xps", "Drums", "Keys.xps"}));

  // Without a settings file.
  out.clear();
  EXPECT_EQ(
      KCStFolderIterator::GetFilePathVectorFromFolderWithSettingsFile(scratch.path(), all, out, "none.yaml", true),
      k::eNoErr);
  // The order.yaml written above is still there. As it is not the settings file of this call, it
  // is listed like the other three entries.
  EXPECT_EQ(out.size(), 4u);
}

TEST(ListOrder, OrderItemsInFolderMovesEachNamedItemOnce) {
  fstest::ScratchFolder scratch;
  std::vector<KCStPath> items;
  for (const char* leaf : {"a", "b", "c", "d", "b"}) items.push_back(scratch.path(leaf));
  items[4] = scratch.path("x/b");  // a second item with the leaf b
  // Each name takes the first item with that leaf that has not been placed yet. So d comes first,
  // the first b takes "b", the next b takes "x/b", and zz, the second d and the last b find
  // nothing. The unnamed a and c follow in their old order.
  KCStFolderIterator::OrderItemsInFolder(Names{"d", "b", "zz", "d", "b", "b"}, items);
  EXPECT_EQ(Relative(scratch, items), (std::vector<std::string>{"d", "b", "x/b", "a", "c"}));
  // Without names the items stay exactly as they are.
  KCStFolderIterator::OrderItemsInFolder(Names{}, items);
  EXPECT_EQ(Relative(scratch, items), (std::vector<std::string>{"d", "b", "x/b", "a", "c"}));
}

TEST(FolderTree, NumbersFilesAndFolders) {
  fstest::ScratchFolder scratch;
  scratch.write("f1", "x");
  scratch.write("D/f2", "x");
  scratch.write("D/f3", "x");
  scratch.write("f4", "x");
  scratch.write("order", "List Order: [f1, D, f4]\n");
  scratch.write("D/order", "List Order: [f2, f3]\n");
  std::vector<k::FM::SFolderItem> tree;
  // The settings file name applies at each level: the root and D have their own "order" file, and
  // neither file appears as an item. That is why the root has three entries and D has two.
  EXPECT_EQ(KCStFolderIterator::GetFolderTree(scratch.path(), Everything(), tree, "order", false), k::eNoErr);
  ASSERT_EQ(tree.size(), 3u);
  EXPECT_EQ(tree[1].isFolder, 1);
  EXPECT_EQ(std::string_view(tree[1].name), "D");
  ASSERT_EQ(tree[1].subItems.size(), 2u);
  // Items carry -1 until SetIDsAndGetFlatFolderList numbers them.
  EXPECT_EQ(tree[0].id, -1);

  std::vector<KCStPath> flat;
  int next = 0;
  // Files are numbered from next while the walk goes down into folders: f1 is 0, f2 and f3 inside
  // D are 1 and 2, and f4 is 3. D gets an id from a separate range and uses up no file number, so
  // next ends at 4, the first free one.
  KCStFolderIterator::SetIDsAndGetFlatFolderList(tree, flat, next);
  EXPECT_EQ(tree[0].id, 0);
  EXPECT_EQ(tree[1].id, 50001);
  EXPECT_EQ(tree[1].subItems[0].id, 1);
  EXPECT_EQ(tree[1].subItems[1].id, 2);
  EXPECT_EQ(tree[2].id, 3);
  EXPECT_EQ(next, 4);
  // The flat list holds files without folders, and a file's position in it equals its id, since
  // counting began at 0 with an empty list.
  EXPECT_EQ(Relative(scratch, flat), (std::vector<std::string>{"f1", "D/f2", "D/f3", "f4"}));
}

}  // namespace
