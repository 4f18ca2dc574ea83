// The text -> number conversions on arbitrary text: KUAtoi and KUAtou in every width,
// KUAtol and KUAtof_Obsolete. The narrow forms store the 64-bit value cut to their width
// and add only the range error to the 64-bit result.
#include <cstddef>
#include <cstdint>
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(dorvex_fuzz::AsText(data, size));
  // The conversions see only the text up to its first NUL. The pointer stays valid because text is
  // not changed below.
  const char* const c = text.c_str();

  long long wide = 0;
  const int wideResult = k::KUAtoi(c, wide);
  CheckNarrow<int>(c, wideResult, wide);
  CheckNarrow<short>(c, wideResult, wide);
  CheckNarrow<signed char>(c, wideResult, wide);

  // Unsigned parsing gets its own 64-bit reference, as the signed value and error code need not
  // match it.
  unsigned long long wideUnsigned = 0;
  const int unsignedResult = k::KUAtou(c, wideUnsigned);
  CheckNarrowUnsigned<unsigned int>(c, unsignedResult, wideUnsigned);
  CheckNarrowUnsigned<unsigned short>(c, unsignedResult, wideUnsigned);
  CheckNarrowUnsigned<unsigned char>(c, unsignedResult, wideUnsigned);

  (void)k::KUAtol(c);
  (void)k::KUAtof_Obsolete(c);
  (void)k::KUStod(c, -1.0);
  return 0;
}
