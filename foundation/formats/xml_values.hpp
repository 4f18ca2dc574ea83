// The library's layer over pugixml: the value types in their fixed XML forms, document
// loading and saving with the library's parse options and error codes, and a few tree
// utilities. Readers never fail: a null node or a missing attribute or element leaves the
// caller's value as it was (unless stated otherwise below).
#pragma once

#include <cstddef>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include <basalt/formats/geometry.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/four_cc.hpp>
#include <basalt/utils/mem_obj.hpp>

namespace kvKorvoV17_10_14::PugiXML {

// pugixml's defaults plus trimmed element text kept in the element itself.
inline constexpr unsigned kDefaultParseOptions =
    pugi::parse_default | pugi::parse_trim_pcdata | pugi::parse_embed_pcdata;
static_assert(kDefaultParseOptions == 0x2874);

// options, or the library's defaults for 0.
constexpr unsigned get_parse_options(unsigned options) noexcept {
  return options != 0 ? options : kDefaultParseOptions;
}

class pugi_xml_std_str_writer : public pugi::xml_writer {
 public:
  explicit pugi_xml_std_str_writer(std::string& out) : fOut(out) {}
  void write(const void* data, std::size_t size) override;

 private:
  std::string& fOut;
};

class pugi_xml_mem_obj_writer : public pugi::xml_writer {
 public:
  explicit pugi_xml_mem_obj_writer(Utils::KCStMemObj& out) : fOut(out) {}
  void write(const void* data, std::size_t size) override;
  // The first failed append's code, else eNoErr.
  int status() const noexcept { return fStatus; }

