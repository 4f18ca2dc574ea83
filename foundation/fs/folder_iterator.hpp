// Listing folders: a cursor over one folder (free functions and KCStFolderIterator),
// filtered and recursive listings, listings sorted by base name, listings whose order a
// "List Order" settings file in the folder fixes, and folder trees with identifiers.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

#include <basalt/fs/path.hpp>
#include <basalt/text/fixed_string.hpp>

namespace kvKorvoV17_10_14::FM {

// Cursor functions. The cursor is an open walk, null when none; items are new references
// (folder + entry name) owned by the caller. Entries come in the order the system gives
// them, hidden ones included, "." and ".." never.
int FindFirstFolderItem(KTPathType* folder, void*& cursor, KTPathType*& item) noexcept;
// eFMEndOfFolder at the end, with the walk closed and the cursor null.
int FindNextFolderItem(void*& cursor, KTPathType*& item) noexcept;
int DisposeFolderIterator(void*& cursor) noexcept;

// true = keep the item.
class FileFilterFunctor {
 public:
  virtual ~FileFilterFunctor() = default;
  virtual bool operator()(const KCStPath& path) const = 0;
};

// Existing non-folders that are not links and whose leaf ends with the extension in any
// letter case. The text is not copied: it must outlive the filter.
class OnlyFilesWithExtension : public FileFilterFunctor {
 public:
  explicit OnlyFilesWithExtension(std::string_view extension) noexcept : m_extension(extension) {}
  bool operator()(const KCStPath& path) const override;
  std::string_view GetExtension() const noexcept { return m_extension; }

 private:
  std::string_view m_extension;
};

// One node of a folder tree.
struct SFolderItem {
  int isFolder = 0;              // 1 for a folder
  int id = -1;                   // set by SetIDsAndGetFlatFolderList
  fstr::fstring_base<255> name;  // base name
  KCStPath path;
  std::vector<SFolderItem> subItems;  // folders only
};

// A walk over one folder: while (it.GetNextFolderItem(item)) visits every entry once.
// Its error is eNoErr, eFMEndOfFolder after the last item, or what stopped the walk.
class KCStFolderIterator : public KUValidatable {
 public:
  explicit KCStFolderIterator(const KCStPath& folder) noexcept;
  ~KCStFolderIterator() override;
  KCStFolderIterator(const KCStFolderIterator&) = delete;
  KCStFolderIterator& operator=(const KCStFolderIterator&) = delete;

  bool GetNextFolderItem(KCStPath& out) noexcept;

  // Listings append to their output and never empty it first. Depth 0 lists the folder
  // alone; sub-folders are descended (depth-first, pre-order) whether the filter kept them or not.
  static int GetFilePathVectorFromFolder(const KCStPath& folder, const FileFilterFunctor& filter,
                                         std::vector<KCStPath>& out, unsigned depth, bool followLinks) noexcept;
  // Then sorts the whole output by base name (strcmp or strcasecmp order).
  static int GetFilePathVectorFromFolderSortByName(const KCStPath& folder, const FileFilterFunctor& filter,
                                                   std::vector<KCStPath>& out, unsigned depth, bool followLinks,
                                                   bool caseSensitive) noexcept;
  // The folder sorted by name, the items that the settings file names first, in its order;
  // the settings file itself is left out. eFMReadFailed when that file cannot be read.
  static int GetFilePathVectorFromFolderWithSettingsFile(const KCStPath& folder, const FileFilterFunctor& filter,
                                                         std::vector<KCStPath>& out, std::string_view settingsName,
                                                         bool caseSensitive) noexcept;
  static int GetFolderTree(const KCStPath& folder, const FileFilterFunctor& filter, std::vector<SFolderItem>& out,
                           std::string_view settingsName, bool caseSensitive) noexcept;
  // Files get next, next + 1, ... in tree order and go into flat; a folder gets 50000 above
  // the number of the first file after it.
  static void SetIDsAndGetFlatFolderList(std::vector<SFolderItem>& tree, std::vector<KCStPath>& flat,
                                         int& next) noexcept;
  // Moves the items whose leaves the names give, in the names' order, to the front;
  // the others keep their order after them.
  static void OrderItemsInFolder(const std::vector<fstr::fstring_base<255>>& names,
                                 std::vector<KCStPath>& items) noexcept;
  static int ParseSettingsFile(const KCStPath& file, std::vector<fstr::fstring_base<255>>& names) noexcept;
  // Appends the "List Order" names of every document; eFMReadFailed for anything that is not YAML.
  static int ReadItemOrderFromIstream(std::istream& in, std::vector<fstr::fstring_base<255>>& names) noexcept;
  static bool IsFolderEmpty(const KCStPath& folder, const FileFilterFunctor& filter) noexcept;

 private:
  KCStPath m_current;
  void* m_cursor = nullptr;
};

}  // namespace kvKorvoV17_10_14::FM
