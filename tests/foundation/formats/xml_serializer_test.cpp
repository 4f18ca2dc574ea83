/*
 * Checks that one SerializeXML body can both write an object to an XML tree and read it back.
 * Record describes its fields through the serializer base class, Filled gives it distinctive
 * values and ExpectSame compares two records after a round trip. The later tests drive the reader
 * and writer directly, without Record, to pin down element indexes, levels, enum names, filters
 * and presence flags. Calls are stateful: element_name selects the current element, and the
 * content and attribute calls that follow act on that element until another is selected.
 */
#include <basalt/formats/xml_serializer.hpp>
#include <basalt/formats/xml_values.hpp>
#include <basalt/text/version.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvKorvoV17_10_14;
using PugiXML::KCPXMLSerializerReader;
using PugiXML::KCPXMLSerializerWriter;

namespace {

// The one table shared by Record and the enum tests, so a name and its number can't drift apart
// between writing and reading.
XML::KTEnumNames ColourNames() { return {{"red", 1}, {"green", 2}, {"blue", 3}}; }

// A nested object that names child elements of its own.
struct Inner : XML::KCXMLable {
  int a = 0;
  std::string b;
  void SerializeXML(XML::KCXMLSerializerBase& s) override {
    s.element_name("A", 0).element_content(a);
    s.element_name("B", 0).element_content(b);
  }
};

// An int kept as a percentage in the attribute.
struct Percent : XML::KTIntConvertorBase {
  double fraction = 0;
  void from_int(int value) override { fraction = value / 100.0; }
  // Adding 0.5 before the cast rounds to the nearest percent. Without it 0.29 * 100, which is
  // slightly below 29 in binary, would be cut to 28.
  int to_int() const override { return static_cast<int>(fraction * 100 + 0.5); }
};

// Holds a field for each kind of value the serializer is tested with. A new field needs an entry
// in SerializeXML, a value in Filled and a check in ExpectSame, or the round trip won't cover it.
struct Record : XML::KCXMLable {
  int count = 0;
  std::string name;
  double ratio = 0;
  float gain = 0;
  long long big = 0;
  unsigned long long ubig = 0;
  short small = 0;
  unsigned short usmall = 0;
  unsigned int u = 0;
  unsigned long ul = 0;
  bool on = false;
  bool optional = false;
  KCFourCC code;
  KCFourCC spaced;
  KC16BytesID id;
  KCVersion version;
  Inner inner;
  int colour = 0;
  int tone = 0;
  KCFixedString<31> label;
  fstr::fstring_base<31> title;
  bool hidden = false;
  int offset = 0;
  Percent level;
  std::vector<Inner> items;

