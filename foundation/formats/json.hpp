// The JSON value tree: nodes built by hand or filled by the parser, and written back by the
// writer. Texts may live in a node or in the caller's buffer (in-situ reading); every text
// holder knows which, and a tree can be made self-contained with take_ownership().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <basalt/text/fixed_string.hpp>

namespace kvKorvoV17_10_14::jsonland {

// Single bits, so that a set of kinds fits in one mask.
enum class value_type : std::uint32_t {
  uninitialized = 0,
  null = 1,
  boolean = 2,
  number = 4,
  string = 8,
  array = 16,
  object = 32,
};

enum class dump_style { tight = 0, pretty = 1 };

// A text that either owns its characters (view points at storage) or views external memory:
// the caller's buffer, a document's copy of its source, or a static literal.
class string_and_view {
 public:
  std::string storage;
  std::string_view view;

  string_and_view() noexcept = default;
  // Always owning.
  explicit string_and_view(std::string_view text) : storage(text), view(storage) {}
  string_and_view& operator=(std::string_view text);
  // An owned text is copied and re-pointed; an external one stays external.
  string_and_view(const string_and_view& other) : storage(other.storage), view(other.view) {
    if (other.owns_text()) view = storage;
  }
  string_and_view& operator=(const string_and_view& other) {
    if (this != &other) {
      storage = other.storage;
      view = other.owns_text() ? std::string_view(storage) : other.view;
    }
    return *this;
  }
  // An external text moves as its view only; an owned one moves its storage and is
  // re-pointed (a short string lives inside the object). Both leave the source empty.
  // Inline: every parsed node moves twice.
  string_and_view(string_and_view&& other) noexcept : view(other.view) {
    if (!other.storage.empty() && other.owns_text()) {
      storage = std::move(other.storage);
      view = storage;
    } else if (view.empty()) {
      view = storage;
    }
    other.clear();
  }
  string_and_view& operator=(string_and_view&& other) noexcept {
    if (this == &other) return *this;
    if (!other.storage.empty() && other.owns_text()) {
      storage = std::move(other.storage);
      view = storage;
    } else {
      storage.clear();
      view = other.view.empty() ? std::string_view(storage) : other.view;
    }
    other.clear();
    return *this;
  }
  ~string_and_view() = default;

  bool owns_text() const noexcept { return view.data() == storage.data(); }
  // Empty storage with a non-empty view.
  bool refers_to_external_memory() const noexcept { return storage.empty() && !view.empty(); }

  // Points at a static or external text without copying it.
  void set_external(std::string_view text) noexcept {
    storage.clear();
    view = text;
  }
  void clear() noexcept {
    storage.clear();
    view = storage;
  }
  void take_ownership();

  // Appends the viewed text with the writer's escapes.
  void escape_json_string_external(std::string& out) const;
  // Decodes a member name in place. False when the text stays as it was (nothing to decode,
  // or a fault abandoned the decoding): it is then still in its source form.
  bool unescape_json_string_internal();

  bool operator==(const string_and_view& other) const noexcept { return view == other.view; }
};

struct string_and_view_hash {
  std::size_t operator()(const string_and_view& s) const noexcept { return std::hash<std::string_view>()(s.view); }
};

// The name index of an object: each distinct name with the position of its last member, in
// one allocation made when an object first needs it: a probe table of entry numbers, then the
// entries in the order their names were first added. The far more numerous other nodes keep
// only a null pointer, and an object's index costs one allocation however many members it has
// (a map node per member would cost one each). The load factor stays at most 1.0: the probe
// table has at least twice as many slots as there are entries, and a small index, whose names
// are compared in turn, counts a bucket per entry it has room for.
class member_index {
 public:
  using value_type = std::pair<string_and_view, std::int32_t>;
  // Read-only: a key changed in place would no longer be found.
  using iterator = const value_type*;
  using const_iterator = const value_type*;

  member_index() noexcept = default;
  member_index(const member_index& other);
  member_index& operator=(const member_index& other);
  member_index(member_index&& other) noexcept : m_table(other.m_table) { other.m_table = nullptr; }
  member_index& operator=(member_index&& other) noexcept;
  // Inline: every node has an index, and most have none allocated.
  ~member_index() {
    if (m_table != nullptr) release();
  }

  std::size_t size() const noexcept;
  bool empty() const noexcept { return size() == 0; }
  // The probe table's slots.
  std::size_t bucket_count() const noexcept;
  float max_load_factor() const noexcept { return 1.0f; }
  // Keeps the allocation, as a map's clear keeps its buckets.
  void clear() noexcept;
  void reserve(std::size_t n);

  // The position stored for the name, or null.
  const std::int32_t* find(std::string_view name) const;
  // The position stored for the name, added as 0 if absent.
  std::int32_t& operator[](string_and_view&& name);
  void insert_or_assign(string_and_view&& name, std::int32_t position);
  // The same with an owned copy of name, made only when the name is new.
  void insert_or_assign(std::string_view name, std::int32_t position);
  // Every key made to own its text (a key put in by a caller may view external memory).
  void take_ownership_of_keys();

  const_iterator begin() const noexcept;
  const_iterator end() const noexcept;

 private:
  struct table;
  // The entry for name (found, or made with position 0), and room for it made first. A key
  // made from a holder takes it over; one made from a text is an owned copy.
  template <typename Name>
  value_type& entry(Name&& name);
  void rebuild(std::size_t capacity);
  void release() noexcept;

