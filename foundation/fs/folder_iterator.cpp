#include <basalt/fs/folder_iterator.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>
#include <boost/filesystem/operations.hpp>

#include <basalt/fs/open_files.hpp>

#include "fs_internal.hpp"

namespace kvKorvoV17_10_14::FM {

namespace fs = boost::filesystem;
using Names = std::vector<fstr::fstring_base<255>>;

namespace {

constexpr std::size_t kLeafCapacity = 255;

// One open walk: the folder read with readdir, which also says what each entry is, so that
// a listing need not ask the file system again (the path library's iterator does not keep it).
struct FolderWalk {
  DIR* dir = nullptr;
  std::string path;  // the folder's text followed by "/"
  std::size_t folderLength = 0;
  unsigned char type = DT_UNKNOWN;  // of the entry last handed out

  ~FolderWalk() {
    if (dir != nullptr) ::closedir(dir);
  }
};

// Advances to the next entry other than "." and ".." and hands it out as a new reference:
// the folder's path with the name appended is already absolute and normal, so it is taken as
// it is. eFMEndOfFolder at the end.
int NextItem(FolderWalk& walk, KTPathType*& item) {
  for (;;) {
    errno = 0;
    const struct dirent* entry = ::readdir(walk.dir);
    if (entry == nullptr) return errno == 0 ? eFMEndOfFolder : detail::CodeFromErrno(errno);
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    walk.type = entry->d_type;
    walk.path.resize(walk.folderLength);
    walk.path.append(name);
    item = detail::AdoptPath(fs::path(walk.path));
    return eNoErr;
  }
}

int Close(void*& cursor, int code) noexcept {
  delete static_cast<FolderWalk*>(cursor);
  cursor = nullptr;
  return code;
}

std::string_view TextOf(const KCStPath& path) noexcept {
  KTPathType* ref = path.GetPathRef();
  return ref == nullptr ? std::string_view() : std::string_view(detail::PathOf(ref).native());
}

std::string_view LeafOf(const KCStPath& path) noexcept {
  return detail::LeafView(TextOf(path)).substr(0, kLeafCapacity);
}

std::string_view BaseOf(const KCStPath& path) noexcept {
  return detail::BaseView(detail::LeafView(TextOf(path))).substr(0, kLeafCapacity);
}

unsigned char AsciiLower(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// strcasecmp order (C locale) on views.
int CaseInsensitiveCompare(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i]));
    const unsigned char cb = AsciiLower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Sorts by base name. The base names are taken once, as views into the references'
// texts (which stay in place while the objects move), and the objects are moved once.
void SortByBaseName(std::vector<KCStPath>& items, std::size_t from, bool caseSensitive) {
  struct Key {
    std::string_view base;
    std::size_t index;
  };
  std::vector<Key> keys;
  keys.reserve(items.size() - from);
  for (std::size_t i = from; i < items.size(); ++i) keys.push_back({BaseOf(items[i]), i});
  if (caseSensitive)
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.base.compare(b.base) < 0; });
  else
    std::sort(keys.begin(), keys.end(),
              [](const Key& a, const Key& b) { return CaseInsensitiveCompare(a.base, b.base) < 0; });
  std::vector<KCStPath> sorted;
  sorted.reserve(items.size());
  for (std::size_t i = 0; i < from; ++i) sorted.push_back(std::move(items[i]));
  for (const Key& key : keys) sorted.push_back(std::move(items[key.index]));
  items.swap(sorted);
}

// The leaf ends with the extension, letters compared without case (ASCII), both cut to 255.
bool LeafHasExtension(std::string_view leaf, std::string_view extension) noexcept {
  extension = extension.substr(0, kLeafCapacity);
  if (extension.size() > leaf.size()) return false;
  leaf.remove_prefix(leaf.size() - extension.size());
  for (std::size_t i = 0; i < leaf.size(); ++i)
    if (AsciiLower(static_cast<unsigned char>(leaf[i])) != AsciiLower(static_cast<unsigned char>(extension[i])))
      return false;
  return true;
}

