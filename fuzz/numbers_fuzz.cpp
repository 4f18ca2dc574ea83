// The text <-> number conversions on arbitrary text: KUAtoi and KUAtou in every width,
// KUAtol, KUStod and KUAtof_Obsolete, KULtoa and KUUtoa. The narrow forms store the 64-bit
// value cut to their width and add only the range error to the 64-bit result; the lenient
// and the floating readers agree with the strict one where their grammars meet, and a
// number written in any base reads back.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;

namespace {

// Parses the text again in the narrow width and compares with the 64-bit outcome the caller
// already has. The value is checked even when wideResult is an error, so the narrow form must
// store the cut value then too.
template <typename Narrow, typename Wide>
void CheckNarrow(const char* text, int wideResult, Wide wide) {
  Narrow narrow{};
  const int result = k::KUAtoi(text, narrow);
  dorvex_fuzz::Check(narrow == static_cast<Narrow>(wide), "narrow value is the 64-bit value cut");
  // Cutting and widening again shows whether anything was lost: 200 as signed char becomes -56,
  // which is not 200, so it does not fit.
  const bool fits = static_cast<Wide>(static_cast<Narrow>(wide)) == wide;
  // An error from the 64-bit parse takes precedence over the range error. For 70000 parsed without
  // error, short holds 4464 and the result is eOutOfRangeNumber.
  dorvex_fuzz::Check(result == (wideResult != k::eNoErr ? wideResult
                                : fits                  ? k::eNoErr
                                                        : k::eOutOfRangeNumber),
                     "narrow result");
}

template <typename Narrow>
void CheckNarrowUnsigned(const char* text, int wideResult, unsigned long long wide) {
  Narrow narrow{};
  const int result = k::KUAtou(text, narrow);
  dorvex_fuzz::Check(narrow == static_cast<Narrow>(wide), "narrow unsigned value is the 64-bit value cut");
  // Converting -1 gives the largest value of the unsigned type, 255 for unsigned char; 256 is
  // therefore out of range and stored as 0.
  const bool fits = wide <= static_cast<Narrow>(-1);
  dorvex_fuzz::Check(result == (wideResult != k::eNoErr ? wideResult
                                : fits                  ? k::eNoErr
                                                        : k::eOutOfRangeNumber),
                     "narrow unsigned result");
}

// Whether the text is [blanks][sign]digits[.digits][e[sign]digits] and nothing else, with
// at most 17 digits (so the old parser never drops one) and a decimal exponent below 32 in
// magnitude. The old parser's table of powers of five is kept as stored values were read
// with it, and its entry for 5^32 is 2.3232710361480713e22 where 5^32 is 2.3283064365386963e22:
// from 10^32 on, its values are 0.2 % low.
bool IsShortDecimal(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0, fraction = 0;
  for (; *p >= '0' && *p <= '9'; ++p) ++digits;
  if (*p == '.')
    for (++p; *p >= '0' && *p <= '9'; ++p) ++fraction;
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (*p < '0' || *p > '9') return false;
    for (int n = 0; *p >= '0' && *p <= '9'; ++p, ++n) {
      if (n == 3) return false;
      exponent = exponent * 10 + (*p - '0');
    }
    if (negative) exponent = -exponent;
  }
  const long scale = exponent - fraction;
  return *p == '\0' && digits + fraction > 0 && digits + fraction <= 17 && scale > -32 && scale < 32;
}

// KULtoa / KUUtoa in `base`, into a std::string and a fixed string alike, read back.
void CheckWritten(long long value, unsigned base) {
  const bool validBase = base >= 2 && base <= 36;
  const auto narrow = static_cast<int>(value);
  const auto magnitude = static_cast<unsigned>(value);
  std::string signedText = "=", unsignedText = "=";
  k::KULtoa(narrow, signedText, base);
  k::KUUtoa(magnitude, unsignedText, base);
  k::KCFixedString<63> signedFixed, unsignedFixed;
  k::KULtoa(narrow, signedFixed, base);
  k::KUUtoa(magnitude, unsignedFixed, base);
  dorvex_fuzz::Check(signedText.substr(1) == std::string_view(signedFixed) &&
                         unsignedText.substr(1) == std::string_view(unsignedFixed),
                     "the fixed-string forms write what the string forms write");
  if (!validBase) {
    dorvex_fuzz::Check(unsignedText == "=" && signedText == (narrow < 0 ? "=-" : "="),
                       "an invalid base writes nothing but the sign");
    return;
  }
  char* end = nullptr;
  dorvex_fuzz::Check(std::strtoull(unsignedText.c_str() + 1, &end, static_cast<int>(base)) == magnitude && *end == '\0',
                     "KUUtoa reads back in its base");
  dorvex_fuzz::Check(std::strtoll(signedText.c_str() + 1, &end, static_cast<int>(base)) == narrow && *end == '\0',
                     "KULtoa reads back in its base");
  if (base == 10) {
    int readBack = 0;
    dorvex_fuzz::Check(k::KUAtoi(signedText.c_str() + 1, readBack) == k::eNoErr && readBack == narrow,
                       "KULtoa in decimal reads back through KUAtoi");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(dorvex_fuzz::AsText(data, size));
  const char* const c = text.c_str();

  long long wide = 0;
  const int wideResult = k::KUAtoi(c, wide);
  CheckNarrow<int>(c, wideResult, wide);
  CheckNarrow<short>(c, wideResult, wide);
  CheckNarrow<signed char>(c, wideResult, wide);

  unsigned long long wideUnsigned = 0;
  const int unsignedResult = k::KUAtou(c, wideUnsigned);
  CheckNarrowUnsigned<unsigned int>(c, unsignedResult, wideUnsigned);
  CheckNarrowUnsigned<unsigned short>(c, unsignedResult, wideUnsigned);
  CheckNarrowUnsigned<unsigned char>(c, unsignedResult, wideUnsigned);

  // The lenient reader stops where the strict one stops, and wraps in 32 bits.
  dorvex_fuzz::Check(k::KUAtol(c) == static_cast<std::int32_t>(static_cast<std::uint64_t>(wide)),
                     "KUAtol is the strict value cut to 32 bits");

  const double obsolete = k::KUAtof_Obsolete(c);
  const double standard = k::KUStod(c, std::numeric_limits<double>::quiet_NaN());
  if (wideResult == k::eNoErr && wide > -(1LL << 53) && wide < (1LL << 53) && IsShortDecimal(c)) {
    dorvex_fuzz::Check(obsolete == static_cast<double>(wide) && standard == static_cast<double>(wide),
                       "an exact integer reads the same through every reader");
  }
  if (IsShortDecimal(c) && std::isnormal(standard)) {
    // The old parser rounds at every step; a few units in the last place are its due.
    dorvex_fuzz::Check(std::fabs(obsolete - standard) <= 1e-14 * std::fabs(standard),
                       "KUAtof_Obsolete agrees with KUStod on a short decimal");
  }
  CheckWritten(wide, size > 0 ? data[0] % 40u : 10u);
  return 0;
}
