#include <basalt/fs/system_folders.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
using k::KTPathType;
using k::FM::KCStPath;
using namespace k::FM;

namespace {

std::string Str(const KCStPath& p) { return std::string(std::string_view(p.PathStr())); }

struct Ref {
  KTPathType* p = nullptr;
  Ref() = default;
  explicit Ref(const std::string& text) { CreatePathRefFromString(text, p, true); }
  ~Ref() { DisposePathRef(p); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  std::string str() const { return std::string(std::string_view(GetPathAsString(p))); }
};

// A scratch folder that stands in for the home folder, with the environment that names the
// user's folders set for the test and restored afterwards.
class SystemFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    home = dir + "/home";
    temp = dir + "/tmp";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(temp.c_str(), 0755), 0);
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    oldCwd = cwd;
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    for (const char* name : {"HOME", "USER", "TMPDIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_DESKTOP_DIR", "XDG_PICTURES_DIR", "TMP", "TEMP", "TEMPDIR"}) {
      const char* value = std::getenv(name);
      saved[name] = value == nullptr ? std::nullopt : std::optional<std::string>(value);
      ::unsetenv(name);
    }
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("USER", "basalt-no-such-user", 1);
    ::setenv("TMPDIR", temp.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    EXPECT_EQ(::chdir(oldCwd.c_str()), 0);
  }
  // The path or the error code of a pair, as text.
  static std::string Resolve(int domain, int folder) {
    Ref out;
    out.p = reinterpret_cast<KTPathType*>(&out);  // reset on entry, whatever it held
    const int code =
        CreateSystemFolderPathRef(static_cast<KEFoldersDomain>(domain), static_cast<KESystemFolders>(folder), out.p);
    if (code != k::eNoErr) {
      EXPECT_EQ(out.p, nullptr);
      out.p = nullptr;
      return k::KTErrName(code);
    }
    return out.str();
  }
  const test_support::ScratchFolder scratch{"basalt-folders"};
  const std::string dir = scratch.text();
  std::string home, temp, oldCwd;
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(SystemFolders, OutOfRangePairsAreRefused) {
  EXPECT_EQ(Resolve(5, 0), "eFMNoSuchDomain");
  EXPECT_EQ(Resolve(-1, 0), "eFMNoSuchDomain");
  EXPECT_EQ(Resolve(0, 27), "eFMNoSuchSystemFolder");
  EXPECT_EQ(Resolve(0, -1), "eFMNoSuchSystemFolder");
  EXPECT_EQ(Resolve(1, 7), "eFMNoSuchDomain");
  EXPECT_EQ(Resolve(0, 25), "eFMNoSuchSystemFolder");
}

TEST_F(SystemFolders, EveryRowInEveryDomain) {
  const std::string H = home, T = temp + "/TemporaryItems", C = dir;
  const std::string none = "eFMNoSuchSystemFolder", auto_ = "/home/basalt-no-such-user/.config/autostart";
  struct Row {
    KESystemFolders folder;
    std::string user, local, system;
  };
  const Row rows[] = {
      {eSystemFolder, "/usr", "/usr", "/usr"},
      {eDesktopFolder, H + "/Desktop", none, none},
      {ePreferencesFolder, H + "/.config", "/etc", "/etc"},
      {eKorvoPreferencesFolder, H + "/.config/Korvo Preferences", "/etc/Korvo Preferences", "/etc/Korvo Preferences"},
      {eTemporaryFolder, H + "/.cache/Korvo/Temp", T, T},
      {eTrashFolder, H + "/.local/share/Trash", none, none},
      {eCurrentFolder, C, C, C},
      {eRootFolder, H, "eFMNoSuchDomain", "/usr"},
      {eLibrariesFolder, H + "/lib", "/usr/local/lib", "/usr/lib"},
      {eAudioComponentsFolder, H + "/.local/share/Audio/Plug-Ins/Components",
       "/usr/local/share/Audio/Plug-Ins/Components", "/usr/share/Audio/Plug-Ins/Components"},
      {eCacheFolder, H + "/.cache", "/var/cache", "/var/cache"},
      {eKorvoCacheFolder, H + "/.cache/Korvo", "/var/cache/Korvo", "/var/cache/Korvo"},
      {eAppDataFolder, H + "/.local/share", "/usr/local/share", "/usr/share"},
      {eKorvoAppDataFolder, H + "/.local/share/Korvo", "/usr/local/share/Korvo", "/usr/share/Korvo"},
      {eSharedUserDataFolder, "/home/Shared", "/home/Shared", "/home/Shared"},
      {eKorvoSharedUserDataFolder, "/home/Shared/Korvo", "/home/Shared/Korvo", "/home/Shared/Korvo"},
      {eKorvoOrvelleFolder, H + "/.config/Korvo Orvelle", "/etc/Korvo Orvelle", "/etc/Korvo Orvelle"},
      {eKorvoPreferencesFolder2, H + "/.config/Korvo Audio", "/etc/Korvo Audio", "/etc/Korvo Audio"},
      {eKorvoLocalServerConfigFolder, H + "/.local/share/Korvo Audio/Korvo Local Server",
       "/usr/local/share/Korvo Audio/Korvo Local Server", "/usr/share/Korvo Audio/Korvo Local Server"},
      {eKorvoPluginServerConfigFolder, H + "/.local/share/Korvo Audio/Korvo Plugin Server/V17",
       "/usr/local/share/Korvo Audio/Korvo Plugin Server/V17", "/usr/share/Korvo Audio/Korvo Plugin Server/V17"},
      {eKorvoUserLogsFolder, H + "/.local/share/Logs/Korvo Audio", "/usr/local/share/Logs/Korvo Audio",
       "/usr/share/Logs/Korvo Audio"},
      {eKorvoBoostSharedMemoryDir, "/tmp/boost_korvo_interprocess", "/tmp/boost_korvo_interprocess",
       "/tmp/boost_korvo_interprocess"},
      {eAutoLaunchOnStartUpFolder, auto_, auto_, auto_},
      {eVST3PluginsFolder, H + "/.local/share/Audio/Plug-Ins/VST3", "/usr/local/share/Audio/Plug-Ins/VST3",
       "/usr/share/Audio/Plug-Ins/VST3"},
      {eVST3PresetsFolder, H + "/.local/share/Audio/Presets", "/usr/local/share/Audio/Presets",
       "/usr/share/Audio/Presets"},
      {eKorvoVST3CacheFolder, H + "/.cache/KorvoVST3Cache", none, none},
      {ePicturesFolder, H + "/Pictures", none, none},
  };
  ASSERT_EQ(std::size(rows), 27u);
  for (const Row& row : rows) {
    SCOPED_TRACE(KESystemFoldersName(row.folder));
    EXPECT_EQ(Resolve(eUserDomain, row.folder), row.user);
    EXPECT_EQ(Resolve(eLocalDomain, row.folder), row.local);
    EXPECT_EQ(Resolve(eLocalDomainAlternative, row.folder), row.local);
    EXPECT_EQ(Resolve(eSystemDomain, row.folder), row.system);
    // The user-local domain is the user domain, except where a row names the user domain alone.
    const std::string userLocal = row.folder == eTemporaryFolder        ? T
                                  : row.folder == eKorvoVST3CacheFolder ? none
                                                                        : row.user;
    EXPECT_EQ(Resolve(eUserLocalDomain, row.folder), userLocal);
  }
}

TEST_F(SystemFolders, OnlyTheStandardFolderIsCreatedAndKeptPrivate) {
  EXPECT_EQ(Resolve(eUserDomain, eKorvoCacheFolder), home + "/.cache/Korvo");
  struct stat st {};
  ASSERT_EQ(::stat((home + "/.cache").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(::access((home + "/.cache/Korvo").c_str(), F_OK), 0);  // never the sub-path
  EXPECT_EQ(Resolve(eUserDomain, eKorvoPluginServerConfigFolder),
            home + "/.local/share/Korvo Audio/Korvo Plugin Server/V17");
  EXPECT_EQ(::stat((home + "/.local/share").c_str(), &st), 0);
  EXPECT_EQ(Resolve(eUserDomain, eDesktopFolder), home + "/Desktop");
  EXPECT_NE(::access((home + "/Desktop").c_str(), F_OK), 0);  // a row without the create flag
}

TEST_F(SystemFolders, UserFoldersFollowTheXDGSettings) {
  ::setenv("XDG_CACHE_HOME", (dir + "/xc/").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  ::setenv("XDG_DATA_HOME", (dir + "/xd").c_str(), 1);
  EXPECT_EQ(Resolve(eUserDomain, eKorvoCacheFolder), dir + "/xc/Korvo");
  EXPECT_EQ(Resolve(eUserDomain, eCacheFolder), dir + "/xc");
  EXPECT_EQ(Resolve(eUserDomain, ePreferencesFolder), home + "/.config");
  EXPECT_EQ(Resolve(eUserDomain, eTrashFolder), dir + "/xd/Trash");
  EXPECT_EQ(Resolve(eUserDomain, eAppDataFolder), dir + "/xd");

  std::ofstream(home + "/.config/user-dirs.dirs") << "# written by a test\n"
                                                     "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"
                                                     "XDG_PICTURES_DIR=\"/srv/pics\"\n";
  EXPECT_EQ(Resolve(eUserDomain, eDesktopFolder), home + "/Bureau");
  EXPECT_EQ(Resolve(eUserDomain, ePicturesFolder), "/srv/pics");
}

TEST_F(SystemFolders, HomeAndUserComeFromTheSystemWhenTheEnvironmentLacksThem) {
  ::unsetenv("HOME");
  EXPECT_EQ(Resolve(eUserDomain, eRootFolder).front(), '/');  // the password database's home
  ::unsetenv("USER");
  EXPECT_EQ(Resolve(eUserDomain, eAutoLaunchOnStartUpFolder), "eSysNoEnvironmentVariable");
  ::setenv("USER", "../../etc", 1);
  EXPECT_EQ(Resolve(eUserDomain, eAutoLaunchOnStartUpFolder), "eFMWrongParameters");
}

TEST_F(SystemFolders, EnumerationNames) {
  EXPECT_STREQ(KEFoldersDomainName(eSystemDomain), "eSystemDomain");
  EXPECT_STREQ(KEFoldersDomainName(eLocalDomainAlternative), "eLocalDomainAlternative");
  EXPECT_STREQ(KEFoldersDomainName(static_cast<KEFoldersDomain>(5)), "Unknown Folder Domain");
  EXPECT_STREQ(KEFoldersDomainName(static_cast<KEFoldersDomain>(-1)), "Unknown Folder Domain");
  EXPECT_STREQ(KESystemFoldersName(eSystemFolder), "eSystemFolder");
  EXPECT_STREQ(KESystemFoldersName(eKorvoBoostSharedMemoryDir), "eKorvoBoostSharedMemoryDir");
  EXPECT_STREQ(KESystemFoldersName(ePicturesFolder), "ePicturesFolder");
  EXPECT_STREQ(KESystemFoldersName(static_cast<KESystemFolders>(27)), "Unknown System Folder");
}

TEST_F(SystemFolders, PathObjectsFromSystemFolders) {
  EXPECT_EQ(Str(KCStPath(eUserDomain, eKorvoCacheFolder)), home + "/.cache/Korvo");
  EXPECT_EQ(Str(KCStPath(eUserDomain, eKorvoCacheFolder, "a/b")), home + "/.cache/Korvo/a/b");
  EXPECT_EQ(Str(KCStPath(eUserDomain, eKorvoCacheFolder, std::string_view("c"))), home + "/.cache/Korvo/c");
  const KCStPath bad(eLocalDomain, eRootFolder);
  EXPECT_EQ(bad.GetStatus(), k::eFMNoSuchDomain);
  // With a leaf, a folder that cannot be resolved reports an illegal path, not its own code.
  EXPECT_EQ(KCStPath(eLocalDomain, eRootFolder, "x").GetStatus(), k::eFMIllegalPathRef);
}

// The hash of the LLVM standard library: values printed by its std::hash<std::string_view>.
TEST(StringHash64, MatchesTheLLVMStandardLibrary) {
  const auto text = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('a' + (i * 7 + i / 3) % 26);
    return s;
  };
  const std::pair<int, std::uint64_t> byLength[] = {
      {0, 0x9ae16a3b2f90404fULL},   {1, 0x2420662cd003acfaULL},    {2, 0xc184ccf665c63a49ULL},
      {3, 0x816f7e08debe3075ULL},   {4, 0x4ccf96e4a9663232ULL},    {5, 0xffc702d74bc0251aULL},
      {7, 0x72d07ddfb6a2eb0bULL},   {8, 0x1e711c6128ae85ccULL},    {9, 0xd0203dd17156266fULL},
      {15, 0x9352dc605d70da66ULL},  {16, 0x02b58109905c674cULL},   {17, 0x0f0a0f6494492c2dULL},
      {31, 0x2f0393ccebf66237ULL},  {32, 0x815d7a3d87416870ULL},   {33, 0xa7f90e5ecdf4488eULL},
      {63, 0xae7162f6d24d19d1ULL},  {64, 0x6722ef87d41b7bcdULL},   {65, 0x7c3c3f8d6a052f0bULL},
      {127, 0x19d7fc3b48185a7bULL}, {128, 0x97d5e6996a62cf40ULL},  {129, 0xc424db4dd14f7e01ULL},
      {200, 0xceaf86dfe842d7b6ULL}, {1000, 0x6bd17a4b2ef00856ULL},
  };
  for (const auto& [n, hash] : byLength) EXPECT_EQ(KUStringHash64(text(n)), hash) << "length " << n;
  const std::pair<std::string, std::uint64_t> texts[] = {
      // High bytes: the 4-to-8-byte case shifts in 32 bits.
      {"\xff\xff\xff\xff", 0xfbd9b98714adaeb5ULL},
      {"\xf0\x9f\x98\x80x", 0x890e40d1343e980fULL},
      {"\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7", 0x9e68569133b0c806ULL},
      {"\x80", 0xc56bafdcf2e7c180ULL},
      {"/Users/me", 0x1237fda99eaff4c2ULL},
      {"/Users/me/Library/Caches/Korvo/some/long/path/with spaces/and-\xc3\xa9-bytes/0123456789",
       0x5b50dcaf211c3b75ULL},
  };
  for (const auto& [s, hash] : texts) EXPECT_EQ(KUStringHash64(s), hash) << s;
}

TEST_F(SystemFolders, CacheMirror) {
  const std::string root = home + "/.cache/Korvo";
  Ref song("/Users/me/a.wav");
  Ref out;
  EXPECT_EQ(CreatePathRefToCacheFile(song.p, out.p), k::eNoErr);
  EXPECT_EQ(out.str(), root + "/Users/me/a.wav");

  // The whole path stays while path and cache folder together stay under 1024 characters.
  const auto pathOfLength = [](std::size_t n) { return std::string(1, '/').append(n - 10, 'd').append("/leaf.wav"); };
  const std::string fits = pathOfLength(1023 - root.size());
  Ref whole(fits);
  DisposePathRef(out.p);
  EXPECT_EQ(CreatePathRefToCacheFile(whole.p, out.p), k::eNoErr);
  EXPECT_EQ(out.str(), root + fits);
  const std::string tooLong = pathOfLength(1024 - root.size());
  Ref hashed(tooLong);
  DisposePathRef(out.p);
  EXPECT_EQ(CreatePathRefToCacheFile(hashed.p, out.p), k::eNoErr);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(KUStringHash64(tooLong.substr(0, tooLong.rfind('/')))));
  EXPECT_EQ(out.str(), root + "/" + hex + "/leaf.wav");

  // In place: the input is replaced.
  Ref inPlace("/x/y");
  EXPECT_EQ(CreatePathRefToCacheFile(inPlace.p, inPlace.p), k::eNoErr);
  EXPECT_EQ(inPlace.str(), root + "/x/y");
  KTPathType* none = nullptr;
  EXPECT_EQ(CreatePathRefToCacheFile(none, out.p), k::eFMIllegalPathRef);

  const KCStCachePath mirror(KCStPath("/Users/me/b.wav"));
  EXPECT_EQ(Str(mirror), root + "/Users/me/b.wav");
  EXPECT_EQ(mirror.GetStatus(), k::eNoErr);
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization): a plain copy, not a second mapping
  const KCStCachePath copy(mirror);
  EXPECT_EQ(Str(copy), Str(mirror));
  const KCStCachePath fromEmpty{KCStPath()};
  EXPECT_EQ(fromEmpty.GetStatus(), k::eFMIllegalPathRef);
  EXPECT_EQ(fromEmpty.GetPathRef(), nullptr);
}

TEST_F(SystemFolders, AbsoluteOrRelativeTexts) {
  ASSERT_EQ(::mkdir((dir + "/w").c_str(), 0755), 0);
  ASSERT_EQ(::chdir((dir + "/w").c_str()), 0);
  EXPECT_EQ(Str(KCStPathAbsoluteOrRelative("sub/file.txt")), dir + "/w/sub/file.txt");
  EXPECT_EQ(Str(KCStPathAbsoluteOrRelative("../up")), dir + "/up");
  EXPECT_EQ(Str(KCStPathAbsoluteOrRelative("/abs/x/")), "/abs/x");
  const KCStPathAbsoluteOrRelative empty("");
  EXPECT_EQ(empty.GetPathRef(), nullptr);
  EXPECT_EQ(empty.GetStatus(), k::eFMIllegalPathRef);
  EXPECT_EQ(KCStPathAbsoluteOrRelative("rel").GetStatus(), k::eNoErr);
}

TEST_F(SystemFolders, BundleSubFolders) {
  using Function = int (*)(KTPathType*, KTPathType*&);
  const std::pair<Function, const char*> cases[] = {
      {GetPathToBundleResourcesFolder, "/B/Foo.bundle/Contents/Resources"},
      {GetPathToBundleDLLFolder, "/B/Foo.bundle/Contents/Linux64"},
      {GetPathToBundlePluginsFolder, "/B/Foo.bundle/Contents/PlugIns"},
      {GetPathToBundleLinux32Folder, "/B/Foo.bundle/Contents/Linux32"},
      {GetPathToBundleLinux64Folder, "/B/Foo.bundle/Contents/Linux64"},
  };
  for (const auto& [function, expected] : cases) {
    Ref bundle("/B/Foo.bundle");
    Ref out;
    EXPECT_EQ(function(bundle.p, out.p), k::eNoErr);
    EXPECT_EQ(out.str(), expected);
    EXPECT_EQ(bundle.str(), "/B/Foo.bundle");
    EXPECT_EQ(function(bundle.p, bundle.p), k::eNoErr);  // in place
    EXPECT_EQ(bundle.str(), expected);
    KTPathType* none = nullptr;
    EXPECT_EQ(function(none, out.p), k::eMemNullPointer);
  }
  KCStPath out("/untouched");
  EXPECT_EQ(GetPathToBundlePluginsFolder(KCStPath("/B/Foo.bundle"), out), k::eNoErr);
  EXPECT_EQ(Str(out), "/B/Foo.bundle/Contents/PlugIns");
  KCStPath kept("/kept");
  EXPECT_NE(GetPathToBundleDLLFolder(KCStPath(), kept), k::eNoErr);
  EXPECT_EQ(Str(kept), "/kept");  // untouched on failure

  KCStPath bundle;
  EXPECT_EQ(GetPathToBundleGivenMainExecutable(KCStPath("/A/Foo.component/Contents/Linux64/Foo"), bundle), k::eNoErr);
  EXPECT_EQ(Str(bundle), "/A/Foo.component");
  EXPECT_EQ(GetPathToBundleGivenMainExecutable(KCStPath("/A/bin/tool"), bundle), k::eFMNotABundle);
  EXPECT_EQ(k::eFMNotABundle, -2008);
  EXPECT_EQ(k::eFMNoBundleObject, -2006);
}

TEST_F(SystemFolders, MainExecutableFromInfoPlist) {
  const std::string bundle = dir + "/Tool.app";
  ASSERT_EQ(std::system(
                ("mkdir -p '" + bundle + "/Contents/Linux64' && touch '" + bundle + "/Contents/Linux64/Tool'").c_str()),
            0);
  const auto writePlist = [&](const std::string& dict) {
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << dict << "</dict></plist>\n";
  };
  KCStPath executable("/untouched");
  EXPECT_EQ(GetPathToBundleMainExecutable(KCStPath(bundle), executable), k::eFMNoBundleObject);  // no plist yet

  struct Case {
    std::string dict;
    int code;
  };
  const Case cases[] = {
      {"<key>CFBundleName</key><string>x</string><key>CFBundleExecutable</key><string>Tool</string>", k::eNoErr},
      {"<key>CFBundleName</key><string>Tool</string>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><string>Missing</string>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><string>../Linux64/Tool</string>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><string>..</string>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><string></string>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><integer>3</integer>", k::eBundleExecutableNotFound},
      {"<key>CFBundleExecutable</key><string>Tool", k::eFMNoBundleObject},  // not well-formed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    writePlist(c.dict);
    KCStPath found("/untouched");
    EXPECT_EQ(GetPathToBundleMainExecutable(KCStPath(bundle), found), c.code);
    EXPECT_EQ(Str(found), c.code == k::eNoErr ? bundle + "/Contents/Linux64/Tool" : "/untouched");
  }
  EXPECT_EQ(GetPathToBundleMainExecutable(KCStPath(dir), executable), k::eFMNotABundle);
  EXPECT_EQ(GetPathToBundleMainExecutable(KCStPath(dir + "/Gone.app"), executable), k::eFMNotABundle);
}

TEST_F(SystemFolders, PathIndicators) {
  for (const char* indicator : {"MainInstallationFolder", "MainPluginFolder", "V9PluginFolder", "V17PluginFolder"})
    EXPECT_TRUE(IsValidIndicator(indicator)) << indicator;
  for (const char* indicator : {"", "mainInstallationFolder", "V18PluginFolder", "MainPluginFolder "})
    EXPECT_FALSE(IsValidIndicator(indicator)) << indicator;
  EXPECT_FALSE(IsValidIndicator(nullptr));
  EXPECT_FALSE(IsValidIndicator(std::string(100, 'V').c_str()));

  KCStPath out("/untouched");
  EXPECT_EQ(GetPathFromIndicator("NoSuchIndicator", out), k::eSomeThingNotInitailzed);
  EXPECT_EQ(Str(out), "/untouched");
  if (::access("/home/Shared/Korvo/Korvo Plugins V9", F_OK) == 0) GTEST_SKIP() << "the machine has the folder";
  EXPECT_EQ(GetPathFromIndicator("V9PluginFolder", out), k::eFMFileNotFound);
  EXPECT_EQ(Str(out), "/untouched");
}

TEST(CurrentApplication, IsTheFolderOfAnExecutableOutsideABundle) {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string self(exe, static_cast<std::size_t>(n));
  KCStPath out;
  EXPECT_EQ(k::Utils::GetPathToCurrentApplication(out), k::eNoErr);
  EXPECT_EQ(Str(out), self.substr(0, self.rfind('/')));
}

}  // namespace
