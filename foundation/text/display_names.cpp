/*
 * Shortens and pads names for displays of limited width. The steps edit a raw buffer and return
 * its new length, and a small adapter then cuts the standard or fixed string to it. Full
 * shortening first swaps known words, then drops blanks, hyphens and vowels while the text is too
 * long, and cuts the middle last. That order decides which characters are lost first; no state is
 * kept between calls.
 */
#include <basalt/text/display_names.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include <utf8proc.h>

#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {
namespace {

// Every shortening step only ever drops bytes, so each is written once over a buffer that it
// edits in place, returning the new length; the overloads then cut their string to it.

struct Abbreviation {
  std::string_view from;
  std::string_view to;  // never longer than `from`
};

// Matching is case-sensitive and takes any substring, which is why channel and group have two rows
// each and "Threshold" becomes "Throld".
constexpr Abbreviation kCommonPhrases[] = {
    {"Microphone", "Mic"}, {"Stomp", "Stmp"},  {"Frequency", "Frq"}, {"SideChain", "SC"},
    {"Dorvex", "Drvx"},    {"Basalt", "Bslt"}, {"Channel", "Chn"},   {"channel", "chn"},
    {"Group", "Grp"},      {"group", "grp"},   {"Thresh", "Thr"},
};

constexpr Abbreviation kAudioTypes[] = {
    {"Mic/Line", "ML"}, {"Line", "LN"},   {"Mic", "MC"},    {"ASIO", "AS"},      {"Core Audio", "CA"},
    {"AES", "AE"},      {"Phones", "PH"}, {"MADI", "MD"},   {"EXP", "EX"},       {"ML/DI", "MI"},
    {"Recorder", "RC"}, {"ADAT", "AD"},   {"Player", "PB"}, {"Bluetooth", "BT"}, {"Dante", "DT"},
};

enum class Occurrences { First, Every };

void EraseByte(char* s, std::size_t& n, std::size_t position) noexcept {
  std::memmove(s + position, s + position + 1, n - position - 1);
  --n;
}

template <std::size_t Rows>
std::size_t Abbreviate(char* s, std::size_t n, const Abbreviation (&table)[Rows], Occurrences which) noexcept {
  for (const Abbreviation& row : table) {
    std::size_t hit = std::string_view(s, n).find(row.from);
    while (hit != std::string_view::npos) {
      const std::size_t after = hit + row.from.size();
      std::memmove(s + hit + row.to.size(), s + after, n - after);
      std::memcpy(s + hit, row.to.data(), row.to.size());
      n -= row.from.size() - row.to.size();
      if (which == Occurrences::First) break;
      // The search goes on behind the inserted text, so a replacement is not matched again.
      // "Channel Channel" shrinks from 15 to 11 and then to 7 bytes.
      hit = std::string_view(s, n).find(row.from, hit + row.to.size());
    }
  }
  return n;
}

// From the front; the byte that moves into a removed one's place is not looked at.
std::size_t RemoveFromFront(char* s, std::size_t n, std::size_t max, bool (*drop)(char) noexcept) noexcept {
  // Removal stops as soon as the text fits: dropping blanks from "A B C" with max 4 gives "AB C".
  // The position advances after an erase too, so of two adjacent blanks one stays even with max 0.
  for (std::size_t position = 0; n > max && position < n; ++position)
    if (drop(s[position])) EraseByte(s, n, position);
  return n;
}

// Walking down means an erase moves only bytes already looked at, so neighbouring vowels are both
// seen: "Audio" with max 3 loses o, then i, and ends as "Aud".
std::size_t RemoveVowelsFromBack(char* s, std::size_t n, std::size_t max) noexcept {
  for (std::size_t position = n; position-- > 0 && n > max;)
    if (isVowel(s[position])) EraseByte(s, n, position);
  return n;
}

// Bytes of the code point at s[0..n); an invalid byte stands for itself.
std::size_t UnitSize(const char* s, std::size_t n) noexcept {
  utf8proc_int32_t codePoint = 0;
  const utf8proc_ssize_t size =
      utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s), static_cast<utf8proc_ssize_t>(n), &codePoint);
  // utf8proc_iterate returns a negative value for invalid input; counting 1 byte instead keeps the
  // loops below moving forward.
  return size > 0 ? static_cast<std::size_t>(size) : 1;
}

