// The "FeatureFlags.yaml" reader and the scanner's lookups on arbitrary file contents:
// never an exception or a crash, and every flag read is within its capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/feature_flags.hpp>

#include "fuzz_input.hpp"

namespace u = kvKorvoV17_10_14::Utils;

namespace {

// The preferences folder lies below a private configuration folder of this run, removed
// when the run ends.
struct ConfigFolder {
  ConfigFolder() {
    char pattern[] = "/tmp/basalt-fuzz-flags.XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir = pattern;
    ::setenv("XDG_CONFIG_HOME", pattern, 1);
    std::filesystem::create_directories(dir / "Korvo Preferences");
    file = dir / "Korvo Preferences/FeatureFlags.yaml";
  }
  ~ConfigFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
  std::filesystem::path dir, file;
};

const std::filesystem::path& FlagFile() {
  static const ConfigFolder folder;
  return folder.file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::ofstream out(FlagFile(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  u::KTFeatureFlags flags;
  const int code = u::KCFeatureFlagsScanner::GetAllFeatureFlagsFromFile(flags);
  dorvex_fuzz::Check(code == kvKorvoV17_10_14::eNoErr || code == kvKorvoV17_10_14::eInvalidFileFormatProblem,
                     "the reader answers eNoErr or eInvalidFileFormatProblem");
  for (const auto& [name, value] : flags) dorvex_fuzz::Check(name.size() <= 127 && value.size() <= 127, "cut at 127");

  u::KCFeatureFlagsScanner scanner;
  for (const auto& entry : flags) {
    const std::string_view name(entry.first);
    scanner.IsFeatureFlagEnabled(name, true);
    scanner.GetFeatureValue_int(name, 0);
    scanner.GetFeatureValue_double(name, 0);
    dorvex_fuzz::Check(scanner.GetFeatureValue(name, "") == std::string_view(entry.second),
                       "a lookup gives what the reader read");
  }
  return 0;
}
