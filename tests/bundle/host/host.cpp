// A host program that only knows the installed headers and library.
#include <basalt/basalt.hpp>

#include <cstdio>
#include <cstring>

namespace bs = kvKorvoV17_10_14;

int UseGlobalNames();  // global_names.cpp

int main() {
  bs::fstr::fstring_base<63> text;
  text << "error " << bs::KTErrName(bs::eNotANumber);
  std::puts(text.c_str());
  if (std::strstr(text.c_str(), "eNotANumber") == nullptr) return 1;
  if (const int failed = UseGlobalNames(); failed != 0) {
    std::printf("global name check %d failed\n", failed);
    return 2;
  }
  return 0;
}
