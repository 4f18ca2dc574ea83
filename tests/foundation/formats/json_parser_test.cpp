/*
 * Checks how JSON text becomes a json_doc tree: which inputs are accepted, what message and
 * location a refused one reports, and which characters the nodes view afterwards. The tests feed
 * parse, which returns 0 or -1, and then read the children, texts, names and flags, or use dump to
 * compare a whole tree at once. Ownership is followed from a caller's buffer through
 * take_ownership and through moves of the document. Name decoding is also run directly on
 * string_and_view, without a parser. The last test sweeps a folder of suite files, takes the
 * expected outcome from each file name's prefix and two exception tables, and feeds the writer's
 * output back to the parser.
 */
#include <basalt/formats/json.hpp>
#include <basalt/formats/json_parser.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace kvKorvoV17_10_14::jsonland;

namespace {

// The text is a std::string rather than a C string so that an input can hold a NUL byte, given
// with an explicit length.
struct ErrorCase {
  std::string text;
  // Compared with the whole of parse_error, so the quote and the location after the wording are
  // part of it.
  std::string message;
};

TEST(JsonParser, EveryErrorGivesItsMessageAndLocation) {
  const ErrorCase cases[] = {
      {"", "Could not find valid json - only whitespace' line 1 at offset 0;"},
      // The end of the input reads as NUL, which has the error handler.
      {"   ", "json syntax error: unexpected character' line 1 at offset 3;"},
      {"[1,]", "json syntax error: unexpected token' line 1 at offset 4;"},
      {"[,1]", "json syntax error: unexpected token' line 1 at offset 3;"},
      {"[1 2]", "json syntax error: unexpected token' line 1 at offset 5;"},
      {"{\"a\" 1}", "json syntax error: unexpected token' line 1 at offset 7;"},
      {"{\"a\":1,}", "json syntax error: unexpected token' line 1 at offset 8;"},
      {"{1:2}", "json syntax error: unexpected token' line 1 at offset 3;"},
      {"[truex]", "json syntax error: unexpected character' line 1 at offset 6;"},
      {"42 x", "Invalid characters after json' line 1 at offset 4;"},
      {"truex", "Invalid characters after json' line 1 at offset 5;"},
      {"01", "number starting with 0 cannot have more digits after the 0' line 1 at offset 2;"},
      {"-", "unexpected end of data during number parsing' line 1 at offset 1;"},
      {"-x", "expected a digit or '-' to start a number got 'x' instead' line 1 at offset 2;"},
      {"1.e5", "expected a digit after '.' got 'e' instead' line 1 at offset 3;"},
      {"1ex", "expected a digit after 'e' got 'x' instead' line 1 at offset 3;"},
      {"[1E-]", "expected a digit after '-' got ']' instead' line 1 at offset 5;"},
      // At the end of the input the quoted character is NUL, and the message ends there.
      {"1e+", "expected a digit after '+' got '"},
      {"[1.", "expected a digit after '.' got '"},
      {"tru", "word starting with 't' is not the expected 'true'' line 1 at offset 1;"},
      {"[nul]", "word starting with 'n' is not the expected 'null'' line 1 at offset 2;"},
      {"fals", "word starting with 'f' is not the expected 'false'' line 1 at offset 1;"},
      {"\"abc", "string was not terminated with '\"'' line 1 at offset 4;"},
      {"\"ab\\", "escape char '\\' is the last char' line 1 at offset 4;"},
      {"\"a\\n", "escape char '\\' is the last char' line 1 at offset 4;"},
      {"\"\\x\"", "char 'x' should not be escaped' line 1 at offset 3;"},
      {"\"\\u12\"", "Unicode escape should be followed by 4 characters' line 1 at offset 3;"},
      {"\"\\u12G4\"", "char 'G' is no a hex digit' line 1 at offset 6;"},
      {"\"a\bb\"", "char 'backspace' should be escaped' line 1 at offset 3;"},
      {"\"a\tb\"", "char 'horizontal tab' should be escaped' line 1 at offset 3;"},
      {"\"a\nb\"", "char 'linefeed' should be escaped' line 1 at offset 3;"},
      {"\"a\fb\"", "char 'formfeed' should be escaped' line 1 at offset 3;"},
      {"\"a\rb\"", "char 'carriage return' should be escaped' line 1 at offset 3;"},
      {std::string("\"a\0b\"", 5), "illegal char in string' line 1 at offset 3;"},
      {"[", "unexpected end of data during array parsing' line 1 at offset 1;"},
      {"{", "unexpected end of data during array parsing' line 1 at offset 1;"},
      {"[1", "json syntax error: unexpected character' line 1 at offset 2;"},
      // Lines: on a later line the offset counts from just past the line's first character.
      {"[\n1,\n x]", "json syntax error: unexpected character' line 3 at offset 1;"},
      {"[\n\n\n]x", "Invalid characters after json' line 4 at offset 1;"},
      // Neither a final line feed nor the whitespace after the document counts a line.
      {"[1,\n", "json syntax error: unexpected character' line 1 at offset 4;"},
      {"[1]\n\n x", "Invalid characters after json' line 1 at offset 7;"},
      {std::string(65, '['), "Reached maximum nesting level of 64' line 1 at offset 65;"},
  };
  for (const ErrorCase& c : cases) {
    // A fresh document for each case keeps an earlier error or tree from satisfying the checks.
    json_doc doc;
    EXPECT_EQ(doc.parse(c.text), -1) << c.text;
    EXPECT_EQ(doc.parse_status, -1) << c.text;
    EXPECT_EQ(doc.parse_error, c.message) << c.text;
    // A failure must not leave a half-built tree: `[1,]` has already read a 1 when the bracket is
    // refused, yet the root ends uninitialized and without children.
    EXPECT_EQ(doc.type, value_type::uninitialized) << c.text;
    EXPECT_TRUE(doc.children.empty()) << c.text;
  }
}

// Strings are scanned many bytes at a time: every byte that ends or breaks the plain run is
// found wherever it falls in those blocks and near the end of the input, and the control
// bytes a string may hold raw do not stop it.
TEST(JsonParser, StringBytesAreJudgedAlikeAtEveryPosition) {
  const struct {
    // Either one raw byte or a complete escape sequence as it stands in the source, so it can be
    // longer than one character.
    std::string byte;
    const char* message;  // null: accepted and kept in the string
  } kinds[] = {
      {"\x01", nullptr},
      {"\x1F", nullptr},
      {"\x7F", nullptr},
      {"\x80", nullptr},
      {"\xFF", nullptr},
      {"\\n", nullptr},
      {"\\u00e9", nullptr},
      {"\\\"", nullptr},
      {"\t", "char 'horizontal tab' should be escaped"},
      {"\n", "char 'linefeed' should be escaped"},
      {"\b", "char 'backspace' should be escaped"},
      {std::string(1, '\0'), "illegal char in string"},
  };
  for (const auto& kind : kinds) {
    // Lengths 0 to 40 shift the tested byte through every position of a 16-byte or 32-byte block,
    // while the three tail lengths place it right before the closing quote, one byte away and
    // further off.
    for (std::size_t before = 0; before <= 40; ++before) {
      for (const std::size_t after : {0, 1, 17}) {
        const std::string content = std::string(before, 'a') + kind.byte + std::string(after, 'b');
        const std::string text = "[\"" + content + "\"]";
        json_doc doc;
        if (kind.message == nullptr) {
          // ASSERT leaves the test on failure, which protects the access to children[0] on the
          // next line.
          ASSERT_EQ(doc.parse(text), 0) << before << " " << after;
          // The view equals the source characters, so an escape such as `\n` is still two
          // characters here.
          EXPECT_EQ(doc.children[0].text.view, content);
        } else {
          ASSERT_EQ(doc.parse(text), -1);
          // The bracket and the opening quote take indexes 0 and 1, so the byte has index before +
          // 2 and is reported one higher: offset 3 when nothing precedes it.
          EXPECT_EQ(doc.parse_error,
                    std::string(kind.message) + "' line 1 at offset " + std::to_string(before + 3) + ";");
        }
      }
    }
  }
  // Closing quotes and unterminated strings at every distance from the end of the input.
  for (std::size_t length = 0; length <= 40; ++length) {
    const std::string content(length, 'x');
    json_doc doc;
    ASSERT_EQ(doc.parse("\"" + content + "\""), 0);
    EXPECT_EQ(doc.text.view, content);
    // The same document is parsed again after a success. The expected offset is the length of the
    // input, the quote plus the content: a lone quote gives 1.
    ASSERT_EQ(doc.parse("\"" + content), -1);
    EXPECT_EQ(doc.parse_error,
              "string was not terminated with '\"'' line 1 at offset " + std::to_string(length + 1) + ";");
  }
}

TEST(JsonParser, AcceptsTheEdgesOfTheGrammar) {
  // Covers a negative zero, exponents in both cases, all four whitespace characters around tokens,
  // and strings with a raw control byte or with bytes that are not valid UTF-8, which the parser
  // does not refuse.
  const char* const accepted[] = {"-0",       "0.5e-3",       "1E+2",
                                  "[]",       "{}",           " \t\r\n[ 1 , {\"a\" : null} ]\n ",
                                  "\"\x01\"", "\"\xff\xfe\"", "[\"\\u00e9\\/\\b\"]"};
  for (const char* text : accepted) {
    json_doc doc;
    EXPECT_EQ(doc.parse(text), 0) << text << ": " << doc.parse_error;
  }
}

TEST(JsonParser, NumbersAndStringsViewTheirSourceText) {
  json_doc doc;
  ASSERT_EQ(doc.parse("42"), 0);
  EXPECT_EQ(doc.type, value_type::number);
  EXPECT_EQ(doc.text.view, "42");
  // An exact comparison, so an extra flag fails too. The integer flag is expected for 42 but not
  // for -1.5e2 below, although that value, -150, is whole: the written form decides.
  EXPECT_EQ(doc.flags, json_node::flag_number_text | json_node::flag_integer | json_node::flag_escaped_text);
  // The argument is the fallback for a node that holds no number; being different from 42, it
  // cannot pass for the converted text.
  EXPECT_EQ(doc.get_float(0.0L), 42.0L);

  doc.clear();
  ASSERT_EQ(doc.parse("[-1.5e2,\"a\\u00e9\"]"), 0);
  EXPECT_EQ(doc.children[0].text.view, "-1.5e2");
  EXPECT_EQ(doc.children[0].flags, json_node::flag_number_text | json_node::flag_escaped_text);
  EXPECT_EQ(doc.children[0].get_float(0.0L), -150.0L);
  // String values keep their escapes.
  EXPECT_EQ(doc.children[1].text.view, "a\\u00e9");
  EXPECT_TRUE(doc.children[1].flags & json_node::flag_escaped_text);
}

TEST(JsonParser, MemberNamesAreDecodedAndTheLastDuplicateIsIndexed) {
  json_doc doc;
  ASSERT_EQ(doc.parse(R"({"a":1,"\u00e9":"\u00e9","a":2})"), 0);
  ASSERT_EQ(doc.children.size(), 3u);
  EXPECT_EQ(doc.children[0].name.view, "a");
  EXPECT_EQ(doc.children[1].name.view, "\xc3\xa9");
  EXPECT_EQ(doc.children[1].text.view, "\\u00e9");
  EXPECT_EQ(doc.children[2].name.view, "a");
  // Three children but two distinct names: both members called a stay in children, and the index
  // entry for a leads to the later one.
  EXPECT_EQ(doc.name_index.size(), 2u);
  EXPECT_EQ(doc["a"].text.view, "2");
  EXPECT_EQ(doc.children.size(), 3u);  // the lookup added nothing
}

// Small objects compare names in turn, larger ones hash them: on either side of the change,
// and in a copy, every name is found at its last member and nothing else is.
TEST(JsonParser, EveryObjectSizeIndexesTheLastOfEachName) {
  // The additions below make count + 3 members with count + 1 distinct names: 8 gives 11 members
  // and 9 names.
  for (const int count : {1, 2, 7, 8, 9, 16, 17, 40}) {
    SCOPED_TRACE(count);
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < count; ++i)
      members.emplace_back(std::string(1, 'm').append(std::to_string(i)), std::to_string(i));
    // Repeats of the first and the middle name, and a name that differs only in its length.
    members.emplace_back("m0", "100");
    // For a count of 1 the middle name is m0 again, so it occurs three times and 200 must win over
    // 100.
    members.emplace_back(members[static_cast<std::size_t>(count / 2)].first, "200");
    members.emplace_back("m00", "300");
    std::string text = "{";
    // Assigning through the map overwrites earlier values, which makes it the model of what the
    // index should find.
    std::map<std::string, std::string> last;
    for (const auto& [name, value] : members) {
      // A size of 1 means that only the opening brace is there, so the first member gets no comma.
      text.append(text.size() > 1 ? "," : "").append("\"").append(name).append("\":").append(value);
      last[name] = value;
    }
    text += '}';
    json_doc doc;
    ASSERT_EQ(doc.parse(text), 0);
    ASSERT_EQ(doc.children.size(), members.size());
    EXPECT_EQ(doc.name_index.size(), last.size());
    EXPECT_GE(doc.name_index.bucket_count(), doc.name_index.size());
    // Copying into a json_node keeps the tree part alone, so the copied index has to work without
    // the document around it.
    const json_node copy(doc);
    // The cast gives both list elements the same pointer type, without which the list's type
    // cannot be deduced.
    for (const json_node* object : {static_cast<const json_node*>(&doc), &copy}) {
      for (const auto& [name, value] : last) EXPECT_EQ(object->find(name).text.view, value) << name;
      // A prefix of real names, a longer relative of m00, the empty name and one with another
      // first letter. A miss returns a reference to one shared node, hence the comparison of
      // addresses.
      for (const char* absent : {"m", "m000", "", "n0"})
        EXPECT_EQ(&object->find(absent), &json_node::const_uninitialized_json_node()) << absent;
    }
  }
}

