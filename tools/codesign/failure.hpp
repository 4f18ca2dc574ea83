// What went wrong in the signing tool, for its message on stderr.
#pragma once

#include <string>

namespace dorvex::codesign {

struct Failure {
  std::string message;
};

}  // namespace dorvex::codesign
