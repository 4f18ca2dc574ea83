#include <basalt/threads/error_codes.hpp>

#include <gtest/gtest.h>

#include <string>

namespace k = kvKorvoV17_10_14;

namespace {

TEST(ErrorCodes, ValuesThatOtherCodeReliesOn) {
  struct Case {
    int value;
    int expected;
  };
  const Case cases[] = {
      {k::eNoErr, 0},
      {k::eGenericErr, -1},
      {k::eUnknownErr, -3},
      {k::eOperatingSystemNotSupported, -31},
      {k::eFMNoSuchVolume, -1001},
      {k::eFMFileNotFound, -1002},
      {k::eFMReadFailed, -1011},
      {k::eFMWriteFailed, -1036},
      {k::eFMTooManySymlinks, -1038},
      {k::eBundleExecutableNotFound, -2007},
      {k::eGMIncompatibleOGLVersion, -3508},
      {k::eGMWrongThread, -3519},
      {k::eMemNewTPtrFailed, -4002},
      {k::eMemNullPointer, -4003},
      {k::eMemBuffTooShort, -4005},
      {k::eMemOutOfMemory, -4009},
      {k::eXMLParserFailed, -6001},
      {k::eXMLTreeNotValid, -6002},
      {k::eXMLTreeEmpty, -6003},
      {k::eIllegalChunkVersion, -7973},
      {k::eSubComponentRejected, -8009},
      {k::ePluginGUINotCreate, -8016},
      {k::ePauseContextFailed, -23006},
      {k::eWrongValueType, -25002},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.expected);
}

TEST(ErrorCodes, NamesAreSpelledLetterForLetter) {
  struct Case {
    int code;
    const char* name;
  };
  const Case cases[] = {
      {0, "eNoErr"},
      {-7, "eSomeThingNotInitailzed"},
      {-1003, "eFMFileAllreadyExists"},
      {-1010, "eFMKTPathRefCreationFailed"},
      {-1033, "eFMIsNoAFileSystemLink"},
      {-2007, "eBundleExecutableNotFound"},
      {-3515, "eControlOutOfRange"},
      {-4006, "eInstanciationFailed"},
      {-7960, "ePluginSpecifcNotExisting"},
      {-7966, "eLoadPresetToPlugin_vec_empty"},
      {-8002, "eFaildToLoadPluginDLL"},
      {-11001, "eCommEndOfRecievedMessage"},
      {-12001, "eWMEventNotHandled"},
      {-25001, "eKeyNotFound"},
  };
  for (const Case& c : cases) EXPECT_STREQ(k::KTErrName(c.code), c.name) << c.code;
}

TEST(ErrorCodes, ValuesWithoutANameAreUnnamed) {
  for (int code : {1, 1000, -32, -1000, -1039, -2005, -2006, -3507, -4000, -4010, -8008, -9002, -25003, -30000,
                   static_cast<int>(0x80000000), 0x7fffffff})
    EXPECT_STREQ(k::KTErrName(code), "Unnamed error") << code;
}

// Each group runs consecutively downwards; only the stated gaps are unnamed.
TEST(ErrorCodes, GroupsAreConsecutiveAndHold167Names) {
  struct Group {
    int first;
    int last;
  };
  const Group groups[] = {{0, -31},       {-1001, -1038},   {-2000, -2007},   {-3000, -3009},   {-3500, -3519},
                          {-4001, -4009}, {-6001, -6007},   {-7860, -7863},   {-7959, -7973},   {-8001, -8016},
                          {-9001, -9001}, {-11001, -11002}, {-12001, -12001}, {-23001, -23006}, {-25001, -25002}};
  const std::string unnamed = "Unnamed error";
  for (const Group& g : groups)
    for (int code = g.first; code >= g.last; --code) {
      const bool gap = code == -2005 || code == -2006 || code == -3507 || code == -8008;
      EXPECT_EQ(unnamed == k::KTErrName(code), gap) << code;
    }
  int named = 0;
  for (int code = 100; code >= -30000; --code) named += unnamed != k::KTErrName(code);
  EXPECT_EQ(named, 167);
}

}  // namespace
