/*
 * Converts values and whole documents between pugixml trees and the library's own types:
 * rectangles, sizes, points, colours, codes, flags, images and lists. The value readers take a
 * node and fill a reference, mostly leaving it alone when the node is missing; the writers add to
 * a node and return that same node, so calls can be chained. The document loaders end in
 * after_load, which takes the quotes off four-character codes before the caller sees the tree.
 * Printing to a string or memory block goes through small pugixml writer objects, and tree
 * utilities compare, wrap and tidy nodes in place. Template bodies stay here, so the instances at
 * the end decide which element types callers can link against.
 */
#include <basalt/formats/xml_values.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include <basalt/text/conversions.hpp>
#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14::PugiXML {

namespace {

// left + width in T without signed overflow: integers wrap to T's width as the stored
// value does, doubles add.
template <typename T>
T add_to(T base, long long delta) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(static_cast<double>(base) + static_cast<double>(delta));
  } else {
    // The sum is made in unsigned arithmetic, where overflow is defined, and only then cut to T.
    // For short, 32767 + 1 becomes 32768 and is stored as -32768.
    return static_cast<T>(static_cast<unsigned long long>(static_cast<long long>(base)) +
                          static_cast<unsigned long long>(delta));
  }
}

// The result is wider than the operands for integers: int edges of 2147483647 and -2147483648 give
// 4294967295 as a long long, where an int subtraction would overflow. Floating-point edges keep
// their own type, so a fractional width survives.
template <typename T>
auto difference(T high, T low) {
  if constexpr (std::is_floating_point_v<T>)
    return high - low;
  else
    return static_cast<long long>(high) - static_cast<long long>(low);
}

// Picks the pugixml overload by type, so that short and unsigned short go through int and unsigned
// without an ambiguous call. An unsigned type wider than 32 bits would be cut here, so add a
// branch before instantiating one.
template <typename T>
void set_number(pugi::xml_attribute attribute, T value) {
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, long long>)
    attribute.set_value(value);
  else if constexpr (std::is_signed_v<T>)
    attribute.set_value(static_cast<int>(value));
  else
    attribute.set_value(static_cast<unsigned>(value));
}

// The same choice for element text, whose setter has another name; keep the two in step when a
// type is added.
template <typename T>
void set_number(pugi::xml_text text, T value) {
  if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double> || std::is_same_v<T, long long>)
    text.set(value);
  else if constexpr (std::is_signed_v<T>)
    text.set(static_cast<int>(value));
  else
    text.set(static_cast<unsigned>(value));
}

// The first `count` characters of a NUL-terminated text, lower-cased.
std::string lower_prefix(const char* text, std::size_t count) {
  std::string out;
  // The cast to unsigned char is required: std::tolower is undefined for a negative char, which a
  // byte of UTF-8 text can be.
  for (std::size_t i = 0; i < count && text[i] != '\0'; ++i)
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(text[i]))));
  return out;
}

// Rewrites a text of exactly six bytes that starts and ends with an apostrophe to the four bytes
// between them, so 'abcd' with its quotes becomes abcd. An element and its text child are both
// visited, but after the first rewrite the text has four bytes and no longer matches, so nothing
// is stripped twice.
class normalize_4cc_walker : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    pugi::xml_text text = node.text();
    const char* value = text.get();
    if (std::strlen(value) == 6 && value[0] == '\'' && value[5] == '\'') {
      // The inner bytes are copied out first because value points into the very text that set
      // replaces.
      const std::string inner(value + 1, 4);
      text.set(inner.c_str(), inner.size());
    }
    // Returning false would end the whole traversal at this node.
    return true;
  }
};

// The codes are normalised even when parsing failed, since pugixml can leave a partial tree
// behind. The result is pugixml's own status number, 0 for success; xml_status_to_error is a
// separate step for callers who want a library code.
int after_load(const pugi::xml_parse_result& result, pugi::xml_document& doc) {
  normalize_KCFourCC_values(doc);
  return static_cast<int>(result.status);
}

// A null indent stands for one tab per level.
void print_node(pugi::xml_node node, pugi::xml_writer& writer, const char* indent) {
  node.print(writer, indent != nullptr ? indent : "\t", pugi::format_indent);
}

}  // namespace

// Appends, because pugixml hands over the output in several pieces; text already in the string
// stays in front.
void pugi_xml_std_str_writer::write(const void* data, std::size_t size) {
  fOut.append(static_cast<const char*>(data), size);
}

