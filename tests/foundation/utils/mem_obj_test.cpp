#include <basalt/utils/mem_obj.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include <basalt/threads/error_codes.hpp>

namespace k = kvKorvoV17_10_14;
using k::Utils::KCStConstMemObj;
using k::Utils::KCStMemObj;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kHugeAllocationsAbort = true;  // the sanitizer allocator reports instead of returning null
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kHugeAllocationsAbort = true;
#else
constexpr bool kHugeAllocationsAbort = false;
#endif
#else
constexpr bool kHugeAllocationsAbort = false;
#endif

constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max() / 4;

std::string_view Bytes(const KCStMemObj& m) { return {m.GetPtr(), m.GetPtrSize()}; }

TEST(RawMemory, AllocationResizeDuplicateDispose) {
  EXPECT_EQ(k::Utils::NewKTPtr(0), nullptr);
  EXPECT_EQ(k::Utils::NewKTPtrClear(0), nullptr);

  void* p = k::Utils::NewKTPtrClear(16);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, std::string(16, '\0').data(), 16), 0);
  std::memcpy(p, "0123456789abcdef", 16);
  EXPECT_EQ(k::Utils::ResizeKTPtr(p, 64), k::eNoErr);
  EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);

  void* copy = reinterpret_cast<void*>(1);
  EXPECT_EQ(k::Utils::DuplicateKTPtr(p, 16, copy), k::eNoErr);
  ASSERT_NE(copy, p);
  EXPECT_EQ(std::memcmp(copy, "0123456789abcdef", 16), 0);
  k::Utils::DisposeKTPtr(copy);
  EXPECT_EQ(copy, nullptr);
  k::Utils::DisposeKTPtr(copy);  // null again: nothing happens

  copy = reinterpret_cast<void*>(1);
  EXPECT_EQ(k::Utils::DuplicateKTPtr(nullptr, 16, copy), k::eNoErr);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(k::Utils::DuplicateKTPtr(p, 0, copy), k::eNoErr);
  EXPECT_EQ(copy, nullptr);

  void* fresh = nullptr;
  EXPECT_EQ(k::Utils::ResizeKTPtr(fresh, 8), k::eNoErr);  // malloc for a null block
  EXPECT_NE(fresh, nullptr);
  k::Utils::DisposeKTPtr(fresh);
  k::Utils::DisposeKTPtr(p);
}

TEST(RawMemory, FailedResizeKeepsTheBlock) {
  if (kHugeAllocationsAbort) GTEST_SKIP() << "allocation failure cannot be provoked under the address sanitizer";
  void* p = k::Utils::NewKTPtr(8);
  void* const before = p;
  EXPECT_EQ(k::Utils::ResizeKTPtr(p, kHuge), k::eMemNewTPtrFailed);
  EXPECT_EQ(p, before);
  k::Utils::DisposeKTPtr(p);
}

TEST(ConstMemObj, OwnsCopiesAndMoves) {
  KCStConstMemObj a("abc", 3);
  EXPECT_EQ(a.GetPtrEnd() - a.GetPtr(), 3);
  KCStConstMemObj b(a);
  EXPECT_NE(b.GetPtr(), a.GetPtr());
  EXPECT_EQ(KCStConstMemObj::Compare(a, b), 0);

  KCStConstMemObj c(std::move(a));
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.GetPtr(), nullptr);
  EXPECT_EQ(c.GetPtrSize(), 3u);
  c.Memset('z');
  EXPECT_EQ(std::string_view(c.GetPtr(), 3), "zzz");

  KCStConstMemObj d;
  d = std::move(c);
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(std::string_view(d.GetPtr(), 3), "zzz");
  EXPECT_TRUE(KCStConstMemObj(0).Empty());
}

TEST(ConstMemObj, CompareLooksAtSizesFirst) {
  const KCStConstMemObj three("xyz", 3), five("abcde", 5);
  EXPECT_EQ(KCStConstMemObj::Compare(three, five), -2);  // the bytes would say otherwise
  EXPECT_EQ(KCStConstMemObj::Compare(five, three), 2);
  EXPECT_LT(KCStConstMemObj::Compare(KCStConstMemObj("abc", 3), KCStConstMemObj("abd", 3)), 0);
  EXPECT_EQ(KCStConstMemObj::Compare(KCStConstMemObj(), KCStConstMemObj()), 0);
}

// A block that claims a size without holding bytes: Compare of different sizes must not
// read them, so no gigabytes are needed.
class ClaimedSize : public KCStConstMemObj {
 public:
  explicit ClaimedSize(std::uint64_t size) { m_size = size; }
};

