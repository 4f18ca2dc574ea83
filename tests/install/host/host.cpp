// A host program that only knows the installed headers and library.
#include <basalt/basalt.hpp>

#include <cstdio>

int main() {
  std::puts("Basalt host program linked");
  return 0;
}
