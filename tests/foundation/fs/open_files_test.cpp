/*
 * Tests open file handles and the whole-file helpers built around paths: creation flags, modes,
 * cursors, refusal of anything but regular files, write locks between processes, temporary files
 * and values written back on destruction. Most tests work in a scratch folder and check both the
 * returned code and what is on disk afterwards. Situations that need other rights, a changed mount
 * or environment, or a rival lock holder run in a child process. Such a child answers with a line
 * of text or an exit status, and the parent does the comparing.
 */
#include <basalt/fs/open_files.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <basalt/fs/folder_iterator.hpp>
#include <basalt/threads/error_codes.hpp>

#include "tests/foundation/fs_test_support.hpp"

namespace k = kvKorvoV17_10_14;
using k::FM::KCStPath;
namespace stdfs = std::filesystem;

namespace {

// Makes a handle out of a chosen bit pattern, without any file being opened.
k::KTOpenFileType* HandleFromBits(std::uintptr_t bits) { return reinterpret_cast<k::KTOpenFileType*>(bits); }

// Turns a code into its name, so a child can send it as text and a failed comparison can be read
// directly.
std::string Code(int code) { return k::KTErrName(code); }

TEST(OpenFiles, InvalidHandlesAndBadArguments) {
  k::KTOpenFileType* invalid = k::FM::GetInvalidOpenFileRef();
  EXPECT_FALSE(k::FM::IsValidOpenFileRef(invalid));
  // Only the low 32 bits count: a negative descriptor there is invalid whatever the rest says.
  for (k::KTOpenFileType* handle : {invalid, HandleFromBits(0xFFFFFFFEu), HandleFromBits(0x1234567880000000u)}) {
    // As signed 32-bit numbers the low halves of the two built handles are -2 and -2147483648. The
    // counters start at 1 so that a reset to 0 can be seen.
    std::uint64_t count = 1, size = 1;
    std::int64_t position = 1;
    char byte = 0;
    EXPECT_EQ(k::FM::CloseFile(handle), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(k::FM::ReadFromFile(handle, &byte, 1, count), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(k::FM::WriteToFile(handle, &byte, 1, count), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(k::FM::GetFileSizeFromOpenFileRef(handle, size), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(k::FM::SetFileSize(handle, 0), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(k::FM::GetFileCursor(handle, position), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(k::FM::SetFileCursor(handle, 0, k::FM::eFMFromStart), k::eFMIllegalOpenFileRef);
    EXPECT_EQ(k::FM::FlushFileBuffers(handle), k::eFMIllegalOpenFileRef);
  }
  // The mode is checked before the handle.
  EXPECT_EQ(k::FM::SetFileCursor(invalid, 0, static_cast<k::FM::KEPositionMode>(3)), k::eFMWrongParameters);

  fstest::ScratchFolder scratch;
  scratch.write("file", "x");
  KCStPath file = scratch.path("file");
  // Starts as a handle with a non-negative descriptor, so the check after the next call shows that
  // a failed open overwrites it.
  k::KTOpenFileType* out = HandleFromBits(5);
  EXPECT_EQ(k::FM::OpenFile(nullptr, k::FM::eFMReadPerm, out), k::eMemNullPointer);
  EXPECT_FALSE(k::FM::IsValidOpenFileRef(out));
  EXPECT_EQ(k::FM::OpenFile(scratch.path("missing").GetPathRef(), k::FM::eFMReadPerm, out), k::eFMFileNotFound);
  EXPECT_EQ(k::FM::OpenFile(file.GetPathRef(), static_cast<k::FM::KEPermitions>(3), out), k::eFMWrongParameters);
  // The scratch folder itself: a folder is refused with its own code when opened for writing.
  EXPECT_EQ(k::FM::OpenFile(scratch.path().GetPathRef(), k::FM::eFMWritePerm, out), k::eFMIsNotAFile);
  EXPECT_EQ(
      k::FM::CreateAFile(file.GetPathRef(), k::FM::eFMOpenOrCreate, static_cast<k::FM::KEPermitions>(-1), out, 0644),
      k::eFMWrongParameters);
  EXPECT_EQ(k::FM::CreateAFile(nullptr, k::FM::eFMOpenOrCreate, k::FM::eFMReadPerm, out, 0644), k::eMemNullPointer);
  EXPECT_FALSE(k::FM::IsValidOpenFileRef(out));
}

TEST(OpenFiles, CreateFlagsModeAndCursor) {
  fstest::ScratchFolder scratch;
  // This mask would turn 0640 and 0604 into 0600, so the exact modes checked below cannot come
  // from the creating open alone.
  const mode_t oldMask = ::umask(077);
  scratch.write("existing", "0123456789", stdfs::perms(0600));
  KCStPath existing = scratch.path("existing");
  k::KTOpenFileType* h = nullptr;

  // eFMCreateNew refuses a file that is already there; the next call shows its content was left
  // alone.
  EXPECT_EQ(k::FM::CreateAFile(existing.GetPathRef(), k::FM::eFMCreateNew, k::FM::eFMWritePerm, h, 0644),
            k::eFMFileAllreadyExists);

  // Kept content, cursor at the end for writing, and exactly the asked mode.
  ASSERT_EQ(k::FM::CreateAFile(existing.GetPathRef(), k::FM::eFMOpenOrCreate, k::FM::eFMWritePerm, h, 0640), k::eNoErr);
  std::int64_t at = 0;
  EXPECT_EQ(k::FM::GetFileCursor(h, at), k::eNoErr);
  // The ten bytes of the existing file put the write cursor at 10.
  EXPECT_EQ(at, 10);
  std::uint64_t count = 0;
  // The content goes from "0123456789" to "0123456789ab", then byte 1 is replaced to give
  // "0X23456789ab", and the cut to 4 bytes leaves "0X23".
  EXPECT_EQ(k::FM::WriteToFile(h, "ab", 2, count), k::eNoErr);
  EXPECT_EQ(k::FM::SetFileCursor(h, 1, k::FM::eFMFromStart), k::eNoErr);
  EXPECT_EQ(k::FM::WriteToFile(h, "X", 1, count), k::eNoErr);
  EXPECT_EQ(k::FM::SetFileSize(h, 4), k::eNoErr);
  EXPECT_EQ(k::FM::FlushFileBuffers(h), k::eNoErr);
  EXPECT_EQ(k::FM::CloseFile(h), k::eNoErr);
  EXPECT_EQ(scratch.read("existing"), "0X23");
  // The file was made with 0600, so CreateAFile changes the mode of an existing file. The
  // whole-file writers tested further down keep it.
  EXPECT_EQ(fstest::ModeOf(scratch.text("existing")), 0640u);

  // A new file in missing folders; the folders are made first.
  KCStPath fresh = scratch.path("new/dir/file");
  ASSERT_EQ(k::FM::CreateAFile(fresh.GetPathRef(), k::FM::eFMCreateNew, k::FM::eFMReadWritePerm, h, 0604), k::eNoErr);
  EXPECT_EQ(k::FM::WriteToFile(h, "hello", 5, count), k::eNoErr);
  k::Utils::KCStMemObj block;
  // The cursor stands at 5, after the write, yet all of "hello" comes back: the read does not
  // begin at the cursor.
  EXPECT_EQ(k::FM::ReadTheWholeFile(h, block), k::eNoErr);
  EXPECT_EQ(std::string_view(block.GetPtr(), block.GetPtrSize()), "hello");
  EXPECT_EQ(k::FM::CloseFile(h), k::eNoErr);
  EXPECT_EQ(fstest::ModeOf(scratch.text("new/dir/file")), 0604u);

  // The same path again, now holding "hello": eFMCreateAlways accepts the existing file and
  // empties it.
  ASSERT_EQ(k::FM::CreateAFile(fresh.GetPathRef(), k::FM::eFMCreateAlways, k::FM::eFMReadWritePerm, h, 0644),
            k::eNoErr);
  std::uint64_t size = 1;
  EXPECT_EQ(k::FM::GetFileSizeFromOpenFileRef(h, size), k::eNoErr);
  EXPECT_EQ(size, 0u);
  // Reading an empty file into a block is an error here, whereas ReadFileToString answers eNoErr
  // for one.
  EXPECT_EQ(k::FM::ReadTheWholeFile(h, block), k::eMemNewFailed);
  EXPECT_EQ(k::FM::CloseFile(h), k::eNoErr);
  ::umask(oldMask);
}

TEST(WholeFiles, ReadAndWrite) {
  fstest::ScratchFolder scratch;
  scratch.write("empty", "");
  scratch.write("hundred", std::string(100, 'h'));
  scratch.write("thousand", std::string(1000, 't'), stdfs::perms(0600));

  // An empty file reports success but leaves the string as it was, so a caller that reuses a
  // string must clear it first.
  std::string text = "untouched";
  EXPECT_EQ(k::FM::ReadFileToString(scratch.path("empty"), text), k::eNoErr);
  EXPECT_EQ(text, "untouched");
  EXPECT_EQ(k::FM::ReadFileToString(scratch.path("hundred"), text), k::eNoErr);
  EXPECT_EQ(text, std::string(100, 'h'));
  EXPECT_EQ(k::FM::ReadFileToString(scratch.path("missing"), text), k::eFMFileNotFound);

  // The string holds 63 characters, so of the 100 in the file the first 63 are kept and the call
  // still answers eNoErr.
  k::fstr::fstring_base<63> shortText;
  EXPECT_EQ(k::FM::ReadFileToString(scratch.path("hundred"), shortText), k::eNoErr);
  EXPECT_EQ(std::string_view(shortText), std::string(63, 'h'));

  // The file shrinks from 1000 bytes to 10; nothing of the old content may remain behind the new.
  EXPECT_EQ(k::FM::WriteFileFromString(scratch.path("thousand"), "ten bytes!"), k::eNoErr);
  EXPECT_EQ(scratch.read("thousand"), "ten bytes!");

  // The first append has to make both folders and the file, the second must add to it.
  EXPECT_EQ(k::FM::AppendFileFromString(scratch.path("made/on/append"), "one"), k::eNoErr);
  EXPECT_EQ(k::FM::AppendFileFromString(scratch.path("made/on/append"), "two"), k::eNoErr);
  EXPECT_EQ(scratch.read("made/on/append"), "onetwo");

  // The length is passed because the data starts with a zero byte: 1 + 6 letters + 1 makes 8.
  // Anything treating it as a C string would see it as empty.
  k::Utils::KCStMemObj block("\0binary\xff", 8);
  EXPECT_EQ(k::FM::WriteFileFromKCStMemObj(scratch.path("bin"), block), k::eNoErr);
  k::Utils::KCStMemObj back;
  EXPECT_EQ(k::FM::ReadFileToKCStMemObj(scratch.path("bin"), back), k::eNoErr);
  EXPECT_TRUE(back == block);
  char raw[] = "raw";
  EXPECT_EQ(k::FM::WriteFileFromMemory(scratch.path("raw"), raw, 3), k::eNoErr);
  EXPECT_EQ(scratch.read("raw"), "raw");
  EXPECT_EQ(k::FM::WriteFileFromString(scratch.path(), "x"), k::eFMIsNotAFile);
}

TEST(WholeFiles, AnExistingFileKeepsItsModeAndOwnerANewOneGets0644) {
  fstest::ScratchFolder scratch;
  // Only root may give a file to another user, so the owner is checked only then; the modes are
  // checked for everyone.
  const bool root = ::geteuid() == 0;
  using Write = int (*)(const KCStPath&);
  // The lambdas capture nothing, so they convert to plain function pointers and all four writers
  // go through the same checks.
  const std::pair<const char*, Write> writes[] = {
      {"WriteFileFromString", [](const KCStPath& p) { return k::FM::WriteFileFromString(p, "text"); }},
      {"AppendFileFromString", [](const KCStPath& p) { return k::FM::AppendFileFromString(p, "text"); }},
      {"WriteFileFromKCStMemObj",
       [](const KCStPath& p) { return k::FM::WriteFileFromKCStMemObj(p, k::Utils::KCStMemObj("text", 4)); }},
      {"WriteFileFromMemory",
       [](const KCStPath& p) {
         char text[] = "text";
         return k::FM::WriteFileFromMemory(p, text, 4);
       }},
  };
  // Under this mask a file created with 0644 would end up as 0600, which would hide a writer that
  // relies on the open call for its mode.
  const mode_t umask = ::umask(077);
  for (const auto& [name, write] : writes) {
    const std::string leaf = std::string("private-") + name;
    // 0600 differs from the 0644 given to new files, so a writer that replaced the file or reset
    // its mode would be caught.
    scratch.write(leaf, "old secret", stdfs::perms(0600));
    if (root) {
      ASSERT_EQ(::chown(scratch.text(leaf).c_str(), 65534, 65534), 0);
    }
    EXPECT_EQ(write(scratch.path(leaf)), k::eNoErr) << name;
    EXPECT_EQ(fstest::ModeOf(scratch.text(leaf)), 0600u) << name;
    struct stat st {};
    ASSERT_EQ(::stat(scratch.text(leaf).c_str(), &st), 0);
    if (root) {
      EXPECT_EQ(st.st_uid, 65534u) << name;
    }

    const std::string fresh = std::string("new-") + name;
    EXPECT_EQ(write(scratch.path(fresh)), k::eNoErr) << name;
    EXPECT_EQ(fstest::ModeOf(scratch.text(fresh)), 0644u) << name << ": the mode is set whatever the umask";
  }
  ::umask(umask);
  // A link to a missing file makes its target.
  stdfs::create_symlink(scratch.text("target"), scratch.text("link"));
  EXPECT_EQ(k::FM::WriteFileFromString(scratch.path("link"), "through"), k::eNoErr);
  EXPECT_EQ(scratch.read("target"), "through");
}

// Runs the calls on a thread of their own; while one of them waits on the FIFO (an open
// waiting for the other end), the FIFO is opened at both ends to let it go, and the calls
// are reported as having waited.
bool FinishWithoutWaiting(const std::string& fifo, const std::function<void()>& calls) {
  // The future returned by std::async waits for its thread when destroyed, so this function cannot
  // return before the calls are finished.
  std::future<void> done = std::async(std::launch::async, calls);
  if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready) return true;
  // One release may not be enough, since a later call can wait on the FIFO again; this repeats
  // until all the calls are through.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    // On Linux, opening a FIFO for reading and writing does not wait, and it supplies whichever
    // end the stuck call needs. It is held for 10 ms so that call can wake up.
    const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (fd >= 0) ::close(fd);
  }
  return false;
}

// What every whole-file function and IsWritable answer for a path that is not a regular file.
void ExpectRefused(const KCStPath& path, const std::string& what) {
  // A refused read must leave the caller's string alone, which this text shows.
  std::string text = "kept";
  k::fstr::fstring_base<63> shortText;
  k::Utils::KCStMemObj block;
  EXPECT_EQ(Code(k::FM::ReadFileToString(path, text)), "eFMIsNotAFile") << what;
  EXPECT_EQ(text, "kept") << what;
  EXPECT_EQ(Code(k::FM::ReadFileToString(path, shortText)), "eFMIsNotAFile") << what;
  EXPECT_EQ(Code(k::FM::ReadFileToKCStMemObj(path, block)), "eFMIsNotAFile") << what;
  EXPECT_FALSE(k::FM::IsWritable(path.GetPathRef())) << what;
  EXPECT_FALSE(path.IsWritable()) << what;
  // Writing and appending are tried as well, because each could open the path in a way of its own.
  EXPECT_EQ(Code(k::FM::WriteFileFromString(path, "x")), "eFMIsNotAFile") << what;
  EXPECT_EQ(Code(k::FM::AppendFileFromString(path, "x")), "eFMIsNotAFile") << what;
}

TEST(WholeFiles, OnlyARegularFileIsOpened) {
  fstest::ScratchFolder scratch;
  const std::string fifo = scratch.text("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  stdfs::create_symlink(fifo, scratch.text("link-to-fifo"));
  EXPECT_TRUE(FinishWithoutWaiting(fifo, [&] {
    ExpectRefused(scratch.path("fifo"), "a FIFO");
    ExpectRefused(scratch.path("link-to-fifo"), "a link to a FIFO");
  })) << "a call waited on the FIFO";
  // The device can be opened and written without error, so a refusal here must come from the type
  // of the file.
  ExpectRefused(KCStPath("/dev/null", true), "a device");
  stdfs::create_directory(scratch.text("folder"));
  ExpectRefused(scratch.path("folder"), "a folder");

  // A writer waiting for a reader is not let through by any of them.
  std::atomic<bool> released{false};
  // Opening a FIFO for writing waits until someone opens it for reading, so released turns true
  // only after a reader has appeared.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    released = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the writer is in its open
  EXPECT_TRUE(FinishWithoutWaiting(fifo, [&] {
    ExpectRefused(scratch.path("fifo"), "a FIFO with a waiting writer");
    EXPECT_FALSE(released) << "a call opened the FIFO for reading";
  })) << "a call waited on the FIFO";
  // The test now supplies the reader itself, without waiting, and the writer's open can return.
  // This has to come before the join, which would otherwise never end.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  writer.join();
  ::close(reader);

  // Without /proc the file is opened by its path again, still only when it is regular.
  scratch.write("regular", "content");
  const std::string out = fstest::RunInChild(
      [&](int channel) {
        // A detaching unmount works even while /proc is in use. If it is refused, the child says
        // so and the parent skips.
        if (::umount2("/proc", MNT_DETACH) != 0) {
          fstest::Say(channel, "no tmpfs");
          return;
        }
        std::string text;
        // The answer is built as code, text, writable or not, and the code for a device, which
        // gives the line expected below.
        std::string result = Code(k::FM::ReadFileToString(scratch.path("regular"), text)) + " " + text;
        result += k::FM::IsWritable(scratch.path("regular").GetPathRef()) ? " writable" : " not-writable";
        result += " " + Code(k::FM::ReadFileToString(KCStPath("/dev/null", true), text));
        fstest::Say(channel, result);
      },
      false, true);
  // The child can only send text, so the decision to skip is made here in the parent.
  if (out == "no tmpfs") GTEST_SKIP() << "no private mount namespace to take /proc away in";
  EXPECT_EQ(out, "eNoErr content writable eFMIsNotAFile");
}

TEST(WholeFiles, FailedWritesReportTheirCode) {
  // /dev/full takes nothing: the write part of a transfer fails with a clear code.
  k::FM::KCStFileWrite full(KCStPath("/dev/full", true));
  // KCStFileWrite does open a device, unlike the whole-file functions, so the failure comes from
  // the write and not from the open.
  ASSERT_TRUE(full.IsValidSelf());
  EXPECT_EQ(full.WriteFromString("data"), k::eFMDiskFull);
  // The object remembers the failure of its last write, so the code can still be asked for
  // afterwards.
  EXPECT_EQ(full.GetStatus(), k::eFMDiskFull);

  // A small file system that fills up part-way: the whole-file write is a failure, and an
  // append leaves what the file held before.
  fstest::ScratchFolder scratch;
  const std::string out = fstest::RunOnASmallFileSystem(scratch, [&](int channel, const std::string& mountPoint) {
    const KCStPath big(std::string_view(mountPoint + "/big"), true);
    const KCStPath kept(std::string_view(mountPoint + "/kept"), true);
    // Written first, while there is still room for it.
    std::string result = Code(k::FM::WriteFileFromString(kept, "old content"));
    // 1 << 20 bytes are more than the file system can take, so this write runs out of space
    // part-way.
    result += " " + Code(k::FM::WriteFileFromString(big, std::string(1 << 20, 'b')));
    result += " " + Code(k::FM::AppendFileFromString(kept, std::string(1 << 20, 'a')));
    std::string text;
    (void)k::FM::ReadFileToString(kept, text);
    // Only the start of the file is compared, so the test does not decide whether part of the
    // failed append may remain.
    result += text.rfind("old content", 0) == 0 ? " kept" : " lost";
    fstest::Say(channel, result);
  });
  if (out == "no tmpfs") GTEST_SKIP() << "tmpfs cannot be mounted here";
  EXPECT_EQ(out, "eNoErr eFMDiskFull eFMDiskFull kept");
}

TEST(OpenFiles, WithoutPermission) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
  fstest::ScratchFolder scratch;
  scratch.write("private", "secret", stdfs::perms(0600));
  scratch.write("readable", "open", stdfs::perms(0644));
  // The folder belongs to root with mode 0700, so the child can see its name but not list it.
  stdfs::create_directory(scratch.root() / "closed");
  stdfs::permissions(scratch.root() / "closed", stdfs::perms(0700));
  const std::string out = fstest::RunInChild(
      [&](int channel) {
        std::string text;
        k::KTOpenFileType* h = nullptr;
        k::KTPathType* temp = nullptr;
        void* cursor = nullptr;
        k::KTPathType* item = nullptr;
        std::string result = Code(k::FM::ReadFileToString(scratch.path("private"), text));
        // Mode 0644 lets others read but not write, so asking for write permission must fail
        // although the file can be seen.
        result += " " + Code(k::FM::OpenFile(scratch.path("readable").GetPathRef(), k::FM::eFMWritePerm, h));
        result += " " + Code(k::FM::WriteFileFromString(scratch.path("readable"), "mine"));
        result += " " + Code(k::FM::CreateFolder(scratch.path("new")));
        result += " " + Code(k::FM::CreateTempFile(scratch.path().GetPathRef(), h, temp));
        result += " " + Code(k::FM::FindFirstFolderItem(scratch.path("closed").GetPathRef(), cursor, item));
        result += k::FM::IsWritable(scratch.path("readable").GetPathRef()) ? " writable" : " not-writable";
        // Reading does work for this file, and the text "open" shows that the refused write did
        // not empty it first.
        result += " " + Code(k::FM::ReadFileToString(scratch.path("readable"), text)) + " " + text;
        fstest::Say(channel, result);
      },
      true);
  EXPECT_EQ(out,
            "eFMPermissionErr eFMPermissionErr eFMPermissionErr eFMPermissionErr eFMPermissionErr eFMPermissionErr "
            "not-writable eNoErr open");
  EXPECT_EQ(scratch.read("readable"), "open");
}

// Waits until a process waits for a lock on the file (a "->" line of /proc/locks names
// its inode): the holder lets go only then, so that the waiting is what the test sees.
bool WaitForALockWaiter(const std::string& path) {
  // The inode number is what ties a line of /proc/locks to this file, as the paths are not listed
  // there.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  // The colon and the space mark the whole number: for inode 12 the search is for ":12 ", which
  // matches neither ":123 " nor ":112 ".
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  // 2000 rounds with 5 ms of sleep give up after roughly ten seconds, so a process that never
  // waits for the lock ends in false.
  for (int i = 0; i < 2000; ++i) {
    // Opened anew in each round to get the current list of locks.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find(" -> ") != std::string::npos && line.find(inode) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A child process that holds a file's write lock: hold takes it (and may write), calls
// locked(), which tells this process and returns once this process waits for the lock,
// and says whether its writes worked. The constructor returns once the child holds it.
class LockHolder {
 public:
  LockHolder(const std::string& path, const std::function<bool(const std::function<void()>& locked)>& hold) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    m_child = ::fork();
    if (m_child == 0) {
      ::close(ready[0]);
      // hold runs in the child on its own copy of the parent's memory; what it changes in captured
      // variables never reaches the parent.
      const bool wrote = hold([&] {
        // The message has to go out before the waiting starts: the parent asks for the lock only
        // after reading it.
        fstest::Say(ready[1], "locked");
        // Ending the process also gives up its lock, so a parent that comes late is not held up;
        // Join then returns 2.
        if (!WaitForALockWaiter(path)) ::_exit(2);
      });
      ::_exit(wrote ? 0 : 1);
    }
    ::close(ready[1]);
    // A holder that ends before it holds the lock closes the pipe: Join tells why.
    char buffer[8];
    // Only an interrupted read is repeated. Data means the lock is held, and end of file means the
    // child ended early.
    while (m_child > 0 && ::read(ready[0], buffer, sizeof buffer) < 0 && errno == EINTR) {}
    ::close(ready[0]);
  }
  // 0 when the holder took the lock, saw us wait and wrote; else its exit status.
  int Join() {
    int status = 0;
    // Also the answer of a second call, since m_child is cleared after the first successful wait.
    if (m_child <= 0 || ::waitpid(m_child, &status, 0) != m_child) return -1;
    m_child = -1;
    // Status 1 means the holder failed to open or write, 2 that nobody came to wait. A signal is
    // added to 128, so a child killed by signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Collects the child even when a failed assertion leaves the test early; after an explicit Join
  // it does nothing more.
  ~LockHolder() { Join(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

 private:
  pid_t m_child = -1;
};

TEST(WriteLock, ASecondWriterWaitsAndNeverTruncatesUnderTheFirst) {
  fstest::ScratchFolder scratch;
  scratch.write("shared", "original content");
  const KCStPath shared = scratch.path("shared");

  // The other process takes the lock, writes half, waits until we wait for the lock,
  // writes the rest.
  LockHolder holder(scratch.text("shared"), [&](const std::function<void()>& locked) {
    // eFMCreateAlways empties the file, so "original content" is gone before the first half is
    // written.
    k::FM::KCStFileCreate file(shared, k::FM::eFMCreateAlways, k::FM::eFMWritePerm, 0644);
    if (!file.IsValidSelf() || file.WriteFromString("first half,") != k::eNoErr) return false;
    locked();
    // Reached only once the parent has been seen waiting for the lock, with file still open and
    // the lock still held.
    return file.WriteFromString(" second half") == k::eNoErr;
  });

  // Reading takes no lock: the first half is there already.
  std::string seen;
  // Were this read to wait for the lock, neither side could go on: the child does not continue
  // until a waiter for the lock shows up or its time runs out.
  EXPECT_EQ(k::FM::ReadFileToString(shared, seen), k::eNoErr);
  EXPECT_EQ(seen, "first half,");
  // Opening for writing waits for the other process: when it returns, the second half,
  // written once we waited, is there.
  EXPECT_TRUE(shared.IsWritable());
  EXPECT_EQ(scratch.read("shared"), "first half, second half") << "IsWritable returned while the lock was held";
  // 0 confirms that the wait really took place: the holder saw this process in the lock list and
  // then wrote its second half.
  EXPECT_EQ(holder.Join(), 0);
}

TEST(WriteLock, WholeFileWriteWaitsForTheHolder) {
  fstest::ScratchFolder scratch;
  scratch.write("shared", "original content");
  const KCStPath shared = scratch.path("shared");
  LockHolder holder(scratch.text("shared"), [&](const std::function<void()>& locked) {
    k::FM::KCStFileWrite file(shared, k::FM::eFMReadWritePerm);
    if (!file.IsValidSelf()) return false;
    locked();
    // The holder writes its 17 characters while the parent is already waiting, so the final "ours"
    // shows that the parent emptied the file only after getting the lock.
    return file.WriteFromString("holder wrote this") == k::eNoErr;
  });
  EXPECT_EQ(k::FM::WriteFileFromString(shared, "ours"), k::eNoErr);
  EXPECT_EQ(holder.Join(), 0);
  // Had our truncation not waited, the holder's write would have left a hole before "ours".
  EXPECT_EQ(scratch.read("shared"), "ours");
}

TEST(TempFiles, MadeInTheirFolder) {
  fstest::ScratchFolder scratch;
  // Neither of the two folders exists; CreateTempFile has to make them.
  KCStPath folder = scratch.path("not/yet");
  k::KTOpenFileType* h = nullptr;
  k::KTPathType* made = nullptr;
  ASSERT_EQ(k::FM::CreateTempFile(folder.GetPathRef(), h, made), k::eNoErr);
  ASSERT_NE(made, nullptr);
  const std::string text = k::FM::GetPathAsString(made).c_str();
  const std::string leaf = stdfs::path(text).filename().string();
  EXPECT_EQ(stdfs::path(text).parent_path(), scratch.root() / "not/yet");
  // Three fixed characters, ".KS", and six generated ones.
  EXPECT_EQ(leaf.size(), 9u);
  EXPECT_EQ(leaf.substr(0, 3), ".KS");
  // The six X are the placeholders of the name pattern and must have been replaced.
  EXPECT_NE(leaf, ".KSXXXXXX");
  EXPECT_EQ(fstest::ModeOf(text), 0600u);
  std::uint64_t count = 0;
  EXPECT_EQ(k::FM::WriteToFile(h, "tmp", 3, count), k::eNoErr);
  EXPECT_EQ(k::FM::CloseFile(h), k::eNoErr);
  EXPECT_EQ(scratch.read("not/yet/" + leaf), "tmp");
  // The path handle belongs to the caller, who must dispose it separately from closing the file.
  k::FM::DisposePathRef(made);

  // h and made still hold the closed handle and the disposed path, so the checks below show that a
  // failing call overwrites both.
  EXPECT_EQ(k::FM::CreateTempFile(nullptr, h, made), k::eMemNullPointer);
  EXPECT_FALSE(k::FM::IsValidOpenFileRef(h));
  EXPECT_EQ(made, nullptr);
}

TEST(FileWithDefaultValue, WritesBackOnlyAChange) {
  fstest::ScratchFolder scratch;
  {
    // Each block ends the object's life, because a changed value is written to disk only in the
    // destructor.
    k::FM::KCStFileWithDefaultValue setting(scratch.path("sub/setting"), "default");
    EXPECT_EQ(setting.GetValue(), "default");
  }
  // An unchanged default leaves nothing behind, not even the folder.
  EXPECT_FALSE(stdfs::exists(scratch.root() / "sub"));
  {
    k::FM::KCStFileWithDefaultValue setting(scratch.path("sub/setting"), "default");
    // Differs from the default, so the destructor makes the missing folder and the file.
    setting.SetValue("changed");
  }
  EXPECT_EQ(scratch.read("sub/setting"), "changed");
  {
    k::FM::KCStFileWithDefaultValue setting(scratch.path("sub/setting"), "default");
    EXPECT_EQ(setting.GetValue(), "changed");
    // Removed while the object is alive: if the destructor wrote the value back, the file would be
    // there again.
    stdfs::remove(scratch.root() / "sub/setting");  // unchanged: nothing is written back
  }
  EXPECT_FALSE(stdfs::exists(scratch.root() / "sub/setting"));
}

TEST(DesktopDump, AppendsWithASeparatorWhenAsked) {
  EXPECT_EQ(k::FM::WriteFileToDesktopIf("dumps", "log.txt", "text", false), k::eGenericErr);
  fstest::ScratchFolder scratch;
  // The environment is changed in a child, so HOME stays as it was for the tests that follow.
  const std::string out = fstest::RunInChild([&](int channel) {
    ::setenv("HOME", scratch.text().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_DESKTOP_DIR");
    // With HOME on the scratch folder and both XDG variables unset, the desktop is expected at
    // Desktop under the scratch folder.
    std::string result = Code(k::FM::WriteFileToDesktopIf("dumps", "log.txt", "one", true));
    result += " ";
    result += Code(k::FM::WriteFileToDesktopIf("dumps", "log.txt", "two", true));
    fstest::Say(channel, result);
  });
  EXPECT_EQ(out, "eNoErr eNoErr");
  // Each call adds its text and then "\n...\n", so the separator also follows the last entry.
  EXPECT_EQ(scratch.read("Desktop/dumps/log.txt"), "one\n...\ntwo\n...\n");
}

}  // namespace
