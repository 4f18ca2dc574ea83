// The serializer's reader on arbitrary documents: an object is read from what loaded, written
// and read again; the second reading must give the same object as the first.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <basalt/formats/xml_serializer.hpp>
#include <basalt/formats/xml_values.hpp>
#include <basalt/text/version.hpp>

namespace k = kvKorvoV17_10_14;
namespace X = kvKorvoV17_10_14::XML;

namespace {

// Adapter that lets the serializer handle a value as an int: reading stores through from_int,
// writing asks to_int. It is handed over by pointer, so it must outlive the call.
struct Convertor : X::KTIntConvertorBase {
  explicit Convertor(int v = 0) : value(v) {}
  int value;
  void from_int(int v) override { value = v; }
  int to_int() const override { return value; }
};

// Element type used both as a single nested object and inside the array. One SerializeXML serves
// both directions, with the serializer deciding whether each member is filled or written.
struct Item : X::KCXMLable {
  int a = 0;
  std::string b;
  k::KCVersion version;
  void SerializeXML(X::KCXMLSerializerBase& s) override {
    s.element_name("A", 0).element_content(a);
    s.element_name("B", 0).element_content(b);
    s.element_name("V", 0).element_content(version);
  }
  bool operator==(const Item& o) const { return a == o.a && b == o.b && version == o.version; }
};

// NaN differs from itself, so a plain comparison would report a document containing NaN as a
// failed round trip.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Gathers the supported value types, as elements and as attributes, in one object. A new member
// needs an initial value, a line in SerializeXML and a term in operator==; without the last, a
// lost value goes unnoticed.
struct Record : X::KCXMLable {
  double d = 0;
  float f = 0;
  long long ll = 0;
  int i = 0;
  short s = 0;
  unsigned long long ull = 0;
  unsigned u = 0;
  unsigned short us = 0;
  unsigned long ul = 0;
  bool flag = false;
  bool present = false;
  int colour = 0;
  int attr_colour = 0;
  bool ab = false;
  double ad = 0;
  float af = 0;
  long long all = 0;
  int ai = 0;
  short as = 0;
  unsigned long long aull = 0;
  unsigned au = 0;
  unsigned short aus = 0;
  k::KCFixedString<15> label;
  Convertor conv;
  // Starts at the default that the writer leaves out.
  Convertor conv_default{7};
  k::fstr::fstring_base<31> fixed;
  k::KCFixedString<31> legacy;
  std::string text;
  k::KCFourCC code;
  k::KC16BytesID id;
  Item nested;
  std::vector<Item> items;

  // Runs for reading and writing alike, so names and order are stated once and cannot drift apart
  // between the two directions.
  void SerializeXML(X::KCXMLSerializerBase& z) override {
    // Both colour members start at 0, which has no name here, so the round trip also covers an
    // enum value outside the table.
    X::KTEnumNames names{{"red", 1}, {"green", 2}, {"blue", 3}};
    z.element_name("D", 0).element_content(d);
    z.element_name("F", 0).element_content(f);
    z.element_name("LL", 0).element_content(ll);
    z.element_name("I", 0).filter_by_attrib("kind", "int").element_content(i);
    z.element_name("S", 0).element_content(s);
    z.element_name("ULL", 0).element_content(ull);
    z.element_name("U", 0).element_content(u);
    z.element_name("US", 0).element_content(us);
    z.element_name("UL", 0).element_content(ul);
    z.element_name("Flag", 0).element_content(flag);
    z.element_name_and_bool_if_exist("Present", present, true);
    z.element_name("Colour", 0).element_content_enum(colour, names);
    // Selects the element that the attribute calls below apply to; they must stay ahead of the
    // next element_name.
    z.element_name("Attrs", 0);
    z.attrib_content("b", ab).attrib_content("d", ad).attrib_content("f", af).attrib_content("ll", all);
    z.attrib_content("i", ai).attrib_content("s", as).attrib_content("ull", aull).attrib_content("u", au);
    z.attrib_content("us", aus).attrib_content("label", label).attrib_content("conv", &conv);
    // A value of 7 is left out of the output, so the second record has to arrive at 7 without
    // finding the attribute.
    z.attrib_content("convd", &conv_default, 7).attrib_content_enum("colour", attr_colour, names);
    z.element_name("Fixed", 0).element_content(fixed);
    z.element_name("Legacy", 0).element_content(legacy);
    z.element_name("Text", 0).element_content(text);
    z.element_name("Code", 0).element_content(code);
    z.element_name("Id", 0).element_content(id);
    z.element_name("Nested", 0).element_content(nested);
    z.element_name("Items", 0);
    // The size passed in matters for writing; when reading, the count returned sizes the vector.
    const std::size_t n = z.get_num_array_elements("Item", items.size());
    // Must come before the loop, which indexes items directly. The vector starts empty, so each
    // new Item holds its defaults before it is read.
    if (z.is_reading) items.resize(n);
    // The Item elements belong one level below "Items"; the matching level_up returns there before
    // element_end closes it.
    z.level_down();
    for (std::size_t at = 0; at < n; ++at) z.element_name("Item", at).element_content(items[at]);
    z.level_up();
    z.element_end();
  }

  // Not symmetric: the exception for codes looks only at the left operand, so the record read
  // first has to stand on the left.
  bool operator==(const Record& o) const {
    // A code that begins with an apostrophe loses it to the reader by design.
    const bool codes = code == o.code || code.GetChar(0) == '\'';
    // Floating members go through same(), while label and legacy are compared with the other
    // side's C string.
    return same(d, o.d) && same(f, o.f) && ll == o.ll && i == o.i && s == o.s && ull == o.ull && u == o.u &&
           us == o.us && ul == o.ul && flag == o.flag && present == o.present && colour == o.colour &&
           attr_colour == o.attr_colour && ab == o.ab && same(ad, o.ad) && same(af, o.af) && all == o.all &&
           ai == o.ai && as == o.as && aull == o.aull && au == o.au && aus == o.aus && label == o.label.c_str() &&
           conv.value == o.conv.value && conv_default.value == o.conv_default.value &&
           std::string_view(fixed) == std::string_view(o.fixed) && legacy == o.legacy.c_str() && text == o.text &&
           codes && id == o.id && nested == o.nested && items == o.items;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pugi::xml_document doc;
  // The outcome of loading is not examined; whatever tree results, even an empty one, is read into
  // the record.
  k::PugiXML::read_xml_from_buffer(reinterpret_cast<const char*>(data), size, doc);
  Record first;
  first.ReadFromXML(doc.document_element());

  pugi::xml_document written;
  // The tree is handed to the second reading directly, without being turned into text, so this
  // tests the serializer and not the XML printer or parser.
  first.WriteToXML(written.append_child("Record"));
  Record second;
  second.ReadFromXML(written.first_child());
  // The first record is compared, not the input document: content the reader ignores or alters on
  // the first pass is no failure.
  if (!(first == second)) std::abort();
  return 0;
}
