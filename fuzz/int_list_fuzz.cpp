// StringToIntVector and str_to_int on arbitrary text, in every instantiated width: no
// read past the terminator, and the list reads the same values as str_to_int one by one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;

namespace {

template <typename T>
void CheckList(const char* text) {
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
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(dorvex_fuzz::AsText(data, size));
  CheckList<int>(text.c_str());
  CheckList<short>(text.c_str());
  CheckList<signed char>(text.c_str());
  std::vector<double> floats;
  (void)k::StringToFloatVector(text.c_str(), ",; ", floats);
  return 0;
}
