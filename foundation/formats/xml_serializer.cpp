/*
 * Lets one SerializeXML body serve both directions: the object makes the same chain of element and
 * attribute calls, and the serializer behind them either adds nodes to a pugixml tree or looks
 * them up and fills the fields. Both serializers keep the element being worked on in current and a
 * stack of levels, whose top is the parent in which element_name works. A call chain therefore
 * selects an element first, then handles its attributes and content, and changes level to reach
 * its children. When reading, a missing element or attribute mostly leaves the field as it was, so
 * objects should hold their defaults before they are read.
 */
#include <basalt/formats/xml_serializer.hpp>

#include <cctype>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include <basalt/formats/xml_values.hpp>

namespace kvKorvoV17_10_14 {

namespace XML {

KCXMLable::~KCXMLable() = default;

// A class that does not override this writes nothing and is left unchanged by reading.
void KCXMLable::SerializeXML(KCXMLSerializerBase&) {}

void KCXMLable::ReadFromXML(pugi::xml_node node) {
  // The reader starts with node itself as the current element, so a body may read attributes of
  // node before its first element_name.
  PugiXML::KCPXMLSerializerReader reader(node);
  SerializeXML(reader);
}

pugi::xml_node KCXMLable::WriteToXML(pugi::xml_node node) const {
  PugiXML::KCPXMLSerializerWriter writer(node);
  // The one body serves reading and writing, so it cannot be const; a writer only reads
  // the fields it is handed.
  const_cast<KCXMLable*>(this)->SerializeXML(writer);
  return node;
}

KCXMLSerializerBase::~KCXMLSerializerBase() = default;

}  // namespace XML

namespace PugiXML {

namespace {

// The name of `value` in `names` (the first in map order), or null.
const KCFixedString<63>* name_of(int value, const XML::KTEnumNames& names) {
  // The map is keyed by name, so finding a name from its number takes a scan. The returned pointer
  // refers into the map and lasts only as long as that entry.
  for (const auto& [name, number] : names)
    if (number == value) return &name;
  return nullptr;
}

// Looks up the first 63 characters of `text`; a known name sets value.
void lookup_enum(const char* text, int& value, const XML::KTEnumNames& names) {
  const KCFixedString<63> key(text);
  const auto found = names.find(key);
  // An unknown name is not an error: value keeps what the caller had in it.
  if (found != names.end()) value = found->second;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because std::tolower is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The stack starts with the root as its one level, and pop_level refuses to remove the last, so
// top() has a node to return from the first call on.
KCPXMLSerializer::KCPXMLSerializer(pugi::xml_node node, bool reading)
    : XML::KCXMLSerializerBase(reading), root_node(node), current(node), levels{node} {}

void KCPXMLSerializer::pop_level() {
  // An unbalanced level_up must not leave the serializer without a level to work in.
  if (levels.size() > 1) levels.pop_back();
}

// ---------------------------------------------------------------- writer

template <typename T>
KCPXMLSerializerWriter& KCPXMLSerializerWriter::set_text(T value) {
  // Replaces the element's text, so a second content call on the same element overwrites the
  // first. On a null current pugixml does nothing and the value is dropped.
  current.text().set(value);
  return *this;
}

template <typename T>
KCPXMLSerializerWriter& KCPXMLSerializerWriter::append_attribute(const char* name, T value) {
  // Adds a new attribute on each call and does not look for an existing one of that name, so a
  // body should write each name once per element.
  if (name != nullptr) current.append_attribute(name).set_value(value);
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_name(const char* name, std::size_t) {
  // The index is ignored because elements are appended in call order: three calls with the same
  // name produce the items the reader later finds at 0, 1 and 2. A null name leaves no current
  // element, so the content and attributes that follow are dropped instead of landing on the
  // previous element.
  current = name != nullptr ? top().append_child(name) : pugi::xml_node();
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::filter_by_attrib(const char* attribute, const char* value) {
  // What the reader uses as a condition is written here as a plain attribute, so the element
  // passes the same filter when it is read back. A null value counts as empty text on both sides.
  if (current && attribute != nullptr) current.append_attribute(attribute).set_value(value != nullptr ? value : "");
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_end() {
  // Attributes and content that follow go to the enclosing element until the next element_name.
  current = top();
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::level_down() {
  push_level();
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::level_up() {
  // Only the stack changes; current still refers to the element used last, so an element_name or
  // element_end has to follow before work goes on at the outer level.
  pop_level();
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(double& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(float& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(long long& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(int& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(short& value) {
  // pugixml has no overload for short, so the value is widened to int, which gives the same
  // digits.
  return set_text(static_cast<int>(value));
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(unsigned long long& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(unsigned int& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(unsigned short& value) {
  return set_text(static_cast<unsigned>(value));
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(unsigned long& value) { return set_text(value); }
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(bool& value) { return set_text(value); }

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_name_and_bool_if_exist(const char* name, bool& flag,
                                                                               bool present_value) {
  // The flag is stored as the presence of an empty element. With present_value false, a false flag
  // writes the element and a true flag writes nothing. In the second case current stays on the
  // element selected before.
  if (flag == present_value) element_name(name, 0);
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content_enum(int& value, XML::KTEnumNames& names) {
  // A number without a name writes no text; the reader skips empty text, so the field then keeps
  // its preset value.
  if (const auto* name = name_of(value, names)) element_content(name->c_str());
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, bool& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, double& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, float& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, long long& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, int& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, short& value) {
  return append_attribute(name, static_cast<int>(value));
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, unsigned long long& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, unsigned int& value) {
  return append_attribute(name, value);
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, unsigned short& value) {
  return append_attribute(name, static_cast<unsigned>(value));
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, KCFixedStringBase& value) {
  // An empty string is stored as no attribute at all, and the reader treats that as no change. The
  // field must therefore be empty before reading for an empty string to come back.
  if (!value.empty()) append_attribute(name, value.c_str());
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, XML::KTIntConvertorBase* convertor) {
  // The convertor stands between the field and the file: the writer asks it for an int, and the
  // reader hands it one.
  if (convertor != nullptr) append_attribute(name, convertor->to_int());
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content(const char* name, XML::KTIntConvertorBase* convertor,
                                                               int default_value) {
  // With a default of 1, a value of 1 writes nothing and a value of 5 writes "5". The reader does
  // not apply the default for a missing attribute, so the object has to start out with it.
  if (convertor != nullptr && convertor->to_int() != default_value) append_attribute(name, convertor->to_int());
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::attrib_content_enum(const char* name, int& value,
                                                                    XML::KTEnumNames& names) {
  if (const auto* found = name_of(value, names)) {
    // Copied because attrib_content takes a non-const reference while the name belongs to a const
    // map.
    KCFixedString<63> text = *found;
    attrib_content(name, text);
  }
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(fstr::fstring_ref_base<char> value) {
  return element_content(value.c_str());
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(KCFixedStringBase& value) {
  return element_content(value.c_str());
}
KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(std::string& value) {
  // Passed on as a C string, so text behind an embedded NUL is not written.
  return element_content(value.c_str());
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(KCFourCC& value) {
  // Quoted when a blank stands at either end, as WriteToXML_KCFourCC does: element text
  // is trimmed when a document is loaded, and the reader takes the quotes off again.
  WriteToXML_KCFourCC(value, current);
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(KC16BytesID& value) {
  // The encoded temporary lives until the end of this statement, and pugixml copies the text
  // before that.
  return element_content(value.Encode().c_str());
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(XML::KCXMLable& object) {
  const pugi::xml_node element = current;
  // The whole stack is copied, not just its depth, because the object may pop below the level it
  // was entered with and push others. After the restore, the caller's chain goes on from the same
  // element, whatever the object's own element_name calls did to current.
  std::vector<pugi::xml_node> saved = levels;
  push_level();
  object.SerializeXML(*this);
  levels = std::move(saved);  // also undoes levels the object left unbalanced
  current = element;
  return *this;
}

KCPXMLSerializerWriter& KCPXMLSerializerWriter::element_content(const char* text) {
  current.text().set(text != nullptr ? text : "");
  return *this;
}

// ---------------------------------------------------------------- reader

KCPXMLSerializerReader& KCPXMLSerializerReader::element_name(const char* name, std::size_t index) {
  // Cleared first, so a null name or a missing element ends with no current element, and the
  // content and attribute reads that follow keep their fields.
  current = pugi::xml_node();
  if (name == nullptr) return *this;
  const pugi::xml_node parent = top();
  pugi::xml_node child;
  std::size_t at = 0;
  // Resumes from the last element found when the same parent and name are asked for with a higher
  // index. Reading items 0, 1, 2 in turn then takes one sibling step per item instead of counting
  // from the first child each time. There is only one such slot: lookups inside a nested object
  // replace it, and the next outer item is then counted from the start again, with the same
  // result.
  if (fLast.node && fLast.parent == parent && fLast.index < index && fLast.name == name) {
    child = fLast.node;
    at = fLast.index;
  } else {
    child = parent.child(name);
  }
  // From a remembered index 1, a request for index 3 takes two steps; a fresh search takes three.
  // Running out of siblings leaves child null.
  for (; child && at < index; ++at) child = child.next_sibling(name);
  if (!child) return *this;
  current = child;
  // Recorded only on success, so a miss keeps the previous position usable.
  fLast = {parent, name, index, child};
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::filter_by_attrib(const char* attribute, const char* value) {
  if (!current || attribute == nullptr) return *this;
  const pugi::xml_attribute found = current.attribute(attribute);
  // Only a differing value rejects the element; one that lacks the attribute is kept. The
  // comparison is case-sensitive, and no further sibling is tried after a rejection.
  if (found && std::strcmp(found.value(), value != nullptr ? value : "") != 0) current = pugi::xml_node();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_end() {
  // Unlike the writer, which returns to the enclosing element, this leaves nothing selected, so
  // reads before the next element_name change no field.
  current = pugi::xml_node();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::level_down() {
  push_level();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::level_up() {
  pop_level();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(double& value) {
  // Empty text keeps the preset value, here and in most overloads below. Text that is present but
  // not a number does change it: pugixml converts that to 0.
  if (*text() != '\0') value = current.text().as_double();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(float& value) {
  if (*text() != '\0') value = current.text().as_float();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(long long& value) {
  if (*text() != '\0') value = current.text().as_llong();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(int& value) {
  if (*text() != '\0') value = current.text().as_int();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(short& value) {
  if (*text() != '\0') value = static_cast<short>(current.text().as_int());
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(unsigned long long& value) {
  if (*text() != '\0') value = current.text().as_ullong();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(unsigned int& value) {
  if (*text() != '\0') value = current.text().as_uint();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(unsigned short& value) {
  // The cast keeps the low 16 bits, so 70000 is read as 4464.
  if (*text() != '\0') value = static_cast<unsigned short>(current.text().as_uint());
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(unsigned long& value) {
  // Unlike the other numbers, an element without text reads as 0.
  if (current) value = static_cast<unsigned long>(current.text().as_ullong());
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(bool& value) {
  if (current) ReadFromXML_Bool(current, value);
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_name_and_bool_if_exist(const char* name, bool& flag,
                                                                               bool present_value) {
  element_name(name, 0);
  // Absence carries meaning here, so the flag is set in both cases, unlike the reads that leave a
  // field alone when nothing is found. With present_value false, a found element gives false and a
  // missing one true.
  flag = current ? present_value : !present_value;
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content_enum(int& value, XML::KTEnumNames& names) {
  if (current && *text() != '\0') lookup_enum(text(), value, names);
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, bool& value) {
  if (name == nullptr) return *this;
  // The longest accepted word has five letters, so the cut at 15 cannot turn a longer text into a
  // match. A missing attribute yields empty text, which matches no word and leaves value alone; so
  // do "1" and "0".
  const std::string_view word = std::string_view(current.attribute(name).value()).substr(0, 15);
  if (iequals(word, "false") || iequals(word, "no") || iequals(word, "off"))
    value = false;
  else if (iequals(word, "true") || iequals(word, "yes") || iequals(word, "on"))
    value = true;
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, double& value) {
  // The field's present value is passed as pugixml's fallback, which is how a missing attribute
  // leaves it unchanged. The other numeric overloads work the same way.
  if (name != nullptr) value = current.attribute(name).as_double(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, float& value) {
  if (name != nullptr) value = current.attribute(name).as_float(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, long long& value) {
  if (name != nullptr) value = current.attribute(name).as_llong(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, int& value) {
  if (name != nullptr) value = current.attribute(name).as_int(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, short& value) {
  if (name != nullptr) value = static_cast<short>(current.attribute(name).as_int(value));
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, unsigned long long& value) {
  if (name != nullptr) value = current.attribute(name).as_ullong(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, unsigned int& value) {
  if (name != nullptr) value = current.attribute(name).as_uint(value);
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, unsigned short& value) {
  if (name != nullptr) value = static_cast<unsigned short>(current.attribute(name).as_uint(value));
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, KCFixedStringBase& value) {
  if (!current || name == nullptr) return *this;
  // An attribute that exists but is empty does clear the string, whereas empty element text is
  // skipped.
  if (const pugi::xml_attribute found = current.attribute(name)) value = found.value();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, XML::KTIntConvertorBase* convertor) {
  if (convertor == nullptr || name == nullptr) return *this;
  // from_int is called only for an attribute that exists; text that is not a number arrives there
  // as 0.
  if (const pugi::xml_attribute found = current.attribute(name)) convertor->from_int(found.as_int(0));
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content(const char* name, XML::KTIntConvertorBase* convertor,
                                                               int) {
  // The default is ignored: a missing attribute calls nothing, and the object keeps the value it
  // came with.
  return attrib_content(name, convertor);
}

KCPXMLSerializerReader& KCPXMLSerializerReader::attrib_content_enum(const char* name, int& value,
                                                                    XML::KTEnumNames& names) {
  if (!current || name == nullptr) return *this;
  if (const pugi::xml_attribute found = current.attribute(name)) lookup_enum(found.value(), value, names);
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(fstr::fstring_ref_base<char> value) {
  // An element written from an empty string does not clear the field on reading, so the field
  // should be empty beforehand.
  if (*text() != '\0') value.assign(text());
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(KCFixedStringBase& value) {
  if (*text() != '\0') value = text();
  return *this;
}
KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(std::string& value) {
  if (*text() != '\0') value = text();
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(KCFourCC& value) {
  if (!current || *text() == '\0') return *this;
  const std::string_view stored = text();
  // The quoted six-character form (a tree not loaded through the document readers)
  // keeps its blanks as well.
  if (stored.size() == 6 && stored.front() == '\'' && stored.back() == '\'') {
    // Six characters are two quotes around a four-character code. The inner part is copied to get
    // a NUL after the fourth character, where the stored text still has its closing quote.
    const std::string inner(stored.substr(1, 4));
    value = KCFourCC(inner.c_str());
    return *this;
  }
  // Other lengths lose just a leading apostrophe: "'ab" is passed on as "ab".
  const char* code = text();
  if (*code == '\'') ++code;
  value = KCFourCC(code);
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(KC16BytesID& value) {
  if (current && *text() != '\0') value.Decode(text());
  return *this;
}

KCPXMLSerializerReader& KCPXMLSerializerReader::element_content(XML::KCXMLable& object) {
  // Without an element the object is not called at all. Its body would otherwise still change
  // flags, since element_name_and_bool_if_exist sets its flag when nothing is found.
  if (!current) return *this;
  // Descends like the writer, so that a nested object's own child elements are looked
  // for where the writer put them.
  const pugi::xml_node element = current;
  std::vector<pugi::xml_node> saved = levels;
  push_level();
  object.SerializeXML(*this);
  levels = std::move(saved);  // also undoes levels the object left unbalanced
  current = element;
  return *this;
}

std::size_t KCPXMLSerializerReader::get_num_array_elements(const char* name, std::size_t) {
  if (name == nullptr) return 0;
  // Counts below current, while element_name searches below the top level. A body therefore asks
  // for the count while the containing element is selected, then goes down a level to fetch the
  // items by index.
  return num_children(current, name);
}

}  // namespace PugiXML

}  // namespace kvKorvoV17_10_14
