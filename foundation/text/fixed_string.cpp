#include <basalt/text/fixed_string.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <system_error>

namespace kvKorvoV17_10_14::fstr {

template <typename C>
auto fstring_base<0, C>::assign(view_type text, size_type count) noexcept -> fstring_base& {
  const size_type wanted = std::min(text.size(), count);
  if (text.data() == data()) {
    // A piece of itself: only shortening can be needed.
    if (wanted < m_length) set_length(wanted);
    return *this;
  }
  m_length = 0;
  if (text.data() == nullptr || wanted == 0) {
    set_length(0);
    return *this;
  }
  const size_type n = std::min<size_type>(wanted, m_capacity);
  std::memmove(data(), text.data(), n);
  set_length(n);
  return *this;
}

template <typename C>
void fstring_base<0, C>::resize(size_type new_length, C fill) {
  if (new_length > m_capacity) throw std::length_error("cannot resize count too long");
  if (new_length > m_length) std::memset(data() + m_length, fill, new_length - m_length);
  set_length(new_length);
}

template <typename C>
void fstring_base<0, C>::push_back(C c) {
  if (m_length == m_capacity) throw std::length_error("fstring is full");
  data()[m_length] = c;
  set_length(m_length + 1);
}

template <typename C>
auto fstring_base<0, C>::erase(size_type position, size_type count) -> fstring_base& {
  if (position > m_length) throw std::out_of_range("index out of range");
  const size_type removed = std::min<size_type>(count, m_length - position);
  const size_type tail = m_length - position - removed;
  std::memmove(data() + position, data() + position + removed, tail);
  set_length(m_length - removed);
  return *this;
}

namespace {

// True when [p, p + n) and [begin, end) share a byte; compared as addresses, since the
// text may belong to another object.
template <typename C>
bool overlaps(const C* p, std::size_t n, const C* begin, const C* end) noexcept {
  const auto a = reinterpret_cast<std::uintptr_t>(p), b = reinterpret_cast<std::uintptr_t>(begin);
  return n != 0 && a < reinterpret_cast<std::uintptr_t>(end) && a + n * sizeof(C) > b;
}

// Growing replace whose text (at `source` in s) reaches past the removed range, where the
// moving tail would overwrite it. The tail is rotated instead of copied, so the bytes it
// passes over survive just in front of it; the text is then gathered from its three
// possible parts: before the tail (unmoved), the tail (moved up by grow) and behind the
// tail (moved down by tail).
template <typename C>
void grow_with_own_text(C* s, std::size_t position, std::size_t removed, std::size_t inserted, std::size_t tail,
                        std::size_t source) noexcept {
  const std::size_t tail_begin = position + removed, tail_end = tail_begin + tail;
  const std::size_t grow = inserted - removed;
  std::rotate(s + tail_begin, s + tail_end, s + tail_end + grow);

  const std::size_t end = source + inserted;
  const std::size_t head_n = source < tail_begin ? std::min(end, tail_begin) - source : 0;
  const std::size_t mid_begin = std::max(source, tail_begin), mid_end = std::min(end, tail_end);
  const std::size_t mid_n = mid_end > mid_begin ? mid_end - mid_begin : 0;
  const std::size_t rest_begin = std::max(source, tail_end);
  const std::size_t rest_n = end > rest_begin ? end - rest_begin : 0;
  C* const at = s + position;
  // The part from behind the tail now lies inside the range being written: place it first.
  if (rest_n != 0) std::memmove(at + head_n + mid_n, s + rest_begin - tail, rest_n * sizeof(C));
  if (head_n != 0) std::memmove(at, s + source, head_n * sizeof(C));
  if (mid_n != 0) std::memcpy(at + head_n, s + mid_begin + grow, mid_n * sizeof(C));
}

}  // namespace

template <typename C>
auto fstring_base<0, C>::replace(size_type position, size_type count, view_type source) -> fstring_base& {
  const size_type len = m_length;
  const size_type cap = m_capacity;
  if (position >= len) throw std::out_of_range("index out of range");
  const size_type removed = std::min(count, len - position);
  const size_type inserted = std::min(cap - position, source.size());
  const size_type tail = std::min(cap - (position + inserted), len - position - removed);
  C* const at = data() + position;
  if (inserted <= removed) {
    // Writing the text first touches only the removed range, so a source anywhere in
    // this string is read before the tail moves.
    if (inserted != 0) std::memmove(at, source.data(), inserted * sizeof(C));
    if (removed != inserted && tail != 0) std::memmove(at + inserted, at + removed, tail * sizeof(C));
  } else if (overlaps(source.data(), inserted, at + removed, data() + cap + 1) &&
             !std::less<const C*>()(source.data(), data())) {
    grow_with_own_text(data(), position, removed, inserted, tail,
                       static_cast<size_type>(source.data() - static_cast<const C*>(data())));
  } else {
    if (tail != 0) std::memmove(at + inserted, at + removed, tail * sizeof(C));
    std::memmove(at, source.data(), inserted * sizeof(C));
  }
  set_length(std::min(cap, position + inserted + tail));
  return *this;
}

template <typename C>
void fstring_base<0, C>::replace_all(view_type from, view_type to) {
  if (from.empty() || m_length == 0) return;
  size_type found = view_type(*this).find(from);
  while (found != npos) {
    // from and to may be pieces of this string, which every replacement changes. The
    // occurrence itself holds from's text, so the next one is looked up before it is
    // replaced; after the first replacement to's text lies before the search position,
    // which no later replacement touches.
    const view_type occurrence(data() + found, from.size());
    size_type next = view_type(*this).find(occurrence, found + from.size());
    replace(found, from.size(), to);
    const size_type inserted = std::min(to.size(), m_capacity - found);
    to = view_type(data() + found, inserted);
    if (next == npos) return;
    next = next - from.size() + inserted;
    // Cut off at the capacity: no later occurrence can fit either.
    if (next + from.size() > m_length) return;
    found = next;
  }
}

namespace {
bool in_set(std::string_view set, char c) noexcept { return set.find(c) != std::string_view::npos; }
}  // namespace

template <typename C>
void fstring_base<0, C>::trim_back(view_type set) noexcept {
  if (set.empty()) return;
  size_type n = m_length;
  while (n > 0 && in_set(set, data()[n - 1])) --n;
  if (n == 0) return;  // made only of the set: left as it is
  set_length(n);
}

template <typename C>
void fstring_base<0, C>::trim_front(view_type set) noexcept {
  if (set.empty()) return;
  size_type first = 0;
  while (first < m_length && in_set(set, data()[first])) ++first;
  if (first == 0 || first == m_length) return;
  std::memmove(data(), data() + first, m_length - first);
  set_length(m_length - first);
}

template <typename C>
void fstring_base<0, C>::remove_suffix(size_type count) noexcept {
  set_length(count >= m_length ? 0 : m_length - count);
}

template <typename C>
void fstring_base<0, C>::erase_all_not_of(view_type set) noexcept {
  size_type kept = 0;
  for (size_type i = 0; i < m_length; ++i)
    if (in_set(set, data()[i])) data()[kept++] = data()[i];
  set_length(kept);
}

template <typename C>
int fstring_base<0, C>::icompare(view_type other) const noexcept {
  const size_type common = std::min<size_type>(m_length, other.size());
  for (size_type i = 0; i < common; ++i) {
    const int a = std::toupper(static_cast<unsigned char>(data()[i]));
    const int b = std::toupper(static_cast<unsigned char>(other[i]));
    if (a != b) return a - b;
  }
  return static_cast<int>(m_length - other.size());
}

template <typename C>
void fstring_base<0, C>::tolower() noexcept {
  for (C& c : *this) c = static_cast<C>(std::tolower(static_cast<unsigned char>(c)));
}

template <typename C>
void fstring_base<0, C>::toupper() noexcept {
  for (C& c : *this) c = static_cast<C>(std::toupper(static_cast<unsigned char>(c)));
}

template <typename C>
auto fstring_base<0, C>::append_cut(view_type text) noexcept -> fstring_base& {
  const size_type n = m_capacity - m_length;
  if (n != 0) std::memmove(data() + m_length, text.data(), n * sizeof(C));
  set_length(m_capacity);
  return *this;
}

template <typename C>
auto fstring_base<0, C>::append_formatted(const char* format, ...) noexcept -> fstring_base& {
  const size_type free_chars = m_capacity - m_length;
  if (free_chars == 0) return *this;
  char* const start = data() + m_length;
  std::va_list args;
  va_start(args, format);
  const int reported = std::vsnprintf(start, free_chars + 1, format, args);
  va_end(args);
  if (reported < 0) {
    set_length(m_length);  // snprintf may have written into the free space
    return *this;
  }
  set_length(m_length + std::min<size_type>(static_cast<size_type>(reported), free_chars));
  return *this;
}

template <typename C>
auto fstring_base<0, C>::append_default_double(double value) noexcept -> fstring_base& {
  const size_type free_chars = m_capacity - m_length;
  if (free_chars == 0) return *this;
  // "%.17f" as in the C locale: snprintf would follow the process locale's decimal
  // separator, and the text would then neither be trimmed nor read back elsewhere.
  char text[400];  // the largest double has 309 digits before the point
  const std::to_chars_result formatted = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 17);
  if (formatted.ec != std::errc()) return *this;
  size_type added = std::min<size_type>(static_cast<size_type>(formatted.ptr - text), free_chars);
  char* const start = data() + m_length;
  std::memcpy(start, text, added);
  // Only zeros after a decimal point are trimmed; a cut before the point keeps its digits.
  if (std::string_view(start, added).find('.') != std::string_view::npos) {
    while (added > 1 && start[added - 1] == '0') --added;
    if (start[added - 1] == '.') {
      if (m_length + added < m_capacity)
        start[added++] = '0';
      else
        --added;
    }
  }
  set_length(m_length + added);
  return *this;
}

template class fstring_base<0, char>;

bool operator==(const fstring_base<0, char>& a, const char* b) noexcept {
  return std::string_view(a) == (b == nullptr ? std::string_view() : std::string_view(b));
}

bool operator==(const fstring_base<0, char>& a, std::string_view b) noexcept { return std::string_view(a) == b; }

bool operator==(const fstring_base<0, char>& a, const fstring_base<0, char>& b) noexcept {
  return std::string_view(a) == std::string_view(b);
}

std::strong_ordering operator<=>(const fstring_base<0, char>& a, const fstring_base<0, char>& b) noexcept {
  const std::size_t common = std::min(a.size(), b.size());
  const int bytes = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (bytes != 0) return bytes < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.size() <=> b.size();
}

std::ostream& operator<<(std::ostream& os, const fstring_base<0, char>& s) {
  return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}

}  // namespace kvKorvoV17_10_14::fstr
