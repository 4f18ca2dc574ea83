// XML property lists: the embedded information and launchd lists, bundle Info.plist files.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/system/value.hpp"

namespace dorvex::platform {

// The largest property list read: ours are a few KiB, and the parsed tree takes a few
// times the text, so a list from anyone's file stays small.
inline constexpr std::size_t kMaxPropertyListSize = 1u << 20;

// Reads an XML property list: dict, array, string, integer, true, false, data (base64);
// real and date are read as their text. Nullopt for anything malformed, including a
// dictionary with a key given twice, and for a text longer than kMaxPropertyListSize.
std::optional<Value> parsePropertyList(std::string_view xml);

// Writes an XML property list (UTF-8, tab-indented). Empty values inside containers are left out.
std::string writePropertyList(const Value& value);

}  // namespace dorvex::platform
