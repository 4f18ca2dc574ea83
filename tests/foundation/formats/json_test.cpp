#include <basalt/formats/json.hpp>
#include <basalt/text/fixed_string.hpp>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/scoped_environment.hpp"

using namespace kvKorvoV17_10_14;
using namespace kvKorvoV17_10_14::jsonland;

namespace {

json_node number_node(double value, std::uint32_t flags = 0) {
  json_node node(value_type::number);
  node.number = value;
  node.flags = flags;
  return node;
}

void set_integer(json_node& node, double value) {
  node.clear(value_type::number);
  node.number = value;
  node.flags = json_node::flag_integer;
}

json_doc parsed(const std::string& text) {
  json_doc doc;
  EXPECT_EQ(doc.parse(text), 0) << text << ": " << doc.parse_error;
  return doc;
}

// --- Text holders ---

TEST(JsonStringAndView, OwnershipFollowsTheHolderThroughMovesAndCopies) {
  string_and_view owned(std::string_view("short"));
  EXPECT_TRUE(owned.owns_text());
  string_and_view moved(std::move(owned));
  EXPECT_EQ(moved.view, "short");
  EXPECT_EQ(moved.view.data(), moved.storage.data());  // re-pointed at its own short storage
  EXPECT_TRUE(owned.view.empty());  // NOLINT(bugprone-use-after-move): the cleared source is the point

  const std::string buffer = "external text";
  string_and_view external;
  external.set_external(buffer);
  EXPECT_TRUE(external.refers_to_external_memory());
  string_and_view taken(std::move(external));
  EXPECT_EQ(taken.view.data(), buffer.data());  // only the view moves
  EXPECT_TRUE(external.view.empty());           // NOLINT(bugprone-use-after-move)
  string_and_view copy(taken);
  EXPECT_EQ(copy.view.data(), buffer.data());
  copy.take_ownership();
  EXPECT_TRUE(copy.owns_text());
  EXPECT_EQ(copy.view, "external text");
  EXPECT_TRUE(copy == taken);

  string_and_view empty;
  empty.take_ownership();
  EXPECT_TRUE(empty.storage.empty());
  copy.clear();
  EXPECT_TRUE(copy.view.empty());
  EXPECT_FALSE(copy.refers_to_external_memory());
}

// --- Building ---

TEST(JsonNode, NewNodesAndClear) {
  EXPECT_EQ(json_node(value_type::null).text.view, "null");
  json_node flag(value_type::boolean);
  EXPECT_EQ(flag.text.view, "false");
  EXPECT_FALSE(flag.get_bool(true));
  flag = true;
  EXPECT_EQ(flag.text.view, "true");
  EXPECT_EQ(flag.type, value_type::boolean);

  json_node object(value_type::null);
  object["n"] = true;
  object["n"].clear(value_type::number);
  EXPECT_EQ(object["n"].name.view, "n");  // a member keeps its name
  EXPECT_EQ(object["n"].get_float(5.0L), 0.0L);
  EXPECT_EQ(json_node(value_type::string).get_float(7.0L), 7.0L);

  json_node array(value_type::array, 10);
  EXPECT_GE(array.children.capacity(), 10u);
  json_node members(value_type::object, 10);
  EXPECT_GE(members.name_index.bucket_count(), 10u);
  json_node scalar(value_type::string, 10);
  EXPECT_EQ(scalar.children.capacity(), 0u);
}

TEST(JsonNode, MemberAccessBuildsObjectsAndLeavesOtherKindsAlone) {
  json_node node(value_type::null);
  json_node& a = node["a"];
  EXPECT_EQ(node.type, value_type::object);
  EXPECT_EQ(a.type, value_type::null);
  EXPECT_EQ(a.name.view, "a");
  EXPECT_EQ(&node["a"], &a);
  EXPECT_EQ(node.children.size(), 1u);
  EXPECT_EQ(node.name_index.size(), 1u);

  json_node text(value_type::string);
  text.text = std::string_view("s");
  EXPECT_EQ(&text["a"], &text);
  EXPECT_EQ(text.type, value_type::string);
  EXPECT_EQ(text.text.view, "s");

  EXPECT_EQ(&node.find("missing"), &json_node::const_uninitialized_json_node());
  EXPECT_EQ(node.find("a").type, value_type::null);
  EXPECT_EQ(json_node::const_uninitialized_json_node().type, value_type::uninitialized);
}

// The index grows past its first size, is copied, moved and cleared, and still finds every
// name: short names (kept inside their holder, so re-pointed when moved) and long ones alike.
TEST(JsonNode, NameIndexFindsEveryNameThroughGrowthCopiesAndClear) {
  auto name_of = [](int i) {
    std::string name = i % 2 == 0 ? "m" : "a member name longer than a short string ";
    return name += std::to_string(i);
  };
  auto finds_all = [&name_of](const json_node& object, int count) {
    for (int i = 0; i < count; ++i) {
      const json_node& member = object.find(name_of(i));
      if (member.name.view != name_of(i) || member.get_float(-1.0L) != i) return false;
    }
    return &object.find("absent") == &json_node::const_uninitialized_json_node();
  };
  constexpr int kCount = 1000;
  json_node object(value_type::null);
  for (int i = 0; i < kCount; ++i) {
    object[name_of(i)].clear(value_type::number);
    object[name_of(i)].number = i;
  }
  EXPECT_EQ(object.children.size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(object.name_index.size(), static_cast<std::size_t>(kCount));
  EXPECT_GE(object.name_index.bucket_count(), object.name_index.size());
  EXPECT_TRUE(finds_all(object, kCount));

  json_node copy(object);
  json_node assigned(value_type::null);
  assigned = copy;
  object.clear(value_type::object);  // the copies own their keys
  EXPECT_TRUE(object.name_index.empty());
  EXPECT_EQ(&object.find(name_of(0)), &json_node::const_uninitialized_json_node());
  EXPECT_TRUE(finds_all(copy, kCount));
  EXPECT_TRUE(finds_all(assigned, kCount));
  const json_node moved(std::move(copy));
  EXPECT_TRUE(finds_all(moved, kCount));

  // A cleared index is used again; a repeated name keeps one entry with the last position.
  object.name_index.insert_or_assign(string_and_view(std::string_view("k")), 3);
  object.name_index.insert_or_assign(string_and_view(std::string_view("k")), 5);
  ASSERT_NE(object.name_index.find("k"), nullptr);
  EXPECT_EQ(*object.name_index.find("k"), 5);
  EXPECT_EQ(object.name_index.size(), 1u);
  // Replacing the position of a name already there needs no room, even in a full index.
  json_node sized(value_type::object, 4);
  for (const char* name : {"a", "b", "c", "d"})
    sized.name_index.insert_or_assign(string_and_view(std::string_view(name)), 0);
  const std::size_t buckets = sized.name_index.bucket_count();
  sized.name_index.insert_or_assign(string_and_view(std::string_view("a")), 9);
  EXPECT_EQ(sized.name_index.bucket_count(), buckets);
  EXPECT_EQ(*sized.name_index.find("a"), 9);
  // A key put in viewing outside text is made to own it, and is still found.
  const std::string outside = "outside";
  string_and_view external;
  external.set_external(outside);
  object.name_index.insert_or_assign(std::move(external), 7);
  EXPECT_FALSE(object.name_index.begin()[1].first.owns_text());
  object.take_ownership();
  EXPECT_TRUE(object.name_index.begin()[1].first.owns_text());
  ASSERT_NE(object.name_index.find("outside"), nullptr);
  EXPECT_EQ(*object.name_index.find("outside"), 7);
}

TEST(JsonNode, PushBackTurnsTheNodeIntoAnArray) {
  json_node node(value_type::null);
  node["x"] = true;
  json_node& child = node.push_back(fstr::fstring_base<1023>("text"));
  EXPECT_EQ(node.type, value_type::array);
  ASSERT_EQ(node.children.size(), 2u);  // the former member stays
  EXPECT_EQ(child.type, value_type::string);
  EXPECT_EQ(child.text.view, "text");
  EXPECT_TRUE(child.text.owns_text());
  EXPECT_EQ(child.flags, 0u);

  json_node fresh(value_type::null);
  fresh.push_back(value_type::boolean);
  ASSERT_EQ(fresh.children.size(), 1u);
  EXPECT_EQ(fresh.children[0].text.view, "false");
}

TEST(JsonNode, AppendArrayAndAppendObject) {
  json_node root(value_type::object);
  json_node& list = root.append_array("list", 4);
  EXPECT_EQ(list.type, value_type::array);
  EXPECT_GE(list.children.capacity(), 4u);
  list.push_back(value_type::null);
  EXPECT_EQ(&root.append_array("list"), &list);
  EXPECT_EQ(list.children.size(), 1u);  // an existing array is kept

  json_node& item = list.append_object(2);
  EXPECT_EQ(item.type, value_type::object);
  EXPECT_EQ(list.children.size(), 2u);
  EXPECT_EQ(&item.append_object(), &item);    // not an array
  EXPECT_EQ(&list.append_array("x"), &list);  // not an object
  root["flag"] = false;
  EXPECT_EQ(&root.append_array("flag"), &root["flag"]);
  EXPECT_EQ(root["flag"].type, value_type::array);
}

TEST(JsonNode, AssigningANodeFromItsOwnSubtree) {
  json_doc doc = parsed(R"({"data":{"items":[1,"two"]}})");
  json_node& root = doc;
  root = std::move(root.children[0]);
  EXPECT_EQ(root.dump(), R"({"items":[1,"two"]})");
  root = root.children[0];
  EXPECT_EQ(root.dump(), R"([1,"two"])");
  EXPECT_EQ(root.name.view, "items");  // an assignment takes the member's name along
}

TEST(JsonNode, NamesAndTextsTakenFromItsOwnChildrenSurviveTheirGrowth) {
  // The new child may move the children the name or text views (a short text lives
  // inside its node).
  json_node object(value_type::object);
  object["first"] = true;
  object.children.shrink_to_fit();
  object[object.children[0].name.view.substr(1)] = false;
  ASSERT_EQ(object.children.size(), 2u);
  EXPECT_EQ(object.children[1].name.view, "irst");
  EXPECT_EQ(&object.find("irst"), &object.children[1]);

  json_node list(value_type::array);
  list.push_back(std::string_view("text"));
  list.children.shrink_to_fit();
  list.push_back(list.children[0].text.view.substr(1));
  ASSERT_EQ(list.children.size(), 2u);
  EXPECT_EQ(list.children[1].text.view, "ext");
}

// --- Equality ---

TEST(JsonNode, Equality) {
  EXPECT_TRUE(parsed(R"({"a":1})") == parsed(R"({"b":1})"));  // names take no part
  EXPECT_FALSE(parsed("[1,2]") == parsed("[2,1]"));
  EXPECT_TRUE(parsed("[1,2]") != parsed("[1]"));
  EXPECT_FALSE(parsed("1.0") == parsed("1"));  // both held as text
  EXPECT_TRUE(parsed("0.0") == json_node(value_type::number));
  EXPECT_TRUE(parsed("2.5") == number_node(2.5));
  EXPECT_TRUE(number_node(2.5) == parsed("2.5"));
  EXPECT_FALSE(parsed("\"\\u00e9\"") == parsed("\"\xc3\xa9\""));  // source form vs decoded
  EXPECT_TRUE(parsed("true") == parsed("true"));
  EXPECT_FALSE(parsed("true") == parsed("false"));
  EXPECT_TRUE(parsed("null") == json_node(value_type::null));
  EXPECT_FALSE(parsed("null") == parsed("[]"));
}

TEST(JsonNode, NumberTextIsReadInTheCLocaleAndNotPastItsEnd) {
  const std::string buffer = "25";
  json_doc doc;
  ASSERT_EQ(doc.parse_insitu(std::string_view(buffer).substr(0, 1)), 0);  // the view ends inside "25"
  EXPECT_EQ(doc.get_float(0.0L), 2.0L);

  const test_support::ScopedLocale german(LC_NUMERIC, test_support::kCommaLocale);
  ASSERT_TRUE(german.ok()) << test_support::kCommaLocaleMissing;
  doc.clear();
  ASSERT_EQ(doc.parse("1.5"), 0);
  EXPECT_EQ(doc.get_float(0.0L), 1.5L);
  EXPECT_TRUE(doc == number_node(1.5));

  // A number text set by hand reads as atof reads it, whatever form it has.
  const struct {
    const char* text;
    double value;
  } texts[] = {
      {"0.1", 0.1},  {"-2.5e-3", -2.5e-3}, {"1e400", HUGE_VAL},    {"-1e400", -HUGE_VAL},
      {"+1.5", 1.5}, {" 2", 2.0},          {"0x10", 16.0},         {"1.5abc", 1.5},
      {"", 0.0},     {"abc", 0.0},         {"4.9e-324", 4.9e-324}, {"1e-400", 0.0},
      {"1,5", 1.0},  // the comma ends the number in the C locale
  };
  for (const auto& t : texts) {
    json_node node(value_type::number);
    node.text = std::string_view(t.text);
    node.flags = json_node::flag_number_text;
    EXPECT_EQ(node.get_float(-7.0), t.value) << t.text;
  }
}

// --- Ownership and size ---

TEST(JsonNode, OwnershipAndMemoryConsumption) {
  json_node built(value_type::null);
  built["list"].push_back(fstr::fstring_base<1023>("a text longer than the short string buffer"));
  EXPECT_TRUE(built.is_full_owner());
  EXPECT_FALSE(built.refers_to_external_memory());

  json_node empty(value_type::array);
  EXPECT_TRUE(empty.is_full_owner());
  EXPECT_EQ(empty.memory_consumption(), 0u);
  empty.reserve(3);
  EXPECT_EQ(empty.memory_consumption(), 3 * sizeof(json_node));

  json_node list(value_type::array, 0);
  list.push_back(fstr::fstring_base<1023>("0123456789abcdefghij"));  // 20 owned bytes
  EXPECT_EQ(list.memory_consumption(), 20 + sizeof(json_node) * list.children.capacity());

  json_doc doc;
  const std::string text = R"({"key":"value"})";
  ASSERT_EQ(doc.parse_insitu(text), 0);
  // The name and the index key own "key"; the value views the buffer and counts nothing.
  EXPECT_EQ(doc.json_node::memory_consumption(),
            3 + sizeof(json_node) + 3 + sizeof(json_node::name_index_type::value_type));
  EXPECT_EQ(doc.memory_consumption(), doc.json_node::memory_consumption() + sizeof(json_doc));
  json_doc copied;
  ASSERT_EQ(copied.parse(text), 0);
  EXPECT_EQ(copied.memory_consumption(), doc.memory_consumption() + text.size());
}

TEST(JsonNode, TakeOwnershipCopiesTheLiteralsToo) {
  json_doc doc;
  const std::string text = "[null,true,1,\"s\"]";
  ASSERT_EQ(doc.parse_insitu(text), 0);
  doc.take_ownership();
  for (const json_node& child : doc.children) EXPECT_TRUE(child.text.owns_text()) << child.text.view;
  json_node copy(doc);
  EXPECT_TRUE(copy == doc);
  EXPECT_EQ(copy.children[3].text.view, "s");
  EXPECT_NE(copy.children[3].text.view.data(), doc.children[3].text.view.data());
}

// --- Writer ---

TEST(JsonWriter, NumberForms) {
  const struct {
    json_node node;
    const char* text;
  } cases[] = {
      {number_node(1, json_node::flag_integer), "1"},
      {number_node(-7.9, json_node::flag_integer), "-7"},
      {number_node(1), "1.0"},
      {json_node(value_type::number), "0.0"},
      {number_node(-0.0), "-0.0"},
      {number_node(1.5), "1.5"},
      {number_node(2), "2.0"},
      {number_node(0.1), "0.100000000000000006"},
      {number_node(1e20), "100000000000000000000.0"},
      {number_node(1e200), "1e+200"},  // too long for the fixed form
      {number_node(1e30, json_node::flag_integer), "1000000000000000019884624838656.0"},
      {number_node(std::numeric_limits<double>::infinity()), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.node.dump(), c.text) << c.node.number;

  const test_support::ScopedLocale german(LC_NUMERIC, test_support::kCommaLocale);
  ASSERT_TRUE(german.ok()) << test_support::kCommaLocaleMissing;
  EXPECT_EQ(number_node(1.5).dump(), "1.5");
}

TEST(JsonWriter, EscapesBuiltStringsAndNamesOnly) {
  json_node node(value_type::null);
  node["a\"\n"].push_back(fstr::fstring_base<1023>("q\"\\/\b\f\n\r\t\x01\xc3\xa9"));
  EXPECT_EQ(node.dump(), "{\"a\\\"\\n\":[\"q\\\"\\\\/\\b\\f\\n\\r\\t\x01\xc3\xa9\"]}");

  // Parsed strings come out as they came in; names are written from their decoded form.
  const std::string source = R"({"\u00e9\n":"\u00e9\n\"","n":-1.50E+3})";
  EXPECT_EQ(parsed(source).dump(), "{\"\xc3\xa9\\n\":\"\\u00e9\\n\\\"\",\"n\":-1.50E+3}");

  // A NUL would end the text for any reader: it is the one byte written as \u.
  json_node nul(value_type::string);
  nul.text = std::string_view("a\0b", 3);
  EXPECT_EQ(nul.dump(), "\"a\\u0000b\"");
  json_doc back = parsed(R"({"\u0000":1})");
  EXPECT_EQ(back.dump(), R"({"\u0000":1})");
}

TEST(JsonWriter, ScalarsAndUninitializedNodes) {
  EXPECT_EQ(json_node(value_type::uninitialized).dump(), "");
  EXPECT_EQ(json_node(value_type::null).dump(dump_style::pretty), "null");
  json_node array(value_type::array);
  array.push_back(value_type::uninitialized);
  array.push_back(value_type::null);
  EXPECT_EQ(array.dump(), "[,null]");
  EXPECT_EQ(array.dump(static_cast<dump_style>(7)), "[,null]");  // anything but pretty is tight
}

TEST(JsonWriter, PrettyForm) {
  json_node root(value_type::object);
  set_integer(root["a"], 1);
  json_node& b = root.append_array("b");
  set_integer(b.push_back(value_type::null), 1);
  set_integer(b.push_back(value_type::null), 2);
  root["c"].clear(value_type::object);
  EXPECT_EQ(root.dump(dump_style::pretty),
            "{\n"
            "    \"a\": 1,\n"
            "    \"b\":\n"
            "    [\n"
            "        1,\n"
            "        2\n"
            "    ],\n"
            "    \"c\": {}\n"
            "}");

  // An array element container opens right after its indentation.
  EXPECT_EQ(parsed(R"([[1],{"x":[]},[]])").dump(dump_style::pretty),
            "[\n"
            "    [\n"
            "        1\n"
            "    ],\n"
            "    {\n"
            "        \"x\": []\n"
            "    },\n"
            "    []\n"
            "]");

  std::string out = "keep:";
  parsed("[true]").dump(out, dump_style::pretty);
  EXPECT_EQ(out, "keep:[\n    true\n]");
  std::ostringstream stream;
  parsed("{\"k\":[1]}").dump(stream, dump_style::tight) << '!';
  EXPECT_EQ(stream.str(), "{\"k\":[1]}!");
}

TEST(JsonWriter, RoundTripsReproduceTheSourceAndTheTree) {
  const char* const texts[] = {
      R"({"a":[1,-2.5e-3,"x\ty",{"b":null,"c":[true,false]}],"d":{},"e":[],"f":"\ud83d\ude00"})",
      R"([[[[]]],{"":""},"\u0000",1E400,-0])",
  };
  for (const char* text : texts) {
    const json_doc first = parsed(text);
    EXPECT_EQ(first.dump(), text);
    const json_doc pretty = parsed(first.dump(dump_style::pretty));
    EXPECT_TRUE(pretty == first) << text;
    EXPECT_EQ(pretty.dump(), text);
  }
  // A built tree survives writing and reading back, escapes resolved by the reader.
  json_node built(value_type::null);
  built["name"].push_back(fstr::fstring_base<1023>("line\nbreak"));
  built["flag"] = true;
  json_doc back = parsed(built.dump());
  EXPECT_EQ(back.dump(), built.dump());
  EXPECT_EQ(back["name"].children[0].text.view, "line\\nbreak");
}

TEST(JsonWriter, NamesThatDoNotDecodeComeBackAsTheyCameOnEveryRoundTrip) {
  const char* const names[] = {
      "\\u00e9\x01",   // a control byte after an escape
      "\\udc00\\\\",   // a low surrogate on its own
      "\\ud83dx\\\\",  // a high surrogate without its low half
      "\\n\x80",       // a continuation byte where a character starts
      "\\n\xe0\\n",    // a lead byte whose sequence would take in the backslash
      "\xe0\\n\\t",    // the same before the first escape
  };
  for (const char* name : names) {
    const std::string text = std::string("{\"") + name + "\":[1]}";
    for (const dump_style style : {dump_style::tight, dump_style::pretty}) {
      const std::string once = parsed(text).dump(style);
      EXPECT_EQ(parsed(once).dump(style), once) << name;
    }
    EXPECT_EQ(parsed(text).dump(), text) << name;
    // The name is looked up in its source form, and keeps it when its value is replaced.
    json_doc doc = parsed(text);
    ASSERT_EQ(doc.find(name).size(), 1u) << name;
    doc[name].clear(value_type::null);
    EXPECT_EQ(doc.dump(), std::string("{\"") + name + "\":null}") << name;
  }
}

}  // namespace