  // Runs for both directions, so the order of calls fixes the layout. The fields are passed by
  // reference: the writer takes values from them and the reader stores into them.
  void SerializeXML(XML::KCXMLSerializerBase& s) override {
    XML::KTEnumNames names = ColourNames();
    s.element_name("Count", 0).element_content(count);
    // Attributes belong to the element selected last, so these land on Count and must come before
    // Name is selected.
    s.attrib_content("label", label).attrib_content("hidden", hidden).attrib_content("offset", offset);
    // The convertor is passed by address: its to_int supplies the number when writing and its
    // from_int takes it when reading.
    s.attrib_content("level", &level, 0);
    s.element_name("Name", 0).element_content(name);
    s.element_name("Ratio", 0).element_content(ratio);
    s.element_name("Gain", 0).element_content(gain);
    s.element_name("Big", 0).element_content(big);
    s.element_name("UBig", 0).element_content(ubig);
    s.element_name("Small", 0).element_content(small);
    s.element_name("USmall", 0).element_content(usmall);
    s.element_name("U", 0).element_content(u);
    s.element_name("UL", 0).element_content(ul);
    s.element_name("On", 0).element_content(on);
    // The flag is stored by the element's presence alone. With true as the last argument, the
    // element exists when optional is true and is absent otherwise.
    s.element_name_and_bool_if_exist("Optional", optional, true);
    s.element_name("Code", 0).element_content(code);
    s.element_name("Spaced", 0).element_content(spaced);
    s.element_name("Id", 0).element_content(id);
    s.element_name("Version", 0).element_content(version);
    s.element_name("Inner", 0).element_content(inner);
    // Comes after the nested object on purpose: Inner has selected its own A and B by then, yet
    // the attribute must still go to the Inner element.
    s.attrib_content_enum("tone", tone, names);
    s.element_name("Colour", 0).element_content_enum(colour, names);
    s.element_name("Title", 0).element_content(title);
    // An array: its length is the caller's when writing, the number of Item children when reading.
    s.element_name("Items", 0);
    // Must follow the selection of Items, because a reader counts the Item children of the current
    // element.
    const std::size_t n = s.get_num_array_elements("Item", items.size());
    // Sizing comes before the loop so that items[i] exists when the reader fills it. A writer
    // leaves the vector alone, as n is already its size.
    if (s.is_reading) items.resize(n);
    // Makes Items the parent for the following names; without it the Item elements would become
    // siblings of Items.
    s.level_down();
    for (std::size_t i = 0; i < n; ++i) s.element_name("Item", i).element_content(items[i]);
    // Returns to the record's own level, so that a field added after the array would still be a
    // child of the record.
    s.level_up();
  }
};

// Values are picked to expose a wrong type or lost text. 5000000000 needs more than 32 bits,
// 18000000000000000000 exceeds a signed 64-bit integer, 65000 exceeds a signed short and
// 4000000000 a signed int. The name holds characters that XML must escape, and one code has outer
// spaces.
Record Filled() {
  Record r;
  r.count = 42;
  r.name = "a <name> & more";
  r.ratio = 0.1;
  r.gain = -2.5f;
  r.big = 5000000000LL;
  r.ubig = 18000000000000000000ULL;
  r.small = -300;
  r.usmall = 65000;
  r.u = 4000000000u;
  r.ul = 7;
  r.on = true;
  r.optional = true;
  r.code = KCFourCC("TEXT");
  r.spaced = KCFourCC(" AB ");
  const char raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  r.id = KC16BytesID(raw);
  r.version = KCVersion(1, 2, 3, 4);
  r.inner.a = 7;
  r.inner.b = "inner text";
  r.colour = 2;
  r.tone = 3;
  r.label = "tag";
  r.title.assign("The Title");
  r.hidden = true;
  r.offset = -12;
  r.level.fraction = 0.25;
  r.items.resize(3);
  // Gives the items the pairs 1 and "x", 2 and "y", 3 and "z", so a swapped or repeated item shows
  // up in the comparison.
  for (int i = 0; i < 3; ++i) r.items[i].a = i + 1, r.items[i].b = std::string(1, static_cast<char>('x' + i));
  return r;
}

// Compares floating point values exactly, so 0.1 must come back from its text form as the same
// double. The function has to return void because ASSERT_EQ leaves it with a plain return.
void ExpectSame(const Record& a, const Record& b) {
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.ratio, b.ratio);
  EXPECT_EQ(a.gain, b.gain);
  EXPECT_EQ(a.big, b.big);
  EXPECT_EQ(a.ubig, b.ubig);
  EXPECT_EQ(a.small, b.small);
  EXPECT_EQ(a.usmall, b.usmall);
  EXPECT_EQ(a.u, b.u);
  EXPECT_EQ(a.ul, b.ul);
  EXPECT_EQ(a.on, b.on);
  EXPECT_EQ(a.optional, b.optional);
  EXPECT_EQ(a.code, b.code);
  EXPECT_EQ(a.spaced, b.spaced);
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.version, b.version);
  EXPECT_EQ(a.inner.a, b.inner.a);
  EXPECT_EQ(a.inner.b, b.inner.b);
  EXPECT_EQ(a.colour, b.colour);
  EXPECT_EQ(a.tone, b.tone);
  EXPECT_EQ(std::string_view(a.label), std::string_view(b.label));
  EXPECT_EQ(std::string_view(a.title), std::string_view(b.title));
  EXPECT_EQ(a.hidden, b.hidden);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_EQ(a.level.fraction, b.level.fraction);
  // Stops here on a length mismatch, since the loop below indexes both vectors by the length of
  // the first.
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    EXPECT_EQ(a.items[i].a, b.items[i].a);
    EXPECT_EQ(a.items[i].b, b.items[i].b);
  }
}