TEST(JsonParser, NestingLimit) {
  json_doc doc;
  // The limit is inclusive: 64 open containers are accepted here, while the error table has 65
  // refused at the 65th bracket.
  EXPECT_EQ(doc.parse(std::string(64, '[') + std::string(64, ']')), 0);
  doc.clear();
  doc.set_max_nesting_level(2);
  // The inner array would be the third open container; its bracket has index 6, hence offset 7.
  EXPECT_EQ(doc.parse("[{\"a\":[]}]"), -1);
  EXPECT_EQ(doc.parse_error, "Reached maximum nesting level of 2' line 1 at offset 7;");
  doc.clear();
  EXPECT_EQ(doc.parse("{\"a\":[]}"), 0);
}

// Far deeper than any stack holds one recursion per level: a clear error or a tree; a
// thousand levels, which every stack holds, a tree.
TEST(JsonParser, DeepNestingWithinAHighLimitDoesNotOverflowTheStack) {
  // Explicit std::size_t values give the list one type and keep the comparisons with depth
  // unsigned.
  for (const std::size_t depth : {std::size_t{1000}, std::size_t{100000}}) {
    for (const char open : {'[', '{'}) {
      SCOPED_TRACE(std::to_string(depth) + " levels of " + open);
      std::string text;
      for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? "[" : "{\"a\":";
      // The bottom value shows later that the walk arrived at the real end of the nesting.
      text += "1";
      for (std::size_t i = 0; i < depth; ++i) text += open == '[' ? ']' : '}';
      json_doc doc;
      // One more than needed, so the configured limit cannot be the reason for a refusal; what
      // remains is the bound taken from the stack.
      doc.set_max_nesting_level(depth + 1);
      if (doc.parse(text) != 0) {
        // Either outcome is allowed at 100000 levels, since stack sizes differ, but a refusal at
        // 1000 fails here.
        EXPECT_GT(depth, 1000u) << doc.parse_error;
        // Searching backwards from position 0 matches at the very start or not at all. The number
        // that follows is left unchecked because it depends on the stack.
        EXPECT_EQ(doc.parse_error.rfind("Reached maximum nesting level of ", 0), 0u) << doc.parse_error;
        EXPECT_NE(doc.parse_error.find("that the stack can hold"), std::string::npos) << doc.parse_error;
        EXPECT_EQ(doc.type, value_type::uninitialized);
        continue;
      }
      // Every level one container holding the next, the number at the bottom.
      const json_node* node = &doc;
      std::size_t level = 0;
      // Walks down in a loop, as recursion at this depth could exhaust the test's own stack. The
      // first node of the wrong type or child count stops it, leaving level below depth.
      for (; level < depth && node->type == (open == '[' ? value_type::array : value_type::object) &&
             node->children.size() == 1;
           ++level)
        node = &node->children[0];
      EXPECT_EQ(level, depth);
      EXPECT_EQ(node->type, value_type::number);
      EXPECT_EQ(node->get_float<int>(0), 1);
    }
  }
}

