/*
 * Reads the wall clock for timestamps and stopwatch intervals, and the monotonic clock for now(),
 * so setting the system time shifts the first two but not the last.
 */
#include <basalt/threads/timing.hpp>

#include <sys/time.h>
#include <time.h>

namespace kvKorvoV17_10_14 {

UMicroseconds UMicroseconds::ReadTime() noexcept {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  return UMicroseconds(static_cast<std::uint64_t>(tv.tv_sec) * 1000000u + static_cast<std::uint64_t>(tv.tv_usec));
}

void UMicrosecondsAccumulator::Start() noexcept { m_start = UMicroseconds::ReadTime(); }

void UMicrosecondsAccumulator::Stop() noexcept {
  m_total += UMicroseconds::ReadTime() - m_start;
  ++m_intervals;
}

void UMicrosecondsAccumulator::Restart() noexcept {
  m_total = 0;
  m_intervals = 0;
  m_start = UMicroseconds::ReadTime();
}

namespace kvThread {

std::uint32_t now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  const std::uint64_t microseconds =
      static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
  // At 4295000000 microseconds this yields 32704; unsigned subtraction still gives correct short
  // intervals across the wrap.
  return static_cast<std::uint32_t>(microseconds);
}

}  // namespace kvThread

}  // namespace kvKorvoV17_10_14
