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
  void enter_container();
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
  std::vector<json_node> m_values;
  std::vector<string_and_view> m_keys;
  token_entry m_table[256];
};

}  // namespace parser_impl

}  // namespace kvKorvoV17_10_14::jsonland
