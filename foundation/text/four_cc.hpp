// KCFourCC: four 8-bit characters in one 32-bit value, the first character in the
// most significant byte; with stepping of its characters through the letters and digits.
#pragma once

#include <cstdint>

namespace kvKorvoV17_10_14 {

class KCFourCC {
 public:
  // The code of "????", what a text that is not exactly four characters becomes.
  static constexpr std::uint32_t kInvalid = 0x3F3F3F3Fu;

  constexpr KCFourCC() noexcept = default;
  constexpr explicit KCFourCC(std::uint32_t code) noexcept : fCode(code) {}
  // Exactly four characters, first one most significant; anything else (null included) is "????".
  KCFourCC(const char* text) noexcept;

  constexpr std::uint32_t GetValue() const noexcept { return fCode; }
  constexpr void SetValue(std::uint32_t code) noexcept { fCode = code; }
  constexpr operator std::uint32_t() const noexcept { return fCode; }

  // Character at position 0..3, 0 being the most significant byte.
  constexpr char GetChar(unsigned index) const noexcept {
    return index < 4 ? static_cast<char>((fCode >> (8 * (3 - index))) & 0xFFu) : '\0';
  }

  friend constexpr bool operator==(const KCFourCC&, const KCFourCC&) noexcept = default;

 private:
  std::uint32_t fCode = 0;
};

// One step forwards through "0"-"9", "A"-"Z", "a"-"z" (cyclic); see the cpp for other characters.
char NextAlphanumeric(char c) noexcept;
// The inverse of NextAlphanumeric for letters and digits.
char PrevAlphanumeric(char c) noexcept;

// Steps the character at `index` (0 = most significant) `count` times; other indexes change nothing.
KCFourCC OffsetOSTypeAlphanumerically(KCFourCC code, unsigned index, int count) noexcept;
// Steps each of the four characters `count` times.
KCFourCC OffsetOSTypeAlphanumerically(KCFourCC code, int count) noexcept;

}  // namespace kvKorvoV17_10_14

// A global name for host programs; the stepping functions are found through it by
// argument-dependent lookup.
using kvKorvoV17_10_14::KCFourCC;
