// Feature flags and the dictionary client with the real test dictionary libraries. The
// libraries live in a machine-wide folder, so each case runs in a child process with a
// private mount namespace in which a temporary folder stands in for /usr/local.
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/feature_flags.hpp>
#include <basalt/utils/sharebin_client.hpp>

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
namespace u = kvKorvoV17_10_14::Utils;
namespace fs = std::filesystem;

namespace {

enum class Libraries { kNone, kFirst, kBoth };

using Report = std::map<std::string, std::string>;

std::string flag(bool value) { return value ? "1" : "0"; }

class FeatureFlags : public ::testing::Test {
 protected:
  void writeFlags(const std::string& text) const {
    fs::create_directories(dir_ / "config/Korvo Preferences");
    std::ofstream(dir_ / "config/Korvo Preferences/FeatureFlags.yaml") << text;
  }

  // Runs body in a child that sees the chosen libraries in the dictionary's folder and
  // dir_/config as its configuration folder; returns what body recorded.
  Report inChild(Libraries libraries, const std::function<void(Report&)>& body) {
    const fs::path local = dir_ / "local";
    const fs::path modules = local / "share/Korvo/Modules";
    fs::remove_all(local);
    fs::create_directories(modules);
    if (libraries != Libraries::kNone) fs::copy_file(BASALT_TEST_SHAREBIN, modules / "Sharebin.so");
    if (libraries == Libraries::kBoth) {
      fs::create_directories(modules / "Sharebin2.bundle/Contents/Linux64");
      fs::copy_file(BASALT_TEST_SHAREBIN2, modules / "Sharebin2.bundle/Contents/Linux64/Sharebin2.so");
    }
    int channel[2];
    if (::pipe(channel) != 0) return {{"error", "pipe"}};
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(channel[0]);
      Report report;
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(local.c_str(), "/usr/local", nullptr, MS_BIND, nullptr) != 0) {
        report["skip"] = std::string("no private mount namespace: ") + std::strerror(errno);
      } else {
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        body(report);
      }
      std::string text;
      for (const auto& [key, value] : report) text += key + "=" + value + "\n";
      [[maybe_unused]] auto n = ::write(channel[1], text.data(), text.size());
      ::_exit(0);
    }
    ::close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    Report report;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) report[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return report;
  }

  const test_support::ScratchFolder scratch_{"basalt-flags"};
  const fs::path dir_ = scratch_.root();
};

#define SKIP_WITHOUT_NAMESPACE(report) \
  if ((report).count("skip")) GTEST_SKIP() << (report)["skip"]

