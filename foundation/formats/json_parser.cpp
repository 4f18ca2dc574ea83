// The JSON parser and the member-name decoder.
#include <basalt/formats/json_parser.hpp>

#include <pthread.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstring>
#include <iterator>

namespace kvKorvoV17_10_14::jsonland {

namespace {

constexpr std::string_view kNullText = "null";
constexpr std::string_view kTrueText = "true";
constexpr std::string_view kFalseText = "false";

using parser_impl::parsing_value_type;

// Bytes that a string's content runs over without a second look.
constexpr std::array<bool, 256> make_plain_string_bytes() {
  std::array<bool, 256> plain{};
  for (auto& b : plain) b = true;
  // The value-initialised table starts as all false, so the loop above sets every byte true and
  // this one clears eight. Other control bytes, such as 0x01 or 0x0B, and all bytes from 0x80 up
  // stay plain, which is why they may stand unescaped in a string.
  for (const unsigned char c : {'"', '\\', '\0', '\b', '\t', '\n', '\f', '\r'}) plain[c] = false;
  return plain;
}
constexpr std::array<bool, 256> kPlainStringByte = make_plain_string_bytes();

#if defined(__SSE2__)
// Sixteen bytes at a time while they lie inside the input, then byte by byte: the bytes that
// may end the plain run (quote, backslash, any control byte) are found together, and the
// table then says which of them really does.
const char* skip_plain_string_bytes(const char* p, const char* end) noexcept {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // A load reads sixteen bytes whatever they are, so it is done only while that many remain before
  // end. The last bytes, up to fifteen, go through the table loop below.
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // SSE2 has no unsigned "less than" for bytes. The maximum of a byte and 0x1F equals 0x1F
    // exactly when the byte is 0x1F or lower, and because the maximum is unsigned, bytes from 0x80
    // up are not mistaken for control bytes.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(bytes, control), control));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask == 0) {
      p += 16;
      continue;
    }
    // The lowest set bit belongs to the first special byte: a mask of 0b101000 moves p by 3. The
    // mask must not be zero here, since __builtin_ctz has no defined result for it.
    p += __builtin_ctz(mask);
    if (!kPlainStringByte[static_cast<unsigned char>(*p)]) return p;
    ++p;  // a control byte that strings may hold
  }
  while (p < end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
#else
const char* skip_plain_string_bytes(const char* p, const char* end) noexcept {
  while (p < end && kPlainStringByte[static_cast<unsigned char>(*p)]) ++p;
  return p;
}
#endif

#if defined(__SSE2__)
// Runs of spaces (indentation) sixteen bytes at a time.
const char* skip_spaces(const char* p, const char* end) noexcept {
  const __m128i space = _mm_set1_epi8(' ');
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // The inversion also sets the sixteen upper bits, which stand for no byte. Without the 0xFFFF
    // mask, sixteen spaces would never give zero, and the loop would return after its first block.
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space))) & 0xFFFFu;
    if (others != 0) return p + __builtin_ctz(others);
    p += 16;
  }
  while (p < end && *p == ' ') ++p;
  return p;
}
#else
const char* skip_spaces(const char* p, const char* end) noexcept {
  while (p < end && *p == ' ') ++p;
  return p;
}
#endif

