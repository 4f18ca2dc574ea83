// KCVersion::ReadFromString on arbitrary text: it never fails, and the text form of
// whatever it read reads back as the same version.
#include <cstddef>
#include <cstdint>

#include <basalt/text/version.hpp>

#include "fuzz_input.hpp"

using kvKorvoV17_10_14::KCVersion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const KCVersion version(dorvex_fuzz::AsText(data, size));
  const KCVersion again(std::string_view(version.GetString(4)));
  dorvex_fuzz::Check(again == version, "ReadFromString(GetString(4)) gives the same version");
  for (unsigned parts = 0; parts <= 5; ++parts) {
    dorvex_fuzz::Check(!KCVersion::less(version, version, parts), "less is irreflexive");
    (void)version.GetString(parts);
  }
  return 0;
}
