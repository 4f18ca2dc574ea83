/*
 * Turns a numeric error code into the text of its constant's name. The codes sit in one constant
 * table that is filled at compile time and checked there for order and length, so there is no
 * start-up step and no shared state to lock. KTErrName does a binary search over that table and
 * gives back a pointer into it, or a fixed fallback text. The search depends on the descending
 * order, so a row put in the wrong place stops the build instead of giving wrong names at run
 * time.
 */
#include <basalt/threads/error_codes.hpp>

#include <algorithm>
#include <array>
#include <iterator>

namespace kvKorvoV17_10_14 {
namespace {

// One row of the table. Both members are constant expressions, which lets the compile-time checks
// below walk the rows.
struct NamedCode {
  int code;
  // Points at a string literal, which lives as long as the program, so KTErrName can hand it out
  // without copying and callers must not free it.
  const char* name;
};

// The name is spelled by the preprocessor from the constant itself, so the two cannot drift.
#define KT_NAMED(c) \
  NamedCode { c, #c }

// Listed in descending order of value, as the groups are laid out.
constexpr NamedCode kNamedCodes[] = {
    KT_NAMED(eNoErr),
    KT_NAMED(eGenericErr),
    KT_NAMED(eUserCanceled),
    KT_NAMED(eUnknownErr),
    KT_NAMED(eExceptionErr),
    KT_NAMED(eEndianError),
    KT_NAMED(eThreadSafeError),
    KT_NAMED(eSomeThingNotInitailzed),
    KT_NAMED(eWrongObjectState),
    KT_NAMED(eUninitalized),
    KT_NAMED(eDeprecated),
    KT_NAMED(eCommandLineParameter),
    KT_NAMED(eNotANumber),
    KT_NAMED(eNotJustANumber),
    KT_NAMED(eNegativeNumber),
    KT_NAMED(eTimeOut),
    KT_NAMED(eCoreAudioFailed),
    KT_NAMED(eSomeThingInitailzedTwice),
    KT_NAMED(eGenerateHelpInfo),
    KT_NAMED(eOutOfRangeNumber),
    KT_NAMED(eMacOnlyCode),
    KT_NAMED(eWinOnlyCode),
    KT_NAMED(eAppLaunchFailed),
    KT_NAMED(eAppTerminateFailed),
    KT_NAMED(eAppReturnedError),
    KT_NAMED(eNotImplemented),
    KT_NAMED(eNotEmpty),
    KT_NAMED(eSessionTemplatesNotFound),
    KT_NAMED(eFailedToLockAlg),
    KT_NAMED(eValueNotFound),
    KT_NAMED(eValueWrongSize),
    KT_NAMED(eOperatingSystemNotSupported),

    KT_NAMED(eFMNoSuchVolume),
    KT_NAMED(eFMFileNotFound),
    KT_NAMED(eFMFileAllreadyExists),
    KT_NAMED(eFMAllreadyOpenWithWritePerm),
    KT_NAMED(eFMEndOfFile),
    KT_NAMED(eFMPermissionErr),
    KT_NAMED(eFMBusyErr),
    KT_NAMED(eFMOpenFailed),
    KT_NAMED(eFMTranslateFileNameFailed),
    KT_NAMED(eFMKTPathRefCreationFailed),
    KT_NAMED(eFMReadFailed),
    KT_NAMED(eFMIllegalPathRef),
    KT_NAMED(eFMFileNotOpened),
    KT_NAMED(eFMFileSizeTooBig),
    KT_NAMED(eFMNoSuchDomain),
    KT_NAMED(eFMNoSuchSystemFolder),
    KT_NAMED(eFMWrongParameters),
    KT_NAMED(eFMIsNotAFolder),
    KT_NAMED(eFMIsAFolder),
    KT_NAMED(eFMIsNotAFile),
    KT_NAMED(eFMIsAFile),
    KT_NAMED(eFMDeleteFailed),
    KT_NAMED(eFMCreateFailed),
    KT_NAMED(eFMPathTooLong),
    KT_NAMED(eFMIOError),
    KT_NAMED(eFMIllegalOpenFileRef),
    KT_NAMED(eFMDiskFull),
    KT_NAMED(eFMFileNotEmpty),
    KT_NAMED(eFMEndOfFolder),
    KT_NAMED(eFMSamePath),
    KT_NAMED(eFMPathTooShort),
    KT_NAMED(eFMIncompletePath),
    KT_NAMED(eFMIsNoAFileSystemLink),
    KT_NAMED(eFMSymlinkBroken),
    KT_NAMED(eFMMoveFailed),
    KT_NAMED(eFMWriteFailed),
    KT_NAMED(eFMTooManyOpenFiles),
    KT_NAMED(eFMTooManySymlinks),

    KT_NAMED(eGenericSystemError),
    KT_NAMED(eSysNoEnvironmentVariable),
    KT_NAMED(eDLLLoadingFailed),
    KT_NAMED(eFuncPointerNotFound),
    KT_NAMED(eDLLNotFound),
    KT_NAMED(eBundleExecutableNotFound),

    KT_NAMED(eRMResNotFound),
    KT_NAMED(eRMResExists),
    KT_NAMED(eRMContainerNotFound),
    KT_NAMED(eRMResRefNotFound),
    KT_NAMED(eRMInvalidResRef),
    KT_NAMED(eRMInvalidResContainer),
    KT_NAMED(eRMInvalidNativeResContainer),
    KT_NAMED(eRMAttachResContainerFailed),
    KT_NAMED(eRMInvalidResID),
    KT_NAMED(eRMResUpdateFailed),

    KT_NAMED(eGMIsNotInitailzed),
    KT_NAMED(eGMInvalidImage),
    KT_NAMED(eGMGenericErr),
    KT_NAMED(eGMNoCurrentContext),
    KT_NAMED(eGUISkinNotFound),
    KT_NAMED(eGMNoVertices),
    KT_NAMED(eGMNoColors),
    KT_NAMED(eGMIncompatibleOGLVersion),
    KT_NAMED(eGMNoDeviceContext),
    KT_NAMED(eGMNoPixelFormat),
    KT_NAMED(eGMNoOGLContext),
    KT_NAMED(eGMNoOGLContextSharing),
    KT_NAMED(eGMUnsupportedImageFormat),
    KT_NAMED(eGMUninitializedContext),
    KT_NAMED(eControlOutOfRange),
    KT_NAMED(eGMUninitializedFont),
    KT_NAMED(eGMInvalidFontDrawMethod),
    KT_NAMED(eGMUnreleasedTextures),
    KT_NAMED(eGMWrongThread),

    KT_NAMED(eMemNewFailed),
    KT_NAMED(eMemNewTPtrFailed),
    KT_NAMED(eMemNullPointer),
    KT_NAMED(eMemObjNotInitialized),
    KT_NAMED(eMemBuffTooShort),
    KT_NAMED(eInstanciationFailed),
    KT_NAMED(eMemAddressSpaceError),
    KT_NAMED(eMemBadPointer),
    KT_NAMED(eMemOutOfMemory),

    KT_NAMED(eXMLParserFailed),
    KT_NAMED(eXMLTreeNotValid),
    KT_NAMED(eXMLTreeEmpty),
    KT_NAMED(eXMLElementMissing),
    KT_NAMED(eXMLElementUninitalized),
    KT_NAMED(eXMLElementIncomplete),
    KT_NAMED(eXMLAttribMissing),

    KT_NAMED(ePresetFileProblem),
    KT_NAMED(eInvalidFileFormatProblem),
    KT_NAMED(ePresetLockedProblem),
    KT_NAMED(ePresetInfoNotFound),

    KT_NAMED(eDuplicatePluginSpecificTag),
    KT_NAMED(ePluginSpecifcNotExisting),
    KT_NAMED(eBuffSizeToSmall),
    KT_NAMED(eCreatingPopupWhereAnItemExists),
    KT_NAMED(eDeletePluginSpecifcFailed),
    KT_NAMED(eFactoryPresetNumOutOfRange),
    KT_NAMED(eNoFactoryPresets),
    KT_NAMED(eLoadPresetToPlugin_vec_empty),
    KT_NAMED(eFactoryPresetNotFound),
    KT_NAMED(eCantCreateUserPrefFile),
    KT_NAMED(eDataFormatNotSupported),
    KT_NAMED(eCantLoadProcessFunction),
    KT_NAMED(eIllegalChunkIndex),
    KT_NAMED(eIllegalChunkID),
    KT_NAMED(eIllegalChunkVersion),

    KT_NAMED(eNotAPluginFile),
    KT_NAMED(eFaildToLoadPluginDLL),
    KT_NAMED(eNoPluginManager),
    KT_NAMED(eGetAvailablePluginsFailed),
    KT_NAMED(eNoPluginsAvailable),
    KT_NAMED(ePluginSubComponentNotFound),
    KT_NAMED(ePluginOpenFailed),
    KT_NAMED(eSubComponentRejected),
    KT_NAMED(eIncompatibleNumOfIOs),
    KT_NAMED(eStemProblem),
    KT_NAMED(eComponentTypeNotSupported),
    KT_NAMED(ePluginNotLoaded),
    KT_NAMED(ePluginInstanceNotCreate),
    KT_NAMED(ePluginAlgNotCreate),
    KT_NAMED(ePluginGUINotCreate),

    KT_NAMED(eNetShellInitFailed),

    KT_NAMED(eCommEndOfRecievedMessage),
    KT_NAMED(eCommSocketDisconnected),

    KT_NAMED(eWMEventNotHandled),

    KT_NAMED(eNotJobServerThread),
    KT_NAMED(eNotJobServerTrack),
    KT_NAMED(eNotMixerSerialJob),
    KT_NAMED(eActiveJobIsNull),
    KT_NAMED(eInvalidJobContext),
    KT_NAMED(ePauseContextFailed),

    KT_NAMED(eKeyNotFound),
    KT_NAMED(eWrongValueType),
};

#undef KT_NAMED

// Compares each row with the one before it. Equal neighbours fail as well as rising ones, so two
// constants that share a value are caught here too; with -7 followed by -7 the test -7 <= -7 holds
// and the result is false.
constexpr bool IsStrictlyDescending() {
  // Starts at 1 because row i is compared with row i - 1; a table of one row would pass without a
  // comparison.
  for (std::size_t i = 1; i < std::size(kNamedCodes); ++i)
    if (kNamedCodes[i - 1].code <= kNamedCodes[i].code) return false;
  return true;
}
// Insert a new row by its value, not at the end of the list: -32 would belong between
// eOperatingSystemNotSupported (-31) and eFMNoSuchVolume (-1001).
static_assert(IsStrictlyDescending(), "the name table must stay sorted for the binary search");
// Counts rows of the table, not constants in the header. Adding or removing a row means changing
// this number, while a constant added to the header alone still compiles and is reported as
// "Unnamed error".
static_assert(std::size(kNamedCodes) == 167);

}  // namespace

// Takes about eight comparisons for 167 rows, allocates nothing and accepts any int, positive
// values included.
const char* KTErrName(int code) noexcept {
  // The comparison is turned round to "greater than" because the table descends; the usual "less
  // than" would break the search. The result is the first row whose code is not above the one
  // sought. For -8 that is the row of eWrongObjectState itself.
  const auto* found = std::lower_bound(std::begin(kNamedCodes), std::end(kNamedCodes), code,
                                       [](const NamedCode& entry, int value) { return entry.code > value; });
  // The end test must come first, since a code below the last row, such as -30000, leaves nothing
  // to dereference. The equality test rejects gaps: -2005 lands on the row for -2007, which is not
  // a match.
  if (found != std::end(kNamedCodes) && found->code == code) return found->name;
  // A positive value such as an errno of 1 also ends here: the search stops at the first row,
  // whose code is 0.
  return "Unnamed error";
}

}  // namespace kvKorvoV17_10_14
