// The event loop of the main thread, which the helper and the launcher wait on.
//
// Timers, child watches and pipe reads registered here call back on the main thread, and
// so does work posted from any thread, in the order it was posted. Each registration is a
// LoopSource: when the handle is destroyed or cancelled, its callback no longer runs.
// A LoopThread is a thread with a loop of its own, for a connection whose replies must
// not wait for the main thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include <sys/types.h>

#include "platform/system/unique_fd.hpp"

typedef struct _GSource GSource;
typedef struct _GInputStream GInputStream;
typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace dorvex::platform {

enum class LoopPriority { Default, Low };

class LoopSource {
 public:
  LoopSource() = default;
  // Takes over a reference to a source attached to a loop.
  explicit LoopSource(GSource* source) : source_(source) {}
  ~LoopSource() { cancel(); }
  LoopSource(LoopSource&& other) noexcept : source_(std::exchange(other.source_, nullptr)) {}
  LoopSource& operator=(LoopSource&& other) noexcept;
  LoopSource(const LoopSource&) = delete;
  LoopSource& operator=(const LoopSource&) = delete;

  // Removes the registration (safe from any thread, and after it fired).
  void cancel();
  // Registered, and neither fired (for a one-shot) nor cancelled.
  bool pending() const;

 private:
  GSource* source_ = nullptr;
};

// Calls `fire` once, `delay` from now.
[[nodiscard]] LoopSource runAfter(std::chrono::milliseconds delay, std::function<void()> fire,
                                  LoopPriority priority = LoopPriority::Default);

// Calls `exited` with the wait status once the child `pid` has ended, and reaps it. Keep
// the handle until then: a child whose watch is cancelled is left unreaped.
[[nodiscard]] LoopSource watchChild(pid_t pid, std::function<void(int waitStatus)> exited);

// Reads a pipe one piece at a time, so that the reader decides when the next read
// happens. The descriptor is closed once the reader and its read in flight have gone.
class PipeReader {
 public:
  using Piece = std::function<void(std::string_view bytes)>;

  PipeReader(UniqueFd pipe, std::size_t pieceSize);
  ~PipeReader();
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // Reads once; `done` gets the bytes, empty at the end of the stream or on an error.
  // One read at a time.
  void read(Piece done);

 private:
  GInputStream* stream_;
  std::size_t pieceSize_;
};

// Runs `job` on the main thread, after what was posted before it.
void postToMainThread(std::function<void()> job);

// Runs `work` on a worker thread, then `done` on the main thread.
void runOffMainThread(std::function<void()> work, std::function<void()> done);

// Runs the main thread's loop: for good; until `deadline`, or until `done` turns true
// (looked at after each event); or only what is ready now, without waiting for more.
void runMainLoop();
void runMainLoopUntil(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& done = {});
void runMainLoopPending();

class LoopThread {
 public:
  LoopThread();
  // Stops the loop. Joined, unless the thread itself drops the last reference.
  ~LoopThread();
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  // Runs `job` on the thread: at once when called there, else queued in order.
  void post(std::function<void()> job);
  // As post, and waits until it has run.
  void postAndWait(std::function<void()> job);

 private:
  GMainContext* context_;  // pushed as the thread's default there
  GMainLoop* loop_;
  std::thread thread_;
};

}  // namespace dorvex::platform