TEST(JsonParser, ANulByteEndsTheDocument) {
  json_doc doc;
  // The length 15 carries the text past the NUL; without it the string would end there and the
  // rest would never reach the parser. The final bracket would be an error if it were read.
  EXPECT_EQ(doc.parse(std::string("[1] \0 garbage [", 15)), 0);
  EXPECT_EQ(doc.children.size(), 1u);
}

TEST(JsonParser, ParseReplacesWhatTheDocumentHeld) {
  json_doc doc;
  ASSERT_EQ(doc.parse("[1,2]"), 0);
  ASSERT_EQ(doc.parse("{\"x\":true}"), 0);
  EXPECT_EQ(doc.type, value_type::object);
  ASSERT_EQ(doc.children.size(), 1u);
  // A failed parse does not bring back the previous tree: the object from the line above is gone.
  EXPECT_EQ(doc.parse("[1,"), -1);
  EXPECT_TRUE(doc.children.empty());
  // Parsing the document's own source text again is safe.
  ASSERT_EQ(doc.parse("[1,2]"), 0);
  // The argument is a member of the document being replaced, so its characters must survive until
  // they have been read.
  EXPECT_EQ(doc.parse(doc.source_copy), 0);
  EXPECT_EQ(doc.children.size(), 2u);
}

