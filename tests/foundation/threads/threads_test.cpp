#include <basalt/threads/threads.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace k = kvKorvoV17_10_14;
namespace t = kvKorvoV17_10_14::kvThread;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(Threads, RecursiveMutexNeedsOneReleasePerObtain) {
  t::ThreadMutex mutex;
  mutex.obtain();
  mutex.obtain();
  std::atomic<int> seen{-1};
  auto probe = [&] {
    std::thread other([&] {
      const bool got = mutex.tryobtain();
      if (got) mutex.release();
      seen = got;
    });
    other.join();
    return seen.load();
  };
  EXPECT_EQ(probe(), 0);
  mutex.release();
  EXPECT_EQ(probe(), 0) << "still held once";
  mutex.release();
  EXPECT_EQ(probe(), 1);

  t::ThreadMutexInited none;  // no mutex yet: everything succeeds and does nothing
  EXPECT_TRUE(none.tryobtain());
  none.obtain();
  none.release();
  none.init();
  none.init();  // a second init keeps the first mutex
  EXPECT_TRUE(none.tryobtain());
  none.release();
}

TEST(Threads, TimedWaitTimesOutOrIsSignalled) {
  t::ThreadConditionSignal condition;
  condition.obtain_mutex();
  const auto start = Clock::now();
  EXPECT_FALSE(condition.await_condition(1500000));
  EXPECT_GE(secondsSince(start), 1.45);
  condition.release_mutex();

  std::atomic<bool> ready{false};
  std::thread signaller([&] {
    while (!ready) std::this_thread::yield();
    condition.obtain_mutex();  // the waiter has released it inside the wait
    condition.signal_condition_single();
    condition.release_mutex();
  });
  condition.obtain_mutex();
  ready = true;
  EXPECT_TRUE(condition.await_condition(30000000));
  condition.release_mutex();
  signaller.join();
}

// A deadline whose microseconds carry into the next second is still a valid deadline.
TEST(Threads, TimedWaitCarriesIntoTheNextSecond) {
  t::ThreadConditionSignal condition;
  condition.obtain_mutex();
  for (int timeout : {999999, 1, 0, -5}) EXPECT_FALSE(condition.await_condition(timeout)) << timeout;
  condition.release_mutex();
}

int answer(void* argument) { return *static_cast<int*>(argument) + 1; }

TEST(Threads, StartedThreadGivesItsResultThroughJoin) {
  for (t::ThreadPriority priority : {t::eThreadPriorityDefault, t::eThreadPriorityLow}) {
    int value = 41;
    const t::ThreadHandle thread = t::StartThread(answer, &value, priority);
    ASSERT_FALSE(thread.is_invalid()) << priority;
    int exitCode = 0;
    EXPECT_TRUE(t::JoinThread(thread, &exitCode, 0));
    EXPECT_EQ(exitCode, 42);
  }
  EXPECT_FALSE(t::JoinThread(t::ThreadHandle{}, nullptr, 0));
}

int waitForRelease(void* argument) {
  auto* released = static_cast<std::atomic<bool>*>(argument);
  while (!*released) std::this_thread::yield();
  return 0;
}

int waitForCancellation(void*) {
  for (;;) pthread_testcancel();
}

