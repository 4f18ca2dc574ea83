#include <basalt/formats/xml_serializer.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/app_utils.hpp>
#include <basalt/utils/date.hpp>
#include <basalt/utils/dynamic_library.hpp>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_environment.hpp"

namespace k = kvKorvoV17_10_14;
namespace fs = std::filesystem;
using k::Utils::KCDate;

namespace {

// Separator 0 gives the compact form, 20240305, and '-' gives 2024-03-05. The characters are
// copied into the returned std::string, so callers need not care how long the result of toString
// lives.
std::string text(const KCDate& d, char separator = 0) { return d.toString(separator).c_str(); }

TEST(Date, MonthAndYearStepsKeepTheEndOfAMonth) {
  struct Case {
    int y, m, d;
    int months, years;
    const char* expected;
  };
  const Case cases[] = {
      {2024, 1, 31, 1, 0, "2024-02-29"},   {2024, 1, 30, 1, 0, "2024-02-29"},  {2024, 2, 29, 1, 0, "2024-03-31"},
      {2024, 2, 29, 0, 1, "2025-02-28"},   {2024, 3, 15, -3, 0, "2023-12-15"}, {2023, 4, 30, 0, 1, "2024-04-30"},
      {2024, 3, 15, -27, 0, "2021-12-15"}, {9999, 1, 31, 11, 0, "9999-12-31"}, {1401, 3, 31, -14, 0, "1400-01-31"},
  };
  for (const Case& c : cases) {
    KCDate date(static_cast<unsigned short>(c.y), static_cast<unsigned char>(c.m), static_cast<unsigned char>(c.d));
    date.add_months(c.months);
    date.add_years(c.years);
    EXPECT_EQ(text(date, '-'), c.expected) << c.y << "-" << c.m << "-" << c.d;
  }
  KCDate date(2024, 12, 30);
  date.add_weeks(1);
  date.add_days(-6);
  EXPECT_EQ(text(date), "20241231");
}

TEST(Date, StepsPastTheCalendarLeaveADateThatIsNotValid) {
  struct Case {
    int y, m, d;
    void (KCDate::*step)(int);
    int count;
  };
  const Case cases[] = {
      {9999, 12, 31, &KCDate::add_days, 1},       {1400, 1, 1, &KCDate::add_days, -1},
      {9999, 12, 25, &KCDate::add_weeks, 1},      {2024, 1, 1, &KCDate::add_weeks, INT_MIN},
      {9999, 12, 1, &KCDate::add_months, 1},      {2024, 1, 1, &KCDate::add_months, -100000},
      {2024, 1, 1, &KCDate::add_months, INT_MAX}, {2024, 1, 1, &KCDate::add_years, 8000},
      {2024, 1, 1, &KCDate::add_years, INT_MIN},  {1400, 6, 30, &KCDate::add_years, -1},
  };
  for (const Case& c : cases) {
    KCDate date(static_cast<unsigned short>(c.y), static_cast<unsigned char>(c.m), static_cast<unsigned char>(c.d));
    EXPECT_NO_THROW((date.*c.step)(c.count)) << c.y << "-" << c.m << "-" << c.d << " by " << c.count;
    EXPECT_FALSE(date.IsValidSelf()) << c.y << "-" << c.m << "-" << c.d << " by " << c.count;
    EXPECT_EQ(date.Year(), 0);
    EXPECT_EQ(date.Month(), 0);
    EXPECT_EQ(date.Day(), 0);
    EXPECT_EQ(text(date), "");
    // Not-a-date stays so: a step back does not make up a day.
    (date.*c.step)(c.count / -2);
    date.add_days(-1);
    EXPECT_FALSE(date.IsValidSelf());
  }
}

// 2023 is no leap year, and 1399 is one below 1400, the first year of the Boost Gregorian
// calendar.
TEST(Date, ImpossibleDatesThrowTheCalendarsExceptions) {
  EXPECT_THROW(KCDate(2023, 2, 29), boost::gregorian::bad_day_of_month);
  EXPECT_THROW(KCDate(1399, 1, 1), boost::gregorian::bad_year);
  // EXPECT_THROW checks only the type, so try and catch are used where the message counts too.
  // FAIL is reached only if the constructor accepts the month.
  try {
    KCDate(2024, 13, 1);
    FAIL();
  } catch (const boost::gregorian::bad_month& e) {
    EXPECT_STREQ(e.what(), "Month number is out of range 1..12");
  }
  try {
    KCDate(2024, 1, 32);
    FAIL();
  } catch (const boost::gregorian::bad_day_of_month& e) {
    EXPECT_STREQ(e.what(), "Day of month value is out of range 1..31");
  }
}

TEST(Date, TextFormsAndOrdering) {
  KCDate date(2024, 3, 5);
  EXPECT_EQ(text(date, '-'), "2024-03-05");
  EXPECT_EQ(text(date), "20240305");
  // In turn: separators, seven digits, nine digits, February 30, letters and nothing. Each text
  // gets a fresh copy, so that no status carries over, and a refused text must leave the old date
  // in place.
  for (const char* bad : {"2024-03-05", "2024030", "202403055", "20240230", "abcdefgh", ""}) {
    KCDate copy(date);
    copy.fromString(bad);
    EXPECT_EQ(copy.GetStatus(), -2009) << bad;
    EXPECT_EQ(copy, date) << bad;
  }
  // Starts before date, so the comparisons below hold only if fromString really replaced the
  // value.
  KCDate later(2024, 1, 1);
  later.fromString("20250101");
  EXPECT_EQ(later.GetStatus(), k::eNoErr);
  EXPECT_TRUE(date < later && date <= later && later > date && later >= date && date != later);
  later = date;
  EXPECT_EQ(later, date);
  EXPECT_TRUE(date.IsValidSelf());
  // The default date is today, so this needs a system clock set to 2024 or later.
  EXPECT_EQ(KCDate().Year() >= 2024, true) << "today";
}

TEST(Date, XmlFormIsTheCompactText) {
  pugi::xml_document document;
  KCDate date(2024, 3, 5);
  const pugi::xml_node node = date.WriteToXML(document.append_child("date"));
  EXPECT_STREQ(node.child_value(), "20240305");
  // Begins with another date, so that equality proves the node was read.
  KCDate read(2000, 1, 1);
  read.ReadFromXML(node);
  EXPECT_EQ(read, date);
}

class Libraries : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so it needs a writable buffer. dir_ is set only
    // after it has succeeded.
    std::string pattern = (fs::temp_directory_path() / "basalt-dll.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(Libraries, LoadsALibraryAndFindsItsSymbols) {
  // An address that is never dereferenced. It stands here so that the null check below proves that
  // a failed load clears the handle.
  k::KTNativeDLLRefType* handle = reinterpret_cast<k::KTNativeDLLRefType*>(1);
  EXPECT_EQ(k::Utils::LoadDLL(k::FM::KCStPath((dir_ / "missing.so").string()), handle), k::eFMIllegalPathRef);
  EXPECT_EQ(handle, nullptr);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // load. A path that exists but holds no library gives another code than a missing one.
  std::ofstream(dir_ / "junk.so") << "not a library";
  EXPECT_EQ(k::Utils::LoadDLL(k::FM::KCStPath((dir_ / "junk.so").string()), handle), k::eDLLLoadingFailed);

  // The C library is on every system; its path comes from the loader itself.
  k::KTNativeDLLRefType* self = nullptr;
  Dl_info info{};
  // dladdr returns 0 on failure, unlike most calls of the C library, and fills info with the path
  // of the object that holds the function.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::getpid), &info), 0);
  ASSERT_EQ(k::Utils::LoadDLL(k::FM::KCStPath(info.dli_fname), self), k::eNoErr);
  pid_t (*function)() = nullptr;
  EXPECT_EQ(k::Utils::GetSymbolIfExist(self, "getpid", function), k::eNoErr);
  // Calling through the pointer proves that it is the real function and not just some non-null
  // address.
  EXPECT_EQ(function(), ::getpid());
  void (*absent)() = nullptr;
  EXPECT_EQ(k::Utils::GetSymbolIfExist(self, "no_such_symbol_here", absent), k::eFuncPointerNotFound);
  k::Utils::ReleaseDLL(self);
  EXPECT_EQ(self, nullptr);
}

// Two creations from one path give one handle with a count of 2, so each creation needs its own
// reduction. The bundle holds only empty folders, so a handle can be had without a library inside.
TEST_F(Libraries, BundlesAreSharedByPathAndCounted) {
  const fs::path bundle = dir_ / "Thing.bundle";
  fs::create_directories(bundle / "Contents/Linux64");
  k::KTNativeDLLRefType *first = nullptr, *second = nullptr;
  const k::FM::KCStPath path(bundle.string());
  ASSERT_EQ(k::Utils::CreateBundleFromPath(path, first), k::eNoErr);
  ASSERT_EQ(k::Utils::CreateBundleFromPath(path, second), k::eNoErr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(k::Utils::GetDLLRetainCount(first), 2);
  k::FM::KCStPath where;
  EXPECT_EQ(k::Utils::GetPathToOpenDLL(first, where), k::eNoErr);
  EXPECT_EQ(std::string_view(where.NativePathStr()), bundle.string());
  EXPECT_EQ(k::Utils::GetPathToOpenDLL(nullptr, where), -18001);
  // Reduces through second and reads through first: both are the same handle, so the count falls
  // from 2 to 1.
  k::Utils::ReduceDLLRetainCount(second);
  EXPECT_EQ(k::Utils::GetDLLRetainCount(first), 1);
  k::Utils::ReduceDLLRetainCount(first);

  EXPECT_TRUE(k::Utils::IsBundle(path));
  EXPECT_FALSE(k::Utils::IsBundle(k::FM::KCStPath(dir_.string())));
  k::KTNativeDLLRefType* none = nullptr;
  EXPECT_EQ(k::Utils::CreateBundleFromPath(k::FM::KCStPath((dir_ / "gone.bundle").string()), none), k::eMemNullPointer);

  // The test program itself lies in no bundle.
  k::KTNativeDLLRefType* around = reinterpret_cast<k::KTNativeDLLRefType*>(1);
  // text is compiled into the test program, so its address leads to the program's own file. The
  // handle again starts non-null to show that it is cleared.
  EXPECT_EQ(k::Utils::GetNativeDLLRefOfFunction(reinterpret_cast<const void*>(&text), around), k::eDLLNotFound);
  EXPECT_EQ(around, nullptr);
}

TEST_F(Libraries, VersionStringFallsBackToTheBundleVersion) {
  const fs::path bundle = dir_ / "V.bundle";
  fs::create_directories(bundle / "Contents");
  // CFBundleVersion is the only key, so the version can come from nowhere else.
  std::ofstream(bundle / "Contents/Info.plist")
      << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleVersion</key><string>4.2.1</string>"
         "</dict></plist>";
  k::fstr::fstring_base<63> version;
  EXPECT_EQ(k::Utils::GetVersionString(k::FM::KCStPath(bundle.string()), version, false), k::eNoErr);
  EXPECT_EQ(std::string_view(version), "4.2.1");
  // dir_ itself has no Contents/Info.plist. That counts as success, and the caller's string keeps
  // its old text.
  k::fstr::fstring_base<63> untouched("kept");
  EXPECT_EQ(k::Utils::GetVersionString(k::FM::KCStPath(dir_.string()), untouched, true), k::eNoErr);
  EXPECT_EQ(std::string_view(untouched), "kept");
}

TEST(AppUtils, ProcessFactsAndFixedAnswers) {
  k::KCFixedString<2047> path;
  k::Utils::GetCurrentProcessPath(path);
  EXPECT_EQ(std::string_view(path), fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(k::Utils::GetCurrentProcessID(), ::getpid());
  // With true the whole name must match, with false a leading part is enough: basalt_te is found
  // only with false. The test executable has to be called basalt_tests for this.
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
  // The result is the folder just before the last component that is exactly VurAduvu, with either
  // kind of slash. With two such components the last one counts, giving b and not a. VurAduvuX
  // does not match, and with nothing in front the name is empty.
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
TEST_F(Libraries, OpenUrlHandsTheDesktopAUrlOrAFileUrl) {
  const fs::path log = dir_ / "opened";
  const fs::path tool = dir_ / "xdg-open";
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << log.string() << "'\n";
  fs::permissions(tool, fs::perms::owner_all);
  {
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const test_support::ScopedEnvironment path("PATH", dir_.string() + ":" + oldPath);
    EXPECT_EQ(k::Utils::OpenURL("https://example.invalid/a b"), 0);
    EXPECT_EQ(k::Utils::OpenURL("korvo-vantry://open?x=1"), 0);
    EXPECT_EQ(k::Utils::OpenURL(dir_.string()), 0);
    EXPECT_EQ(k::Utils::LaunchFromPath(k::FM::KCStPath(dir_.string())), 0);
  }
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://example.invalid/a b");
  std::getline(in, line);
  EXPECT_EQ(line, "korvo-vantry://open?x=1");
  std::getline(in, line);
  EXPECT_EQ(line, "file://" + dir_.string());
  std::getline(in, line);
  EXPECT_EQ(line, dir_.string());
}

TEST(AppUtils, ClipboardWithoutADesktopFails) {
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // A variable that is set but empty counts as no desktop.
  if ((display && *display) || (wayland && *wayland)) GTEST_SKIP() << "a desktop session is present";
  // Empty text succeeds even without a desktop, while real text fails. A failed read empties the
  // caller's string.
  EXPECT_EQ(k::Utils::SetStringToClipboard(""), 0);
  EXPECT_EQ(k::Utils::SetStringToClipboard("text"), -1);
  std::string out = "old";
  EXPECT_EQ(k::Utils::GetStringFromClipboard(out), -1);
  EXPECT_EQ(out, "");
  std::vector<k::KURect<short>> screens;
  k::Utils::GetAllScreensRectsInPixels(screens, true);
  EXPECT_TRUE(screens.empty());
}

}  // namespace

namespace {

TEST_F(Libraries, MemoryBlockDumpGoesBelowTheDesktop) {
  // The desktop of a home of our own (no user-dirs.dirs there: ~/Desktop).
  const test_support::ScopedEnvironment home("HOME", dir_.string()), config("XDG_CONFIG_HOME", std::nullopt);
  k::Utils::KCStMemObj block("dump", 4);
  EXPECT_EQ(k::Utils::write_memobj_to_desktop(block, "a/b\\c", "x.xml"), k::eNoErr);
  std::ifstream in(dir_ / "Desktop/plugins_xml/a_b_c/x.xml");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "dump");
}

}  // namespace
