// Arbitrary text through both JSON entry points: they agree, nothing reads past the input,
// and what parses, written tight or pretty, parses again to an equal tree that is written
// to the same text (a second round trip changes nothing).
#include <basalt/formats/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace kvKorvoV17_10_14::jsonland;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_round_trip(const json_doc& doc, dump_style style) {
  const std::string once = doc.dump(style);
  json_doc again;
  again.set_max_nesting_level(doc.max_nesting_level);
  check(again.parse(once) == 0);
  check(again == doc);
  check(again.dump(style) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that ASan sees any read past the caller's buffer.
  const std::vector<char> buffer(data, data + size);
  const std::string_view text(buffer.data(), buffer.size());

  json_doc copied;
  const int status = copied.parse(text);
  json_doc insitu;
  check(insitu.parse_insitu(text) == status);
  check(insitu.parse_error == copied.parse_error);
  if (status != 0) {
    check(!copied.parse_error.empty() && copied.type == value_type::uninitialized);
    return 0;
  }
  check(insitu == copied);
  check_round_trip(copied, dump_style::tight);
  check_round_trip(copied, dump_style::pretty);
  insitu.take_ownership();
  check(insitu.is_full_owner() && !insitu.refers_to_external_memory());
  check(insitu == copied);
  return 0;
}
