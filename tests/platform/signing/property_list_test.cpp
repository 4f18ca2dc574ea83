// Property lists: reading, writing, and the lists the build embeds in signed executables.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/signing/code_requirement.hpp"
#include "platform/signing/code_signature.hpp"
#include "platform/signing/elf_sections.hpp"
#include "platform/signing/property_list.hpp"
#include "platform/system/build_settings.hpp"

namespace dorvex::platform {
namespace {

// Checks the property list reader and writer against each other, against hand-written XML and
// against the lists found in built programs. Texts made here go straight to parsePropertyList,
// while lists inside an executable come through copyEmbeddedPropertyList, which picks the section
// by name. Results are compared as whole Value objects, so a wrong type fails as surely as a wrong
// text. Expected requirements come from the library's own functions and settings, which ties the
// build's lists to the code that reads them.
std::string plist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>";
}

TEST(PropertyList, RoundTrip) {
  // The number is -(2^53 + 1), which a double cannot hold: an integer passed through floating
  // point would come back as -9007199254740992.
  Value::Dictionary nested{{"flag", true}, {"off", false}, {"n", std::int64_t{-9007199254740993}}};
  Value value(Value::Dictionary{
      {"CFBundleIdentifier", "com.dorvex.test"},
      {"blanks", "   "},
      {"empty", ""},
      {"markup", "a < b && c > \"d\""},
      {"line ends\r", "a\r\nb\rc\n"},  // a reader turns a bare carriage return into a line feed
      {"data", Value::Data{0, 1, 2, 0xfe, 0xff}},
      {"oneByte", Value::Data{0x41}},
      {"list", Value::Array{"x", 1, Value::Array{}, Value::Dictionary{}}},
      {"nested", nested},
  });
  auto back = parsePropertyList(writePropertyList(value));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

TEST(PropertyList, ReadsForeignSpellings) {
  auto value = parsePropertyList(
      "<?xml version=\"1.0\"?>\n<!DOCTYPE plist SYSTEM \"plist.dtd\">\n<!-- c -->\n"
      "<plist version=\"1.0\"><dict>\n  <key>r</key> <real>1.5</real>\n"
      "  <key>d</key><data>\n  AAEC\n  /w==\n</data>\n<key>i</key><integer> +12 </integer>"
      "<key>e</key><string/></dict></plist>");
  ASSERT_TRUE(value);
  // A real is kept as its text, not turned into a number.
  EXPECT_EQ(*value->find("r"), Value("1.5"));
  // Blanks and line breaks inside the base64 are skipped: AAEC gives 0, 1, 2 and /w== gives 0xff.
  EXPECT_EQ(*value->find("d"), Value(Value::Data{0, 1, 2, 0xff}));
  EXPECT_EQ(*value->find("i"), Value(12));
  EXPECT_EQ(*value->find("e"), Value(""));
}

TEST(PropertyList, RejectsMalformed) {
  // Each text breaks a rule of its own. The long integer is above the largest 64-bit value,
  // 9223372036854775807; a lone base64 digit carries six bits, less than one byte; AB=C has its
  // padding in the middle.
  const char* bad[] = {
      "",
      "not xml",
      "<plist version=\"1.0\"></plist>",
      "<dict></dict>",
      "<plist><dict/><dict/></plist>",
      "<plist><dict><key>a</key></dict></plist>",
      "<plist><dict><string>a</string></dict></plist>",
      "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
      "<plist><integer>12x</integer></plist>",
      "<plist><integer>99999999999999999999</integer></plist>",
      "<plist><data>A</data></plist>",
      "<plist><data>AB=C</data></plist>",
      "<plist><data>*</data></plist>",
      "<plist><true>x</true></plist>",
      "<plist><unknown/></plist>",
      "<plist><array><string>a</string>",
  };
  for (const char* text : bad) EXPECT_FALSE(parsePropertyList(text)) << text;

  // Two hundred nested arrays are well formed, so it is their depth alone that must get them
  // refused.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "<array>";
  for (int i = 0; i < 200; ++i) deep += "</array>";
  EXPECT_FALSE(parsePropertyList(plist(deep)));
}

// The signed probe carries the helper's two lists as the build writes them.
TEST(EmbeddedPropertyList, HelperListsFromTheBuild) {
  std::optional<StaticCode> code;
  ASSERT_EQ(StaticCode::open(SIGNED_PROBE, &code), status::kSuccess);
  EXPECT_EQ(code->checkValidity(), status::kSuccess);
  SigningInformation info;
  ASSERT_EQ(code->copySigningInformation(&info), status::kSuccess);
  EXPECT_EQ(info.identifier, std::optional<std::string>("com.dorvex.test.SignedProbe"));
  EXPECT_EQ(info.certificates.size(), 3u);

  auto infoList = copyEmbeddedPropertyList(SIGNED_PROBE);
  ASSERT_TRUE(infoList);
  EXPECT_EQ(*infoList->find("CFBundleIdentifier"), Value("com.dorvex.test.SignedProbe"));
  EXPECT_EQ(*infoList->find("CFBundleName"), Value("com.dorvex.test.SignedProbe"));
  EXPECT_EQ(*infoList->find("CFBundleInfoDictionaryVersion"), Value("6.0"));
  EXPECT_EQ(*infoList->find("CFBundleShortVersionString"), Value("1.1.5"));
  EXPECT_EQ(*infoList->find("CFBundleVersion"), Value("1.1.5"));
  EXPECT_EQ(*infoList->find("NSAppleEventsUsageDescription"), Value("   "));
  const Value* purpose = infoList->find("NSSystemAdministrationUsageDescription");
  ASSERT_TRUE(purpose && purpose->asString());
  // Compared with the text found above rather than with a literal, so the build may reword the
  // purpose as long as these keys share it.
  for (const char* key : {"NSDesktopFolderUsageDescription", "NSDocumentsFolderUsageDescription",
                          "NSDownloadsFolderUsageDescription", "NSRemovableVolumesUsageDescription"}) {
    EXPECT_EQ(*infoList->find(key), *purpose) << key;
  }
  Value clients(Value::Array{clientRequirement("com.dorvex.test.ProbeLauncher", settings::kTeamIdentifier)});
  EXPECT_EQ(*infoList->find("SMAuthorizedClients"), clients);
  // The twelve keys are exactly those looked up above, so a key added to the build's list fails
  // here until it gets a check.
  EXPECT_EQ(infoList->asDictionary()->size(), 12u);

  auto launchd = copyEmbeddedPropertyList(SIGNED_PROBE, kLaunchdPlistSection);
  ASSERT_TRUE(launchd);
  EXPECT_EQ(*launchd->find("Label"), Value("com.dorvex.test.SignedProbe"));
  EXPECT_EQ(*launchd->find("MachServices"), Value(Value::Dictionary{{"com.dorvex.test.SignedProbe", true}}));
  EXPECT_EQ(*launchd->find("NSAppleEventsUsageDescription"), Value(""));
  EXPECT_EQ(*launchd->find("NSDesktopFolderUsageDescription"), *purpose);
  // Four of the eight keys are looked up above; the count covers the rest.
  EXPECT_EQ(launchd->asDictionary()->size(), 8u);

  EXPECT_FALSE(copyEmbeddedPropertyList(UNSIGNED_PROBE));
  EXPECT_FALSE(copyEmbeddedPropertyList("/nonexistent"));
}

TEST(EmbeddedPropertyList, LauncherInfoList) {
  // This list is a file of its own, not a section. If it cannot be read the text stays empty,
  // which the parser refuses, and the assertion below ends the test.
  std::ifstream in(PROBE_LAUNCHER_INFO_PLIST);
  std::ostringstream text;
  text << in.rdbuf();
  auto info = parsePropertyList(text.str());
  ASSERT_TRUE(info);
  EXPECT_EQ(*info->find("CFBundleIdentifier"), Value("com.dorvex.test.ProbeLauncher"));
  EXPECT_EQ(*info->find("CFBundleExecutable"), Value("DorvexHelperApplication"));
  EXPECT_EQ(*info->find("CFBundleShortVersionString"), Value(std::string(settings::kHelperVersion)));
  // The other half of SMAuthorizedClients: there the helper names its launcher, here the launcher
  // names the helper and the requirement it must meet.
  Value privileged(Value::Dictionary{
      {"com.dorvex.test.SignedProbe", helperRequirement("com.dorvex.test.SignedProbe", settings::kTeamIdentifier)}});
  EXPECT_EQ(*info->find("SMPrivilegedExecutables"), privileged);
}

}  // namespace
}  // namespace dorvex::platform
