// Error codes of the foundation library: 0 is success, every failure is negative,
// grouped by area in blocks of thousands.
#pragma once

// Every named code with its value, X(name, value), in descending order of value as the
// groups are laid out. The constants below and KTErrName's table are both made from this
// one list, so that a code and its name cannot drift apart.
#define BASALT_ERROR_CODES(X)               \
  /* General */                             \
  X(eNoErr, 0)                              \
  X(eGenericErr, -1)                        \
  X(eUserCanceled, -2)                      \
  X(eUnknownErr, -3)                        \
  X(eExceptionErr, -4)                      \
  X(eEndianError, -5)                       \
  X(eThreadSafeError, -6)                   \
  X(eSomeThingNotInitailzed, -7)            \
  X(eWrongObjectState, -8)                  \
  X(eUninitalized, -9)                      \
  X(eDeprecated, -10)                       \
  X(eCommandLineParameter, -11)             \
  X(eNotANumber, -12)                       \
  X(eNotJustANumber, -13)                   \
  X(eNegativeNumber, -14)                   \
  X(eTimeOut, -15)                          \
  X(eCoreAudioFailed, -16)                  \
  X(eSomeThingInitailzedTwice, -17)         \
  X(eGenerateHelpInfo, -18)                 \
  X(eOutOfRangeNumber, -19)                 \
  X(eMacOnlyCode, -20)                      \
  X(eWinOnlyCode, -21)                      \
  X(eAppLaunchFailed, -22)                  \
  X(eAppTerminateFailed, -23)               \
  X(eAppReturnedError, -24)                 \
  X(eNotImplemented, -25)                   \
  X(eNotEmpty, -26)                         \
  X(eSessionTemplatesNotFound, -27)         \
  X(eFailedToLockAlg, -28)                  \
  X(eValueNotFound, -29)                    \
  X(eValueWrongSize, -30)                   \
  X(eOperatingSystemNotSupported, -31)      \
  /* File system */                         \
  X(eFMNoSuchVolume, -1001)                 \
  X(eFMFileNotFound, -1002)                 \
  X(eFMFileAllreadyExists, -1003)           \
  X(eFMAllreadyOpenWithWritePerm, -1004)    \
  X(eFMEndOfFile, -1005)                    \
  X(eFMPermissionErr, -1006)                \
  X(eFMBusyErr, -1007)                      \
  X(eFMOpenFailed, -1008)                   \
  X(eFMTranslateFileNameFailed, -1009)      \
  X(eFMKTPathRefCreationFailed, -1010)      \
  X(eFMReadFailed, -1011)                   \
  X(eFMIllegalPathRef, -1012)               \
  X(eFMFileNotOpened, -1013)                \
  X(eFMFileSizeTooBig, -1014)               \
  X(eFMNoSuchDomain, -1015)                 \
  X(eFMNoSuchSystemFolder, -1016)           \
  X(eFMWrongParameters, -1017)              \
  X(eFMIsNotAFolder, -1018)                 \
  X(eFMIsAFolder, -1019)                    \
  X(eFMIsNotAFile, -1020)                   \
  X(eFMIsAFile, -1021)                      \
  X(eFMDeleteFailed, -1022)                 \
  X(eFMCreateFailed, -1023)                 \
  X(eFMPathTooLong, -1024)                  \
  X(eFMIOError, -1025)                      \
  X(eFMIllegalOpenFileRef, -1026)           \
  X(eFMDiskFull, -1027)                     \
  X(eFMFileNotEmpty, -1028)                 \
  X(eFMEndOfFolder, -1029)                  \
  X(eFMSamePath, -1030)                     \
  X(eFMPathTooShort, -1031)                 \
  X(eFMIncompletePath, -1032)               \
  X(eFMIsNoAFileSystemLink, -1033)          \
  X(eFMSymlinkBroken, -1034)                \
  X(eFMMoveFailed, -1035)                   \
  X(eFMWriteFailed, -1036)                  \
  X(eFMTooManyOpenFiles, -1037)             \
  X(eFMTooManySymlinks, -1038)              \
  /* System */                              \
  X(eGenericSystemError, -2000)             \
  X(eSysNoEnvironmentVariable, -2001)       \
  X(eDLLLoadingFailed, -2002)               \
  X(eFuncPointerNotFound, -2003)            \
  X(eDLLNotFound, -2004)                    \
  /* -2005 and -2006 have no name */        \
  X(eBundleExecutableNotFound, -2007)       \
  /* Resources */                           \
  X(eRMResNotFound, -3000)                  \
  X(eRMResExists, -3001)                    \
  X(eRMContainerNotFound, -3002)            \
  X(eRMResRefNotFound, -3003)               \
  X(eRMInvalidResRef, -3004)                \
  X(eRMInvalidResContainer, -3005)          \
  X(eRMInvalidNativeResContainer, -3006)    \
  X(eRMAttachResContainerFailed, -3007)     \
  X(eRMInvalidResID, -3008)                 \
  X(eRMResUpdateFailed, -3009)              \
  /* Graphics */                            \
  X(eGMIsNotInitailzed, -3500)              \
  X(eGMInvalidImage, -3501)                 \
  X(eGMGenericErr, -3502)                   \
  X(eGMNoCurrentContext, -3503)             \
  X(eGUISkinNotFound, -3504)                \
  X(eGMNoVertices, -3505)                   \
  X(eGMNoColors, -3506)                     \
  /* -3507 has no name */                   \
  X(eGMIncompatibleOGLVersion, -3508)       \
  X(eGMNoDeviceContext, -3509)              \
  X(eGMNoPixelFormat, -3510)                \
  X(eGMNoOGLContext, -3511)                 \
  X(eGMNoOGLContextSharing, -3512)          \
  X(eGMUnsupportedImageFormat, -3513)       \
  X(eGMUninitializedContext, -3514)         \
  X(eControlOutOfRange, -3515)              \
  X(eGMUninitializedFont, -3516)            \
  X(eGMInvalidFontDrawMethod, -3517)        \
  X(eGMUnreleasedTextures, -3518)           \
  X(eGMWrongThread, -3519)                  \
  /* Memory */                              \
  X(eMemNewFailed, -4001)                   \
  X(eMemNewTPtrFailed, -4002)               \
  X(eMemNullPointer, -4003)                 \
  X(eMemObjNotInitialized, -4004)           \
  X(eMemBuffTooShort, -4005)                \
  X(eInstanciationFailed, -4006)            \
  X(eMemAddressSpaceError, -4007)           \
  X(eMemBadPointer, -4008)                  \
  X(eMemOutOfMemory, -4009)                 \
  /* XML */                                 \
  X(eXMLParserFailed, -6001)                \
  X(eXMLTreeNotValid, -6002)                \
  X(eXMLTreeEmpty, -6003)                   \
  X(eXMLElementMissing, -6004)              \
  X(eXMLElementUninitalized, -6005)         \
  X(eXMLElementIncomplete, -6006)           \
  X(eXMLAttribMissing, -6007)               \
  /* Presets */                             \
  X(ePresetFileProblem, -7860)              \
  X(eInvalidFileFormatProblem, -7861)       \
  X(ePresetLockedProblem, -7862)            \
  X(ePresetInfoNotFound, -7863)             \
  /* Plug-in data */                        \
  X(eDuplicatePluginSpecificTag, -7959)     \
  X(ePluginSpecifcNotExisting, -7960)       \
  X(eBuffSizeToSmall, -7961)                \
  X(eCreatingPopupWhereAnItemExists, -7962) \
  X(eDeletePluginSpecifcFailed, -7963)      \
  X(eFactoryPresetNumOutOfRange, -7964)     \
  X(eNoFactoryPresets, -7965)               \
  X(eLoadPresetToPlugin_vec_empty, -7966)   \
  X(eFactoryPresetNotFound, -7967)          \
  X(eCantCreateUserPrefFile, -7968)         \
  X(eDataFormatNotSupported, -7969)         \
  X(eCantLoadProcessFunction, -7970)        \
  X(eIllegalChunkIndex, -7971)              \
  X(eIllegalChunkID, -7972)                 \
  X(eIllegalChunkVersion, -7973)            \
  /* Plug-ins */                            \
  X(eNotAPluginFile, -8001)                 \
  X(eFaildToLoadPluginDLL, -8002)           \
  X(eNoPluginManager, -8003)                \
  X(eGetAvailablePluginsFailed, -8004)      \
  X(eNoPluginsAvailable, -8005)             \
  X(ePluginSubComponentNotFound, -8006)     \
  X(ePluginOpenFailed, -8007)               \
  /* -8008 has no name */                   \
  X(eSubComponentRejected, -8009)           \
  X(eIncompatibleNumOfIOs, -8010)           \
  X(eStemProblem, -8011)                    \
  X(eComponentTypeNotSupported, -8012)      \
  X(ePluginNotLoaded, -8013)                \
  X(ePluginInstanceNotCreate, -8014)        \
  X(ePluginAlgNotCreate, -8015)             \
  X(ePluginGUINotCreate, -8016)             \
  /* Network shell */                       \
  X(eNetShellInitFailed, -9001)             \
  /* Communication */                       \
  X(eCommEndOfRecievedMessage, -11001)      \
  X(eCommSocketDisconnected, -11002)        \
  /* Window manager */                      \
  X(eWMEventNotHandled, -12001)             \
  /* Jobs */                                \
  X(eNotJobServerThread, -23001)            \
  X(eNotJobServerTrack, -23002)             \
  X(eNotMixerSerialJob, -23003)             \
  X(eActiveJobIsNull, -23004)               \
  X(eInvalidJobContext, -23005)             \
  X(ePauseContextFailed, -23006)            \
  /* Dictionaries */                        \
  X(eKeyNotFound, -25001)                   \
  X(eWrongValueType, -25002)

namespace kvKorvoV17_10_14 {

#define BASALT_ERROR_CODE_CONSTANT(name, value) inline constexpr int name = value;
BASALT_ERROR_CODES(BASALT_ERROR_CODE_CONSTANT)
#undef BASALT_ERROR_CODE_CONSTANT

// The constant name of `code`, or "Unnamed error" for a value without one.
// The text is static; safe from any thread.
const char* KTErrName(int code) noexcept;

}  // namespace kvKorvoV17_10_14
