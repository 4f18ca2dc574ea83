// The JSON value tree: text holders, building, reading, equality and ownership.
#include <basalt/formats/json.hpp>

#include <locale.h>
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <new>
#include <tuple>

namespace kvKorvoV17_10_14::jsonland {

namespace {

// Keeps each object's members twice over: the nodes in children, and a map from name to position
// beside them. operator[] writes both when it adds a member, and find() asks the map and then
// indexes children, so the two must change together. Literals, number sources and string contents
// can stay views of text held elsewhere until take_ownership() walks the tree and copies them. A
// document adds the source string that such views may point into, so its moves and resets deal
// with the tree before the source.
constexpr std::string_view kNullText = "null";
constexpr std::string_view kTrueText = "true";
constexpr std::string_view kFalseText = "false";

// atof as in the C locale, on a text that need not be NUL-terminated: a number's view ends
// where the caller's buffer may end, and the process locale may use a decimal comma. A text
// that is one whole decimal number in range (every number the parser keeps) converts as
// strtod would, exactly, without a copy; any other text is left to strtod, which reads what
// atof reads (a sign, blanks, hexadecimal, a number cut short by other characters, overflow).
double c_locale_atof(std::string_view text) {
  double value = 0;
  const char* const end = text.data() + text.size();
  const std::from_chars_result whole = std::from_chars(text.data(), end, value);
  if (whole.ec == std::errc() && whole.ptr == end) return value;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char small[64];
  std::string large;
  const char* terminated = small;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
  } else {
    large.assign(text);
    terminated = large.c_str();
  }
  return strtod_l(terminated, nullptr, c_locale);
}

// The characters of a name given to the index as a holder or as a text.
std::string_view text_of(const string_and_view& name) noexcept { return name.view; }
std::string_view text_of(std::string_view name) noexcept { return name; }

}  // namespace

// --- string_and_view ---

string_and_view& string_and_view::operator=(std::string_view text) {
  // assign copes with a text inside storage itself.
  storage.assign(text.data(), text.size());
  view = storage;
  return *this;
}

// A holder that is empty or already owns its text is left alone, so a repeated call copies
// nothing. A static literal is copied too, since its view does not point at storage.
void string_and_view::take_ownership() {
  if (storage.empty() && view.empty()) return;
  if (owns_text()) return;
  storage.assign(view.data(), view.size());
  view = storage;
}

// --- member_index ---

// The header of the one allocation; the probe table and then the entries follow it. A small
// index has no probe table: comparing a few names costs less than hashing one, and most
// objects have only a few members.
struct member_index::table {
  std::size_t size;
  std::size_t capacity;
  std::size_t slot_count;  // 0 (names compared in turn), or a power of two, at least twice the capacity

  static constexpr std::int32_t kEmpty = -1;
  static constexpr std::size_t kLinearCapacity = 8;

  // Where the entries begin: after the header and the probe table, aligned for them.
  static std::size_t entries_offset(std::size_t slot_count) noexcept {
    static_assert(alignof(value_type) <= alignof(std::max_align_t));
    const std::size_t end_of_slots = sizeof(table) + slot_count * sizeof(std::int32_t);
    return (end_of_slots + alignof(value_type) - 1) / alignof(value_type) * alignof(value_type);
  }
  std::int32_t* slots() noexcept { return reinterpret_cast<std::int32_t*>(this + 1); }
  value_type* entries() noexcept {
    return reinterpret_cast<value_type*>(reinterpret_cast<char*>(this) + entries_offset(slot_count));
  }

  static table* make(std::size_t capacity) {
    std::size_t slot_count = 0;
    if (capacity > kLinearCapacity) {
      slot_count = 8;
      while (slot_count < 2 * capacity) slot_count *= 2;
    }
    auto* made = static_cast<table*>(::operator new(entries_offset(slot_count) + capacity * sizeof(value_type)));
    made->size = 0;
    made->capacity = capacity;
    made->slot_count = slot_count;
    std::fill_n(made->slots(), slot_count, kEmpty);
    return made;
  }
  static void destroy(table* t) noexcept {
    std::destroy_n(t->entries(), t->size);
    ::operator delete(t);
  }