std::size_t CountUnits(const char* s, std::size_t n) noexcept {
  std::size_t count = 0;
  for (std::size_t offset = 0; offset < n; offset += UnitSize(s + offset, n - offset)) ++count;
  return count;
}

std::size_t OffsetOfUnit(const char* s, std::size_t n, std::size_t index) noexcept {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < index && offset < n; ++i) offset += UnitSize(s + offset, n - offset);
  return offset;
}

// Measures in code points so that no valid multi-byte character is split. "Recording" with max 5
// has 9 units: head 2, tail from unit 6, giving "Reing". With max 0 both parts are empty and the
// length is 0.
std::size_t RemoveMiddle(char* s, std::size_t n, std::size_t max) noexcept {
  const std::size_t count = CountUnits(s, n);
  if (count <= max) return n;
  const std::size_t head = max / 2;
  const std::size_t headEnd = OffsetOfUnit(s, n, head);
  const std::size_t tailStart = OffsetOfUnit(s, n, count - (max - head));
  std::memmove(s + headEnd, s + tailStart, n - tailStart);
  return headEnd + (n - tailStart);
}

// A name that fits is returned without abbreviations. Otherwise the phrases are replaced without
// regard to max, so the result can be shorter than needed. RemoveMiddle comes last because it
// alone reaches the limit when nothing more can be dropped.
std::size_t Shorten(char* s, std::size_t n, std::size_t max, Occurrences phrases) noexcept {
  if (CountUnits(s, n) <= max) return n;
  n = Abbreviate(s, n, kCommonPhrases, phrases);
  n = RemoveFromFront(s, n, max, isSpace);
  n = RemoveFromFront(s, n, max, isHypen);
  // A leading vowel is kept: names read badly without their first letter.
  if (n > 0 && isVowel(s[0]))
    n = 1 + RemoveVowelsFromBack(s + 1, n - 1, max > 0 ? max - 1 : 0);
  else
    n = RemoveVowelsFromBack(s, n, max);
  return RemoveMiddle(s, n, max);
}

// The two ways of applying a buffer step to a string.
template <typename Step>
std::size_t Apply(std::string& text, Step step) {
  text.resize(step(text.data(), text.size()));
  return text.size();
}

template <typename Step>
std::size_t Apply(fstr::fstring_ref_base<char> text, Step step) {
  // Only ever shorter, so resize cannot throw.
  text.resize(step(text.data(), text.size()));
  return text.size();
}

}  // namespace

void FormatShortName(std::size_t max, std::string& text) {
  Apply(text, [max](char* s, std::size_t n) { return Shorten(s, n, max, Occurrences::First); });
}

void FormatShortName(std::size_t max, fstr::fstring_ref_base<char> text) {
  Apply(text, [max](char* s, std::size_t n) { return Shorten(s, n, max, Occurrences::Every); });
}

void FormatLongName(std::size_t max, std::string& text) {
  if (text.size() < max) text.resize(max, ' ');
}

void FormatLongName(std::size_t max, fstr::fstring_ref_base<char> text) {
  const std::size_t target = std::min(max, text.capacity());
  if (text.size() < target) text.resize(target, ' ');
}

void FormatFixedName(std::size_t max, std::string& text) {
  // Shortening can end below max, so padding must follow it: "Microphone 1" with max 8 becomes
  // "Mic 1" and then gets three blanks.
  FormatShortName(max, text);
  FormatLongName(max, text);
}

void FormatFixedName(std::size_t max, fstr::fstring_ref_base<char> text) {
  FormatShortName(max, text);
  FormatLongName(max, text);
}