// pugixml's writer interface has no way to report an error, so the first failure is remembered
// here and read through status() once printing is over.
void pugi_xml_mem_obj_writer::write(const void* data, std::size_t size) {
  if (fStatus != eNoErr) return;  // a block with a gap in it is worth nothing
  fStatus = fOut.AppendAndReserve(data, size);
}

// --- Rectangles, sizes, points, colours ---

template <typename T>
bool ReadFromXML_KURect(pugi::xml_node node, KURect<T>& rect) {
  // Later lookups override earlier ones: a short name beats the long one, and a width or height
  // beats right or bottom. With left=10, right=50 and w=20 the right edge ends at 30. A missing
  // left or top becomes 0, while right and bottom keep the caller's values when nothing sets them.
  // A width or height of 0 counts as not given.
  if (!node) return false;
  rect.top = static_cast<T>(node.attribute("top").as_int(0));
  if (auto t = node.attribute("t")) rect.top = static_cast<T>(t.as_int());
  rect.left = static_cast<T>(node.attribute("left").as_int(0));
  if (auto l = node.attribute("l")) rect.left = static_cast<T>(l.as_int());
  if (auto right = node.attribute("right")) rect.right = static_cast<T>(right.as_int());
  if (auto bottom = node.attribute("bottom")) rect.bottom = static_cast<T>(bottom.as_int());
  int width = node.attribute("width").as_int(0);
  if (width == 0) width = node.attribute("w").as_int(0);
  // Depends on left being final by now, so the origin must be read before the extents.
  if (width != 0) rect.right = add_to(rect.left, width);
  int height = node.attribute("height").as_int(0);
  if (height == 0) height = node.attribute("h").as_int(0);
  if (height != 0) rect.bottom = add_to(rect.top, height);
  return true;
}

// Stores origin and extent under the short names, which win on reading: edges 10 and 30 are
// written as l=10 and w=20.
template <typename T>
pugi::xml_node WriteToXML_KURect(const KURect<T>& rect, pugi::xml_node node) {
  set_number(node.append_attribute("l"), rect.left);
  set_number(node.append_attribute("t"), rect.top);
  set_number(node.append_attribute("w"), difference(rect.right, rect.left));
  set_number(node.append_attribute("h"), difference(rect.bottom, rect.top));
  return node;
}

// Reads child elements rather than attributes; a dimension whose child is missing keeps its value.
template <typename T>
void ReadFromXML_KCSize(pugi::xml_node node, KCSize2D<T>& size) {
  if (!node) return;
  std::istringstream in;
  const auto read = [&in](pugi::xml_node child, T& field) {
    if (!child) return;
    // Reading a number up to the end of the text sets the end-of-file state, and without this
    // reset the Height extraction would fail after Width.
    in.clear();
    in.str(child.text().get());
    in >> field;
  };
  read(node.child("Width"), size.width);
  read(node.child("Height"), size.height);
}

// Children are appended, not replaced: a second write to the same node adds another pair, and the
// reader takes the first.
template <typename T>
pugi::xml_node WriteToXML_KCSize(const KCSize2D<T>& size, pugi::xml_node node) {
  set_number(node.append_child("Width").text(), size.width);
  set_number(node.append_child("Height").text(), size.height);
  return node;
}

// Each axis has two names, h before x and v before y, and is left unchanged when neither is
// present. The result only tells whether the node exists, not whether a coordinate was found.
template <typename T>
bool ReadFromXML_KCPoint(pugi::xml_node node, KCPoint2D<T>& point) {
  if (!node) return false;
  const auto read = [](pugi::xml_attribute a, T& field) {
    if constexpr (std::is_floating_point_v<T>)
      field = static_cast<T>(a.as_double());
    else
      field = static_cast<T>(a.as_int());
  };
  if (auto h = node.attribute("h"))
    read(h, point.x);
  else if (auto x = node.attribute("x"))
    read(x, point.x);
  if (auto v = node.attribute("v"))
    read(v, point.y);
  else if (auto y = node.attribute("y"))
    read(y, point.y);
  return true;
}

template <typename T>
pugi::xml_node WriteToXML_KCPoint(const KCPoint2D<T>& point, pugi::xml_node node) {
  // h carries x and v carries y, the names the reader tries first.
  set_number(node.append_attribute("h"), point.x);
  set_number(node.append_attribute("v"), point.y);
  return node;
}