  // Where name's entry is (entry, or kEmpty when absent) and, with a probe table, the slot
  // that holds it or where it would go.
  struct place {
    std::int32_t entry;
    std::size_t slot;
  };
  place locate(std::string_view name) noexcept {
    value_type* const table_entries = entries();
    if (slot_count == 0) {
      for (std::size_t i = 0; i < size; ++i)
        if (table_entries[i].first.view == name) return {static_cast<std::int32_t>(i), 0};
      return {kEmpty, 0};
    }
    const std::size_t mask = slot_count - 1;
    std::size_t i = std::hash<std::string_view>()(name) & mask;
    std::int32_t* const table_slots = slots();
    while (table_slots[i] != kEmpty && table_entries[static_cast<std::size_t>(table_slots[i])].first.view != name)
      i = (i + 1) & mask;
    return {table_slots[i], i};
  }
  // Appends an entry known to be absent at the place locate found; there is room for it. The
  // key is made in its place: from a holder it moves, from a text it is an owned copy.
  template <typename Name>
  value_type& append(const place& at, Name&& name, std::int32_t position) {
    value_type* const made = new (entries() + size) value_type(
        std::piecewise_construct, std::forward_as_tuple(std::forward<Name>(name)), std::forward_as_tuple(position));
    if (slot_count != 0) slots()[at.slot] = static_cast<std::int32_t>(size);
    ++size;
    return *made;
  }
};

member_index::member_index(const member_index& other) {
  if (other.m_table == nullptr) return;
  // Filled first in a holder of its own, which frees what it got if a copy runs out of memory.
  member_index copy;
  copy.m_table = table::make(other.m_table->capacity);
  for (const value_type& e : other)
    copy.m_table->append(copy.m_table->locate(e.first.view), string_and_view(e.first), e.second);
  m_table = copy.m_table;
  copy.m_table = nullptr;
}

member_index& member_index::operator=(const member_index& other) {
  if (this != &other) *this = member_index(other);
  return *this;
}

member_index& member_index::operator=(member_index&& other) noexcept {
  if (this != &other) {
    if (m_table != nullptr) release();
    m_table = other.m_table;
    other.m_table = nullptr;
  }
  return *this;
}

void member_index::release() noexcept { table::destroy(m_table); }

std::size_t member_index::size() const noexcept { return m_table != nullptr ? m_table->size : 0; }

// Without a probe table every entry has a place of its own: as many buckets as the capacity.
std::size_t member_index::bucket_count() const noexcept {
  if (m_table == nullptr) return 0;
  return m_table->slot_count != 0 ? m_table->slot_count : m_table->capacity;
}

void member_index::clear() noexcept {
  if (m_table == nullptr) return;
  std::destroy_n(m_table->entries(), m_table->size);
  m_table->size = 0;
  std::fill_n(m_table->slots(), m_table->slot_count, table::kEmpty);
}

void member_index::rebuild(std::size_t capacity) {
  table* const made = table::make(capacity);
  if (m_table != nullptr) {
    // Keys move over: an owned one is re-pointed at its new storage.
    for (value_type* e = m_table->entries(); e != m_table->entries() + m_table->size; ++e)
      made->append(made->locate(e->first.view), std::move(e->first), e->second);
    release();
  }
  m_table = made;
}

void member_index::reserve(std::size_t n) {
  if (m_table != nullptr ? n > m_table->capacity : n != 0) rebuild(n);
}

const std::int32_t* member_index::find(std::string_view name) const {
  if (m_table == nullptr || m_table->size == 0) return nullptr;
  const std::int32_t found = m_table->locate(name).entry;
  return found != table::kEmpty ? &m_table->entries()[static_cast<std::size_t>(found)].second : nullptr;
}

template <typename Name>
member_index::value_type& member_index::entry(Name&& name) {
  if (m_table == nullptr) rebuild(4);
  table::place at = m_table->locate(text_of(name));
  if (at.entry != table::kEmpty) return m_table->entries()[static_cast<std::size_t>(at.entry)];
  if (m_table->size == m_table->capacity) {
    rebuild(2 * m_table->capacity);
    at = m_table->locate(text_of(name));
  }
  return m_table->append(at, std::forward<Name>(name), 0);
}

std::int32_t& member_index::operator[](string_and_view&& name) { return entry(std::move(name)).second; }

void member_index::insert_or_assign(string_and_view&& name, std::int32_t position) {
  entry(std::move(name)).second = position;
}

void member_index::insert_or_assign(std::string_view name, std::int32_t position) { entry(name).second = position; }

void member_index::take_ownership_of_keys() {
  if (m_table == nullptr) return;
  // The bytes stay the same, so every key stays in its slot.
  for (value_type* e = m_table->entries(); e != m_table->entries() + m_table->size; ++e) e->first.take_ownership();
}

member_index::const_iterator member_index::begin() const noexcept {
  return m_table != nullptr ? m_table->entries() : nullptr;
}

