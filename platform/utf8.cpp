/*
 * Checks text for strict UTF-8 and finds a character cut off at the end of a chunk. The check
 * skips plain ASCII in blocks and decodes the rest one character at a time; the tail search looks
 * at no more than the last three bytes and does not validate what precedes them.
 */
#include "platform/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace dorvex::platform {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

// No byte of the word is 0 or has its high bit set.
bool plainAscii(std::uint64_t word) { return ((word | ((word - kLowBits) & ~word)) & kHighBits) == 0; }

}  // namespace

bool isValidUtf8(std::string_view bytes) {
  const char* const data = bytes.data();
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // A block holding a NUL or a non-ASCII byte falls through to the slow path, which moves on by
    // one character before a block is tried again.
    if (n - i >= 16) {
      std::uint64_t first, second;
      std::memcpy(&first, data + i, 8);
      std::memcpy(&second, data + i + 8, 8);
      if (plainAscii(first) && plainAscii(second)) {
        i += 16;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(data[i]);
    if (c == 0) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    char32_t code;
    // C0 and C1 are left out because they could only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, code = c & 0x07;
    } else {
      return false;
    }
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(data[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0 (overlong), ED A0 80 to D800 (a surrogate), F4 90 80 80 to 110000 (too
    // large).
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

std::size_t unfinishedUtf8Tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    // With E2 82 at the end, E2 is found at back 2 and needs 3 bytes, so 2 is returned; after E2
    // 82 AC it is 0.
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace dorvex::platform
