// What went wrong in the signing tool, for its message on stderr.
#pragma once

#include <string>

namespace dorvex::codesign {

struct Failure {
  std::string message;
};

// The oldest error OpenSSL has queued, in its words; the queue is cleared.
std::string openSslError();

}  // namespace dorvex::codesign