TEST(XmlSerializer, RoundTripsThroughTextAndInMemory) {
  const Record original = Filled();
  pugi::xml_document doc;
  original.WriteToXML(doc.append_child("Record"));

  Record in_memory;
  // Reads the tree before it has been turned into text, so a failure here lies in the serializer
  // and not in printing or parsing.
  in_memory.ReadFromXML(doc.first_child());
  ExpectSame(in_memory, original);

  std::string text;
  PugiXML::write_xml_to_string(doc, text);
  pugi::xml_document loaded;
  ASSERT_EQ(PugiXML::read_xml_from_string(text, loaded), 0);
  Record from_text;
  from_text.ReadFromXML(loaded.document_element());
  ExpectSame(from_text, original);

  // The stored forms that other readers rely on.
  const pugi::xml_node root = loaded.document_element();
  EXPECT_STREQ(root.child("Version").text().get(), "1.2.3.4");
  EXPECT_STREQ(root.child("Big").text().get(), "5000000000");
  EXPECT_STREQ(root.child("On").text().get(), "true");
  EXPECT_STREQ(root.child("Colour").text().get(), "green");
  EXPECT_STREQ(root.child("Inner").child("A").text().get(), "7");
  EXPECT_STREQ(root.child("Inner").attribute("tone").value(), "blue");  // the nested object's element
  EXPECT_STREQ(root.child("Items").child("Item").next_sibling("Item").child("B").text().get(), "y");
  // The fraction 0.25 becomes 25.5 after scaling and rounding, and the cast leaves 25.
  EXPECT_STREQ(root.child("Count").attribute("level").value(), "25");
  // The quotes protect the outer spaces of a four-character code, which could otherwise be lost as
  // white space.
  EXPECT_NE(text.find("<Spaced>' AB '</Spaced>"), std::string::npos) << text;
}

TEST(XmlSerializer, MissingElementsAndAttributesLeaveFieldsUnchanged) {
  pugi::xml_document doc;
  ASSERT_EQ(PugiXML::read_xml_from_string("<Record><Name>only</Name><Count/><UL/></Record>", doc), 0);
  // Starts from filled values, not defaults, so a field that is wrongly reset can be told from one
  // left alone. Count is present but has no text, and it keeps 42.
  Record r = Filled();
  r.ReadFromXML(doc.document_element());
  Record expected = Filled();
  expected.name = "only";
  expected.ul = 0;            // an unsigned long reads 0 from an element without text
  expected.optional = false;  // absence is the other value
  expected.items.clear();     // no Items element: none are counted
  ExpectSame(r, expected);
}

TEST(XmlSerializer, ElementIndexPicksAmongLikeNamedChildren) {
  pugi::xml_document doc;
  ASSERT_EQ(PugiXML::read_xml_from_string("<r><Item>1</Item><Other>9</Other><Item>2</Item><Item>3</Item></r>", doc), 0);
  KCPXMLSerializerReader reader(doc.first_child());
  int value = 0;
  // The index starts at 0 and counts Item siblings only. Other is skipped, so index 2 is the third
  // Item, with value 3.
  reader.element_name("Item", 2).element_content(value);
  EXPECT_EQ(value, 3);
  EXPECT_TRUE(reader.is_current_element_valid());
  // One past the last Item: the selection becomes invalid and the content call leaves value at 3.
  reader.element_name("Item", 3).element_content(value);
  EXPECT_FALSE(reader.is_current_element_valid());
  EXPECT_EQ(value, 3);
  reader.element_name("Other", 0).element_content(value);
  EXPECT_EQ(value, 9);
  EXPECT_EQ(reader.get_num_array_elements("Item", 0), 0u);  // Other has no Item children
  // Ends the selection of Other, after which no element is current.
  reader.element_end();
  EXPECT_FALSE(reader.is_current_element_valid());
}

TEST(XmlSerializer, ArraysReadInAnyOrderOfIndexes) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("r");
  for (int i = 0; i < 1000; ++i) {
    root.append_child("Item").text().set(i);
    // Puts an Other after every hundredth Item, ten in total with values 0, -100 and so on to
    // -900, so a position among all children differs from the index among Items.
    if (i % 100 == 0) root.append_child("Other").text().set(-i);
  }
  KCPXMLSerializerReader reader(root);
  // First the plain rising order, as an array loop would ask for it; the table below then jumps on
  // the same reader.
  for (std::size_t i = 0; i < 1000; ++i) {
    int value = -1;
    reader.element_name("Item", i).element_content(value);
    ASSERT_EQ(value, static_cast<int>(i));
  }
  const struct {
    const char* name;
    std::size_t index;
    int expected;
  } cases[] = {{"Item", 3, 3}, {"Item", 998, 998}, {"Other", 2, -200}, {"Item", 999, 999}, {"Item", 1000, 7},
               {"Item", 0, 0}, {"Item", 2, 2},     {"Other", 3, -300}, {"Other", 10, 7}};
  // The cases go forwards, backwards and between names, so a lookup must not depend on the one
  // before it. Item 1000 and Other 10 lie just past the end and leave the starting 7.
  for (const auto& c : cases) {
    int value = 7;
    reader.element_name(c.name, c.index).element_content(value);
    EXPECT_EQ(value, c.expected) << c.name << " " << c.index;
  }
  // The same index under another level is counted there.
  pugi::xml_document nested;
  ASSERT_EQ(PugiXML::read_xml_from_string("<r><Item>1</Item><Item><Item>5</Item><Item>6</Item></Item></r>", nested), 0);
  KCPXMLSerializerReader levels(nested.first_child());
  int value = 0;
  // The first name picks the second outer Item, level_down enters it, and the same name and index
  // then find the inner 6.
  levels.element_name("Item", 1).level_down().element_name("Item", 1).element_content(value);
  EXPECT_EQ(value, 6);
  // Back on the outer level, index 0 means the first outer Item again, with value 1.
  levels.level_up().element_name("Item", 0).element_content(value);
  EXPECT_EQ(value, 1);
}

