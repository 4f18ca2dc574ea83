#include <basalt/threads/threads.hpp>

#include <sched.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>

namespace kvKorvoV17_10_14 {

namespace kvThread {

// ---- mutex

void ThreadMutexInited::init() {
  // A second call keeps the existing mutex. The test is not itself locked, so call init before the
  // object is shared between threads.
  if (m_mutex) return;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // Recursive, so a thread may obtain the mutex again while holding it, and must release it as
  // many times.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  m_mutex = new pthread_mutex_t;
  pthread_mutex_init(m_mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void ThreadMutexInited::uninit() noexcept {
  if (!m_mutex) return;
  pthread_mutex_destroy(m_mutex);
  delete m_mutex;
  // Back to null, so the destructor's own uninit does nothing after an explicit one and init can
  // create a new mutex.
  m_mutex = nullptr;
}

void ThreadMutexInited::obtain() noexcept {
  // Without a mutex this returns at once and nothing is locked.
  if (m_mutex) pthread_mutex_lock(m_mutex);
}

void ThreadMutexInited::release() noexcept {
  if (m_mutex) pthread_mutex_unlock(m_mutex);
}

// For a thread that already holds the mutex this succeeds and adds a level, which needs its own
// release.
bool ThreadMutexInited::tryobtain() noexcept { return !m_mutex || pthread_mutex_trylock(m_mutex) != EBUSY; }

// ---- condition

struct ThreadConditionSignal::Block {
  pthread_cond_t condition;
  pthread_mutex_t mutex;
};

ThreadConditionSignal::ThreadConditionSignal() : m_block(new Block) {
  pthread_mutex_init(&m_block->mutex, nullptr);
  // Default attributes make timed waits use the real-time clock, the one the deadline in
  // await_condition is read from; the two must change together.
  pthread_cond_init(&m_block->condition, nullptr);
}

ThreadConditionSignal::~ThreadConditionSignal() {
  pthread_cond_destroy(&m_block->condition);
  pthread_mutex_destroy(&m_block->mutex);
  delete m_block;
}

int ThreadConditionSignal::obtain_mutex() noexcept { return pthread_mutex_lock(&m_block->mutex); }
int ThreadConditionSignal::release_mutex() noexcept { return pthread_mutex_unlock(&m_block->mutex); }
bool ThreadConditionSignal::tryobtain_mutex() noexcept { return pthread_mutex_trylock(&m_block->mutex) != EBUSY; }

// Gives up the mutex while waiting and holds it again on return. Wake-ups can come without a
// signal, so callers test their own state in a loop.
void ThreadConditionSignal::await_condition() noexcept { pthread_cond_wait(&m_block->condition, &m_block->mutex); }

// A negative timeout counts as 0. The mutex is held again on return, after a timeout too, and true
// does not prove that a signal was sent.
bool ThreadConditionSignal::await_condition(int timeout) noexcept {
  // The condition waits on the wall clock, so the deadline is taken from it.
  timeval now{};
  gettimeofday(&now, nullptr);
  const long long micros = timeout < 0 ? 0 : timeout;
  timespec deadline{};
  deadline.tv_sec = now.tv_sec + static_cast<time_t>(micros / 1000000);
  long long nanos = (micros % 1000000 + now.tv_usec) * 1000;
  // One carry is enough, since both parts are below a second. A timeout of 1500000 taken at 0.7 s
  // past a second gives 1200000000 ns, which becomes one more second and 200000000 ns.
  if (nanos > 999999999) {
    deadline.tv_sec += 1;
    nanos -= 1000000000;
  }
  deadline.tv_nsec = static_cast<long>(nanos);
  return pthread_cond_timedwait(&m_block->condition, &m_block->mutex, &deadline) != ETIMEDOUT;
}

void ThreadConditionSignal::signal_condition_single() noexcept { pthread_cond_signal(&m_block->condition); }
void ThreadConditionSignal::signal_condition_broadcast() noexcept { pthread_cond_broadcast(&m_block->condition); }

// ---- threads

namespace {

int fifoMaximum() noexcept {
  static std::once_flag once;
  static int maximum = 0;
  std::call_once(once, [] { maximum = sched_get_priority_max(SCHED_FIFO); });
  return maximum;
}

// The threads StartThread made, running or recently ended. The system cannot say: a null
// signal to an ended thread's id answers 0, joined or not.
class StartedThreads {
 public:
  // pthread_create under the lock, so that the new thread cannot mark its end before it is
  // known. A value that an ended thread had now names the new one.
  int create(pthread_t& thread, const pthread_attr_t* attributes, void* (*run)(void*), void* record) noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const int result = pthread_create(&thread, attributes, run, record);
    if (result != 0) return result;
    try {
      m_threads[thread] = Entry{true, ++m_generation};
    } catch (const std::bad_alloc&) {
      // Unknown, then: the system is asked about it.
    }
    return 0;
  }

  // Allocates nothing: it runs while the thread unwinds, also on cancellation.
  void ended(pthread_t thread) noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_threads.find(thread);
    if (found == m_threads.end()) return;
    found->second.running = false;
    // The slot holds the oldest end remembered (an empty one has generation 0, which no
    // thread has); that thread is forgotten unless its value was started again since.
    Ended& slot = m_ended[m_next];
    const auto oldest = m_threads.find(slot.thread);
    if (oldest != m_threads.end() && !oldest->second.running && oldest->second.generation == slot.generation)
      m_threads.erase(oldest);
    slot = Ended{thread, found->second.generation};
    m_next = (m_next + 1) % m_ended.size();
  }

  // Whether it still runs; nothing for a thread that is not known.
  std::optional<bool> running(pthread_t thread) noexcept {
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_threads.find(thread);
    if (found == m_threads.end()) return std::nullopt;
    return found->second.running;
  }

 private:
  struct Entry {
    bool running;
    std::uint64_t generation;
  };
  struct Ended {
    pthread_t thread;
    std::uint64_t generation;
  };
  // The ended threads remembered; the oldest is forgotten first.
  static constexpr std::size_t kRememberedEnds = 4096;

  std::mutex m_mutex;
  std::unordered_map<pthread_t, Entry> m_threads;
  std::array<Ended, kRememberedEnds> m_ended{};
  std::size_t m_next = 0;
  std::uint64_t m_generation = 0;
};

// Never destroyed: a thread may end while the process exits.
StartedThreads& started_threads() {
  static StartedThreads* const threads = new StartedThreads;
  return *threads;
}

// Lives on the heap because StartThread may return before the new thread has read it.
struct StartRecord {
  int (*function)(void*);
  void* argument;
};

// Marks the thread's end however it ends: return, pthread_exit or cancellation unwind it.
struct EndMark {
  EndMark() = default;
  EndMark(const EndMark&) = delete;
  EndMark& operator=(const EndMark&) = delete;
  ~EndMark() { started_threads().ended(pthread_self()); }
};

void* ThreadWrapper(void* data) {
  const EndMark end;
  const StartRecord record = *static_cast<StartRecord*>(data);
  delete static_cast<StartRecord*>(data);
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(record.function(record.argument)));
}

}  // namespace

POSIXThreadPriority::POSIXThreadPriority(ThreadPriority p) noexcept : policy(SCHED_OTHER), priority(0) {
  if (p == 3 || p == 4) {
    policy = SCHED_FIFO;
    // Adding 500 rounds to the nearest step. With the Linux maximum of 99, 3 gives 20300 / 1000 =
    // 20 and 4 gives 79700 / 1000 = 79.
    priority = (fifoMaximum() * (p == 3 ? 200 : 800) + 500) / 1000;
  }
}

ThreadHandle StartThread(int (*function)(void*), void* argument, ThreadPriority priority) {
  auto* record = new StartRecord{function, argument};
  pthread_attr_t attributes;
  pthread_attr_t* used = nullptr;
  if (priority != 2) {
    const POSIXThreadPriority scheduling(priority);
    sched_param parameter{};
    parameter.sched_priority = scheduling.priority;
    pthread_attr_init(&attributes);
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, scheduling.policy);
    pthread_attr_setschedparam(&attributes, &parameter);
    used = &attributes;
  }
  pthread_t thread{};
  const int result = started_threads().create(thread, used, ThreadWrapper, record);
  if (used) pthread_attr_destroy(used);
  if (result != 0) {
    delete record;
    return {};
  }
  return {static_cast<std::uint64_t>(thread)};
}

