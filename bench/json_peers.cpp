// JSON parse and tight-write throughput against RapidJSON (the reference of every ratio),
// nlohmann::json and simdjson (DOM), all in one run, on the shared corpus and on generated
// documents of the kinds that strain a tree builder: deeply nested mixed containers, millions
// of numbers, objects with thousands of members, escape-heavy strings, each in two sizes.
//
// The work differs: Basalt keeps every number and string as its source text and writes it
// back verbatim, while RapidJSON Parse, nlohmann and simdjson convert every number and
// unescape every string. The like-for-like row is RapidJSON in its mode closest to ours:
// numbers kept as text (kParseNumbersAsStringsFlag), and in situ (it still unescapes).
// nlohmann and simdjson's DOM have no such mode.
//
// Every peer builds its document inside the timed loop, with whatever set-up that takes
// (simdjson's parser and padded copy, RapidJSON's and Basalt's documents and copies of the
// text); writes time only the writing of a document parsed beforehand.
//
// After the runs a table gives each figure's MB/s (the median over repetitions, with their
// range), its ratio to RapidJSON Parse or Writer and to the like-for-like row, and the parsed
// documents' memory_consumption() against their size.
#include <basalt/formats/json.hpp>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kvKorvoV17_10_14::jsonland::dump_style;
using kvKorvoV17_10_14::jsonland::json_doc;

constexpr auto kNumbersAsText = rapidjson::kParseNumbersAsStringsFlag;

std::string read_corpus(const std::string& name) {
  std::ifstream in(std::string(DORVEX_SHARED_DATA_DIR) + "/json-corpus/" + name + ".json", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- Generated documents: the same text on every run ---

// A container of one to four children, arrays and objects in turn, one of which goes on down
// to the given depth while the others are leaves.
void nested(std::string& out, std::mt19937& random, int depth) {
  static const char* const kLeaves[] = {"1", "-2.5", "true", "null", "\"leaf\"", "[]", "{}"};
  const bool object = depth % 2 == 0;
  const unsigned count = 1 + random() % 4;
  const unsigned deeper = random() % count;
  out += object ? '{' : '[';
  for (unsigned i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    if (object) out += "\"k" + std::to_string(i) + "\":";
    if (i == deeper && depth > 1)
      nested(out, random, depth - 1);
    else
      out += kLeaves[random() % std::size(kLeaves)];
  }
  out += object ? '}' : ']';
}

std::string make_nested(std::size_t bytes) {
  std::mt19937 random(1);
  std::string out = "[";
  while (out.size() < bytes) {
    if (out.size() > 1) out += ',';
    nested(out, random, 40);
  }
  return out + "]";
}

std::string make_numbers(std::size_t count) {
  std::mt19937 random(2);
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += ',';
    switch (random() % 4) {
      case 0:
        out += std::to_string(static_cast<int>(random() % 100000) - 50000);
        break;
      case 1:
        out += std::to_string(random());
        break;
      case 2:
        out += std::to_string(static_cast<int>(random() % 2000) - 1000) + "." + std::to_string(random() % 1000000);
        break;
      default:
        out += std::to_string(random() % 1000) + "." + std::to_string(random() % 100) + "e" +
               std::to_string(static_cast<int>(random() % 60) - 30);
    }
  }
  return out + "]";
}

std::string make_members(std::size_t objects, std::size_t members) {
  std::mt19937 random(3);
  std::string out = "[";
  for (std::size_t o = 0; o < objects; ++o) {
    out += o != 0 ? ",{" : "{";
    for (std::size_t m = 0; m < members; ++m) {
      if (m != 0) out += ',';
      out += "\"member_" + std::to_string(random() % 1000000) + "_" + std::to_string(m) + "\":";
      out += random() % 2 ? std::to_string(random() % 1000) : "\"value\"";
    }
    out += '}';
  }
  return out + "]";
}

std::string make_escapes(std::size_t bytes) {
  std::mt19937 random(4);
  static const char* const kPieces[] = {"\\n",     "\\\"", "\\\\", "\\/",         "\\t", "\\u00e9", "\\ud83d\\ude00",
                                        "\\u2028", "abc",  "x",    "caf\xC3\xA9", " "};
  std::string out = "[";
  while (out.size() < bytes) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (unsigned i = 4 + random() % 24; i > 0; --i) out += kPieces[random() % std::size(kPieces)];
    out += '"';
  }
  return out + "]";
}

