// Well-known folders, the cache mirror, bundle layout and path indicators.
//
// Each (domain, folder) pair resolves through two tables: kFolderRows says how a folder is
// found (a standard kind and a sub-path, or a rule of its own), kStandardLocations says where
// each standard kind lies on this platform per domain (the XDG base and user directories for
// the user, FHS folders for the machine). foundation/README.md shows the same mapping.
#include <basalt/fs/system_folders.hpp>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <pugixml.hpp>

#include <basalt/fs/path_ref_internal.hpp>

namespace kvKorvoV17_10_14 {
namespace fs = boost::filesystem;

namespace FM {
namespace {

// Standard kinds of folder that the platform provides per domain.
enum class Kind { kDesktop, kLibrary, kPreferences, kCaches, kAppSupport, kUserHomes, kTrash, kPictures };

// Where a standard kind lies. For the user: the XDG variable when it holds an absolute path
// (plus `below`), else the home folder plus `homeFallback`; a user-dirs.dirs key is read
// first where one is named; `fixed` wins when set. nullptr: the domain has no such folder.
struct StandardLocation {
  Kind kind;
  const char* userDirsKey;
  const char* variable;
  const char* below;
  const char* homeFallback;
  const char* userFixed;
  const char* local;
  const char* system;
};

constexpr StandardLocation kStandardLocations[] = {
    // kind                userDirsKey           variable           below     home fallback         fixed
    {Kind::kDesktop, "XDG_DESKTOP_DIR", nullptr, nullptr, "Desktop", nullptr, nullptr, nullptr},
    {Kind::kLibrary, nullptr, "XDG_DATA_HOME", "", ".local/share", nullptr, "/usr/local/share", "/usr/share"},
    {Kind::kPreferences, nullptr, "XDG_CONFIG_HOME", "", ".config", nullptr, "/etc", "/etc"},
    {Kind::kCaches, nullptr, "XDG_CACHE_HOME", "", ".cache", nullptr, "/var/cache", "/var/cache"},
    {Kind::kAppSupport, nullptr, "XDG_DATA_HOME", "", ".local/share", nullptr, "/usr/local/share", "/usr/share"},
    {Kind::kUserHomes, nullptr, nullptr, nullptr, nullptr, "/home", "/home", "/home"},
    {Kind::kTrash, nullptr, "XDG_DATA_HOME", "Trash", ".local/share/Trash", nullptr, nullptr, nullptr},
    {Kind::kPictures, "XDG_PICTURES_DIR", nullptr, nullptr, "Pictures", nullptr, nullptr, nullptr},
};

// How a folder is found.
enum class Rule {
  kStandard,    // a standard kind in the domain, then the sub-path
  kSystem,      // the folder of the operating system's own files
  kTemporary,   // user domain: standard caches + sub-path; others: the temporary folder + "TemporaryItems"
  kCurrent,     // the current working folder
  kRoot,        // user domains: home; system: the system folder; local: no such domain
  kLibraries,   // system: /usr/lib; user: home + "lib"; local: /usr/local/lib
  kFixed,       // the sub-path is the whole path
  kAutoLaunch,  // the autostart folder of the user named by USER, created when missing
  kUserCaches,  // user domain only: standard caches + sub-path
};

struct FolderRow {
  KESystemFolders folder;
  const char* name;
  Rule rule;
  Kind kind;
  const char* subPath;
  bool create;  // the standard folder itself is created when missing (never the sub-path)
};

// The macOS library's "Preferences" sub-folder is this platform's preferences kind, so the
// preference rows name that kind with the rest of their sub-path.
constexpr FolderRow kFolderRows[] = {
    {eSystemFolder, "eSystemFolder", Rule::kSystem, Kind::kLibrary, "", false},
    {eDesktopFolder, "eDesktopFolder", Rule::kStandard, Kind::kDesktop, "", false},
    {ePreferencesFolder, "ePreferencesFolder", Rule::kStandard, Kind::kPreferences, "", true},
    {eKorvoPreferencesFolder, "eKorvoPreferencesFolder", Rule::kStandard, Kind::kPreferences, "Korvo Preferences",
     true},
    {eTemporaryFolder, "eTemporaryFolder", Rule::kTemporary, Kind::kCaches, "Korvo/Temp", true},
    {eTrashFolder, "eTrashFolder", Rule::kStandard, Kind::kTrash, "", false},
    {eCurrentFolder, "eCurrentFolder", Rule::kCurrent, Kind::kLibrary, "", false},
    {eRootFolder, "eRootFolder", Rule::kRoot, Kind::kLibrary, "", false},
    {eLibrariesFolder, "eLibrariesFolder", Rule::kLibraries, Kind::kLibrary, "", false},
    {eAudioComponentsFolder, "eAudioComponentsFolder", Rule::kStandard, Kind::kLibrary, "Audio/Plug-Ins/Components",
     false},
    {eCacheFolder, "eCacheFolder", Rule::kStandard, Kind::kCaches, "", true},
    {eKorvoCacheFolder, "eKorvoCacheFolder", Rule::kStandard, Kind::kCaches, "Korvo", true},
    {eAppDataFolder, "eAppDataFolder", Rule::kStandard, Kind::kAppSupport, "", true},
    {eKorvoAppDataFolder, "eKorvoAppDataFolder", Rule::kStandard, Kind::kAppSupport, "Korvo", true},
    {eSharedUserDataFolder, "eSharedUserDataFolder", Rule::kStandard, Kind::kUserHomes, "Shared", false},
    {eKorvoSharedUserDataFolder, "eKorvoSharedUserDataFolder", Rule::kStandard, Kind::kUserHomes, "Shared/Korvo",
     false},
    {eKorvoOrvelleFolder, "eKorvoOrvelleFolder", Rule::kStandard, Kind::kPreferences, "Korvo Orvelle", false},
    {eKorvoPreferencesFolder2, "eKorvoPreferencesFolder2", Rule::kStandard, Kind::kPreferences, "Korvo Audio", true},
    {eKorvoLocalServerConfigFolder, "eKorvoLocalServerConfigFolder", Rule::kStandard, Kind::kAppSupport,
     "Korvo Audio/Korvo Local Server", true},
    {eKorvoPluginServerConfigFolder, "eKorvoPluginServerConfigFolder", Rule::kStandard, Kind::kAppSupport,
     "Korvo Audio/Korvo Plugin Server/V17", true},
    {eKorvoUserLogsFolder, "eKorvoUserLogsFolder", Rule::kStandard, Kind::kLibrary, "Logs/Korvo Audio", true},
    {eKorvoBoostSharedMemoryDir, "eKorvoBoostSharedMemoryDir", Rule::kFixed, Kind::kLibrary,
     "/tmp/boost_korvo_interprocess", false},
    {eAutoLaunchOnStartUpFolder, "eAutoLaunchOnStartUpFolder", Rule::kAutoLaunch, Kind::kLibrary, "", false},
    {eVST3PluginsFolder, "eVST3PluginsFolder", Rule::kStandard, Kind::kLibrary, "Audio/Plug-Ins/VST3", true},
    {eVST3PresetsFolder, "eVST3PresetsFolder", Rule::kStandard, Kind::kLibrary, "Audio/Presets", true},
    {eKorvoVST3CacheFolder, "eKorvoVST3CacheFolder", Rule::kUserCaches, Kind::kCaches, "KorvoVST3Cache", true},
    {ePicturesFolder, "ePicturesFolder", Rule::kStandard, Kind::kPictures, "", false},
};
static_assert(std::size(kFolderRows) == 27);

// The operating system's own files (the system root's "System" folder elsewhere).
constexpr const char* kSystemFilesFolder = "/usr";
// Below a user's home: where programs to start at log-in are named.
constexpr const char* kAutostartBelowHome = ".config/autostart";

enum class DomainClass { kSystem, kLocal, kUser };

DomainClass ClassOf(KEFoldersDomain domain) noexcept {
  switch (domain) {
    case eSystemDomain:
      return DomainClass::kSystem;
    case eLocalDomain:
    case eLocalDomainAlternative:
      return DomainClass::kLocal;
    default:
      return DomainClass::kUser;
  }
}

bool IsAbsoluteText(const char* text) noexcept { return text != nullptr && text[0] == '/'; }

// The user's home: HOME when absolute, else the password database.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); IsAbsoluteText(home)) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      IsAbsoluteText(found->pw_dir))
    return found->pw_dir;
  return {};
}

std::string ConfigHome(const std::string& home) {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); IsAbsoluteText(config)) return config;
  return home + "/.config";
}

