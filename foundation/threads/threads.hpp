// Threads and synchronisation on POSIX threads: a recursive mutex, a condition paired
// with its own mutex, starting and joining threads with a small priority scheme, a
// spin-and-sleep lock for rarely contended flags, and per-thread data slots.
// Every object owns its system resources; failures are booleans or errno values, and
// nothing throws except memory allocation.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace kvKorvoV17_10_14 {

namespace kvThread {

// A recursive mutex created on demand: usable as a zero-initialised member or global.
class ThreadMutexInited {
 public:
  ThreadMutexInited() noexcept = default;
  ~ThreadMutexInited() { uninit(); }
  ThreadMutexInited(const ThreadMutexInited&) = delete;
  ThreadMutexInited& operator=(const ThreadMutexInited&) = delete;

  void init();
  void uninit() noexcept;
  void obtain() noexcept;
  void release() noexcept;
  // True when there is no mutex or it was free.
  bool tryobtain() noexcept;

 private:
  pthread_mutex_t* m_mutex = nullptr;
};

class ThreadMutex : public ThreadMutexInited {
 public:
  ThreadMutex() { init(); }
};

// A condition variable with its own (non-recursive) mutex.
class ThreadConditionSignal {
 public:
  ThreadConditionSignal();
  ~ThreadConditionSignal();
  ThreadConditionSignal(const ThreadConditionSignal&) = delete;
  ThreadConditionSignal& operator=(const ThreadConditionSignal&) = delete;

  int obtain_mutex() noexcept;
  int release_mutex() noexcept;
  bool tryobtain_mutex() noexcept;
  // The caller holds the mutex.
  void await_condition() noexcept;
  // Waits at most `timeout` microseconds; false exactly when the wait timed out.
  bool await_condition(int timeout) noexcept;
  void signal_condition_single() noexcept;
  void signal_condition_broadcast() noexcept;

 private:
  struct Block;
  Block* m_block;
};

// A system thread id; 0 is the invalid handle.
struct ThreadHandle {
  std::uint64_t id = 0;

  void set_invalid() noexcept { id = 0; }
  bool is_invalid() const noexcept { return id == 0; }
};

// 2 starts with the system's defaults; 3 and 4 are real-time at 20 % and 80 % of the
// highest real-time priority; every other value is the ordinary policy.
enum ThreadPriority : std::int32_t {
  eThreadPriorityLow = 0,
  eThreadPriorityNormal = 1,
  eThreadPriorityDefault = 2,
  eThreadPriorityHigh = 3,
  eThreadPriorityRealTime = 4,
};

struct POSIXThreadPriority {
  explicit POSIXThreadPriority(ThreadPriority priority) noexcept;
  int policy;
  int priority;
};

ThreadHandle StartThread(int (*function)(void*), void* argument, ThreadPriority priority);
// The third argument has no effect.
bool JoinThread(ThreadHandle thread, int* exit_code, unsigned = 0) noexcept;
bool KillThread(ThreadHandle thread) noexcept;
// Names the calling thread (cut to the 15 characters the system keeps); the handle is
// not used, since only the current thread can be named portably.
void SetThreadName(ThreadHandle thread, const char* name) noexcept;
int SetMyThreadPriority(ThreadPriority priority) noexcept;
void sleep(int microseconds) noexcept;
void sleep_milliseconds(unsigned milliseconds) noexcept;
void yield() noexcept;
// Finds nothing: returns 0 and leaves interface_name unchanged.
int FindNetInterfaceByIPAddress(const char* address, char* interface_name) noexcept;

}  // namespace kvThread

class KCThreadRef {
 public:
  KCThreadRef() noexcept = default;
  explicit KCThreadRef(pthread_t thread) noexcept : m_thread(thread) {}
  pthread_t get() const noexcept { return m_thread; }

  friend bool operator==(const KCThreadRef& a, const KCThreadRef& b) noexcept { return a.m_thread == b.m_thread; }
  friend bool operator!=(const KCThreadRef& a, const KCThreadRef& b) noexcept { return !(a == b); }
  friend bool operator<(const KCThreadRef& a, const KCThreadRef& b) noexcept { return a.m_thread < b.m_thread; }

 private:
  pthread_t m_thread{};
};

namespace kvThread {
KCThreadRef GetCurrentThreadRef() noexcept;
// False exactly when the system reports that no such thread exists.
bool IsThreadExists(const KCThreadRef& thread) noexcept;
}  // namespace kvThread

// 0 = free, 1 = taken. Waiters sleep a whole second between attempts.
class KCAtomicLock {
 public:
  // One attempt, then up to tries - 1 more a second apart; 0 keeps trying.
  bool obtain(unsigned tries) noexcept;
  void release() noexcept;

 private:
  std::atomic<std::int32_t> m_lock{0};
};

// A process-wide key, made once by its creation function.
struct KCThreadSpecificDataKey {
  pthread_key_t* key;
  pthread_once_t* once;
  void (*create)();
};

class KCThreadSpecificGlobalData {
 public:
  explicit KCThreadSpecificGlobalData(KCThreadSpecificDataKey* key) noexcept;
  void* GetData() const noexcept;
  void SetData(void* data) noexcept;

 private:
  KCThreadSpecificDataKey* m_key;
};

class KCThreadSpecificPrivateData {
 public:
  explicit KCThreadSpecificPrivateData(void (*cleanup)(void*)) noexcept;
  ~KCThreadSpecificPrivateData();
  KCThreadSpecificPrivateData(const KCThreadSpecificPrivateData&) = delete;
  KCThreadSpecificPrivateData& operator=(const KCThreadSpecificPrivateData&) = delete;

  // Without a key: null / nothing.
  void* GetData() const noexcept;
  void SetData(void* data) noexcept;

 private:
  pthread_key_t m_key = 0;  // 0 when creating it failed
  // Key 0 is a valid key on Linux, so whether one is held is kept apart.
  bool m_hasKey = false;
};

}  // namespace kvKorvoV17_10_14
