// The error object a failed platform operation hands to the executables:
// a domain, a code and a description that names the code.
#pragma once

#include <cstdint>
#include <string>

namespace dorvex::platform {

// Connection error codes as the launcher's error handler sees them.
inline constexpr std::int64_t kConnectionInterrupted = 4097;  // helper vanished during a call
inline constexpr std::int64_t kConnectionInvalid = 4099;      // unknown service, denied, other

struct ErrorObject {
  std::string domain;
  std::int64_t code = 0;
  std::string description;
};

}  // namespace dorvex::platform