// A channel that is not given becomes 255, so a node without attributes yields opaque white and a
// missing alpha means fully opaque.
bool ReadFromXML_KCRGBAColor(pugi::xml_node node, KCRGBAColor& color) {
  if (!node) return false;
  const auto read = [node](const char* long_name, const char* short_name) {
    int value = node.attribute(long_name).as_int(255);
    if (auto a = node.attribute(short_name)) value = a.as_int();
    // Only the low eight bits are kept rather than clamping: 256 becomes 0 and -1 becomes 255.
    return static_cast<std::uint8_t>(static_cast<unsigned>(value) & 0xFFu);
  };
  color.red = read("red", "r");
  color.green = read("green", "g");
  color.blue = read("blue", "b");
  color.alpha = read("alpha", "a");
  return true;
}

// Uses the short names, which override the long ones when read back.
pugi::xml_node WriteToXML_KCRGBAColor(const KCRGBAColor& color, pugi::xml_node node) {
  node.append_attribute("r").set_value(static_cast<unsigned>(color.red));
  node.append_attribute("g").set_value(static_cast<unsigned>(color.green));
  node.append_attribute("b").set_value(static_cast<unsigned>(color.blue));
  node.append_attribute("a").set_value(static_cast<unsigned>(color.alpha));
  return node;
}

// --- Four-character codes, booleans, paths, images ---

KCFourCC ReadFromXML_KCFourCC(pugi::xml_node node) {
  const char* text = node.text().get();
  while (*text == '\t' || *text == ' ' || *text == '\'' || *text == '"') ++text;
  // The first character ends up in the highest byte: abcd becomes 0x61626364. Whatever follows the
  // fourth character, such as a closing quote, is ignored.
  std::uint32_t code = 0;
  for (int i = 0; i < 4; ++i) {
    // Tested before each byte is used, so a text shorter than four characters gives the invalid
    // code and the loop never reads past its end.
    if (text[i] == '\0') return KCFourCC(KCFourCC::kInvalid);
    code = (code << 8) | static_cast<unsigned char>(text[i]);
  }
  return KCFourCC(code);
}

pugi::xml_node WriteToXML_KCFourCC(KCFourCC code, pugi::xml_node node) {
  // Slots 1 to 4 hold the code, 0 and 5 are reserved for the quotes, and the zeroed rest ends the
  // string in both forms.
  char text[7] = {};
  for (unsigned i = 0; i < 4; ++i) text[i + 1] = code.GetChar(i);
  // A blank at either end selects the quoted form, the six-byte shape that normalize_4cc_walker
  // recognises after a load.
  const bool quote = text[1] == ' ' || text[4] == ' ';
  if (quote) {
    text[0] = '\'';
    text[5] = '\'';
    node.text().set(text);
  } else {
    // Skips the unused quote slot; slot 5 is still zero and ends the text after four characters.
    node.text().set(text + 1);
  }
  return node;
}

// Presence counts as a yes: a missing node gives false, an empty element true. Otherwise only
// "true" and "yes" in any letter case give true, so "1" and " true" with a leading blank are
// false.
void ReadFromXML_Bool(pugi::xml_node node, bool& value) {
  value = false;
  if (!node) return;
  const char* text = node.text().get();
  if (*text == '\0') {
    value = true;
    return;
  }
  // Fifteen characters are plenty to tell the two words apart, and the cut keeps a long text from
  // being copied whole.
  const std::string word = lower_prefix(text, 15);
  value = word == "true" || word == "yes";
}

// Only ever raises the flag; when the child is missing the value stays as it was, so the caller
// must initialise it.
void ReadFromXML_SetBoolTrueIfSubElementExists(pugi::xml_node node, const char* name, bool& value) {
  if (node && name != nullptr && node.child(name)) value = true;
}

// Expects the Image element itself, not the parent that WriteToXML_Image is given. A missing ResID
// reads as 0 and a missing Type as empty text.
void ReadFromXML_Image(pugi::xml_node node, short& id, fstr::fstring_ref_base<char> type) {
  if (!node) return;
  id = static_cast<short>(node.attribute("ResID").as_int(0));
  type.assign(node.attribute("Type").value());
}