// A value of user-dirs.dirs (KEY="$HOME/Desktop" or KEY="/abs"), or "" when not set there.
std::string UserDirsValue(const std::string& home, const char* key) {
  std::ifstream file(ConfigHome(home) + "/user-dirs.dirs");
  const std::string prefix = std::string(key) + "=\"";
  std::string line;
  // The file is a few lines long; a stray huge one is not read further.
  for (int lines = 0; lines < 1000 && std::getline(file, line); ++lines) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t end = line.find('"', prefix.size());
    if (end == std::string::npos) return {};
    std::string value = line.substr(prefix.size(), end - prefix.size());
    if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) return home + value.substr(5);
    return value.empty() || value[0] != '/' ? std::string() : value;
  }
  return {};
}

// Creates the folder and its missing ancestors with mode; failures are left to the caller's
// later use of the folder to report.
void CreateFolderChain(const std::string& folder, mode_t mode) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return;
    if (slash == std::string::npos) return;
  }
}

// The folder of a standard kind in a domain; "" when the domain has none.
std::string StandardFolder(Kind kind, DomainClass domain, bool create) {
  const StandardLocation* location = nullptr;
  for (const StandardLocation& l : kStandardLocations)
    if (l.kind == kind) location = &l;
  if (location == nullptr) return {};

  std::string folder;
  if (domain == DomainClass::kSystem || domain == DomainClass::kLocal) {
    const char* text = domain == DomainClass::kSystem ? location->system : location->local;
    if (text == nullptr) return {};
    folder = text;
    if (create) CreateFolderChain(folder, 0755);
    return folder;
  }
  if (location->userFixed != nullptr) return location->userFixed;
  const std::string home = HomeFolder();
  if (home.empty()) return {};
  if (location->userDirsKey != nullptr) {
    folder = UserDirsValue(home, location->userDirsKey);
    if (folder.empty())
      if (const char* value = std::getenv(location->userDirsKey); IsAbsoluteText(value)) folder = value;
  } else if (const char* value = std::getenv(location->variable); IsAbsoluteText(value)) {
    folder = std::string(value) + (*location->below != '\0' ? "/" : "") + location->below;
  }
  if (folder.empty()) folder = home + "/" + location->homeFallback;
  // The per-user folders are private to their user.
  if (create) CreateFolderChain(folder, 0700);
  return folder;
}

