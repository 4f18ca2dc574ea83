// A host program that only knows the installed headers and library.
#include <basalt/basalt.hpp>

#include <cstdio>
#include <cstring>

namespace bs = kvKorvoV17_10_14;

int main() {
  bs::fstr::fstring_base<63> text;
  text << "error " << bs::KTErrName(bs::eNotANumber);
  std::puts(text.c_str());
  return std::strstr(text.c_str(), "eNotANumber") ? 0 : 1;
}
