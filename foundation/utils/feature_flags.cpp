/*
 * Answers questions about named flags from a process-wide dictionary, which is filled from a YAML
 * file when its marker value is missing. A scanner settles on construction where its answers come
 * from: flagsInDictionary sends lookups to the dictionary, otherwise they go to the scanner's own
 * map. The text lookup is the base, and the number and yes/no readers interpret its result. A
 * reload erases the old entries, reads the file and publishes the flags, with the marker written
 * last.
 */
#include <basalt/fs/file_operations.hpp>
#include <basalt/fs/open_files.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/feature_flags.hpp>

#include <strings.h>
#include <time.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <string>

namespace kvKorvoV17_10_14::Utils {

namespace {

constexpr std::string_view kFileName = "FeatureFlags.yaml";
constexpr std::string_view kExampleFile = "FeatureFlags:\n    ExampleOfAFeatureFlag: yes\n";
// The marker below does not start with this prefix (it has an s where the prefix has its last
// colon), so erasing by prefix leaves the marker in place.
constexpr std::string_view kFlagPrefix = "kv:FeatueFlag:";
constexpr std::string_view kWasReadMarker = "kv:FeatueFlags:WasReadFromFile";

KTFeatureFlagText cut(std::string_view text) {
  KTFeatureFlagText out;
  out.append(text);
  return out;
}

KTFeatureFlagText flagKey(std::string_view name) {
  KTFeatureFlagText key;
  key.append(kFlagPrefix);
  key.append(name);
  return key;
}

// The sizes are compared first, so strncasecmp stays inside both views and neither needs a NUL.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

KCFeatureFlagsScanner::KCFeatureFlagsScanner() {
  flagsInDictionary = dictionary.HaveValue(kWasReadMarker);
  if (!flagsInDictionary) ForceUpdateFeatureFlagsFromFile();
}

void KCFeatureFlagsScanner::ForceUpdateFeatureFlagsFromFile() {
  // Must come before the clear: where the dictionary cannot erase by prefix, the names to remove
  // are taken from this map.
  EraseAllFeatureFlagsToSBN(flags);
  flags.clear();
  const int result = GetAllFeatureFlagsFromFile(flags);
  if (result == eFMFileNotFound) {
    // Nobody in this process needs to look for the file again: every flag is its default.
    SetWasReadFromFileFlag();
    // Lookups now go to the dictionary, miss there and return the caller's default.
    flagsInDictionary = true;
    return;
  }
  if (result != eNoErr) return;
  // If publishing is not possible, a new scanner keeps flagsInDictionary false and answers from
  // its own map.
  if (WriteAllFeatureFlagsToSBN(flags) == eNoErr) flagsInDictionary = true;
}

void KCFeatureFlagsScanner::SetWasReadFromFileFlag() {
  dictionary.SetProcessValue_double(kWasReadMarker, monotonicSeconds());
}

int KCFeatureFlagsScanner::CreateFeatureFlagsFile() {
  FM::KCStPath path;
  if (GetFeatureFlagFilePath(path) == eNoErr) return eNoErr;
  const FM::KCStPath folder(FM::eUserDomain, FM::eKorvoPreferencesFolder);
  if (!folder.IsUsable()) return folder.GetStatus();
  if (!folder.IsFolder())
    if (int error = FM::CreateFolder(folder); error != eNoErr) return error;
  return FM::WriteFileFromString(FM::KCStPath(folder, kFileName), kExampleFile);
}

int KCFeatureFlagsScanner::GetFeatureFlagFilePath(FM::KCStPath& path) {
  path = FM::KCStPath(FM::eUserDomain, FM::eKorvoPreferencesFolder, kFileName);
  return path.IsFile() ? eNoErr : eFMFileNotFound;
}

int KCFeatureFlagsScanner::GetAllFeatureFlagsFromFile(KTFeatureFlags& out) {
  FM::KCStPath path;
  if (int error = GetFeatureFlagFilePath(path); error != eNoErr) return error;
  std::string text;
  if (int error = FM::ReadFileToString(path, text); error != eNoErr) return error;
  try {
    const YAML::Node root = YAML::Load(text);
    // Only a map is subscripted. Empty text loads as a null node, so it ends in eNoErr with no
    // flags.
    const YAML::Node map = root.IsMap() ? root["FeatureFlags"] : YAML::Node();
    if (!map.IsMap()) return eNoErr;
    for (const auto& entry : map) {
      // A name with nothing after its colon is a null, not a scalar; it is skipped and readers get
      // their default.
      if (!entry.first.IsScalar() || !entry.second.IsScalar()) continue;
      out[cut(entry.first.Scalar())] = cut(entry.second.Scalar());
    }
    return eNoErr;
  } catch (...) {
    return eInvalidFileFormatProblem;
  }
}

int KCFeatureFlagsScanner::WriteAllFeatureFlagsToSBN(const KTFeatureFlags& published) {
  // SetProcessValue_c_str does nothing without this interface. Going on would set the marker with
  // no flags behind it, and later scanners would skip the file.
  if (!dictionary.HasInterface("KCSBNKeyValue2")) return eNotImplemented;
  for (const auto& [name, value] : published) dictionary.SetProcessValue_c_str(flagKey(name), value);
  SetWasReadFromFileFlag();
  return eNoErr;
}

void KCFeatureFlagsScanner::EraseAllFeatureFlagsToSBN(const KTFeatureFlags& published) {
  // Erasing by prefix also reaches flags that another scanner published; the fallback removes only
  // the names in the given map.
  if (dictionary.HasInterface("KCSBNKeyValue4")) {
    dictionary.EraseValuesIfNameStartsWith(kFlagPrefix);
    return;
  }
  for (const auto& entry : published) dictionary.RemoveValue(flagKey(entry.first));
}

KTFeatureFlagText KCFeatureFlagsScanner::GetFeatureValue(std::string_view name, std::string_view def) {
  KTFeatureFlagText result = cut(def);
  if (flagsInDictionary) {
    // A failed lookup can clear its output, so it gets a text of its own and the default in result
    // survives.
    KTFeatureFlagText found;
    if (dictionary.GetProcessValue_c_str(flagKey(name), found)) result = found;
    return result;
  }
  if (const auto it = flags.find(cut(name)); it != flags.end()) result = it->second;
  return result;
}

long long KCFeatureFlagsScanner::GetFeatureValue_int(std::string_view name, long long def) {
  // A missing flag gives the empty text, from which sscanf converts nothing, so def is returned. A
  // text of 42ms gives 42.
  const KTFeatureFlagText text = GetFeatureValue(name, "");
  long long value = 0;
  return std::sscanf(text.c_str(), "%lld", &value) == 1 ? value : def;
}

double KCFeatureFlagsScanner::GetFeatureValue_double(std::string_view name, double def) {
  const KTFeatureFlagText text = GetFeatureValue(name, "");
  double value = 0;
  return std::sscanf(text.c_str(), "%lf", &value) == 1 ? value : def;
}

bool KCFeatureFlagsScanner::IsFeatureFlagEnabled(std::string_view name, bool def) {
  const KTFeatureFlagText text = GetFeatureValue(name, def ? "True" : "False");
  const std::string_view value(text);
  for (std::string_view no : {"False", "No", "Off"})
    if (equalsIgnoringCase(value, no)) return false;
  for (std::string_view yes : {"True", "Yes", "On"})
    if (equalsIgnoringCase(value, yes)) return true;
  return def;
}

KTFeatureFlagText GetFeatureValue(std::string_view name, std::string_view def) {
  return KCFeatureFlagsScanner().GetFeatureValue(name, def);
}
long long GetFeatureValue_int(std::string_view name, long long def) {
  return KCFeatureFlagsScanner().GetFeatureValue_int(name, def);
}
double GetFeatureValue_double(std::string_view name, double def) {
  return KCFeatureFlagsScanner().GetFeatureValue_double(name, def);
}
bool IsFeatureFlagEnabled(std::string_view name, bool def) {
  return KCFeatureFlagsScanner().IsFeatureFlagEnabled(name, def);
}

bool IsFeatureFlagSetOvercomeBug(std::string_view name, std::string_view def, std::string_view expected) {
  // Each try builds a new scanner and follows the last one without a wait. The viewed text is a
  // temporary that lives until the comparison is done.
  for (int attempt = 0; attempt < 8; ++attempt)
    if (equalsIgnoringCase(std::string_view(GetFeatureValue(name, def)), expected)) return true;
  return false;
}

}  // namespace kvKorvoV17_10_14::Utils