pugi::xml_node WriteToXML_Image(short id, std::string_view type, pugi::xml_node node) {
  // An id of -1 means there is no image: nothing is appended. In both cases the parent is
  // returned, not the new element.
  if (id == -1) return node;
  pugi::xml_node image = node.append_child("Image");
  image.append_attribute("ResID").set_value(static_cast<int>(id));
  image.append_attribute("Type").set_value(type.data(), type.size());
  return node;
}

// --- Number and string lists ---

template <typename T>
void ReadFromXML_Int_Vector(pugi::xml_node node, std::vector<T>& values) {
  // Without a node the vector is left alone; an existing but empty element still goes through the
  // conversion.
  if (!node) return;
  StringToIntVector(node.text().get(), values);
}

template <typename T>
pugi::xml_node WriteToXML_Int_Vector(const std::vector<T>& values, pugi::xml_node node) {
  std::string text;
  IntArrayToString(values.data(), values.size(), " ", text, 0);
  node.text().set(text.c_str(), text.size());
  return node;
}

template <typename T>
pugi::xml_node WriteToXML_Int_Array(const T* values, std::size_t count, pugi::xml_node node) {
  std::string text;
  // A null array still sets the element's text, to an empty one, so an older list in the node does
  // not survive.
  if (values != nullptr) IntArrayToString(values, count, " ", text, 10);
  node.text().set(text.c_str(), text.size());
  return node;
}

template <typename T>
void ReadFromXML_Float_Vector(pugi::xml_node node, std::vector<T>& values) {
  if (!node) return;
  // Any of blank, comma, tab, newline and semicolon may separate the numbers, although the writers
  // below put out blanks only.
  StringToFloatVector(node.text().get(), " ,\t\n;", values);
}

template <typename T>
pugi::xml_node WriteToXML_Float_Array(const T* values, std::size_t count, pugi::xml_node node) {
  std::string text;
  if (values != nullptr) FloatArrayToString(values, count, " ", text, 10);
  node.text().set(text.c_str(), text.size());
  return node;
}

template <typename T>
pugi::xml_node WriteToXML_Float_Vector(const std::vector<T>& values, pugi::xml_node node) {
  // An empty vector may have a null data pointer, which the array version accepts and writes as
  // empty text.
  return WriteToXML_Float_Array(values.data(), values.size(), node);
}

// Adds to the vector without clearing it and drops empty pieces: "a,,b" split at "," adds a and b.
// With null or empty separators a non-empty text is added as one entry.
void ReadFromXML_String_Vector(pugi::xml_node node, std::vector<std::string>& values, const char* separators) {
  if (!node) return;
  const std::string_view text = node.text().get();
  const std::string_view seps = separators != nullptr ? separators : "";
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(seps, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) values.emplace_back(text.substr(start, end - start));
    // After the last piece end equals the text's size, so start moves one beyond it and the loop
    // condition ends the walk.
    start = end + 1;
  }
}

// The reverse of InsertCDATAEntities: "a&lsqb;0&rsqb;" becomes "a[0]". It is a single pass over
// the input, so brackets it has produced are not looked at again, and since each replacement is
// shorter, the reserved size is enough.
std::string RemoveCDATAEntities(const std::string& text) {
  static constexpr std::string_view kOpen = "&lsqb;";
  static constexpr std::string_view kClose = "&rsqb;";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = std::string_view(text).substr(i);
    if (rest.starts_with(kOpen)) {
      out.push_back('[');
      i += kOpen.size();
    } else if (rest.starts_with(kClose)) {
      out.push_back(']');
      i += kClose.size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// With every closing bracket replaced, the text cannot contain the "]]>" sequence that would end a
// CDATA section early. The output may outgrow the reserved size, as each bracket becomes six
// characters.
std::string InsertCDATAEntities(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '[')
      out += "&lsqb;";
    else if (c == ']')
      out += "&rsqb;";
    else
      out.push_back(c);
  }
  return out;
}

// --- Documents ---

int read_xml_from_buffer(const char* data, std::size_t size, pugi::xml_document& doc, unsigned options) {
  // A null pointer is handled as empty input, whatever size came with it.
  if (data == nullptr) size = 0;
  return after_load(doc.load_buffer(data, size, get_parse_options(options)), doc);
}

// pugixml parses inside the caller's buffer: it changes the bytes, and the document goes on
// pointing into them. The buffer must therefore be writable and outlive the document.
int read_xml_from_buffer_inplace(char* data, std::size_t size, pugi::xml_document& doc, unsigned options) {
  if (data == nullptr) size = 0;
  return after_load(doc.load_buffer_inplace(data, size, get_parse_options(options)), doc);
}