// A name without a backslash or a control byte, which the decoder would leave as it is.
bool is_simple_name(std::string_view name) noexcept {
  // The cast matters where char is signed: a byte from 0x80 up would be negative there and count
  // as a control byte. Such bytes pass as simple, because the decoder returns false for a name
  // without a backslash or control byte whether its UTF-8 is well formed or not.
  for (const char c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return false;
  return true;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_hex_digit(unsigned char c) noexcept {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Deep nesting recurses once per level. A limit set above what the thread's stack holds
// must end in an error, not a crash: below this much free stack the parse stops.
constexpr std::uint64_t kStackCheckDepth = 16;
// Upper bound of the reserve; stack_floor takes a quarter of the stack when that is less.
constexpr std::size_t kStackReserve = 256 * 1024;

// Gives the lowest address a frame may reach before the parse must stop. The thread's stack bounds
// are asked for once and kept per thread, as each thread has its own stack.
std::uintptr_t stack_floor() noexcept {
  thread_local std::uintptr_t floor = 0;  // 0: not yet known
  if (floor != 0) return floor;
  pthread_attr_t attributes;
  void* lowest = nullptr;
  std::size_t size = 0;
  // No frame address lies below 1, so the comparison in enter_container never fires with this
  // value. Being nonzero, it also keeps a failed query from being repeated on each call.
  floor = 1;  // unknown: no check
  if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
    if (pthread_attr_getstack(&attributes, &lowest, &size) == 0 && lowest != nullptr) {
      // A stack of 8 MiB keeps 256 KiB free, while one of 512 KiB keeps 128 KiB, so a small stack
      // is not taken up by the reserve alone.
      const std::size_t reserve = size / 4 < kStackReserve ? size / 4 : kStackReserve;
      floor = reinterpret_cast<std::uintptr_t>(lowest) + reserve;
    }
    // Needed after every successful pthread_getattr_np, even when the stack query itself fails,
    // because the attributes may own memory.
    pthread_attr_destroy(&attributes);
  }
  return floor;
}

// The length comes from the lead byte alone. A result of 1 covers ASCII as well as bytes that
// cannot lead a sequence (0x80..0xBF and 0xF8..0xFF), so a caller that must refuse those has to
// test for them itself.
std::size_t utf8_sequence_length(unsigned char lead) noexcept {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}

// The sequence's bytes after its lead are all continuation bytes. A lead byte followed by
// anything else would take a backslash or quote into the character, which the writer then
// escapes: the name would change on every round trip.
bool has_continuation_bytes(std::string_view sequence) noexcept {
  for (std::size_t i = 1; i < sequence.size(); ++i) {
    if ((static_cast<unsigned char>(sequence[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// Writes the shortest form for the code point; 0x20AC becomes E2 82 AC. There is no check for
// surrogates or for values above 0x10FFFF: the decoder refuses lone surrogates before calling, and
// a surrogate pair cannot give more than 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

}  // namespace

// Folds the digits from left to right: "00e9" gives 14 * 16 + 9 = 233. A character that is no hex
// digit counts as 0 and is not reported, so callers need digits that were checked before, as
// scan_string does for parsed names.
std::uint32_t escapism::parse_hex_digits(std::string_view digits) noexcept {
  std::uint32_t value = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    value = value * 16 + digit;
  }
  return value;
}

// --- Member-name decoding ---

bool string_and_view::unescape_json_string_internal() {
  const std::string_view in = view;
  const std::size_t n = in.size();
  std::size_t i = 0;
  // This first pass looks for a backslash or control byte without allocating. Reaching the end, or
  // meeting a broken sequence on the way, returns false.
  while (i < n) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c < 0x80) {  // most names are ASCII throughout
      if (c == '\\' || c < 0x20) break;
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(c);
    if (length > n - i || !has_continuation_bytes(in.substr(i, length))) return false;
    i += length;
  }
  if (i >= n) return false;

  // Any fault leaves the name as it was: out is only committed at the end.
  std::string out;
  out.reserve(n);
  out.append(in.substr(0, i));
  while (i < n) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (c == '\\') {
      if (i + 1 >= n) return false;
      const char escaped = in[i + 1];
      char simple = 0;
      switch (escaped) {
        case '"':
          simple = '"';
          break;
        case '/':
          simple = '/';
          break;
        case '\\':
          simple = '\\';
          break;
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case 'u':
          break;
        default:
          return false;
      }
      if (escaped != 'u') {
        out += simple;
        i += 2;
        continue;
      }
      // The subtraction cannot wrap, because the check at the top of this branch has shown that i
      // + 2 is at most n.
      if (n - (i + 2) < 4) return false;
      const std::uint32_t unit = escapism::parse_hex_digits(in.substr(i + 2, 4));
      i += 6;
      if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (n - i < 6 || in[i] != '\\' || in[i + 1] != 'u') return false;
        const std::uint32_t low = escapism::parse_hex_digits(in.substr(i + 2, 4));
        if (low < 0xDC00 || low > 0xDFFF) return false;
        i += 6;
        append_utf8(out, 0x10000 + (((unit & 0x3FF) << 10) | (low & 0x3FF)));
      } else {
        append_utf8(out, unit);
      }
      continue;
    }
    // The first pass also stops at a raw control byte, so a name that holds one ends here and
    // stays undecoded.
    if (c < 0x20) return false;
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence_length(c);
    // A continuation byte or 0xF8..0xFF, a cut sequence, or a lead without its continuation.
    if (length == 1 || length > n - i || !has_continuation_bytes(in.substr(i, length))) return false;
    out.append(in.substr(i, length));
    i += length;
  }
  storage = std::move(out);
  // Set after the move, because a short string keeps its characters inside the object and view
  // must point at those of storage, not of out.
  view = storage;
  return true;
}

// --- Document entry points ---

int json_doc::parse(std::string_view text) {
  // Copied first: text may be part of this document's tree.
  source_copy.assign(text.data(), text.size());
  json_node::clear(value_type::null);
  parse_error.clear();
  parse_status = 0;
  // The nodes get slices of the parser's input as their text, so source_copy has to stay unchanged
  // for as long as the tree is used.
  parser_impl::Parser parser(*this, source_copy.data(), source_copy.data() + source_copy.size());
  return parser.parse(max_nesting_level);
}

// Parses without a copy, so the caller must keep the text alive and unchanged while the nodes are
// in use. The tree is cleared before the text is read, so unlike in parse, the text must not come
// from this document's own tree.
int json_doc::parse_insitu(std::string_view text) {
  json_node::clear(value_type::null);
  parse_error.clear();
  parse_status = 0;
  parser_impl::Parser parser(*this, text.data(), text.data() + text.size());
  return parser.parse(max_nesting_level);
}

namespace parser_impl {

Parser::Parser(json_doc& doc, const char* begin, const char* end)
    : m_doc(doc), m_cursor(begin), m_end(end), m_length(static_cast<std::size_t>(end - begin)), m_line_start(begin) {
  // These three vectors work as stacks shared by all open containers: values waiting for their
  // parent, member names, and nested containers under construction. Reserving here spares small
  // documents repeated growth.
  m_pending.reserve(1024);
  m_keys.reserve(64);
  m_containers.reserve(64);
  prepare_char_to_token_table();
}

void Parser::prepare_char_to_token_table() {
  // Every byte first gets the failing entry, and the lines below replace those that can start a
  // token or are blank. NUL keeps the failing entry, so input that ends where a value is due is
  // reported as an unexpected character.
  for (auto& entry : m_table) entry = {&Parser::skip_one_char, token_nothing};
  for (const unsigned char c : {'\t', '\r', ' '}) m_table[c] = {&Parser::skip_whilespace, token_nothing};
  m_table[static_cast<unsigned char>('\n')] = {&Parser::skip_new_line, token_nothing};
  m_table[static_cast<unsigned char>('"')] = {&Parser::parse_string, token_string};
  m_table[static_cast<unsigned char>(',')] = {&Parser::parse_control_char, token_comma};
  m_table[static_cast<unsigned char>('-')] = {&Parser::parse_number, token_number};
  for (unsigned char c = '0'; c <= '9'; ++c) m_table[c] = {&Parser::parse_number, token_number};
  m_table[static_cast<unsigned char>(':')] = {&Parser::parse_control_char, token_colon};
  m_table[static_cast<unsigned char>('[')] = {&Parser::parse_array, token_array_start};
  m_table[static_cast<unsigned char>(']')] = {&Parser::parse_control_char, token_array_end};
  // One letter picks the constant; scan_constant compares the rest of the word.
  m_table[static_cast<unsigned char>('f')] = {&Parser::parse_constant, token_boolean};
  m_table[static_cast<unsigned char>('t')] = {&Parser::parse_constant, token_boolean};
  m_table[static_cast<unsigned char>('n')] = {&Parser::parse_constant, token_null};
  m_table[static_cast<unsigned char>('{')] = {&Parser::parse_obj, token_object_start};
  m_table[static_cast<unsigned char>('}')] = {&Parser::parse_control_char, token_object_end};
}

location_in_string Parser::location() const noexcept {
  return {m_line, static_cast<std::uint64_t>(m_cursor - m_line_start)};
}

// Always throws. Callers rely on that: several have no return or break after the call.
void Parser::fail(std::string_view message) const {
  const location_in_string where = location();
  std::string text(message);
  text += "' line ";
  text += std::to_string(where.line);
  text += " at offset ";
  text += std::to_string(where.offset);
  text += ';';
  throw parsing_exception(std::move(text));
}

void Parser::fail_nesting(std::string message) const {
  const location_in_string where = location();
  message += "' line ";
  message += std::to_string(where.line);
  message += " at offset ";
  message += std::to_string(where.offset);
  message += ';';
  throw parsing_exception_maximum_nesting_level(std::move(message));
}

int Parser::parse(std::size_t max_nesting_level) {
  m_max_nesting_level = max_nesting_level;
  // A parse that threw leaves its depth behind, since close_container was not reached for the open
  // levels.
  m_depth = 0;
  try {
    if (m_length == 0) fail("Could not find valid json - only whitespace");
    // Makes the first byte current. From here on m_char holds the byte being looked at and
    // m_cursor stands just after it, which is why scanners find a token's start at m_cursor - 1.
    read_next();
    parsing_value_type token = token_nothing;
    // The root may be any value, also a bare number or string. It is filled in place, while values
    // further down go through read_value and the stacks.
    get_next_node(m_doc, token, token_any_value);
    while (m_char == ' ' || m_char == '\t' || m_char == '\r' || m_char == '\n') read_next();
    // A NUL byte ends the document like the end of the input.
    if (m_char != 0) fail("Invalid characters after json");
    m_doc.parse_status = 0;
  } catch (const parsing_exception& error) {
    m_doc.parse_status = -1;
    const std::string& message = error.message();
    // A message can hold a NUL, for instance when a number ends after its point and the missing
    // character is quoted as '\0'. The text is cut there; otherwise find gives npos and the whole
    // message is taken.
    m_doc.parse_error.assign(message.data(), std::min(message.find('\0'), message.size()));
    // Nothing of a failed parse stays, so no node views the input any longer.
    m_doc.json_node::clear(value_type::uninitialized);
  }
  return m_doc.parse_status;
}

bool Parser::get_next_node(json_node& node, parsing_value_type& token, std::uint32_t allowed) {
  for (;;) {
    const token_entry& entry = m_table[m_char];
    token = entry.kind;
    const bool produced = (this->*entry.function)(node);
    // Set after the handler has run, because the handlers assign the node's flags afresh and would
    // wipe it.
    node.flags |= json_node::flag_escaped_text;
    if (!produced) continue;
    // Token kinds are bits and allowed is a mask of them, so a single AND tests for several kinds.
    if ((token & allowed) != 0) return true;
    fail("json syntax error: unexpected token");
  }
}

bool Parser::skip_one_char(json_node&) { fail("json syntax error: unexpected character"); }

bool Parser::skip_whilespace(json_node&) {
  const char* p = m_cursor;
  while (p < m_end && (*p == ' ' || *p == '\t' || *p == '\r')) ++p;
  current_at(p);
  return false;
}

bool Parser::skip_new_line(json_node&) {
  while (m_cursor < m_end) {
    m_char = static_cast<unsigned char>(*m_cursor++);
    // A line is counted when a byte after the newline is read, so a newline at the very end of the
    // input adds none.
    ++m_line;
    m_line_start = m_cursor;
    if (m_char != '\n') return false;
  }
  m_char = 0;
  return false;
}

void Parser::skip_blanks() {
  // skip_whilespace and skip_new_line in one loop on locals: m_char is the byte before p.
  const char* p = m_cursor;
  unsigned char c = m_char;
  std::uint64_t line = m_line;
  const char* line_start = m_line_start;
  while (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
    // A newline is kept out of the fast run because line_start is taken right after the next byte
    // is read. Running over the indentation first would shift the offsets in error messages.
    const bool new_line = c == '\n';
    // Spaces after any other blank are blanks on the same line: run over them at once.
    if (!new_line && p != m_end && *p == ' ') p = skip_spaces(p + 1, m_end);
    if (p == m_end) {
      c = 0;
      break;
    }
    c = static_cast<unsigned char>(*p++);
    if (new_line) {
      ++line;
      line_start = p;
    }
  }
  m_char = c;
  m_cursor = p;
  m_line = line;
  m_line_start = line_start;
}

bool Parser::parse_control_char(json_node&) {
  read_next();
  return true;
}

// Starts with m_cursor just after the opening quote and returns the content as it stands in the
// source. Escapes are checked but not decoded; on return the byte after the closing quote is
// current.
std::string_view Parser::scan_string() {
  const char* const content = m_cursor;
  const char* p = content;
  for (;;) {
    p = skip_plain_string_bytes(p, m_end);
    if (p == m_end) {
      current_at(p);
      fail("string was not terminated with '\"'");
    }
    const char c = *p;
    if (c == '"') {
      current_at(p + 1);
      return std::string_view(content, static_cast<std::size_t>(p - content));
    }
    if (c == '\\') {
      current_at(p + 1);  // the escaped character
      if (m_cursor == m_end) fail("escape char '\\' is the last char");
      const char escaped = static_cast<char>(m_char);
      switch (escaped) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          // Steps over the backslash and the escaped character together, so that an escaped quote
          // does not end the string and the second of two backslashes starts no new escape.
          p += 2;
          continue;
        case 'u':
          if (m_end - m_cursor < 4) fail("Unicode escape should be followed by 4 characters");
          for (int i = 0; i < 4; ++i) {
            // The digits are read one by one through read_next so that a failure reports the
            // position of the bad digit. Whether surrogates pair up is not looked at here.
            read_next();
            if (!is_hex_digit(m_char)) {
              const char digit = static_cast<char>(m_char);
              fail(std::string("char '") + digit + "' is no a hex digit");
            }
          }
          p += 6;
          continue;
        default:
          fail(std::string("char '") + escaped + "' should not be escaped");
      }
    }
    // What gets here is a byte that the table marks as not plain and that is neither quote nor
    // backslash. Each case throws, so none runs into the next.
    current_at(p);
    switch (c) {
      case '\b':
        fail("char 'backspace' should be escaped");
      case '\t':
        fail("char 'horizontal tab' should be escaped");
      case '\n':
        fail("char 'linefeed' should be escaped");
      case '\f':
        fail("char 'formfeed' should be escaped");
      case '\r':
        fail("char 'carriage return' should be escaped");
      default:
        fail("illegal char in string");
    }
  }
}

bool Parser::parse_string(json_node& node) {
  const std::string_view content = scan_string();
  node.type = value_type::string;
  node.text.set_external(content);
  node.flags = 0;
  return true;
}

// Checks the grammar and returns the number's source text; nothing is converted, so the size of a
// number is not limited here. The byte after the number becomes current.
std::string_view Parser::scan_number(std::uint32_t& flags) {
  const char* const first = m_cursor - 1;
  const char* p = first;
  if (*p == '-') {
    ++p;
    if (p == m_end) fail("unexpected end of data during number parsing");
  }
  // Each fault is reported with its character as the current one.
  const auto fail_at = [this](const char* at, const std::string& message) {
    current_at(at);
    fail(message);
  };
  // Lets the messages below quote a character even when the input has ended.
  const auto found = [this](const char* at) { return at < m_end ? *at : '\0'; };
  if (*p == '0') {
    ++p;
    // "01" and "-01" fail here, while "0", "-0" and "0.5" pass.
    if (p < m_end && is_digit(*p)) fail_at(p, "number starting with 0 cannot have more digits after the 0");
  } else {
    if (!is_digit(*p)) fail_at(p, std::string("expected a digit or '-' to start a number got '") + *p + "' instead");
    while (p < m_end && is_digit(*p)) ++p;
  }
  // Decided by spelling, not by value: "-12" counts as an integer, but "1.0" and "1e3" do not.
  bool integral = true;
  if (p < m_end && *p == '.') {
    integral = false;
    ++p;
    if (p == m_end || !is_digit(*p))
      fail_at(p, std::string("expected a digit after '.' got '") + found(p) + "' instead");
    while (p < m_end && is_digit(*p)) ++p;
  }
  if (p < m_end && (*p == 'e' || *p == 'E')) {
    integral = false;
    // Kept for the message only: "1ex" names 'e' as the character before the missing digit, "1e+x"
    // names '+'.
    char preceding = *p++;
    if (p < m_end && (*p == '+' || *p == '-')) preceding = *p++;
    if (p == m_end || !is_digit(*p))
      fail_at(p, std::string("expected a digit after '") + preceding + "' got '" + found(p) + "' instead");
    while (p < m_end && is_digit(*p)) ++p;
  }
  flags = json_node::flag_number_text | (integral ? json_node::flag_integer : 0);
  current_at(p);
  return std::string_view(first, static_cast<std::size_t>(p - first));
}

bool Parser::parse_number(json_node& node) {
  std::uint32_t flags = 0;
  const std::string_view text = scan_number(flags);
  node.type = value_type::number;
  node.text.set_external(text);
  node.flags = flags;
  return true;
}

// Returns the constant's own text rather than a slice of the input. Only the word's length is
// consumed, so in "truex" the x is left to fail as the next token.
std::string_view Parser::scan_constant() {
  const char* const first = m_cursor - 1;
  const char letter = *first;
  const std::string_view word = letter == 't' ? kTrueText : letter == 'f' ? kFalseText : kNullText;
  // The length is tested first, so that memcmp does not read beyond the end of the input.
  if (static_cast<std::size_t>(m_end - first) < word.size() || std::memcmp(first, word.data(), word.size()) != 0)
    fail(std::string("word starting with '") + letter + "' is not the expected '" + std::string(word) + "'");
  current_at(first + word.size());
  return word;
}

bool Parser::parse_constant(json_node& node) {
  const std::string_view word = scan_constant();
  node.type = word == kNullText ? value_type::null : value_type::boolean;
  node.text.set_external(word);
  node.flags = 0;
  return true;
}

void Parser::enter_container() {
  // Counted before the test, so a limit of 0 refuses even a single container. close_container
  // takes the level off again.
  ++m_depth;
  if (m_depth > m_max_nesting_level)
    fail_nesting("Reached maximum nesting level of " + std::to_string(m_max_nesting_level));
  // The stack grows downwards, so a frame address below the floor means that the reserve has been
  // reached. The first 16 levels skip the test; the message names m_depth - 1, the last level that
  // fitted.
  if (m_depth > kStackCheckDepth && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < stack_floor())
    fail_nesting("Reached maximum nesting level of " + std::to_string(m_depth - 1) + " that the stack can hold");
}

bool Parser::parse_array(json_node& node) {
  parse_array_into(&node, 0);
  return true;
}

bool Parser::parse_obj(json_node& node) {
  parse_obj_into(&node, 0);
  return true;
}

// A root container is given as fixed and gets its type here. For a nested one fixed is null, and
// its type travels in the pending value instead.
void Parser::open_container(json_node* fixed, value_type type) {
  enter_container();
  if (fixed != nullptr) {
    fixed->type = type;
    fixed->text.set_external({});
    fixed->flags = 0;
  }
  // The same text for objects as for arrays.
  if (m_cursor == m_end) fail("unexpected end of data during array parsing");
  read_next();
}

void Parser::close_container(json_node* fixed, std::size_t slot, const marks& from, bool members) {
  if (fixed != nullptr) {
    take_children(fixed->children, fixed->name_index, from, members);
  } else {
    // Below the entries that take_children removes, so it stays where it is.
    built_container& built = m_containers[slot];
    take_children(built.children, built.index, from, members);
  }
  --m_depth;
}

void Parser::parse_array_into(json_node* fixed, std::size_t slot) {
  open_container(fixed, value_type::array);
  // Taken after read_value has put this container's own entry on the stack, so that entry lies
  // below the mark and only the children's entries lie above it.
  const marks from = mark();
  std::uint32_t allowed = token_any_value | token_array_end;
  for (;;) {
    if (read_value(allowed)) {
      allowed = token_comma | token_array_end;
    } else if (m_token == token_comma) {
      // The closing bracket is not allowed after a comma, so "[1,]" fails while "[]" passes
      // through the initial mask.
      allowed = token_any_value;
    } else {
      close_container(fixed, slot, from, false);
      return;
    }
  }
}

void Parser::parse_obj_into(json_node* fixed, std::size_t slot) {
  open_container(fixed, value_type::object);
  const marks from = mark();
  std::uint32_t allowed = token_string | token_object_end;
  bool name_expected = true;
  for (;;) {
    // Names are read here and not by read_value, so they go to m_keys and never to m_pending. That
    // keeps the i-th name paired with the i-th value. Without a quote, read_value accepts a
    // closing brace in an empty object and fails on anything else.
    if (name_expected) {
      skip_blanks();
      if (m_char == '"') {
        const std::string_view key = scan_string();
        m_keys.push_back({key, is_simple_name(key)});
        allowed = token_colon;
        name_expected = false;
        continue;
      }
    }
    if (read_value(allowed)) {
      allowed = token_comma | token_object_end;
    } else if (m_token == token_colon) {
      allowed = token_any_value;
    } else if (m_token == token_comma) {
      allowed = token_string;
      name_expected = true;
    } else {
      close_container(fixed, slot, from, true);
      return;
    }
  }
}

bool Parser::read_value(std::uint32_t allowed) {
  skip_blanks();
  // The entry is used for the later checks because a nested container overwrites m_token.
  const token_entry& entry = m_table[m_char];
  m_token = entry.kind;
  // The cast relies on the token kinds of values having the same numbers as the matching
  // value_type members.
  pending_value value{{}, static_cast<value_type>(entry.kind), json_node::flag_escaped_text};
  switch (entry.kind) {
    case token_number:
      value.text = scan_number(value.flags);
      // scan_number assigns all the flags, so this one has to be added again.
      value.flags |= json_node::flag_escaped_text;
      break;
    case token_string:
      value.text = scan_string();
      break;
    case token_null:
    case token_boolean:
      value.text = scan_constant();
      break;
    case token_array_start:
    case token_object_start: {
      // Built in its place on the container stack, found again by its position there: the
      // containers inside it may grow the stack.
      const std::size_t slot = m_containers.size();
      m_containers.emplace_back();
      if (entry.kind == token_array_start)
        parse_array_into(nullptr, slot);
      else
        parse_obj_into(nullptr, slot);
      break;
    }
    case token_comma:
    case token_colon:
    case token_array_end:
    case token_object_end:
      read_next();  // parse_control_char's work, without the call through the table
      if ((entry.kind & allowed) == 0) fail("json syntax error: unexpected token");
      return false;
    default:
      // A byte that starts no token, which fails here.
      (this->*entry.function)(m_scratch);
      if ((entry.kind & allowed) == 0) fail("json syntax error: unexpected token");
      return false;
  }
  // Tested after the scan, so a malformed value reports its own fault before its place is
  // questioned.
  if ((entry.kind & allowed) == 0) fail("json syntax error: unexpected token");
  // A nested container is pushed once it is complete and has taken its own children off the stack,
  // so the parent's values lie next to each other.
  m_pending.push_back(value);
  return true;
}

Parser::marks Parser::mark() const noexcept { return {m_pending.size(), m_containers.size(), m_keys.size()}; }

void Parser::set_name(json_node& member, const key_source& key) {
  // Decoded straight from the source; a name that does not decode is copied as it stands.
  // Without a backslash or a control byte there is nothing to decode, and the decoder would
  // only say so.
  if (!key.simple) {
    // The decoder reads through view, so the name first points at the source. When decoding
    // succeeds, the name owns its text and gets no flag.
    member.name.set_external(key.text);
    if (member.name.unescape_json_string_internal()) return;
  }
  // operator= without the call into the other unit.
  member.name.storage.assign(key.text.data(), key.text.size());
  member.name.view = member.name.storage;
  // Marks a name that is still in its source spelling.
  member.flags |= json_node::flag_escaped_name;
}

// Moves everything above the marks into children. For "[1,[2,3],4]" the inner array takes 2 and 3
// first; the outer one then finds three values, the second of which is matched with the one
// container entry left.
void Parser::take_children(std::vector<json_node>& children, member_index& index, const marks& from, bool members) {
  const std::size_t count = m_pending.size() - from.values;
  // No values means no containers and no names to remove either, since an object cannot close
  // between a name and its value.
  if (count == 0) return;
  children.reserve(children.size() + count);
  // Container entries were pushed in the order of their values, and each nested container has
  // removed those of its own children, so one running position matches them up.
  std::size_t container = from.containers;
  for (std::size_t i = 0; i < count; ++i) {
    const pending_value& value = m_pending[from.values + i];
    json_node& child = children.emplace_back(value.type, value.text, value.flags);
    if (value.type == value_type::array || value.type == value_type::object) {
      // Only the container's blocks move: its node is made here, in its place.
      built_container& inner = m_containers[container++];
      child.children.swap(inner.children);
      child.name_index = std::move(inner.index);
    }
    if (members) set_name(child, m_keys[from.keys + i]);
  }
  m_pending.resize(from.values);
  m_containers.erase(m_containers.begin() + static_cast<std::ptrdiff_t>(from.containers), m_containers.end());
  if (!members) return;
  // The index owns copies of the names; a repeated name ends on its last member.
  index.reserve(count);
  // For {"a":1,"b":2,"a":3} the index gives 2 for a and 1 for b, while all three members stay in
  // children. The positions fit because children is empty when a container is closed.
  for (std::size_t i = 0; i < count; ++i)
    index.insert_or_assign(children[children.size() - count + i].name.view, static_cast<std::int32_t>(i));
  m_keys.resize(from.keys);
}

}  // namespace parser_impl

}  // namespace kvKorvoV17_10_14::jsonland