// The home folder of the user that USER names, from the password database.
int AutoLaunchFolder(std::string& folder) {
  const char* user = std::getenv("USER");
  if (user == nullptr || *user == '\0') return eSysNoEnvironmentVariable;
  // A user name is one path element; anything else would lead the folder elsewhere.
  if (std::strchr(user, '/') != nullptr || std::strcmp(user, ".") == 0 || std::strcmp(user, "..") == 0)
    return eFMWrongParameters;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  std::string home = "/home/" + std::string(user);
  if (::getpwnam_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      IsAbsoluteText(found->pw_dir))
    home = found->pw_dir;
  folder = home + "/" + kAutostartBelowHome;
  boost::system::error_code ec;
  if (!fs::is_directory(folder, ec)) ::mkdir(folder.c_str(), 0700);  // one level, errors ignored
  return eNoErr;
}

int ResolveFolder(const FolderRow& row, KEFoldersDomain domain, std::string& folder) {
  const DomainClass domainClass = ClassOf(domain);
  switch (row.rule) {
    case Rule::kSystem:
      folder = kSystemFilesFolder;
      return eNoErr;
    case Rule::kCurrent: {
      boost::system::error_code ec;
      const fs::path current = fs::current_path(ec);
      if (ec) return detail::PathLibraryErrorCode(ec);
      folder = current.native();
      return eNoErr;
    }
    case Rule::kRoot:
      if (domainClass == DomainClass::kLocal) return eFMNoSuchDomain;
      folder = domainClass == DomainClass::kSystem ? std::string(kSystemFilesFolder) : HomeFolder();
      return folder.empty() ? eFMNoSuchSystemFolder : eNoErr;
    case Rule::kLibraries:
      if (domainClass == DomainClass::kSystem)
        folder = "/usr/lib";
      else if (domainClass == DomainClass::kLocal)
        folder = "/usr/local/lib";
      else if (const std::string home = HomeFolder(); !home.empty())
        folder = home + "/lib";
      return folder.empty() ? eFMNoSuchSystemFolder : eNoErr;
    case Rule::kFixed:
      folder = row.subPath;
      return eNoErr;
    case Rule::kAutoLaunch:
      return AutoLaunchFolder(folder);
    case Rule::kTemporary:
      if (domain != eUserDomain) {
        boost::system::error_code ec;
        const fs::path temporary = fs::temp_directory_path(ec);
        folder = (ec ? std::string("/tmp") : temporary.native()) + "/TemporaryItems";
        return eNoErr;
      }
      break;
    case Rule::kUserCaches:
      if (domain != eUserDomain) return eFMNoSuchSystemFolder;
      break;
    case Rule::kStandard:
      break;
  }
  folder = StandardFolder(row.kind, domainClass, row.create);
  if (folder.empty()) return eFMNoSuchSystemFolder;
  if (*row.subPath != '\0') folder = (fs::path(folder) / row.subPath).native();
  return eNoErr;
}