// Waits until the thread ends, and works once per thread. On failure exit_code is left alone; a
// cancelled thread reports -1 on Linux, the same as a function that returned -1.
bool JoinThread(ThreadHandle thread, int* exit_code, unsigned) noexcept {
  if (thread.is_invalid()) return false;
  void* result = nullptr;
  if (pthread_join(static_cast<pthread_t>(thread.id), &result) != 0) return false;
  if (exit_code) *exit_code = static_cast<int>(reinterpret_cast<std::intptr_t>(result));
  return true;
}

// Asks for cancellation and does not wait. The thread ends when it reaches a cancellation point,
// and still has to be joined.
bool KillThread(ThreadHandle thread) noexcept {
  return !thread.is_invalid() && pthread_cancel(static_cast<pthread_t>(thread.id)) == 0;
}

void SetThreadName(ThreadHandle, const char* name) noexcept {
  if (!name) return;
  char cut[16] = {};
  std::strncpy(cut, name, sizeof cut - 1);
  pthread_setname_np(pthread_self(), cut);
}

int SetMyThreadPriority(ThreadPriority priority) noexcept {
  const POSIXThreadPriority scheduling(priority);
  sched_param parameter{};
  parameter.sched_priority = scheduling.priority;
  return pthread_setschedparam(pthread_self(), scheduling.policy, &parameter);
}

