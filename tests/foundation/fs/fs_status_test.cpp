/*
 * Checks what the path status calls answer about real files: link targets, size, write time,
 * permission bits and the immutable attribute. Each test builds its files in a scratch folder,
 * wraps their paths in owning handles, then compares the returned code and the out-parameter.
 * Out-parameters usually start with a value that a correct call must replace, so a missed reset
 * shows. The permission test asks its questions in a forked child without root rights, which sends
 * plain numbers back through a pipe for the parent to judge.
 */
#include <basalt/fs/fs_status.hpp>
#include <basalt/fs/path_ref.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "tests/support/scratch_folder.hpp"

namespace k = kvKorvoV17_10_14;
using k::KTPathType;

namespace {

// Owns one path handle for a scope. Copying is deleted because two copies would dispose the same
// pointer twice.
struct Ref {
  KTPathType* p = nullptr;
  Ref() = default;
  explicit Ref(const std::string& text) { k::FM::CreatePathRefFromString(text, p, true); }
  ~Ref() { k::FM::DisposePathRef(p); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  std::string str() const { return std::string(std::string_view(k::FM::GetPathAsString(p))); }
};

// A world-readable scratch folder.
class PathStatus : public ::testing::Test {
 protected:
  std::string At(const std::string& leaf) const { return dir + "/" + leaf; }
  // The mode is set by chmod after writing, so neither the umask nor a mode without write
  // permission gets in the way.
  void MakeFile(const std::string& leaf, mode_t mode, const std::string& content = "") const {
    const int fd = ::open(At(leaf).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
    ASSERT_EQ(::chmod(At(leaf).c_str(), mode), 0);
  }
  // Must stay declared before dir, which is initialised from it.
  const test_support::ScratchFolder scratch{"basalt-fsstatus"};
  const std::string dir = scratch.text();
};

TEST_F(PathStatus, LinksResolveToTheirFinalTarget) {
  MakeFile("target", 0644);
  ASSERT_EQ(::symlink(At("target").c_str(), At("one").c_str()), 0);
  ASSERT_EQ(::symlink("one", At("two").c_str()), 0);  // relative, and a chain of two
  ASSERT_EQ(::symlink(At("gone").c_str(), At("broken").c_str()), 0);
  // The two links name each other, so following either one never reaches a file.
  ASSERT_EQ(::symlink("loop-b", At("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", At("loop-b").c_str()), 0);

  Ref target(At("target")), one(At("one")), two(At("two")), broken(At("broken")), loop(At("loop-a"));
  EXPECT_FALSE(k::FM::IsPOSIXSymlink(target.p));
  EXPECT_TRUE(k::FM::IsPOSIXSymlink(two.p));
  // A link whose target is missing still counts as a link: the question is about the link itself.
  EXPECT_TRUE(k::FM::IsFileSystemLink(broken.p));
  EXPECT_FALSE(k::FM::IsPOSIXSymlink(nullptr));

  struct Case {
    const Ref* link;
    int code;
    std::string resolved;
  };
  const Case cases[] = {
      {&one, k::eNoErr, At("target")},  {&two, k::eNoErr, At("target")},          {&broken, k::eFMSymlinkBroken, ""},
      {&loop, k::eFMSymlinkBroken, ""}, {&target, k::eFMIsNoAFileSystemLink, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link->str());
    // Both resolvers must agree on every case in the table; they differ only for a null path,
    // checked after the loop.
    for (auto resolve : {k::FM::ResolvePOSIXSymlink, k::FM::ResolveFileSystemLink}) {
      Ref out;
      // The address of out is non-null but no path handle, so a resolver that leaves it in place
      // on failure is noticed.
      out.p = reinterpret_cast<KTPathType*>(&out);  // reset on entry, whatever it held
      EXPECT_EQ(resolve(c.link->p, out.p), c.code);
      if (c.code != k::eNoErr) {
        EXPECT_EQ(out.p, nullptr);
        // Had the reset failed, the destructor would otherwise dispose a pointer that is no path
        // handle.
        out.p = nullptr;
      }
      // After a failure p is null, and its text is expected to be empty.
      EXPECT_EQ(out.str(), c.resolved);
    }
  }
  Ref out;
  EXPECT_EQ(k::FM::ResolvePOSIXSymlink(nullptr, out.p), k::eMemNullPointer);
  EXPECT_EQ(k::FM::ResolveFileSystemLink(nullptr, out.p), k::eFMIsNoAFileSystemLink);
}

TEST_F(PathStatus, SizeTimeAndPermissions) {
  MakeFile("f", 0644, std::string(12345, 'z'));
  ASSERT_EQ(::mkdir(At("d").c_str(), 0750), 0);
  ASSERT_EQ(::mkdir(At("s").c_str(), 0755), 0);
  // Set by chmod because mkdir applies the umask. 01777 | 02000 gives the 03777 expected below, so
  // the sticky and set-group-ID bits must be reported too.
  ASSERT_EQ(::chmod(At("s").c_str(), 01777 | 02000), 0);
  // The first entry is the access time and the second the write time; they differ so that
  // returning the wrong one fails.
  const timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, At("f").c_str(), times, 0), 0);
  Ref f(At("f")), d(At("d")), s(At("s")), missing(At("missing"));

  std::uint64_t size = 99;
  EXPECT_EQ(k::FM::GetFileSizeFromPathRef(f.p, size), k::eNoErr);
  EXPECT_EQ(size, 12345u);
  // Set again so that the 0 after the failed call proves a reset, not a leftover.
  size = 99;
  EXPECT_EQ(k::FM::GetFileSizeFromPathRef(d.p, size), k::eFMIsNotAFile);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(k::FM::GetFileSizeFromPathRef(missing.p, size), k::eFMIsNotAFile);
  EXPECT_EQ(k::FM::GetFileSizeFromPathRef(nullptr, size), k::eFMIsNotAFile);

