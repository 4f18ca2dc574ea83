// Number <-> text conversions with explicit error results, the bounded copies, time
// formatting, and the number lists with which arrays are stored in XML element text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/text/legacy_fixed_string.hpp>

namespace kvKorvoV17_10_14 {

// Strict text -> integer: the whole text must be one number. Leading blanks and tabs and one
// sign are accepted. The value is written in every case (0 without digits, cut to the narrow
// type); results: eNotANumber, eNotJustANumber, then eNegativeNumber (unsigned forms) and
// eOutOfRangeNumber (narrow forms); eMemNullPointer for a null text.
int KUAtoi(const char* text, long long& value) noexcept;
int KUAtoi(const char* text, int& value) noexcept;
int KUAtoi(const char* text, short& value) noexcept;
int KUAtoi(const char* text, signed char& value) noexcept;
int KUAtou(const char* text, unsigned long long& value) noexcept;
int KUAtou(const char* text, unsigned int& value) noexcept;
int KUAtou(const char* text, unsigned short& value) noexcept;
int KUAtou(const char* text, unsigned char& value) noexcept;

// Lenient: stops at the first non-digit, wraps in 32 bits; 0 without digits or for null.
std::int32_t KUAtol(const char* text) noexcept;
// std::stod of the text, or `fallback` when it cannot convert.
double KUStod(const char* text, double fallback) noexcept;
// The old self-contained parser, kept because stored values were written against it.
double KUAtof_Obsolete(const char* text) noexcept;

// Append the value in `base` (2..36, digits then upper-case letters); another base appends
// nothing, though KULtoa still appends the "-" of a negative value.
void KULtoa(int value, std::string& out, unsigned base);
void KUUtoa(unsigned value, std::string& out, unsigned base);
void KULtoa(int value, KCFixedStringBase& out, unsigned base) noexcept;
void KUUtoa(unsigned value, KCFixedStringBase& out, unsigned base) noexcept;

// Copies at most size - 1 characters and terminates; does nothing for null pointers or a
// size outside 1..255.
void KUSafeStrcpy(char* destination, const char* source, unsigned size) noexcept;
// Copies min(source size, size - 1) characters and terminates; nothing for size 0 or null.
void safe_copy_string_view_to_char_array(std::string_view source, char* destination, std::size_t size) noexcept;

// strftime into `out`, replacing its text; a result that does not fit leaves it empty.
void FormatTimeToFixedString(const std::tm& time, const char* format, KCFixedStringBase& out);
KCFixedString<31> FormatTimeToFixedString(const std::tm& time, const char* format);

// Reads the next integer of a list: anything but digits and signs separates numbers, every
// "-" of a sign run flips the sign. `next` is left at the next number or the terminator.
// Instantiated for short, signed char and int.
template <typename T>
int str_to_int(const char* text, const char*& next, T& value) noexcept;

// Appends every integer of the text. Instantiated for short, signed char and int.
template <typename T>
int StringToIntVector(const char* text, std::vector<T>& out);

// Appends every number of a list split at any of `separators` (empty items dropped).
// Instantiated for float and double.
template <typename T>
int StringToFloatVector(const char* text, const char* separators, std::vector<T>& out);

// Append the values as text joined by `separator`; with perLine > 0 lines are broken as by
// JoinStringsWithLineBreaks. `out` is not cleared.
// Instantiated for signed char, short, int, long long and unsigned int.
template <typename T>
void IntArrayToString(const T* values, std::size_t count, const char* separator, std::string& out, std::size_t perLine);
// "%.20g" of each value. Instantiated for float and double.
template <typename T>
void FloatArrayToString(const T* values, std::size_t count, const char* separator, std::string& out,
                        std::size_t perLine);

// Appends the items with the separator between them. Instantiated for KCFixedString<31>.
template <typename S>
void JoinStrings(const std::vector<S>& items, const char* separator, std::string& out);
// As JoinStrings, with a line feed after every line of items (perLine >= 2: perLine items a
// line; 1: two items a line); never a final line feed. Instantiated for KCFixedString<31>.
template <typename S>
void JoinStringsWithLineBreaks(const std::vector<S>& items, const char* separator, std::string& out,
                               std::size_t perLine);

}  // namespace kvKorvoV17_10_14