// Reads the executable's name from the bundle's Info.plist: 1 no readable plist, 0 no name.
int ReadBundleExecutableName(const std::string& plist, std::string& name) {
  pugi::xml_document document;
  if (!document.load_file(plist.c_str())) return 1;
  const pugi::xml_node dict = document.child("plist").child("dict");
  if (!dict) return 1;
  for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
    if (std::strcmp(key.child_value(), "CFBundleExecutable") != 0) continue;
    const pugi::xml_node value = key.next_sibling();
    if (std::strcmp(value.name(), "string") == 0) name = value.child_value();
    return 0;
  }
  return 0;
}

// The executable folder is reached in two steps, as its two elements are named apart.
int BundleSubFolder(KTPathType* bundle, std::initializer_list<std::string_view> steps, KTPathType*& out) noexcept {
  if (bundle == nullptr) return eMemNullPointer;
  KTPathType* path = nullptr;
  int code = CreatePathRef(bundle, {}, path);
  for (std::string_view step : steps)
    if (code == eNoErr) code = CreatePathRef(path, step, path);
  if (code != eNoErr) {
    DisposePathRef(path);
    return code;
  }
  if (out == bundle) DisposePathRef(out);
  out = path;
  return eNoErr;
}

template <typename F>
int IntoPathObject(const KCStPath& bundle, KCStPath& out, F function) noexcept {
  KTPathType* ref = nullptr;
  const int code = function(bundle.GetPathRef(), ref);
  if (code == eNoErr) out.TakeOver(ref);
  return code;
}

struct Indicator {
  const char* indicator;
  const char* folder;
};

constexpr Indicator kIndicators[] = {
    {"MainInstallationFolder", "Korvo"},      {"MainPluginFolder", "Korvo Plugins"},
    {"V9PluginFolder", "Korvo Plugins V9"},   {"V10PluginFolder", "Korvo Plugins V10"},
    {"V11PluginFolder", "Korvo Plugins V11"}, {"V12PluginFolder", "Korvo Plugins V12"},
    {"V13PluginFolder", "Korvo Plugins V13"}, {"V14PluginFolder", "Korvo Plugins V14"},
    {"V15PluginFolder", "Korvo Plugins V15"}, {"V16PluginFolder", "Korvo Plugins V16"},
    {"V17PluginFolder", "Korvo Plugins V17"},
};

const Indicator* FindIndicator(const char* indicator) noexcept {
  if (indicator == nullptr) return nullptr;
  const std::string_view cut = std::string_view(indicator).substr(0, 63);
  for (const Indicator& entry : kIndicators)
    if (cut == entry.indicator) return &entry;
  return nullptr;
}

constexpr const char* kDomainNames[] = {"eSystemDomain", "eLocalDomain", "eUserDomain", "eUserLocalDomain",
                                        "eLocalDomainAlternative"};

}  // namespace

const char* KEFoldersDomainName(KEFoldersDomain domain) noexcept {
  const auto index = static_cast<unsigned>(domain);
  return index < std::size(kDomainNames) ? kDomainNames[index] : "Unknown Folder Domain";
}

const char* KESystemFoldersName(KESystemFolders folder) noexcept {
  const auto index = static_cast<unsigned>(folder);
  return index < std::size(kFolderRows) ? kFolderRows[index].name : "Unknown System Folder";
}

