// What the helper makes of a peer's bytes: the relayed text keeps exactly the valid
// characters, and the shown text is UTF-8 in which nothing a person cannot see is left:
// no control character, no format or separator character, no unescaped quote.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.hpp"
#include "platform/audit/audit.hpp"
#include "platform/system/utf8.hpp"

using namespace dorvex::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = dorvex_fuzz::AsText(data, size);

  const std::string kept = withoutInvalidUtf8(text);
  dorvex_fuzz::Check(isValidUtf8(kept), "what is relayed is UTF-8");
  dorvex_fuzz::Check(!isValidUtf8(text) || kept == text, "valid text is relayed whole");
  dorvex_fuzz::Check(kept.size() <= text.size(), "nothing is added");

  const std::string shown = escapedText(text);
  dorvex_fuzz::Check(isValidUtf8(shown), "what is shown is UTF-8");
  for (std::size_t i = 0; i < shown.size();) {
    char32_t code = 0;
    const std::size_t length = utf8CharacterLength(std::string_view(shown).substr(i), &code);
    if (code == '\\') {
      i += 2;  // the escaped character, or the first one of an escape's letters
      continue;
    }
    dorvex_fuzz::Check(code != '"', "quotes are escaped");
    const GUnicodeType type = g_unichar_type(code);
    dorvex_fuzz::Check(type != G_UNICODE_CONTROL && type != G_UNICODE_FORMAT && type != G_UNICODE_LINE_SEPARATOR &&
                           type != G_UNICODE_PARAGRAPH_SEPARATOR && (type != G_UNICODE_SPACE_SEPARATOR || code == ' '),
                       "nothing unseen is left");
    i += length;
  }
  return 0;
}
