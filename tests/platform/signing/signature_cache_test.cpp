// The cache of verified signatures on real signed executables: when an entry is made
// and used, which files it vouches for, that every way of changing a file is caught, and
// the entries' folder.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/signing/code_signature.hpp"
#include "platform/signing/signature_cache.hpp"
#include "tests/platform/signing/signed_file_edits.hpp"
#include "tests/support/read_file.hpp"
#include "tests/support/root_owned_folder.hpp"

namespace dorvex::platform {
namespace {

namespace fs = std::filesystem;
using test::flipSignatureByte;
using test::readFile;
using test::restoreModified;
using test::signatureByte;

// The signed probe as a running process (it waits for the end of its standard input).
// One that does not start fails the test: every case about a running file needs it.
class Running {
 public:
  // Returns once /proc shows the program, or after about a second (500 tries, 2 ms apart). The
  // path must be spelled as the kernel reports it, absolute and free of symbolic links, or the
  // comparison never matches.
  explicit Running(const fs::path& program) {
    int pipeFds[2];
    // Close-on-exec keeps the write end out of the started programs. If a child held a copy, its
    // input would never end and the destructor would wait forever. The dup2 below clears the flag
    // for descriptor 0 only.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe2: " << std::strerror(errno);
      return;
    }
    // The child makes nothing but system calls before the exec. If that fails, _exit leaves
    // without running the test program's exit handlers or flushing its buffers a second time.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipeFds[0], 0);
      ::execl(program.c_str(), program.c_str(), "--wait", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(pipeFds[0]);
    // Holding this end open is what keeps the program waiting.
    input_ = pipeFds[1];
    // Until the exec is done the file is not yet the running program.
    const std::string exe = "/proc/" + std::to_string(pid_) + "/exe";
    bool runs = false;
    // A link that cannot be read gives an empty path, which counts as not yet running. This also
    // covers a failed fork, whose pid of -1 has no folder in /proc.
    for (int i = 0; i < 500 && !(runs = fs::read_symlink(exe, ignored_) == program); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!runs) ADD_FAILURE() << program << " did not start";
  }
  // The order matters: closing the pipe ends the program's input, and only then can waitpid
  // return.
  ~Running() {
    if (input_ >= 0) ::close(input_);
    int status = 0;
    if (pid_ > 0) ::waitpid(pid_, &status, 0);
  }
  // A copy would close the same descriptor and wait for the same child twice.
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  // Both stay at -1 when the pipe cannot be made, and the destructor then leaves them alone.
  pid_t pid_ = -1;
  int input_ = -1;
  std::error_code ignored_;
};

struct Outcome {
  // Starts as a failure, so a file that does not even open can never pass for a valid one.
  Status status = status::kCodeInternal;
  bool fromCache = false;
  SigningInformation information;
};

// Opens the file anew each time, so that what one check learned can reach the next only through
// the cache.
Outcome check(SignatureCache& cache, const fs::path& path) {
  Outcome outcome;
  std::optional<StaticCode> code;
  if (StaticCode::open(path, &code) != status::kSuccess) return outcome;
  outcome.status = cache.checkValidityAndCopySigningInformation(*code, &outcome.information, &outcome.fromCache);
  return outcome;
}

class SignatureCacheTest : public ::testing::Test {
 protected:
  // Copies made once and left to age past the cache's two seconds.
  static constexpr int kAgedCopies = 12;

  static void SetUpTestSuite() {
    // Without root the folder stays null; SetUp then skips each test and the teardown returns at
    // once.
    if (::geteuid() != 0) return;
    folder_ = new test::RootOwnedFolder();
    for (int i = 0; i < kAgedCopies; ++i) fs::copy_file(SIGNED_PROBE, aged(i));
    makeUntrusted();
    // Comes last because the copying and the changes of owner and mode above all renew a file's
    // change time; 2100 ms puts them just past the two seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  static void TearDownTestSuite() {
    if (!folder_) return;
    // The mounts go first, since a mount point cannot be removed with the folder. Detaching works
    // even while one is busy, and a mount that was never made only yields an ignored error.
    for (const fs::path& mount : {untrusted("nosuid-view"), folder() / "tmpfs"}) ::umount2(mount.c_str(), MNT_DETACH);
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "only root is refused writes to a running executable";
    ASSERT_NE(folder_, nullptr);
  }