int CreateSystemFolderPathRef(KEFoldersDomain domain, KESystemFolders folder, KTPathType*& out) noexcept {
  out = nullptr;
  if (static_cast<unsigned>(domain) > 4) return eFMNoSuchDomain;
  if (static_cast<unsigned>(folder) > 26) return eFMNoSuchSystemFolder;
  try {
    std::string text;
    const int code = ResolveFolder(kFolderRows[folder], domain, text);
    if (code != eNoErr) return code;
    return CreatePathRefFromString(text, out, true);
  } catch (const std::bad_alloc&) {
    return eMemNewFailed;
  } catch (...) {
    return eExceptionErr;
  }
}

// The cache mirror

std::uint64_t KUStringHash64(std::string_view text) noexcept {
  // Unaligned little-endian loads, as the reference algorithm reads its words.
  const auto load64 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  const auto load32 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  constexpr std::uint64_t k0 = 0xc3a5c85c97cb3127ULL, k1 = 0xb492b66fbe98f273ULL, k2 = 0x9ae16a3b2f90404fULL,
                          k3 = 0xc949d7c7509e6557ULL;
  const auto rotate = [](std::uint64_t v, int shift) { return shift == 0 ? v : (v >> shift) | (v << (64 - shift)); };
  const auto shiftMix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const auto hash16 = [](std::uint64_t u, std::uint64_t v) {
    constexpr std::uint64_t mul = 0x9ddfea08eb382d69ULL;
    std::uint64_t a = (u ^ v) * mul;
    a ^= a >> 47;
    std::uint64_t b = (v ^ a) * mul;
    b ^= b >> 47;
    return b * mul;
  };
  struct Pair {
    std::uint64_t first, second;
  };
  const auto weak32 = [&](const char* p, std::uint64_t a, std::uint64_t b) {
    const std::uint64_t w = load64(p), x = load64(p + 8), y = load64(p + 16), z = load64(p + 24);
    a += w;
    b = rotate(b + a + z, 21);
    const std::uint64_t c = a;
    a += x;
    a += y;
    b += rotate(a, 44);
    return Pair{a + z, b + c};
  };

  const char* s = text.data();
  std::uint64_t len = text.size();
  if (len <= 16) {
    if (len > 8) {
      const std::uint64_t a = load64(s), b = load64(s + len - 8);
      // Here len is 9..16, so the rotation is by at least one.
      return hash16(a, rotate(b + len, static_cast<int>(len))) ^ b;
    }
    if (len >= 4) {
      const std::uint32_t a = load32(s), b = load32(s + len - 4);
      // The shift stays 32-bit, as in the reference library's stable form.
      return hash16(len + static_cast<std::uint32_t>(a << 3), b);
    }
    if (len > 0) {
      const auto a = static_cast<unsigned char>(s[0]);
      const auto b = static_cast<unsigned char>(s[len >> 1]);
      const auto c = static_cast<unsigned char>(s[len - 1]);
      const std::uint32_t y = static_cast<std::uint32_t>(a) + (static_cast<std::uint32_t>(b) << 8);
      const auto z = static_cast<std::uint32_t>(len + (static_cast<std::uint32_t>(c) << 2));
      return shiftMix(y * k2 ^ z * k3) * k2;
    }
    return k2;
  }
  if (len <= 32) {
    const std::uint64_t a = load64(s) * k1, b = load64(s + 8), c = load64(s + len - 8) * k2,
                        d = load64(s + len - 16) * k0;
    return hash16(rotate(a - b, 43) + rotate(c, 30) + d, a + rotate(b ^ k3, 20) - c + len);
  }
  if (len <= 64) {
    std::uint64_t z = load64(s + 24);
    std::uint64_t a = load64(s) + (len + load64(s + len - 16)) * k0;
    std::uint64_t b = rotate(a + z, 52);
    std::uint64_t c = rotate(a, 37);
    a += load64(s + 8);
    c += rotate(a, 7);
    a += load64(s + 16);
    const std::uint64_t vf = a + z;
    const std::uint64_t vs = b + rotate(a, 31) + c;
    a = load64(s + 16) + load64(s + len - 32);
    z += load64(s + len - 8);
    b = rotate(a + z, 52);
    c = rotate(a, 37);
    a += load64(s + len - 24);
    c += rotate(a, 7);
    a += load64(s + len - 16);
    const std::uint64_t wf = a + z;
    const std::uint64_t ws = b + rotate(a, 31) + c;
    const std::uint64_t r = shiftMix((vf + ws) * k2 + (wf + vs) * k0);
    return shiftMix(r * k0 + vs) * k2;
  }
  std::uint64_t x = load64(s + len - 40);
  std::uint64_t y = load64(s + len - 16) + load64(s + len - 56);
  std::uint64_t z = hash16(load64(s + len - 48) + len, load64(s + len - 24));
  Pair v = weak32(s + len - 64, len, z);
  Pair w = weak32(s + len - 32, y + k1, x);
  x = x * k1 + load64(s);
  len = (len - 1) & ~static_cast<std::uint64_t>(63);
  do {
    x = rotate(x + y + v.first + load64(s + 8), 37) * k1;
    y = rotate(y + v.second + load64(s + 48), 42) * k1;
    x ^= w.second;
    y += v.first + load64(s + 40);
    z = rotate(z + w.first, 33) * k1;
    v = weak32(s, v.second * k1, x + w.first);
    w = weak32(s + 32, z + w.second, y + load64(s + 16));
    std::swap(z, x);
    s += 64;
    len -= 64;
  } while (len != 0);
  return hash16(hash16(v.first, w.first) + shiftMix(y) * k1 + z, hash16(v.second, w.second) + x);
}