// Goes through the four pairs of flag and present_value. The element is written just when the two
// are equal, and reading turns presence or absence back into the flag.
TEST(XmlSerializer, PresenceFlags) {
  for (const bool present_value : {true, false}) {
    for (const bool flag : {true, false}) {
      pugi::xml_document doc;
      KCPXMLSerializerWriter writer(doc.append_child("r"));
      bool written = flag;
      writer.element_name_and_bool_if_exist("Flag", written, present_value);
      const bool exists = !doc.first_child().child("Flag").empty();
      EXPECT_EQ(exists, flag == present_value);
      KCPXMLSerializerReader reader(doc.first_child());
      // Starts as the opposite of the expected result, so the check fails if the reader leaves it
      // untouched.
      bool read = !flag;
      reader.element_name_and_bool_if_exist("Flag", read, present_value);
      EXPECT_EQ(read, flag);
    }
  }
}

TEST(XmlSerializer, UnnamedEnumValuesAreNotWrittenAndUnknownNamesNotRead) {
  XML::KTEnumNames names = ColourNames();
  pugi::xml_document doc;
  KCPXMLSerializerWriter writer(doc.append_child("r"));
  // 77 has no name in the table. The element is still created but stays without text, and the
  // attribute isn't created at all.
  int unnamed = 77;
  writer.element_name("E", 0).element_content_enum(unnamed, names).attrib_content_enum("c", unnamed, names);
  EXPECT_STREQ(doc.first_child().child("E").text().get(), "");
  EXPECT_FALSE(doc.first_child().child("E").attribute("c"));

  ASSERT_EQ(PugiXML::read_xml_from_string(R"(<r><E c="purple">purple</E><F c="red">blue</F></r>)", doc), 0);
  KCPXMLSerializerReader reader(doc.first_child());
  int element = 5;
  int attribute = 6;
  // Purple isn't in the table, so both variables keep their starting values, 5 and 6.
  reader.element_name("E", 0).element_content_enum(element, names).attrib_content_enum("c", attribute, names);
  EXPECT_EQ(element, 5);
  EXPECT_EQ(attribute, 6);
  // Known names do replace the old values: blue gives 3 for the element and red gives 1 for the
  // attribute.
  reader.element_name("F", 0).element_content_enum(element, names).attrib_content_enum("c", attribute, names);
  EXPECT_EQ(element, 3);
  EXPECT_EQ(attribute, 1);
}

TEST(XmlSerializer, ReaderFilterKeepsOnlyMatchingElements) {
  pugi::xml_document doc;
  ASSERT_EQ(PugiXML::read_xml_from_string(R"(<r><P kind="a">1</P><Q>2</Q></r>)", doc), 0);
  const struct {
    const char* element;
    const char* kind;
    bool kept;
  } cases[] = {{"P", "a", true}, {"P", "b", false}, {"Q", "b", true}};  // a missing attribute does not filter
  for (const auto& c : cases) {
    // A new reader for each case, because a filter that doesn't match drops the current element.
    KCPXMLSerializerReader reader(doc.first_child());
    reader.element_name(c.element, 0).filter_by_attrib("kind", c.kind);
    EXPECT_EQ(reader.is_current_element_valid(), c.kept) << c.element << " " << c.kind;
  }
  pugi::xml_document out;
  KCPXMLSerializerWriter writer(out.append_child("r"));
  // On a writer the same call stores the attribute, so that a later read with this filter matches
  // the element.
  writer.element_name("P", 0).filter_by_attrib("kind", "a");
  EXPECT_STREQ(out.first_child().child("P").attribute("kind").value(), "a");
}

