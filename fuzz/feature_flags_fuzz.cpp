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
#include "tests/support/scratch_folder.hpp"

namespace u = kvKorvoV17_10_14::Utils;

namespace {

// The preferences folder lies below a private configuration folder of this run, removed
// when the run ends.
struct ConfigFolder {
  ConfigFolder() {
    ::setenv("XDG_CONFIG_HOME", dir.text().c_str(), 1);
    std::filesystem::create_directories(dir.root() / "Korvo Preferences");
  }
  test_support::ScratchFolder dir{"basalt-fuzz-flags", std::filesystem::perms(0700)};
  std::filesystem::path file = dir.root() / "Korvo Preferences/FeatureFlags.yaml";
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
