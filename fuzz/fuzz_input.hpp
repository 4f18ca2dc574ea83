// Small helpers shared by the fuzz targets: the input as text, cut into NUL-separated
// pieces, and a check that reports a broken property as a crash with its inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace dorvex_fuzz {

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first `count` NUL-separated pieces of the input; missing ones are empty.
inline std::vector<std::string> Pieces(std::string_view text, std::size_t count) {
  std::vector<std::string> pieces;
  while (pieces.size() + 1 < count) {
    const std::size_t end = text.find('\0');
    if (end == std::string_view::npos) break;
    pieces.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  pieces.emplace_back(text);
  pieces.resize(count);
  return pieces;
}

// Aborts (a crash to libFuzzer, which keeps the input) when a property does not hold.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

}  // namespace dorvex_fuzz
