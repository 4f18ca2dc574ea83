// Named sections of an ELF file: where an executable carries its signing identifier and
// its information and launchd property lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/value.hpp"

namespace dorvex::platform {

inline constexpr std::string_view kInfoPlistSection = ".dorvex_info_plist";
inline constexpr std::string_view kLaunchdPlistSection = ".dorvex_launchd_plist";
inline constexpr std::string_view kIdentifierSection = ".dorvex_ident";

// Bounds on what is read of a file that may be anyone's: the section headers are read
// one at a time, and only the names table and the wanted section are held.
inline constexpr std::uint64_t kMaxElfSections = 1u << 16;
inline constexpr std::uint64_t kMaxElfSectionSize = 1u << 20;

// The bytes of the section `name` of the ELF file open on `fd` (read with pread).
// Nullopt when the file is no well-formed ELF file, has no such section, any header or
// section would reach past the end of the file, or a bound above is passed.
std::optional<std::string> readElfSection(int fd, std::string_view name);

// As above, but only the first `limit` bytes of the file count (the signed content of
// a signed file).
std::optional<std::string> readElfSection(int fd, std::string_view name, std::uint64_t limit);

// As above, on an ELF image held in memory.
std::optional<std::string> readElfSectionFromImage(std::string_view image, std::string_view name);

// The property list embedded in an executable's section (stand-in for reading a
// bundle's information dictionary from its executable). Nullopt when the file cannot
// be opened, has no such section, or the section is no valid property list.
std::optional<Value> copyEmbeddedPropertyList(const std::string& executablePath,
                                              std::string_view section = kInfoPlistSection);

}  // namespace dorvex::platform
