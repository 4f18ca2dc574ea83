// Lower-case hex text of bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dorvex::platform {

// Appends two digits for each byte, high half first, after what the string already holds: 0x3c
// adds "3", then "c".
inline void appendHex(std::string* out, const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kHex[] = "0123456789abcdef";
  out->reserve(out->size() + 2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    out->push_back(kHex[bytes[i] >> 4]);
    out->push_back(kHex[bytes[i] & 15]);
  }
}

}  // namespace dorvex::platform
