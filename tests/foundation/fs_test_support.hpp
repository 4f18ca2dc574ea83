// Shared by the file-system tests: the scratch folder with the library's path objects, and
// children that run a check in a separate process (as another user, or in a private
// mount namespace).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <basalt/fs/path.hpp>

#include "tests/support/scratch_folder.hpp"

namespace fstest {

namespace stdfs = std::filesystem;

// The shared scratch folder, with its paths also as the library's path objects.
class ScratchFolder : public test_support::ScratchFolder {
 public:
  ScratchFolder() : test_support::ScratchFolder("basalt-test") {}

  kvKorvoV17_10_14::FM::KCStPath path(std::string_view leaf = {}) const {
    return kvKorvoV17_10_14::FM::KCStPath(std::string_view(text(leaf)), true);
  }
};

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : ~0u;
}

inline void Say(int channel, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(channel, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Runs check in a forked child and returns what the child wrote to its channel (the fd it is
// given), or "child failed: N" when it did not exit with 0. The child never returns to the test.
// Without a private mount namespace (not root) the child only says "no tmpfs".
inline std::string RunInChild(const std::function<void(int channel)>& check, bool asNobody = false,
                              bool privateMounts = false) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(fds[0]);
    if (privateMounts &&
        (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
      Say(fds[1], "no tmpfs");
      ::_exit(0);
    }
    if (asNobody && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    check(fds[1]);
    ::close(fds[1]);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child failed: " + std::to_string(status);
  return out;
}

// RunInChild on a 64 KiB file system of its own (tmpfs) at scratch's folder "small", in a
// private mount namespace; "no tmpfs" when it cannot be mounted.
inline std::string RunOnASmallFileSystem(const ScratchFolder& scratch,
                                         const std::function<void(int channel, const std::string& mountPoint)>& check) {
  const std::string mountPoint = scratch.text("small");
  stdfs::create_directory(mountPoint);
  return RunInChild(
      [&](int channel) {
        if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) {
          Say(channel, "no tmpfs");
          return;
        }
        check(channel, mountPoint);
      },
      false, true);
}

}  // namespace fstest
