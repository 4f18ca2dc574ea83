// The script a granted run executes, read once: its SHA-256 goes into the audit line and
// its bytes to the shell, so the line names what ran whatever happens to the path later.
//
// Only a regular file is opened, and only after its kind was looked at through an
// O_PATH descriptor: a FIFO, a device or a socket reaches the shell untouched.
#pragma once

#include <cstdint>
#include <string>

#include "platform/system/unique_fd.hpp"

namespace dorvex::platform {

// Larger scripts are run from their path, unhashed: a copy costs the helper its size in
// memory for as long as the script runs.
inline constexpr std::uint64_t kScriptCopyLimit = 16u << 20;

struct ScriptCopy {
  // A sealed memory file holding the script's bytes, positioned at its start; empty
  // when the script is run from its path.
  UniqueFd sealed;
  // Lower-case hex SHA-256 of those bytes, or why there are none, in parentheses.
  std::string sha256;
};

// Reads the script at `path` (as the shell would find it) into a sealed copy.
ScriptCopy copyScript(const std::string& path);

}  // namespace dorvex::platform
