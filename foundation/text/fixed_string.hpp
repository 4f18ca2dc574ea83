// Fixed-capacity strings whose characters live inside the object. They never allocate,
// keep the text NUL-terminated at all times and cut silently at their capacity; only
// push_back, resize, erase and replace throw, on misuse.
#pragma once

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>

namespace kvKorvoV17_10_14::fstr {

template <std::size_t N, typename CharT = char>
class fstring_base;

// Anything the constructor and the assignment accept as one piece of text.
template <typename T, typename CharT>
concept fstring_piece =
    std::same_as<std::remove_cvref_t<T>, CharT> || std::same_as<std::remove_cvref_t<T>, std::nullptr_t> ||
    std::convertible_to<const T&, std::basic_string_view<CharT>>;

// The capacity-free view shared by every capacity: all operations are written once here
// and read the capacity from the object. Never created by itself.
template <typename CharT>
class fstring_base<0, CharT> {
 public:
  using value_type = CharT;
  using size_type = std::size_t;
  using view_type = std::basic_string_view<CharT>;
  using iterator = CharT*;
  using const_iterator = const CharT*;
  static constexpr size_type npos = view_type::npos;

  size_type capacity() const noexcept { return m_capacity; }
  size_type size() const noexcept { return m_length; }
  size_type length() const noexcept { return m_length; }
  bool empty() const noexcept { return m_length == 0; }

  // The characters follow this header directly in every fstring_base<N>. The address is
  // formed through an integer so that object-size checks do not take the header for
  // the whole object.
  CharT* data() noexcept { return reinterpret_cast<CharT*>(reinterpret_cast<std::uintptr_t>(this) + sizeof *this); }
  const CharT* data() const noexcept {
    return reinterpret_cast<const CharT*>(reinterpret_cast<std::uintptr_t>(this) + sizeof *this);
  }
  const CharT* c_str() const noexcept { return data(); }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + m_length; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + m_length; }
  CharT& operator[](size_type i) noexcept { return data()[i]; }
  const CharT& operator[](size_type i) const noexcept { return data()[i]; }
  CharT& front() noexcept { return data()[0]; }
  CharT& back() noexcept { return data()[m_length - 1]; }
  const CharT& front() const noexcept { return data()[0]; }
  const CharT& back() const noexcept { return data()[m_length - 1]; }

  operator view_type() const noexcept { return view_type(data(), m_length); }

  void clear() noexcept { set_length(0); }

  // Appends what fits of the text; a null pointer appends nothing. Inline: it is the
  // hot path of every append. A text that fits is moved whole, so a piece of known length
  // becomes a fixed-size move; the cut lies out of line.
  fstring_base& append(view_type text) noexcept {
    const size_type length = m_length;
    if (text.size() > m_capacity - length) [[unlikely]]
      return append_cut(text);
    if (text.size() != 0) std::memmove(data() + length, text.data(), text.size() * sizeof(CharT));
    set_length(length + text.size());
    return *this;
  }
  fstring_base& append(const CharT* text) noexcept { return text == nullptr ? *this : append(view_type(text)); }

  fstring_base& assign(view_type text, size_type count = npos) noexcept;
  void resize(size_type new_length, CharT fill = CharT());
  void push_back(CharT c);
  fstring_base& erase(size_type position, size_type count = npos);
  fstring_base& replace(size_type position, size_type count, view_type source);
  void replace_all(view_type from, view_type to);
  void trim_back(view_type set) noexcept;
  void trim_front(view_type set) noexcept;
  void remove_suffix(size_type count) noexcept;
  void erase_all_not_of(view_type set) noexcept;
  int icompare(view_type other) const noexcept;
  void tolower() noexcept;
  void toupper() noexcept;

