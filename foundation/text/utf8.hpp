// UTF-8 texts counted in code points. Texts are NUL-terminated byte strings; decoding stops
// at the terminator or at the first invalid sequence, whichever comes first, so an index
// beyond the decodable part means the end of that part.
#pragma once

#include <cstddef>

namespace kvKorvoV17_10_14 {

// Number of code points before the terminator or the first invalid sequence.
std::size_t UTF8Length(const unsigned char* text) noexcept;

// True for length 0; otherwise true when the `length` bytes are valid code points, none of them 0.
bool IsValidUTF8String(const char* text, std::size_t length) noexcept;

// Byte offset of code point number `index`.
std::size_t GetDistanceToCodePointAtIndex(const unsigned char* text, std::size_t index) noexcept;
// The same offset; `out` points at that code point.
std::size_t GetCodePointPtrAtIndex(const unsigned char* text, std::size_t index, unsigned char*& out) noexcept;

// Copies `count` code points from code point `start` and terminates the copy; returns `destination`.
unsigned char* UTF8SubString(const unsigned char* source, std::size_t start, std::size_t count,
                             unsigned char* destination) noexcept;

// Splits after floor(n/2) of the n code points; both parts are terminated.
void DivideUTF8InMiddle(const unsigned char* source, unsigned char* first, unsigned char* second) noexcept;

void EraseFirstCodepoint(unsigned char* text) noexcept;
// An empty text stays empty.
void EraseLastCodepoint(unsigned char* text) noexcept;

}  // namespace kvKorvoV17_10_14