int read_xml_from_string(std::string_view text, pugi::xml_document& doc, unsigned options) {
  return read_xml_from_buffer(text.data(), text.size(), doc, options);
}

// The const is cast away and the characters are overwritten by the parser, so the view must refer
// to writable storage, never a string literal, that stays in place as long as the document is
// used.
int read_xml_from_string_inplace(std::string_view text, pugi::xml_document& doc, unsigned options) {
  return read_xml_from_buffer_inplace(const_cast<char*>(text.data()), text.size(), doc, options);
}

// load_buffer takes a private copy, so the block may be changed or freed afterwards.
int read_xml_from_mem_obj(const Utils::KCStMemObj& block, pugi::xml_document& doc, unsigned options) {
  return read_xml_from_buffer(block.GetPtr(), block.GetPtrSize(), doc, options);
}

// The document's strings lie inside the block after this; do not resize or release it while the
// document is in use.
int read_xml_from_mem_obj_inplace(Utils::KCStMemObj& block, pugi::xml_document& doc, unsigned options) {
  return read_xml_from_buffer_inplace(block.GetPtr(), block.GetPtrSize(), doc, options);
}

int xml_status_to_error(pugi::xml_parse_status status) noexcept {
  switch (status) {
    case pugi::status_ok:
      return eNoErr;
    case pugi::status_file_not_found:
      return eFMFileNotFound;
    case pugi::status_io_error:
      return eFMReadFailed;
    case pugi::status_out_of_memory:
      return eMemOutOfMemory;
    case pugi::status_internal_error:
      return eXMLParserFailed;
    // All forms of malformed markup share one code; a caller who needs the exact kind must keep
    // the pugixml status.
    case pugi::status_unrecognized_tag:
    case pugi::status_bad_pi:
    case pugi::status_bad_comment:
    case pugi::status_bad_cdata:
    case pugi::status_bad_doctype:
    case pugi::status_bad_pcdata:
    case pugi::status_bad_start_element:
    case pugi::status_bad_attribute:
    case pugi::status_bad_end_element:
    case pugi::status_end_element_mismatch:
      return eXMLTreeNotValid;
    case pugi::status_no_document_element:
      return eXMLTreeEmpty;
    // Statuses without a library code of their own end here, including ones a newer pugixml might
    // add.
    case pugi::status_append_invalid_root:
    default:
      return eUnknownErr;
  }
}

// Appends to the string, while the document overload below clears it first.
void write_xml_to_string(pugi::xml_node node, std::string& out, const char* indent) {
  pugi_xml_std_str_writer writer(out);
  print_node(node, writer, indent);
}

void write_xml_to_string(const pugi::xml_document& doc, std::string& out, const char* indent) {
  out.clear();
  // The cast selects the node overload; passing doc itself would call this same function again
  // without end.
  write_xml_to_string(static_cast<pugi::xml_node>(doc), out, indent);
}

int write_xml_to_mem_obj(pugi::xml_node node, Utils::KCStMemObj& out, const char* indent) {
  pugi_xml_mem_obj_writer writer(out);
  print_node(node, writer, indent);
  // The block may hold only part of the output when this is not eNoErr.
  return writer.status();
}

int write_xml_to_mem_obj(const pugi::xml_document& doc, Utils::KCStMemObj& out, const char* indent) {
  // Emptied so that the block holds this document alone; the node overload adds to what is there.
  out.ResizePtr(0);
  return write_xml_to_mem_obj(static_cast<pugi::xml_node>(doc), out, indent);
}

void write_xml_to_stream(pugi::xml_node node, std::ostream& out, const char* indent) {
  node.print(out, indent != nullptr ? indent : "\t", pugi::format_indent);
}

void write_xml_to_stream(const pugi::xml_document& doc, std::ostream& out, const char* indent) {
  // save differs from the print used for a node: it puts an XML declaration in front when the
  // document has none. The string and memory block versions print, so they add no declaration.
  doc.save(out, indent != nullptr ? indent : "\t", pugi::format_indent);
}

// Covers everything below the node. The node itself is not visited, but its own text is, being a
// child node.
void normalize_KCFourCC_values(pugi::xml_node& node) {
  normalize_4cc_walker walker;
  node.traverse(walker);
}

