// The XML document loaders on arbitrary bytes, then every value reader and tree utility on
// every node of what loaded. A malformed document must come back as its status; nothing
// may crash, leak or read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/formats/xml_files.hpp>
#include <basalt/formats/xml_values.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/mem_obj.hpp>

#include "fuzz_input.hpp"

namespace k = kvKorvoV17_10_14;
namespace x = kvKorvoV17_10_14::PugiXML;

namespace {

template <typename T>
void read_rect(pugi::xml_node node) {
  k::KURect<T> rect{};
  x::ReadFromXML_KURect(node, rect);
  pugi::xml_document out;
  x::WriteToXML_KURect(rect, out.append_child("R"));
}

template <typename T>
void read_size(pugi::xml_node node) {
  k::KCSize2D<T> size{};
  x::ReadFromXML_KCSize(node, size);
}

template <typename T>
void read_point(pugi::xml_node node) {
  k::KCPoint2D<T> point{};
  x::ReadFromXML_KCPoint(node, point);
}

class every_reader : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    read_rect<short>(node);
    read_rect<int>(node);
    read_rect<double>(node);
    read_size<unsigned short>(node);
    read_size<unsigned int>(node);
    read_size<int>(node);
    read_size<double>(node);
    read_point<unsigned short>(node);
    read_point<short>(node);
    read_point<int>(node);
    read_point<float>(node);
    read_point<double>(node);
    k::KCRGBAColor color{};
    x::ReadFromXML_KCRGBAColor(node, color);
    const k::KCFourCC code = x::ReadFromXML_KCFourCC(node);
    pugi::xml_document out;
    x::WriteToXML_KCFourCC(code, out.append_child("C"));
    bool flag = false;
    x::ReadFromXML_Bool(node, flag);
    x::ReadFromXML_SetBoolTrueIfSubElementExists(node, node.first_child().name(), flag);
    short id = 0;
    k::fstr::fstring_base<15> type;
    x::ReadFromXML_Image(node, id, type);
    std::vector<short> shorts;
    std::vector<signed char> chars;
    std::vector<int> ints;
    x::ReadFromXML_Int_Vector(node, shorts);
    x::ReadFromXML_Int_Vector(node, chars);
    x::ReadFromXML_Int_Vector(node, ints);
    x::WriteToXML_Int_Vector(ints, out.append_child("I"));
    std::vector<float> floats;
    std::vector<double> doubles;
    x::ReadFromXML_Float_Vector(node, floats);
    x::ReadFromXML_Float_Vector(node, doubles);
    x::WriteToXML_Float_Vector(doubles, out.append_child("F"));
    k::FM::KCStPath path;
    x::ReadFromXML_KTPathRef(node, path);
    x::WriteToXML_KTPathRef(path, out.append_child("Path"));
    std::vector<std::string> words;
    x::ReadFromXML_String_Vector(node, words, " ,;");
    const std::string text = node.text().get();
    // Brackets survive the entities; entities already in the text are decoded either way.
    if (x::RemoveCDATAEntities(x::InsertCDATAEntities(text)) != x::RemoveCDATAEntities(text)) std::abort();
    x::num_children(node, node.name());
    return true;
  }
};

// The utilities that change a tree, on every element of a copy.
class every_editor : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    x::refactor_rect_attribs(node);
    x::sort_attributes_by_name(node, {{"l", 0}, {"t", 1}, {"w", 2}, {"h", 3}});
    return true;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The loaders trim element text and then take the apostrophes off six-character codes, so
// an unwrapped code is the one text that can begin or end with white space. The library
// writes codes through WriteToXML_KCFourCC, which wraps one that begins or ends with a
// blank again: wrap every such text before writing (for any white space, which the
// loaders trim), so that the round trip compares like with like.
class code_wrapper : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    pugi::xml_text text = node.text();
    const std::string_view value = text.get();
    if (value.size() != 4 || !(is_blank(value.front()) || is_blank(value.back()))) return true;
    text.set(("'" + std::string(value) + "'").c_str());
    return true;
  }
};

// Whether a text cannot come back as it is from one round trip: a text followed by another
// (a text node by a text node, or an element's embedded text by a first child that is
// text), or a text that begins with white space. The loaders trim white space that stands
// in the source before they resolve references, so a text that began with "&#9;" keeps
// its tab once, and loses it when it is written back as a plain tab.
class unsettled_text_finder : public pugi::xml_tree_walker {
 public:
  bool for_each(pugi::xml_node& node) override {
    const bool text = node.type() == pugi::node_pcdata || (node.type() == pugi::node_element && *node.value() != '\0');
    found = text && (is_blank(*node.value()) ||
                     (node.type() == pugi::node_pcdata ? node.next_sibling().type() == pugi::node_pcdata
                                                       : node.first_child().type() == pugi::node_pcdata));
    return !found;
  }
  bool found = false;
};

void write_as_the_library_does(const pugi::xml_document& doc, std::string& out) {
  pugi::xml_document to_write;
  to_write.reset(doc);
  code_wrapper wrap_codes;
  to_write.traverse(wrap_codes);
  x::write_xml_to_string(to_write, out, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  pugi::xml_document doc;
  const int status = x::read_xml_from_buffer(text, size, doc);
  if (status < 0 || status > 16) std::abort();

  // The same bytes in place, with options taken from the first byte (0 means the defaults).
  k::Utils::KCStMemObj block(text, size);
  pugi::xml_document in_place;
  const unsigned options = size > 0 ? static_cast<unsigned>(data[0]) << 6 : 0;
  x::read_xml_from_mem_obj_inplace(block, in_place, options);
  if (options == 0 && status == 0 && !x::CompareXMLTrees(doc, in_place)) std::abort();

  every_reader readers;
  doc.traverse(readers);
  x::xml_status_to_error(static_cast<pugi::xml_parse_status>(status));

  pugi::xml_document edited;
  edited.reset(doc);
  every_editor editors;
  edited.traverse(editors);
  x::fix_multiple_root_elements(edited, "Root");

  // What loaded, written and loaded again, is the same tree.
  if (status != 0) return 0;
  std::string written;
  write_as_the_library_does(doc, written);
  pugi::xml_document again;
  dorvex_fuzz::Check(x::read_xml_from_string(written, again) == 0, "what was written loads again");
  unsettled_text_finder unsettled;
  doc.traverse(unsettled);
  if (!unsettled.found) {
    dorvex_fuzz::Check(x::CompareXMLTrees(doc, again), "written and loaded again, the same tree");
    return 0;
  }
  // Two texts side by side (a comment or an instruction the loader skipped stood between
  // them) can only be written as one, and white space at the start of a text as itself:
  // such a tree holds still from its second round on.
  write_as_the_library_does(again, written);
  pugi::xml_document third;
  dorvex_fuzz::Check(x::read_xml_from_string(written, third) == 0 && x::CompareXMLTrees(again, third),
                     "written and loaded again twice, the same tree");
  return 0;
}
