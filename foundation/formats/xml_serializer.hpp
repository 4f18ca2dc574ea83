// The pugixml serializers behind KCXMLable: a writer that creates elements and stores
// fields, and a reader that finds them and loads fields, leaving a field unchanged when
// nothing is found. Both keep a cursor (the current element) and a stack of levels.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <basalt/formats/xmlable.hpp>

namespace kvKorvoV17_10_14::PugiXML {

// Holds what the writer and the reader have in common: the root node, the cursor and the stack of
// enclosing levels. The constructor is protected, so an object of this type comes about only as
// part of a derived class. The pugi handles own nothing, so the document behind them has to
// outlive the serializer.
class KCPXMLSerializer : public XML::KCXMLSerializerBase {
 public:
  // A pugi handle is empty when it refers to no node, so a cursor set from a failed pugixml
  // look-up gives false here.
  bool is_current_element_valid() override { return !current.empty(); }

 protected:
  // The two derived constructors fix the direction, false for writing and true for reading, so
  // their callers pass only the node.
  KCPXMLSerializer(pugi::xml_node node, bool reading);

  // The top of the level stack; the root level is never removed.
  pugi::xml_node top() const { return levels.back(); }
  // Stores the cursor as the new top without moving it, so right after the call top() and current
  // name the same element. Each push needs its own pop_level, or top() would go on naming a level
  // that has been left.
  void push_level() { levels.push_back(current); }
  // top() reads levels.back(), which is undefined for an empty vector. That is why the last
  // remaining entry has to stay, even if there are more pops than pushes.
  void pop_level();

  pugi::xml_node root_node;
  // Null while there is no current element. pugixml accepts calls on a null handle and answers
  // with empty values, which is what lets text() in the reader do without a test.
  pugi::xml_node current;
  // The innermost level is last. The entries are handles and not copies, so they see later changes
  // to the tree, but removing a node from the document would leave its entry dangling.
  std::vector<pugi::xml_node> levels;
};

class KCPXMLSerializerWriter : public KCPXMLSerializer {
 public:
  explicit KCPXMLSerializerWriter(pugi::xml_node node) : KCPXMLSerializer(node, false) {}

  KCPXMLSerializerWriter& element_name(const char* name, std::size_t index) override;
  KCPXMLSerializerWriter& filter_by_attrib(const char* attribute, const char* value) override;
  KCPXMLSerializerWriter& element_end() override;
  KCPXMLSerializerWriter& level_down() override;
  KCPXMLSerializerWriter& level_up() override;

  // The values are taken by non-const reference because the reader has the same signatures and
  // stores into them; one sequence of calls can then serve both directions.
  KCPXMLSerializerWriter& element_content(double& value) override;
  KCPXMLSerializerWriter& element_content(float& value) override;
  KCPXMLSerializerWriter& element_content(long long& value) override;
  KCPXMLSerializerWriter& element_content(int& value) override;
  KCPXMLSerializerWriter& element_content(short& value) override;
  KCPXMLSerializerWriter& element_content(unsigned long long& value) override;
  KCPXMLSerializerWriter& element_content(unsigned int& value) override;
  KCPXMLSerializerWriter& element_content(unsigned short& value) override;
  // A non-const reference binds only to its exact type, so unsigned long needs an overload of its
  // own even on platforms where it is as wide as unsigned int or unsigned long long.
  KCPXMLSerializerWriter& element_content(unsigned long& value) override;
  KCPXMLSerializerWriter& element_content(bool& value) override;

  KCPXMLSerializerWriter& element_name_and_bool_if_exist(const char* name, bool& flag, bool present_value) override;
  KCPXMLSerializerWriter& element_content_enum(int& value, XML::KTEnumNames& names) override;

  KCPXMLSerializerWriter& attrib_content(const char* name, bool& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, double& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, float& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, long long& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, int& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, short& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, unsigned long long& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, unsigned int& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, unsigned short& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, KCFixedStringBase& value) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, XML::KTIntConvertorBase* convertor) override;
  KCPXMLSerializerWriter& attrib_content(const char* name, XML::KTIntConvertorBase* convertor,
                                         int default_value) override;
  KCPXMLSerializerWriter& attrib_content_enum(const char* name, int& value, XML::KTEnumNames& names) override;

  KCPXMLSerializerWriter& element_content(fstr::fstring_ref_base<char> value) override;
  KCPXMLSerializerWriter& element_content(KCFixedStringBase& value) override;
  KCPXMLSerializerWriter& element_content(std::string& value) override;
  KCPXMLSerializerWriter& element_content(KCFourCC& value) override;
  KCPXMLSerializerWriter& element_content(KC16BytesID& value) override;
  KCPXMLSerializerWriter& element_content(XML::KCXMLable& object) override;
  // Sets the current element's text.
  KCPXMLSerializerWriter& element_content(const char* text);