// --- Tree utilities ---

namespace {

// Whether an attribute before `attribute` has its name.
bool repeats_earlier_name(pugi::xml_node node, pugi::xml_attribute attribute) {
  // Meeting the attribute itself is what ends the loop, so it must belong to this node.
  for (pugi::xml_attribute earlier = node.first_attribute(); earlier != attribute; earlier = earlier.next_attribute())
    if (std::strcmp(earlier.name(), attribute.name()) == 0) return true;
  return false;
}

}  // namespace

// The order of attributes plays no part: values are matched up by name. The cheap count comes
// first and settles many unequal pairs.
bool ComparePugiAttributes(pugi::xml_node a, pugi::xml_node b) {
  std::size_t count_a = 0;
  std::size_t count_b = 0;
  for (auto attribute : a.attributes()) {
    (void)attribute;
    ++count_a;
  }
  for (auto attribute : b.attributes()) {
    (void)attribute;
    ++count_b;
  }
  if (count_a != count_b) return false;
  // Of duplicate names the first counts on both sides, as it does for every look-up by
  // name: a later one compared against b's first would make a node differ from itself.
  if (count_b <= 16) {
    // For short lists the nested look-up needs no allocation. This branch and the map branch below
    // must give the same answer, so change them together.
    for (auto attribute : a.attributes()) {
      if (repeats_earlier_name(a, attribute)) continue;
      const pugi::xml_attribute other = b.attribute(attribute.name());
      if (other && std::strcmp(attribute.value(), other.value()) != 0) return false;
    }
    return true;
  }
  // Looking every name up in b's list would be quadratic in the number of attributes;
  // the maps keep the first of duplicate names, as a look-up in the list does.
  std::unordered_map<std::string_view, const char*> values_a, values_b;
  // The keys are views of the names held by the two documents, which stay valid because nothing is
  // modified here.
  values_a.reserve(count_a);
  values_b.reserve(count_b);
  for (auto attribute : a.attributes()) values_a.emplace(attribute.name(), attribute.value());
  for (auto attribute : b.attributes()) values_b.emplace(attribute.name(), attribute.value());
  for (const auto& [name, value] : values_a) {
    const auto other = values_b.find(name);
    if (other != values_b.end() && std::strcmp(value, other->second) != 0) return false;
  }
  return true;
}

namespace {

// One node alone: names, values, attributes, number of children.
bool same_node(pugi::xml_node a, pugi::xml_node b) {
  // The empty name makes num_children count every child, text and comments included.
  // CompareXMLTrees relies on that equality to move through both trees without checking the
  // second.
  return std::strcmp(a.name(), b.name()) == 0 && std::strcmp(a.value(), b.value()) == 0 &&
         ComparePugiAttributes(a, b) && num_children(a, {}) == num_children(b, {});
}

}  // namespace

bool CompareXMLTrees(pugi::xml_node a, pugi::xml_node b) {
  // Both trees are walked in step without recursion, so that a deep document cannot
  // exhaust the stack. Equal child counts keep the two walks in the same shape.
  if (!same_node(a, b)) return false;
  // Marks where climbing must stop, so that siblings of the compared subtree are never visited.
  const pugi::xml_node root_a = a;
  pugi::xml_node x = a.first_child();
  pugi::xml_node y = b.first_child();
  while (x) {
    if (!same_node(x, y)) return false;
    if (x.first_child()) {
      // y surely has a first child too, since same_node has just found equal child counts.
      x = x.first_child();
      y = y.first_child();
      continue;
    }
    // At a leaf, climb to the nearest ancestor with a further sibling. For a root with children p
    // and q, where p holds one leaf, the walk goes p, leaf, back up to p, then q. The root test
    // comes first because the root may have siblings of its own.
    while (x != root_a && !x.next_sibling()) {
      x = x.parent();
      y = y.parent();
    }
    if (x == root_a) break;
    x = x.next_sibling();
    y = y.next_sibling();
  }
  return true;
}

// An empty name counts children of every kind; otherwise only those with exactly this name. Each
// call walks the whole child list, so keep it out of loop conditions.
std::size_t num_children(pugi::xml_node node, std::string_view name) {
  std::size_t count = 0;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
    if (name.empty() || name == child.name()) ++count;
  return count;
}