void sleep(int microseconds) noexcept {
  if (microseconds <= 0) return;
  timespec wanted{microseconds / 1000000, static_cast<long>(microseconds % 1000000) * 1000};
  // After a signal, nanosleep has stored the time left in wanted, so the loop sleeps just the
  // rest.
  while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {}
}

void sleep_milliseconds(unsigned milliseconds) noexcept {
  timespec wanted{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000};
  while (nanosleep(&wanted, &wanted) != 0 && errno == EINTR) {}
}

void yield() noexcept { sched_yield(); }

int FindNetInterfaceByIPAddress(const char*, char*) noexcept { return 0; }

KCThreadRef GetCurrentThreadRef() noexcept { return KCThreadRef(pthread_self()); }

bool IsThreadExists(const KCThreadRef& thread) noexcept {
  if (pthread_equal(thread.get(), pthread_self())) return true;
  if (const std::optional<bool> running = started_threads().running(thread.get())) return *running;
  return pthread_kill(thread.get(), 0) != ESRCH;
}

}  // namespace kvThread

// ---- lock and per-thread data

bool KCAtomicLock::obtain(unsigned tries) noexcept {
  auto attempt = [this] {
    std::int32_t expected = 0;
    return m_lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
  };
  if (attempt()) return true;
  // tries == 0 wraps to the largest count: keep trying.
  for (unsigned further = tries - 1; further > 0; --further) {
    kvThread::sleep(1000000);
    if (attempt()) return true;
  }
  return false;
}

// Pairs with the acquire in obtain, so the next holder sees what was written under the lock.
void KCAtomicLock::release() noexcept { m_lock.store(0, std::memory_order_release); }

KCThreadSpecificGlobalData::KCThreadSpecificGlobalData(KCThreadSpecificDataKey* key) noexcept : m_key(key) {
  // Makes sure the key exists before GetData or SetData reads it, however many objects share it.
  pthread_once(m_key->once, m_key->create);
}

void* KCThreadSpecificGlobalData::GetData() const noexcept { return pthread_getspecific(*m_key->key); }
void KCThreadSpecificGlobalData::SetData(void* data) noexcept { pthread_setspecific(*m_key->key, data); }

KCThreadSpecificPrivateData::KCThreadSpecificPrivateData(void (*cleanup)(void*)) noexcept {
  int result = pthread_key_create(&m_key, cleanup);
  // No key free right now: a few short waits, each 500 ns longer than the one before.
  long wait = 1000;
  // Waits run from 1000 to 5500 ns over ten retries; an error other than EAGAIN ends them at once.
  for (int retry = 0; result == EAGAIN && retry < 10; ++retry, wait += 500) {
    timespec pause{0, wait};
    nanosleep(&pause, nullptr);
    result = pthread_key_create(&m_key, cleanup);
  }
  m_hasKey = result == 0;
  if (!m_hasKey) m_key = 0;
}

KCThreadSpecificPrivateData::~KCThreadSpecificPrivateData() {
  // Deleting a key does not run the cleanup function, so values still stored by threads stay
  // theirs to free.
  if (m_hasKey) pthread_key_delete(m_key);
}

void* KCThreadSpecificPrivateData::GetData() const noexcept { return m_hasKey ? pthread_getspecific(m_key) : nullptr; }

void KCThreadSpecificPrivateData::SetData(void* data) noexcept {
  if (m_hasKey) pthread_setspecific(m_key, data);
}

}  // namespace kvKorvoV17_10_14