  // Writing needs an object to take the data from, so the pointer decides and null means there is
  // nothing to write. The reader's version looks at the cursor instead.
  bool can_do_element_content_from_pointer(void* pointer) override { return pointer != nullptr; }
  // The object must already exist to be written, and null pointers are turned away by
  // can_do_element_content_from_pointer, so there is never anything to create.
  bool need_to_allocate(void*) override { return false; }
  // The array in memory fixes the number when writing: a count of 5 comes back as 5, whatever
  // elements the document already holds.
  std::size_t get_num_array_elements(const char*, std::size_t count) override { return count; }

 private:
  template <typename T>
  KCPXMLSerializerWriter& set_text(T value);
  template <typename T>
  KCPXMLSerializerWriter& append_attribute(const char* name, T value);
};

// The counterpart of the writer with matching calls, so that one description of an object's fields
// can be run in either direction. Here the value arguments are outputs.
class KCPXMLSerializerReader : public KCPXMLSerializer {
 public:
  explicit KCPXMLSerializerReader(pugi::xml_node node) : KCPXMLSerializer(node, true) {}

  KCPXMLSerializerReader& element_name(const char* name, std::size_t index) override;
  KCPXMLSerializerReader& filter_by_attrib(const char* attribute, const char* value) override;
  KCPXMLSerializerReader& element_end() override;
  KCPXMLSerializerReader& level_down() override;
  KCPXMLSerializerReader& level_up() override;

  KCPXMLSerializerReader& element_content(double& value) override;
  KCPXMLSerializerReader& element_content(float& value) override;
  KCPXMLSerializerReader& element_content(long long& value) override;
  KCPXMLSerializerReader& element_content(int& value) override;
  KCPXMLSerializerReader& element_content(short& value) override;
  KCPXMLSerializerReader& element_content(unsigned long long& value) override;
  KCPXMLSerializerReader& element_content(unsigned int& value) override;
  KCPXMLSerializerReader& element_content(unsigned short& value) override;
  KCPXMLSerializerReader& element_content(unsigned long& value) override;
  KCPXMLSerializerReader& element_content(bool& value) override;

  KCPXMLSerializerReader& element_name_and_bool_if_exist(const char* name, bool& flag, bool present_value) override;
  KCPXMLSerializerReader& element_content_enum(int& value, XML::KTEnumNames& names) override;

  KCPXMLSerializerReader& attrib_content(const char* name, bool& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, double& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, float& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, long long& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, int& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, short& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, unsigned long long& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, unsigned int& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, unsigned short& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, KCFixedStringBase& value) override;
  KCPXMLSerializerReader& attrib_content(const char* name, XML::KTIntConvertorBase* convertor) override;
  KCPXMLSerializerReader& attrib_content(const char* name, XML::KTIntConvertorBase* convertor,
                                         int default_value) override;
  KCPXMLSerializerReader& attrib_content_enum(const char* name, int& value, XML::KTEnumNames& names) override;

  KCPXMLSerializerReader& element_content(fstr::fstring_ref_base<char> value) override;
  KCPXMLSerializerReader& element_content(KCFixedStringBase& value) override;
  KCPXMLSerializerReader& element_content(std::string& value) override;
  KCPXMLSerializerReader& element_content(KCFourCC& value) override;
  KCPXMLSerializerReader& element_content(KC16BytesID& value) override;
  KCPXMLSerializerReader& element_content(XML::KCXMLable& object) override;

  // The document decides when reading. An element at the cursor is enough even if the pointer is
  // still null, because need_to_allocate then tells the caller to create the object first.
  bool can_do_element_content_from_pointer(void*) override { return !current.empty(); }
  // An existing object is filled in place; only null asks for a new one. Ask this after
  // can_do_element_content_from_pointer, or an object could be created for an element that is
  // absent.
  bool need_to_allocate(void* pointer) override { return pointer == nullptr; }
  std::size_t get_num_array_elements(const char* name, std::size_t count) override;

 private:
  // The current element's text; empty when there is no current element.
  const char* text() const { return current.text().get(); }

  // The last element found by element_name, so that reading an array element by element
  // goes on from there instead of counting from the first child each time.
  struct last_found {
    // The parent and the name are the key of the entry: the remembered node is a valid starting
    // point only for a look-up with the same two.
    pugi::xml_node parent;
    // An owned copy, since the caller's name pointer need not stay valid until the next look-up.
    std::string name;
    std::size_t index = 0;
    // Null until something has been found, so the index of 0 means nothing before then.
    pugi::xml_node node;
  } fLast;
};

}  // namespace kvKorvoV17_10_14::PugiXML
