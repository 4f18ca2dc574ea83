/*
 * Measures, seeks and edits UTF-8 text by walking it one code point at a time with utf8proc.
 * Counting and offset lookup share one step that yields 0 at a terminator or a bad sequence;
 * copying, splitting and erasing build on those two. No state is kept, so each lookup walks again
 * from the pointer it is given.
 */
#include <basalt/text/utf8.hpp>

#include <cstring>

#include <utf8proc.h>

namespace kvKorvoV17_10_14 {
namespace {

// Bytes of the code point at `p`, 0 at the terminator or an invalid sequence.
// utf8proc reads no further than a NUL here: a NUL is never a continuation byte.
std::size_t CodePointSize(const unsigned char* p) noexcept {
  // utf8proc decodes a NUL as a valid one-byte code point, so without this test the walks would
  // run past the terminator.
  if (*p == 0) return 0;
  utf8proc_int32_t codePoint = 0;
  const utf8proc_ssize_t n = utf8proc_iterate(p, -1, &codePoint);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// Offset of code point `index`, or of the end of the decodable part when there are fewer.
std::size_t OffsetOf(const unsigned char* text, std::size_t index) noexcept {
  // For "aéb", index 2 gives 1 + 2 = 3 bytes.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index; ++i) {
    const std::size_t n = CodePointSize(text + offset);
    if (n == 0) break;
    offset += n;
  }
  return offset;
}

}  // namespace

std::size_t UTF8Length(const unsigned char* text) noexcept {
  if (text == nullptr) return 0;
  std::size_t count = 0;
  for (std::size_t n; (n = CodePointSize(text)) != 0; text += n) ++count;
  return count;
}

bool IsValidUTF8String(const char* text, std::size_t length) noexcept {
  // Tested before the pointer, so a null text of length 0 is valid.
  if (length == 0) return true;
  if (text == nullptr) return false;
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(text);
  while (length > 0) {
    utf8proc_int32_t codePoint = 0;
    // The remaining length bounds the read, so a sequence cut off by the end is invalid.
    const utf8proc_ssize_t n = utf8proc_iterate(p, static_cast<utf8proc_ssize_t>(length), &codePoint);
    if (n <= 0 || codePoint == 0) return false;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

std::size_t GetDistanceToCodePointAtIndex(const unsigned char* text, std::size_t index) noexcept {
  return text == nullptr ? 0 : OffsetOf(text, index);
}

std::size_t GetCodePointPtrAtIndex(const unsigned char* text, std::size_t index, unsigned char*& out) noexcept {
  out = nullptr;
  if (text == nullptr) return 0;
  const std::size_t offset = OffsetOf(text, index);
  out = const_cast<unsigned char*>(text) + offset;
  return offset;
}

unsigned char* UTF8SubString(const unsigned char* source, std::size_t start, std::size_t count,
                             unsigned char* destination) noexcept {
  if (destination == nullptr) return nullptr;
  if (source == nullptr) {
    *destination = 0;
    return destination;
  }
  const unsigned char* from = source + OffsetOf(source, start);
  const std::size_t size = OffsetOf(from, count);
  // The destination needs size + 1 bytes; memmove lets it overlap the source.
  std::memmove(destination, from, size);
  destination[size] = 0;
  return destination;
}

// Of "abcde" the first part gets "ab" and the second "cde". The first buffer must not be the
// source itself, because its terminator would end the text before the second half is read.
void DivideUTF8InMiddle(const unsigned char* source, unsigned char* first, unsigned char* second) noexcept {
  const std::size_t n = UTF8Length(source);
  UTF8SubString(source, 0, n / 2, first);
  UTF8SubString(source, n / 2, n - n / 2, second);
}

void EraseFirstCodepoint(unsigned char* text) noexcept {
  if (text == nullptr) return;
  const std::size_t n = CodePointSize(text);
  // The extra byte moves the terminator along with the rest.
  if (n > 0) std::memmove(text, text + n, std::strlen(reinterpret_cast<char*>(text + n)) + 1);
}

void EraseLastCodepoint(unsigned char* text) noexcept {
  const std::size_t n = UTF8Length(text);
  // A null text counts 0 and is not touched. Bytes after the last decodable code point are cut off
  // with it.
  if (n > 0) text[OffsetOf(text, n - 1)] = 0;
}

}  // namespace kvKorvoV17_10_14