member_index::const_iterator member_index::end() const noexcept {
  return m_table != nullptr ? m_table->entries() + m_table->size : nullptr;
}

// --- json_node: construction and reset ---

json_node::json_node(value_type t, std::size_t reserve_count) : type(t) {
  set_initial_text();
  reserve(reserve_count);
}

// The name comes along too, unlike in clear(), which leaves it. other must lie outside this node's
// subtree, because replacing children destroys the old ones; both assignments therefore pass a
// local.
void json_node::take_members(json_node&& other) noexcept {
  type = other.type;
  text = std::move(other.text);
  number = other.number;
  children = std::move(other.children);
  name_index = std::move(other.name_index);
  name = std::move(other.name);
  flags = other.flags;
}

json_node& json_node::operator=(const json_node& other) {
  if (this != &other) {
    json_node copy(other);
    take_members(std::move(copy));
  }
  return *this;
}

json_node& json_node::operator=(json_node&& other) noexcept {
  if (this != &other) {
    json_node taken(std::move(other));
    take_members(std::move(taken));
  }
  return *this;
}

void json_node::set_initial_text() noexcept {
  if (type == value_type::null)
    text.set_external(kNullText);
  else if (type == value_type::boolean)
    text.set_external(kFalseText);
  else
    text.clear();
}

void json_node::clear(value_type t) {
  name_index.clear();
  children.clear();
  type = t;
  text.clear();
  set_initial_text();
  number = 0;
  flags &= flag_escaped_name;
}

// For an object this creates the map even when n is 0.
void json_node::reserve(std::size_t n) {
  if (type != value_type::array && type != value_type::object) return;
  children.reserve(n);
  if (type == value_type::object) name_index.reserve(n);
}

// --- Building ---

json_node& json_node::push_back_kind(value_type t) {
  type = value_type::array;
  return children.emplace_back(t);
}

// The child is made before it joins: value may view one of these children, which a
// growing vector moves (a short text lives inside its node).
json_node& json_node::push_back_text(std::string_view value) {
  type = value_type::array;
  json_node child(value_type::string);
  child.text = value;
  return children.emplace_back(std::move(child));
}

json_node& json_node::operator[](std::string_view member_name) {
  if (type == value_type::null) clear(value_type::object);
  if (type != value_type::object) return *this;
  if (const std::int32_t* found = name_index.find(member_name)) return children[static_cast<std::size_t>(*found)];
  const auto position = static_cast<std::int32_t>(children.size());
  json_node made(value_type::null);  // as in push_back_text: the name may view a child
  made.name = member_name;
  json_node& member = children.emplace_back(std::move(made));
  name_index.insert_or_assign(member.name.view, position);
  return member;
}

json_node& json_node::append_array(std::string_view member_name, std::size_t reserve_count) {
  if (type != value_type::object) return *this;
  json_node& member = (*this)[member_name];
  // An array already there keeps its elements. A value of another kind, say a number, is dropped,
  // while the member keeps its name and its place in the index.
  if (member.type != value_type::array) member.clear(value_type::array);
  member.reserve(reserve_count);
  return member;
}

json_node& json_node::append_object(std::size_t reserve_count) {
  if (type != value_type::array) return *this;
  return children.emplace_back(value_type::object, reserve_count);
}

json_node& json_node::operator=(bool value) {
  clear(value_type::boolean);
  text.set_external(value ? kTrueText : kFalseText);
  return *this;
}

// --- Reading ---

const json_node& json_node::const_uninitialized_json_node() {
  static const json_node the_const_uninitialized_json_node(value_type::uninitialized);
  return the_const_uninitialized_json_node;
}

// A missing member and a node that is not an object give the same shared node, so lookups can be
// chained: find("a").find("b") is defined even when a is absent.
const json_node& json_node::find(std::string_view member_name) const {
  if (type != value_type::object) return const_uninitialized_json_node();
  const std::int32_t* found = name_index.find(member_name);
  return found != nullptr ? children[static_cast<std::size_t>(*found)] : const_uninitialized_json_node();
}

// A parsed number is converted from its text anew on each call; the number field counts when
// flag_number_text is clear.
double json_node::number_value() const { return (flags & flag_number_text) != 0 ? c_locale_atof(text.view) : number; }

// The flag lives in the text. Characters are compared, not addresses, so a boolean whose literal
// was copied by take_ownership() still answers correctly.
bool json_node::get_bool(bool fallback) const noexcept {
  return type == value_type::boolean ? text.view == kTrueText : fallback;
}