  static fs::path folder() { return folder_->path(); }
  static fs::path aged(int i) { return folder() / ("aged-" + std::to_string(i)); }
  // Aged copies that someone other than root could replace or rewrite.
  static fs::path untrusted(const std::string& name) { return folder() / "untrusted" / name; }

 private:
  static void makeUntrusted() {
    fs::create_directory(folder() / "untrusted");
    const auto copy = [](const fs::path& to) { fs::copy_file(SIGNED_PROBE, to); };
    copy(untrusted("someone else's"));
    // A failed assertion returns from this function only; the suite's set-up goes on, with the
    // failure recorded.
    ASSERT_EQ(::chown(untrusted("someone else's").c_str(), 65534, 65534), 0);
    copy(untrusted("writable by its group"));
    ::chmod(untrusted("writable by its group").c_str(), 0775);
    // Here the probe itself stays root's and it is the folder that lets others in. In the open one
    // anybody may rename another file over it. The sticky bit forbids that for a file of root's,
    // yet this folder is expected to get no entry either.
    for (const auto& [name, mode] : {std::pair{"open", 0777}, std::pair{"sticky", 01777}}) {
      fs::create_directory(untrusted(name));
      ::chmod(untrusted(name).c_str(), static_cast<mode_t>(mode));
      copy(untrusted(name) / "probe");
    }
    // tmpfs changes no time on a write through a mapping.
    fs::create_directory(folder() / "tmpfs");
    ASSERT_EQ(::mount("tmpfs", (folder() / "tmpfs").c_str(), "tmpfs", 0, "mode=0755"), 0);
    copy(folder() / "tmpfs" / "probe");
    // The trusted aged-0 again, through a mount that honours no set-user-ID bit: what
    // a user's own media are mounted with.
    std::ofstream(untrusted("nosuid-view")).put('\n');
    // A file can be bound only over an existing file, hence the one-byte target made above.
    ASSERT_EQ(::mount(aged(0).c_str(), untrusted("nosuid-view").c_str(), nullptr, MS_BIND, nullptr), 0);
    // A second call is needed because the kernel ignores the other flags while it makes a bind
    // mount.
    ASSERT_EQ(::mount(nullptr, untrusted("nosuid-view").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_NOSUID, nullptr),
              0);
  }

