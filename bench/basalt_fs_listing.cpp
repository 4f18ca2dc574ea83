// Listing a folder of 100,000 files with a "List Order" file of 1,000 names, sorted by base
// name and then ordered by the file, against std::filesystem::directory_iterator collecting
// the same facts for each entry (path, leaf, base name) plus std::sort and the same ordering.
// The folder is made once per run in the temporary folder and removed at exit.
#include <basalt/fs/folder_iterator.hpp>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/scratch_folder.hpp"

namespace {

namespace k = kvKorvoV17_10_14;
namespace stdfs = std::filesystem;

constexpr int kFiles = 100000;
constexpr int kOrdered = 1000;
constexpr const char* kSettings = "List Order.yaml";

class Folder : public test_support::ScratchFolder {
 public:
  Folder() : ScratchFolder("basalt-listing") {
    static const char* const kWords[] = {"Vocal Chain", "Drums", "Bass", "Keys", "Pad", "Lead", "FX", "Room"};
    std::mt19937 random(2024);
    std::vector<std::string> leaves;
    for (int i = 0; i < kFiles; ++i) {
      std::string leaf = std::string(kWords[random() % std::size(kWords)]) + ' ' + std::to_string(i) +
                         (i % 3 == 0   ? ".xps"
                          : i % 3 == 1 ? ".wav"
                                       : ".preset");
      const int fd = ::open((root() / leaf).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      ::close(fd);
      leaves.push_back(std::move(leaf));
    }
    std::shuffle(leaves.begin(), leaves.end(), random);
    std::ofstream settings(root() / kSettings);
    settings << "List Order:\n";
    for (int i = 0; i < kOrdered; ++i) settings << "  - \"" << leaves[static_cast<std::size_t>(i)] << "\"\n";
  }
};

const Folder& TheFolder() {
  static const Folder folder;
  return folder;
}

class Everything : public k::FM::FileFilterFunctor {
 public:
  bool operator()(const k::FM::KCStPath&) const override { return true; }
};

void BM_Basalt_ListWithSettingsFile(benchmark::State& state) {
  const k::FM::KCStPath folder(std::string_view(TheFolder().root().native()), true);
  const Everything all;
  for (auto _ : state) {
    std::vector<k::FM::KCStPath> out;
    k::FM::KCStFolderIterator::GetFilePathVectorFromFolderWithSettingsFile(folder, all, out, kSettings, false);
    benchmark::DoNotOptimize(out.data());
    if (out.size() != kFiles) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Basalt_ListWithSettingsFile)->Unit(benchmark::kMillisecond);

// The peer: what a program written directly on std::filesystem does for the same result.
struct Entry {
  stdfs::path path;
  std::string leaf;
  std::string base;
};

void BM_StdFilesystem_ListWithSettingsFile(benchmark::State& state) {
  const stdfs::path& root = TheFolder().root();
  for (auto _ : state) {
    std::vector<Entry> items;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(root)) {
      std::string leaf = entry.path().filename().string();
      if (leaf == kSettings) continue;
      std::string base = entry.path().stem().string();
      items.push_back({entry.path(), std::move(leaf), std::move(base)});
    }
    std::sort(items.begin(), items.end(),
              [](const Entry& a, const Entry& b) { return ::strcasecmp(a.base.c_str(), b.base.c_str()) < 0; });
    // The names of the settings file first, in its order; the rest keep theirs.
    std::vector<std::string> names;
    std::ifstream settings(root / kSettings);
    for (std::string line; std::getline(settings, line);)
      if (line.rfind("  - \"", 0) == 0) names.push_back(line.substr(5, line.size() - 6));
    std::unordered_map<std::string_view, std::size_t> rank;
    for (std::size_t i = 0; i < names.size(); ++i) rank.emplace(names[i], i);
    std::vector<Entry> ordered(names.size());
    std::vector<Entry> rest;
    rest.reserve(items.size());
    for (Entry& e : items) {
      const auto found = rank.find(e.leaf);
      if (found != rank.end())
        ordered[found->second] = std::move(e);
      else
        rest.push_back(std::move(e));
    }
    std::move(rest.begin(), rest.end(), std::back_inserter(ordered));
    benchmark::DoNotOptimize(ordered.data());
    if (ordered.size() != kFiles) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_StdFilesystem_ListWithSettingsFile)->Unit(benchmark::kMillisecond);

// With a filter that asks the file system about each entry: only .xps files that are not links.
void BM_Basalt_ListXpsFiles(benchmark::State& state) {
  const k::FM::KCStPath folder(std::string_view(TheFolder().root().native()), true);
  const k::FM::OnlyFilesWithExtension xps(".xps");
  for (auto _ : state) {
    std::vector<k::FM::KCStPath> out;
    k::FM::KCStFolderIterator::GetFilePathVectorFromFolderSortByName(folder, xps, out, 0, false, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Basalt_ListXpsFiles)->Unit(benchmark::kMillisecond);

void BM_StdFilesystem_ListXpsFiles(benchmark::State& state) {
  const stdfs::path& root = TheFolder().root();
  for (auto _ : state) {
    std::vector<Entry> items;
    for (const stdfs::directory_entry& entry : stdfs::directory_iterator(root)) {
      std::string leaf = entry.path().filename().string();
      if (leaf.size() < 4 || ::strcasecmp(leaf.c_str() + leaf.size() - 4, ".xps") != 0) continue;
      // The same question as the filter; the entry answers it from what the folder read gave.
      if (entry.is_symlink() || entry.is_directory() || !entry.exists()) continue;
      items.push_back({entry.path(), std::move(leaf), entry.path().stem().string()});
    }
    std::sort(items.begin(), items.end(),
              [](const Entry& a, const Entry& b) { return ::strcasecmp(a.base.c_str(), b.base.c_str()) < 0; });
    benchmark::DoNotOptimize(items.data());
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_StdFilesystem_ListXpsFiles)->Unit(benchmark::kMillisecond);

}  // namespace