void fix_multiple_root_elements(pugi::xml_document& doc, const char* name) {
  // Every top-level node counts here, comments included, not just elements.
  if (name == nullptr || num_children(doc, {}) < 2) return;
  pugi::xml_document wrapped;
  pugi::xml_node root = wrapped.append_child(name);
  for (pugi::xml_node child = doc.first_child(); child; child = child.next_sibling()) root.append_copy(child);
  // reset replaces the content with a copy of the wrapped tree, so node handles the caller took
  // from doc earlier are no longer valid.
  doc.reset(wrapped);
}

void attrib_info::append_attribute(pugi::xml_node node, std::string_view name) const {
  // A string_view need not end in NUL, which pugixml's name argument requires, hence the copy.
  const std::string key(name);
  pugi::xml_attribute attribute = node.append_attribute(key.c_str());
  if (!text.empty())
    attribute.set_value(text.data(), text.size());
  else
    attribute.set_value(value);
}

// Takes the attribute out of the node and returns its content. Plain digits become a number with
// empty text: "120" gives 120. Anything else, such as "-5" or "10%", is kept as text. The long
// name is tried only when the short one is absent, and an attribute not looked up stays in the
// node.
attrib_info get_attrib_int_value(pugi::xml_node node, std::string_view short_name, std::string_view long_name) {
  attrib_info info;
  pugi::xml_attribute attribute = node.attribute(std::string(short_name).c_str());
  if (!attribute && !long_name.empty()) attribute = node.attribute(std::string(long_name).c_str());
  if (!attribute) return info;
  info.found = true;
  info.text.assign(attribute.value());
  // Must follow the copy into info.text, since removal invalidates the attribute's value.
  node.remove_attribute(attribute);
  const std::string_view text = info.text;
  // An empty attribute passes this test as well and ends up as the number 0.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return info;
  // Plain digits: a number, capped at the largest int so that differences stay in range.
  long long number = 0;
  for (const char c : text) {
    number = number * 10 + (c - '0');
    // Checked after every digit, so number itself cannot overflow however long the text is:
    // "3000000000" stops at 2147483647.
    if (number > std::numeric_limits<int>::max()) {
      number = std::numeric_limits<int>::max();
      break;
    }
  }
  info.value = static_cast<int>(number);
  info.text.clear();
  return info;
}

// Rewrites a rectangle's attributes to the short origin and extent form. For left=10, top=0,
// right=50, bottom=30 the node ends up with l=10, t=0, w=40, h=30. Since the look-ups remove what
// they find, whatever is not appended again is gone.
void refactor_rect_attribs(pugi::xml_node node) {
  if (!node) return;
  const attrib_info l = get_attrib_int_value(node, "l", "left");
  const attrib_info t = get_attrib_int_value(node, "t", "top");
  // An origin of 0,0 is left out, as readers take a missing left or top as 0. A text value counts
  // as set, even "-0".
  const bool has_origin = !l.text.empty() || l.value != 0 || !t.text.empty() || t.value != 0;
  if (has_origin) {
    l.append_attribute(node, "l");
    t.append_attribute(node, "t");
  }
  attrib_info w = get_attrib_int_value(node, "w", "width");
  attrib_info h = get_attrib_int_value(node, "h", "height");
  const attrib_info r = get_attrib_int_value(node, "right", {});
  const attrib_info b = get_attrib_int_value(node, "bottom", {});

  // Settles one axis. Without an edge the extent is marked as found, so it can be written; an edge
  // kept as text goes back under its short name; a numeric edge yields the extent as edge minus
  // origin, but only when no extent was given, so an explicit width beats right.
  const auto side = [&node](const attrib_info& edge, attrib_info& extent, const attrib_info& origin, const char* key) {
    if (!edge.found) {
      extent.found = true;
    } else if (!edge.text.empty()) {
      edge.append_attribute(node, key);
    } else if (!extent.found) {
      extent.value = edge.value - origin.value;
      extent.found = true;
    }
  };
  side(r, w, l, "r");
  side(b, h, t, "b");

  // A non-zero height is kept even when the width is zero and the origin was written:
  // dropping it would lose the rectangle's size.
  const bool has_extent = !w.text.empty() || w.value != 0 || !h.text.empty() || h.value != 0 || !has_origin;
  // With l, t, w and h all 0 the origin is dropped and w=0, h=0 are written, so the node still
  // shows a rectangle. With a non-zero origin, two zero extents are left out.
  if ((w.found || h.found) && has_extent) {
    w.append_attribute(node, "w");
    h.append_attribute(node, "h");
  }
}

