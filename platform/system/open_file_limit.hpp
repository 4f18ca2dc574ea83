// The helper's open-file limit. Every accepted connection holds descriptors of its peer
// for as long as it stays, and the bus lets each user keep 256 connections: at the soft
// limit a service manager gives its services (1024), a few users could use up the
// helper's descriptors, and GLib ends the process when it cannot make a pipe. The helper
// therefore serves with its hard limit, and its scripts get back the limit it started with.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>

namespace dorvex::platform {

namespace detail {
inline struct rlimit& startingOpenFileLimit() {
  static struct rlimit limit {};
  return limit;
}
}  // namespace detail

// Raises this process's soft limit of open files to its hard limit, once, at the start
// before any other thread runs.
inline void raiseOpenFileLimit() {
  struct rlimit& starting = detail::startingOpenFileLimit();
  if (::getrlimit(RLIMIT_NOFILE, &starting) != 0) return;
  struct rlimit raised = starting;
  raised.rlim_cur = starting.rlim_max;
  if (raised.rlim_cur != starting.rlim_cur) ::setrlimit(RLIMIT_NOFILE, &raised);
}

// The soft limit this process started with, when it serves with another one.
inline std::optional<rlim_t> startingOpenFileSoftLimit() {
  const struct rlimit& starting = detail::startingOpenFileLimit();
  struct rlimit now {};
  if (starting.rlim_max == 0 || ::getrlimit(RLIMIT_NOFILE, &now) != 0 || now.rlim_cur == starting.rlim_cur)
    return std::nullopt;
  return starting.rlim_cur;
}

// Gives a child the limit this process started with; nothing when it was never raised.
// The child may already run when this comes: a shell lowers its own limit first
// (startingOpenFileSoftLimit) where what it runs must never see the raised one.
inline void restoreOpenFileLimit(pid_t child) {
  if (startingOpenFileSoftLimit()) ::prlimit(child, RLIMIT_NOFILE, &detail::startingOpenFileLimit(), nullptr);
}

}  // namespace dorvex::platform
