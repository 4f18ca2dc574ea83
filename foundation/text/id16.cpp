/*
 * Turns a 16-byte identifier into base64 or hexadecimal text, reads it back from base64, and tests
 * for the all-zero default. KCBase64 does the base64 work; the hexadecimal digits are built
 * locally and appended to the caller's string.
 */
#include <basalt/text/id16.hpp>

#include <algorithm>
#include <cstring>
#include <vector>

#include <basalt/text/base64.hpp>

namespace kvKorvoV17_10_14 {

KC16BytesID::KC16BytesID(const char* bytes) noexcept {
  if (bytes != nullptr) std::memcpy(fBytes.data(), bytes, kSize);
}

bool KC16BytesID::IsDefault() const noexcept {
  return std::all_of(fBytes.begin(), fBytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string KC16BytesID::Encode() const {
  std::string text;
  KCBase64::Encode(fBytes.data(), kSize, text);
  return text;
}

void KC16BytesID::Decode(std::string_view text) {
  // Zeroing first leaves zeros, not old bytes, in the tail when fewer than 16 bytes are decoded.
  clear();
  std::vector<unsigned char> decoded;
  KCBase64::Decode(reinterpret_cast<const unsigned char*>(text.data()), text.size(), decoded);
  std::copy_n(decoded.begin(), std::min(decoded.size(), kSize), fBytes.begin());
}

void KC16BytesID::appendHexString(fstr::fstring_ref_base<char> out) const noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[2 * kSize];
  for (std::size_t i = 0; i < kSize; ++i) {
    // High nibble first: 0xA7 gives 'A', then '7'.
    digits[2 * i] = kHex[fBytes[i] >> 4];
    digits[2 * i + 1] = kHex[fBytes[i] & 0x0F];
  }
  out.append(std::string_view(digits, sizeof(digits)));
}

}  // namespace kvKorvoV17_10_14
