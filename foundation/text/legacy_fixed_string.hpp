// The older fixed-capacity string family: a base with begin, capacity and end pointers
// and a derived template that carries the buffer. It never throws and never allocates;
// every append is cut silently at the capacity and returns the string so appends chain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kvKorvoV17_10_14 {

class KCFourCC;

// Appending it appends the current local date and time ("Wed Jun 30 21:49:08 1993").
struct PCurrentDateAndTime {};

// Appending it appends the value with `precision` decimals; -1 selects "%.20g".
struct PDoubleWithPrecision {
  PDoubleWithPrecision(double v, std::int32_t p = -1) noexcept : value(v), precision(p) {}
  double value;
  std::int32_t precision;
};

class KCFixedStringBase {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  KCFixedStringBase(const KCFixedStringBase&) = delete;
  KCFixedStringBase& operator=(const KCFixedStringBase&) = delete;

  const char* c_str() const noexcept { return m_begin; }
  char* data() noexcept { return m_begin; }
  const char* data() const noexcept { return m_begin; }
  std::size_t size() const noexcept { return static_cast<std::size_t>(m_end - m_begin); }
  std::size_t length() const noexcept { return size(); }
  std::size_t capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_end == m_begin; }
  char* begin() noexcept { return m_begin; }
  char* end() noexcept { return m_end; }
  const char* begin() const noexcept { return m_begin; }
  const char* end() const noexcept { return m_end; }
  operator std::string_view() const noexcept { return std::string_view(m_begin, size()); }

  void clear() noexcept;

  // Empties, then appends the NUL-terminated text; null leaves it empty.
  KCFixedStringBase& operator=(const char* text) noexcept;

  KCFixedStringBase& operator<<(long long value) noexcept;
  KCFixedStringBase& operator<<(unsigned long long value) noexcept;
  KCFixedStringBase& operator<<(int value) noexcept { return *this << static_cast<long long>(value); }
  KCFixedStringBase& operator<<(long value) noexcept { return *this << static_cast<long long>(value); }
  KCFixedStringBase& operator<<(unsigned value) noexcept { return *this << static_cast<unsigned long long>(value); }
  KCFixedStringBase& operator<<(unsigned long value) noexcept {
    return *this << static_cast<unsigned long long>(value);
  }
  // A character is text, not a number.
  KCFixedStringBase& operator<<(char c) noexcept;
  KCFixedStringBase& operator<<(const char* text) noexcept;
  // Stops early at an embedded NUL.
  KCFixedStringBase& operator<<(std::string_view text) noexcept;
  // "(*" + the address as 16 upper-case hexadecimal digits + ")".
  KCFixedStringBase& operator<<(const void* address) noexcept;
  // The four bytes of the code, most significant first (not its number).
  KCFixedStringBase& operator<<(const KCFourCC& code) noexcept;
  KCFixedStringBase& operator<<(const PCurrentDateAndTime&) noexcept;
  KCFixedStringBase& operator<<(const PDoubleWithPrecision& value) noexcept;
  KCFixedStringBase& operator<<(std::stringstream& stream) noexcept;

  // Scanning forward from `first`, the last index whose character is not in `chars`.
  std::size_t find_last_not_of(const char* chars, std::size_t first = 0) const noexcept;

 protected:
  // Only records the buffer: the derived class fills it before anything reads it.
  KCFixedStringBase(char* buffer, std::size_t capacity) noexcept
      : m_begin(buffer), m_capacity(capacity), m_end(buffer) {}
  ~KCFixedStringBase() = default;

  // The copy assignment shared by every KCFixedString<N>.
  void CopyFrom(const KCFixedStringBase& other) noexcept;

 private:
  void Append(const char* text, std::size_t count) noexcept;
  void AppendDigits(unsigned long long value) noexcept;

  char* m_begin;
  std::uint64_t m_capacity;
  char* m_end;
};

template <std::size_t N>
class KCFixedString : public KCFixedStringBase {
 public:
  KCFixedString() noexcept : KCFixedStringBase(m_buffer, N), m_buffer{} {}
  KCFixedString(const char* text) noexcept : KCFixedString() { KCFixedStringBase::operator=(text); }
  explicit KCFixedString(std::string_view text) noexcept : KCFixedString() { *this << text; }
  KCFixedString(const KCFixedString& other) noexcept : KCFixedString() { CopyFrom(other); }

  KCFixedString& operator=(const KCFixedString& other) noexcept {
    CopyFrom(other);
    return *this;
  }
  template <std::size_t M>
  KCFixedString& operator=(const KCFixedString<M>& other) noexcept {
    CopyFrom(other);
    return *this;
  }
  KCFixedString& operator=(const char* text) noexcept {
    KCFixedStringBase::operator=(text);
    return *this;
  }

 private:
  char m_buffer[N + 1];
};

// Comparison of the NUL-terminated texts.
bool operator==(const KCFixedStringBase& a, const std::string& b) noexcept;
bool operator!=(const KCFixedStringBase& a, const std::string& b) noexcept;
bool operator==(const KCFixedStringBase& a, const char* b) noexcept;
bool operator!=(const KCFixedStringBase& a, const char* b) noexcept;

// Lexicographic over the characters as signed bytes; a proper prefix orders first.
bool operator<(const KCFixedStringBase& a, const KCFixedStringBase& b) noexcept;
bool operator<(const KCFixedStringBase& a, std::string_view b) noexcept;
bool operator<(std::string_view a, const KCFixedStringBase& b) noexcept;

std::ostream& operator<<(std::ostream& os, const KCFixedStringBase& s);

}  // namespace kvKorvoV17_10_14

// The older family and its two append arguments are global names for host programs.
using kvKorvoV17_10_14::KCFixedString;
using kvKorvoV17_10_14::KCFixedStringBase;
using kvKorvoV17_10_14::PCurrentDateAndTime;
using kvKorvoV17_10_14::PDoubleWithPrecision;
