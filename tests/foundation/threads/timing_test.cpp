#include <basalt/threads/timing.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include <sys/time.h>

namespace k = kvKorvoV17_10_14;

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(Timing, ReadTimeIsWallClockMicroseconds) {
  timeval before{};
  ::gettimeofday(&before, nullptr);
  const std::uint64_t t = k::UMicroseconds::ReadTime();
  const std::uint64_t expected = static_cast<std::uint64_t>(before.tv_sec) * 1000000u + before.tv_usec;
  EXPECT_GE(t, expected);
  EXPECT_LT(t - expected, 1000000u);
}

TEST(Timing, AccumulatorAddsIntervalsAndCountsThem) {
  k::UMicrosecondsAccumulator acc;
  acc.Start();
  SleepMs(10);
  acc.Stop();
  acc.Start();
  SleepMs(20);
  acc.Stop();
  EXPECT_EQ(acc.GetNumIntervals(), 2u);
  // Sleeps end no earlier than asked; the upper bound only guards against nonsense.
  EXPECT_GE(acc.GetAccumulatedTime(), 30000u);
  EXPECT_LT(acc.GetAccumulatedTime(), 2000000u);
}

TEST(Timing, RestartDiscardsTheEarlierTotal) {
  k::UMicrosecondsAccumulator acc;
  acc.Start();
  SleepMs(30);
  acc.Stop();
  acc.Start();
  acc.Restart();
  acc.Stop();
  EXPECT_EQ(acc.GetNumIntervals(), 1u);
  EXPECT_LT(acc.GetAccumulatedTime(), 30000u);
}

TEST(Timing, AddingAccumulatorsAddsTotalsOnly) {
  k::UMicrosecondsAccumulator a, b;
  a.Start();
  SleepMs(2);
  a.Stop();
  b.Start();
  SleepMs(1);
  b.Stop();
  b.Start();
  b.Stop();
  const std::uint64_t ta = a.GetAccumulatedTime(), tb = b.GetAccumulatedTime();
  a += b;
  EXPECT_EQ(a.GetAccumulatedTime(), ta + tb);
  EXPECT_EQ(a.GetNumIntervals(), 1u);
  EXPECT_EQ(b.GetNumIntervals(), 2u);
}

TEST(Timing, NowDiffersByElapsedMicrosecondsModulo32Bits) {
  const auto steady_before = std::chrono::steady_clock::now();
  const std::uint32_t first = k::kvThread::now();
  SleepMs(5);
  const std::uint32_t second = k::kvThread::now();
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - steady_before).count();
  const std::uint32_t delta = second - first;  // wraps correctly in 32 bits
  EXPECT_GE(delta, 5000u);
  EXPECT_LE(delta, static_cast<std::uint64_t>(elapsed) + 1000u);
}

}  // namespace
