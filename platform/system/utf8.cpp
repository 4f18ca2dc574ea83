#include "platform/system/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace dorvex::platform {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kLowBits = 0x0101010101010101ull;

// No byte of the word is 0 or has its high bit set.
bool plainAscii(std::uint64_t word) { return ((word | ((word - kLowBits) & ~word)) & kHighBits) == 0; }

// Sixteen bytes from `at` are plain ASCII.
bool asciiRun(const char* at) {
  std::uint64_t first, second;
  std::memcpy(&first, at, 8);
  std::memcpy(&second, at + 8, 8);
  return plainAscii(first) && plainAscii(second);
}

// utf8CharacterLength over `left` bytes at `at`, inlined into the loops below.
[[gnu::always_inline]] inline std::size_t characterLength(const char* at, std::size_t left, char32_t* code) {
  const auto c = static_cast<unsigned char>(at[0]);
  if (c < 0x80) {
    *code = c;
    return c == 0 ? 0 : 1;
  }
  std::size_t length;
  char32_t value;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4, value = c & 0x07;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(at[k]);
    if ((next & 0xC0) != 0x80) return 0;
    value = (value << 6) | (next & 0x3F);
  }
  if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code = value;
  return length;
}

}  // namespace

std::size_t utf8CharacterLength(std::string_view bytes, char32_t* code) {
  return bytes.empty() ? 0 : characterLength(bytes.data(), bytes.size(), code);
}

bool isValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 16 && asciiRun(bytes.data() + i)) {
      i += 16;
      continue;
    }
    char32_t code;
    const std::size_t length = characterLength(bytes.data() + i, bytes.size() - i, &code);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string withoutInvalidUtf8(std::string_view bytes) {
  std::string kept;
  kept.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes.size() - i >= 16 && asciiRun(bytes.data() + i)) {
      kept.append(bytes.data() + i, 16);
      i += 16;
      continue;
    }
    char32_t code;
    const std::size_t length = characterLength(bytes.data() + i, bytes.size() - i, &code);
    if (length != 0) kept.append(bytes.data() + i, length);
    i += length == 0 ? 1 : length;
  }
  return kept;
}

std::size_t unfinishedUtf8Tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: its lead lies further back
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
    return length > back ? back : 0;
  }
  return 0;
}

}  // namespace dorvex::platform
