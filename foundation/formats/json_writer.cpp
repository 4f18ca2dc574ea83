// The JSON writer: tight and pretty text from a tree.
#include <basalt/formats/json.hpp>

#include <array>
#include <charconv>
#include <ostream>

namespace kvKorvoV17_10_14::jsonland {

namespace {

// The two characters after the backslash for each byte that is escaped, else 0. NUL is
// written as \u0000: a raw NUL would end the text for every reader, ours included.
constexpr std::array<char, 256> make_escapes() {
  std::array<char, 256> escapes{};
  escapes['\b'] = 'b';
  escapes['\t'] = 't';
  escapes['\n'] = 'n';
  escapes['\f'] = 'f';
  escapes['\r'] = 'r';
  escapes['"'] = '"';
  escapes['\\'] = '\\';
  escapes[0] = 'u';
  return escapes;
}
constexpr std::array<char, 256> kEscapes = make_escapes();

// Numbers are formatted into a buffer of this size, so at most 126 characters.
constexpr std::size_t kNumberBuffer = 127;

void append_indent(std::string& out, std::size_t level) { out.append(level * 4, ' '); }

bool is_nonempty_container(const json_node& node) {
  return (node.type == value_type::array || node.type == value_type::object) && !node.children.empty();
}

}  // namespace

void string_and_view::escape_json_string_external(std::string& out) const {
  const char* p = view.data();
  const char* const end = p + view.size();
  const char* run = p;
  for (; p < end; ++p) {
    const char escape = kEscapes[static_cast<unsigned char>(*p)];
    if (escape == 0) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    out += '\\';
    if (escape == 'u')
      out.append("u0000");
    else
      out += escape;
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

void json_node::dump_number(std::string& out) const {
  if ((flags & flag_number_text) != 0) {
    out.append(text.view);
    return;
  }
  char buffer[kNumberBuffer];
  char* const limit = buffer + kNumberBuffer - 1;
  // Outside the 64-bit range the truncation has no value; such a number takes the
  // fixed form below.
  if ((flags & flag_integer) != 0 && number >= -9223372036854775808.0 && number < 9223372036854775808.0) {
    const std::to_chars_result r = std::to_chars(buffer, limit, static_cast<long long>(number));
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
    return;
  }
  // "%.18Lf" as in the C locale (snprintf would follow the process locale's separator).
  std::to_chars_result r = std::to_chars(buffer, limit, static_cast<long double>(number), std::chars_format::fixed, 18);
  if (r.ec != std::errc()) {
    // Too long for the fixed form (about 1e107 and beyond): the shortest exact form.
    r = std::to_chars(buffer, limit, number);
    out.append(buffer, static_cast<std::size_t>(r.ptr - buffer));
    return;
  }
  std::size_t length = static_cast<std::size_t>(r.ptr - buffer);
  const std::string_view formatted(buffer, length);
  const std::size_t point = formatted.find('.');
  if (point != std::string_view::npos && point + 1 < length) {
    while (length > point + 2 && buffer[length - 1] == '0') --length;
  }
  out.append(buffer, length);
}

void json_node::dump_scalar(std::string& out) const {
  switch (type) {
    case value_type::null:
    case value_type::boolean:
      out.append(text.view);
      break;
    case value_type::number:
      dump_number(out);
      break;
    case value_type::string:
      out += '"';
      if ((flags & flag_escaped_text) != 0)
        out.append(text.view);
      else
        text.escape_json_string_external(out);
      out += '"';
      break;
    default:
      break;
  }
}

void json_node::dump_tight(std::string& out) const {
  if (type == value_type::array) {
    out += '[';
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i != 0) out += ',';
      children[i].dump_tight(out);
    }
    out += ']';
  } else if (type == value_type::object) {
    out += '{';
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i != 0) out += ',';
      out += '"';
      children[i].name.escape_json_string_external(out);
      out += "\":";
      children[i].dump_tight(out);
    }
    out += '}';
  } else {
    dump_scalar(out);
  }
}

void json_node::dump_pretty(std::string& out, std::size_t level) const {
  if (type == value_type::array) {
    if (children.empty()) {
      out += "[]";
      return;
    }
    out += "[\n";
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i != 0) out += ",\n";
      append_indent(out, level + 1);
      children[i].dump_pretty(out, level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += ']';
  } else if (type == value_type::object) {
    if (children.empty()) {
      out += "{}";
      return;
    }
    out += "{\n";
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (i != 0) out += ",\n";
      append_indent(out, level + 1);
      const json_node& member = children[i];
      out += '"';
      member.name.escape_json_string_external(out);
      out += "\":";
      // A container member opens on its own line at the member's indentation.
      if (is_nonempty_container(member)) {
        out += '\n';
        append_indent(out, level + 1);
      } else {
        out += ' ';
      }
      member.dump_pretty(out, level + 1);
    }
    out += '\n';
    append_indent(out, level);
    out += '}';
  } else {
    dump_scalar(out);
  }
}

void json_node::dump(std::string& out, dump_style style) const {
  if (style == dump_style::pretty)
    dump_pretty(out, 0);
  else
    dump_tight(out);
}

std::string json_node::dump(dump_style style) const {
  std::string out;
  dump(out, style);
  return out;
}

std::ostream& json_node::dump(std::ostream& stream, dump_style style) const {
  const std::string out = dump(style);
  return stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

}  // namespace kvKorvoV17_10_14::jsonland