TEST(JsonParser, InSituParsingViewsTheCallersBufferUntilTakeOwnership) {
  // The nodes will view this string, so it must neither change nor go away before take_ownership.
  std::string buffer = R"({"name":"value","n":[1.5,true,null]})";
  json_doc doc;
  ASSERT_EQ(doc.parse_insitu(buffer), 0);
  // The v of value has index 9 in the buffer; equal addresses show that nothing was copied.
  EXPECT_EQ(doc["name"].text.view.data(), buffer.data() + 9);
  EXPECT_TRUE(doc.refers_to_external_memory());
  EXPECT_FALSE(doc.is_full_owner());
  doc.take_ownership();
  EXPECT_FALSE(doc.refers_to_external_memory());
  EXPECT_TRUE(doc.is_full_owner());
  // Overwrites the characters in place without changing the size, so a view still pointing into
  // the buffer would now read x's.
  buffer.assign(buffer.size(), 'x');
  EXPECT_EQ(doc["name"].text.view, "value");
  EXPECT_EQ(doc.dump(), R"({"name":"value","n":[1.5,true,null]})");
}

TEST(JsonParser, AMovedDocumentKeepsAValidTree) {
  json_doc small;
  ASSERT_EQ(small.parse("[\"ab\",1]"), 0);  // short enough to live inside the string object
  // Characters kept inside a string object change address when it is moved, so views into them
  // have to be re-pointed; dump reads through those views.
  json_doc moved(std::move(small));
  EXPECT_EQ(moved.dump(), "[\"ab\",1]");
  json_doc large;
  ASSERT_EQ(large.parse("[\"a long string that is on the heap\"]"), 0);
  // The target already holds a tree from the first move, which the assignment has to replace
  // together with its text.
  moved = std::move(large);
  EXPECT_EQ(moved.dump(), "[\"a long string that is on the heap\"]");
}

