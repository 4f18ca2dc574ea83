/*
 * Converts between text and numbers, copies strings into bounded buffers, formats times, and reads
 * or writes number lists. The strict parsers share one 64-bit scan: the widest overloads judge the
 * sign, and the narrow ones call them and then check the range. Single integers are printed
 * through one digit formatter. List reading walks the text with a moving position, while list
 * writing formats the values first and joins them afterwards. No state is kept between calls.
 */
#include <basalt/text/conversions.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14 {
namespace {

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

bool IsBlankOrTab(char c) noexcept { return c == ' ' || c == '\t'; }

// One scan shared by the strict parsers: the value is the magnitude, wrapping in 64 bits.
struct ScannedInteger {
  unsigned long long magnitude = 0;
  bool negative = false;
  int error = eNoErr;  // eNotANumber or eNotJustANumber; the sign is judged by the caller
};

// Takes blanks, one sign and digits in that order and classifies what stopped it. For "-12x"
// magnitude is 12, negative is true and the error is eNotJustANumber, so callers still get the
// value. The text must not be null.
ScannedInteger ScanInteger(const char* text) noexcept {
  ScannedInteger result;
  const char* p = text;
  while (IsBlankOrTab(*p)) ++p;
  if (*p == '+' || *p == '-') result.negative = *p++ == '-';
  const char* digits = p;
  while (IsDigit(*p)) result.magnitude = result.magnitude * 10u + static_cast<unsigned>(*p++ - '0');
  if (p == digits)
    result.error = eNotANumber;
  else if (*p != '\0')
    result.error = eNotJustANumber;
  return result;
}

// The value is stored before the error is looked at, so a failed parse still hands back what was
// read. The range test is a round trip: "300" into a signed char becomes 44, which differs from
// 300 and gives eOutOfRangeNumber.
template <typename Narrow>
int NarrowSigned(const char* text, Narrow& value) noexcept {
  long long wide = 0;
  const int error = KUAtoi(text, wide);
  value = static_cast<Narrow>(wide);
  if (error != eNoErr) return error;
  return static_cast<long long>(value) == wide ? eNoErr : eOutOfRangeNumber;
}

template <typename Narrow>
int NarrowUnsigned(const char* text, Narrow& value) noexcept {
  unsigned long long wide = 0;
  const int error = KUAtou(text, wide);
  value = static_cast<Narrow>(wide);
  if (error != eNoErr) return error;
  return wide <= std::numeric_limits<Narrow>::max() ? eNoErr : eOutOfRangeNumber;
}

// Writes the digits of `value` in `base`, most significant first; 0 for an invalid base.
std::size_t FormatUnsigned(unsigned value, unsigned base, char (&buffer)[33]) noexcept {
  if (base < 2 || base > 36) return 0;
  // Base 2 needs the most room, 32 digits for a 32-bit unsigned. Nothing terminates the result, so
  // callers must use the returned length.
  char reversed[33];
  std::size_t n = 0;
  // The body runs before the test, so 0 yields one digit and not an empty text. 255 in base 16
  // gives 15 twice, hence FF.
  do {
    const unsigned digit = value % base;
    reversed[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
    value /= base;
  } while (value != 0);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = reversed[n - 1 - i];
  return n;
}

// Negates in unsigned arithmetic because -INT_MIN does not fit an int: -2147483648 becomes
// 2147483648.
unsigned MagnitudeOf(int value) noexcept {
  return value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
}

bool IsListNumberChar(char c) noexcept { return IsDigit(c) || c == '+' || c == '-'; }

std::string_view OrEmpty(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

}  // namespace

// --- strict and lenient parsing ----------------------------------------------------------

int KUAtoi(const char* text, long long& value) noexcept {
  value = 0;
  if (text == nullptr) return eMemNullPointer;
  const ScannedInteger scan = ScanInteger(text);
  value = static_cast<long long>(scan.negative ? 0ull - scan.magnitude : scan.magnitude);
  return scan.error;
}

int KUAtoi(const char* text, int& value) noexcept { return NarrowSigned(text, value); }
int KUAtoi(const char* text, short& value) noexcept { return NarrowSigned(text, value); }
int KUAtoi(const char* text, signed char& value) noexcept { return NarrowSigned(text, value); }

int KUAtou(const char* text, unsigned long long& value) noexcept {
  value = 0;
  if (text == nullptr) return eMemNullPointer;
  const ScannedInteger scan = ScanInteger(text);
  value = scan.magnitude;
  // Scan errors come before the sign: "-5x" gives eNotJustANumber, "-5" gives eNegativeNumber.
  // Both leave 5 in value, the magnitude without its sign.
  if (scan.error != eNoErr) return scan.error;
  return scan.negative ? eNegativeNumber : eNoErr;
}

int KUAtou(const char* text, unsigned int& value) noexcept { return NarrowUnsigned(text, value); }
int KUAtou(const char* text, unsigned short& value) noexcept { return NarrowUnsigned(text, value); }
int KUAtou(const char* text, unsigned char& value) noexcept { return NarrowUnsigned(text, value); }

std::int32_t KUAtol(const char* text) noexcept {
  if (text == nullptr) return 0;
  while (IsBlankOrTab(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::uint32_t value = 0;
  while (IsDigit(*text)) value = value * 10u + static_cast<std::uint32_t>(*text++ - '0');
  return static_cast<std::int32_t>(negative ? 0u - value : value);
}

double KUStod(const char* text, double fallback) noexcept {
  if (text == nullptr) return fallback;
  try {
    return std::stod(text);
  } catch (const std::invalid_argument&) {
    return fallback;
  } catch (const std::out_of_range&) {
    return fallback;
  }
}

// Gathers the digits into one mantissa, tracks the decimal places in exponent and scales once at
// the end. "12.5e1" gives mantissa 125 and exponent -1 + 1 = 0, so 125. Text after the number is
// ignored, and no digits at all give 0.
double KUAtof_Obsolete(const char* text) noexcept {
  if (text == nullptr) return 0.0;
  // Beyond 2^56 further digits only scale the value.
  constexpr double kMantissaLimit = 72057594037927936.0;
  // 5 to the powers 1, 2, 4, 8, 16 and 32.
  constexpr double kPowersOfFive[] = {5.0, 25.0, 625.0, 390625.0, 152587890625.0, 2.3232710361480713e22};
  // Far beyond any finite double; keeps the exponent arithmetic from overflowing.
  constexpr long kExponentLimit = 100000;

  const char* p = text;
  while (IsBlankOrTab(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';

  double mantissa = 0.0;
  long exponent = 0;
  for (; IsDigit(*p); ++p) {
    // Once the mantissa has reached the limit, a further integer digit is not added but still
    // makes the number ten times larger, so it is counted in exponent. Fraction digits past that
    // point are dropped without a count.
    if (mantissa < kMantissaLimit)
      mantissa = mantissa * 10.0 + (*p - '0');
    else if (exponent < kExponentLimit)
      ++exponent;
  }
  if (*p == '.') {
    for (++p; IsDigit(*p); ++p) {
      if (mantissa < kMantissaLimit) {
        mantissa = mantissa * 10.0 + (*p - '0');
        --exponent;
      }
    }
  }
  if (*p == 'e' || *p == 'E') {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') negativeExponent = *p++ == '-';
    long e = 0;
    for (; IsDigit(*p); ++p)
      if (e < kExponentLimit) e = e * 10 + (*p - '0');
    exponent += negativeExponent ? -e : e;
  }

  const unsigned long magnitude = static_cast<unsigned long>(exponent < 0 ? -exponent : exponent);
  // Multiplies the table entries of the set bits: a magnitude of 10 is binary 1010, so 25 * 390625
  // = 9765625, which is 5^10.
  double powerOfFive = 1.0;
  for (unsigned bit = 0; bit < 6; ++bit)
    if (magnitude & (1ul << bit)) powerOfFive *= kPowersOfFive[bit];

  // 10^e = 5^e * 2^e
  const int binaryExponent = static_cast<int>(exponent);
  // Dividing avoids the inexact factor 1/5. For "1.5" the mantissa is 15 and the exponent -1: 15 /
  // 5 = 3, and ldexp halves it to 1.5.
  const double result = exponent >= 0 ? std::ldexp(mantissa * powerOfFive, binaryExponent)
                                      : std::ldexp(mantissa / powerOfFive, binaryExponent);
  return negative ? -result : result;
}

// --- integer -> text ---------------------------------------------------------------------

void KUUtoa(unsigned value, std::string& out, unsigned base) {
  char digits[33];
  // FormatUnsigned fills digits while the arguments are evaluated, before append reads through the
  // pointer. An invalid base gives length 0, so the unset buffer is not read.
  out.append(digits, FormatUnsigned(value, base, digits));
}

void KULtoa(int value, std::string& out, unsigned base) {
  if (value < 0) out.push_back('-');
  KUUtoa(MagnitudeOf(value), out, base);
}

void KUUtoa(unsigned value, KCFixedStringBase& out, unsigned base) noexcept {
  char digits[33];
  out << std::string_view(digits, FormatUnsigned(value, base, digits));
}

void KULtoa(int value, KCFixedStringBase& out, unsigned base) noexcept {
  if (value < 0) out << '-';
  KUUtoa(MagnitudeOf(value), out, base);
}

// --- copies ------------------------------------------------------------------------------

void KUSafeStrcpy(char* destination, const char* source, unsigned size) noexcept {
  if (destination == nullptr || source == nullptr || size < 1 || size > 255) return;
  // strncpy writes no terminator when the source has size - 1 or more characters. With size 4,
  // "abcdef" leaves "abc", and the next line ends it.
  std::strncpy(destination, source, size - 1);
  destination[size - 1] = '\0';
}

void safe_copy_string_view_to_char_array(std::string_view source, char* destination, std::size_t size) noexcept {
  if (destination == nullptr || size == 0) return;
  const std::size_t n = std::min(source.size(), size - 1);
  // memmove allows source and destination to overlap. The test keeps the possibly null pointer of
  // an empty view out of the call.
  if (n > 0) std::memmove(destination, source.data(), n);
  destination[n] = '\0';
}

// --- time formatting ---------------------------------------------------------------------

void FormatTimeToFixedString(const std::tm& time, const char* format, KCFixedStringBase& out) {
  out.clear();
  if (format == nullptr || out.capacity() == 0) return;
  // strftime writes into a scratch buffer: the fixed string has no way to adopt its own bytes.
  char local[2048];
  std::string heap;
  char* buffer = local;
  if (out.capacity() > sizeof(local)) {
    heap.resize(out.capacity());
    buffer = heap.data();
  }
  // strftime returns 0 when the text and its terminator do not fit the limit, and the buffer
  // contents are then unspecified. The zero length keeps them from being read, so out stays empty.
  const std::size_t produced = std::strftime(buffer, out.capacity(), format, &time);
  out << std::string_view(buffer, std::min(produced, out.capacity()));
}

KCFixedString<31> FormatTimeToFixedString(const std::tm& time, const char* format) {
  KCFixedString<31> out;
  FormatTimeToFixedString(time, format, out);
  return out;
}

// --- number lists ------------------------------------------------------------------------

template <typename T>
int str_to_int(const char* text, const char*& next, T& value) noexcept {
  // Skips separators, folds the sign run, gathers digits and skips separators again. A non-empty
  // text loses at least one character on the way, be it separator, sign or digit, which lets
  // StringToIntVector loop until the terminator.
  value = 0;
  next = text;
  if (text == nullptr) return eMemNullPointer;
  const char* p = text;
  while (*p != '\0' && !IsListNumberChar(*p)) ++p;
  bool negative = false;
  // A sign right behind a number starts the next one: "3-4" reads as 3 and then -4. In "--5" the
  // two flips cancel, giving 5.
  for (; *p == '+' || *p == '-'; ++p)
    if (*p == '-') negative = !negative;
  // Accumulate unsigned so that wrapping in T's width is defined.
  using U = std::make_unsigned_t<T>;
  // Each step is cut back to the width of T: "300" as signed char runs 3, 30, 300 and ends as 300
  // - 256 = 44, without an error.
  U accumulated = 0;
  const char* digits = p;
  for (; IsDigit(*p); ++p) accumulated = static_cast<U>(accumulated * 10u + static_cast<unsigned>(*p - '0'));
  const bool any = p != digits;
  while (*p != '\0' && !IsListNumberChar(*p)) ++p;
  next = p;
  if (!any) return eNotANumber;
  value = static_cast<T>(negative ? static_cast<U>(0u - accumulated) : accumulated);
  return eNoErr;
}

template <typename T>
int StringToIntVector(const char* text, std::vector<T>& out) {
  if (text == nullptr) return eMemNullPointer;
  const char* position = text;
  while (*position != '\0') {
    const char* next = position;
    T value = 0;
    // A failed item, such as a lone sign, is skipped and the walk goes on, so the result is eNoErr
    // even when nothing was appended.
    if (str_to_int(position, next, value) == eNoErr) out.push_back(value);
    position = next;
  }
  return eNoErr;
}

template <typename T>
int StringToFloatVector(const char* text, const char* separators, std::vector<T>& out) {
  if (text == nullptr) return eMemNullPointer;
  const std::string_view all(text);
  const std::string_view separatorSet = OrEmpty(separators);
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = separatorSet.empty() ? std::string_view::npos : all.find_first_of(separatorSet, start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start) {
      // atof needs a terminated string, which a piece of the view is not. A token that is no
      // number yields 0: "1;x;3" split at ";" appends 1, 0 and 3.
      const std::string token(all.substr(start, end - start));
      out.push_back(static_cast<T>(std::atof(token.c_str())));
    }
    start = end + 1;
  }
  return eNoErr;
}

template <typename S>
void JoinStrings(const std::vector<S>& items, const char* separator, std::string& out) {
  const std::string_view between = OrEmpty(separator);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(between);
    out.append(std::string_view(items[i]));
  }
}

// Counts the items on the current line. With perLine 3 and separator ",", the items a, b, c, d
// give "a,b,c", a line feed and "d": the break takes the place of the separator.
template <typename S>
void JoinStringsWithLineBreaks(const std::vector<S>& items, const char* separator, std::string& out,
                               std::size_t perLine) {
  const std::string_view between = OrEmpty(separator);
  std::size_t counter = 0;
  bool endsInLineFeed = false;
  for (const S& item : items) {
    endsInLineFeed = false;
    if (counter == 0) {
      out.append(std::string_view(item));
      counter = 1;
      continue;
    }
    out.append(between);
    out.append(std::string_view(item));
    // perLine 0 wraps to the largest count: one endless line.
    if (counter < perLine - 1) {
      ++counter;
    } else {
      out.push_back('\n');
      counter = 0;
      endsInLineFeed = true;
    }
  }
  // The break is written before it is known whether another item follows, so a trailing one is
  // taken back. With no items the flag is false and text already in out stays whole.
  if (endsInLineFeed) out.pop_back();
}

namespace {

void JoinFormatted(const std::vector<KCFixedString<31>>& texts, const char* separator, std::string& out,
                   std::size_t perLine) {
  if (perLine == 0)
    JoinStrings(texts, separator, out);
  else
    JoinStringsWithLineBreaks(texts, separator, out, perLine);
}

}  // namespace

template <typename T>
void IntArrayToString(const T* values, std::size_t count, const char* separator, std::string& out,
                      std::size_t perLine) {
  if (values == nullptr || count == 0) return;
  std::vector<KCFixedString<31>> texts(count);
  for (std::size_t i = 0; i < count; ++i) {
    if constexpr (std::is_signed_v<T>)
      texts[i] << static_cast<long long>(values[i]);
    else
      texts[i] << static_cast<unsigned long long>(values[i]);
  }
  JoinFormatted(texts, separator, out, perLine);
}

template <typename T>
void FloatArrayToString(const T* values, std::size_t count, const char* separator, std::string& out,
                        std::size_t perLine) {
  if (values == nullptr || count == 0) return;
  std::vector<KCFixedString<31>> texts(count);
  for (std::size_t i = 0; i < count; ++i) {
    char buffer[32];
    // The longest finite result has a sign, 20 digits, a point and an exponent such as e-308, 27
    // characters in all, so it fits with its terminator. The double nearest 0.1 gives
    // 0.10000000000000000555.
    std::snprintf(buffer, sizeof(buffer), "%.20g", static_cast<double>(values[i]));
    texts[i] = buffer;
  }
  JoinFormatted(texts, separator, out, perLine);
}

// The template bodies are visible only in this translation unit, so another element type needs a
// line here or its callers fail to link.
template int str_to_int<short>(const char*, const char*&, short&) noexcept;
template int str_to_int<signed char>(const char*, const char*&, signed char&) noexcept;
template int str_to_int<int>(const char*, const char*&, int&) noexcept;
template int StringToIntVector<short>(const char*, std::vector<short>&);
template int StringToIntVector<signed char>(const char*, std::vector<signed char>&);
template int StringToIntVector<int>(const char*, std::vector<int>&);
template int StringToFloatVector<float>(const char*, const char*, std::vector<float>&);
template int StringToFloatVector<double>(const char*, const char*, std::vector<double>&);
template void IntArrayToString<signed char>(const signed char*, std::size_t, const char*, std::string&, std::size_t);
template void IntArrayToString<short>(const short*, std::size_t, const char*, std::string&, std::size_t);
template void IntArrayToString<int>(const int*, std::size_t, const char*, std::string&, std::size_t);
template void IntArrayToString<long long>(const long long*, std::size_t, const char*, std::string&, std::size_t);
template void IntArrayToString<unsigned int>(const unsigned int*, std::size_t, const char*, std::string&, std::size_t);
template void FloatArrayToString<float>(const float*, std::size_t, const char*, std::string&, std::size_t);
template void FloatArrayToString<double>(const double*, std::size_t, const char*, std::string&, std::size_t);
template void JoinStrings<KCFixedString<31>>(const std::vector<KCFixedString<31>>&, const char*, std::string&);
template void JoinStringsWithLineBreaks<KCFixedString<31>>(const std::vector<KCFixedString<31>>&, const char*,
                                                           std::string&, std::size_t);

}  // namespace kvKorvoV17_10_14
