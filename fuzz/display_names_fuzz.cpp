// The display-name functions on arbitrary bytes (any UTF-8, valid or not), for the
// standard string and for fixed strings: nothing reads or writes out of bounds, the short
// name has at most `max` code points, and the steps that both overloads share give the
// same result for both.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <utf8proc.h>

#include <basalt/text/display_names.hpp>
#include <basalt/text/fixed_string.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;
using Fixed = k::fstr::fstring_base<255>;

namespace {

// Code points, an invalid byte counting as one.
std::size_t Units(std::string_view s) {
  std::size_t count = 0;
  // The count rises in the loop header and the position in the body, so each pass is one unit,
  // whatever its byte length. "a", a stray 0xFF and a two-byte "é" take steps of 1, 1 and 2 and
  // count as 3.
  for (std::size_t at = 0; at < s.size(); ++count) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                                                static_cast<utf8proc_ssize_t>(s.size() - at), &cp);
    // utf8proc_iterate gives a negative code for a malformed sequence; stepping one byte then
    // keeps the loop moving to the end.
    at += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
  return count;
}

// Runs one step on a std::string and, through a reference object, on a fixed string made from the
// same text. Callers must pass text that fits in Fixed, or the two would differ before the step
// runs.
template <typename Step>
void Same(const std::string& text, Step step, const char* property) {
  std::string s = text;
  Fixed f(text);
  step(s, k::fstr::fstring_ref_base<char>(f));
  dorvex_fuzz::Check(std::string_view(f) == s, property);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the limit, 0 to 63, and is not part of the text: 0x85 is 133 and gives 5.
  const std::size_t max = data[0] % 64;
  const std::string text(dorvex_fuzz::AsText(data + 1, size - 1));

  std::string shortName = text;
  k::FormatShortName(max, shortName);
  dorvex_fuzz::Check(Units(shortName) <= max, "FormatShortName keeps at most max code points");
  std::string fixedName = text;
  k::FormatFixedName(max, fixedName);
  // This counts bytes, not code points, and is a lower bound only: a longer result passes.
  dorvex_fuzz::Check(fixedName.size() >= max, "FormatFixedName pads to max bytes");

  Fixed small(text);
  k::FormatShortName(max, small);
  dorvex_fuzz::Check(Units(std::string_view(small)) <= max, "fixed FormatShortName keeps at most max");
  // The limit can reach 63, far above this string's 15, so padding is asked for more than fits. No
  // result is compared.
  k::fstr::fstring_base<15> tiny(text);
  k::FormatFixedName(max, tiny);
  k::ReplaceCommonAudioTypes(tiny);
  std::string audio = text;
  k::ReplaceCommonAudioTypes(audio);

  // Longer text would be cut in the fixed string alone, and the comparison would fail for a reason
  // unrelated to the step.
  if (text.size() <= Fixed().capacity()) {
    Same(
        text,
        [max](std::string& s, auto f) {
          k::RemoveSpaces(max, s);
          k::RemoveSpaces(max, f);
        },
        "RemoveSpaces");
    Same(
        text,
        [max](std::string& s, auto f) {
          k::RemoveHyphens(max, s);
          k::RemoveHyphens(max, f);
        },
        "RemoveHyphens");
    Same(
        text,
        [max](std::string& s, auto f) {
          k::RemoveVowels(max, s);
          k::RemoveVowels(max, f);
        },
        "RemoveVowels");
    Same(
        text,
        [max](std::string& s, auto f) {
          k::RemoveCharactersFromMiddle(max, s);
          k::RemoveCharactersFromMiddle(max, f);
        },
        "RemoveCharactersFromMiddle");
    Same(
        text,
        [max](std::string& s, auto f) {
          k::FormatLongName(max, s);
          k::FormatLongName(max, f);
        },
        "FormatLongName");
  }

  std::string dots = text;
  // A zero result promises the smaller of the text's size and max: with max 10, 25 bytes become 10
  // and 4 stay 4. Any other result leaves the length unchecked.
  const int result = k::StrShortenWithMdlDots(max, dots, max / 2);
  if (result == 0)
    dorvex_fuzz::Check(dots.size() == (text.size() <= max ? text.size() : max), "StrShortenWithMdlDots length");
  std::string alnum = text;
  k::stringRemoveNonAlphaNum(alnum.data());
  return 0;
}
