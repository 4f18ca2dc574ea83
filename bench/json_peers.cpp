// JSON parse and tight-write throughput on the shared corpus, against RapidJSON (the
// reference of every ratio), nlohmann::json and simdjson (DOM), all in one run. After the
// runs a table gives each figure's MB/s, its ratio to RapidJSON Parse or Writer, and the
// parsed documents' memory_consumption() against their size.
#include <basalt/formats/json.hpp>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvKorvoV17_10_14::jsonland::dump_style;
using kvKorvoV17_10_14::jsonland::json_doc;

// Each name serves as the corpus file's name, as part of the benchmark names and as the key
// print_summary searches by.
const char* const kDocuments[] = {"twitter", "citm_catalog", "canada"};

// A file that can't be opened gives an empty string, which run reports as a missing document.
std::string read_document(const std::string& name) {
  std::ifstream in(std::string(DORVEX_SHARED_DATA_DIR) + "/json-corpus/" + name + ".json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each document is read once. The references handed out stay valid because a std::map doesn't move
// its elements when others are added; the registered benchmarks depend on this.
const std::string& document(const std::string& name) {
  static std::map<std::string, std::string> cache;
  auto found = cache.find(name);
  if (found == cache.end()) found = cache.emplace(name, read_document(name)).first;
  return found->second;
}

// Times body once per iteration and counts the text's size as the bytes processed. Write
// benchmarks use the input's size too, not that of their output, so their rates share one base.
template <typename Body>
void run(benchmark::State& state, const std::string& text, Body body) {
  if (text.empty()) {
    state.SkipWithError("document missing");
    return;
  }
  for (auto _ : state) body();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Registers ten benchmarks named kind/document/figure, such as parse/twitter/rapidjson Parse.
// RatioReporter stores rates under these names and print_summary takes them apart, so a renamed
// RapidJSON figure loses its role as reference there.
void register_document(const std::string& name) {
  const std::string& text = document(name);

  // The lambda runs long after this function has returned. It captures a reference to the cached
  // string, not to a local copy.
  benchmark::RegisterBenchmark(("parse/" + name + "/basalt parse").c_str(), [&text](benchmark::State& state) {
    run(state, text, [&] {
      // A new document per round puts building and destroying the tree into the time, as in the
      // parse rounds of RapidJSON and nlohmann.
      json_doc doc;
      doc.parse(text);
      benchmark::DoNotOptimize(doc.children.data());
    });
  });
  benchmark::RegisterBenchmark(("parse/" + name + "/basalt parse_insitu").c_str(), [&text](benchmark::State& state) {
    run(state, text, [&] {
      json_doc doc;
      doc.parse_insitu(text);
      benchmark::DoNotOptimize(doc.children.data());
    });
  });
  benchmark::RegisterBenchmark(("parse/" + name + "/rapidjson Parse").c_str(), [&text](benchmark::State& state) {
    run(state, text, [&] {
      rapidjson::Document doc;
      doc.Parse(text.data(), text.size());
      benchmark::DoNotOptimize(doc.IsObject());
    });
  });
  // ParseInsitu writes into its buffer, so each round parses a fresh copy (the copy is timed).
  benchmark::RegisterBenchmark(("parse/" + name + "/rapidjson ParseInsitu").c_str(), [&text](benchmark::State& state) {
    // One byte more than the text, for the terminating zero that ParseInsitu needs to find the
    // end. The buffer is allocated outside the timed rounds.
    std::vector<char> buffer(text.size() + 1);
    run(state, text, [&] {
      std::copy(text.begin(), text.end(), buffer.begin());
      buffer.back() = '\0';
      rapidjson::Document doc;
      doc.ParseInsitu(buffer.data());
      benchmark::DoNotOptimize(doc.IsObject());
    });
  });
  benchmark::RegisterBenchmark(("parse/" + name + "/nlohmann parse").c_str(), [&text](benchmark::State& state) {
    run(state, text, [&] {
      nlohmann::json doc = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(doc.is_object());
    });
  });
  benchmark::RegisterBenchmark(("parse/" + name + "/simdjson dom").c_str(), [&text](benchmark::State& state) {
    // The parser is kept across rounds, so simdjson can reuse its buffers, unlike the other
    // parsers here, which start with a new document each time. The padded copy, which provides the
    // readable bytes simdjson needs past the end, isn't timed either.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    run(state, text, [&] {
      simdjson::dom::element doc;
      const auto error = parser.parse(padded).get(doc);
      benchmark::DoNotOptimize(error);
    });
  });

  benchmark::RegisterBenchmark(("write/" + name + "/basalt dump_tight").c_str(), [&text](benchmark::State& state) {
    // Parsed before the timed rounds, so only writing is measured.
    json_doc doc;
    doc.parse(text);
    std::string out;
    run(state, text, [&] {
      // Clearing keeps the storage in practice, so later rounds write into memory that is already
      // there. The RapidJSON buffer below is reused in the same way.
      out.clear();
      doc.dump_tight(out);
      benchmark::DoNotOptimize(out.data());
    });
  });
  benchmark::RegisterBenchmark(("write/" + name + "/rapidjson Writer").c_str(), [&text](benchmark::State& state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer out;
    run(state, text, [&] {
      out.Clear();
      // A Writer tracks the state of one root value, so each round takes a new one over the
      // cleared buffer.
      rapidjson::Writer<rapidjson::StringBuffer> writer(out);
      doc.Accept(writer);
      benchmark::DoNotOptimize(out.GetString());
    });
  });
  benchmark::RegisterBenchmark(("write/" + name + "/nlohmann dump").c_str(), [&text](benchmark::State& state) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    run(state, text, [&] {
      // dump returns a new string, so its allocation is part of the time; the same holds for
      // simdjson's minify.
      std::string out = doc.dump();
      benchmark::DoNotOptimize(out.data());
    });
  });
  benchmark::RegisterBenchmark(("write/" + name + "/simdjson minify").c_str(), [&text](benchmark::State& state) {
    // The parser owns the parsed document and the element only refers to it, so the parser has to
    // outlive the rounds.
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text);
    simdjson::dom::element doc;
    if (parser.parse(padded).get(doc) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson could not parse");
      return;
    }
    run(state, text, [&] {
      std::string out = simdjson::minify(doc);
      benchmark::DoNotOptimize(out.data());
    });
  });
}

