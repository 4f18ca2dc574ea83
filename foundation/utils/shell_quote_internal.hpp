// Text for the inside of a double-quoted shell word, shared by the command runner and the
// downloader: the shell still expands $, ` and \ there and ends the word at ", so those are
// escaped and the value reaches the program unchanged as one argument.
#pragma once

#include <basalt/text/fixed_string.hpp>

#include <cstddef>
#include <string_view>

namespace kvKorvoV17_10_14::Utils {

inline bool IsSpecialInDoubleQuotes(char c) noexcept { return c == '"' || c == '$' || c == '`' || c == '\\'; }

// The length of the value once escaped.
inline std::size_t EscapedLengthInDoubleQuotes(std::string_view value) noexcept {
  std::size_t length = value.size();
  for (char c : value) length += IsSpecialInDoubleQuotes(c) ? 1 : 0;
  return length;
}

// Appends the escaped value, cut at the string's capacity like every append.
inline void AppendEscapedInDoubleQuotes(fstr::fstring_base<0, char>& out, std::string_view value) noexcept {
  for (const char& c : value) {
    if (IsSpecialInDoubleQuotes(c)) out.append("\\");
    out.append(std::string_view(&c, 1));
  }
}

}  // namespace kvKorvoV17_10_14::Utils
