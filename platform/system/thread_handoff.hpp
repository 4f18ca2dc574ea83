// Hand-offs between threads through GLib (main context invocations, idle sources,
// GTask workers). GLib orders them with its own futex-based locks, which a
// ThreadSanitizer build cannot see as the library is not instrumented: these calls
// tell it that what one side wrote before handing `key` over is visible to the side
// that takes it. They compile to nothing in other builds.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" {
void __tsan_acquire(void* addr);
void __tsan_release(void* addr);
}
#endif

namespace dorvex::platform {

// Before the job behind `key` is queued for another thread.
inline void handOff([[maybe_unused]] void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(key);
#endif
}

// On the thread that runs the job behind `key`, before it touches the job.
inline void takeOver([[maybe_unused]] void* key) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(key);
#endif
}

}  // namespace dorvex::platform
