/*
 * Exercises reading, writing and dumping XML files against a real scratch folder, checking both
 * the returned status codes and the exact text left on disk. Each test gets its own fixture,
 * places or produces files under the fixture's root, then reads them back through the library or
 * straight from the folder. Failures are provoked with ordinary file system states, such as a
 * missing file, a folder in place of a file, or a file in place of a folder. Paths stored as
 * element text are tested in the same way.
 */
#include <basalt/formats/xml_files.hpp>
#include <basalt/formats/xml_values.hpp>
#include <basalt/threads/error_codes.hpp>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/scoped_environment.hpp"
#include "tests/support/scratch_folder.hpp"

using namespace kvKorvoV17_10_14;
using namespace kvKorvoV17_10_14::PugiXML;
namespace stdfs = std::filesystem;

namespace {

class XmlFiles : public testing::Test {
 protected:
  FM::KCStPath Path(const std::string& leaf) const { return FM::KCStPath(std::string_view(scratch.text(leaf))); }
  const test_support::ScratchFolder scratch{"basalt-xml"};
  // Initialised from scratch, so it must stay declared after it: members are constructed in
  // declaration order.
  const stdfs::path root = scratch.root();
};

TEST_F(XmlFiles, LoadStatusesAreLibraryCodes) {
  scratch.write("good.xml", "<a><c>' ABC'</c></a>");
  scratch.write("broken.xml", "<a><b></a>");
  scratch.write("empty.xml", "");
  // The explicit length is needed because the text holds NUL bytes: a two-byte little-endian mark
  // plus four characters of two bytes each makes 10.
  scratch.write("utf16.xml", std::string("\xFF\xFE<\0a\0/\0>\0", 10));
  stdfs::create_directory(root / "folder");
  const struct {
    const char* leaf;
    int code;
  } cases[] = {
      {"good.xml", eNoErr},
      {"missing.xml", eFMFileNotFound},
      {"broken.xml", eXMLTreeNotValid},
      {"empty.xml", eXMLTreeEmpty},
      {"utf16.xml", eNoErr},
      {"folder", eFMReadFailed},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    EXPECT_EQ(read_xml_from_file(Path(c.leaf), doc), c.code) << c.leaf;
  }
  pugi::xml_document doc;
  ASSERT_EQ(read_xml_from_file(Path("good.xml"), doc), eNoErr);
  // The quotes around the stored text are removed on load and the leading space inside them
  // survives.
  EXPECT_STREQ(doc.child("a").child("c").text().get(), " ABC");
  EXPECT_EQ(read_xml_from_file(FM::KCStPath(), doc), eFMFileNotFound);
}

TEST_F(XmlFiles, SaveCreatesTheFolderAndIndentsWithFourSpaces) {
  pugi::xml_document doc;
  ASSERT_EQ(read_xml_from_string("<a><b>x</b></a>", doc), 0);
  EXPECT_EQ(write_xml_to_file(doc, Path("new/deeper/out.xml")), eNoErr);
  EXPECT_EQ(scratch.read("new/deeper/out.xml"), "<?xml version=\"1.0\"?>\n<a>\n    <b>x</b>\n</a>\n");
  // Passing flags replaces the defaults, so indentation has to be asked for again when the
  // declaration is dropped.
  EXPECT_EQ(write_xml_to_file(doc, Path("plain.xml"), pugi::format_indent | pugi::format_no_declaration), eNoErr);
  EXPECT_EQ(scratch.read("plain.xml"), "<a>\n    <b>x</b>\n</a>\n");

  pugi::xml_document back;
  EXPECT_EQ(read_xml_from_file(Path("new/deeper/out.xml"), back), eNoErr);
  EXPECT_TRUE(CompareXMLTrees(doc, back));

  // A parent longer than 255 characters is created whole, not cut.
  const std::string deep = std::string(200, 'd') + "/" + std::string(200, 'e') + "/long.xml";
  // The two folder names add up to 401 characters with their separator, while each stays within
  // the usual 255 limit for a single name.
  EXPECT_EQ(write_xml_to_file(doc, Path(deep)), eNoErr);
  EXPECT_TRUE(stdfs::is_regular_file(root / deep));

  scratch.write("file", "x");
  // A regular file stands where the parent folder would go, so the folder can't be created.
  EXPECT_EQ(write_xml_to_file(doc, Path("file/below.xml")), eFMWriteFailed);
  EXPECT_EQ(write_xml_to_file(doc, FM::KCStPath()), eFMWriteFailed);
}

TEST_F(XmlFiles, PathsAreElementTextAndOnlyUsableOnesAreRead) {
  pugi::xml_document doc;
  WriteToXML_KTPathRef(Path("a b/c.txt"), doc.append_child("P"));
  EXPECT_EQ(std::string(doc.first_child().text().get()), (root / "a b/c.txt").string());
  FM::KCStPath read;
  ReadFromXML_KTPathRef(doc.first_child(), read);
  EXPECT_TRUE(read == Path("a b/c.txt"));

  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"/x/../y", "/y"}, {"relative/z", "/kept"}, {"", "/kept"}};
  // An absolute path is normalised, while relative or empty text leaves the caller's earlier value
  // in place.
  for (const auto& c : cases) {
    pugi::xml_document in;
    in.append_child("P").text().set(c.text);
    FM::KCStPath path("/kept");
    ReadFromXML_KTPathRef(in.first_child(), path);
    EXPECT_EQ(std::string_view(path.GetPathString()), c.expected) << c.text;
  }
  pugi::xml_document empty;
  WriteToXML_KTPathRef(FM::KCStPath(), empty.append_child("P"));
  EXPECT_STREQ(empty.first_child().text().get(), "");
}

TEST_F(XmlFiles, DesktopDumpsStayInOneFolderOfPluginsXml) {
  const test_support::ScopedEnvironment desktop("XDG_DESKTOP_DIR", root.string());

  pugi::xml_document doc;
  ASSERT_EQ(read_xml_from_string("<a><b/></a>", doc), 0);
  // Both kinds of slash become underscores, so the name yields one folder, x_y_z, instead of
  // nested ones.
  EXPECT_EQ(::write_xml_to_desktop(doc, "x/y\\z", "doc.xml"), eNoErr);
  EXPECT_EQ(scratch.read("plugins_xml/x_y_z/doc.xml"), "<a>\n    <b />\n</a>\n");
  // The name ".." becomes "_", which keeps the dump from climbing out of plugins_xml.
  EXPECT_EQ(::write_xml_to_desktop(doc.child("a").child("b"), "..", "node.xml"), eNoErr);
  EXPECT_EQ(scratch.read("plugins_xml/_/node.xml"), "<b />\n");
  Utils::KCStMemObj block("bytes", 5);
  // An empty folder name puts the file directly in plugins_xml.
  EXPECT_EQ(::write_memobj_to_desktop(block, "", "block.bin"), eNoErr);
  EXPECT_EQ(scratch.read("plugins_xml/block.bin"), "bytes");
}

}  // namespace
