// Fitting display names (plug-in, channel, device and port names) into a fixed number of
// characters: abbreviations, then dropping blanks, hyphens and vowels, then cutting the
// middle; and padding with blanks for fixed-width displays. Each step exists for the
// standard string and for fixed strings; the standard-string phrase steps replace the first
// occurrence of each phrase, the fixed-string ones every occurrence.
#pragma once

#include <cstddef>
#include <string>

#include <basalt/text/fixed_string.hpp>

namespace kvKorvoV17_10_14 {

// At most `max` code points.
void FormatShortName(std::size_t max, std::string& text);
void FormatShortName(std::size_t max, fstr::fstring_ref_base<char> text);

// Pads with blanks to `max` bytes (fixed strings: at most to their capacity).
void FormatLongName(std::size_t max, std::string& text);
void FormatLongName(std::size_t max, fstr::fstring_ref_base<char> text);

// FormatShortName, then FormatLongName.
void FormatFixedName(std::size_t max, std::string& text);
void FormatFixedName(std::size_t max, fstr::fstring_ref_base<char> text);

// Standard word abbreviations ("Microphone" -> "Mic", "Channel" -> "Chn", ...); the new length.
std::size_t ReplaceCommonPhrases(std::string& text);
std::size_t ReplaceCommonPhrases(fstr::fstring_ref_base<char> text);

// Audio-port abbreviations ("Mic/Line" -> "ML", "Bluetooth" -> "BT", ...); the new length.
std::size_t ReplaceCommonAudioTypes(std::string& text);
std::size_t ReplaceCommonAudioTypes(fstr::fstring_ref_base<char> text);

// Drop blanks / hyphens from the front, vowels from the back, until at most `max` bytes remain.
void RemoveSpaces(std::size_t max, std::string& text);
void RemoveSpaces(std::size_t max, fstr::fstring_ref_base<char> text);
void RemoveHyphens(std::size_t max, std::string& text);
void RemoveHyphens(std::size_t max, fstr::fstring_ref_base<char> text);
void RemoveVowels(std::size_t max, std::string& text);
void RemoveVowels(std::size_t max, fstr::fstring_ref_base<char> text);

// Keeps the first max/2 and the last max - max/2 code points.
void RemoveCharactersFromMiddle(std::size_t max, std::string& text);
void RemoveCharactersFromMiddle(std::size_t max, fstr::fstring_ref_base<char> text);

// Replaces the first occurrence; true when there was one.
bool ReplaceOneString(std::string& text, const char* from, const char* to);

// Exactly `max` bytes: the head, "..", the tail. eValueWrongSize when max < min, or when
// max < 2 leaves no room for the dots; the text is then unchanged.
int StrShortenWithMdlDots(std::size_t max, std::string& text, std::size_t min);

bool isVowel(char c) noexcept;      // A E I O U a e i o u
bool isSpace(char c) noexcept;      // tab, line feed, carriage return, space
bool isHypen(char c) noexcept;      // "-"
bool isCapital(char c) noexcept;    // A-Z
bool isNumber(char c) noexcept;     // 1-9, not 0
bool isRemovable(char c) noexcept;  // a blank or "-"

// Keeps only letters and digits, in place.
void stringRemoveNonAlphaNum(char* text) noexcept;

}  // namespace kvKorvoV17_10_14
