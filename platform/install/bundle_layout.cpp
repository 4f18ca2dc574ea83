// Where the parts of the launcher's bundle lie: needed at every start, unlike the
// install step that shares blessing.hpp with them.
#include "platform/install/blessing.hpp"

namespace dorvex::platform {
namespace {

constexpr std::string_view kHelperCopyFolder = "/Contents/Library/LaunchServices/";

}  // namespace

std::string helperCopyPath(std::string_view launcherBundlePath, std::string_view helperIdentifier) {
  std::string path(launcherBundlePath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path + std::string(kHelperCopyFolder) + std::string(helperIdentifier);
}

std::string bundlePathForExecutable(std::string_view executablePath) {
  constexpr std::string_view kExecutableFolder = "/Contents/Linux64/";
  const std::size_t slash = executablePath.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == executablePath.size()) return {};
  const std::string_view folder = executablePath.substr(0, slash + 1);
  if (!folder.ends_with(kExecutableFolder) || folder.size() == kExecutableFolder.size()) return {};
  return std::string(folder.substr(0, folder.size() - kExecutableFolder.size()));
}

}  // namespace dorvex::platform
