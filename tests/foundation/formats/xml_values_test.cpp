/*
 * Checks how rectangles, sizes, points, colours, four-character codes, booleans and lists travel
 * to and from pugixml nodes, and how whole documents are loaded, written, compared and tidied.
 * Most tests run a table: a piece of XML goes through Parsed, its root goes to a reader or an
 * editing function, and the result is compared with the row's expectation. Attributes and Tight
 * turn nodes back into text, so the order of attributes and the nesting count as well as the
 * values. Where input is missing, the target starts with known contents, because some readers
 * leave it alone and others overwrite it.
 */
#include <basalt/formats/xml_values.hpp>
#include <basalt/threads/error_codes.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;
using namespace kvKorvoV17_10_14::PugiXML;

namespace {

// The first element of a parsed text (default options).
struct Parsed {
  // The read runs in the constructor body, after doc and status have both been initialised, so the
  // -1 below cannot overwrite its result.
  explicit Parsed(const std::string& text) { status = read_xml_from_string(text, doc); }
  // The returned node is a handle into doc and owns nothing, so it must not outlive this object.
  // Without an element in the document it is a null node.
  pugi::xml_node root() const { return doc.document_element(); }
  pugi::xml_document doc;
  int status = -1;
};

// The node's attributes as name="value" pairs in order.
std::string Attributes(pugi::xml_node node) {
  std::string out;
  // The separating blank depends on out being non-empty, so the first pair gets none and an
  // element without attributes gives "". Values are copied as they are in the tree, without
  // escaping.
  for (auto a : node.attributes()) out += std::string(out.empty() ? "" : " ") + a.name() + "=\"" + a.value() + "\"";
  return out;
}

// Prints with format_raw, which adds neither indentation nor line breaks, so the result can be
// compared as one string. A document can be passed too: it is printed as a plain node, without an
// XML declaration.
std::string Tight(pugi::xml_node node) {
  std::ostringstream out;
  node.print(out, "", pugi::format_raw);
  return out.str();
}

// The fixture is empty and exists to carry the type parameter; the suite runs once for each
// coordinate type in RectTypes.
template <typename T>
class XmlRect : public testing::Test {};
using RectTypes = testing::Types<short, int, double>;
TYPED_TEST_SUITE(XmlRect, RectTypes);

// The initialiser order is top, left, bottom, right. So {10, 20, 110, 220} has l = 20 and t = 10,
// with w = 220 - 20 = 200 and h = 110 - 10 = 100.
TYPED_TEST(XmlRect, WritesOriginAndExtentAndReadsItBack) {
  pugi::xml_document doc;
  const KURect<TypeParam> rect{10, 20, 110, 220};
  pugi::xml_node node = WriteToXML_KURect(rect, doc.append_child("R"));
  EXPECT_EQ(Attributes(node), R"(l="20" t="10" w="200" h="100")");
  KURect<TypeParam> back{};
  EXPECT_TRUE(ReadFromXML_KURect(node, back));
  EXPECT_EQ(back, rect);
}

TYPED_TEST(XmlRect, ReadsLongAndShortNamesWithTheShortAndTheExtentWinning) {
  // For origins the short name wins: t="7" beats top="5". An extent beats an edge: l="5" w="10"
  // gives right = 15 although right="50" is present. Between two extent names, a long one that is
  // not zero stands, so height="2" beats h="9", while width="0" gives way to w="6". In the last
  // row -2.5 becomes -2 and 3.7 becomes 3, so right is 1.
  const struct {
    const char* xml;
    KURect<TypeParam> expected;  // top, left, bottom, right
  } cases[] = {
      {R"(<R top="5" t="7"/>)", {7, 0, 0, 0}},
      {R"(<R left="3" l="4" right="9" bottom="8"/>)", {0, 4, 8, 9}},
      {R"(<R right="50" w="10" l="5"/>)", {0, 5, 0, 15}},
      {R"(<R width="0" w="6" height="2" h="9"/>)", {0, 0, 2, 6}},
      {R"(<R t="1.9" l="-2.5" w="3.7"/>)", {1, -2, 0, 1}},  // integer conversion, also for double
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    KURect<TypeParam> rect{};
    EXPECT_TRUE(ReadFromXML_KURect(p.root(), rect));
    EXPECT_EQ(rect, c.expected) << c.xml;
  }
  // A null node is reported by the return value, and the rectangle keeps its contents.
  KURect<TypeParam> untouched{1, 2, 3, 4};
  EXPECT_FALSE(ReadFromXML_KURect(pugi::xml_node(), untouched));
  EXPECT_EQ(untouched, (KURect<TypeParam>{1, 2, 3, 4}));
}

TEST(XmlRect, ExtremeValuesDoNotOverflow) {
  // Here left + width is 4294967294, which is -2 in 32 bits, and top + height is one below the
  // smallest int, which wraps to 2147483647.
  Parsed p(R"(<R l="2147483647" w="2147483647" t="-2147483648" h="-1"/>)");
  KURect<int> rect{};
  ReadFromXML_KURect(p.root(), rect);  // wraps in int's width; UBSan would object to an overflow
  EXPECT_EQ(rect.left, 2147483647);
  pugi::xml_document doc;
  // The smallest int is spelled as -2147483647 - 1 because 2147483648 does not fit an int literal.
  // The width is 2147483647 + 2147483648 = 4294967295, which exceeds int, so the difference has to
  // be written as an unsigned or wider number.
  WriteToXML_KURect(KURect<int>{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647}, doc.append_child("R"));
  EXPECT_STREQ(doc.first_child().attribute("w").value(), "4294967295");
}

TEST(XmlSizeAndPoint, RoundTripAndLeaveMissingFields) {
  pugi::xml_document doc;
  const KCSize2D<double> size{1.5, 2.25};
  // A size is stored as two child elements, whereas a point, further down, is stored as two
  // attributes.
  WriteToXML_KCSize(size, doc.append_child("S"));
  EXPECT_EQ(Tight(doc.first_child()), "<S><Width>1.5</Width><Height>2.25</Height></S>");
  KCSize2D<double> back{};
  ReadFromXML_KCSize(doc.first_child(), back);
  EXPECT_EQ(back, size);

  // A missing Height is no reason to reset the field: the 2 stays while the width changes from 1
  // to 640.
  Parsed only_width("<S><Width>640</Width></S>");
  KCSize2D<unsigned short> partial{1, 2};
  ReadFromXML_KCSize(only_width.root(), partial);
  EXPECT_EQ(partial, (KCSize2D<unsigned short>{640, 2}));

  // Both coordinates are exact in binary, so the comparison after the round trip can be exact as
  // well.
  const KCPoint2D<float> point{1.25f, -3.5f};
  pugi::xml_node pnode = WriteToXML_KCPoint(point, doc.append_child("P"));
  EXPECT_EQ(Attributes(pnode), R"(h="1.25" v="-3.5")");
  KCPoint2D<float> pback{};
  EXPECT_TRUE(ReadFromXML_KCPoint(pnode, pback));
  EXPECT_EQ(pback, point);

  // h wins over x, and y serves as the vertical value because there is no v. The result is {2, 3},
  // and neither 9 is left.
  Parsed both(R"(<P x="1" h="2" y="3"/>)");
  KCPoint2D<int> read{9, 9};
  EXPECT_TRUE(ReadFromXML_KCPoint(both.root(), read));
  EXPECT_EQ(read, (KCPoint2D<int>{2, 3}));
  // With no coordinate present, both fields keep their earlier values.
  Parsed none("<P/>");
  KCPoint2D<short> kept{4, 5};
  ReadFromXML_KCPoint(none.root(), kept);
  EXPECT_EQ(kept, (KCPoint2D<short>{4, 5}));
}

TEST(XmlColour, DefaultsToOpaqueWhiteAndStoresModulo256) {
  // Channels without an attribute come out as 255. The short name wins, so r="2" beats red="1",
  // and a long name standing alone, as green does, is used. Values are cut to eight bits: 300 -
  // 256 = 44, and -1 becomes 255.
  const struct {
    const char* xml;
    KCRGBAColor expected;
  } cases[] = {
      {"<C/>", {255, 255, 255, 255}},
      {R"(<C red="1" r="2" green="3" b="4" a="0"/>)", {2, 3, 4, 0}},
      {R"(<C r="300" g="-1"/>)", {44, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    KCRGBAColor color{};
    EXPECT_TRUE(ReadFromXML_KCRGBAColor(p.root(), color));
    EXPECT_EQ(color, c.expected) << c.xml;
  }
  pugi::xml_document doc;
  const KCRGBAColor color{10, 20, 30, 40};
  pugi::xml_node node = WriteToXML_KCRGBAColor(color, doc.append_child("C"));
  EXPECT_EQ(Attributes(node), R"(r="10" g="20" b="30" a="40")");
  KCRGBAColor back{};
  ReadFromXML_KCRGBAColor(node, back);
  EXPECT_EQ(back, color);
}

TEST(XmlFourCC, CodesWithBlanksAreQuotedAndSurviveADocumentRoundTrip) {
  // Loading trims text, which would eat a blank at either end of a code, so such codes are written
  // in quotes. Blanks in the middle are not at risk, and "A  B" goes out bare.
  const struct {
    const char* code;
    const char* written;
  } cases[] = {
      {"ABCD", "ABCD"}, {" ABC", "' ABC'"}, {"ABC ", "'ABC '"}, {"A  B", "A  B"}, {"  AB", "'  AB'"},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    WriteToXML_KCFourCC(KCFourCC(c.code), doc.append_child("Code"));
    EXPECT_STREQ(doc.first_child().text().get(), c.written) << c.code;
    std::string text;
    // The text has to pass through a string and the library's own loader, because it is the loader
    // that removes the quotes, not the node that was written.
    write_xml_to_string(doc, text);
    Parsed loaded(text);
    ASSERT_EQ(loaded.status, 0);
    EXPECT_STREQ(loaded.root().text().get(), c.code) << text;  // the reader took the quotes off
  }
}

TEST(XmlFourCC, ReaderSkipsLeadingBlanksAndQuotesAndTakesFourCharacters) {
  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {
      {"<C>ABCD</C>", "ABCD"},   {"<C>ABCDE</C>", "ABCD"}, {"<C>\"WXYZ\"</C>", "WXYZ"},
      {"<C>' ABC'</C>", "????"},  // loaded as " ABC": this reader drops the blank, three are left
      {"<C>AB</C>", "????"},     {"<C/>", "????"},
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    EXPECT_EQ(ReadFromXML_KCFourCC(p.root()), KCFourCC(c.expected)) << c.xml;
  }
  // Not loaded through the library: the quotes stay, and are skipped.
  pugi::xml_document raw;
  // Setting the text directly bypasses the loader, so the reader meets the quotes itself.
  raw.append_child("C").text().set("'WXYZ'");
  EXPECT_EQ(ReadFromXML_KCFourCC(raw.first_child()), KCFourCC("WXYZ"));
}

TEST(XmlBool, OnlyTrueYesOrAnEmptyElementGiveTrue) {
  // An empty element counts as true, so a bare flag tag is enough. Case and surrounding blanks do
  // not matter, but the whole word has to match: "truetruetruetrue" starts with a valid word and
  // is still false, and so is "1".
  const struct {
    const char* xml;
    bool expected;
  } cases[] = {
      {"<B/>", true},      {"<B></B>", true},    {"<B>Yes</B>", true},    {"<B> TRUE </B>", true},
      {"<B>1</B>", false}, {"<B>no</B>", false}, {"<B>false</B>", false}, {"<B>truetruetruetrue</B>", false},
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    // Starting from the opposite value makes a reader that leaves its target alone fail the row.
    bool value = !c.expected;
    ReadFromXML_Bool(p.root(), value);
    EXPECT_EQ(value, c.expected) << c.xml;
  }
  // An absent node gives false although an empty element gives true. The variable starts as true,
  // so the false must have been written by the call.
  bool value = true;
  ReadFromXML_Bool(pugi::xml_node(), value);
  EXPECT_FALSE(value);

  // Existence alone decides here: Flag has no text, and the call that asks for Other leaves the
  // variable false.
  Parsed p("<R><Flag/></R>");
  bool flag = false;
  ReadFromXML_SetBoolTrueIfSubElementExists(p.root(), "Other", flag);
  EXPECT_FALSE(flag);
  ReadFromXML_SetBoolTrueIfSubElementExists(p.root(), "Flag", flag);
  EXPECT_TRUE(flag);
}

TEST(XmlLists, NumbersAndStringsAreAppendedFromTheElementText) {
  pugi::xml_document doc;
  WriteToXML_Int_Vector(std::vector<int>{-1, 2, 30}, doc.append_child("I"));
  EXPECT_STREQ(doc.child("I").text().get(), "-1 2 30");
  // The 7 is there to show that reading appends to the vector instead of replacing its contents.
  std::vector<int> ints{7};
  ReadFromXML_Int_Vector(doc.child("I"), ints);
  EXPECT_EQ(ints, (std::vector<int>{7, -1, 2, 30}));

  // Twelve numbers show the line layout: after the tenth a line break takes the place of the
  // blank. The last number needs more than 32 bits, so it also shows that the element type's full
  // width is written.
  const long long many[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 5000000000LL};
  WriteToXML_Int_Array(many, 12, doc.append_child("A"));
  EXPECT_STREQ(doc.child("A").text().get(), "1 2 3 4 5 6 7 8 9 10\n11 5000000000");

  // The comparison below is exact, and 1e-7 has no exact binary form, so the text must hold enough
  // digits to bring back the same double.
  const std::vector<double> doubles{0.5, -2.25, 1e-7};
  WriteToXML_Float_Vector(doubles, doc.append_child("F"));
  std::vector<double> dback;
  ReadFromXML_Float_Vector(doc.child("F"), dback);
  EXPECT_EQ(dback, doubles);

  // Comma, semicolon, tab, line break and blank all separate numbers, and the blank at the end
  // does not produce a sixth one.
  Parsed mixed("<F>1.5,2;3\t4\n5 </F>");
  std::vector<float> floats;
  ReadFromXML_Float_Vector(mixed.root(), floats);
  EXPECT_EQ(floats, (std::vector<float>{1.5f, 2, 3, 4, 5}));

  // Empty pieces are dropped, both between the two commas and after the last one. The "x" shows
  // that strings are appended too.
  Parsed words("<S>a,,b,</S>");
  std::vector<std::string> pieces{"x"};
  ReadFromXML_String_Vector(words.root(), pieces, ",");
  EXPECT_EQ(pieces, (std::vector<std::string>{"x", "a", "b"}));
}

TEST(XmlImage, WritesAChildUnlessTheIdIsMinusOne) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("R");
  // An id of -1 stands for no image, so no child is added and the lookup gives a null node.
  WriteToXML_Image(-1, "png", root);
  EXPECT_FALSE(root.child("Image"));
  WriteToXML_Image(128, "png", root);
  short id = 0;
  fstr::fstring_base<15> type;
  ReadFromXML_Image(root.child("Image"), id, type);
  EXPECT_EQ(id, 128);
  EXPECT_EQ(std::string_view(type), "png");
  // Unlike sizes and points, an image without attributes resets the target: the 128 and "png" from
  // the previous read must be gone.
  Parsed bare("<Image/>");
  ReadFromXML_Image(bare.root(), id, type);
  EXPECT_EQ(id, 0);
  EXPECT_TRUE(type.empty());
}

TEST(XmlCdata, EntitiesForSquareBrackets) {
  EXPECT_EQ(InsertCDATAEntities("a[b]]"), "a&lsqb;b&rsqb;&rsqb;");
  // Just the two bracket entities are translated back. Others such as &amp; stay as they are, and
  // so does an entity without its closing semicolon.
  EXPECT_EQ(RemoveCDATAEntities("a&lsqb;b&rsqb;&rsqb;&amp;"), "a[b]]&amp;");
  EXPECT_EQ(RemoveCDATAEntities("&lsqb"), "&lsqb");
}

TEST(XmlDocuments, BufferReadersReturnPugixmlStatusNumbers) {
  // The expected numbers are pugixml's own xml_parse_status values, handed on untranslated. For
  // example, 16 means that no element was found, which covers both empty input and bare text, and
  // 14 means that an end tag did not match or was missing.
  const struct {
    const char* text;
    int status;
  } cases[] = {
      {"<a x='1'>t</a>", 0}, {"", 16},     {"just text", 16},        {"<a>", 14},  {"<a></b>", 14},  {"<a b=></a>", 12},
      {"<a><!-- x</a>", 7},  {"< a/>", 5}, {"<a><![CDATA[x</a>", 8}, {"<?xml", 6}, {"<!DOCTYPE", 9},
  };
  for (const auto& c : cases) {
    pugi::xml_document doc;
    EXPECT_EQ(read_xml_from_string(c.text, doc), c.status) << c.text;
    // Parsing in place rewrites the buffer and leaves the tree pointing into it. So each row gets
    // its own copy, declared before in_place and therefore destroyed after it.
    std::string copy = c.text;
    pugi::xml_document in_place;
    EXPECT_EQ(read_xml_from_string_inplace(copy, in_place), c.status) << c.text;
    Utils::KCStMemObj block(c.text, std::strlen(c.text));
    pugi::xml_document from_block;
    EXPECT_EQ(read_xml_from_mem_obj(block, from_block), c.status) << c.text;
  }
  pugi::xml_document doc;
  // A null buffer is reported like an empty document, even with a length of 10.
  EXPECT_EQ(read_xml_from_buffer(nullptr, 10, doc), 16);
}

TEST(XmlDocuments, FileStatusesMapToLibraryCodes) {
  // The sampled markup errors 5, 9 and 14 share one library code, whereas the file, memory and
  // empty-document statuses have their own. Numbers outside pugixml's range, such as 17 and -1,
  // fall back to eUnknownErr, and so does 15.
  const struct {
    int status;
    int code;
  } cases[] = {
      {0, eNoErr},           {1, eFMFileNotFound},  {2, eFMReadFailed},    {3, eMemOutOfMemory},
      {4, eXMLParserFailed}, {5, eXMLTreeNotValid}, {9, eXMLTreeNotValid}, {14, eXMLTreeNotValid},
      {15, eUnknownErr},     {16, eXMLTreeEmpty},   {17, eUnknownErr},     {-1, eUnknownErr},
  };
  for (const auto& c : cases)
    EXPECT_EQ(xml_status_to_error(static_cast<pugi::xml_parse_status>(c.status)), c.code) << c.status;
}

TEST(XmlDocuments, DefaultOptionsTrimAndEmbedText) {
  // Zero selects the library's defaults, which trim text and embed it in its element; the two
  // explicit option sets below come back unchanged.
  EXPECT_EQ(get_parse_options(0), 10356u);
  EXPECT_EQ(get_parse_options(pugi::parse_cdata), 0u + pugi::parse_cdata);
  EXPECT_EQ(get_parse_options(pugi::parse_full), 0u + pugi::parse_full);
  Parsed p("<a>  padded text \n</a>");
  EXPECT_STREQ(p.root().text().get(), "padded text");
  EXPECT_FALSE(p.root().first_child());  // kept in the element itself
}

TEST(XmlDocuments, WritersAppendForNodesAndReplaceForDocuments) {
  Parsed p("<a><b>x</b></a>");
  std::string text = "old";
  // The overload decides what happens to the old contents: b is a node, so its text goes after
  // "old", while p.doc below replaces the whole string.
  write_xml_to_string(p.root().child("b"), text, "  ");
  EXPECT_EQ(text, "old<b>x</b>\n");
  write_xml_to_string(p.doc, text, "  ");
  EXPECT_EQ(text, "<a>\n  <b>x</b>\n</a>\n");

  // The memory block follows the same rule: the document replaces "junk", and the node is then
  // added behind it. A null indent means one tab per level.
  Utils::KCStMemObj block("junk", 4);
  EXPECT_EQ(write_xml_to_mem_obj(p.doc, block, nullptr), eNoErr);
  EXPECT_EQ(std::string(block.GetPtr(), block.GetPtrSize()), "<a>\n\t<b>x</b>\n</a>\n");
  EXPECT_EQ(write_xml_to_mem_obj(p.root().child("b"), block, nullptr), eNoErr);
  EXPECT_EQ(std::string(block.GetPtr(), block.GetPtrSize()), "<a>\n\t<b>x</b>\n</a>\n<b>x</b>\n");

  // In a stream, the document gets an XML declaration and its root element does not. The string
  // and memory writers above leave the declaration out for documents as well.
  std::ostringstream doc_stream, node_stream;
  write_xml_to_stream(p.doc, doc_stream, " ");
  write_xml_to_stream(p.root(), node_stream, " ");
  EXPECT_EQ(doc_stream.str(), "<?xml version=\"1.0\"?>\n<a>\n <b>x</b>\n</a>\n");
  EXPECT_EQ(node_stream.str(), "<a>\n <b>x</b>\n</a>\n");
}

TEST(XmlDocuments, DeepDocumentsLoadCompareAndPrintWithoutRecursion) {
  // At this depth, one stack frame per level could exhaust the stack, so loading, comparing and
  // printing have to keep their own record of where they are.
  constexpr int kDepth = 100000;
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<d>";
  text += "'ABC '";
  for (int i = 0; i < kDepth; ++i) text += "</d>";
  Parsed a(text), b(text);
  ASSERT_EQ(a.status, 0);
  EXPECT_TRUE(CompareXMLTrees(a.root(), b.root()));
  std::string out;
  // The indent must be empty: with one character per level, the roughly 200000 lines would add up
  // to about 10,000,000,000 characters.
  write_xml_to_string(a.doc, out, "");
  EXPECT_NE(out.find("ABC </d>"), std::string::npos);  // normalised at the bottom
}

TEST(XmlTrees, ComparisonOfNamesValuesAttributesAndChildren) {
  // Attributes must agree in number and, where both sides have the name, in value. So x="1" equals
  // y="2", but one attribute does not equal two. Children are compared in order. In the row where
  // e moves from c to d, both trees read c, d, e level by level, so it is the nesting that tells
  // them apart.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"(<r x="1"><c>t</c><d/></r>)", R"(<r x="1"><c>t</c><d/></r>)", true},
      {R"(<r x="1"/>)", R"(<r x="2"/>)", false},
      {R"(<r x="1"/>)", R"(<r y="2"/>)", true},  // only names both have are compared
      {R"(<r x="1"/>)", R"(<r x="1" y="2"/>)", false},
      {"<r><c/><d/></r>", "<r><d/><c/></r>", false},
      {"<r><c/></r>", "<r><c/><c/></r>", false},
      {"<r><c>t</c></r>", "<r><c>u</c></r>", false},
      {"<r><c><e/></c><d/></r>", "<r><c/><d><e/></d></r>", false},
      // A repeated name: the first counts on both sides, so a node equals itself.
      {R"(<r h="1" h="2"/>)", R"(<r h="1" h="2"/>)", true},
      {R"(<r h="1" h="2"/>)", R"(<r h="1" h="3"/>)", true},
      {R"(<r h="1" h="2"/>)", R"(<r h="2" h="1"/>)", false},
  };
  for (const auto& c : cases) {
    Parsed a(c.a), b(c.b);
    EXPECT_EQ(CompareXMLTrees(a.root(), b.root()), c.equal) << c.a << " vs " << c.b;
  }
  // Many attributes, duplicate names among them: the first of a name counts.
  std::string many_a = "<r", many_b = "<r";
  // The second text lists the same forty attributes backwards, so matching has to go by name and
  // not by position.
  for (int i = 0; i < 40; ++i) {
    many_a += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    many_b += " a" + std::to_string(39 - i) + "=\"" + std::to_string(39 - i) + "\"";
  }
  // Each element has 42 attributes, so the counts do not decide. In wide_b the first d is 1, as in
  // wide_a, and e has no partner, so the two are equal. In wide_c the first d is 9, which makes it
  // different.
  Parsed wide_a(many_a + " d=\"1\" e=\"x\"/>"), wide_b(many_b + " d=\"1\" d=\"9\"/>"),
      wide_c(many_b + " d=\"9\" d=\"1\"/>");
  EXPECT_TRUE(CompareXMLTrees(wide_a.root(), wide_b.root()));
  EXPECT_FALSE(CompareXMLTrees(wide_a.root(), wide_c.root()));
  EXPECT_TRUE(CompareXMLTrees(wide_b.root(), wide_b.root()));

  Parsed p("<r>text<c/><d/><c/></r>");
  // A name counts the children that carry it, an empty name counts them all, and a null node has
  // none.
  EXPECT_EQ(num_children(p.root(), "c"), 2u);
  EXPECT_EQ(num_children(p.root(), ""), 3u);  // the text is embedded in the element
  EXPECT_EQ(num_children(pugi::xml_node(), ""), 0u);
}

TEST(XmlTrees, SeveralTopLevelNodesAreWrappedInOneElement) {
  Parsed several("<a/><b>x</b>");
  // Wrapping keeps the order of the nodes. A document with a single top-level element, as below,
  // gets no wrapper.
  fix_multiple_root_elements(several.doc, "Root");
  EXPECT_EQ(Tight(several.doc), "<Root><a/><b>x</b></Root>");
  Parsed one("<a/>");
  fix_multiple_root_elements(one.doc, "Root");
  EXPECT_EQ(Tight(one.doc), "<a/>");
}

TEST(XmlTrees, AttributesAreSortedByRank) {
  Parsed p(R"(<r a="1" c="3" b="2" d="4"/>)");
  // c has no rank in the list, yet it lands between rank 1 and rank 100, so unlisted names do not
  // simply go last.
  sort_attributes_by_name(p.root(), {{"b", 0}, {"a", 1}, {"d", 100}});
  EXPECT_EQ(Attributes(p.root()), R"(b="2" a="1" c="3" d="4")");
}

TEST(XmlTrees, IntegerAttributesAreTakenOffWithTheirTextOrValue) {
  const struct {
    const char* xml;
    bool found;
    const char* text;
    int value;
    const char* left;
  } cases[] = {
      {R"(<r left="12" x="1"/>)", true, "", 12, R"(x="1")"},
      {R"(<r l="-3" left="4"/>)", true, "-3", 0, R"(left="4")"},
      {R"(<r l=""/>)", true, "", 0, ""},
      {R"(<r l="99999999999999"/>)", true, "", 2147483647, ""},
      {R"(<r x="1"/>)", false, "", 0, R"(x="1")"},
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    // The short name is looked up first, and the attribute found is removed, so left="4" stays
    // when l was taken. Plain digits come back as value with an empty text. Something like "-3"
    // comes back as text with value 0. A number that is too large is held at 2147483647.
    const attrib_info info = get_attrib_int_value(p.root(), "l", "left");
    EXPECT_EQ(info.found, c.found) << c.xml;
    EXPECT_EQ(std::string_view(info.text), c.text) << c.xml;
    EXPECT_EQ(info.value, c.value) << c.xml;
    EXPECT_EQ(Attributes(p.root()), c.left) << c.xml;
  }
}

TEST(XmlTrees, RectangleAttributesAreRewrittenIntoTheShortForm) {
  // Edges become extents: 220 - 20 = 200 and 110 - 10 = 100. An extent already present wins, so
  // right="50" disappears beside width="10". Coordinates that are not plain digits, such as "-5"
  // and "x1", are kept as text, and the missing extent is written as 0. In the last row both
  // extents are zero beside a plain origin, and they are dropped together.
  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {
      {R"(<r left="20" top="10" right="220" bottom="110"/>)", R"(l="20" t="10" w="200" h="100")"},
      {R"(<r l="5" t="1" width="10" height="4" right="50"/>)", R"(l="5" t="1" w="10" h="4")"},
      {R"(<r right="-5" bottom="8"/>)", R"(r="-5" w="0" h="8")"},
      {R"(<r l="x1" t="0" w="3"/>)", R"(l="x1" t="0" w="3" h="0")"},
      {"<r/>", R"(w="0" h="0")"},
      {R"(<r l="5" t="5" w="0" h="7"/>)", R"(l="5" t="5" w="0" h="7")"},  // the height is not dropped
      {R"(<r l="5" t="5" w="0" h="0"/>)", R"(l="5" t="5")"},
  };
  for (const auto& c : cases) {
    Parsed p(c.xml);
    refactor_rect_attribs(p.root());
    EXPECT_EQ(Attributes(p.root()), c.expected) << c.xml;
  }
}

}  // namespace
