// The JSON parser: fills a json_doc from text in place. Strings and numbers stay views of
// the input; only member names are copied and decoded. Dispatch goes through a 256-entry
// table from each token's first byte to its handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/formats/json.hpp>

namespace kvKorvoV17_10_14::jsonland {

namespace escapism {
// The value of the hex digits; any other character counts as the digit 0.
std::uint32_t parse_hex_digits(std::string_view digits) noexcept;
}  // namespace escapism

namespace parser_impl {

// Token kinds, single bits; the six value kinds equal the value_type bits.
enum parsing_value_type : std::uint32_t {
  token_nothing = 0,
  token_null = 1,
  token_boolean = 2,
  token_number = 4,
  token_string = 8,
  token_array_start = 16,
  token_object_start = 32,
  token_any_value = 63,
  token_comma = 128,
  token_colon = 256,
  token_array_end = 512,
  token_object_end = 1024,
};

struct location_in_string {
  std::uint64_t line = 0;
  std::uint64_t offset = 0;
};

class parsing_exception : public std::exception {
 public:
  explicit parsing_exception(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }
  // The whole message, NUL bytes included.
  const std::string& message() const noexcept { return m_message; }

 private:
  std::string m_message;
};

class parsing_exception_maximum_nesting_level : public parsing_exception {
 public:
  using parsing_exception::parsing_exception;
};

class Parser {
 public:
  // The input is never written to.
  Parser(json_doc& doc, const char* begin, const char* end);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // The document's parse_status: 0, or -1 with the message in parse_error.
  int parse(std::size_t max_nesting_level);

  // Handlers: entered on the token's first character, they leave the current character on
  // the first one after the token; true when they produced a token.
  bool skip_one_char(json_node& node);
  bool skip_whilespace(json_node& node);
  bool skip_new_line(json_node& node);
  bool parse_control_char(json_node& node);
  bool parse_string(json_node& node);
  bool parse_number(json_node& node);
  bool parse_constant(json_node& node);
  bool parse_array(json_node& node);
  bool parse_obj(json_node& node);

  bool get_next_node(json_node& node, parsing_value_type& token, std::uint32_t allowed);

  location_in_string location() const noexcept;

 private:
  using handler = bool (Parser::*)(json_node&);
  struct token_entry {
    handler function;
    parsing_value_type kind;
  };

  void prepare_char_to_token_table();
  void read_next() noexcept {
    if (m_cursor < m_end)
      m_char = static_cast<unsigned char>(*m_cursor++);
    else
      m_char = 0;
  }
  // Makes the byte at position the current character, as if read up to it.
  void current_at(const char* position) noexcept {
    m_cursor = position;
    read_next();
  }
  // A scalar waiting on the value stack for its container to close: built into its place
  // among the children only then, so that it is never moved. A container child is a whole
  // node on the container stack instead.
  struct pending_value {
    std::string_view text;
    value_type type;
    std::uint32_t flags;
  };
  // A member name as it stands in the input, and whether it holds neither a backslash nor a
  // control byte (so that it cannot decode).
  struct key_source {
    std::string_view text;
    bool simple;
  };
  // The heights of the three stacks when a container opened.
  struct marks {
    std::size_t values;
    std::size_t containers;
    std::size_t keys;
  };

  // The scanners behind the handlers: each checks its token as the handler does and returns
  // its text.
  std::string_view scan_string();
  std::string_view scan_number(std::uint32_t& flags);
  std::string_view scan_constant();
  // Whitespace up to the next token, lines counted as skip_new_line counts them.
  void skip_blanks();
  // The next token inside a container, left in m_token: a value is pushed onto the stacks
  // (true), punctuation only read (false). A token that allowed does not admit is read whole
  // and then refused, as get_next_node does.
  bool read_value(std::uint32_t allowed);
  marks mark() const noexcept;
  // A container's blocks while it is being filled; its node is made only in its place among
  // its parent's children, once they are all known.
  struct built_container {
    std::vector<json_node> children;
    member_index index;
  };
  // Moves what the stacks hold above from into the children, reserved to the exact count;
  // for an object also names them and builds the index.
  void take_children(std::vector<json_node>& children, member_index& index, const marks& from, bool members);
  // The member's name from its source text: decoded, or kept as source and flagged so.
  static void set_name(json_node& member, const key_source& key);
  void enter_container();
  // Containers are filled either in a given node (the handlers) or, inside another
  // container, in their place on the container stack.
  void open_container(json_node* fixed, value_type type);
  void close_container(json_node* fixed, std::size_t slot, const marks& from, bool members);
  void parse_array_into(json_node* fixed, std::size_t slot);
  void parse_obj_into(json_node* fixed, std::size_t slot);
  [[noreturn]] void fail(std::string_view message) const;
  [[noreturn]] void fail_nesting(std::string message) const;

  json_doc& m_doc;
  unsigned char m_char = 0;
  const char* m_cursor;
  const char* m_end;
  std::size_t m_length;
  std::uint64_t m_max_nesting_level = 64;
  std::uint64_t m_depth = 0;
  const char* m_line_start;
  std::uint64_t m_line = 1;
  std::vector<pending_value> m_pending;
  std::vector<built_container> m_containers;
  // Member names as they stand in the input, decoded only into their members.
  std::vector<key_source> m_keys;
  parsing_value_type m_token = token_nothing;
  // The node the handlers that fill none are given (punctuation, new lines).
  json_node m_scratch{value_type::uninitialized};
  token_entry m_table[256];
};

}  // namespace parser_impl

}  // namespace kvKorvoV17_10_14::jsonland
