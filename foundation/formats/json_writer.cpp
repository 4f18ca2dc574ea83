// The JSON writer: tight and pretty text from a tree.
#include <basalt/formats/json.hpp>

#include <array>
#include <charconv>
#include <cstring>
#include <ostream>

namespace kvKorvoV17_10_14::jsonland {

namespace {

// The character after the backslash for each byte that is escaped, else 0. NUL is written
// as \u0000: a raw NUL would end the text for every reader, ours included.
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
constexpr std::size_t kLongestEscape = 6;  // \u0000

// Numbers are formatted into a buffer of this size, so at most 126 characters.
constexpr std::size_t kNumberBuffer = 127;

// Appends to a string through a raw write position and the end of the room ahead of it,
// kept here rather than read back from the string for every piece.
class text_sink {
 public:
  explicit text_sink(std::string& out) : m_out(out), m_pos(out.data() + out.size()), m_end(m_pos) {}
  text_sink(const text_sink&) = delete;
  text_sink& operator=(const text_sink&) = delete;
  ~text_sink() { m_out.resize(static_cast<std::size_t>(m_pos - m_out.data())); }

  // Room for n more characters; the pointer is valid until the next call.
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(m_end - m_pos) < n) grow(n);
    return m_pos;
  }
  void advance(std::size_t n) noexcept { m_pos += n; }
  void put(char c) {
    if (m_pos == m_end) grow(1);
    *m_pos++ = c;
  }
  void put(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(room(text.size()), text.data(), text.size());
    m_pos += text.size();
  }
  void indent(std::size_t level) {
    std::memset(room(level * 4), ' ', level * 4);
    m_pos += level * 4;
  }

  void escaped(std::string_view text) {
    // Most texts need no escape: found out first, they are one copy.
    std::size_t plain = 0;
    while (plain < text.size() && kEscapes[static_cast<unsigned char>(text[plain])] == 0) ++plain;
    put(text.substr(0, plain));
    if (plain == text.size()) return;
    char* const start = room((text.size() - plain) * kLongestEscape);
    char* p = start;
    for (const char c : text.substr(plain)) {
      const char escape = kEscapes[static_cast<unsigned char>(c)];
      if (escape == 0) {
        *p++ = c;
      } else if (escape == 'u') {
        std::memcpy(p, "\\u0000", kLongestEscape);
        p += kLongestEscape;
      } else {
        *p++ = '\\';
        *p++ = escape;
      }
    }
    m_pos = p;
  }

 private:
  // The string is grown ahead in large steps and cut to the written length at the end, so
  // that each piece is a plain copy instead of a checked append.
  void grow(std::size_t n) {
    const std::size_t written = static_cast<std::size_t>(m_pos - m_out.data());
    m_out.resize(std::max(m_out.size() * 2, written + n + 256));
    m_pos = m_out.data() + written;
    m_end = m_out.data() + m_out.size();
  }

  std::string& m_out;
  char* m_pos;
  char* m_end;
};

void write_number(text_sink& sink, const json_node& node) {
  if ((node.flags & json_node::flag_number_text) != 0) {
    sink.put(node.text.view);
    return;
  }
  char* const buffer = sink.room(kNumberBuffer);
  char* const limit = buffer + kNumberBuffer - 1;
  const double number = node.number;
  // Outside the 64-bit range truncation has no value; such a number takes the fixed form.
  if ((node.flags & json_node::flag_integer) != 0 && number >= -9223372036854775808.0 &&
      number < 9223372036854775808.0) {
    sink.advance(static_cast<std::size_t>(std::to_chars(buffer, limit, static_cast<long long>(number)).ptr - buffer));
    return;
  }
  // "%.18Lf" as in the C locale (snprintf would follow the process locale's separator).
  std::to_chars_result r = std::to_chars(buffer, limit, static_cast<long double>(number), std::chars_format::fixed, 18);
  if (r.ec != std::errc()) {
    // Too long for the fixed form (about 1e107 and beyond): the shortest exact form.
    r = std::to_chars(buffer, limit, number);
    sink.advance(static_cast<std::size_t>(r.ptr - buffer));
    return;
  }
  std::size_t length = static_cast<std::size_t>(r.ptr - buffer);
  const std::size_t point = std::string_view(buffer, length).find('.');
  if (point != std::string_view::npos && point + 1 < length) {
    while (length > point + 2 && buffer[length - 1] == '0') --length;
  }
  sink.advance(length);
}

