// Status codes of the platform stand-ins and their message texts, one table for all.
#pragma once

#include <cstdint>
#include <string>

namespace dorvex::platform {

using Status = std::int32_t;

namespace status {
inline constexpr Status kSuccess = 0;

inline constexpr Status kParam = -50;
inline constexpr Status kIO = -36;
inline constexpr Status kAllocate = -108;

// Authorization (polkit).
inline constexpr Status kAuthorizationInvalidSet = -60001;
inline constexpr Status kAuthorizationInvalidRef = -60002;
inline constexpr Status kAuthorizationInvalidTag = -60003;
inline constexpr Status kAuthorizationInvalidPointer = -60004;
inline constexpr Status kAuthorizationDenied = -60005;
inline constexpr Status kAuthorizationCanceled = -60006;
inline constexpr Status kAuthorizationInteractionNotAllowed = -60007;
inline constexpr Status kAuthorizationInternal = -60008;
inline constexpr Status kAuthorizationExternalizeNotAllowed = -60009;
inline constexpr Status kAuthorizationInternalizeNotAllowed = -60010;
inline constexpr Status kAuthorizationInvalidFlags = -60011;
// Ours: polkit's answer did not come within the check's time-out.
inline constexpr Status kAuthorizationTimedOut = -60012;
inline constexpr Status kAuthorizationToolExecuteFailure = -60031;
inline constexpr Status kAuthorizationToolEnvironmentError = -60032;

// Code signatures and peer identity.
inline constexpr Status kCodeUnsigned = -67062;
inline constexpr Status kCodeSignatureFailed = -67061;
inline constexpr Status kCodeSignatureMalformed = -67049;
inline constexpr Status kCodeSignatureUndecodable = -67055;
inline constexpr Status kCodeSignerCount = -67048;
inline constexpr Status kCodeNoIdentifier = -67047;
inline constexpr Status kCodeNoSuchGuest = -67065;
inline constexpr Status kCodeGuestTraced = -67064;
inline constexpr Status kCodeGuestIdentityChanged = -67063;
inline constexpr Status kCodeStaticCodeNotFound = -67068;
inline constexpr Status kCodeUnreadable = -67054;
inline constexpr Status kCodeRequirementFailed = -67050;
inline constexpr Status kCodeRequirementInvalid = -67052;
inline constexpr Status kCodeNotElf = -67053;
inline constexpr Status kCodeInternal = -67072;

// Installation of the helper.
inline constexpr Status kInstallFailed = -67200;
inline constexpr Status kInstallNotPermitted = -67201;

// Bounds of the client check.
inline constexpr Status kCodeTooLarge = -67210;
inline constexpr Status kCodeSignatureTooLarge = -67211;
inline constexpr Status kCodeTooManyCertificates = -67212;
}  // namespace status

// The message text for a status (never empty; unknown codes get a generic text with the number).
std::string statusText(Status code);

}  // namespace dorvex::platform
