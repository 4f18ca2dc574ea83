// KC16BytesID: a 16-byte identifier; all zero means "no identifier".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <basalt/text/fixed_string.hpp>

namespace kvKorvoV17_10_14 {

class KC16BytesID {
 public:
  static constexpr std::size_t kSize = 16;

  KC16BytesID() noexcept = default;
  // Copies 16 raw bytes from `bytes` (not a text parse); null gives the default identifier.
  explicit KC16BytesID(const char* bytes) noexcept;

  void clear() noexcept { fBytes.fill(0); }
  bool IsDefault() const noexcept;

  const std::uint8_t* data() const noexcept { return fBytes.data(); }

  bool operator==(const KC16BytesID& other) const noexcept { return fBytes == other.fBytes; }
  // Byte-wise unsigned, first byte first.
  bool operator<(const KC16BytesID& other) const noexcept { return fBytes < other.fBytes; }

  // Base64 of the 16 bytes (with its line feed after the first four characters).
  std::string Encode() const;
  // Clears, then takes the first min(decoded size, 16) bytes of the base64 text.
  void Decode(std::string_view text);

  // Appends 32 upper-case hexadecimal digits, first byte first, cut to the capacity.
  void appendHexString(fstr::fstring_ref_base<char> out) const noexcept;

 private:
  std::array<std::uint8_t, kSize> fBytes{};
};

}  // namespace kvKorvoV17_10_14