struct NameCase {
  std::string escaped;
  // Equal to escaped when the name is expected to stay unchanged, whether it has nothing to decode
  // or cannot be decoded.
  std::string decoded;
};

TEST(JsonNameDecoding, DecodesEscapesOrLeavesTheNameAsItWas) {
  // A surrogate pair joins into one character: d83d and de00 give 0x10000 + (0x3d << 10) + 0x200 =
  // 0x1f600, four bytes in UTF-8. A fault anywhere discards the whole decoding, so a valid `\n`
  // before a bad byte stays escaped as well.
  const NameCase cases[] = {
      {"plain", "plain"},
      {R"(a\"b\\c\/d)", "a\"b\\c/d"},
      {R"(\b\f\n\r\t)", "\b\f\n\r\t"},
      {R"(\u0041\u00e9\u20AC)", "A\xc3\xa9\xe2\x82\xac"},
      {R"(\u0000)", std::string(1, '\0')},
      {R"(\ud83d\ude00)", "\xf0\x9f\x98\x80"},
      {"\xc3\xa9\\n", "\xc3\xa9\n"},
      // Faults: the name stays exactly as it was.
      {R"(a\)", R"(a\)"},
      {R"(\x)", R"(\x)"},
      {R"(\u12)", R"(\u12)"},
      {R"(\ude00)", R"(\ude00)"},
      {R"(\ud83d)", R"(\ud83d)"},
      {R"(\ud83d\n)", R"(\ud83d\n)"},
      {R"(\ud83d\u0041)", R"(\ud83d\u0041)"},
      {"\\n\x01", "\\n\x01"},
      {"\\n\x80", "\\n\x80"},
      {"\\n\xf8", "\\n\xf8"},
      {"\\n\xe2\x82", "\\n\xe2\x82"},
      {"\\n\xe2\\n", "\\n\xe2\\n"},
      {"\xe2\\n\\t", "\xe2\\n\\t"},
      // Without an escape or control byte nothing is examined further.
      {"\x80\xff", "\x80\xff"},
      {"ab\xe2\x82", "ab\xe2\x82"},
  };
  for (const NameCase& c : cases) {
    string_and_view name(c.escaped);
    // True means that the text changed. False covers both a name without escapes and a faulty one,
    // so the result does not tell these apart.
    EXPECT_EQ(name.unescape_json_string_internal(), c.decoded != c.escaped) << c.escaped;
    EXPECT_EQ(name.view, c.decoded) << c.escaped;
    EXPECT_TRUE(name.owns_text()) << c.escaped;
  }
  EXPECT_EQ(escapism::parse_hex_digits("fF0a"), 0xff0au);
  // The 1 lands in the sixteens place and the x adds nothing, so the value alone does not reveal a
  // bad digit.
  EXPECT_EQ(escapism::parse_hex_digits("1x"), 0x10u);
}

