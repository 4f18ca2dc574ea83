// Strict UTF-8 as a bus string may carry it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dorvex::platform {

// Whole, strict UTF-8 that a bus string can carry: no NUL, no surrogate, no overlong
// form, nothing past U+10FFFF. Runs of ASCII are checked sixteen bytes at a time.
bool isValidUtf8(std::string_view bytes);

// The length of the strict UTF-8 character (not NUL) that begins `bytes`, with its code
// point in `code`; 0 when `bytes` begins with anything else.
std::size_t utf8CharacterLength(std::string_view bytes, char32_t* code);

// The text without the bytes that begin no strict UTF-8 character: everything valid
// around a bad byte is kept.
std::string withoutInvalidUtf8(std::string_view bytes);

// How many bytes at the end begin a character that the bytes after them would finish
// (0 to 3): where a read of a stream cut one in two.
std::size_t unfinishedUtf8Tail(std::string_view bytes);

}  // namespace dorvex::platform