  // Appends the value formatted by snprintf. Without a format: "%i"-style for signed
  // integers, "%u"-style for unsigned ones, and "%.17f" for floating point with its
  // trailing zeros removed (2.5 gives "2.5", 3 gives "3.0"), always with "." as the
  // decimal point whatever the locale.
  template <typename T>
  fstring_base& printf(T value, const char* format = nullptr) noexcept {
    static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T>, "printf takes numbers and pointers");
    if (format != nullptr) return append_formatted(format, value);
    if constexpr (std::is_floating_point_v<T>)
      return append_default_double(static_cast<double>(value));
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>)
      return append_formatted("%lli", static_cast<long long>(value));
    else if constexpr (std::is_integral_v<T>)
      return append_formatted("%llu", static_cast<unsigned long long>(value));
    else if constexpr (std::is_convertible_v<T, const CharT*>)
      return append(static_cast<const CharT*>(value));
    else
      return append_formatted("%p", static_cast<const void*>(value));
  }

 protected:
  explicit fstring_base(size_type capacity) noexcept : m_capacity(capacity), m_length(0) {}
  fstring_base(const fstring_base&) = default;
  fstring_base& operator=(const fstring_base&) = default;
  ~fstring_base() = default;

  template <typename T>
  void append_piece(const T& piece) noexcept {
    using D = std::decay_t<T>;
    if constexpr (std::same_as<D, CharT>) {
      // Unlike push_back, a single character is dropped when the string is full.
      if (m_length < m_capacity) append(view_type(&piece, 1));
    } else if constexpr (std::same_as<D, std::nullptr_t>) {
    } else if constexpr (std::is_pointer_v<D>) {
      append(static_cast<const CharT*>(piece));
    } else {
      append(static_cast<view_type>(piece));
    }
  }

  // A piece of text other than a single character as a view; a null pointer is empty.
  template <typename T>
  static view_type piece_view(const T& piece) noexcept {
    using D = std::decay_t<T>;
    if constexpr (std::same_as<D, std::nullptr_t>) {
      return view_type();
    } else if constexpr (std::is_pointer_v<D>) {
      const CharT* const text = piece;
      return text == nullptr ? view_type() : view_type(text);
    } else {
      return static_cast<view_type>(piece);
    }
  }

 private:
  void set_length(size_type n) noexcept {
    m_length = n;
    data()[n] = CharT();
  }
  fstring_base& append_cut(view_type text) noexcept;
  fstring_base& append_formatted(const char* format, ...) noexcept;
  fstring_base& append_default_double(double value) noexcept;

  std::uint64_t m_capacity;
  std::uint64_t m_length;
};

extern template class fstring_base<0, char>;

template <std::size_t N, typename CharT>
class fstring_base : public fstring_base<0, CharT> {
  using view_base = fstring_base<0, CharT>;

 public:
  fstring_base() noexcept : view_base(N), m_chars{} {}

  // Appends the pieces in order, each cut to what still fits: NUL-terminated strings,
  // standard strings and views, other fixed strings, single characters.
  template <typename... Pieces>
  requires(sizeof...(Pieces) > 0) && (fstring_piece<Pieces, CharT> && ...) &&
      (sizeof...(Pieces) > 1 || !(std::same_as<std::remove_cvref_t<Pieces>, fstring_base> || ...))
          fstring_base(const Pieces&... pieces) noexcept
      : view_base(N),
  m_chars{} {
    (this->append_piece(pieces), ...);
  }

  fstring_base(const fstring_base&) = default;
  fstring_base& operator=(const fstring_base&) = default;

  template <typename T>
  requires fstring_piece<T, CharT> &&(!std::same_as<std::remove_cvref_t<T>, fstring_base>)fstring_base& operator=(
      const T& piece) noexcept {
    if constexpr (std::same_as<std::remove_cvref_t<T>, CharT>) {
      this->clear();
      this->append_piece(piece);
    } else {
      // Through assign, which copies a text that lies inside this string (s = s.c_str())
      // instead of emptying the string under it.
      this->assign(view_base::piece_view(piece));
    }
    return *this;
  }

 private:
  CharT m_chars[N + 1];
};