// --- The public parsing test suite ---

// Texts that the grammar refuses but the parser accepts by its written rules.
const std::map<std::string, std::string>& accepted_on_purpose() {
  // Maps a file name to the reason for its exception. The tests use the names and the number of
  // entries; the reasons are for the reader. Being static, the table outlives the returned
  // reference.
  static const std::map<std::string, std::string> table = {
      {"n_multidigit_number_then_00.json", "a NUL byte ends the document; what follows it is not examined"},
  };
  return table;
}

// Texts the grammar leaves open that the parser refuses; every other such text parses.
const std::map<std::string, std::string>& refused_where_open() {
  static const std::map<std::string, std::string> table = {
      {"i_string_UTF-16LE_with_BOM.json", "only UTF-8 text is read; a byte-order mark is an unexpected character"},
      {"i_string_utf16BE_no_BOM.json", "only UTF-8 text is read; the leading NUL byte is an unexpected character"},
      {"i_string_utf16LE_no_BOM.json", "only UTF-8 text is read; the NUL byte after '[' is an unexpected character"},
      {"i_structure_UTF-8_BOM_empty_object.json", "a byte-order mark is an unexpected character"},
  };
  return table;
}

std::string read_whole(const std::filesystem::path& path) {
  // Binary mode keeps line ends and other bytes exactly as stored, which matters for files with
  // NUL bytes or UTF-16 text.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // An empty file inserts nothing and sets the stream's fail bit, but str() still returns the
  // empty text wanted here.
  text << in.rdbuf();
  return text.str();
}

