// Path creation and normalisation from arbitrary text. The first byte chooses the
// normalisation and where the text splits into a path and a leaf; everything a reference
// can do runs on the result, and the invariants of a reference are checked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <basalt/fs/path.hpp>
#include <basalt/fs/path_ref.hpp>
#include <basalt/fs/system_folders.hpp>

namespace k = kvKorvoV17_10_14;
using namespace k::FM;
using k::KCFixedString;
using k::KTPathType;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// No "." or ".." element: the relative difference of two such paths must lead from one to the other.
bool IsPlain(std::string_view path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' || i + 1 >= path.size() || path[i + 1] != '.') continue;
    const std::size_t end = path.find('/', i + 1);
    const std::string_view element = path.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
    if (element == "." || element == "..") return false;
  }
  return true;
}

void CheckInvariants(const KTPathType* ref, bool normalised) {
  Check(IsValid(ref));
  const auto text = GetPathAsString(ref);
  const std::string_view view(text);
  Check(!view.empty() && view[0] == '/');
  Check(view.size() < 2 || view[1] != '/');
  Check(view.find("//") == std::string_view::npos);
  if (normalised) Check(view.size() == 1 || view.back() != '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool normalise = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t split = input.empty() ? 0 : (data[0] >> 1) % (input.size() + 1);
  const std::string_view text = input.substr(0, split), leaf = input.substr(split);

  KCFixedString<1023> normal, again;
  Check(NormalizePathString(text, normal) == k::eNoErr);
  Check(NormalizePathString(normal, again) == k::eNoErr && std::string_view(again) == std::string_view(normal));

  KTPathType* ref = nullptr;
  const int code = CreatePathRefFromString(text, ref, normalise);
  Check((code == k::eNoErr) == (ref != nullptr));
  // Normalising while creating is creating from the normalised text.
  KTPathType* fromNormal = nullptr;
  const int normalCode = CreatePathRefFromString(normal, fromNormal, false);
  KTPathType* normalised = nullptr;
  const int normalisedCode = CreatePathRefFromString(text, normalised, true);
  // (A text cut to nothing at a NUL is relative; the empty text is refused as no text.)
  Check(normalisedCode == normalCode || (normal.empty() && normalisedCode == k::eFMIncompletePath));
  Check(normalised == nullptr ? fromNormal == nullptr : IsSamePath(normalised, fromNormal));
  DisposePathRef(fromNormal);
  DisposePathRef(normalised);
  if (ref == nullptr) {
    const KCStPath relative(text, normalise);
    Check(relative.GetPathRef() == nullptr);
    return 0;
  }
  CheckInvariants(ref, normalise);

  // Components and tests must answer without failing.
  GetParentDirectory(ref);
  GetLeaf(ref);
  GetBase(ref);
  GetExtensionWithoutDot(ref);
  HasExtension(ref, leaf);
  IsBundlePath(ref);
  IsAnyExtension(leaf, {".app", ".vst3"});
  KUStringHash64(input);

  // A URL leads back to the same path.
  std::string url;
  Check(_CreateCFURLFromPathRef(ref, url) == k::eNoErr);
  KTPathType* back = nullptr;
  Check(_CreatePathRefFromCFURL(url, back) == k::eNoErr && IsSamePath(back, ref));
  DisposePathRef(back);

  KTPathType* joined = nullptr;
  if (CreatePathRef(ref, leaf, joined) == k::eNoErr) {
    CheckInvariants(joined, true);
    Check(IsPathContained(joined, joined));
    KCFixedString<1023> difference;
    Check(GetRelativeDifference(ref, joined, difference) == k::eNoErr);
    const auto from = GetPathAsString(ref), to = GetPathAsString(joined);
    if (IsPlain(from) && IsPlain(to) && from.size() + to.size() < 1000) {
      KTPathType* followed = nullptr;
      Check(CreatePathRef(ref, difference, followed) == k::eNoErr);
      Check(IsSamePath(followed, joined));
      DisposePathRef(followed);
    }
  }

  // Path objects over the same texts.
  KCStPath path(ref);
  path.ExtendLeafName(leaf);
  path.ChangeExtension(leaf);
  path.AppendLevelUp(static_cast<std::size_t>(data[0] % 8));
  std::vector<KCFixedString<255>> elements;
  path.SplitPath(elements);
  path.GetStringFromPathToLevel(data[0] % 5);
  path.GetPathAsURLString();
  (void)(path < KCStPath(joined));

  DisposePathRef(joined);
  CreatePathRef(ref, leaf, ref);  // in place: freed on failure
  DisposePathRef(ref);
  return 0;
}