bool json_node::operator==(const json_node& other) const {
  if (type != other.type) return false;
  switch (type) {
    case value_type::boolean:
    case value_type::string:
      return text.view == other.text.view;
    // Two source texts are compared as text, so a parsed 1.0 differs from a parsed 1. If either
    // side holds a double, values are compared, and the parsed 1.0 equals a number field of 1.
    case value_type::number: {
      const bool mine = (flags & flag_number_text) != 0;
      const bool theirs = (other.flags & flag_number_text) != 0;
      if (mine && theirs) return text.view == other.text.view;
      return number_value() == other.number_value();
    }
    case value_type::array:
    case value_type::object:
      // Member names take no part: equal members in the same order.
      if (children.size() != other.children.size()) return false;
      for (std::size_t i = 0; i < children.size(); ++i)
        if (!(children[i] == other.children[i])) return false;
      return true;
    default:
      return true;
  }
}

// --- Ownership and size ---

bool json_node::refers_to_external_memory() const {
  switch (type) {
    case value_type::uninitialized:
    case value_type::null:
    case value_type::boolean:
      // The literals behind null and boolean are static and cannot go away, so they do not count
      // as external.
      return false;
    case value_type::number:
    case value_type::string:
      return text.refers_to_external_memory() || name.refers_to_external_memory();
    case value_type::array:
    case value_type::object:
      for (const json_node& child : children)
        if (child.refers_to_external_memory()) return true;
      return false;
  }
  return true;
}

bool json_node::is_full_owner() const { return !refers_to_external_memory(); }

void json_node::take_ownership() {
  name.take_ownership();
  text.take_ownership();
  if (type != value_type::array && type != value_type::object) return;
  name_index.take_ownership_of_keys();
  for (json_node& child : children) child.take_ownership();
}

std::size_t json_node::memory_consumption() const {
  std::size_t total = text.storage.size() + name.storage.size();
  for (const json_node& child : children) total += child.memory_consumption() + sizeof(json_node);
  // Spare capacity counts as well: three children in a capacity of four add one more record. A
  // node's own record is added by its parent, or by the document for the root.
  total += (children.capacity() - children.size()) * sizeof(json_node);
  for (const auto& entry : name_index) total += entry.first.storage.size() + sizeof(name_index_type::value_type);
  return total;
}

// --- json_doc ---

namespace {

// A short source lives inside the string object and moves by copy, which would leave the
// tree viewing the old object.
bool source_inside_object(const std::string& source) {
  const auto* object_begin = reinterpret_cast<const char*>(&source);
  const auto address = reinterpret_cast<std::uintptr_t>(source.data());
  return address >= reinterpret_cast<std::uintptr_t>(object_begin) &&
         address < reinterpret_cast<std::uintptr_t>(object_begin + sizeof source);
}

// Short texts fit in their holders, so this allocates nothing.
json_doc&& ready_to_move(json_doc& doc) noexcept {
  // Must run before source_copy moves, while the views still reach the characters. A longer source
  // needs no copy: its heap buffer passes to the new string at the same address.
  if (source_inside_object(doc.source_copy)) doc.take_ownership();
  return std::move(doc);
}

}  // namespace

json_doc::json_doc(json_doc&& other) noexcept
    : json_node(static_cast<json_node&&>(ready_to_move(other))),
      source_copy(std::move(other.source_copy)),
      max_nesting_level(other.max_nesting_level),
      parse_status(other.parse_status),
      parse_error(std::move(other.parse_error)) {}

json_doc& json_doc::operator=(json_doc&& other) noexcept {
  if (this == &other) return *this;
  // The old tree is replaced before the old source, so its nodes do not outlive the text they
  // view.
  json_node::operator=(static_cast<json_node&&>(ready_to_move(other)));
  source_copy = std::move(other.source_copy);
  max_nesting_level = other.max_nesting_level;
  parse_status = other.parse_status;
  parse_error = std::move(other.parse_error);
  return *this;
}

void json_doc::clear() {
  // The tree goes first, as its nodes may view source_copy. The status 0 set below makes
  // is_valid() true for the emptied document.
  json_node::clear(value_type::null);
  source_copy.clear();
  parse_error.clear();
  parse_status = 0;
}

std::size_t json_doc::memory_consumption() const {
  // The source copy is owned text that the tree views, so it counts too.
  return json_node::memory_consumption() + source_copy.size() + sizeof(json_doc);
}

}  // namespace kvKorvoV17_10_14::jsonland