int CreatePathRefToCacheFile(KTPathType* path, KTPathType*& out) noexcept {
  if (!IsValid(path)) return eFMIllegalPathRef;
  KTPathType* root = nullptr;
  int code = CreateSystemFolderPathRef(eUserDomain, eKorvoCacheFolder, root);
  if (code != eNoErr) return code;
  fstr::fstring_base<1023> text = GetPathAsPosixString(path);
  const std::string_view view(text);
  const std::size_t p = view.find_last_of("/\\");
  if (view.size() + root->path.native().size() >= 1024 && p != std::string_view::npos && p > 0) {
    fstr::fstring_base<1023> hashed;
    hashed.printf(static_cast<unsigned long long>(KUStringHash64(view.substr(0, p))), "%016llx");
    hashed << "/" << view.substr(p + 1);
    text = hashed;
  }
  code = CreatePathRef(root, text, root);
  if (code != eNoErr) return code;  // root was freed by the failed in-place extension
  if (out == path) DisposePathRef(out);
  out = root;
  return eNoErr;
}

KCStCachePath::KCStCachePath(const KCStPath& source) noexcept : KCStPath(source) {
  if (!IsValidSelf() || GetStatus() != eNoErr) return;
  KTPathType* mirror = nullptr;
  const int code = CreatePathRefToCacheFile(GetPathRef(), mirror);
  if (code == eNoErr)
    TakeOver(mirror);
  else
    SetStatus(code);
}

KCStCachePath::KCStCachePath(const KCStCachePath& other) noexcept : KCStPath(other) {}

KCStPathAbsoluteOrRelative::KCStPathAbsoluteOrRelative(std::string_view text) noexcept : KCStPath(text, true) {
  if (text.empty() || IsUsable()) return;
  KTPathType* current = nullptr;
  int code = CreateSystemFolderPathRef(eUserDomain, eCurrentFolder, current);
  if (code == eNoErr) code = CreatePathRef(current, text, current);
  if (code == eNoErr)
    TakeOver(current);
  else
    SetStatus(code);
}

// Path objects that start from a system folder

KCStPath::KCStPath(KEFoldersDomain domain, KESystemFolders folder) noexcept : KCStPath() {
  Set(CreateSystemFolderPathRef(domain, folder, m_ref));
}

KCStPath::KCStPath(KEFoldersDomain domain, KESystemFolders folder, std::string_view leaf) noexcept
    : KCStPath(domain, folder) {
  Set(m_ref != nullptr ? CreatePathRef(m_ref, leaf, m_ref) : eFMIllegalPathRef);
}

KCStPath::KCStPath(KEFoldersDomain domain, KESystemFolders folder, const char* leaf) noexcept
    : KCStPath(domain, folder, leaf == nullptr ? std::string_view() : std::string_view(leaf)) {}

// Bundle layout

int GetPathToBundleResourcesFolder(KTPathType* bundle, KTPathType*& out) noexcept {
  return BundleSubFolder(bundle, {"Contents/Resources"}, out);
}
int GetPathToBundleDLLFolder(KTPathType* bundle, KTPathType*& out) noexcept {
  return BundleSubFolder(bundle, {"Contents", "Linux64"}, out);
}
int GetPathToBundlePluginsFolder(KTPathType* bundle, KTPathType*& out) noexcept {
  return BundleSubFolder(bundle, {"Contents/PlugIns"}, out);
}
int GetPathToBundleLinux32Folder(KTPathType* bundle, KTPathType*& out) noexcept {
  return BundleSubFolder(bundle, {"Contents/Linux32"}, out);
}
int GetPathToBundleLinux64Folder(KTPathType* bundle, KTPathType*& out) noexcept {
  return BundleSubFolder(bundle, {"Contents/Linux64"}, out);
}

