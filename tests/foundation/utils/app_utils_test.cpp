#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/app_utils.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
namespace fs = std::filesystem;

namespace {

TEST(AppUtils, VersionStringFallsBackToTheBundleVersion) {
  const test_support::ScratchFolder scratch("basalt-app");
  const fs::path& dir = scratch.root();
  const fs::path bundle = dir / "V.bundle";
  fs::create_directories(bundle / "Contents");
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>4.2.1</string>"
         "</dict></plist>";
  k::fstr::fstring_base<63> version;
  EXPECT_EQ(k::Utils::GetVersionString(k::FM::KCStPath(bundle.string()), version, false), k::eNoErr);
  EXPECT_EQ(std::string_view(version), "4.2.1");
  k::fstr::fstring_base<63> untouched("kept");
  EXPECT_EQ(k::Utils::GetVersionString(k::FM::KCStPath(dir.string()), untouched, true), k::eNoErr);
  EXPECT_EQ(std::string_view(untouched), "kept");
}

TEST(AppUtils, ProcessFactsAndFixedAnswers) {
  k::KCFixedString<2047> path;
  k::Utils::GetCurrentProcessPath(path);
  EXPECT_EQ(std::string_view(path), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(k::Utils::GetCurrentProcessID(), ::getpid());
  EXPECT_TRUE(k::Utils::IsApplicationRunning("basalt_tests", true));
  EXPECT_TRUE(k::Utils::IsApplicationRunning("basalt_te", false));
  EXPECT_FALSE(k::Utils::IsApplicationRunning("basalt_te", true));
  EXPECT_EQ(k::Utils::GetKeyboardViewerBaseSize(), 20972120u);
  EXPECT_EQ(k::Utils::Init(0x55), k::eNoErr);
  EXPECT_EQ(k::Utils::GetInitFlags(), 0x55u);

  struct Branch {
    const char* path;
    const char* expected;
  };
  for (const Branch& b : {Branch{"/src/main/VurAduvu/x/y", "main"}, Branch{"C:\\w\\rel-2\\VurAduvu", "rel-2"},
                          Branch{"/a/VurAduvu/b/VurAduvu/c", "b"}, Branch{"VurAduvu/x", ""},
                          Branch{"/a/VurAduvuX/b", ""}, Branch{"", ""}})
    EXPECT_EQ(k::Utils::ExtractBranchNameFromPath(b.path), b.expected) << b.path;
}

// A figure in bytes from a "KEY:   N kB" line of a /proc file; 0 when it is missing.
std::uint64_t ProcKiloBytes(const char* file, const std::string& key) {
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
  return 0;
}

// Against the kernel's own figures: the machine's memory, and this process's resident and
// virtual sizes, read just before and after (they move a little while the test runs).
TEST(AppUtils, MemoryFiguresAreTheMachinesAndTheProcesss) {
  const std::uint64_t slack = 512u << 10;
  const struct {
    const char* name;
    int (*read)(std::uint64_t&, std::uint64_t&, std::uint64_t&) noexcept;
    const char* size;
  } figures[] = {{"physical", k::Utils::GetPhysicalMemoryRawData, "VmRSS"},
                 {"virtual", k::Utils::GetVirtualMemoryRawData, "VmSize"}};
  for (const auto& f : figures) {
    SCOPED_TRACE(f.name);
    std::uint64_t total = 0, free = 0, used = 0;
    const std::uint64_t before = ProcKiloBytes("/proc/self/status", f.size);
    ASSERT_EQ(f.read(total, free, used), k::eNoErr);
    const std::uint64_t after = ProcKiloBytes("/proc/self/status", f.size);
    const std::uint64_t machine = ProcKiloBytes("/proc/meminfo", "MemTotal");
    EXPECT_LE(total > machine ? total - machine : machine - total, 1024u) << "MemTotal " << machine;
    EXPECT_GE(used + slack, std::min(before, after));
    EXPECT_LE(used, std::max(before, after) + slack);
    // As documented: what this process does not use, never below 0 (a sanitizer's shadow
    // memory makes the virtual size larger than the machine's memory).
    EXPECT_EQ(free, used < total ? total - used : 0);
  }
  std::uint64_t total = 0, free = 0, used = 0;
  ASSERT_EQ(k::Utils::GetPhysicalMemoryRawData(total, free, used), k::eNoErr);
  double percent = -1;
  EXPECT_EQ(k::Utils::GetNormalizedMemoryUsagePercent(percent, false), k::eNoErr);
  EXPECT_NEAR(percent, 100.0 * static_cast<double>(used) / static_cast<double>(total), 0.1);
}

// Opening goes to the desktop's xdg-open; a recording stand-in on PATH shows what it got.
TEST(AppUtils, OpenUrlHandsTheDesktopAUrlOrAFileUrl) {
  const test_support::ScratchFolder scratch("basalt-app");
  const fs::path& dir = scratch.root();
  const fs::path log = dir / "opened";
  const fs::path tool = dir / "xdg-open";
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  {
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const test_support::ScopedEnvironment path("PATH", dir.string() + ":" + oldPath);
    EXPECT_EQ(k::Utils::OpenURL("https://example.invalid/a b"), 0);
    EXPECT_EQ(k::Utils::OpenURL("korvo-vantry://open?x=1"), 0);
    EXPECT_EQ(k::Utils::OpenURL(dir.string()), 0);
    EXPECT_EQ(k::Utils::LaunchFromPath(k::FM::KCStPath(dir.string())), 0);
  }
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://example.invalid/a b");
  std::getline(in, line);
  EXPECT_EQ(line, "korvo-vantry://open?x=1");
  std::getline(in, line);
  EXPECT_EQ(line, "file://" + dir.string());
  std::getline(in, line);
  EXPECT_EQ(line, dir.string());
}

TEST(AppUtils, ClipboardWithoutADesktopFails) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) GTEST_SKIP() << "a desktop session is present";
  EXPECT_EQ(k::Utils::SetStringToClipboard(""), 0);
  EXPECT_EQ(k::Utils::SetStringToClipboard("text"), -1);
  std::string out = "old";
  EXPECT_EQ(k::Utils::GetStringFromClipboard(out), -1);
  EXPECT_EQ(out, "");
  std::vector<k::KURect<short>> screens;
  k::Utils::GetAllScreensRectsInPixels(screens, true);
  EXPECT_TRUE(screens.empty());
}

TEST(AppUtils, MemoryBlockDumpGoesBelowTheDesktop) {
  const test_support::ScratchFolder scratch("basalt-app");
  const fs::path& dir = scratch.root();
  // The desktop of a home of our own (no user-dirs.dirs there: ~/Desktop).
  const test_support::ScopedEnvironment home("HOME", dir.string()), config("XDG_CONFIG_HOME", std::nullopt);
  k::Utils::KCStMemObj block("dump", 4);
  EXPECT_EQ(k::Utils::write_memobj_to_desktop(block, "a/b\\c", "x.xml"), k::eNoErr);
  std::ifstream in(dir / "Desktop/plugins_xml/a_b_c/x.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "dump");
}

}  // namespace
