/*
 * Turns a status code into fixed English text for messages. A constant table pairs codes with
 * texts, and statusText searches it from the top, returning the first match as a string the caller
 * owns. A code with no row still yields text, made from its number, so a caller never has to
 * handle a failed lookup. The table is not changed at run time, so lookups need no lock.
 */
#include "platform/status.hpp"

#include <array>
#include <utility>

namespace dorvex::platform {
namespace {

// The text points at a string literal, which lives as long as the program: a row owns nothing and
// can be built at compile time.
struct Row {
  Status code;
  const char* text;
};

// Element type and length are both deduced from the rows, so a new row needs no count changed, but
// has to spell out Row. The general and authorization texts are sentences with a full stop; the
// code and install texts are lower-case fragments without one, so a caller that adds punctuation
// meets both forms.
constexpr std::array kTexts = {
    Row{status::kSuccess, "No error."},
    Row{status::kParam, "One or more parameters passed to a function were not valid."},
    Row{status::kIO, "An input/output error occurred."},
    Row{status::kAllocate, "Failed to allocate memory."},

    Row{status::kAuthorizationInvalidSet, "The authorization rights are invalid."},
    Row{status::kAuthorizationInvalidRef, "The authorization reference is invalid."},
    Row{status::kAuthorizationInvalidTag, "The authorization tag is invalid."},
    Row{status::kAuthorizationInvalidPointer, "The returned authorization is invalid."},
    Row{status::kAuthorizationDenied, "The authorization was denied."},
    Row{status::kAuthorizationCanceled, "The authorization was canceled by the user."},
    Row{status::kAuthorizationInteractionNotAllowed,
        "The authorization was denied since no user interaction was possible."},
    Row{status::kAuthorizationInternal, "Unable to obtain authorization for this operation."},
    Row{status::kAuthorizationExternalizeNotAllowed,
        "The authorization is not allowed to be converted to an external format."},
    Row{status::kAuthorizationInternalizeNotAllowed,
        "The authorization is not allowed to be created from an external format."},
    Row{status::kAuthorizationInvalidFlags,
        "The provided option flag(s) are invalid for this authorization operation."},
    Row{status::kAuthorizationToolExecuteFailure, "The specified program could not be executed."},
    Row{status::kAuthorizationToolEnvironmentError,
        "An invalid status was returned during execution of a privileged tool."},

    Row{status::kCodeUnsigned, "code object is not signed at all"},
    Row{status::kCodeSignatureFailed, "invalid signature (code or signature have been modified)"},
    Row{status::kCodeSignatureMalformed, "the signature trailer of the code object is malformed"},
    Row{status::kCodeSignatureUndecodable, "the signature data of the code object could not be decoded"},
    Row{status::kCodeSignerCount, "the signature does not have exactly one signer"},
    Row{status::kCodeNoIdentifier, "the signed code carries no signing identifier"},
    Row{status::kCodeNoSuchGuest, "the process could not be identified (it may have exited)"},
    Row{status::kCodeGuestTraced, "the process is being traced"},
    Row{status::kCodeGuestIdentityChanged, "the process changed identity during the check"},
    Row{status::kCodeStaticCodeNotFound, "the executable of the process could not be opened"},
    Row{status::kCodeUnreadable, "the code object could not be read"},
    Row{status::kCodeRequirementFailed, "the code failed to satisfy the specified code requirement"},
    Row{status::kCodeRequirementInvalid, "the code requirement could not be parsed"},
    Row{status::kCodeNotElf, "the code object is not an ELF executable"},
    Row{status::kCodeInternal, "internal error in the code signing subsystem"},

    Row{status::kInstallFailed, "the helper could not be installed"},
    Row{status::kInstallNotPermitted, "installing the helper needs administrator rights"},

    Row{status::kCodeTooLarge, "the code object is larger than a signed executable may be"},
    Row{status::kCodeSignatureTooLarge, "the signature of the code object is larger than a signature may be"},
};

}  // namespace

std::string statusText(Status code) {
  for (const Row& row : kTexts) {
    // The first match wins: if two constants had the same value, the lower row's text would never
    // be returned.
    if (row.code == code) return row.text;
  }
  // Keeps the number in the message, so an unlisted code can still be looked up: 12345 without a
  // row gives "Unknown status 12345."
  return "Unknown status " + std::to_string(code) + ".";
}

}  // namespace dorvex::platform
