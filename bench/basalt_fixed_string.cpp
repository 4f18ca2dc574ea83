// Fixed-capacity strings against std::string for the work the library does most:
// building paths and messages from pieces, and formatting numbers into them.
#include <basalt/text/fixed_string.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

namespace k = kvKorvoV17_10_14;

constexpr std::string_view kUser = "someone";
constexpr std::string_view kLeaf = "Preferences and Settings.plist";
const std::string kFolder = "/Library/Application Support/Dorvex/";

void BM_FixedAppend(benchmark::State& state) {
  for (auto _ : state) {
    k::fstr::fstring_base<1023> path;
    path << "/Users/" << kUser << kFolder << kLeaf << " (copy)";
    benchmark::DoNotOptimize(path.data());
  }
}
BENCHMARK(BM_FixedAppend);

void BM_StdStringAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::string path;
    path.append("/Users/").append(kUser).append(kFolder).append(kLeaf).append(" (copy)");
    benchmark::DoNotOptimize(path.data());
  }
}
BENCHMARK(BM_StdStringAppend);

// The same appends into a string kept across iterations: no construction in the loop.
void BM_FixedAppendReused(benchmark::State& state) {
  k::fstr::fstring_base<1023> path;
  for (auto _ : state) {
    path.clear();
    path << "/Users/" << kUser << kFolder << kLeaf << " (copy)";
    benchmark::DoNotOptimize(path.data());
  }
}
BENCHMARK(BM_FixedAppendReused);

void BM_StdStringAppendReused(benchmark::State& state) {
  std::string path;
  for (auto _ : state) {
    path.clear();
    path.append("/Users/").append(kUser).append(kFolder).append(kLeaf).append(" (copy)");
    benchmark::DoNotOptimize(path.data());
  }
}
BENCHMARK(BM_StdStringAppendReused);

void BM_FixedPrintf(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    k::fstr::fstring_base<255> text("value ");
    text.printf(i).printf(' ', "%c").printf(i * 0.001, "%.3f").printf(static_cast<unsigned>(i), " %08X");
    benchmark::DoNotOptimize(text.data());
    ++i;
  }
}
BENCHMARK(BM_FixedPrintf);

// snprintf straight into the std::string's own buffer, then cut to what was written.
template <typename T>
void AppendFormatted(std::string& s, const char* format, T value) {
  const std::size_t old = s.size();
  s.resize(old + 32);
  const int n = std::snprintf(s.data() + old, 33, format, value);
  s.resize(old + (n < 0 ? 0 : static_cast<std::size_t>(n)));
}

void BM_StdStringSnprintf(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    std::string text("value ");
    AppendFormatted(text, "%i", i);
    AppendFormatted(text, "%c", ' ');
    AppendFormatted(text, "%.3f", i * 0.001);
    AppendFormatted(text, " %08X", static_cast<unsigned>(i));
    benchmark::DoNotOptimize(text.data());
    ++i;
  }
}
BENCHMARK(BM_StdStringSnprintf);

}  // namespace
