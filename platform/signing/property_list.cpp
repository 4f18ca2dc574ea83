/*
 * Turns XML property list text into a tree of Value objects and back, with no state kept between
 * calls. Reading lets pugixml build the document first; parsePropertyList then checks the outer
 * frame and parseNode descends from the single element inside it, so a fault at any depth makes
 * the whole result nullopt. Writing goes the other way through writeNode, which appends to one
 * stream and indents by depth. A real or date comes in as a plain string and therefore goes out
 * again as a string element.
 */
#include "platform/signing/property_list.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cstring>
#include <sstream>

namespace dorvex::platform {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Digit(char c) {
  // strchr also finds the terminating NUL of the alphabet, so without this test a NUL character
  // would count as digit 64.
  const char* p = c == '\0' ? nullptr : std::strchr(kBase64Alphabet, c);
  return p ? static_cast<int>(p - kBase64Alphabet) : -1;
}

// Whitespace is allowed anywhere (property lists wrap long data); padding only at the end.
std::optional<Value::Data> decodeBase64(std::string_view text) {
  Value::Data out;
  std::uint32_t bits = 0;
  int count = 0;
  int padding = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '=') {
      ++padding;
      continue;
    }
    int digit = base64Digit(c);
    // A digit after an equals sign is refused here, which is what keeps padding at the end.
    if (digit < 0 || padding > 0) return std::nullopt;
    // Each digit adds 6 bits, so four make the 24 bits of three bytes: "TWFu" gives 19, 22, 5, 46,
    // which is 0x4D616E, the bytes of "Man".
    bits = (bits << 6) | static_cast<std::uint32_t>(digit);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // One digit left over has 6 bits, too few for a byte. Padding may be missing altogether, but
  // where present it must fill the last group to four: "TQ==" and "TQ" both pass, "TQ=" and
  // "TWFu=" do not.
  if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return std::nullopt;
  // Two digits hold 12 bits, of which the low 4 are dropped: "TQ" gives 0x4D0 and so the byte
  // 0x4D. Three digits hold 18 bits and lose the low 2.
  if (count == 2) out.push_back(static_cast<std::uint8_t>(bits >> 4));
  if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

std::string encodeBase64(const Value::Data& data) {
  std::string out;
  std::size_t i = 0;
  // Adding to i, not subtracting from the unsigned size, keeps the test right for fewer than three
  // bytes.
  for (; i + 3 <= data.size(); i += 3) {
    std::uint32_t bits = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += kBase64Alphabet[(bits >> shift) & 63];
  }
  // One or two bytes remain, placed at the top of the 24 bits so that the same shifts apply: the
  // single byte 0x4D gives digits 19 and 16, then two equals signs.
  if (std::size_t rest = data.size() - i; rest > 0) {
    std::uint32_t bits = data[i] << 16;
    if (rest == 2) bits |= data[i + 1] << 8;
    out += kBase64Alphabet[(bits >> 18) & 63];
    out += kBase64Alphabet[(bits >> 12) & 63];
    out += rest == 2 ? kBase64Alphabet[(bits >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars reads a minus sign but refuses a plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end must be reached, so "12a" fails, and a number outside the 64-bit range fails through
  // ec.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Only element children count; comments and processing instructions are skipped.
bool isElement(const pugi::xml_node& node) { return node.type() == pugi::node_element; }

std::optional<Value> parseNode(const pugi::xml_node& node, int depth) {
  // Bounds the recursion, and with it the stack a deeply nested list can use. The top element has
  // depth 0, so depth 64 is still read and 65 fails the whole list.
  if (depth > 64) return std::nullopt;
  std::string_view name = node.name();
  // An element without text gives an empty string, not a failure.
  if (name == "string" || name == "real" || name == "date")
    return std::optional<Value>(std::in_place, std::string(node.text().get()));
  if (name == "integer") {
    auto v = parseInteger(node.text().get());
    if (!v) return std::nullopt;
    return std::optional<Value>(std::in_place, *v);
  }
  if (name == "true" || name == "false") {
    // Even a single blank between the tags is a child here, because the parse flags keep
    // whitespace that is an element's sole content.
    if (node.first_child()) return std::nullopt;
    return std::optional<Value>(std::in_place, name == "true");
  }
  if (name == "data") {
    auto data = decodeBase64(node.text().get());
    if (!data) return std::nullopt;
    return std::optional<Value>(std::in_place, std::move(*data));
  }
  if (name == "array") {
    Value::Array items;
    for (pugi::xml_node child : node.children()) {
      if (!isElement(child)) continue;
      auto item = parseNode(child, depth + 1);
      if (!item) return std::nullopt;
      items.push_back(std::move(*item));
    }
    return std::optional<Value>(std::in_place, std::move(items));
  }
  if (name == "dict") {
    Value::Dictionary entries;
    // Holds a key that waits for its value; while it is empty, the next element has to be a key.
    std::optional<std::string> key;
    for (pugi::xml_node child : node.children()) {
      if (!isElement(child)) continue;
      if (!key) {
        if (std::string_view(child.name()) != "key") return std::nullopt;
        key = child.text().get();
        continue;
      }
      auto item = parseNode(child, depth + 1);
      // A key given twice would let two readers see two different lists.
      if (!item || !entries.emplace(std::move(*key), std::move(*item)).second) return std::nullopt;
      // Moving the string out leaves the optional engaged, so without the reset the next key
      // element would be taken for a value.
      key.reset();
    }
    // The last key had no value after it.
    if (key) return std::nullopt;
    return std::optional<Value>(std::in_place, std::move(entries));
  }
  // Unknown names end here, and so does a key element found where a value belongs.
  return std::nullopt;
}

void writeNode(std::ostringstream& out, const Value& value, int depth) {
  std::string indent(static_cast<std::size_t>(depth), '\t');
  // Quotes stay as they are, since the text goes between tags and not into attributes.
  auto escaped = [](std::string_view text) {
    std::string s;
    for (char c : text) {
      switch (c) {
        case '&':
          s += "&amp;";
          break;
        case '<':
          s += "&lt;";
          break;
        case '>':
          s += "&gt;";
          break;
        case '\r':
          // Written as it is, a reader's end-of-line handling would make it a line feed.
          s += "&#13;";
          break;
        default:
          s += c;
      }
    }
    return s;
  };
  if (const bool* b = value.asBool()) {
    out << indent << (*b ? "<true/>" : "<false/>") << '\n';
  } else if (const std::int64_t* i = value.asInteger()) {
    out << indent << "<integer>" << *i << "</integer>\n";
  } else if (const std::string* s = value.asString()) {
    out << indent << "<string>" << escaped(*s) << "</string>\n";
  } else if (const Value::Data* d = value.asData()) {
    out << indent << "<data>" << encodeBase64(*d) << "</data>\n";
  } else if (const Value::Array* a = value.asArray()) {
    out << indent << "<array>\n";
    for (const Value& item : *a) {
      // The items after an omitted one move up a place when the list is read back.
      if (!item.isNone()) writeNode(out, item, depth + 1);
    }
    out << indent << "</array>\n";
  } else if (const Value::Dictionary* dict = value.asDictionary()) {
    out << indent << "<dict>\n";
    for (const auto& [key, item] : *dict) {
      // The key goes with its value; written alone it would make parseNode refuse the dictionary.
      if (item.isNone()) continue;
      out << indent << "\t<key>" << escaped(key) << "</key>\n";
      writeNode(out, item, depth + 1);
    }
    out << indent << "</dict>\n";
  }
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view xml) {
  if (xml.size() > kMaxPropertyListSize) return std::nullopt;
  // The nodes used below are handles into this document, so it has to live until parseNode has
  // copied their text into the Value.
  pugi::xml_document doc;
  // Default parsing keeps entities and ignores a DOCTYPE; whitespace-only text is dropped,
  // but string contents keep their spaces through node.text().
  pugi::xml_parse_result parsed =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!parsed) return std::nullopt;
  pugi::xml_node root;
  for (pugi::xml_node child : doc.children()) {
    if (!isElement(child)) continue;
    // pugixml accepts several top-level elements, so a second one has to be refused here.
    if (root) return std::nullopt;
    root = child;
  }
  if (!root || std::string_view(root.name()) != "plist") return std::nullopt;
  pugi::xml_node top;
  for (pugi::xml_node child : root.children()) {
    if (!isElement(child)) continue;
    if (top) return std::nullopt;
    top = child;
  }
  if (!top) return std::nullopt;
  return parseNode(top, 0);
}

std::string writePropertyList(const Value& value) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";
  // An empty value leaves the plist element without content, which parsePropertyList does not read
  // back.
  if (!value.isNone()) writeNode(out, value, 0);
  out << "</plist>\n";
  return out.str();
}

}  // namespace dorvex::platform