void write_name(text_sink& sink, const json_node& member) {
  sink.put('"');
  if ((member.flags & json_node::flag_escaped_name) != 0)
    sink.put(member.name.view);
  else
    sink.escaped(member.name.view);
  sink.put(std::string_view("\":"));
}

void write_scalar(text_sink& sink, const json_node& node) {
  switch (node.type) {
    case value_type::null:
    case value_type::boolean:
      sink.put(node.text.view);
      break;
    case value_type::number:
      write_number(sink, node);
      break;
    case value_type::string:
      sink.put('"');
      if ((node.flags & json_node::flag_escaped_text) != 0)
        sink.put(node.text.view);
      else
        sink.escaped(node.text.view);
      sink.put('"');
      break;
    default:
      break;
  }
}

// A container's children are a block of their own, reached only through the container:
// asking for the next sibling's block early hides most of the wait for it.
void prefetch_children(const json_node& node) {
  const char* const block = reinterpret_cast<const char*>(node.children.data());
  const std::size_t bytes = std::min<std::size_t>(node.children.size() * sizeof(json_node), 512);
  for (std::size_t offset = 0; offset < bytes; offset += 64) __builtin_prefetch(block + offset);
}

void write_tight(text_sink& sink, const json_node& node) {
  if (node.type == value_type::array) {
    sink.put('[');
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i != 0) sink.put(',');
      if (i + 1 < node.children.size()) prefetch_children(node.children[i + 1]);
      write_tight(sink, node.children[i]);
    }
    sink.put(']');
  } else if (node.type == value_type::object) {
    sink.put('{');
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i != 0) sink.put(',');
      const json_node& member = node.children[i];
      if (i + 1 < node.children.size()) prefetch_children(node.children[i + 1]);
      write_name(sink, member);
      write_tight(sink, member);
    }
    sink.put('}');
  } else {
    write_scalar(sink, node);
  }
}

bool is_nonempty_container(const json_node& node) {
  return (node.type == value_type::array || node.type == value_type::object) && !node.children.empty();
}

void write_pretty(text_sink& sink, const json_node& node, std::size_t level) {
  if (node.type == value_type::array) {
    if (node.children.empty()) return sink.put(std::string_view("[]"));
    sink.put(std::string_view("[\n"));
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i != 0) sink.put(std::string_view(",\n"));
      sink.indent(level + 1);
      write_pretty(sink, node.children[i], level + 1);
    }
    sink.put('\n');
    sink.indent(level);
    sink.put(']');
  } else if (node.type == value_type::object) {
    if (node.children.empty()) return sink.put(std::string_view("{}"));
    sink.put(std::string_view("{\n"));
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i != 0) sink.put(std::string_view(",\n"));
      sink.indent(level + 1);
      const json_node& member = node.children[i];
      write_name(sink, member);
      // A container member opens on its own line at the member's indentation.
      if (is_nonempty_container(member)) {
        sink.put('\n');
        sink.indent(level + 1);
      } else {
        sink.put(' ');
      }
      write_pretty(sink, member, level + 1);
    }
    sink.put('\n');
    sink.indent(level);
    sink.put('}');
  } else {
    write_scalar(sink, node);
  }
}

}  // namespace

void string_and_view::escape_json_string_external(std::string& out) const {
  text_sink sink(out);
  sink.escaped(view);
}

void json_node::dump_tight(std::string& out) const {
  text_sink sink(out);
  write_tight(sink, *this);
}

void json_node::dump_pretty(std::string& out, std::size_t level) const {
  text_sink sink(out);
  write_pretty(sink, *this, level);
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
