// The number lists on arbitrary text, in every instantiated width: no read past the
// terminator, StringToIntVector reads the same values as str_to_int one by one, and what
// a list reads, written by IntArrayToString / FloatArrayToString (with line breaks or
// without), reads back as the same values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;

namespace {

template <typename T>
void CheckList(const char* text, std::size_t perLine) {
  std::vector<T> values;
  dorvex_fuzz::Check(k::StringToIntVector(text, values) == k::eNoErr, "StringToIntVector succeeds");

  std::vector<T> stepwise;
  const char* p = text;
  while (*p != '\0') {
    const char* next = p;
    T value{};
    const int result = k::str_to_int(p, next, value);
    dorvex_fuzz::Check(next > p || *next == '\0', "str_to_int moves on");
    if (result == k::eNoErr) stepwise.push_back(value);
    if (next == p) break;
    p = next;
  }
  dorvex_fuzz::Check(values == stepwise, "the list reads what str_to_int reads");

  std::string written;
  k::IntArrayToString(values.data(), values.size(), ", ", written, perLine);
  std::vector<T> back;
  k::StringToIntVector(written.c_str(), back);
  dorvex_fuzz::Check(back == values, "an integer list written reads back the same");
}

// Equal values, NaN equal to NaN of the same sign.
template <typename T>
bool SameValues(const std::vector<T>& a, const std::vector<T>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i]) && std::signbit(a[i]) == std::signbit(b[i])) continue;
    if (std::memcmp(&a[i], &b[i], sizeof(T)) != 0) return false;
  }
  return true;
}

template <typename T>
void CheckFloatList(const char* text, std::size_t perLine) {
  std::vector<T> values;
  dorvex_fuzz::Check(k::StringToFloatVector(text, ",; \t\n", values) == k::eNoErr, "StringToFloatVector succeeds");
  std::string written;
  k::FloatArrayToString(values.data(), values.size(), " ", written, perLine);
  std::vector<T> back;
  k::StringToFloatVector(written.c_str(), " \n", back);
  dorvex_fuzz::Check(SameValues(back, values), "a number list written reads back the same");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(dorvex_fuzz::AsText(data, size));
  // Line breaks after every few values, or none, from the length.
  const std::size_t perLine = size % 5;
  CheckList<int>(text.c_str(), perLine);
  CheckList<short>(text.c_str(), perLine);
  CheckList<signed char>(text.c_str(), perLine);
  CheckFloatList<double>(text.c_str(), perLine);
  CheckFloatList<float>(text.c_str(), perLine);
  return 0;
}