// Collects the rates while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Only runs that set their processed bytes have this counter; a skipped one has none and
      // stays out of the table. A later run of the same name replaces the earlier rate.
      const auto rate = r.counters.find("bytes_per_second");
      if (rate != r.counters.end()) rates[r.benchmark_name()] = rate->second.value;
    }
  }
  std::map<std::string, double> rates;
};

// Prints the figures of each document and kind in the map's alphabetical order, then measures
// memory on freshly parsed documents, whichever benchmarks were selected.
void print_summary(const RatioReporter& reporter) {
  std::printf("\n%-14s %-24s %10s %8s\n", "document", "figure", "MB/s", "ratio");
  for (const char* name : kDocuments) {
    for (const char* kind : {"parse", "write"}) {
      const std::string prefix = std::string(kind) + "/" + name + "/";
      // The first letter of the kind picks the reference, Parse for parse and Writer for write.
      const auto reference = reporter.rates.find(prefix + (kind[0] == 'p' ? "rapidjson Parse" : "rapidjson Writer"));
      for (const auto& [figure, rate] : reporter.rates) {
        if (figure.rfind(prefix, 0) != 0) continue;
        // A rate of 600 MB/s against a reference of 400 gives 1.50x. When a filter left the
        // reference out, the ratio prints as 0.00x.
        const double ratio = reference != reporter.rates.end() && reference->second > 0 ? rate / reference->second : 0;
        // MB means 1,000,000 bytes here.
        std::printf("%-14s %-24s %10.1f %7.2fx\n", name, figure.substr(prefix.size()).c_str(), rate / 1e6, ratio);
      }
    }
    const std::string& text = document(name);
    json_doc doc;
    doc.parse(text);
    json_doc insitu;
    insitu.parse_insitu(text);
    std::printf("%-14s memory_consumption: parse %zu bytes (%.2fx the %zu-byte text), parse_insitu %zu (%.2fx)\n", name,
                doc.memory_consumption(),
                static_cast<double>(doc.memory_consumption()) / static_cast<double>(text.size()), text.size(),
                insitu.memory_consumption(),
                static_cast<double>(insitu.memory_consumption()) / static_cast<double>(text.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Registration comes before the run, which only knows registered benchmarks, and it already
  // reads all the documents, even those a filter excludes.
  for (const char* name : kDocuments) register_document(name);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The summary needs the rates the reporter collected, so it follows the run.
  print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