  // Static, because the set-up and teardown of the suite run without a test object.
  static inline test::RootOwnedFolder* folder_ = nullptr;
};

TEST_F(SignatureCacheTest, RunningExecutableIsReadOnceThenAnsweredFromItsEntry) {
  SignatureCache cache({});
  std::optional<StaticCode> code;
  ASSERT_EQ(StaticCode::open(aged(0), &code), status::kSuccess);
  SigningInformation direct;
  // Verified without the cache, as the measure for what an entry gives back.
  ASSERT_EQ(code->checkValidityAndCopySigningInformation(&direct), status::kSuccess);

  Running running(aged(0));
  const Outcome first = check(cache, aged(0));
  const Outcome second = check(cache, aged(0));
  EXPECT_EQ(first.status, status::kSuccess);
  EXPECT_FALSE(first.fromCache);
  EXPECT_EQ(second.status, status::kSuccess);
  EXPECT_TRUE(second.fromCache);
  EXPECT_EQ(second.information.certificates, direct.certificates);
  EXPECT_EQ(second.information.identifier, direct.identifier);
  EXPECT_EQ(second.information.certificates.size(), 3u);
}

TEST_F(SignatureCacheTest, NoEntryForAFileThatDoesNotRunOrChangedLately) {
  const fs::path fresh = folder() / "fresh";
  fs::copy_file(SIGNED_PROBE, fresh);
  struct Case {
    const char* name;
    fs::path file;
    bool run;
  };
  // Each case lacks one condition and meets the other: aged-1 is old enough but idle, while the
  // fresh copy runs but is too new.
  for (const Case& c : {Case{"not running", aged(1), false}, Case{"changed under two seconds ago", fresh, true}}) {
    SCOPED_TRACE(c.name);
    SignatureCache cache({});
    std::optional<Running> running;
    if (c.run) running.emplace(c.file);
    // The second round is the one that counts: an entry wrongly made by the first check would
    // answer it.
    for (int i = 0; i < 2; ++i) {
      const Outcome outcome = check(cache, c.file);
      EXPECT_EQ(outcome.status, status::kSuccess);
      EXPECT_FALSE(outcome.fromCache);
    }
  }
}

// Only a file that no one but root can replace or rewrite is vouched for; every other
// one is verified each time, also where an entry for the same inode exists.
TEST_F(SignatureCacheTest, OnlyFilesThatOnlyRootCanChangeAreRemembered) {
  SignatureCache cache({});
  {
    // Puts a proven entry for aged-0 into the cache first. The nosuid view below is the same
    // inode, so a lookup by inode alone would wrongly find it.
    Running trusted(aged(0));
    ASSERT_EQ(check(cache, aged(0)).status, status::kSuccess);
    ASSERT_TRUE(check(cache, aged(0)).fromCache);
  }
  const fs::path files[] = {untrusted("someone else's"),  untrusted("writable by its group"),
                            untrusted("open") / "probe",  untrusted("sticky") / "probe",
                            folder() / "tmpfs" / "probe", untrusted("nosuid-view")};
  for (const fs::path& file : files) {
    SCOPED_TRACE(file);
    Running running(file);
    for (int i = 0; i < 2; ++i) {
      const Outcome outcome = check(cache, file);
      EXPECT_EQ(outcome.status, status::kSuccess);
      EXPECT_FALSE(outcome.fromCache);
    }
  }
}

TEST_F(SignatureCacheTest, EveryWayOfChangingTheFileIsCaught) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const std::vector<Case> cases = {
      {"a write, the modification time set back",
       [](const fs::path& file) {
         struct stat before {};
         ASSERT_EQ(::stat(file.c_str(), &before), 0);
         flipSignatureByte(file);
         // Setting the modification time back renews the change time, which no call lets a program
         // choose.
         restoreModified(file, before);
       }},
      {"a shared writable mapping",
       [](const fs::path& file) {
         const std::uint64_t at = signatureByte(file);
         // Opening for writing works only because the program has ended by now; the kernel refuses
         // it for a running executable.
         UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
         const std::size_t length = static_cast<std::size_t>(fs::file_size(file));
         void* map = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
         ASSERT_NE(map, MAP_FAILED);
         // The mapping outlives its descriptor, so the byte below changes with no open file left.
         fd.reset();
         static_cast<char*>(map)[at] ^= static_cast<char>(0xff);
         ::munmap(map, length);
       }},
      {"truncation, grown back to the same size",
       [](const fs::path& file) {
         const auto size = static_cast<off_t>(fs::file_size(file));
         // The regrown 64 bytes are zeros: the size is as before, but the trailer that ends a
         // signed file is gone.
         ASSERT_EQ(::truncate(file.c_str(), size - 64), 0);
         ASSERT_EQ(::truncate(file.c_str(), size), 0);
       }},
      {"an altered copy renamed over it",
       [](const fs::path& file) {
         const fs::path other = file.string() + ".new";
         // The copy is a new inode, so the path leads to another file while the remembered one is
         // never written to.
         fs::copy_file(file, other);
         flipSignatureByte(other);
         fs::rename(other, file);
       }},
  };
  // The four cases use up aged-2 to aged-5; the other tests keep to other numbers because these
  // copies end up invalid.
  int copy = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = aged(copy++);
    SignatureCache cache({});
    {
      // Runs only while the entry is made and proven, and must end before the change, as a running
      // executable cannot be written.
      Running running(file);
      ASSERT_EQ(check(cache, file).status, status::kSuccess);
      ASSERT_TRUE(check(cache, file).fromCache);
    }
    c.change(file);
    // Started again so that the missing hit cannot be put down to an idle file. The changes touch
    // only the signature at the file's end, so the program still starts.
    Running running(file);
    const Outcome after = check(cache, file);
    EXPECT_FALSE(after.fromCache);
    EXPECT_NE(after.status, status::kSuccess);
  }
}