int GetPathToBundleResourcesFolder(const KCStPath& bundle, KCStPath& out) noexcept {
  return IntoPathObject(bundle, out,
                        [](KTPathType* b, KTPathType*& o) { return GetPathToBundleResourcesFolder(b, o); });
}
int GetPathToBundleDLLFolder(const KCStPath& bundle, KCStPath& out) noexcept {
  return IntoPathObject(bundle, out, [](KTPathType* b, KTPathType*& o) { return GetPathToBundleDLLFolder(b, o); });
}
int GetPathToBundlePluginsFolder(const KCStPath& bundle, KCStPath& out) noexcept {
  return IntoPathObject(bundle, out, [](KTPathType* b, KTPathType*& o) { return GetPathToBundlePluginsFolder(b, o); });
}
int GetPathToBundleLinux32Folder(const KCStPath& bundle, KCStPath& out) noexcept {
  return IntoPathObject(bundle, out, [](KTPathType* b, KTPathType*& o) { return GetPathToBundleLinux32Folder(b, o); });
}
int GetPathToBundleLinux64Folder(const KCStPath& bundle, KCStPath& out) noexcept {
  return IntoPathObject(bundle, out, [](KTPathType* b, KTPathType*& o) { return GetPathToBundleLinux64Folder(b, o); });
}

int GetPathToBundleGivenMainExecutable(const KCStPath& executable, KCStPath& bundle) noexcept {
  bundle = executable;
  bundle.AppendLevelUp(3);
  return IsBundlePath(bundle) ? eNoErr : eFMNotABundle;
}

int GetPathToBundleMainExecutable(const KCStPath& bundle, KCStPath& executable) noexcept {
  if (!IsExistingBundle(bundle)) return eFMNotABundle;
  try {
    std::string name;
    if (ReadBundleExecutableName(std::string(bundle.PathStr()) + "/Contents/Info.plist", name) != 0)
      return eFMNoBundleObject;
    // The name is one file name inside the executable folder, never a way out of it.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      return eBundleExecutableNotFound;
    KCStPath found;
    if (GetPathToBundleDLLFolder(bundle, found) != eNoErr || found.Append(name) != eNoErr || !found.IsFile(true))
      return eBundleExecutableNotFound;
    executable = std::move(found);
    return eNoErr;
  } catch (...) {
    return eMemNewFailed;
  }
}

// Path indicators

bool IsValidIndicator(const char* indicator) noexcept { return FindIndicator(indicator) != nullptr; }

int GetPathFromIndicator(const char* indicator, KCStPath& out) noexcept {
  const Indicator* entry = FindIndicator(indicator);
  if (entry == nullptr) return eSomeThingNotInitailzed;
  KCStPath path(eLocalDomain, eKorvoSharedUserDataFolder);
  path.Append(entry->folder);
  if (!path.IsUsable()) return path.GetStatus() == eNoErr ? eGenericErr : path.GetStatus();
  if (!path.IsExist()) return eFMFileNotFound;
  // The link stands where an alias file would elsewhere.
  if (path.IsFileSystemLink()) {
    const int code = path.ResolveFileSystemLink();
    if (code != eNoErr) return code;
  }
  out = std::move(path);
  return eNoErr;
}

}  // namespace FM

namespace Utils {

int GetPathToCurrentApplication(FM::KCStPath& out) noexcept {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return eNoErr;
  FM::KCStPath executable(std::string_view(buffer, static_cast<std::size_t>(n)), true);
  if (!executable.IsUsable()) return eNoErr;
  FM::KCStPath bundle;
  if (FM::GetPathToBundleGivenMainExecutable(executable, bundle) == eNoErr && bundle.IsFolder(true)) {
    out = std::move(bundle);
    return eNoErr;
  }
  if (executable.Append("..") == eNoErr) out = std::move(executable);
  return eNoErr;
}

}  // namespace Utils
}  // namespace kvKorvoV17_10_14