struct document {
  std::string name;
  std::string text;
};

const std::vector<document>& documents() {
  static const std::vector<document> all = [] {
    std::vector<document> out;
    for (const char* name : {"twitter", "citm_catalog", "canada"}) out.push_back({name, read_corpus(name)});
    out.push_back({"nested 100 KB", make_nested(100 << 10)});
    out.push_back({"nested 8 MB", make_nested(8 << 20)});
    out.push_back({"numbers 10k", make_numbers(10000)});
    out.push_back({"numbers 2M", make_numbers(2000000)});
    out.push_back({"members 1x2000", make_members(1, 2000)});
    out.push_back({"members 50x5000", make_members(50, 5000)});
    out.push_back({"escapes 100 KB", make_escapes(100 << 10)});
    out.push_back({"escapes 8 MB", make_escapes(8 << 20)});
    return out;
  }();
  return all;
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

// ParseInsitu writes into its buffer, so each round parses a fresh copy, as Basalt's parse
// parses its own copy.
template <unsigned Flags>
void rapidjson_insitu(const std::string& text, std::vector<char>& buffer) {
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer.back() = '\0';
  rapidjson::Document doc;
  doc.ParseInsitu<Flags>(buffer.data());
  benchmark::DoNotOptimize(doc.IsArray());
}

void register_document(const document& d) {
  const std::string& text = d.text;
  auto add = [&d](const char* kind, const char* figure, auto body) {
    benchmark::RegisterBenchmark((std::string(kind) + "/" + d.name + "/" + figure).c_str(), body);
  };

  add("parse", "basalt parse", [&text](benchmark::State& state) {
    run(state, text, [&] {
      json_doc doc;
      doc.parse(text);
      benchmark::DoNotOptimize(doc.children.data());
    });
  });
  add("parse", "basalt parse_insitu", [&text](benchmark::State& state) {
    run(state, text, [&] {
      json_doc doc;
      doc.parse_insitu(text);
      benchmark::DoNotOptimize(doc.children.data());
    });
  });
  add("parse", "rapidjson Parse", [&text](benchmark::State& state) {
    run(state, text, [&] {
      rapidjson::Document doc;
      doc.Parse(text.data(), text.size());
      benchmark::DoNotOptimize(doc.IsArray());
    });
  });
  add("parse", "rapidjson Parse numbers as text", [&text](benchmark::State& state) {
    run(state, text, [&] {
      rapidjson::Document doc;
      doc.Parse<kNumbersAsText>(text.data(), text.size());
      benchmark::DoNotOptimize(doc.IsArray());
    });
  });
  add("parse", "rapidjson ParseInsitu", [&text](benchmark::State& state) {
    std::vector<char> buffer(text.size() + 1);
    run(state, text, [&] { rapidjson_insitu<rapidjson::kParseDefaultFlags>(text, buffer); });
  });
  add("parse", "rapidjson ParseInsitu numbers as text", [&text](benchmark::State& state) {
    std::vector<char> buffer(text.size() + 1);
    run(state, text, [&] { rapidjson_insitu<kNumbersAsText>(text, buffer); });
  });
  add("parse", "nlohmann parse", [&text](benchmark::State& state) {
    run(state, text, [&] {
      nlohmann::json doc = nlohmann::json::parse(text);
      benchmark::DoNotOptimize(doc.is_array());
    });
  });
  add("parse", "simdjson dom", [&text](benchmark::State& state) {
    run(state, text, [&] {
      simdjson::dom::parser parser;
      const simdjson::padded_string padded(text);
      simdjson::dom::element doc;
      const auto error = parser.parse(padded).get(doc);
      benchmark::DoNotOptimize(error);
    });
  });

  add("write", "basalt dump_tight", [&text](benchmark::State& state) {
    json_doc doc;
    doc.parse(text);
    std::string out;
    run(state, text, [&] {
      out.clear();
      doc.dump_tight(out);
      benchmark::DoNotOptimize(out.data());
    });
  });
  add("write", "rapidjson Writer", [&text](benchmark::State& state) {
    rapidjson::Document doc;
    doc.Parse(text.data(), text.size());
    rapidjson::StringBuffer out;
    run(state, text, [&] {
      out.Clear();
      rapidjson::Writer<rapidjson::StringBuffer> writer(out);
      doc.Accept(writer);
      benchmark::DoNotOptimize(out.GetString());
    });
  });
  add("write", "nlohmann dump", [&text](benchmark::State& state) {
    const nlohmann::json doc = nlohmann::json::parse(text);
    run(state, text, [&] {
      std::string out = doc.dump();
      benchmark::DoNotOptimize(out.data());
    });
  });
  add("write", "simdjson minify", [&text](benchmark::State& state) {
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

// Collects every repetition's rate while the console reporter prints as usual. Of the
// aggregates only the median is kept, for a run that reports aggregates alone: the table
// takes its own median of the repetitions, and a spread (stddev, cv) is no rate to take a
// ratio of.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const auto rate = r.counters.find("bytes_per_second");
      if (rate == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration)
        rates[r.run_name.function_name].push_back(rate->second.value);
      else if (r.aggregate_name == "median")
        medians[r.run_name.function_name] = rate->second.value;
    }
    for (const auto& [name, median] : medians)
      if (rates[name].empty()) rates[name].push_back(median);
  }
  std::map<std::string, std::vector<double>> rates;
  std::map<std::string, double> medians;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_summary(const RatioReporter& reporter) {
  std::printf(
      "\nBasalt keeps numbers and strings as source text; RapidJSON Parse, nlohmann and simdjson convert\n"
      "numbers and unescape strings. \"like\": the ratio to RapidJSON with numbers as text (parse, or\n"
      "parse_insitu against ParseInsitu), the closest to Basalt's work. MB/s: median of the\n"
      "repetitions [lowest-highest].\n");
  std::printf("\n%-16s %-38s %24s %7s %7s\n", "document", "figure", "MB/s", "ratio", "like");
  auto rate_of = [&reporter](const std::string& name) {
    const auto found = reporter.rates.find(name);
    return found == reporter.rates.end() || found->second.empty() ? 0.0 : median(found->second);
  };
  for (const document& d : documents()) {
    for (const char* kind : {"parse", "write"}) {
      const std::string prefix = std::string(kind) + "/" + d.name + "/";
      const bool parse = kind[0] == 'p';
      const double reference = rate_of(prefix + (parse ? "rapidjson Parse" : "rapidjson Writer"));
      for (const auto& [figure, rates] : reporter.rates) {
        if (figure.rfind(prefix, 0) != 0 || rates.empty()) continue;
        const std::string label = figure.substr(prefix.size());
        const double rate = median(rates);
        const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
        char range[64];
        std::snprintf(range, sizeof range, "%.1f [%.0f-%.0f]", rate / 1e6, *low / 1e6, *high / 1e6);
        std::printf("%-16s %-38s %24s %6.2fx", d.name.c_str(), label.c_str(), range,
                    reference > 0 ? rate / reference : 0);
        if (label.rfind("basalt parse", 0) == 0) {
          const double like = rate_of(prefix + (label == "basalt parse_insitu" ? "rapidjson ParseInsitu numbers as text"
                                                                               : "rapidjson Parse numbers as text"));
          if (like > 0) std::printf(" %6.2fx", rate / like);
        }
        std::printf("\n");
      }
    }
    json_doc doc;
    doc.parse(d.text);
    json_doc insitu;
    insitu.parse_insitu(d.text);
    const double size = static_cast<double>(d.text.size());
    std::printf("%-16s memory_consumption: parse %zu bytes (%.2fx the %zu-byte text), parse_insitu %zu (%.2fx)\n",
                d.name.c_str(), doc.memory_consumption(), static_cast<double>(doc.memory_consumption()) / size,
                d.text.size(), insitu.memory_consumption(), static_cast<double>(insitu.memory_consumption()) / size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (const document& d : documents()) register_document(d);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_summary(reporter);
  benchmark::Shutdown();
  return 0;
}
