/*
 * Builds NUL-terminated text in a buffer of fixed capacity, cutting what does not fit. m_begin
 * stays put while m_end marks the terminator, so appends write at m_end and move it on. Text and
 * formatted values go through Append, integer digits through AppendDigits, and the stream
 * operators return the string so that calls chain.
 */
#include <basalt/text/legacy_fixed_string.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>
#include <sstream>

#include <basalt/text/four_cc.hpp>

namespace kvKorvoV17_10_14 {

void KCFixedStringBase::clear() noexcept {
  m_end = m_begin;
  *m_end = '\0';
}

void KCFixedStringBase::Append(const char* text, std::size_t count) noexcept {
  // Relies on size() never exceeding m_capacity, as the unsigned difference would wrap. The
  // terminator is not counted, so the buffer needs one character more than m_capacity.
  const std::size_t n = std::min<std::size_t>(count, m_capacity - size());
  // The source may overlap this buffer, hence memmove; a count of zero never touches text, which
  // may then be null.
  if (n != 0) std::memmove(m_end, text, n);
  m_end += n;
  *m_end = '\0';
}

KCFixedStringBase& KCFixedStringBase::operator=(const char* text) noexcept {
  if (text == nullptr) {
    clear();
    return *this;
  }
  // Measured before emptying, so a text that lies inside this buffer survives.
  const std::size_t n = std::strlen(text);
  // Only the pointer moves. Calling clear() here would write a NUL over the first character, which
  // is lost when text is this very buffer.
  m_end = m_begin;
  Append(text, n);
  return *this;
}

// Copies characters, not pointers, so each object keeps its own buffer and capacity; a longer
// source is cut to fit.
void KCFixedStringBase::CopyFrom(const KCFixedStringBase& other) noexcept {
  if (&other == this) return;
  m_end = m_begin;
  Append(other.m_begin, std::strlen(other.m_begin));
}

// Digits go least significant first into the free space and are then reversed, so a
// string that runs out of room keeps the low-order digits.
void KCFixedStringBase::AppendDigits(unsigned long long value) noexcept {
  char* const limit = m_begin + m_capacity;
  char* p = m_end;
  // The body runs before the test so that zero gives "0". With two places free, 1234 stores '4'
  // and '3', which the reversal turns into "34".
  do {
    if (p == limit) break;
    *p++ = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::reverse(m_end, p);
  m_end = p;
  *m_end = '\0';
}

KCFixedStringBase& KCFixedStringBase::operator<<(long long value) noexcept {
  unsigned long long magnitude = static_cast<unsigned long long>(value);
  if (value < 0) {
    Append("-", 1);
    // Negating in unsigned arithmetic also works for the smallest long long, whose magnitude has
    // no signed counterpart.
    magnitude = 0 - magnitude;
  }
  AppendDigits(magnitude);
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(unsigned long long value) noexcept {
  AppendDigits(value);
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(char c) noexcept {
  Append(&c, 1);
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(const char* text) noexcept {
  if (text != nullptr) Append(text, std::strlen(text));
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(std::string_view text) noexcept {
  // Stops at the first NUL: a view of 'a', 'b', NUL, 'c' adds "ab".
  Append(text.data(), std::min(text.find('\0'), text.size()));
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(const void* address) noexcept {
  // Exactly full: two characters, 16 digits, the closing bracket and the NUL.
  char text[20];
  std::snprintf(text, sizeof text, "(*%016" PRIXPTR ")", reinterpret_cast<std::uintptr_t>(address));
  return *this << static_cast<const char*>(text);
}

KCFixedStringBase& KCFixedStringBase::operator<<(const KCFourCC& code) noexcept {
  const char bytes[4] = {code.GetChar(0), code.GetChar(1), code.GetChar(2), code.GetChar(3)};
  Append(bytes, sizeof bytes);
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(const PCurrentDateAndTime&) noexcept {
  const std::time_t now = std::time(nullptr);
  char text[32];
  if (::ctime_r(&now, text) == nullptr) return *this;
  // ctime's fixed 24 characters, without its line feed.
  Append(text, std::min<std::size_t>(24, std::strlen(text)));
  return *this;
}

KCFixedStringBase& KCFixedStringBase::operator<<(const PDoubleWithPrecision& value) noexcept {
  // The longest "%.20g" result, 27 characters, fits. The fixed notation can be longer and is then
  // cut to 31 characters before it is appended.
  char text[32];
  if (value.precision == -1)
    std::snprintf(text, sizeof text, "%.20g", value.value);
  else
    std::snprintf(text, sizeof text, "%.*f", static_cast<int>(value.precision), value.value);
  return *this << static_cast<const char*>(text);
}

KCFixedStringBase& KCFixedStringBase::operator<<(std::stringstream& stream) noexcept {
  const std::string_view text = stream.view();
  Append(text.data(), std::min(text.find('\0'), text.size()));
  return *this;
}

// Scans upwards from first, which is the lower bound of the search, and keeps the latest match:
// "ab  " with a blank as the set gives 1 from 0 and npos from 2. With a null set each character
// matches.
std::size_t KCFixedStringBase::find_last_not_of(const char* chars, std::size_t first) const noexcept {
  const std::string_view set = chars == nullptr ? std::string_view() : std::string_view(chars);
  std::size_t found = npos;
  for (std::size_t i = first; i < size(); ++i)
    if (set.find(m_begin[i]) == std::string_view::npos) found = i;
  return found;
}

bool operator==(const KCFixedStringBase& a, const std::string& b) noexcept {
  // strcmp ends at the first NUL, so characters of b behind an embedded NUL do not count.
  return std::strcmp(a.c_str(), b.c_str()) == 0;
}
bool operator!=(const KCFixedStringBase& a, const std::string& b) noexcept { return !(a == b); }
bool operator==(const KCFixedStringBase& a, const char* b) noexcept {
  return std::strcmp(a.c_str(), b == nullptr ? "" : b) == 0;
}
bool operator!=(const KCFixedStringBase& a, const char* b) noexcept { return !(a == b); }

namespace {
// Bytes from 0x80 up are negative here and sort before ASCII: 0xE9 counts as -23, ahead of 'A' at
// 65. A prefix sorts before the longer text.
bool SignedLess(std::string_view a, std::string_view b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y);
  });
}
}  // namespace

bool operator<(const KCFixedStringBase& a, const KCFixedStringBase& b) noexcept {
  return SignedLess(std::string_view(a), std::string_view(b));
}
bool operator<(const KCFixedStringBase& a, std::string_view b) noexcept { return SignedLess(std::string_view(a), b); }
bool operator<(std::string_view a, const KCFixedStringBase& b) noexcept { return SignedLess(a, std::string_view(b)); }

std::ostream& operator<<(std::ostream& os, const KCFixedStringBase& s) { return os << s.c_str(); }

}  // namespace kvKorvoV17_10_14
