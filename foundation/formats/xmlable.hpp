// The interface through which a class describes its XML form once: SerializeXML names
// each field's element or attribute and hands the field to a serializer, which either
// writes it or reads it back (a reader leaves a field unchanged when nothing is found).
// The pugixml serializers themselves are in xml_serializer.hpp.
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <basalt/text/fixed_string.hpp>
#include <basalt/text/four_cc.hpp>
#include <basalt/text/id16.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

namespace pugi {
class xml_node;
}

namespace kvKorvoV17_10_14::XML {

class KCXMLSerializerBase;

// Something that converts a value of its own to and from an int, for attributes.
class KTIntConvertorBase {
 public:
  virtual ~KTIntConvertorBase() = default;
  virtual void from_int(int value) = 0;
  virtual int to_int() const = 0;
};

class KCXMLable {
 public:
  virtual ~KCXMLable();
  // Describes the object's XML form; the default has none.
  virtual void SerializeXML(KCXMLSerializerBase& serializer);
  // A reader on node, then SerializeXML.
  virtual void ReadFromXML(pugi::xml_node node);
  // A writer on node, then SerializeXML; returns node.
  virtual pugi::xml_node WriteToXML(pugi::xml_node node) const;

 protected:
  KCXMLable() noexcept = default;
  KCXMLable(const KCXMLable&) noexcept = default;
  KCXMLable& operator=(const KCXMLable&) noexcept = default;
};

// Names of an enumeration's values, mapped to their numbers.
using KTEnumNames = std::map<KCFixedString<63>, int>;

// Every operation returns the serializer itself, so that calls chain.
class KCXMLSerializerBase {
 public:
  virtual ~KCXMLSerializerBase();

  virtual bool is_current_element_valid() = 0;
  // Makes the child `name` of the current level the current element (the reader picks
  // the index-th one of that name).
  virtual KCXMLSerializerBase& element_name(const char* name, std::size_t index) = 0;
  virtual KCXMLSerializerBase& filter_by_attrib(const char* attribute, const char* value) = 0;
  virtual KCXMLSerializerBase& element_end() = 0;
  // The current element becomes the level whose children element_name names, and back.
  virtual KCXMLSerializerBase& level_down() = 0;
  virtual KCXMLSerializerBase& level_up() = 0;

  virtual KCXMLSerializerBase& element_content(double& value) = 0;
  virtual KCXMLSerializerBase& element_content(float& value) = 0;
  virtual KCXMLSerializerBase& element_content(long long& value) = 0;
  virtual KCXMLSerializerBase& element_content(int& value) = 0;
  virtual KCXMLSerializerBase& element_content(short& value) = 0;
  virtual KCXMLSerializerBase& element_content(unsigned long long& value) = 0;
  virtual KCXMLSerializerBase& element_content(unsigned int& value) = 0;
  virtual KCXMLSerializerBase& element_content(unsigned short& value) = 0;
  virtual KCXMLSerializerBase& element_content(unsigned long& value) = 0;
  virtual KCXMLSerializerBase& element_content(bool& value) = 0;

  // The element stands for flag == present_value by its mere presence.
  virtual KCXMLSerializerBase& element_name_and_bool_if_exist(const char* name, bool& flag, bool present_value) = 0;
  virtual KCXMLSerializerBase& element_content_enum(int& value, KTEnumNames& names) = 0;

  virtual KCXMLSerializerBase& attrib_content(const char* name, bool& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, double& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, float& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, long long& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, int& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, short& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, unsigned long long& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, unsigned int& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, unsigned short& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, KCFixedStringBase& value) = 0;
  virtual KCXMLSerializerBase& attrib_content(const char* name, KTIntConvertorBase* convertor) = 0;
  // The writer leaves the attribute out when it would hold default_value.
  virtual KCXMLSerializerBase& attrib_content(const char* name, KTIntConvertorBase* convertor, int default_value) = 0;
  virtual KCXMLSerializerBase& attrib_content_enum(const char* name, int& value, KTEnumNames& names) = 0;

  virtual KCXMLSerializerBase& element_content(fstr::fstring_ref_base<char> value) = 0;
  virtual KCXMLSerializerBase& element_content(KCFixedStringBase& value) = 0;
  virtual KCXMLSerializerBase& element_content(std::string& value) = 0;
  virtual KCXMLSerializerBase& element_content(KCFourCC& value) = 0;
  virtual KCXMLSerializerBase& element_content(KC16BytesID& value) = 0;
  // A nested object's elements go inside the current element.
  virtual KCXMLSerializerBase& element_content(KCXMLable& object) = 0;

  // For pointer and array fields in templated SerializeXML bodies.
  virtual bool can_do_element_content_from_pointer(void* pointer) = 0;
  virtual bool need_to_allocate(void* pointer) = 0;
  virtual std::size_t get_num_array_elements(const char* name, std::size_t count) = 0;

  // True for a reader: SerializeXML bodies convert what they received after reading.
  bool is_reading;

 protected:
  explicit KCXMLSerializerBase(bool reading) noexcept : is_reading(reading) {}
  KCXMLSerializerBase(const KCXMLSerializerBase&) = delete;
  KCXMLSerializerBase& operator=(const KCXMLSerializerBase&) = delete;
};

}  // namespace kvKorvoV17_10_14::XML