  table* m_table = nullptr;
};

class json_node {
 public:
  static constexpr std::uint32_t flag_integer = 1;       // written with "%lli"
  static constexpr std::uint32_t flag_number_text = 2;   // the number is its source text
  static constexpr std::uint32_t flag_escaped_text = 4;  // text is JSON source, written unchanged
  // name is JSON source (it did not decode), written unchanged: re-escaping it would add
  // backslashes on every round trip. It belongs to the name, so clear() keeps it.
  static constexpr std::uint32_t flag_escaped_name = 8;

  using name_index_type = member_index;

  value_type type = value_type::null;
  string_and_view text;
  double number = 0;
  std::vector<json_node> children;
  name_index_type name_index;
  string_and_view name;
  std::uint32_t flags = 0;

  explicit json_node(value_type t = value_type::null, std::size_t reserve_count = 0);
  // A scalar viewing external text (the parser's nodes): nothing is copied.
  json_node(value_type t, std::string_view external_text, std::uint32_t node_flags) noexcept
      : type(t), flags(node_flags) {
    text.set_external(external_text);
  }
  json_node(const json_node& other) = default;
  json_node(json_node&& other) noexcept = default;
  // Both take the source out first: it may lie inside this node's own subtree
  // (node = std::move(node.children[0])), which the assignment destroys.
  json_node& operator=(const json_node& other);
  json_node& operator=(json_node&& other) noexcept;
  ~json_node() = default;

  // --- Construction and reset ---

  // A fresh value of kind t; the node keeps its own name.
  void clear(value_type t);
  // Arrays and objects only: room for n children, and for an object an index sized for n.
  void reserve(std::size_t n);

  // --- Building ---

  // Turns the node into an array (keeping its children) and appends a fresh child of the
  // given kind, or a string child owning a copy of the given text.
  template <typename T>
  json_node& push_back(const T& value) {
    if constexpr (std::is_same_v<T, value_type>) {
      return push_back_kind(value);
    } else {
      static_assert(std::is_convertible_v<const T&, std::string_view>, "push_back takes a value_type or a text");
      return push_back_text(std::string_view(value));
    }
  }
  // The member named name, added as null if absent; a null node becomes an object first,
  // any other non-object returns itself.
  json_node& operator[](std::string_view name);
  // The member name as an array reserved for reserve_count (itself unless an object).
  json_node& append_array(std::string_view name, std::size_t reserve_count = 0);
  // A new object element reserved for reserve_count (itself unless an array).
  json_node& append_object(std::size_t reserve_count = 0);
  json_node& operator=(bool value);

  // --- Reading ---

  value_type kind() const noexcept { return type; }
  bool is_null() const noexcept { return type == value_type::null; }
  bool is_array() const noexcept { return type == value_type::array; }
  bool is_object() const noexcept { return type == value_type::object; }
  std::size_t size() const noexcept { return children.size(); }
  // The member named name through the index, or the shared uninitialised node.
  const json_node& find(std::string_view name) const;
  // A number's value (its source text when it has one), else fallback.
  template <typename T = long double>
  T get_float(T fallback) const {
    return type == value_type::number ? static_cast<T>(number_value()) : fallback;
  }
  // For true and false, the flag; else fallback.
  bool get_bool(bool fallback) const noexcept;
  // The text as held: the source form (escapes unresolved) for parsed strings.
  std::string_view get_string_view() const noexcept { return text.view; }

  bool operator==(const json_node& other) const;
  bool operator!=(const json_node& other) const { return !(other == *this); }

  // The shared read-only node of kind uninitialized.
  static const json_node& const_uninitialized_json_node();

  // --- Ownership and size ---

  bool is_full_owner() const;
  bool refers_to_external_memory() const;
  void take_ownership();
  // Owned text and node records in bytes, not allocator overhead.
  std::size_t memory_consumption() const;

  // --- Writing ---

  void dump(std::string& out, dump_style style) const;
  std::string dump(dump_style style = dump_style::tight) const;
  std::ostream& dump(std::ostream& stream, dump_style style) const;
  void dump_tight(std::string& out) const;
  void dump_pretty(std::string& out, std::size_t level) const;

 private:
  void take_members(json_node&& other) noexcept;
  json_node& push_back_kind(value_type t);
  json_node& push_back_text(std::string_view value);
  double number_value() const;
  void set_initial_text() noexcept;
};

class json_doc : public json_node {
 public:
  std::string source_copy;
  std::uint64_t max_nesting_level = 64;
  std::int32_t parse_status = 0;
  std::string parse_error;

  json_doc() = default;
  // The tree views source_copy, so a copy would view the original's text.
  json_doc(const json_doc&) = delete;
  json_doc& operator=(const json_doc&) = delete;
  json_doc(json_doc&& other) noexcept;
  json_doc& operator=(json_doc&& other) noexcept;
  ~json_doc() = default;

  using json_node::clear;

  // Copies text into source_copy and parses the copy; the tree then views the copy.
  int parse(std::string_view text);
  // Parses the caller's characters: the tree views them until take_ownership().
  int parse_insitu(std::string_view text);
  void set_max_nesting_level(std::size_t level) noexcept { max_nesting_level = level; }
  // An empty document with a null root; the nesting limit stays.
  void clear();
  std::size_t memory_consumption() const;

  bool is_valid() const noexcept { return parse_status == 0; }
};

}  // namespace kvKorvoV17_10_14::jsonland