 private:
  Utils::KCStMemObj& fOut;
  int fStatus = 0;
};

// --- Values. Writers return the node they were given. ---

// Attributes top/t, left/l, right, bottom, width/w, height/h, read as integers; a width or
// height wins over right or bottom. false for a null node.
template <typename T>
bool ReadFromXML_KURect(pugi::xml_node node, KURect<T>& rect);
// Appends l, t, w = right - left, h = bottom - top.
template <typename T>
pugi::xml_node WriteToXML_KURect(const KURect<T>& rect, pugi::xml_node node);

// Children "Width" and "Height".
template <typename T>
void ReadFromXML_KCSize(pugi::xml_node node, KCSize2D<T>& size);
template <typename T>
pugi::xml_node WriteToXML_KCSize(const KCSize2D<T>& size, pugi::xml_node node);

// Attributes h (else x) and v (else y).
template <typename T>
bool ReadFromXML_KCPoint(pugi::xml_node node, KCPoint2D<T>& point);
template <typename T>
pugi::xml_node WriteToXML_KCPoint(const KCPoint2D<T>& point, pugi::xml_node node);

// Attributes red/r, green/g, blue/b, alpha/a, each 255 when missing, modulo 256.
bool ReadFromXML_KCRGBAColor(pugi::xml_node node, KCRGBAColor& color);
pugi::xml_node WriteToXML_KCRGBAColor(const KCRGBAColor& color, pugi::xml_node node);

// The first four characters after leading tabs, blanks and quotes; "????" when fewer.
KCFourCC ReadFromXML_KCFourCC(pugi::xml_node node);
// The four characters, in apostrophes when the first or the last is a blank (element
// text is trimmed on loading; the document readers take the apostrophes off again).
pugi::xml_node WriteToXML_KCFourCC(KCFourCC code, pugi::xml_node node);

// false, unless the text is "true" or "yes" (any case) or the element has no text.
void ReadFromXML_Bool(pugi::xml_node node, bool& value);
void ReadFromXML_SetBoolTrueIfSubElementExists(pugi::xml_node node, const char* name, bool& value);

// Attributes "ResID" (0 when missing) and "Type" (empty when missing) of the node.
void ReadFromXML_Image(pugi::xml_node node, short& id, fstr::fstring_ref_base<char> type);
// A child "Image" with those attributes; id -1 writes nothing.
pugi::xml_node WriteToXML_Image(short id, std::string_view type, pugi::xml_node node);

// Every integer of the element text is appended. Instantiated for short, signed char, int.
template <typename T>
void ReadFromXML_Int_Vector(pugi::xml_node node, std::vector<T>& values);
// Instantiated for short, int, unsigned int; one line.
template <typename T>
pugi::xml_node WriteToXML_Int_Vector(const std::vector<T>& values, pugi::xml_node node);
// Instantiated for signed char, short, int, long long; ten values a line.
template <typename T>
pugi::xml_node WriteToXML_Int_Array(const T* values, std::size_t count, pugi::xml_node node);

// Numbers separated by blanks, commas, tabs, line feeds or semicolons are appended.
template <typename T>
void ReadFromXML_Float_Vector(pugi::xml_node node, std::vector<T>& values);
// Ten values a line. Instantiated for float and double.
template <typename T>
pugi::xml_node WriteToXML_Float_Vector(const std::vector<T>& values, pugi::xml_node node);
template <typename T>
pugi::xml_node WriteToXML_Float_Array(const T* values, std::size_t count, pugi::xml_node node);

// The non-empty pieces of the text between any of `separators` are appended.
void ReadFromXML_String_Vector(pugi::xml_node node, std::vector<std::string>& values, const char* separators);

// "&lsqb;" <-> '[' and "&rsqb;" <-> ']'.
std::string RemoveCDATAEntities(const std::string& text);
std::string InsertCDATAEntities(const std::string& text);

// --- Documents. The readers return 0 or pugixml's status number (1..16) and take the
// apostrophes off four-character codes (normalize_KCFourCC_values) even after a failure. ---

int read_xml_from_buffer(const char* data, std::size_t size, pugi::xml_document& doc, unsigned options = 0);
// The document parses the caller's bytes in place: they are modified and must outlive it.
int read_xml_from_buffer_inplace(char* data, std::size_t size, pugi::xml_document& doc, unsigned options = 0);
int read_xml_from_string(std::string_view text, pugi::xml_document& doc, unsigned options = 0);
// In place as above: the view's characters must be writable and outlive the document.
int read_xml_from_string_inplace(std::string_view text, pugi::xml_document& doc, unsigned options = 0);
int read_xml_from_mem_obj(const Utils::KCStMemObj& block, pugi::xml_document& doc, unsigned options = 0);
int read_xml_from_mem_obj_inplace(Utils::KCStMemObj& block, pugi::xml_document& doc, unsigned options = 0);

// The library's error code for a pugixml status of a file load.
int xml_status_to_error(pugi::xml_parse_status status) noexcept;

// Indented text of the node (no declaration); a null indent means a tab. The string and
// memory-block forms of a document replace what they held, those of a node append.
void write_xml_to_string(pugi::xml_node node, std::string& out, const char* indent = "\t");
void write_xml_to_string(const pugi::xml_document& doc, std::string& out, const char* indent = "\t");
// eNoErr, or the code of a failed allocation.
int write_xml_to_mem_obj(pugi::xml_node node, Utils::KCStMemObj& out, const char* indent = "\t");
int write_xml_to_mem_obj(const pugi::xml_document& doc, Utils::KCStMemObj& out, const char* indent = "\t");
void write_xml_to_stream(pugi::xml_node node, std::ostream& out, const char* indent = "\t");
// With pugixml's XML declaration.
void write_xml_to_stream(const pugi::xml_document& doc, std::ostream& out, const char* indent = "\t");

// Every node under `node` whose text is six characters in apostrophes gets the four
// characters between them.
void normalize_KCFourCC_values(pugi::xml_node& node);

// --- Tree utilities. ---

// Names, values, attributes and children equal, children in document order.
bool CompareXMLTrees(pugi::xml_node a, pugi::xml_node b);
// The same number of attributes, and equal values for the names both have.
bool ComparePugiAttributes(pugi::xml_node a, pugi::xml_node b);
// Children named `name`, or all children for an empty name.
std::size_t num_children(pugi::xml_node node, std::string_view name);

// More than one top-level node: they are wrapped, in order, in one element `name`.
void fix_multiple_root_elements(pugi::xml_document& doc, const char* name);

struct attrib_info {
  bool found = false;
  // The attribute's text when it is not a plain decimal number.
  fstr::fstring_base<127> text;
  int value = 0;
  // Appends `name` with the kept text, else with the value.
  void append_attribute(pugi::xml_node node, std::string_view name) const;
};

// Takes the attribute short_name (else long_name) off the node.
attrib_info get_attrib_int_value(pugi::xml_node node, std::string_view short_name, std::string_view long_name);
// Rewrites a rectangle's attributes into the short form l, t, w, h (and r, b when they are
// not plain numbers).
void refactor_rect_attribs(pugi::xml_node node);
// Reorders the attributes by order[name] (99 for names not in it).
void sort_attributes_by_name(pugi::xml_node node, const std::map<std::string_view, int>& order);

}  // namespace kvKorvoV17_10_14::PugiXML
