// Proves that fixed-string operations never reach the heap: the global allocation
// functions are replaced by counting ones, and calls are counted only inside a window
// opened by the test on its own thread, so the rest of the test binary is undisturbed.
#include <basalt/text/fixed_string.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <sstream>
#include <string>

namespace {

// Each thread has its own flag and counters, so allocations made by other threads while a window
// is open are not counted. The constant initializers matter too: operator new can run before main,
// and these values are ready without any start-up code.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
thread_local long t_deallocations = 0;

// Shared by all the replaced operator new forms. A request is counted before it is tried, so a
// failing one counts as well. The noexcept forms must pass nothrow as true and get null back; an
// exception leaving them would end the program.
void* CountedAlloc(std::size_t size, std::size_t alignment, bool nothrow) {
  if (t_counting) ++t_allocations;
  // malloc(0) may return null, which would look like exhausted memory below, while operator new
  // has to give a non-null pointer even for zero bytes.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else {
    // aligned_alloc is given a whole multiple of the alignment: 100 bytes at alignment 64 become
    // (100 + 63) / 64 * 64 = 128.
    const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
  }
  if (p == nullptr && !nothrow) throw std::bad_alloc();
  return p;
}

// Deleting null is legal and releases nothing, so it returns before the count. free takes memory
// from malloc and from aligned_alloc alike, which is why no delete form has to pass on its size or
// alignment.
void CountedFree(void* p) noexcept {
  if (p == nullptr) return;
  if (t_counting) ++t_deallocations;
  std::free(p);
}

// Windows on one thread must not overlap: they share the counters, so an inner one would zero the
// outer one's counts and its end would stop the counting for both.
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

constexpr std::size_t kPlain = alignof(std::max_align_t);

// Replacements must stand at global scope, outside the unnamed namespace. The plain, array,
// nothrow and aligned forms are replaced together with their deletes, so that memory given to free
// also came from the malloc family.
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

namespace k = kvKorvoV17_10_14;
using k::fstr::fstring_base;

// The control for the next test: a count of zero there means something only if the counters are
// shown here to move. The 100 characters are too long for the string's internal buffer, hence the
// second allocation.
TEST(FixedStringAllocation, CounterSeesHeapStrings) {
  AllocationWindow window;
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

  std::size_t checksum = 0;
  {
    AllocationWindow window;

    fstring_base<1023> a("head-", path, '-', std::string_view("view"), nullptr);
    fstring_base<31> small(long_text);  // cut at the capacity
    fstring_base<2200> message(a, " -> ", a);
    fstring_base<100000> big;
    big << long_text << long_text << "tail";
    k::fstr::fstring_ref_base<char> ref = message;
    ref << "x" << path << std::string_view("y");

    // From i = 10 on a pass appends 41 characters, so the 1023 of a are used up before the loop
    // ends and the later calls run on a full string.
    for (int i = 0; i < 50; ++i) {
      a.printf(i).printf(-i * 1000).printf(3.25).printf(2.0).printf(i, "%08X").printf(1.0 / 3, "%.3f");
      a.printf(static_cast<unsigned long>(i) * 12345678901ul).printf(7u);
    }
    a.replace(0, 5, "HEAD");
    a.replace_all("/", "\\");
    a.replace_all(" ", "%20");
    a.replace_all("%20", "");
    a.erase(2, 3);
    a.assign(std::string_view(a).substr(0, 100));
    a.assign(path);
    // The text becomes "padded", then grows to 20 with dots, to 21 with '!', and drops to 18. The
    // filter keeps all that is left, so icompare against the 6 letters yields the length
    // difference, 12.
    fstring_base<63> padded("  \t padded \t  ");
    padded.trim_back(" \t");
    padded.trim_front(" \t");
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
    legacy << stream << k::PCurrentDateAndTime();
    k::KCFixedString<255> legacy_copy(legacy);
    k::KCFixedString<15> legacy_small;
    legacy_small = legacy_copy;
    legacy_small = "assigned";
    fstring_base<255> from_legacy(legacy, "+", legacy_small);
    checksum += legacy.find_last_not_of(" ") + (legacy_small < legacy) + (legacy == path) + from_legacy.size();
    checksum += big.size() + message.size() + small.size();

    // Deallocations are checked as well, because an operation that released memory obtained before
    // the window would leave the allocation count at zero.
    EXPECT_EQ(window.allocations(), 0);
    EXPECT_EQ(window.deallocations(), 0);
  }
  EXPECT_NE(checksum, 0u);
}

}  // namespace
