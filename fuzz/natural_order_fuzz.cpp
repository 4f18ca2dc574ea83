// strcmp_natural_order on three arbitrary texts must be a consistent order, with and
// without case: reflexive, antisymmetric, and transitive for less and for equal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <basalt/text/text_helpers.hpp>

#include "fuzz_input.hpp"

using kvKorvoV17_10_14::strcmp_natural_order;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A NUL ends each of the first two texts, so "a2", NUL, "a10" gives "a2", "a10" and an empty
  // third. NULs left in the third stay there, but c_str() makes the comparison stop at the first.
  const std::vector<std::string> texts = dorvex_fuzz::Pieces(dorvex_fuzz::AsText(data, size), 3);
  for (const bool caseSensitive : {true, false}) {
    auto cmp = [caseSensitive](const std::string& x, const std::string& y) {
      const int r = strcmp_natural_order(x.c_str(), y.c_str(), caseSensitive);
      dorvex_fuzz::Check(r == -1 || r == 0 || r == 1, "result is -1, 0 or 1");
      return r;
    };
    for (const std::string& x : texts) dorvex_fuzz::Check(cmp(x, x) == 0, "reflexive");
    int r[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = cmp(texts[i], texts[j]);
    // With i equal to j this also demands zero, since only 0 equals its own negation.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) dorvex_fuzz::Check(r[i][j] == -r[j][i], "antisymmetric");
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int l = 0; l < 3; ++l) {
          // Indices may coincide, so all 27 triples are tried, and every ordering of the three
          // texts is covered without sorting them first.
          if (r[i][j] <= 0 && r[j][l] <= 0) dorvex_fuzz::Check(r[i][l] <= 0, "transitive (not greater)");
          if (r[i][j] == 0 && r[j][l] == 0) dorvex_fuzz::Check(r[i][l] == 0, "transitive (equal)");
        }
  }
  return 0;
}
