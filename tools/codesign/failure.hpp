// What went wrong in the signing tool, for its message on stderr.
#pragma once

#include "platform/signing/signer.hpp"

namespace dorvex::codesign {

using Failure = platform::SigningFailure;

}  // namespace dorvex::codesign
