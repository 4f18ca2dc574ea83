/*
 * Tests a string of fixed capacity that stores its characters inside the object, together with the
 * capacity-free handle to it and the older KCFixedString. The first part covers the operations:
 * appending and replacing cut at the capacity, resize and push_back throw instead, and sources may
 * lie inside the string being changed. The second part replaces the global allocation functions
 * with counting ones. Its tests open an AllocationWindow, run the operations and read the
 * thread-local counters through it. Inputs that need the heap have to be built before the window
 * opens.
 */
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/support/scoped_environment.hpp"

namespace k = kvKorvoV17_10_14;
using k::fstr::fstring_base;
using k::fstr::fstring_ref_base;

namespace {

// Runs `op` expecting `Exception` with `message`, and checks the string was left as it was.
template <typename Exception, typename Op>
void ExpectThrowsUnchanged(fstring_base<0, char>& s, Op op, const char* message) {
  // An independent copy, since a view of s would change along with it. The parameter type has
  // capacity 0, yet strings of capacity 4 and 15 are passed to it, so one helper serves them all.
  const std::string before(s.data(), s.size());
  try {
    op();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
  EXPECT_EQ(std::string_view(s), before);
  EXPECT_EQ(s.c_str()[s.size()], '\0');
}

TEST(FixedString, DefaultIsEmptyAndZeroFilled) {
  fstring_base<15> s;
  EXPECT_EQ(s.size(), 0u);
  EXPECT_EQ(s.capacity(), 15u);
  // Index 15 is included: the terminator's byte comes on top of the capacity.
  for (std::size_t i = 0; i <= 15; ++i) EXPECT_EQ(s.data()[i], '\0');
}

TEST(FixedString, CharactersLieInsideTheObject) {
  fstring_base<31> s("abc");
  // Compares addresses: the 31 characters and the terminator, 32 bytes in all, must fall between
  // the start and the end of the object. A copy therefore needs its own buffer, not a pointer into
  // the source.
  const char* const first = reinterpret_cast<const char*>(&s);
  EXPECT_GE(s.data(), first);
  EXPECT_LE(s.data() + 32, first + sizeof s);
  fstring_base<31> copy = s;
  EXPECT_NE(copy.data(), s.data());
  EXPECT_EQ(std::string_view(copy), "abc");
}

TEST(FixedString, VariadicConstructorAppendsPiecesWithTruncation) {
  // Results are held as std::string because strings of different capacity are different types and
  // could not share one field.
  struct Case {
    std::string got;
    const char* expected;
  };
  const k::KCFixedString<7> legacy("old");
  const fstring_base<7> other("fix");
  // A null const char* and the nullptr literal have different types, so both are passed to cover
  // both routes into the constructor.
  const char* null_text = nullptr;
  const Case cases[] = {
      {std::string(fstring_base<3>("ab", '-', "cd")), "ab-"},
      {std::string(fstring_base<4>("ab", '-', "cd")), "ab-c"},
      {std::string(fstring_base<2>("ab", '-', 'x')), "ab"},
      {std::string(fstring_base<15>(std::string("std"), std::string_view("view"), other, legacy)), "stdviewfixold"},
      {std::string(fstring_base<15>(null_text, "", nullptr, "z")), "z"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // The embedded NUL of a std::string piece is kept: it is counted, not scanned for.
  EXPECT_EQ(fstring_base<15>(std::string("x\0y", 3)).size(), 3u);
}

TEST(FixedString, AppendOperatorCutsAtCapacity) {
  fstring_base<255> s;
  const std::string long_text(300, 'q');
  s << long_text;
  EXPECT_EQ(s.size(), 255u);
  EXPECT_EQ(std::string_view(s), std::string(255, 'q'));
  s << "more";  // full: nothing happens, nothing is reported
  EXPECT_EQ(s.size(), 255u);

  fstring_base<5> t;
  const char* null_text = nullptr;
  t << "ab" << null_text << "" << std::string("cd") << std::string_view("efg");
  EXPECT_EQ(t, "abcde");
  EXPECT_EQ(t.c_str()[5], '\0');
}

// Appends that fit take a whole-length move, cut ones a separate path: both must give what
// the cut rule gives, for literals (whose length the compiler knows) and for runtime texts.
TEST(FixedString, AppendMatchesTheCutRuleAtEveryLength) {
  static constexpr std::size_t kCap = 8;
  // The reference model: std::string appends without a limit, and the result is cut to the
  // capacity afterwards.
  auto expected = [](std::string before, std::string_view piece) {
    before.append(piece);
    return before.substr(0, std::min(before.size(), kCap));
  };
  auto check = [](const fstring_base<kCap>& s, const std::string& want, const std::string& what) {
    EXPECT_EQ(std::string_view(s), want) << what;
    EXPECT_EQ(s.c_str()[s.size()], '\0') << what;
  };
  const std::string text = "0123456789ABC";
  // Covers each starting length from empty to full with pieces from 0 to 13 characters. With 5
  // characters present, a piece of 3 fills the string exactly and a piece of 4 is the first to be
  // cut.
  for (std::size_t before = 0; before <= kCap; ++before) {
    const std::string start(before, 'x');
    for (std::size_t n = 0; n <= text.size(); ++n) {
      fstring_base<kCap> s(start);
      const std::string piece = text.substr(0, n);
      s << piece;
      check(s, expected(start, piece), start + " << " + piece);
    }
    fstring_base<kCap> s(start);
    s << ""
      << "a"
      << "bcdefgh"
      << "ijklmnopq";
    check(s, expected(start, "abcdefghijklmnopq"), start + " << literals");
    fstring_base<kCap> t(start);
    t << "abc";
    check(t, expected(start, "abc"), start + " << abc");
  }

  // Text that lies in the string's own buffer, before and across its end.
  const struct {
    const char* start;
    std::size_t offset, count;
  } own[] = {{"abcd", 0, 4}, {"abcdef", 0, 6}, {"abcdef", 1, 3}, {"abcd", 2, 6}, {"abcdefgh", 0, 8}, {"", 0, 0}};
  for (const auto& c : own) {
    fstring_base<kCap> s(c.start);
    // Copied before the append, which writes into the buffer it reads from. For {"abcd", 2, 6} the
    // view runs past the text into the zero bytes behind it: "cd" and four zeros are asked for,
    // and the capacity of 8 admits "cd" and two of them.
    const std::string buffer(s.data(), kCap + 1);
    s.append(std::string_view(s.data() + c.offset, c.count));
    check(s, expected(c.start, std::string_view(buffer).substr(c.offset, c.count)), c.start);
  }
}

TEST(FixedString, HandleActsWithTheReferencedCapacity) {
  // The parameter type names no capacity, so the limit has to come from the referenced string.
  // With capacity 4 the append is cut to 0123 without an error, and then push_back throws because
  // the string is full.
  auto fill = [](fstring_ref_base<char> out) {
    out << "0123456789";
    out.push_back('!');
  };
  fstring_base<4> small;
  EXPECT_THROW(fill(small), std::length_error);
  EXPECT_EQ(small, "0123");
  fstring_base<63> large;
  fill(large);
  EXPECT_EQ(large, "0123456789!");
  fstring_ref_base<char> ref = large;
  EXPECT_EQ(ref.capacity(), 63u);
  EXPECT_EQ(&ref.get(), &large);
}

TEST(FixedString, AssignCopiesAtMostCountAndHandlesItself) {
  fstring_base<5> s("xyz");
  s.assign("abcdefgh");
  EXPECT_EQ(s, "abcde");
  s.assign("12345", 2);
  EXPECT_EQ(s, "12");
  s.assign(std::string_view());
  EXPECT_EQ(s, "");
  s.assign("hello");
  s.assign(std::string_view(s).substr(0, 3));  // a piece of itself: shortened, not copied
  EXPECT_EQ(s, "hel");
  s.assign(std::string_view(s.data(), 5));  // longer view of itself: unchanged
  EXPECT_EQ(s, "hel");
  s.assign(std::string_view(s).substr(1));  // overlapping piece further in
  EXPECT_EQ(s, "el");
}

TEST(FixedString, AssignmentFromItsOwnText) {
  fstring_base<15> s("hello world");
  // Source and target are the same memory here. Clearing the target or writing its terminator
  // before the source is read would lose the text.
  s = s.c_str();
  EXPECT_EQ(s, "hello world");
  s = std::string_view(s);
  EXPECT_EQ(s, "hello world");
  s = std::string_view(s).substr(6);  // a later piece moves to the front
  EXPECT_EQ(s, "world");
  s = std::string_view(s).substr(0, 3);
  EXPECT_EQ(s, "wor");
  s = s.c_str() + 1;
  EXPECT_EQ(s, "or");
  EXPECT_EQ(s.c_str()[2], '\0');
  const char* null_text = nullptr;
  s = null_text;
  EXPECT_EQ(s, "");
  s = 'x';
  EXPECT_EQ(s, "x");

  k::KCFixedString<15> legacy("hello");
  legacy = legacy.c_str();
  EXPECT_STREQ(legacy.c_str(), "hello");
  legacy = legacy.c_str() + 2;
  EXPECT_STREQ(legacy.c_str(), "llo");
}

TEST(FixedString, ResizePushBackAndErase) {
  fstring_base<4> s("ab");
  s.resize(4, 'x');
  EXPECT_EQ(s, "abxx");
  // Unlike an append, a resize beyond the capacity is refused as a whole: the string keeps "abxx"
  // instead of growing as far as it can.
  ExpectThrowsUnchanged<std::length_error>(
      s, [&] { s.resize(5); }, "cannot resize count too long");
  ExpectThrowsUnchanged<std::length_error>(
      s, [&] { s.push_back('y'); }, "fstring is full");
  s.resize(1);
  EXPECT_EQ(s, "a");
  s.push_back('b');
  EXPECT_EQ(s, "ab");

  fstring_base<15> e("abcdef");
  e.erase(1, 2);
  EXPECT_EQ(e, "adef");
  e.erase(2);
  EXPECT_EQ(e, "ad");
  e.erase(2, 5);  // at the end: removes nothing
  EXPECT_EQ(e, "ad");
  // Position 2, equal to the size, was accepted above; 3 is the first position past the end and
  // throws.
  ExpectThrowsUnchanged<std::out_of_range>(
      e, [&] { e.erase(3); }, "index out of range");
}

TEST(FixedString, Replace) {
  struct Case {
    const char* text;
    std::size_t position, count;
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"xyz", 0, 1, "abc", "abcy"},                                // growing: the tail is cut at the capacity
      {"xyz", 1, 1, "", "xz"},                                     // shrinking
      {"xyz", 1, 99, "Q", "xQ"},                                   // count beyond the end
      {"abcd", 2, 1, "123456", "ab12"}, {"ab", 1, 0, "Z", "aZb"},  // pure insertion
  };
  for (const Case& c : cases) {
    fstring_base<4> s(c.text);
    s.replace(c.position, c.count, c.source);
    EXPECT_EQ(std::string_view(s), c.expected) << c.text << " @" << c.position;
    EXPECT_EQ(s.c_str()[s.size()], '\0');
  }
  // Here the position must lie on an existing character. Position 3 of "xyz" throws although erase
  // accepts the end, and an empty string has no valid position at all.
  fstring_base<4> s("xyz");
  ExpectThrowsUnchanged<std::out_of_range>(
      s, [&] { s.replace(3, 1, "a"); }, "index out of range");
  fstring_base<4> empty;
  ExpectThrowsUnchanged<std::out_of_range>(
      empty, [&] { empty.replace(0, 0, "a"); }, "index out of range");
}

// The source is a piece of the string itself: it must be read as it was before the
// call, wherever it lies against the replaced range and however the tail moves.
TEST(FixedString, ReplaceFromItself) {
  struct Case {
    const char* text;
    std::size_t position, count, from, size;
    const char* expected;
  };
  // In the third row the source is "1234" and the tail is "345", so the result is 0, 1234, 345. In
  // the row with {2, 2, 1, 6} the full result would be 01, 123456, 456789, and the capacity of 10
  // keeps "0112345645". Moving the tail first would overwrite source characters not yet read.
  const Case cases[] = {
      {"012345", 0, 1, 2, 4, "234512345"},        // growing, source after the range
      {"012345", 3, 1, 0, 3, "01201245"},         // growing, source before
      {"012345", 1, 2, 1, 4, "01234345"},         // growing, source from inside into the tail
      {"012345", 0, 4, 3, 2, "3445"},             // shrinking, source after
      {"012345", 1, 4, 2, 2, "0235"},             // shrinking, source inside
      {"012345", 4, 2, 0, 1, "01230"},            // shrinking, source before
      {"012345", 0, 6, 0, 6, "012345"},           // the whole string by itself
      {"0123456789", 0, 1, 5, 5, "5678912345"},   // at capacity: the source lies in the cut-off part
      {"0123456789", 2, 2, 1, 6, "0112345645"},   // at capacity: source across range, tail and cut-off part
      {"0123456789", 1, 0, 3, 7, "0345678912"},   // at capacity: insertion of the end
      {"0123456789", 5, 0, 0, 10, "0123401234"},  // at capacity: the inserted text is cut
  };
  for (const Case& c : cases) {
    fstring_base<10> s(c.text);
    s.replace(c.position, c.count, std::string_view(s).substr(c.from, c.size));
    EXPECT_EQ(std::string_view(s), c.expected) << c.text << " @" << c.position << " from " << c.from;
    EXPECT_EQ(s.c_str()[s.size()], '\0');
  }
}

TEST(FixedString, ReplaceAll) {
  struct Case {
    const char* text;
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {"aaa", "a", "aa", "aaaaaa"},  // text produced by a replacement is not searched again
      {"a.b.c", ".", "", "abc"},
      {"abab", "ab", "x", "xx"},
      {"aaaa", "aa", "b", "bb"},  // non-overlapping, left to right
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"path with blanks", " ", "%20", "path%20with%20blanks"},
  };
  for (const Case& c : cases) {
    fstring_base<63> s(c.text);
    s.replace_all(c.from, c.to);
    EXPECT_EQ(std::string_view(s), c.expected) << c.text;
  }
  fstring_base<4> full("aaa");
  full.replace_all("a", "aa");  // growth stops at the capacity and terminates
  EXPECT_EQ(full, "aaaa");
}

// from and to may be pieces of the string: every occurrence of the text they showed
// before the call is replaced by the text to showed before the call.
TEST(FixedString, ReplaceAllWithPiecesOfItself) {
  struct Piece {
    std::size_t from, size;
  };
  struct Case {
    const char* text;
    Piece from, to;
    const char* expected;
  };
  const Case cases[] = {
      {"abcabc", {0, 3}, {2, 1}, "cc"}, {"x-yz", {1, 1}, {2, 2}, "xyzyz"},         {"-.-ab", {0, 1}, {3, 2}, "ab.abab"},
      {"abab", {0, 2}, {1, 2}, "baba"}, {"a.b.c.d", {1, 1}, {0, 3}, "aa.bba.bca"},  // growth cut at the capacity
  };
  for (const Case& c : cases) {
    fstring_base<10> s(c.text);
    // The view points into s, so the search and replacement texts change while the replacement
    // runs. In "abcabc" the first replacement already overwrites the "abc" being searched for, yet
    // the second occurrence must still be found.
    const std::string_view whole(s);
    s.replace_all(whole.substr(c.from.from, c.from.size), whole.substr(c.to.from, c.to.size));
    EXPECT_EQ(std::string_view(s), c.expected) << c.text;
  }
}

TEST(FixedString, Trims) {
  struct Case {
    const char* text;
    const char* set;
    const char* back;
    const char* front;
  };
  const Case cases[] = {
      {"ab  ", " ", "ab", "ab  "},
      {"  ab", " ", "  ab", "ab"},
      {"   ", " ", "   ", "   "},  // only set characters: left unchanged
      {"\t ab \n", " \t\n", "\t ab", "ab \n"},
      {"ab", "", "ab", "ab"},
      {"", " ", "", ""},
  };
  for (const Case& c : cases) {
    // Two separate strings, so that each trim starts from the untouched text. The second argument
    // is a set of characters, not a sequence to match.
    fstring_base<15> back(c.text), front(c.text);
    back.trim_back(c.set);
    front.trim_front(c.set);
    EXPECT_EQ(std::string_view(back), c.back) << '"' << c.text << '"';
    EXPECT_EQ(std::string_view(front), c.front) << '"' << c.text << '"';
  }
}

TEST(FixedString, SuffixAndFiltering) {
  fstring_base<15> s("abcdef");
  s.remove_suffix(2);
  EXPECT_EQ(s, "abcd");
  s.remove_suffix(10);
  EXPECT_EQ(s, "");
  fstring_base<15> digits("a1-2 b3");
  digits.erase_all_not_of("0123456789");
  EXPECT_EQ(digits, "123");
}

TEST(FixedString, CaseMappingAndICompare) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // Letters are compared in upper case and the first difference is returned, here 'C' - 'D' = -1.
  // When one text is a prefix of the other the result is the difference in length: 2 - 4 = -2 for
  // "ab" and "abcd".
  const Case cases[] = {
      {"abc", "ABC", 0}, {"abcd", "ABC", 1}, {"ab", "abcd", -2}, {"abc", "abd", 'C' - 'D'}, {"", "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(fstring_base<15>(c.a).icompare(c.b), c.expected) << c.a << " " << c.b;
  fstring_base<15> s("MiXed 1");
  s.toupper();
  EXPECT_EQ(s, "MIXED 1");
  s.tolower();
  EXPECT_EQ(s, "mixed 1");
}

TEST(FixedString, Printf) {
  struct Case {
    std::string got;
    const char* expected;
  };
  // printf appends to the text already there. Without a format, a double loses its trailing zeros
  // but keeps one digit after the point, so 2.0 stays "2.0". With two places free, "2." would fit,
  // but a point without a digit is dropped as well. The zeros of 100 stand before the point and
  // are not trimmed.
  const Case cases[] = {
      {std::string(fstring_base<63>().printf(2.0)), "2.0"},
      {std::string(fstring_base<63>().printf(0.125)), "0.125"},
      {std::string(fstring_base<63>().printf(2.5)), "2.5"},
      {std::string(fstring_base<63>().printf(-3.0)), "-3.0"},
      {std::string(fstring_base<63>().printf(2.0, "%.2f")), "2.00"},
      {std::string(fstring_base<63>().printf(-42)), "-42"},
      {std::string(fstring_base<63>().printf(42u)), "42"},
      {std::string(fstring_base<63>().printf(18446744073709551615ul)), "18446744073709551615"},
      {std::string(fstring_base<63>().printf(255, "%04X")), "00FF"},
      {std::string(fstring_base<63>("n=").printf(7)), "n=7"},
      {std::string(fstring_base<4>("ab").printf(12345)), "ab12"},   // cut to the free space
      {std::string(fstring_base<3>("ab").printf(2.0)), "ab2"},      // only "2" fits: nothing to trim
      {std::string(fstring_base<4>("ab").printf(2.0)), "ab2"},      // no room for the zero
      {std::string(fstring_base<5>("ab").printf(100.0)), "ab100"},  // cut before the point: digits kept
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  fstring_base<3> full("abc");
  full.printf(1);
  EXPECT_EQ(full, "abc");
}

TEST(FixedString, PrintfOfADoubleIgnoresTheLocalesDecimalSeparator) {
  const test_support::ScopedLocale german(LC_ALL, test_support::kCommaLocale);
  ASSERT_TRUE(german.ok()) << test_support::kCommaLocaleMissing;
  // Without a comma in force the checks below would pass without testing anything, so the test
  // stops here if the locale does not provide one.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  EXPECT_EQ(fstring_base<63>().printf(2.5), "2.5");
  EXPECT_EQ(fstring_base<63>().printf(3.0), "3.0");
  EXPECT_EQ(fstring_base<63>().printf(-0.125f), "-0.125");
  EXPECT_EQ(fstring_base<4>("ab").printf(2.0), "ab2");
  // An explicit format is the caller's: snprintf under the locale, untrimmed.
  EXPECT_EQ(fstring_base<63>().printf(2.5, "%.2f"), "2,50");
}

TEST(FixedString, EqualityOrderingAndHashing) {
  const fstring_base<15> abc("abc");
  EXPECT_TRUE(abc == "abc");
  EXPECT_FALSE(abc == "ab");
  EXPECT_TRUE(abc == std::string("abc"));
  EXPECT_TRUE(abc == fstring_base<255>("abc"));
  const char* null_text = nullptr;
  EXPECT_TRUE(fstring_base<15>() == null_text);

  // Bytes compare as unsigned values, then the shorter string first.
  const fstring_base<15> high(
      "\xC3"
      "a"),
      a("a"), ab("ab");
  // 0xC3 is 195 as an unsigned byte and sorts after 'a', which is 97. Where char is signed, a
  // plain char comparison would see a negative value and reverse the order. The literal for high
  // is split because the letter a would be read as a third hex digit.
  EXPECT_TRUE(a < high);
  EXPECT_TRUE(a < ab);
  EXPECT_EQ(ab <=> fstring_base<63>("ab"), std::strong_ordering::equal);

  std::vector<fstring_base<15>> items{"b", "ab", "a", "\xC3"};
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items[0], "a");
  EXPECT_EQ(items[1], "ab");
  EXPECT_EQ(items[3], "\xC3");

  std::map<fstring_base<15>, int> ordered{{"z", 1}, {"y", 2}};
  EXPECT_EQ(ordered.begin()->second, 2);
  std::unordered_map<fstring_base<15>, fstring_base<15>> hashed{{"key", "value"}};
  EXPECT_EQ(hashed.at("key"), "value");
  // Equal text hashes like a std::string_view, independent of the capacity and of the bytes behind
  // the terminator.
  EXPECT_EQ(std::hash<fstring_base<15>>{}(abc), std::hash<std::string_view>{}("abc"));

  std::ostringstream os;
  os << abc;
  EXPECT_EQ(os.str(), "abc");
}

}  // namespace

// --- Allocation ---
// Proves that fixed-string operations never reach the heap: the global allocation
// functions are replaced by counting ones, and calls are counted only inside a window
// opened by the test on its own thread, so the rest of the test binary is undisturbed.

namespace {

// Off by default, so allocations made at program start and by the test framework outside a window
// are not counted.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local long t_deallocations = 0;

void* CountedAlloc(std::size_t size, std::size_t alignment, bool nothrow) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which would be taken for a failure below, while operator new has to
  // return a usable pointer even for size 0.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    // aligned_alloc wants a size that is a multiple of the alignment. 100 bytes at alignment 64
    // become (100 + 63) / 64 * 64 = 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

// One function serves all forms of delete, because free accepts memory from malloc and from
// aligned_alloc alike. Deleting null is legal and is not counted, as nothing is released.
void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  if (t_counting) ++t_deallocations;
  std::free(p);
}

// Counts from construction to destruction, and the destructor ends the count even if the test
// leaves its scope early. The counters belong to the thread and not to the object, so windows must
// not overlap: a second one would reset the first one's counts, and whichever ends first stops the
// counting for both.
class AllocationWindow {
 public:
  AllocationWindow() {
    t_allocations = t_deallocations = 0;
    t_counting = true;
  }
  ~AllocationWindow() { t_counting = false; }
  long allocations() const { return t_allocations; }
  long deallocations() const { return t_deallocations; }
};

}  // namespace

// malloc already guarantees this alignment, so the forms without an alignment argument take the
// malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

// The throwing, nothrow and over-aligned forms are all replaced. The library's own aligned
// operator new does not call the plain one, so leaving it out would let such allocations pass
// uncounted. The nothrow forms are noexcept and pass true, since an exception leaving them would
// end the program.
void* operator new(std::size_t n) { return CountedAlloc(n, kPlain, false); }
void* operator new[](std::size_t n) { return CountedAlloc(n, kPlain, false); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n, kPlain, true); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return CountedAlloc(n, kPlain, true); }
void* operator new(std::size_t n, std::align_val_t a) { return CountedAlloc(n, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t n, std::align_val_t a) { return CountedAlloc(n, static_cast<std::size_t>(a), false); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, static_cast<std::size_t>(a), true);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return CountedAlloc(n, static_cast<std::size_t>(a), true);
}
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size is ignored because free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { CountedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { CountedFree(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountedFree(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { CountedFree(p); }

namespace {

TEST(FixedStringAllocation, CounterSeesHeapStrings) {
  AllocationWindow window;
  // Shows that the counter works, without which a count of zero in the next test would prove
  // nothing. 100 characters are too long for the small buffer inside std::string, so its text
  // needs a second allocation.
  std::string* heap = new std::string(100, 'x');
  delete heap;
  EXPECT_EQ(window.allocations(), 2);  // the object and its characters
  EXPECT_EQ(window.deallocations(), 2);
}

TEST(FixedStringAllocation, NoOperationAllocates) {
  // Heap-backed inputs are made before the window opens.
  const std::string long_text(3000, 'L');
  const std::string path = "/Users/someone/Library/Application Support/Dorvex/file name.txt";
  std::stringstream stream;
  stream << "streamed " << 42;

  // Collects results of comparisons, hashes and sizes. Using them in the final check keeps the
  // compiler from dropping the calls that produce them.
  std::size_t checksum = 0;
  {
    AllocationWindow window;

    fstring_base<1023> a("head-", path, '-', std::string_view("view"), nullptr);
    fstring_base<31> small(long_text);  // cut at the capacity
    // Two copies of at most 1023 characters and the arrow of 4 make 2050 at most, so this message
    // is not cut.
    fstring_base<2200> message(a, " -> ", a);
    fstring_base<100000> big;
    big << long_text << long_text << "tail";
    k::fstr::fstring_ref_base<char> ref = message;
    ref << "x" << path << std::string_view("y");

    // Once i has two digits, a round appends 41 characters. The 1023 places are used up about
    // halfway through, so the later rounds also run printf on a full string.
    for (int i = 0; i < 50; ++i) {
      a.printf(i).printf(-i * 1000).printf(3.25).printf(2.0).printf(i, "%08X").printf(1.0 / 3, "%.3f");
      a.printf(static_cast<unsigned long>(i) * 12345678901ul).printf(7u);
    }
    a.replace(0, 5, "HEAD");
    a.replace_all("/", "\\");
    a.replace_all(" ", "%20");
    a.replace_all("%20", "");
    a.erase(2, 3);
    // First a piece of the string itself, then heap-backed text, so both routes through assign are
    // counted.
    a.assign(std::string_view(a).substr(0, 100));
    a.assign(path);
    fstring_base<63> padded("  \t padded \t  ");
    padded.trim_back(" \t");
    padded.trim_front(" \t");
    // The trimmed "padded" grows to 20 characters with dots, gains a '!' and loses three, leaving
    // 18. The filter keeps them all, because the letters of "padded" and the dot are in its set.
    // icompare then returns the difference in length, 18 - 6 = 12.
    padded.resize(20, '.');
    padded.push_back('!');
    padded.remove_suffix(3);
    padded.erase_all_not_of("adep.");
    padded.toupper();
    padded.tolower();
    checksum += static_cast<std::size_t>(padded.icompare("PADDED"));
    fstring_base<1023> copy = a;
    copy = small;
    copy = "literal";
    copy = path;
    checksum += (copy < a) + (copy == "literal") + (copy == a) + std::hash<fstring_base<1023>>{}(copy);

    k::KCFixedString<255> legacy("legacy ");
    legacy << -42 << 42u << 'c' << "text" << std::string_view("view") << path;
    legacy << static_cast<const void*>(&legacy) << k::PDoubleWithPrecision(2.5, 3) << k::PDoubleWithPrecision(0.1);
    // str() on the stream would return a std::string and might allocate, so the stream itself is
    // passed and its text must be read without such a copy.
    legacy << stream << k::PCurrentDateAndTime();
    k::KCFixedString<255> legacy_copy(legacy);
    k::KCFixedString<15> legacy_small;
    // Goes from capacity 255 to 15, so the cut between capacities is counted as well.
    legacy_small = legacy_copy;
    legacy_small = "assigned";
    fstring_base<255> from_legacy(legacy, "+", legacy_small);
    checksum += legacy.find_last_not_of(" ") + (legacy_small < legacy) + (legacy == path) + from_legacy.size();
    checksum += big.size() + message.size() + small.size();

    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.deallocations(), 0);
  }
  // Placed after the block, when the window is already closed.
  EXPECT_NE(checksum, 0u);
}

}  // namespace
