// Arbitrary bytes as an executable file: nothing may read past them or crash. The seeds
// (fuzz/make-signature-seeds.sh) are small signed files, so that mutations reach the CMS
// and the sections behind a well-formed trailer.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/code_signature.hpp"
#include "platform/elf_sections.hpp"
#include "platform/property_list.hpp"

using namespace dorvex::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  readElfSectionFromImage(bytes, kIdentifierSection);
  parsePropertyList(bytes);
  // The seeds carry a property list in its section: parse it as the helper would.
  if (const auto plist = readElfSectionFromImage(bytes, kInfoPlistSection)) parsePropertyList(*plist);

  UniqueFd fd(memfd_create("dorvex-fuzz", MFD_CLOEXEC));
  if (!fd || write(fd.get(), data, size) != static_cast<ssize_t>(size)) return 0;
  readElfSection(fd.get(), kInfoPlistSection);
  StaticCode code = StaticCode::fromFd(std::move(fd));
  code.checkValidity();
  SigningInformation info;
  code.copySigningInformation(&info);
  return 0;
}