TEST(ConstMemObj, CompareOfHugeSizesKeepsTheirOrder) {
  const struct {
    std::uint64_t a, b;
  } cases[] = {
      {0x7FFFFFFFu, 0x80000000u},                      // 32-bit subtraction overflows here
      {0, 0x80000000u},                                // negative as a 32-bit number
      {3, 0x100000003u},                               // equal in the low 32 bits
      {0xFFFFFFFFu, 0x1FFFFFFFFu},                     // likewise
      {1, std::numeric_limits<std::uint64_t>::max()},  // difference beyond int
  };
  for (const auto& c : cases) {
    const ClaimedSize a(c.a), b(c.b);
    EXPECT_LT(KCStConstMemObj::Compare(a, b), 0) << c.a << " " << c.b;
    EXPECT_GT(KCStConstMemObj::Compare(b, a), 0) << c.a << " " << c.b;
  }
  EXPECT_EQ(KCStConstMemObj::Compare(ClaimedSize(0x80000005u), ClaimedSize(0x80000000u)), 5);
}

TEST(MemObj, GeometricGrowth) {
  KCStMemObj m;
  EXPECT_EQ(m.AppendAndReserve(std::string(10, 'a')), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 20u);
  EXPECT_EQ(m.AppendAndReserve(std::string(15, 'b')), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 50u);
  EXPECT_EQ(Bytes(m), std::string(10, 'a') + std::string(15, 'b'));
  EXPECT_EQ(m.AppendAndReserve(std::string(25, 'c')), k::eNoErr);  // exactly full: no growth
  EXPECT_EQ(m.GetPtrCapacity(), 50u);
  EXPECT_EQ(m.AvailablePtrSize(), 0u);

  KCStMemObj pieces("x", 1);  // capacity 1
  EXPECT_EQ(pieces.AppendAndReserve({"ab", "", "cde"}), k::eNoErr);
  EXPECT_EQ(Bytes(pieces), "xabcde");
  EXPECT_EQ(pieces.GetPtrCapacity(), 10u);  // max(2 x 5, 2 x 1), reserved once
  EXPECT_EQ(pieces.AppendAndReserve({"fg"}), k::eNoErr);
  EXPECT_EQ(pieces.GetPtrCapacity(), 10u);

  KCStMemObj in_place;
  char* first = in_place.InPlaceAppendAndReserve(4);
  ASSERT_NE(first, nullptr);
  std::memcpy(first, "wxyz", 4);
  EXPECT_EQ(in_place.GetPtrCapacity(), 8u);
  first = in_place.InPlaceAppendAndReserve(2);
  EXPECT_EQ(first, in_place.GetPtr() + 4);
  EXPECT_EQ(in_place.GetPtrSize(), 6u);

  // Null means failure: nothing to add to an empty block is still a success.
  KCStMemObj empty;
  first = empty.InPlaceAppendAndReserve(0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, empty.GetPtrEnd());
  EXPECT_EQ(empty.GetPtrSize(), 0u);
}

TEST(MemObj, AppendAndReservePiecesOfItself) {
  // Each piece views the block's own bytes, which move when the block grows.
  KCStMemObj m("abcd", 4);
  const std::string_view own(m.GetPtr(), 4);
  EXPECT_EQ(m.AppendAndReserve({own, "-", own.substr(1, 2)}), k::eNoErr);
  EXPECT_EQ(Bytes(m), "abcdabcd-bc");
  EXPECT_GE(m.GetPtrCapacity(), 11u);

  // Single-piece form, growing as well.
  KCStMemObj single("xyz", 3);
  EXPECT_EQ(single.AppendAndReserve(std::string_view(single.GetPtr(), 3)), k::eNoErr);
  EXPECT_EQ(Bytes(single), "xyzxyz");
}

TEST(MemObj, ExactGrowthResizeAndReserve) {
  KCStMemObj m("abc", 3);
  EXPECT_EQ(m.GetPtrCapacity(), 3u);
  EXPECT_EQ(m.Append("de", 2), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 5u);
  EXPECT_EQ(m.Append(KCStMemObj("f", 1)), k::eNoErr);
  EXPECT_EQ(Bytes(m), "abcdef");
  EXPECT_EQ(m.Append(Bytes(m).substr(0, 3)), k::eNoErr);  // a piece of itself, across a reallocation
  EXPECT_EQ(Bytes(m), "abcdefabc");

  EXPECT_EQ(m.ResizePtr(2), k::eNoErr);
  EXPECT_EQ(m.GetPtrSize(), 2u);
  EXPECT_EQ(m.GetPtrCapacity(), 9u);
  EXPECT_EQ(m.ResizePtrDelta(10), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 12u);
  EXPECT_EQ(m.ReservePtr(4), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 12u);
  EXPECT_EQ(m.ReserveHeadroom(8), k::eNoErr);
  EXPECT_EQ(m.GetPtrCapacity(), 20u);
  EXPECT_EQ(m.GetPtrSize(), 12u);
}