std::size_t ReplaceCommonPhrases(std::string& text) {
  return Apply(text, [](char* s, std::size_t n) { return Abbreviate(s, n, kCommonPhrases, Occurrences::First); });
}

std::size_t ReplaceCommonPhrases(fstr::fstring_ref_base<char> text) {
  return Apply(text, [](char* s, std::size_t n) { return Abbreviate(s, n, kCommonPhrases, Occurrences::Every); });
}

std::size_t ReplaceCommonAudioTypes(std::string& text) {
  return Apply(text, [](char* s, std::size_t n) { return Abbreviate(s, n, kAudioTypes, Occurrences::First); });
}

std::size_t ReplaceCommonAudioTypes(fstr::fstring_ref_base<char> text) {
  return Apply(text, [](char* s, std::size_t n) { return Abbreviate(s, n, kAudioTypes, Occurrences::Every); });
}

void RemoveSpaces(std::size_t max, std::string& text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveFromFront(s, n, max, isSpace); });
}

void RemoveSpaces(std::size_t max, fstr::fstring_ref_base<char> text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveFromFront(s, n, max, isSpace); });
}

void RemoveHyphens(std::size_t max, std::string& text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveFromFront(s, n, max, isHypen); });
}

void RemoveHyphens(std::size_t max, fstr::fstring_ref_base<char> text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveFromFront(s, n, max, isHypen); });
}

void RemoveVowels(std::size_t max, std::string& text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveVowelsFromBack(s, n, max); });
}

void RemoveVowels(std::size_t max, fstr::fstring_ref_base<char> text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveVowelsFromBack(s, n, max); });
}

void RemoveCharactersFromMiddle(std::size_t max, std::string& text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveMiddle(s, n, max); });
}

void RemoveCharactersFromMiddle(std::size_t max, fstr::fstring_ref_base<char> text) {
  Apply(text, [max](char* s, std::size_t n) { return RemoveMiddle(s, n, max); });
}

bool ReplaceOneString(std::string& text, const char* from, const char* to) {
  // An empty from would match at position 0 and insert there, so it counts as not found. A null to
  // deletes the match.
  if (from == nullptr || *from == '\0') return false;
  const std::size_t hit = text.find(from);
  if (hit == std::string::npos) return false;
  text.replace(hit, std::strlen(from), to != nullptr ? to : "");
  return true;
}

int StrShortenWithMdlDots(std::size_t max, std::string& text, std::size_t min) {
  if (max < min) return eValueWrongSize;
  if (text.size() <= max) return eNoErr;
  if (max < 2) return eValueWrongSize;
  // With max 9, head is 3 and tail is 4, so "Compressor Left" becomes "Com..Left". An odd
  // remainder goes to the tail, and the check above keeps max - 2 from wrapping.
  const std::size_t head = (max - 2) / 2;
  const std::size_t tail = max - 2 - head;
  text = text.substr(0, head) + ".." + text.substr(text.size() - tail);
  return eNoErr;
}

// strchr also finds the terminator of its string, so a zero byte must be ruled out first.
bool isVowel(char c) noexcept { return c != '\0' && std::strchr("AEIOUaeiou", c) != nullptr; }

bool isSpace(char c) noexcept { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

bool isHypen(char c) noexcept { return c == '-'; }
bool isCapital(char c) noexcept { return c >= 'A' && c <= 'Z'; }
bool isNumber(char c) noexcept { return c >= '1' && c <= '9'; }
bool isRemovable(char c) noexcept { return isSpace(c) || isHypen(c); }

// Compacts in one pass: out never gets ahead of in, so no unread character is overwritten. The
// cast is needed because isalnum is undefined for negative char values other than EOF. "A-1 b"
// becomes "A1b".
void stringRemoveNonAlphaNum(char* text) noexcept {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in)
    if (std::isalnum(static_cast<unsigned char>(*in))) *out++ = *in;
  *out = '\0';
}

}  // namespace kvKorvoV17_10_14