// OnlyFilesWithExtension for an entry whose own type the folder read already gave: the
// same answer without asking the file system again.
bool KeepsByExtension(const OnlyFilesWithExtension& filter, const KCStPath& item, fs::file_type type) {
  switch (type) {
    case fs::status_error:
    case fs::type_unknown:
    case fs::file_not_found:
      return filter(item);
    case fs::symlink_file:
    case fs::directory_file:
      return false;
    default:
      return LeafHasExtension(LeafOf(item), filter.GetExtension());
  }
}

// What the entry under the cursor is (the entry itself, not followed), as the folder read
// gave it; status_error when the file system does not say.
fs::file_type EntryType(void* cursor) noexcept {
  switch (static_cast<const FolderWalk*>(cursor)->type) {
    case DT_REG:
      return fs::regular_file;
    case DT_DIR:
      return fs::directory_file;
    case DT_LNK:
      return fs::symlink_file;
    case DT_BLK:
      return fs::block_file;
    case DT_CHR:
      return fs::character_file;
    case DT_FIFO:
      return fs::fifo_file;
    case DT_SOCK:
      return fs::socket_file;
    default:
      return fs::status_error;
  }
}

void ListInto(const KCStPath& folder, const FileFilterFunctor& filter, std::vector<KCStPath>& out, unsigned depth,
              bool followLinks) {
  const auto* byExtension = dynamic_cast<const OnlyFilesWithExtension*>(&filter);
  void* cursor = nullptr;
  struct Closer {
    void*& cursor;
    ~Closer() { DisposeFolderIterator(cursor); }
  } closer{cursor};
  KTPathType* ref = nullptr;
  for (int code = FindFirstFolderItem(folder.GetPathRef(), cursor, ref); code == eNoErr;
       code = FindNextFolderItem(cursor, ref)) {
    KCStPath item;
    item.TakeOver(ref);
    const bool keep = byExtension != nullptr ? KeepsByExtension(*byExtension, item, EntryType(cursor)) : filter(item);
    if (depth != 0 && item.IsFolder(followLinks)) {
      if (keep) out.push_back(item);
      ListInto(item, filter, out, depth - 1, false);
    } else if (keep) {
      out.push_back(std::move(item));
    }
  }
}

// Walks the documents of a YAML stream without building them and says whether each one
// moved the parser on. The library's LoadAll loops for ever, making empty documents without
// end, on a stream whose next token no document can start with (a "," at the top level).
class DocumentStarts : public YAML::EventHandler {
 public:
  bool stuck = false;

  void OnDocumentStart(const YAML::Mark& mark) override {
    stuck = stuck || mark.pos == m_last;
    m_last = mark.pos;
  }
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}

 private:
  int m_last = -1;
};

// Throws the parse errors that loading would throw.
bool ParsesWithProgress(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  DocumentStarts starts;
  while (!starts.stuck && parser.HandleNextDocument(starts)) {}
  return !starts.stuck;
}

}  // namespace

