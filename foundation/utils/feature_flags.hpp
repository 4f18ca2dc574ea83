// Feature flags: named text values in "FeatureFlags.yaml" in the maker's preferences
// folder. The first reader in a process loads the file and publishes the flags into the
// in-process dictionary, so that later readers (in any module) need not read it again.
#pragma once

#include <basalt/fs/path.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/utils/sharebin_client.hpp>

#include <cstddef>
#include <functional>
#include <string_view>
#include <unordered_map>

namespace kvKorvoV17_10_14::Utils {

using KTFeatureFlagText = fstr::fstring_base<127, char>;

struct KTFeatureFlagTextHash {
  std::size_t operator()(const KTFeatureFlagText& text) const noexcept {
    return std::hash<std::string_view>()(std::string_view(text));
  }
};

using KTFeatureFlags = std::unordered_map<KTFeatureFlagText, KTFeatureFlagText, KTFeatureFlagTextHash>;

class KCFeatureFlagsScanner {
 public:
  KCFeatureFlagsScanner();

  KTFeatureFlagText GetFeatureValue(std::string_view name, std::string_view def);
  // The text read as a number; the default when it is empty or does not start with one.
  long long GetFeatureValue_int(std::string_view name, long long def);
  double GetFeatureValue_double(std::string_view name, double def);
  // "True", "Yes", "On" / "False", "No", "Off" in any case; anything else gives def.
  bool IsFeatureFlagEnabled(std::string_view name, bool def);

  // Reads the file again and replaces the published flags.
  void ForceUpdateFeatureFlagsFromFile();
  void SetWasReadFromFileFlag();

  // Writes the example file when there is none; eNoErr when one exists.
  static int CreateFeatureFlagsFile();
  // eFMFileNotFound when the file is not there.
  static int GetFeatureFlagFilePath(FM::KCStPath& path);
  // eInvalidFileFormatProblem for text that is not YAML; a "FeatureFlags" that is not a
  // map adds nothing.
  static int GetAllFeatureFlagsFromFile(KTFeatureFlags& flags);
  int WriteAllFeatureFlagsToSBN(const KTFeatureFlags& flags);
  void EraseAllFeatureFlagsToSBN(const KTFeatureFlags& flags);

  bool AreFlagsInDictionary() const noexcept { return flagsInDictionary; }

 private:
  bool flagsInDictionary = false;
  KTFeatureFlags flags;
  KCSharebinClient dictionary;
};

KTFeatureFlagText GetFeatureValue(std::string_view name, std::string_view def);
long long GetFeatureValue_int(std::string_view name, long long def);
double GetFeatureValue_double(std::string_view name, double def);
bool IsFeatureFlagEnabled(std::string_view name, bool def);
// True when the flag's text equals expected ignoring case, asking up to eight times.
bool IsFeatureFlagSetOvercomeBug(std::string_view name, std::string_view def, std::string_view expected);

}  // namespace kvKorvoV17_10_14::Utils
