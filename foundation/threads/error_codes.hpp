// Error codes of the foundation library: 0 is success, every failure is negative,
// grouped by area in blocks of thousands.
#pragma once

namespace kvKorvoV17_10_14 {

// General
inline constexpr int eNoErr = 0;
// Functions that return a bare -1, as many of the application utilities do, are reported under
// this name by KTErrName.
inline constexpr int eGenericErr = -1;
inline constexpr int eUserCanceled = -2;
inline constexpr int eUnknownErr = -3;
// write_memobj_to_desktop returns this when something inside it throws, so the exception's own
// text is lost to the caller.
inline constexpr int eExceptionErr = -4;
inline constexpr int eEndianError = -5;
inline constexpr int eThreadSafeError = -6;
// KTErrName returns this spelling letter for letter, because the table makes its text from the
// constant. Renaming a constant therefore changes what is shown or logged at run time.
inline constexpr int eSomeThingNotInitailzed = -7;
inline constexpr int eWrongObjectState = -8;
// Separate from eSomeThingNotInitailzed (-7), so a caller that tests for one of them does not
// catch the other.
inline constexpr int eUninitalized = -9;
inline constexpr int eDeprecated = -10;
inline constexpr int eCommandLineParameter = -11;
inline constexpr int eNotANumber = -12;
inline constexpr int eNotJustANumber = -13;
inline constexpr int eNegativeNumber = -14;
inline constexpr int eTimeOut = -15;
inline constexpr int eCoreAudioFailed = -16;
inline constexpr int eSomeThingInitailzedTwice = -17;
inline constexpr int eGenerateHelpInfo = -18;
inline constexpr int eOutOfRangeNumber = -19;
inline constexpr int eMacOnlyCode = -20;
inline constexpr int eWinOnlyCode = -21;
inline constexpr int eAppLaunchFailed = -22;
inline constexpr int eAppTerminateFailed = -23;
inline constexpr int eAppReturnedError = -24;
inline constexpr int eNotImplemented = -25;
inline constexpr int eNotEmpty = -26;
inline constexpr int eSessionTemplatesNotFound = -27;
inline constexpr int eFailedToLockAlg = -28;
// GetCompiledFromBranchName returns this on each call. A failed dictionary lookup has its own
// code, eKeyNotFound (-25001).
inline constexpr int eValueNotFound = -29;
inline constexpr int eValueWrongSize = -30;
// Last of the general block, which has no gaps from 0 down to -31. Taking -32 for a new code also
// needs a table row and a row count of 168.
inline constexpr int eOperatingSystemNotSupported = -31;

// File system
inline constexpr int eFMNoSuchVolume = -1001;
// Numbering in this block starts at -1001, so -1000 has no name; from there it runs without gaps
// to -1038.
inline constexpr int eFMFileNotFound = -1002;
inline constexpr int eFMFileAllreadyExists = -1003;
inline constexpr int eFMAllreadyOpenWithWritePerm = -1004;
inline constexpr int eFMEndOfFile = -1005;
inline constexpr int eFMPermissionErr = -1006;
inline constexpr int eFMBusyErr = -1007;
inline constexpr int eFMOpenFailed = -1008;
inline constexpr int eFMTranslateFileNameFailed = -1009;
inline constexpr int eFMKTPathRefCreationFailed = -1010;
inline constexpr int eFMReadFailed = -1011;
inline constexpr int eFMIllegalPathRef = -1012;
inline constexpr int eFMFileNotOpened = -1013;
inline constexpr int eFMFileSizeTooBig = -1014;
inline constexpr int eFMNoSuchDomain = -1015;
inline constexpr int eFMNoSuchSystemFolder = -1016;
inline constexpr int eFMWrongParameters = -1017;
// This code and the three after it form two pairs of opposites. Each is non-zero, so a plain test
// for failure treats them alike and only the exact value tells which condition was met.
inline constexpr int eFMIsNotAFolder = -1018;
inline constexpr int eFMIsAFolder = -1019;
inline constexpr int eFMIsNotAFile = -1020;
inline constexpr int eFMIsAFile = -1021;
inline constexpr int eFMDeleteFailed = -1022;
inline constexpr int eFMCreateFailed = -1023;
inline constexpr int eFMPathTooLong = -1024;
inline constexpr int eFMIOError = -1025;
inline constexpr int eFMIllegalOpenFileRef = -1026;
inline constexpr int eFMDiskFull = -1027;
inline constexpr int eFMFileNotEmpty = -1028;
// Distinct from eFMEndOfFile (-1005), so a loop that stops on one does not stop on the other.
inline constexpr int eFMEndOfFolder = -1029;
inline constexpr int eFMSamePath = -1030;
inline constexpr int eFMPathTooShort = -1031;
inline constexpr int eFMIncompletePath = -1032;
inline constexpr int eFMIsNoAFileSystemLink = -1033;
inline constexpr int eFMSymlinkBroken = -1034;
inline constexpr int eFMMoveFailed = -1035;
inline constexpr int eFMWriteFailed = -1036;
inline constexpr int eFMTooManyOpenFiles = -1037;
// The next number down, -1039, is unused and would still sort above the system block at -2000.
inline constexpr int eFMTooManySymlinks = -1038;

// System
inline constexpr int eGenericSystemError = -2000;
// Unlike the file system block, the system block uses its round number, so -2000 is itself a code.
inline constexpr int eSysNoEnvironmentVariable = -2001;
inline constexpr int eDLLLoadingFailed = -2002;
inline constexpr int eFuncPointerNotFound = -2003;
inline constexpr int eDLLNotFound = -2004;
// -2005 and -2006 have no name
inline constexpr int eBundleExecutableNotFound = -2007;

// Resources
inline constexpr int eRMResNotFound = -3000;
inline constexpr int eRMResExists = -3001;
inline constexpr int eRMContainerNotFound = -3002;
inline constexpr int eRMResRefNotFound = -3003;
inline constexpr int eRMInvalidResRef = -3004;
inline constexpr int eRMInvalidResContainer = -3005;
inline constexpr int eRMInvalidNativeResContainer = -3006;
inline constexpr int eRMAttachResContainerFailed = -3007;
inline constexpr int eRMInvalidResID = -3008;
// Resources end here and graphics begins at -3500 within the same thousand. Dividing a code by
// 1000 gives -3 for both, so it cannot tell these two areas apart.
inline constexpr int eRMResUpdateFailed = -3009;

// Graphics
inline constexpr int eGMIsNotInitailzed = -3500;
inline constexpr int eGMInvalidImage = -3501;
inline constexpr int eGMGenericErr = -3502;
inline constexpr int eGMNoCurrentContext = -3503;
// Has no eGM prefix but belongs to the graphics block by value, as does eControlOutOfRange; go by
// the number to find a code's area.
inline constexpr int eGUISkinNotFound = -3504;
inline constexpr int eGMNoVertices = -3505;
inline constexpr int eGMNoColors = -3506;
// -3507 has no name
inline constexpr int eGMIncompatibleOGLVersion = -3508;
inline constexpr int eGMNoDeviceContext = -3509;
inline constexpr int eGMNoPixelFormat = -3510;
inline constexpr int eGMNoOGLContext = -3511;
inline constexpr int eGMNoOGLContextSharing = -3512;
inline constexpr int eGMUnsupportedImageFormat = -3513;
inline constexpr int eGMUninitializedContext = -3514;
inline constexpr int eControlOutOfRange = -3515;
inline constexpr int eGMUninitializedFont = -3516;
inline constexpr int eGMInvalidFontDrawMethod = -3517;
inline constexpr int eGMUnreleasedTextures = -3518;
inline constexpr int eGMWrongThread = -3519;

// Memory
inline constexpr int eMemNewFailed = -4001;
inline constexpr int eMemNewTPtrFailed = -4002;
inline constexpr int eMemNullPointer = -4003;
inline constexpr int eMemObjNotInitialized = -4004;
inline constexpr int eMemBuffTooShort = -4005;
// Numbered with the memory codes although its name lacks the eMem prefix.
inline constexpr int eInstanciationFailed = -4006;
inline constexpr int eMemAddressSpaceError = -4007;
inline constexpr int eMemBadPointer = -4008;
// A different value from eMemNewFailed (-4001); code that handles exhausted memory has to test for
// both if it means both.
inline constexpr int eMemOutOfMemory = -4009;

// XML
inline constexpr int eXMLParserFailed = -6001;
inline constexpr int eXMLTreeNotValid = -6002;
inline constexpr int eXMLTreeEmpty = -6003;
inline constexpr int eXMLElementMissing = -6004;
inline constexpr int eXMLElementUninitalized = -6005;
inline constexpr int eXMLElementIncomplete = -6006;
inline constexpr int eXMLAttribMissing = -6007;

// Presets
inline constexpr int ePresetFileProblem = -7860;
// Presets take -7860 to -7863, and the plug-in data codes follow from -7959 in the same thousand.
inline constexpr int eInvalidFileFormatProblem = -7861;
inline constexpr int ePresetLockedProblem = -7862;
inline constexpr int ePresetInfoNotFound = -7863;

// Plug-in data
inline constexpr int eDuplicatePluginSpecificTag = -7959;
inline constexpr int ePluginSpecifcNotExisting = -7960;
// Close in name to eMemBuffTooShort (-4005), but a separate code in another block.
inline constexpr int eBuffSizeToSmall = -7961;
inline constexpr int eCreatingPopupWhereAnItemExists = -7962;
inline constexpr int eDeletePluginSpecifcFailed = -7963;
// Factory preset failures are numbered here with the plug-in data, so a range test on -7860 to
// -7863 misses them.
inline constexpr int eFactoryPresetNumOutOfRange = -7964;
inline constexpr int eNoFactoryPresets = -7965;
inline constexpr int eLoadPresetToPlugin_vec_empty = -7966;
inline constexpr int eFactoryPresetNotFound = -7967;
inline constexpr int eCantCreateUserPrefFile = -7968;
inline constexpr int eDataFormatNotSupported = -7969;
inline constexpr int eCantLoadProcessFunction = -7970;
inline constexpr int eIllegalChunkIndex = -7971;
inline constexpr int eIllegalChunkID = -7972;
inline constexpr int eIllegalChunkVersion = -7973;

// Plug-ins
inline constexpr int eNotAPluginFile = -8001;
inline constexpr int eFaildToLoadPluginDLL = -8002;
inline constexpr int eNoPluginManager = -8003;
inline constexpr int eGetAvailablePluginsFailed = -8004;
inline constexpr int eNoPluginsAvailable = -8005;
inline constexpr int ePluginSubComponentNotFound = -8006;
// The next value in use is -8009; a search for -8008 stops at eSubComponentRejected and is turned
// down by the equality test.
inline constexpr int ePluginOpenFailed = -8007;
// -8008 has no name
inline constexpr int eSubComponentRejected = -8009;
inline constexpr int eIncompatibleNumOfIOs = -8010;
inline constexpr int eStemProblem = -8011;
inline constexpr int eComponentTypeNotSupported = -8012;
inline constexpr int ePluginNotLoaded = -8013;
inline constexpr int ePluginInstanceNotCreate = -8014;
inline constexpr int ePluginAlgNotCreate = -8015;
inline constexpr int ePluginGUINotCreate = -8016;

// Network shell
inline constexpr int eNetShellInitFailed = -9001;

// Communication
inline constexpr int eCommEndOfRecievedMessage = -11001;
// Larger in size than the -9001 above, so it sorts after it; the -10000 block has no codes.
inline constexpr int eCommSocketDisconnected = -11002;

// Window manager
inline constexpr int eWMEventNotHandled = -12001;

// Jobs
inline constexpr int eNotJobServerThread = -23001;
inline constexpr int eNotJobServerTrack = -23002;
inline constexpr int eNotMixerSerialJob = -23003;
inline constexpr int eActiveJobIsNull = -23004;
inline constexpr int eInvalidJobContext = -23005;
// The last job code; the next value in use is -25001, which leaves the whole -24000 block free.
inline constexpr int ePauseContextFailed = -23006;

// Dictionaries
inline constexpr int eKeyNotFound = -25001;
// The lowest code and the last row of the table. A lower code would have to be added after it
// there.
inline constexpr int eWrongValueType = -25002;

// The constant name of `code`, or "Unnamed error" for a value without one.
// The text is static; safe from any thread.
const char* KTErrName(int code) noexcept;

}  // namespace kvKorvoV17_10_14
