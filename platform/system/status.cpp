/*
 * Gives each known status code a short plain-words reason, for use inside a longer message.
 * statusText searches a constant table from the top and returns a copy of the first matching text.
 * A code without a row gets a text holding its number, so there is a message for every value. The
 * table is fixed at compile time, so concurrent lookups share no changing state.
 */
#include "platform/system/status.hpp"

#include <array>
#include <utility>

namespace dorvex::platform {
namespace {

// Holds a pointer to a literal, not a std::string, which keeps the whole table constexpr with
// nothing to construct at start-up or free at exit.
struct Row {
  Status code;
  const char* text;
};

// The texts are lower-case fragments with no full stop, so that they can follow a colon or a file
// name; a new row should keep to that form. The array's length comes from the rows themselves.
// Polkit outcomes stay apart (refused, dismissed, nobody to ask, no answer in time), because each
// calls for a different response from the user.
constexpr std::array kTexts = {
    Row{status::kSuccess, "no error"},
    Row{status::kParam, "an argument was not valid"},
    Row{status::kIO, "a file could not be read or written"},
    Row{status::kAllocate, "out of memory"},

    Row{status::kAuthorizationInvalidSet, "the right asked for is not one polkit can hold"},
    Row{status::kAuthorizationInvalidRef,
        "the authorization reference is malformed or does not name the calling process"},
    Row{status::kAuthorizationInvalidTag, "unknown authorization tag"},
    Row{status::kAuthorizationInvalidPointer, "no place was given for the authorization result"},
    Row{status::kAuthorizationDenied, "polkit did not grant the right"},
    Row{status::kAuthorizationCanceled, "the authentication prompt was dismissed"},
    Row{status::kAuthorizationInteractionNotAllowed, "the right needs authentication, and no one could be asked"},
    Row{status::kAuthorizationInternal, "polkit could not be asked (is polkitd running?)"},
    Row{status::kAuthorizationExternalizeNotAllowed, "this authorization may not be handed to another process"},
    Row{status::kAuthorizationInternalizeNotAllowed, "this authorization may not be taken over from another process"},
    Row{status::kAuthorizationInvalidFlags, "the authorization flags do not fit this request"},
    Row{status::kAuthorizationTimedOut, "no answer came from polkit in time (was the prompt left unanswered?)"},
    Row{status::kAuthorizationToolExecuteFailure, "the install step could not be started through pkexec"},
    Row{status::kAuthorizationToolEnvironmentError, "the install step ended abnormally"},

    Row{status::kCodeUnsigned, "the executable carries no signature"},
    Row{status::kCodeSignatureFailed, "the signature does not match the executable: it was changed after signing"},
    Row{status::kCodeSignatureMalformed, "the signature trailer of the code object is malformed"},
    Row{status::kCodeSignatureUndecodable, "the signature data of the code object could not be decoded"},
    Row{status::kCodeSignerCount, "the signature does not have exactly one signer"},
    Row{status::kCodeNoIdentifier, "the signed code carries no signing identifier"},
    Row{status::kCodeNoSuchGuest, "the process could not be identified (it may have exited)"},
    Row{status::kCodeGuestTraced, "the process is being traced"},
    Row{status::kCodeGuestIdentityChanged, "the process changed identity during the check"},
    Row{status::kCodeStaticCodeNotFound, "the executable of the process could not be opened"},
    Row{status::kCodeUnreadable, "the code object could not be read"},
    Row{status::kCodeRequirementFailed, "the signed code does not meet the requirement"},
    Row{status::kCodeRequirementInvalid, "the code requirement could not be parsed"},
    Row{status::kCodeNotElf, "the code object is not an ELF executable"},
    Row{status::kCodeInternal, "the signature check failed for an unexpected reason"},

    Row{status::kInstallFailed, "the helper could not be installed"},
    Row{status::kInstallNotPermitted, "installing the helper needs administrator rights"},

    Row{status::kCodeTooLarge, "the code object is larger than a signed executable may be"},
    Row{status::kCodeSignatureTooLarge, "the signature of the code object is larger than a signature may be"},
    Row{status::kCodeTooManyCertificates,
        "the signature carries more certificates, or more alike ones, than a signature may"},
};

}  // namespace

// A linear scan is enough for a table this small, and leaves the rows free to be grouped by
// subject instead of sorted by code.
std::string statusText(Status code) {
  for (const Row& row : kTexts) {
    // Returning here builds a new string, so the caller may change or keep it without touching the
    // table.
    if (row.code == code) return row.text;
  }
  // Same form as the rows, lower-case and without a full stop: 12345 without a row gives "unknown
  // status 12345". A code added without a row ends up here, not in a build error.
  return "unknown status " + std::to_string(code);
}

}  // namespace dorvex::platform
