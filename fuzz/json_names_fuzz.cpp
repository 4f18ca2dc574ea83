// Member-name decoding on arbitrary bytes: it either decodes or leaves the name as it was,
// never reads past it, and an ASCII name comes back from the writer's escapes unchanged.
#include <basalt/formats/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using kvKorvoV17_10_14::jsonland::string_and_view;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Text the writer escapes completely: ASCII with no control bytes but the escaped ones.
bool writer_escapes_all(std::string_view text) {
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return false;
    if (b < 0x20 && b != 0 && b != '\b' && b != '\t' && b != '\n' && b != '\f' && b != '\r') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  string_and_view name{std::string_view(input)};
  name.unescape_json_string_internal();
  check(name.owns_text());
  if (input.find('\\') == std::string::npos) check(name.view == input);  // nothing to decode
  if (name.view.size() > input.size()) std::abort();                     // decoding never lengthens a name

  const std::string decoded(name.view);
  if (writer_escapes_all(decoded)) {
    std::string escaped;
    name.escape_json_string_external(escaped);
    string_and_view again{std::string_view(escaped)};
    again.unescape_json_string_internal();
    check(again.view == decoded);
  }
  return 0;
}