TEST_F(SignatureCacheTest, EntriesOutliveTheCacheInARootOnlyFolder) {
  const fs::path store = folder() / "store";
  const fs::path file = aged(6);
  Running running(file);
  {
    // This cache is gone before the second one is made, so a hit there can come only from the
    // folder.
    SignatureCache first({store.string()});
    ASSERT_FALSE(check(first, file).fromCache);
  }
  struct stat info {};
  ASSERT_EQ(::stat(store.c_str(), &info), 0);
  // The test never makes the folder itself, so its mode is the cache's doing.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const fs::path entries = store / SignatureCache::kFileName;
  ASSERT_EQ(::stat(entries.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  {
    SignatureCache second({store.string()});
    const Outcome outcome = check(second, file);
    EXPECT_TRUE(outcome.fromCache);
    EXPECT_EQ(outcome.information.certificates.size(), 3u);
  }

  // Entries another boot or another program wrote, a cut or garbled file and a folder
  // others may enter are not used, and break nothing.
  const std::string good = readFile(entries);
  // Swaps a whole line and keeps its line feed. In "v\nboot a\nx" the match is at 1, and 8 - 1 - 1
  // = 6 characters from 2 on, "boot a", are replaced. The prefix must start a line other than the
  // first.
  auto replaceLine = [&good](const std::string& prefix, const std::string& with) {
    std::string text = good;
    const std::size_t at = text.find("\n" + prefix);
    text.replace(at + 1, text.find('\n', at + 1) - at - 1, with);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    mode_t folderMode;
  };
  const std::vector<Case> cases = {
      {"another boot", replaceLine("boot ", "boot 00000000-0000-0000-0000-000000000000"), 0700},
      {"another writer", replaceLine("writer ", "writer 1 2 3 4 5"), 0700},
      {"cut short", good.substr(0, good.size() / 2), 0700},
      {"garbled entry", replaceLine("entry ", "entry 1 2 x"), 0700},
      {"folder others may enter", good, 0755},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case writes the whole text and sets the mode anew, so none depends on what the check
    // before it left in the folder. The last one keeps the good text, which leaves the folder's
    // mode as the only reason to refuse it.
    std::ofstream(entries, std::ios::binary | std::ios::trunc) << c.text;
    ::chmod(store.c_str(), c.folderMode);
    SignatureCache cache({store.string()});
    const Outcome outcome = check(cache, file);
    EXPECT_EQ(outcome.status, status::kSuccess);
    EXPECT_FALSE(outcome.fromCache);
  }
}

TEST_F(SignatureCacheTest, BoundedAndSharedByThreads) {
  SignatureCache cache({"", 2, 0});
  Running a(aged(7)), b(aged(8)), c(aged(9));
  for (const fs::path& file : {aged(7), aged(8), aged(9)}) ASSERT_EQ(check(cache, file).status, status::kSuccess);
  // Two entries held: the first one made has gone.
  EXPECT_FALSE(check(cache, aged(7)).fromCache);

  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Eight threads ask for three files where two entries fit, so entries are dropped and made while
  // others are being read.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        // Threads start on different files and move on by one each round: thread 2 in round 2
        // takes (2 + 2) % 3 = 1, which is aged-8.
        const Outcome outcome = check(cache, aged(7 + (t + i) % 3));
        // Whether an answer came from the cache depends on timing and is not checked; it must be
        // right and complete either way.
        if (outcome.status != status::kSuccess || outcome.information.certificates.size() != 3) ++wrong;
      }
    });
  }
  // The threads hold references to the cache and the counter, so all must end before either is
  // read or destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace dorvex::platform