// Names missing from the map get rank 99 and go behind lower ranks. With id=1 and name=2, the
// attributes name, x, id come out as id, name, x.
void sort_attributes_by_name(pugi::xml_node node, const std::map<std::string_view, int>& order) {
  struct entry {
    int rank;
    // Names and values are owned copies because remove_attributes below frees the originals.
    std::string name;
    std::string value;
  };
  std::vector<entry> entries;
  for (auto attribute : node.attributes()) {
    const auto found = order.find(attribute.name());
    entries.push_back({found != order.end() ? found->second : 99, attribute.name(), attribute.value()});
  }
  // The stable sort keeps attributes of equal rank, above all the unlisted ones, in their document
  // order.
  std::stable_sort(entries.begin(), entries.end(), [](const entry& x, const entry& y) { return x.rank < y.rank; });
  node.remove_attributes();
  for (const entry& e : entries) node.append_attribute(e.name.c_str()).set_value(e.value.c_str(), e.value.size());
}

// --- Instances ---

#define BASALT_RECT(T)                                             \
  template bool ReadFromXML_KURect<T>(pugi::xml_node, KURect<T>&); \
  template pugi::xml_node WriteToXML_KURect<T>(const KURect<T>&, pugi::xml_node);
// A new element type needs a line in these lists, or its callers fail at link time; check that
// set_number handles it too.
BASALT_RECT(short)
BASALT_RECT(int)
BASALT_RECT(double)
#undef BASALT_RECT

#define BASALT_SIZE(T)                                               \
  template void ReadFromXML_KCSize<T>(pugi::xml_node, KCSize2D<T>&); \
  template pugi::xml_node WriteToXML_KCSize<T>(const KCSize2D<T>&, pugi::xml_node);
BASALT_SIZE(unsigned short)
BASALT_SIZE(unsigned int)
BASALT_SIZE(int)
BASALT_SIZE(double)
#undef BASALT_SIZE

#define BASALT_POINT(T)                                                \
  template bool ReadFromXML_KCPoint<T>(pugi::xml_node, KCPoint2D<T>&); \
  template pugi::xml_node WriteToXML_KCPoint<T>(const KCPoint2D<T>&, pugi::xml_node);
BASALT_POINT(unsigned short)
BASALT_POINT(short)
BASALT_POINT(int)
BASALT_POINT(float)
BASALT_POINT(double)
#undef BASALT_POINT

template void ReadFromXML_Int_Vector<short>(pugi::xml_node, std::vector<short>&);
template void ReadFromXML_Int_Vector<signed char>(pugi::xml_node, std::vector<signed char>&);
template void ReadFromXML_Int_Vector<int>(pugi::xml_node, std::vector<int>&);
template pugi::xml_node WriteToXML_Int_Vector<short>(const std::vector<short>&, pugi::xml_node);
template pugi::xml_node WriteToXML_Int_Vector<int>(const std::vector<int>&, pugi::xml_node);
// Written only: the list readers above have no unsigned int instance.
template pugi::xml_node WriteToXML_Int_Vector<unsigned int>(const std::vector<unsigned int>&, pugi::xml_node);
template pugi::xml_node WriteToXML_Int_Array<signed char>(const signed char*, std::size_t, pugi::xml_node);
template pugi::xml_node WriteToXML_Int_Array<short>(const short*, std::size_t, pugi::xml_node);
template pugi::xml_node WriteToXML_Int_Array<int>(const int*, std::size_t, pugi::xml_node);
template pugi::xml_node WriteToXML_Int_Array<long long>(const long long*, std::size_t, pugi::xml_node);
template void ReadFromXML_Float_Vector<float>(pugi::xml_node, std::vector<float>&);
template void ReadFromXML_Float_Vector<double>(pugi::xml_node, std::vector<double>&);
template pugi::xml_node WriteToXML_Float_Vector<float>(const std::vector<float>&, pugi::xml_node);
template pugi::xml_node WriteToXML_Float_Vector<double>(const std::vector<double>&, pugi::xml_node);
template pugi::xml_node WriteToXML_Float_Array<float>(const float*, std::size_t, pugi::xml_node);
template pugi::xml_node WriteToXML_Float_Array<double>(const double*, std::size_t, pugi::xml_node);

}  // namespace kvKorvoV17_10_14::PugiXML
