// Microsecond clocks: wall-clock time, a stopwatch that adds up intervals, and a cheap
// 32-bit counter for short intervals.
#pragma once

#include <cstdint>

namespace kvKorvoV17_10_14 {

// Microseconds of wall-clock time since the Unix epoch.
class UMicroseconds {
 public:
  constexpr UMicroseconds() noexcept = default;
  constexpr explicit UMicroseconds(std::uint64_t microseconds) noexcept : m_microseconds(microseconds) {}

  static UMicroseconds ReadTime() noexcept;

  constexpr operator std::uint64_t() const noexcept { return m_microseconds; }

 private:
  std::uint64_t m_microseconds = 0;
};

class UMicrosecondsAccumulator {
 public:
  void Start() noexcept;
  // Adds the time since Start to the total; callers are expected to Start first.
  void Stop() noexcept;
  // Discards the total and the interval count and starts measuring again.
  void Restart() noexcept;

  UMicroseconds GetAccumulatedTime() const noexcept { return UMicroseconds(m_total); }
  std::uint64_t GetNumIntervals() const noexcept { return m_intervals; }

  // Adds the other total only; the interval count stays.
  UMicrosecondsAccumulator& operator+=(const UMicrosecondsAccumulator& other) noexcept {
    m_total += other.m_total;
    return *this;
  }

 private:
  std::uint64_t m_start = 0;
  std::uint64_t m_total = 0;
  std::uint64_t m_intervals = 0;
};

namespace kvThread {

// Low 32 bits of a monotonic microsecond counter since system start-up: it wraps about
// every 71.6 minutes, so only differences (taken in 32 bits) are meaningful.
std::uint32_t now() noexcept;

}  // namespace kvThread

}  // namespace kvKorvoV17_10_14