int FindFirstFolderItem(KTPathType* folder, void*& cursor, KTPathType*& item) noexcept {
  cursor = nullptr;
  item = nullptr;
  if (!IsFolder(folder)) return eFMIsNotAFolder;
  try {
    auto* walk = new FolderWalk;
    cursor = walk;
    const int fd = ::open(detail::CStrOf(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Close(cursor, detail::CodeFromErrno(errno));
    walk->dir = ::fdopendir(fd);
    if (walk->dir == nullptr) {
      const int err = errno;
      ::close(fd);
      return Close(cursor, detail::CodeFromErrno(err));
    }
    walk->path = detail::PathOf(folder).native();
    if (walk->path.empty() || walk->path.back() != '/') walk->path.push_back('/');
    walk->folderLength = walk->path.size();
    const int code = NextItem(*walk, item);
    return code == eNoErr ? code : Close(cursor, code);
  } catch (const std::bad_alloc&) {
    return Close(cursor, eMemOutOfMemory);
  } catch (...) {
    return Close(cursor, eGenericErr);
  }
}

int FindNextFolderItem(void*& cursor, KTPathType*& item) noexcept {
  item = nullptr;
  if (cursor == nullptr) return eFMEndOfFolder;
  try {
    const int code = NextItem(*static_cast<FolderWalk*>(cursor), item);
    return code == eNoErr ? code : Close(cursor, code);
  } catch (const std::bad_alloc&) {
    return Close(cursor, eMemOutOfMemory);
  } catch (...) {
    return Close(cursor, eGenericErr);
  }
}

int DisposeFolderIterator(void*& cursor) noexcept { return Close(cursor, eNoErr); }

bool OnlyFilesWithExtension::operator()(const KCStPath& path) const {
  // The name first, then the one status query that answers "a file and not a link" (lstat
  // tells both): a listing asks this of every entry.
  if (!path.IsUsable() || !LeafHasExtension(LeafOf(path), m_extension)) return false;
  struct stat st {};
  return ::lstat(detail::CStrOf(path.GetPathRef()), &st) == 0 && !S_ISLNK(st.st_mode) && !S_ISDIR(st.st_mode);
}

KCStFolderIterator::KCStFolderIterator(const KCStPath& folder) noexcept {
  KTPathType* first = nullptr;
  SetStatus(FindFirstFolderItem(folder.GetPathRef(), m_cursor, first));
  if (GetStatus() == eNoErr) m_current.TakeOver(first);
}

KCStFolderIterator::~KCStFolderIterator() { DisposeFolderIterator(m_cursor); }

bool KCStFolderIterator::GetNextFolderItem(KCStPath& out) noexcept {
  if (!IsValidSelf() || GetStatus() != eNoErr) return false;
  // The current item is handed over, not copied: it is replaced right after.
  out = std::move(m_current);
  KTPathType* next = nullptr;
  SetStatus(FindNextFolderItem(m_cursor, next));
  if (GetStatus() == eNoErr) m_current.TakeOver(next);
  return true;
}

int KCStFolderIterator::GetFilePathVectorFromFolder(const KCStPath& folder, const FileFilterFunctor& filter,
                                                    std::vector<KCStPath>& out, unsigned depth,
                                                    bool followLinks) noexcept {
  try {
    ListInto(folder, filter, out, depth, followLinks);
  } catch (...) {
    // Out of memory: what was listed so far stays.
  }
  return eNoErr;
}

int KCStFolderIterator::GetFilePathVectorFromFolderSortByName(const KCStPath& folder, const FileFilterFunctor& filter,
                                                              std::vector<KCStPath>& out, unsigned depth,
                                                              bool followLinks, bool caseSensitive) noexcept {
  try {
    ListInto(folder, filter, out, depth, followLinks);
    SortByBaseName(out, 0, caseSensitive);
  } catch (...) {}
  return eNoErr;
}

int KCStFolderIterator::GetFilePathVectorFromFolderWithSettingsFile(const KCStPath& folder,
                                                                    const FileFilterFunctor& filter,
                                                                    std::vector<KCStPath>& out,
                                                                    std::string_view settingsName,
                                                                    bool caseSensitive) noexcept {
  int result = eNoErr;
  try {
    std::vector<KCStPath> items;
    ListInto(folder, filter, items, 0, false);
    SortByBaseName(items, 0, caseSensitive);

    Names names;
    const KCStPath settings(folder, settingsName);
    if (settings.IsFile(false)) {
      result = ParseSettingsFile(settings, names);
      const std::string_view settingsText = TextOf(settings);
      std::erase_if(items, [&](const KCStPath& item) { return TextOf(item) == settingsText; });
    }
    OrderItemsInFolder(names, items);
    out.reserve(out.size() + items.size());
    std::move(items.begin(), items.end(), std::back_inserter(out));
  } catch (...) {
    return result == eNoErr ? eMemOutOfMemory : result;
  }
  return result;
}

int KCStFolderIterator::GetFolderTree(const KCStPath& folder, const FileFilterFunctor& filter,
                                      std::vector<SFolderItem>& out, std::string_view settingsName,
                                      bool caseSensitive) noexcept {
  try {
    std::vector<KCStPath> items;
    (void)GetFilePathVectorFromFolderWithSettingsFile(folder, filter, items, settingsName, caseSensitive);
    out.reserve(out.size() + items.size());
    for (KCStPath& path : items) {
      SFolderItem& node = out.emplace_back();
      node.name = BaseOf(path);
      node.path = std::move(path);
      if (node.path.IsFolder(false)) {
        node.isFolder = 1;
        // Sub-folders are always sorted case-sensitively.
        (void)GetFolderTree(node.path, filter, node.subItems, settingsName, true);
      }
    }
  } catch (...) {}
  return eNoErr;
}

void KCStFolderIterator::SetIDsAndGetFlatFolderList(std::vector<SFolderItem>& tree, std::vector<KCStPath>& flat,
                                                    int& next) noexcept {
  try {
    for (SFolderItem& node : tree) {
      if (node.isFolder != 0) {
        node.id = next + 50000;
        SetIDsAndGetFlatFolderList(node.subItems, flat, next);
      } else {
        node.id = next++;
        flat.push_back(node.path);
      }
    }
  } catch (...) {}
}

void KCStFolderIterator::OrderItemsInFolder(const Names& names, std::vector<KCStPath>& items) noexcept {
  if (names.empty() || items.empty()) return;
  try {
    // One pass over the items instead of one per name: the k-th item (in current order)
    // with a given leaf goes to the k-th place where the names mention that leaf, which is
    // what moving each named item to the front in turn, never moving a placed one again, gives.
    std::unordered_map<std::string_view, std::vector<std::size_t>> places;
    places.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) places[std::string_view(names[i])].push_back(i);
    std::unordered_map<std::string_view, std::size_t> used;
    std::vector<std::size_t> itemAt(names.size(), std::numeric_limits<std::size_t>::max());
    std::vector<bool> placed(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto found = places.find(LeafOf(items[i]));
      if (found == places.end()) continue;
      std::size_t& count = used[found->first];
      if (count == found->second.size()) continue;
      itemAt[found->second[count++]] = i;
      placed[i] = true;
    }
    std::vector<KCStPath> ordered;
    ordered.reserve(items.size());
    for (const std::size_t i : itemAt)
      if (i != std::numeric_limits<std::size_t>::max()) ordered.push_back(std::move(items[i]));
    for (std::size_t i = 0; i < items.size(); ++i)
      if (!placed[i]) ordered.push_back(std::move(items[i]));
    items.swap(ordered);
  } catch (...) {
    // Out of memory before anything moved: the items keep their order.
  }
}

int KCStFolderIterator::ParseSettingsFile(const KCStPath& file, Names& names) noexcept {
  try {
    std::string text;
    if (ReadFileToString(file, text) != eNoErr) return eFMReadFailed;
    std::istringstream in(std::move(text));
    return ReadItemOrderFromIstream(in, names);
  } catch (...) {
    return eFMReadFailed;
  }
}

int KCStFolderIterator::ReadItemOrderFromIstream(std::istream& in, Names& names) noexcept {
  try {
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!ParsesWithProgress(text)) return eFMReadFailed;
    std::istringstream again(text);
    Names found;
    for (const YAML::Node& document : YAML::LoadAll(again)) {
      if (!document.IsMap()) continue;
      const YAML::Node order = document["List Order"];
      if (!order.IsDefined() || !order.IsSequence()) continue;
      for (const YAML::Node& entry : order) found.emplace_back(entry.IsScalar() ? entry.Scalar() : std::string());
    }
    names.insert(names.end(), found.begin(), found.end());
    return eNoErr;
  } catch (...) {
    // Parse errors and anything else a malformed document may raise.
    return eFMReadFailed;
  }
}

bool KCStFolderIterator::IsFolderEmpty(const KCStPath& folder, const FileFilterFunctor& filter) noexcept {
  std::vector<KCStPath> items;
  (void)GetFilePathVectorFromFolder(folder, filter, items, 0, false);
  return items.empty();
}

}  // namespace kvKorvoV17_10_14::FM
