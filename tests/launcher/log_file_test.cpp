// The log file kept equal to the launcher's log text: appended to while it is as the last
// write left it, written whole again after someone else changed it or after a failed write.
#include "launcher/log_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/system/unique_fd.hpp"
#include "tests/support/scratch_folder.hpp"

namespace dorvex::launcher {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogFileTest : public ::testing::Test {
 protected:
  const test_support::ScratchFolder scratch_{"dorvex-log-file", fs::perms::owner_all};
  const fs::path dir_ = scratch_.root();
};

TEST_F(LogFileTest, OutsideChangesAreWrittenOver) {
  const std::string first = "first line\n";
  const std::string text = first + "second line\n";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
  } cases[] = {
      {"none", [](const fs::path&) {}},
      {"appended to", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "someone else\n"; }},
      // By path: no one opens or closes the file.
      {"truncated", [](const fs::path& p) { fs::resize_file(p, 3); }},
      {"deleted", [](const fs::path& p) { fs::remove(p); }},
      {"replaced by a file of the same length",
       [&](const fs::path& p) {
         std::ofstream(p.string() + ".new") << std::string(first.size(), 'x');
         fs::rename(p.string() + ".new", p);
       }},
      {"overwritten in place, same length",
       [&](const fs::path& p) {
         std::this_thread::sleep_for(20ms);  // a later modification time than our write
         std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << std::string(first.size(), 'y');
       }},
      // Log rotation: the file we hold lives on under another name, untouched.
      {"renamed away", [](const fs::path& p) { fs::rename(p, p.string() + ".old"); }},
  };
  // With inotify watching the file, and with the status checks alone.
  for (const bool watching : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (watching ? ", watched" : ", status checks"));
      const fs::path path = dir_ / (std::string(c.what) + (watching ? ".watched" : ".checked") + ".log");
      LogFile log(watching ? 0 : LogFile::kNeverWatch);
      ASSERT_TRUE(log.update(path, first, first.size()));
      c.change(path);
      ASSERT_TRUE(log.update(path, text, text.size() - first.size()));
      EXPECT_EQ(readFile(path), text);
      // Our own appends are no change: the file stays the text from here on.
      ASSERT_TRUE(log.update(path, text + "third\n", 6));
      EXPECT_EQ(readFile(path), text + "third\n");
    }
  }
}

TEST_F(LogFileTest, WriterThatKeepsTheFileOpenIsWrittenOver) {
  const std::string first = "first line\n";
  const std::string text = first + "second line\n";
  for (const bool watching : {true, false}) {
    SCOPED_TRACE(watching ? "watched" : "status checks");
    const fs::path path = dir_ / (watching ? "open.watched.log" : "open.checked.log");
    LogFile log(watching ? 0 : LogFile::kNeverWatch);
    ASSERT_TRUE(log.update(path, first, first.size()));
    platform::UniqueFd writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(writer);

    // An append shows at the next line, while its writer still holds the file.
    const std::string other = "someone else\n";
    ASSERT_EQ(::pwrite(writer.get(), other.data(), other.size(), static_cast<off_t>(first.size())),
              static_cast<ssize_t>(other.size()));
    ASSERT_TRUE(log.update(path, text, text.size() - first.size()));
    EXPECT_EQ(readFile(path), text);

    // Bytes changed in place, the length kept: written over at the latest once the writer
    // closes the file.
    std::this_thread::sleep_for(20ms);  // a later modification time than our write
    const std::string same(first.size(), 'y');
    ASSERT_EQ(::pwrite(writer.get(), same.data(), same.size(), 0), static_cast<ssize_t>(same.size()));
    writer.reset();
    ASSERT_TRUE(log.update(path, text + "third\n", 6));
    EXPECT_EQ(readFile(path), text + "third\n");
  }
}

// The inotify instances this process holds.
int inotifyInstances() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (fs::read_symlink(entry.path(), error) == "anon_inode:inotify") ++count;
  }
  return count;
}

// A short log is checked by status alone: a watch would make the process's exit wait for
// the kernel to retire it. Past its appends the watch starts, and a change is still seen.
TEST_F(LogFileTest, WatchStartsOnlyAfterManyAppends) {
  const int before = inotifyInstances();
  const fs::path path = dir_ / "run.log";
  LogFile log(3);
  std::string text;
  for (int line = 0; line < 3; ++line) {
    text += "line\n";
    ASSERT_TRUE(log.update(path, text, 5));
    EXPECT_EQ(inotifyInstances(), before) << "after line " << line + 1;
  }
  text += "line\n";
  ASSERT_TRUE(log.update(path, text, 5));
  EXPECT_EQ(inotifyInstances(), before + 1);

  std::ofstream(path, std::ios::app) << "someone else\n";
  text += "last\n";
  ASSERT_TRUE(log.update(path, text, 5));
  EXPECT_EQ(readFile(path), text);
  // Written whole again: the count starts anew.
  EXPECT_EQ(inotifyInstances(), before);
}

TEST_F(LogFileTest, WriteAfterAFailureIsWhole) {
  // The folder appears only after the first write.
  const fs::path late = dir_ / "late" / "run.log";
  LogFile log;
  EXPECT_FALSE(log.update(late, "one\n", 4));
  fs::create_directories(late.parent_path());
  ASSERT_TRUE(log.update(late, "one\ntwo\n", 4));
  EXPECT_EQ(readFile(late), "one\ntwo\n");

  // A write cut short (the file size limit) leaves a piece behind; the next one mends it.
  const fs::path cut = dir_ / "cut.log";
  const std::string a(100, 'a'), b(2000, 'b');
  LogFile cutLog;
  ASSERT_TRUE(cutLog.update(cut, a, a.size()));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = cutLog.update(cut, a + b, b.size());
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(written);
  EXPECT_EQ(fs::file_size(cut), 1024u);
  ASSERT_TRUE(cutLog.update(cut, a + b + "c\n", 2));
  EXPECT_EQ(readFile(cut), a + b + "c\n");
}

}  // namespace
}  // namespace dorvex::launcher
