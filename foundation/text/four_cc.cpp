#include <basalt/text/four_cc.hpp>

#include <cctype>
#include <cstring>

namespace kvKorvoV17_10_14 {
namespace {

// Letters and digits form one cycle of this many characters under NextAlphanumeric.
constexpr unsigned kAlphanumericCount = 62;

bool IsAlnum(char c) noexcept { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// c + 1 in signed 8-bit arithmetic, where the step after 127 lands on the blank.
char StepUp(char c) noexcept {
  const auto s = static_cast<signed char>(c);
  return s == 127 ? ' ' : static_cast<char>(static_cast<unsigned char>(s) + 1u);
}

char StepDown(char c) noexcept { return static_cast<char>(static_cast<unsigned char>(c) - 1u); }

char Step(char c, int count) noexcept {
  if (count == 0) return c;
  const bool forwards = count > 0;
  // The magnitude in unsigned arithmetic, so INT_MIN is fine.
  unsigned long steps =
      forwards ? static_cast<unsigned long>(count) : 0ul - static_cast<unsigned long>(static_cast<long>(count));
  c = forwards ? NextAlphanumeric(c) : PrevAlphanumeric(c);
  --steps;
  // Once on a letter or digit the walk stays on the cycle, so whole rounds can be skipped.
  if (IsAlnum(c)) steps %= kAlphanumericCount;
  for (; steps > 0; --steps) c = forwards ? NextAlphanumeric(c) : PrevAlphanumeric(c);
  return c;
}

}  // namespace

KCFourCC::KCFourCC(const char* text) noexcept : fCode(kInvalid) {
  if (text == nullptr) return;
  // Look at five bytes at most: the text may be an unterminated four-byte field.
  if (::strnlen(text, 5) != 4) return;
  fCode = 0;
  for (int i = 0; i < 4; ++i) fCode = (fCode << 8) | static_cast<unsigned char>(text[i]);
}

char NextAlphanumeric(char c) noexcept {
  const char stop = StepDown(c);
  char candidate = c;
  do {
    candidate = StepUp(candidate);
    if (IsAlnum(candidate)) return candidate;
  } while (candidate != stop);
  return candidate;
}

char PrevAlphanumeric(char c) noexcept {
  const char previous = StepDown(c);
  if (IsAlnum(previous)) return previous;
  switch (c) {
    case '0':
      return 'z';
    case 'A':
      return '9';
    case 'a':
      return 'Z';
    default:
      return previous;
  }
}

KCFourCC OffsetOSTypeAlphanumerically(KCFourCC code, unsigned index, int count) noexcept {
  if (index > 3 || count == 0) return code;
  const unsigned shift = 8 * (3 - index);
  const char stepped = Step(code.GetChar(index), count);
  const std::uint32_t mask = 0xFFu << shift;
  const std::uint32_t value =
      (code.GetValue() & ~mask) | (static_cast<std::uint32_t>(static_cast<unsigned char>(stepped)) << shift);
  return KCFourCC(value);
}

KCFourCC OffsetOSTypeAlphanumerically(KCFourCC code, int count) noexcept {
  for (unsigned index = 0; index < 4; ++index) code = OffsetOSTypeAlphanumerically(code, index, count);
  return code;
}

}  // namespace kvKorvoV17_10_14
