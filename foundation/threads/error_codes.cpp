#include <basalt/threads/error_codes.hpp>

#include <algorithm>
#include <array>
#include <iterator>

namespace kvKorvoV17_10_14 {
namespace {

struct NamedCode {
  int code;
  // Points at a string literal, which lives as long as the program, so KTErrName can hand it out
  // without copying and callers must not free it.
  const char* name;
};

// The name is spelled by the preprocessor from the constant itself.
#define KT_NAMED(name, value) NamedCode{name, #name},

// In descending order of value, as the list is.
constexpr NamedCode kNamedCodes[] = {BASALT_ERROR_CODES(KT_NAMED)};

#undef KT_NAMED

// Compares each row with the one before it. Equal neighbours fail as well as rising ones, so two
// constants that share a value are caught here too; with -7 followed by -7 the test -7 <= -7 holds
// and the result is false.
constexpr bool IsStrictlyDescending() {
  // Starts at 1 because row i is compared with row i - 1; a table of one row would pass without a
  // comparison.
  for (std::size_t i = 1; i < std::size(kNamedCodes); ++i)
    if (kNamedCodes[i - 1].code <= kNamedCodes[i].code) return false;
  return true;
}
// Insert a new row by its value, not at the end of the list: -32 would belong between
// eOperatingSystemNotSupported (-31) and eFMNoSuchVolume (-1001).
static_assert(IsStrictlyDescending(), "the name table must stay sorted for the binary search");
// Counts rows of the table, not constants in the header. Adding or removing a row means changing
// this number, while a constant added to the header alone still compiles and is reported as
// "Unnamed error".
static_assert(std::size(kNamedCodes) == 167);

}  // namespace

// Takes about eight comparisons for 167 rows, allocates nothing and accepts any int, positive
// values included.
const char* KTErrName(int code) noexcept {
  // The comparison is turned round to "greater than" because the table descends; the usual "less
  // than" would break the search. The result is the first row whose code is not above the one
  // sought. For -8 that is the row of eWrongObjectState itself.
  const auto* found = std::lower_bound(std::begin(kNamedCodes), std::end(kNamedCodes), code,
                                       [](const NamedCode& entry, int value) { return entry.code > value; });
  // The end test must come first, since a code below the last row, such as -30000, leaves nothing
  // to dereference. The equality test rejects gaps: -2005 lands on the row for -2007, which is not
  // a match.
  if (found != std::end(kNamedCodes) && found->code == code) return found->name;
  // A positive value such as an errno of 1 also ends here: the search stops at the first row,
  // whose code is 0.
  return "Unnamed error";
}

}  // namespace kvKorvoV17_10_14