  std::int64_t seconds = 99;
  EXPECT_EQ(k::FM::GetFileLastWriteTimeFromPathRef(f.p, seconds), k::eNoErr);
  EXPECT_EQ(seconds, 1234567890);
  EXPECT_EQ(k::FM::GetFileLastWriteTimeFromPathRef(missing.p, seconds), k::eFMFileNotFound);
  // The successful call left 1234567890 here, so 0 means the failing call cleared it.
  EXPECT_EQ(seconds, 0);
  EXPECT_EQ(k::FM::GetFileLastWriteTimeFromPathRef(nullptr, seconds), k::eMemNullPointer);

  const std::tuple<const Ref*, int, int> permissions[] = {
      {&f, k::eNoErr, 0644}, {&d, k::eNoErr, 0750}, {&s, k::eNoErr, 03777}, {&missing, k::eFMFileNotFound, 0}};
  for (const auto& [ref, code, bits] : permissions) {
    int out = -1;
    EXPECT_EQ(k::FM::GetPermissions(ref->p, out), code) << ref->str();
    EXPECT_EQ(out, bits) << ref->str();
  }
  int out = -1;
  // A null path answers like a missing file here, while the write time call answers
  // eMemNullPointer.
  EXPECT_EQ(k::FM::GetPermissions(nullptr, out), k::eFMFileNotFound);
}

TEST_F(PathStatus, LockedIsTheImmutableAttribute) {
  MakeFile("f", 0644);
  Ref f(At("f")), missing(At("missing"));
  bool locked = true;
  EXPECT_EQ(k::FM::IsLocked(missing.p, locked), k::eFMFileNotFound);
  EXPECT_FALSE(locked);
  locked = true;
  EXPECT_EQ(k::FM::IsLocked(f.p, locked), k::eNoErr);
  EXPECT_FALSE(locked);

  const std::string lock = "chattr +i '" + At("f") + "' 2>/dev/null";
  if (std::system(lock.c_str()) != 0)
    GTEST_SKIP() << "chattr +i is refused here (needs CAP_LINUX_IMMUTABLE on a file system with attributes)";
  EXPECT_EQ(k::FM::IsLocked(f.p, locked), k::eNoErr);
  const std::string unlock = "chattr -i '" + At("f") + "'";
  // The attribute comes off before the result is judged, because an immutable file cannot be
  // deleted, even by root.
  EXPECT_EQ(std::system(unlock.c_str()), 0);
  EXPECT_TRUE(locked);
}

// Runs body in a child process as "nobody" and returns the numbers it reported.
template <std::size_t N>
std::array<int, N> AsNobody(const std::function<std::array<int, N>()>& body) {
  std::array<int, N> results{};
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) return results;
  int fds[2];
  if (::pipe(fds) != 0) return results;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // The order matters: once the user ID is given up, the process may no longer change its
    // groups. Clearing the supplementary groups keeps root's from granting access.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    const std::array<int, N> values = body();
    // The child leaves through _exit, so it runs none of the destructors or test teardown it
    // inherited from the parent.
    const bool written = ::write(fds[1], values.data(), sizeof values) == static_cast<ssize_t>(sizeof values);
    ::_exit(written ? 0 : 3);
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so a child that dies early gives end of file here
  // instead of an endless wait.
  const ssize_t n = ::read(fds[0], results.data(), sizeof results);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Status 2 means the child could not become nobody, 3 that its results were not fully written.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
  EXPECT_EQ(n, static_cast<ssize_t>(sizeof results));
  return results;
}

TEST_F(PathStatus, PermissionDeniedIsReportedNotTakenForAbsence) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
  // Mode 0700 stops nobody from passing through the folder, so the 0644 of the file inside does
  // not help.
  ASSERT_EQ(::mkdir(At("closed").c_str(), 0700), 0);
  MakeFile("closed/f", 0644, "data");
  MakeFile("secret", 0600, "data");
  ASSERT_EQ(::symlink(At("closed/f").c_str(), At("link").c_str()), 0);
  Ref inside(At("closed/f")), secret(At("secret")), link(At("link"));

  const auto results = AsNobody<9>([&] {
    std::uint64_t size = 1;
    std::int64_t seconds = 1;
    int permissions = 1;
    bool locked = true, secretLocked = true;
    KTPathType* resolved = nullptr;
    // A braced list is evaluated left to right, so the final sum reads the out-parameters after
    // the calls have set them. If only permissions kept its starting 1, the sum would be 1 instead
    // of 0.
    return std::array<int, 9>{
        k::FM::DoesFileExist(inside.p) ? 1 : 0,
        k::FM::GetFileSizeFromPathRef(inside.p, size),
        k::FM::GetFileLastWriteTimeFromPathRef(inside.p, seconds),
        k::FM::GetPermissions(inside.p, permissions),
        k::FM::IsLocked(inside.p, locked),
        k::FM::ResolvePOSIXSymlink(link.p, resolved),
        k::FM::IsLocked(secret.p, secretLocked),
        secretLocked ? 1 : 0,
        static_cast<int>(size) + static_cast<int>(seconds) + permissions + (locked ? 1 : 0) +
            (resolved != nullptr ? 1 : 0),
    };
  });
  const std::array<int, 9> expected = {
      0,
      k::eFMPermissionErr,
      k::eFMPermissionErr,
      k::eFMPermissionErr,
      k::eFMPermissionErr,
      k::eFMPermissionErr,
      k::eNoErr,  // a file nobody may read still has its attributes read
      0,
      0,  // every out-parameter was reset
  };
  EXPECT_EQ(results, expected);
}

}  // namespace