TEST(MemObj, ResizePtrAlign) {
  struct Case {
    std::size_t size, n, expected;
  };
  const Case cases[] = {{6, 4, 8}, {8, 4, 8}, {0, 4, 0}, {1, 16, 16}, {5, 0, 5}};
  for (const Case& c : cases) {
    KCStMemObj m(std::string(c.size, 'x').data(), c.size);
    EXPECT_EQ(m.ResizePtrAlign(c.n, 0), k::eNoErr);
    EXPECT_EQ(Bytes(m), std::string(c.size, 'x') + std::string(c.expected - c.size, '\0')) << c.size << "/" << c.n;
  }
}

TEST(MemObj, AssignAndAppendNoResize) {
  KCStMemObj m;
  const char text[] = "0123456789";
  EXPECT_EQ(m.Assign(text, text + 4), k::eNoErr);
  EXPECT_EQ(Bytes(m), "0123");
  EXPECT_EQ(m.Assign(std::string_view("ab")), k::eNoErr);
  EXPECT_EQ(Bytes(m), "ab");
  EXPECT_EQ(m.GetPtrCapacity(), 4u);
  EXPECT_EQ(m.Assign(nullptr, 5), k::eNoErr);
  EXPECT_TRUE(m.Empty());

  KCStMemObj n(8);
  n.ResizePtr(5);
  EXPECT_EQ(n.AppendNoResize("12345"), k::eMemBuffTooShort);  // 3 free
  EXPECT_EQ(n.GetPtrSize(), 8u);
  EXPECT_EQ(Bytes(n).substr(5), "123");
  EXPECT_EQ(n.GetPtrCapacity(), 8u);
  EXPECT_EQ(n.AppendNoResize(""), k::eNoErr);
}

TEST(MemObj, OwnershipTransfers) {
  KCStMemObj a("abc", 3);
  a.ReservePtr(10);
  KCStMemObj b(std::move(a));
  // NOLINTNEXTLINE(bugprone-use-after-move): the moved-from state is what is tested
  EXPECT_TRUE(a.Empty());
  EXPECT_EQ(a.GetPtrCapacity(), 0u);
  EXPECT_EQ(b.GetPtrCapacity(), 10u);

  KCStMemObj c;
  c.TakeOver(b);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(Bytes(c), "abc");

  KCStMemObj d("xy", 2);
  KCStMemObj::Swap(c, d);
  EXPECT_EQ(Bytes(c), "xy");
  EXPECT_EQ(Bytes(d), "abc");
  EXPECT_EQ(d.GetPtrCapacity(), 10u);

  void* data = nullptr;
  std::size_t size = 0;
  d.GiveAway(data, size);
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(d.GetPtr(), nullptr);
  ASSERT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  k::Utils::DisposeKTPtr(data);

  c.DisposePtr();
  EXPECT_TRUE(c.Empty());
  EXPECT_EQ(c.GetPtrCapacity(), 0u);

  KCStMemObj e(KCStConstMemObj("const", 5));
  EXPECT_EQ(Bytes(e), "const");
}

TEST(MemObj, CopyAssignmentAndEquality) {
  KCStMemObj big(std::string(32, 'b').data(), 32);
  KCStMemObj small("s", 1);
  small = big;
  EXPECT_TRUE(small == big);
  EXPECT_EQ(small.GetPtrCapacity(), 32u);
  KCStMemObj shorter("xyz", 3);
  small = shorter;  // fits: no reallocation, capacity kept
  EXPECT_EQ(Bytes(small), "xyz");
  EXPECT_EQ(small.GetPtrCapacity(), 32u);
  EXPECT_TRUE(small != big);
  EXPECT_TRUE(KCStMemObj() == KCStMemObj());
  small = small;
  EXPECT_EQ(Bytes(small), "xyz");
}

TEST(MemObj, FailedGrowthChangesNothing) {
  if (kHugeAllocationsAbort) GTEST_SKIP() << "allocation failure cannot be provoked under the address sanitizer";
  KCStMemObj m("abcd", 4);
  auto unchanged = [&] {
    EXPECT_EQ(Bytes(m), "abcd");
    EXPECT_EQ(m.GetPtrCapacity(), 4u);
  };
  EXPECT_EQ(m.ResizePtr(kHuge), k::eMemNewTPtrFailed);
  unchanged();
  EXPECT_EQ(m.ReservePtr(kHuge), k::eMemNewTPtrFailed);
  unchanged();
  EXPECT_EQ(m.ResizePtrAlign(kHuge, 0), k::eMemNewTPtrFailed);
  unchanged();
  EXPECT_EQ(m.InPlaceAppendAndReserve(kHuge), nullptr);
  unchanged();
  EXPECT_EQ(m.ResizePtrDelta(std::numeric_limits<std::size_t>::max()), k::eMemNewTPtrFailed);
  unchanged();
}

}  // namespace