// A handle on a fixed string of any capacity, passed by value to functions that fill
// or edit a string whose capacity they do not know.
template <typename CharT>
class fstring_ref_base {
 public:
  using string_type = fstring_base<0, CharT>;
  using view_type = typename string_type::view_type;
  using size_type = typename string_type::size_type;

  fstring_ref_base(string_type& s) noexcept : m_str(&s) {}

  string_type& get() const noexcept { return *m_str; }
  string_type& operator*() const noexcept { return *m_str; }
  string_type* operator->() const noexcept { return m_str; }
  operator view_type() const noexcept { return view_type(*m_str); }

  size_type capacity() const noexcept { return m_str->capacity(); }
  size_type size() const noexcept { return m_str->size(); }
  size_type length() const noexcept { return m_str->length(); }
  bool empty() const noexcept { return m_str->empty(); }
  CharT* data() const noexcept { return m_str->data(); }
  const CharT* c_str() const noexcept { return m_str->c_str(); }
  CharT& operator[](size_type i) const noexcept { return (*m_str)[i]; }
  void clear() const noexcept { m_str->clear(); }

  string_type& append(view_type text) const noexcept { return m_str->append(text); }
  string_type& append(const CharT* text) const noexcept { return m_str->append(text); }
  string_type& assign(view_type text, size_type count = string_type::npos) const noexcept {
    return m_str->assign(text, count);
  }
  void resize(size_type n, CharT fill = CharT()) const { m_str->resize(n, fill); }
  void push_back(CharT c) const { m_str->push_back(c); }
  string_type& erase(size_type position, size_type count = string_type::npos) const {
    return m_str->erase(position, count);
  }
  string_type& replace(size_type position, size_type count, view_type source) const {
    return m_str->replace(position, count, source);
  }
  void replace_all(view_type from, view_type to) const { m_str->replace_all(from, to); }
  void trim_back(view_type set) const noexcept { m_str->trim_back(set); }
  void trim_front(view_type set) const noexcept { m_str->trim_front(set); }
  void remove_suffix(size_type count) const noexcept { m_str->remove_suffix(count); }
  void erase_all_not_of(view_type set) const noexcept { m_str->erase_all_not_of(set); }
  int icompare(view_type other) const noexcept { return m_str->icompare(other); }
  void tolower() const noexcept { m_str->tolower(); }
  void toupper() const noexcept { m_str->toupper(); }
  template <typename T>
  string_type& printf(T value, const char* format = nullptr) const noexcept {
    return m_str->printf(value, format);
  }

 private:
  string_type* m_str;
};

// Appends, cut to the capacity; the handle is returned so appends chain.
inline fstring_ref_base<char> operator<<(fstring_ref_base<char> s, const char* text) noexcept {
  s.append(text);
  return s;
}
inline fstring_ref_base<char> operator<<(fstring_ref_base<char> s, const std::string& text) noexcept {
  s.append(std::string_view(text));
  return s;
}
inline fstring_ref_base<char> operator<<(fstring_ref_base<char> s, std::string_view text) noexcept {
  s.append(text);
  return s;
}

// Equal lengths and equal bytes; a null pointer equals the empty string.
bool operator==(const fstring_base<0, char>& a, const char* b) noexcept;
bool operator==(const fstring_base<0, char>& a, std::string_view b) noexcept;
bool operator==(const fstring_base<0, char>& a, const fstring_base<0, char>& b) noexcept;

// Bytes as unsigned values over the common length, then the shorter first.
std::strong_ordering operator<=>(const fstring_base<0, char>& a, const fstring_base<0, char>& b) noexcept;

std::ostream& operator<<(std::ostream& os, const fstring_base<0, char>& s);

}  // namespace kvKorvoV17_10_14::fstr

// Hashed as the string view of their characters.
template <std::size_t N>
struct std::hash<kvKorvoV17_10_14::fstr::fstring_base<N, char>> {
  std::size_t operator()(const kvKorvoV17_10_14::fstr::fstring_base<N, char>& s) const noexcept {
    return std::hash<std::string_view>{}(std::string_view(s));
  }
};