// Waits up to 30 s for a thread the library started to be reported as ended.
bool reportedEnded(const t::ThreadHandle& thread) {
  const auto start = Clock::now();
  while (t::IsThreadExists(k::KCThreadRef(static_cast<pthread_t>(thread.id)))) {
    if (secondsSince(start) > 30) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(Threads, AStartedThreadIsKnownToHaveEndedAlsoOnceJoined) {
  std::atomic<bool> released{false};
  const t::ThreadHandle thread = t::StartThread(waitForRelease, &released, t::eThreadPriorityDefault);
  ASSERT_FALSE(thread.is_invalid());
  const k::KCThreadRef ref(static_cast<pthread_t>(thread.id));
  EXPECT_TRUE(t::IsThreadExists(ref));
  released = true;
  EXPECT_TRUE(reportedEnded(thread)) << "before the join";
  EXPECT_TRUE(t::JoinThread(thread, nullptr, 0));
  EXPECT_FALSE(t::IsThreadExists(ref)) << "after the join";

  const t::ThreadHandle cancelled = t::StartThread(waitForCancellation, nullptr, t::eThreadPriorityDefault);
  ASSERT_FALSE(cancelled.is_invalid());
  EXPECT_TRUE(t::KillThread(cancelled));
  EXPECT_TRUE(reportedEnded(cancelled)) << "a cancelled thread";
  EXPECT_TRUE(t::JoinThread(cancelled, nullptr, 0));
  EXPECT_FALSE(t::IsThreadExists(k::KCThreadRef(static_cast<pthread_t>(cancelled.id))));

  // Many ended threads later (their values reused), a running one still reads as running.
  std::atomic<bool> held{false};
  const t::ThreadHandle running = t::StartThread(waitForRelease, &held, t::eThreadPriorityDefault);
  ASSERT_FALSE(running.is_invalid());
  for (int i = 0; i < 5000; ++i) {
    int value = i;
    const t::ThreadHandle brief = t::StartThread(answer, &value, t::eThreadPriorityDefault);
    ASSERT_FALSE(brief.is_invalid());
    ASSERT_TRUE(t::JoinThread(brief, nullptr, 0));
    ASSERT_FALSE(t::IsThreadExists(k::KCThreadRef(static_cast<pthread_t>(brief.id)))) << i;
  }
  EXPECT_TRUE(t::IsThreadExists(k::KCThreadRef(static_cast<pthread_t>(running.id))));
  held = true;
  EXPECT_TRUE(t::JoinThread(running, nullptr, 0));
}

TEST(Threads, RealTimePrioritiesAreSharesOfTheMaximum) {
  const int max = sched_get_priority_max(SCHED_FIFO);
  const t::POSIXThreadPriority high(t::eThreadPriorityHigh), top(t::eThreadPriorityRealTime),
      other(static_cast<t::ThreadPriority>(7));
  EXPECT_EQ(high.policy, SCHED_FIFO);
  EXPECT_EQ(high.priority, (max * 200 + 500) / 1000);
  EXPECT_EQ(top.policy, SCHED_FIFO);
  EXPECT_EQ(top.priority, (max * 800 + 500) / 1000);
  EXPECT_EQ(other.policy, SCHED_OTHER);
  EXPECT_EQ(other.priority, 0);
}

TEST(Threads, CurrentThreadExistsAndIsNamed) {
  EXPECT_TRUE(t::IsThreadExists(t::GetCurrentThreadRef()));
  EXPECT_EQ(t::GetCurrentThreadRef(), k::KCThreadRef(pthread_self()));
  std::thread named([] {
    t::SetThreadName(t::ThreadHandle{}, "a-thread-name-longer-than-fifteen");
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    EXPECT_STREQ(name, "a-thread-name-l");
  });
  named.join();
}

TEST(Threads, AtomicLockRetriesASecondApart) {
  k::KCAtomicLock lock;
  EXPECT_TRUE(lock.obtain(1));
  EXPECT_FALSE(lock.obtain(1));
  const auto start = Clock::now();
  EXPECT_FALSE(lock.obtain(3));
  EXPECT_GE(secondsSince(start), 1.9);
  lock.release();
  EXPECT_TRUE(lock.obtain(0));

  std::thread releaser([&] {
    t::sleep_milliseconds(200);
    lock.release();
  });
  EXPECT_TRUE(lock.obtain(5));  // taken again on the attempt after the release
  releaser.join();
}

pthread_key_t gKey;
pthread_once_t gOnce = PTHREAD_ONCE_INIT;
std::atomic<int> gKeysMade{0};
void makeKey() {
  pthread_key_create(&gKey, nullptr);
  ++gKeysMade;
}

std::atomic<int> gCleanups{0};
void cleanup(void*) { ++gCleanups; }

// The counters are the process's: a repeated run (--gtest_repeat) counts from where they are.
TEST(Threads, PerThreadDataIsSeparateForEachThread) {
  const int cleanupsBefore = gCleanups;
  k::KCThreadSpecificDataKey key{&gKey, &gOnce, makeKey};
  k::KCThreadSpecificGlobalData first(&key), second(&key);
  EXPECT_EQ(gKeysMade, 1) << "the key is made once in the process";
  int mine = 1;
  first.SetData(&mine);
  EXPECT_EQ(second.GetData(), &mine);

  k::KCThreadSpecificPrivateData data(cleanup);
  int value = 2;
  data.SetData(&value);
  std::thread other([&] {
    EXPECT_EQ(data.GetData(), nullptr);
    EXPECT_EQ(first.GetData(), nullptr);
    data.SetData(&value);
  });
  other.join();
  EXPECT_EQ(gCleanups, cleanupsBefore + 1) << "the other thread's value is cleaned up when it ends";
  EXPECT_EQ(data.GetData(), &value);
}

}  // namespace