TEST_F(FeatureFlags, FlagTextsAndNumbers) {
  writeFlags(
      "FeatureFlags:\n  a: yes\n  b: YES\n  c: On\n  d: no\n  e: maybe\n  n: 12abc\n  x: abc\n  f: 2.5\n"
      "  nested:\n    inner: 1\n  last: here\n");
  Report r = inChild(Libraries::kNone, [](Report& out) {
    u::KCFeatureFlagsScanner scanner;
    for (const char* name : {"a", "b", "c", "d", "e"}) out[name] = flag(scanner.IsFeatureFlagEnabled(name, false));
    out["e-default-true"] = flag(scanner.IsFeatureFlagEnabled("e", true));
    out["absent"] = flag(scanner.IsFeatureFlagEnabled("absent", true));
    out["n"] = std::to_string(scanner.GetFeatureValue_int("n", -1));
    out["x"] = std::to_string(scanner.GetFeatureValue_int("x", -1));
    out["f"] = std::to_string(scanner.GetFeatureValue_double("f", 0));
    out["nested"] = scanner.GetFeatureValue("nested", "default").c_str();
    out["last"] = u::GetFeatureValue("last", "").c_str();
    out["overcome"] = flag(u::IsFeatureFlagSetOvercomeBug("last", "", "HERE"));
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r["a"] + r["b"] + r["c"] + r["d"] + r["e"], "11100");
  EXPECT_EQ(r["e-default-true"], "1");
  EXPECT_EQ(r["absent"], "1");
  EXPECT_EQ(r["n"], "12");
  EXPECT_EQ(r["x"], "-1");
  EXPECT_EQ(r["f"], "2.500000");
  EXPECT_EQ(r["nested"], "default") << "a map under a flag is skipped";
  EXPECT_EQ(r["last"], "here");
  EXPECT_EQ(r["overcome"], "1");
}

TEST_F(FeatureFlags, MalformedOrMissingFileGivesDefaults) {
  for (const char* text : {"FeatureFlags: [unclosed\n", "\t- :\n  : : :", "FeatureFlags: just text\n"}) {
    writeFlags(text);
    Report r = inChild(Libraries::kNone, [](Report& out) {
      u::KTFeatureFlags flags;
      out["code"] = std::to_string(u::KCFeatureFlagsScanner::GetAllFeatureFlagsFromFile(flags));
      out["value"] = u::GetFeatureValue("a", "d").c_str();
    });
    SKIP_WITHOUT_NAMESPACE(r);
    EXPECT_TRUE(r["code"] == std::to_string(k::eInvalidFileFormatProblem) || r["code"] == "0") << text;
    EXPECT_EQ(r["value"], "d") << text;
  }
  fs::remove_all(dir_ / "config");
  Report r = inChild(Libraries::kNone, [](Report& out) {
    k::FM::KCStPath path;
    out["path"] = std::to_string(u::KCFeatureFlagsScanner::GetFeatureFlagFilePath(path));
    out["create"] = std::to_string(u::KCFeatureFlagsScanner::CreateFeatureFlagsFile());
    out["again"] = std::to_string(u::KCFeatureFlagsScanner::CreateFeatureFlagsFile());
    out["example"] = flag(u::IsFeatureFlagEnabled("ExampleOfAFeatureFlag", false));
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r["path"], std::to_string(k::eFMFileNotFound));
  EXPECT_EQ(r["create"], "0");
  EXPECT_EQ(r["again"], "0");
  EXPECT_EQ(r["example"], "1");
  std::ifstream in(dir_ / "config/Korvo Preferences/FeatureFlags.yaml", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "FeatureFlags:\n    ExampleOfAFeatureFlag: yes\n");
}

// With the dictionary only the first scanner of a process reads the file; without it every
// scanner reads it for itself.
TEST_F(FeatureFlags, OnlyTheFirstScannerReadsTheFileWhenTheDictionaryIsThere) {
  struct Case {
    Libraries libraries;
    const char* status;
    const char* second;
  };
  const fs::path file = dir_ / "config/Korvo Preferences/FeatureFlags.yaml";
  for (const Case& c : {Case{Libraries::kBoth, "0", "one"}, Case{Libraries::kFirst, "-2004", "two"},
                        Case{Libraries::kNone, "-2004", "two"}}) {
    writeFlags("FeatureFlags:\n  A: one\n");
    Report r = inChild(c.libraries, [&](Report& out) {
      u::KCSharebinClient client;
      out["status"] = std::to_string(client.GetStatus());
      u::KCFeatureFlagsScanner first;
      out["first"] = first.GetFeatureValue("A", "").c_str();
      std::ofstream(file, std::ios::trunc) << "FeatureFlags:\n  A: two\n";
      u::KCFeatureFlagsScanner second;
      out["second"] = second.GetFeatureValue("A", "").c_str();
      second.ForceUpdateFeatureFlagsFromFile();
      out["forced"] = second.GetFeatureValue("A", "").c_str();
    });
    SKIP_WITHOUT_NAMESPACE(r);
    EXPECT_EQ(r["status"], c.status);
    EXPECT_EQ(r["first"], "one");
    EXPECT_EQ(r["second"], c.second);
    EXPECT_EQ(r["forced"], "two");
  }
}

TEST_F(FeatureFlags, ClientOperationsReachTheDictionary) {
  Report r = inChild(Libraries::kBoth, [&](Report& out) {
    u::KCSharebinClient client;
    client.SetProcessValue_int64_t("n", 41);
    std::int64_t n = 0;
    out["n"] = client.GetProcessValue_int64_t("n", n) ? std::to_string(n) : "absent";
    bool boolean = false;
    out["wrong-type"] = client.GetProcessValue_bool("n", boolean) ? "found" : "absent";
    std::int64_t counter = 0;
    client.IncrementCounter("c", counter);
    client.IncrementCounter("c", counter);
    client.DecrementCounter("c", counter);
    out["counter"] = std::to_string(client.GetCounter("c"));
    k::fstr::fstring_base<4> small;
    client.SetProcessValue_c_str("text", "longer than four");
    client.GetProcessValue_c_str("text", small);
    out["cut"] = small.c_str();
    client.ListPushBack("l", "b");
    client.ListPushFront("l", "a");
    client.ListPushBack("l", "c");
    k::fstr::fstring_base<15> item;
    client.ListPopFront("l", item);
    out["pop"] = item.c_str();
    out["size"] = std::to_string(client.ListSize("l"));
    out["prefix"] = std::to_string(client.NumValuesNameStartsWith("te"));
    out["lock"] = flag(client.TryLock("x"));
    client.Unlock("x");

    // Two modules share one block; the last release frees it.
    {
      u::KCSharebinCommonPtr a("block", 64), b("block", 64);
      void* pa = a.GetPtr();
      out["same"] = flag(pa && pa == b.GetPtr());
      out["users"] = std::to_string(a.GetNumUsers());
      b.DisposePtr();
      out["users-after"] = std::to_string(a.GetNumUsers());
    }
    u::KCSharebinCommonPtr c("block", 64);
    out["users-gone"] = std::to_string(c.GetNumUsers());
    const fs::path report = dir_ / "report.txt";
    c.GetPtr();
    out["report"] = std::to_string(c.ReportDictionaryItems(k::FM::KCStPath(report.string()), "T"));
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r["n"], "41");
  EXPECT_EQ(r["wrong-type"], "absent");
  EXPECT_EQ(r["counter"], "1");
  EXPECT_EQ(r["cut"], "long");
  EXPECT_EQ(r["pop"], "a");
  EXPECT_EQ(r["size"], "2");
  EXPECT_EQ(r["prefix"], "1");
  EXPECT_EQ(r["lock"], "1");
  EXPECT_EQ(r["same"], "1");
  EXPECT_EQ(r["users"], "2");
  EXPECT_EQ(r["users-after"], "1");
  EXPECT_EQ(r["users-gone"], "0");
  EXPECT_EQ(r["report"], "0");
  std::ifstream in(dir_ / "report.txt");
  std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(text.rfind("--- !T\nblock: \n    value: ", 0), 0u) << text;
  EXPECT_NE(text.find("\n    num-users: 1\n\n"), std::string::npos) << text;

  // Without the libraries every operation is neutral.
  r = inChild(Libraries::kNone, [&](Report& out) {
    u::KCSharebinClient client;
    client.SetProcessValue_int64_t("n", 41);
    std::int64_t n = 0;
    out["n"] = client.GetProcessValue_int64_t("n", n) ? "found" : "absent";
    u::KCSharebinCommonPtr block("block", 64);
    out["ptr"] = block.GetPtr() ? "set" : "null";
    out["report"] = std::to_string(client.ReportDictionaryItems(k::FM::KCStPath((dir_ / "none.txt").string()), ""));
  });
  SKIP_WITHOUT_NAMESPACE(r);
  EXPECT_EQ(r["n"], "absent");
  EXPECT_EQ(r["ptr"], "null");
  EXPECT_EQ(r["report"], std::to_string(k::eFuncPointerNotFound));
}

}  // namespace