TEST(XmlSerializer, BooleanAttributeWords) {
  const struct {
    const char* word;
    bool start;
    bool expected;
  } cases[] = {
      {"Off", true, false}, {"NO", true, false},   {"false", true, false}, {"On", false, true},
      {"yes", false, true}, {"TRUE", false, true}, {"1", false, false},    {"maybe", true, true},
  };
  // Words are matched without regard to case. The recognised ones start from the opposite value to
  // prove a change, while "1" and "maybe" aren't recognised and leave the value as it was.
  for (const auto& c : cases) {
    pugi::xml_document doc;
    doc.append_child("r").append_attribute("b").set_value(c.word);
    KCPXMLSerializerReader reader(doc.first_child());
    bool value = c.start;
    reader.attrib_content("b", value);
    EXPECT_EQ(value, c.expected) << c.word;
  }
}

TEST(XmlSerializer, VersionIsStoredAsElementText) {
  pugi::xml_document doc;
  KCVersion(10, 3, 1, 200).WriteToXML(doc.append_child("V"));
  EXPECT_STREQ(doc.first_child().text().get(), "10.3.1.200");

  const struct {
    const char* xml;
    const char* expected;
  } cases[] = {{"<V>7.1</V>", "7.1.0.0"}, {"<V/>", "5.6.7.8"}, {"<V>junk</V>", "0.0.0.0"}};
  for (const auto& c : cases) {
    pugi::xml_document in;
    ASSERT_EQ(PugiXML::read_xml_from_string(c.xml, in), 0);
    KCVersion v(5, 6, 7, 8);
    v.ReadFromXML(in.first_child());
    EXPECT_EQ(std::string_view(v.GetString(4)), c.expected) << c.xml;
  }
}

// Leaves the levels unbalanced, as a faulty SerializeXML body might.
struct Unbalanced : XML::KCXMLable {
  // Climbs three levels, more than the nesting here offers, then goes down two, so neither
  // direction is paired with its counterpart.
  void SerializeXML(XML::KCXMLSerializerBase& s) override {
    s.level_up().level_up().level_up();
    s.element_name("Deep", 0).level_down().level_down();
  }
};

TEST(XmlSerializer, NestedObjectsCannotUnbalanceTheLevels) {
  pugi::xml_document doc;
  KCPXMLSerializerWriter writer(doc.append_child("r"));
  Unbalanced nested;
  int after = 1;
  // The attribute must land on N although the nested object moved the level and selected Deep.
  // This needs both the level and the current element to be restored after nested content.
  writer.element_name("N", 0).element_content(nested).attrib_content("x", after);
  writer.element_name("After", 0).element_content(after);
  EXPECT_STREQ(doc.first_child().child("N").attribute("x").value(), "1");
  // After must be a direct child of r, which shows that the level was restored for elements as
  // well as attributes.
  EXPECT_STREQ(doc.first_child().child("After").text().get(), "1");

  KCPXMLSerializerReader reader(doc.first_child());
  int read = 0;
  reader.level_up().level_up();  // the root level stays
  // The reader has to recover in the same way, otherwise x would be looked up on another element
  // and read would stay 0.
  reader.element_name("N", 0).element_content(nested).attrib_content("x", read);
  EXPECT_EQ(read, 1);
  reader.element_name("After", 0).element_content(read);
  EXPECT_EQ(read, 1);
}

// Covers the questions a body asks before serializing through a pointer. A writer needs an object
// to write and never allocates for null here, while a reader asks for an allocation when the
// pointer is null.
TEST(XmlSerializer, PointerSupport) {
  pugi::xml_document doc;
  KCPXMLSerializerWriter writer(doc.append_child("r"));
  int x = 0;
  EXPECT_TRUE(writer.can_do_element_content_from_pointer(&x));
  EXPECT_FALSE(writer.can_do_element_content_from_pointer(nullptr));
  EXPECT_FALSE(writer.need_to_allocate(nullptr));
  // A writer returns the caller's count unchanged, although r has no Item children.
  EXPECT_EQ(writer.get_num_array_elements("Item", 4), 4u);
  KCPXMLSerializerReader reader(doc.first_child());
  EXPECT_TRUE(reader.need_to_allocate(nullptr));
  EXPECT_FALSE(reader.need_to_allocate(&x));
  reader.element_name("Missing", 0);
  // The pointer is usable, but the selected element doesn't exist, so there is nothing to read
  // into it.
  EXPECT_FALSE(reader.can_do_element_content_from_pointer(&x));
}

}  // namespace