TEST(JsonConformance, TheParsingSuiteGivesTheExpectedOutcomes) {
  const std::filesystem::path folder = std::filesystem::path(DORVEX_SHARED_DATA_DIR) / "JSONTestSuite/test_parsing";
  // Must come before the iteration, because directory_iterator throws when the folder does not
  // exist.
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
  // Directory order is unspecified; sorting makes failures appear in the same order on each run.
  std::sort(files.begin(), files.end());
  // An exact count notices an incomplete copy of the suite, which would otherwise pass with fewer
  // files tested.
  EXPECT_EQ(files.size(), 318u);

  // These count the table entries met among the files, so that an entry whose file was renamed or
  // removed is noticed at the end.
  std::size_t exceptions_seen = 0;
  std::size_t refusals_seen = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string text = read_whole(path);
    json_doc doc;
    // The default of 64 would refuse the suite's text of 500 nested arrays, which is expected to
    // parse here.
    doc.set_max_nesting_level(1000);
    const int status = doc.parse(text);
    const bool exception = accepted_on_purpose().count(name) != 0;
    if (name.starts_with("y_")) {
      EXPECT_EQ(status, 0) << name << ": " << doc.parse_error;
    }
    if (name.starts_with("i_")) {
      // The standard leaves these texts open, but the outcome is still fixed: a change in either
      // direction fails until the table is updated.
      EXPECT_EQ(status, refused_where_open().count(name) != 0 ? -1 : 0) << name << ": " << doc.parse_error;
      refusals_seen += refused_where_open().count(name);
    }
    if (name.starts_with("n_")) {
      EXPECT_EQ(status, exception ? 0 : -1) << name;
      // Adds 1 for a listed name whatever the status was; the line above judges the status.
      exceptions_seen += exception;
    }
    if (status == 0) {
      // What parses, written tight, parses again to an equal tree.
      const std::string tight = doc.dump(dump_style::tight);
      json_doc again;
      // The rewritten text nests as deeply as the original, so the second document needs the
      // raised limit too.
      again.set_max_nesting_level(1000);
      ASSERT_EQ(again.parse(tight), 0) << name << ": " << again.parse_error;
      EXPECT_TRUE(again == doc) << name;
      // Tree equality takes no account of member names, so comparing the written texts is what
      // checks them.
      EXPECT_EQ(again.dump(dump_style::tight), tight) << name;
    } else {
      EXPECT_FALSE(doc.parse_error.empty()) << name;
    }
  }
  EXPECT_EQ(exceptions_seen, accepted_on_purpose().size());
  EXPECT_EQ(refusals_seen, refused_where_open().size());
}

}  // namespace
