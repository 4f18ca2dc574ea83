// Natural-order comparison, unique names, validations, random suffixes and a few
// regular-expression and replacement edits.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

namespace kvKorvoV17_10_14 {

// -1, 0 or 1: digit runs compare by value (runs starting with "0" digit by digit, as
// fractions), white space is skipped, everything else compares as signed bytes, upper-cased
// unless `caseSensitive`. A null text compares as the empty text.
int strcmp_natural_order(const char* a, const char* b, bool caseSensitive);

// A name not in `existing`, built from `base` by counting up its trailing number or appending
// " 1" ("Name" -> "Name 1" -> "Name 2"); true when it had to differ from `base`. When every
// candidate that fits the capacity is taken, the search ends on a taken name.
bool CreateNextUniqueName(std::string_view base, fstr::fstring_ref_base<char> out,
                          std::vector<std::string_view>& existing);
// The same in place; a name made only of digits is counted up as a number ("12" -> "13").
bool CreateNextUniqueName(KCFixedStringBase& name, std::vector<std::string_view>& existing);

// 8-4-4-4-12 hexadecimal digits joined by hyphens, nothing around them.
bool IsValidGUID(std::string_view text);
// Only printable ASCII 0x20..0x7E; the empty text is acceptable.
bool KUIsAcceptableCharacters(std::string_view text) noexcept;

// Appends what fits of `count` random letters and digits. The generator is seeded with the
// time in seconds, so calls within the same second append the same characters.
void append_random_chars(fstr::fstring_ref_base<char> text, std::size_t count);

// Removes trailing white space.
void RegexRightTrim(std::string& text);
// Removes every innermost parenthesised part, parentheses included.
void RemoveTextBetweenParenthesis(std::string& text);
// Removes one part: from the first "(" to the first ")" after it.
void RemoveTextBetweenParenthesis(fstr::fstring_ref_base<char> text);

// Replace every occurrence, left to right, never searching replaced text again; the result is
// cut to the capacity. An empty or null `from` changes nothing; a null `to` is empty.
void replace_all(KCFixedStringBase& name, const char* from, const char* to);
void replace_all_case_insensitive(KCFixedStringBase& name, const char* from, const char* to);

}  // namespace kvKorvoV17_10_14
