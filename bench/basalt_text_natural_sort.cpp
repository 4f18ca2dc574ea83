// Sorting a million generated names in natural order against the same sort with strcmp and
// with glibc's own natural comparison, strverscmp (which orders leading zeros and blanks its
// own way, so the orders differ; the work per comparison is alike).
#include <basalt/text/text_helpers.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using kvKorvoV17_10_14::strcmp_natural_order;

constexpr std::size_t kNames = 1000000;

// Names as they come from recording sessions and sample folders: words, numbers of varying
// width, the odd leading zero and blank.
const std::vector<std::string>& Names() {
  // Built once, on the first call, and never changed afterwards; the sorts hold pointers into
  // these strings and rely on that.
  static const std::vector<std::string> names = [] {
    static const char* const kWords[] = {"Track", "take",    "Vocal", "Guitar L", "Drum Room", "bass",
                                         "Snare", "Kick In", "file",  "Audio",    "Bounce",    "Mix"};
    std::mt19937 random(12345);
    std::vector<std::string> out;
    out.reserve(kNames);
    for (std::size_t i = 0; i < kNames; ++i) {
      // Each draw stands in its own statement, which fixes their order and so the names for this
      // seed. One expression could evaluate them in any order.
      std::string name = kWords[random() % std::size(kWords)];
      if (random() % 2) name += ' ';
      name += std::to_string(random() % 2000);
      // One name in five gets a zero before its last number: 5 becomes _05 and 42 becomes _042.
      name += random() % 5 == 0 ? "_0" : "_";
      name += std::to_string(random() % 100);
      name += ".wav";
      out.push_back(std::move(name));
    }
    return out;
  }();
  return names;
}

// Less is a template parameter, so each comparison has its own type and std::sort can inline the
// call. Sorting pointers keeps swaps cheap and lets the comparison dominate.
template <typename Less>
void SortNames(benchmark::State& state, Less less) {
  std::vector<const char*> unsorted;
  unsorted.reserve(kNames);
  for (const std::string& name : Names()) unsorted.push_back(name.c_str());
  for (auto _ : state) {
    // Every round needs the unsorted order again, since sorting an already sorted vector would
    // measure something else. The copy is kept out of the time.
    state.PauseTiming();
    std::vector<const char*> names = unsorted;
    state.ResumeTiming();
    std::sort(names.begin(), names.end(), less);
    benchmark::DoNotOptimize(names.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kNames));
}

void BM_SortStrcmp(benchmark::State& state) {
  // Strictly less than zero, so equal names compare false both ways, as std::sort requires.
  SortNames(state, [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
}

void BM_SortStrverscmp(benchmark::State& state) {
  SortNames(state, [](const char* a, const char* b) { return strverscmp(a, b) < 0; });
}

void BM_SortNaturalOrder(benchmark::State& state) {
  SortNames(state, [](const char* a, const char* b) { return strcmp_natural_order(a, b, true) < 0; });
}

void BM_SortNaturalOrderCaseInsensitive(benchmark::State& state) {
  SortNames(state, [](const char* a, const char* b) { return strcmp_natural_order(a, b, false) < 0; });
}

}  // namespace

BENCHMARK(BM_SortStrcmp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortStrverscmp)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortNaturalOrder)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SortNaturalOrderCaseInsensitive)->Unit(benchmark::kMillisecond)->Iterations(5);
