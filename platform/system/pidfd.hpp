// Process file descriptors: a process named by a descriptor, not by a number that may be
// reused once it has been reaped.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace dorvex::platform {

// Through syscall(2): glibc 2.36's <sys/pidfd.h> cannot be used from C++.
inline int openPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
inline int sendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0u));
}

}  // namespace dorvex::platform
