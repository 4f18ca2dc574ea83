/*
 * Allocates, resizes and frees raw byte blocks, and builds two owning classes on those functions,
 * one of fixed size and one that grows. Both classes keep a null buffer together with size 0, so a
 * failed allocation in a constructor shows up as an empty block. In the growable class each
 * enlargement ends in GrowTo, which alone reallocates; the sizing and appending methods work out a
 * target, call it, and change the size only after it succeeds. A growth may move the buffer, so
 * pointers into the block must be fetched again afterwards.
 */
#include <basalt/utils/mem_obj.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <basalt/threads/error_codes.hpp>

namespace kvKorvoV17_10_14::Utils {

// malloc(0) may return a pointer that is not null; giving null here keeps one form for an empty
// block. A caller must therefore not take null for a failure when size is 0.
void* NewKTPtr(std::size_t size) noexcept { return size == 0 ? nullptr : std::malloc(size); }

void* NewKTPtrClear(std::size_t size) noexcept { return size == 0 ? nullptr : std::calloc(1, size); }

void DisposeKTPtr(void*& ptr) noexcept {
  if (ptr != nullptr) std::free(ptr);
  ptr = nullptr;
}

int ResizeKTPtr(void*& ptr, std::size_t size) noexcept {
  if (size == 0) {
    DisposeKTPtr(ptr);
    return eNoErr;
  }
  void* const resized = ptr == nullptr ? std::malloc(size) : std::realloc(ptr, size);
  // A failed realloc leaves the old block allocated, so ptr may be replaced only after this test;
  // otherwise the block would be lost.
  if (resized == nullptr) return eMemNewTPtrFailed;
  ptr = resized;
  return eNoErr;
}

// Clearing out first makes it null on each path that copies nothing. A null source with a nonzero
// size counts as success.
int DuplicateKTPtr(const void* source, std::size_t size, void*& out) noexcept {
  out = nullptr;
  if (source == nullptr || size == 0) return eNoErr;
  out = std::malloc(size);
  if (out == nullptr) return eMemNewTPtrFailed;
  std::memcpy(out, source, size);
  return eNoErr;
}

namespace {

char* NewBytes(std::size_t size) noexcept { return static_cast<char*>(NewKTPtr(size)); }

// Drops the error code: callers recognise a failure by the null result and set their size to 0.
char* CopyBytes(const void* source, std::size_t size) noexcept {
  void* copy = nullptr;
  DuplicateKTPtr(source, size, copy);
  return static_cast<char*>(copy);
}

void FreeBytes(char*& data) noexcept { DisposeKTPtr(data); }

// Stops at the largest size instead of wrapping, so a huge request fails in the allocator and does
// not come back as a small buffer. For example 3 gives 6.
std::size_t SaturatingDouble(std::size_t n) noexcept {
  return n > std::numeric_limits<std::size_t>::max() / 2 ? std::numeric_limits<std::size_t>::max() : 2 * n;
}

// True when the sum wrapped. The wrapped number is stored in sum even then, so callers test the
// result before they use it.
bool AddOverflows(std::size_t a, std::size_t b, std::size_t& sum) noexcept {
  return __builtin_add_overflow(a, b, &sum);
}

}  // namespace

// ---- KCStConstMemObj

KCStConstMemObj::KCStConstMemObj(std::size_t size) noexcept : m_data(NewBytes(size)) {
  m_size = m_data != nullptr ? size : 0;
}

KCStConstMemObj::KCStConstMemObj(const void* source, std::size_t size) noexcept : m_data(CopyBytes(source, size)) {
  m_size = m_data != nullptr ? size : 0;
}

KCStConstMemObj::KCStConstMemObj(const KCStConstMemObj& other) noexcept : KCStConstMemObj(other.m_data, other.m_size) {}

KCStConstMemObj::KCStConstMemObj(KCStConstMemObj&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

KCStConstMemObj& KCStConstMemObj::operator=(KCStConstMemObj&& other) noexcept {
  // Without this test a self-assignment would free the block and leave the object empty.
  if (this != &other) {
    FreeBytes(m_data);
    m_data = std::exchange(other.m_data, nullptr);
    m_size = std::exchange(other.m_size, 0);
  }
  return *this;
}

KCStConstMemObj::~KCStConstMemObj() { FreeBytes(m_data); }

void KCStConstMemObj::Memset(char value) noexcept {
  if (m_data != nullptr) std::memset(m_data, value, m_size);
}

int KCStConstMemObj::Compare(const KCStConstMemObj& a, const KCStConstMemObj& b) noexcept {
  // The difference is taken in full width and clamped to int: a 32-bit subtraction
  // overflows for sizes near 2^31, and sizes that differ only above bit 31 would pass for
  // equal.
  if (a.m_size != b.m_size) {
    // Sizes 3 and 10 give -7; sizes 5000000000 and 1 give 2147483647. The negated limit,
    // -2147483647, fits in an int too.
    constexpr std::uint64_t kMax = std::numeric_limits<int>::max();
    if (a.m_size > b.m_size) return static_cast<int>(std::min(a.m_size - b.m_size, kMax));
    return -static_cast<int>(std::min(b.m_size - a.m_size, kMax));
  }
  return a.m_size == 0 ? 0 : std::memcmp(a.m_data, b.m_data, a.m_size);
}

// ---- KCStMemObj

KCStMemObj::KCStMemObj(std::size_t size) noexcept : m_data(NewBytes(size)) {
  m_size = m_capacity = m_data != nullptr ? size : 0;
}

KCStMemObj::KCStMemObj(const void* source, std::size_t size) noexcept : m_data(CopyBytes(source, size)) {
  m_size = m_capacity = m_data != nullptr ? size : 0;
}

KCStMemObj::KCStMemObj(const KCStConstMemObj& other) noexcept : KCStMemObj(other.GetPtr(), other.GetPtrSize()) {}

// The copy is as large as the other block's size; spare capacity is not carried over.
KCStMemObj::KCStMemObj(const KCStMemObj& other) noexcept : KCStMemObj(other.m_data, other.m_size) {}

// The members start out null and zero by their defaults, so TakeOver finds nothing to free.
KCStMemObj::KCStMemObj(KCStMemObj&& other) noexcept { TakeOver(other); }

KCStMemObj& KCStMemObj::operator=(KCStMemObj&& other) noexcept {
  TakeOver(other);
  return *this;
}

KCStMemObj& KCStMemObj::operator=(const KCStMemObj& other) noexcept {
  if (this == &other) return *this;
  if (other.m_size <= m_capacity || GrowTo(other.m_size) == eNoErr) m_size = other.m_size;
  // m_size is now the other size or, after a failed growth, the smaller old one, so the copy stays
  // within both blocks.
  if (m_size != 0) std::memcpy(m_data, other.m_data, m_size);
  return *this;
}

KCStMemObj::~KCStMemObj() { FreeBytes(m_data); }

void KCStMemObj::TakeOver(KCStMemObj& other) noexcept {
  if (this == &other) return;
  FreeBytes(m_data);
  m_data = std::exchange(other.m_data, nullptr);
  m_size = std::exchange(other.m_size, 0);
  m_capacity = std::exchange(other.m_capacity, 0);
}

void KCStMemObj::Memset(char value) noexcept {
  if (m_data != nullptr) std::memset(m_data, value, m_size);
}

// Never shrinks and leaves m_size alone. Existing bytes survive the realloc, while the added ones
// are undefined.
int KCStMemObj::GrowTo(std::size_t capacity) noexcept {
  if (capacity <= m_capacity) return eNoErr;
  void* block = m_data;
  if (const int err = ResizeKTPtr(block, capacity); err != eNoErr) return err;
  m_data = static_cast<char*>(block);
  m_capacity = capacity;
  return eNoErr;
}

// With a capacity of 16, a need of 20 grows to max(40, 32) = 40, so a run of small appends seldom
// reallocates.
int KCStMemObj::GrowGeometric(std::size_t needed) noexcept {
  if (needed <= m_capacity) return eNoErr;
  return GrowTo(std::max(SaturatingDouble(needed), SaturatingDouble(m_capacity)));
}

// A smaller n keeps the buffer and its capacity. Bytes gained by a larger n are not cleared.
int KCStMemObj::ResizePtr(std::size_t n) noexcept {
  if (const int err = GrowTo(n); err != eNoErr) return err;
  m_size = n;
  return eNoErr;
}

int KCStMemObj::ResizePtrDelta(std::size_t n) noexcept {
  std::size_t target = 0;
  if (AddOverflows(m_size, n, target)) return eMemNewTPtrFailed;
  return ResizePtr(target);
}

// A size of 13 with n = 8 leaves a remainder of 5, so 3 fill bytes bring it to 16. An n of 0 is
// refused before the division.
int KCStMemObj::ResizePtrAlign(std::size_t n, char fill) noexcept {
  if (n == 0) return eNoErr;
  const std::size_t remainder = m_size % n;
  if (remainder == 0) return eNoErr;
  const std::size_t old_size = m_size;
  if (const int err = ResizePtrDelta(n - remainder); err != eNoErr) return err;
  std::memset(m_data + old_size, fill, m_size - old_size);
  return eNoErr;
}

int KCStMemObj::ReservePtr(std::size_t n) noexcept { return GrowTo(n); }

// The headroom counts from the size, not the capacity: with size 10 and capacity 16, n = 6 changes
// nothing and n = 8 grows to 18.
int KCStMemObj::ReserveHeadroom(std::size_t n) noexcept {
  std::size_t target = 0;
  if (AddOverflows(m_size, n, target)) return eMemNewTPtrFailed;
  return GrowTo(target);
}

int KCStMemObj::Assign(const void* source, std::size_t size) noexcept {
  if (source == nullptr || size == 0) {
    m_size = 0;
    return eNoErr;
  }
  if (const int err = GrowTo(size); err != eNoErr) return err;
  // The source may lie in this block, hence memmove. Such a source is no longer than the capacity,
  // so GrowTo has not moved it.
  std::memmove(m_data, source, size);
  m_size = size;
  return eNoErr;
}

int KCStMemObj::AppendWith(const void* source, std::size_t size, bool geometric) noexcept {
  if (source == nullptr || size == 0) return eNoErr;
  std::size_t needed = 0;
  if (AddOverflows(m_size, size, needed)) return eMemNewTPtrFailed;
  // A source inside this block must be found again after the buffer moves.
  const char* bytes = static_cast<const char*>(source);
  // The test covers the whole capacity, not just the used bytes. The offset is taken now because
  // the old address is useless after a realloc.
  const bool inside = m_data != nullptr && bytes >= m_data && bytes < m_data + m_capacity;
  const std::size_t offset = inside ? static_cast<std::size_t>(bytes - m_data) : 0;
  if (const int err = geometric ? GrowGeometric(needed) : GrowTo(needed); err != eNoErr) return err;
  if (inside) bytes = m_data + offset;
  std::memmove(m_data + m_size, bytes, size);
  m_size = needed;
  return eNoErr;
}

int KCStMemObj::Append(const void* source, std::size_t size) noexcept { return AppendWith(source, size, false); }

int KCStMemObj::AppendAndReserve(const void* source, std::size_t size) noexcept {
  return AppendWith(source, size, true);
}

int KCStMemObj::AppendAndReserve(std::initializer_list<std::string_view> pieces) noexcept {
  std::size_t total = 0;
  for (std::string_view piece : pieces)
    if (AddOverflows(total, piece.size(), total)) return eMemNewTPtrFailed;
  std::size_t needed = 0;
  if (AddOverflows(m_size, total, needed)) return eMemNewTPtrFailed;
  // Pieces may view this block's own bytes, which move when it grows: each such piece is
  // found again by its offset from the old start (kept as a number, never dereferenced).
  const auto old_begin = reinterpret_cast<std::uintptr_t>(m_data);
  const std::uintptr_t old_end = old_begin + m_capacity;
  if (needed > m_capacity) {
    // Always enough, because the size is at most the capacity: size 10, capacity 16 and 10 new
    // bytes need 20 and get max(20, 32) = 32.
    if (const int err = GrowTo(std::max(SaturatingDouble(total), SaturatingDouble(m_capacity))); err != eNoErr)
      return err;
  }
  for (std::string_view piece : pieces) {
    const std::size_t n = std::min<std::size_t>(piece.size(), m_capacity - m_size);
    if (n == 0) continue;
    const char* source = piece.data();
    const auto at = reinterpret_cast<std::uintptr_t>(source);
    if (old_begin != 0 && at >= old_begin && at < old_end) source = m_data + (at - old_begin);
    std::memmove(m_data + m_size, source, n);
    m_size += n;
  }
  return eNoErr;
}

// With capacity 8 and size 5, six bytes store the first three and return eMemBuffTooShort; the
// stored part stays.
int KCStMemObj::AppendNoResize(std::string_view bytes) noexcept {
  const std::size_t n = std::min<std::size_t>(bytes.size(), AvailablePtrSize());
  if (n != 0) {
    std::memmove(m_data + m_size, bytes.data(), n);
    m_size += n;
  }
  return n == bytes.size() ? eNoErr : eMemBuffTooShort;
}

char* KCStMemObj::InPlaceAppendAndReserve(std::size_t n) noexcept {
  std::size_t needed = 0;
  if (AddOverflows(m_size, n, needed)) return nullptr;
  // The geometric size first, then exactly what is needed. A block without a buffer gets
  // one byte even for n = 0, so that success is never the null pointer.
  const std::size_t minimum = std::max<std::size_t>(needed, 1);
  // When doubling cannot be had, the exact size may still fit: a need of 100 asks for 200, then
  // for 100.
  if (GrowGeometric(minimum) != eNoErr && GrowTo(minimum) != eNoErr) return nullptr;
  char* const first_new = m_data + m_size;
  m_size = needed;
  return first_new;
}

// Ownership passes to the caller. With m_data null, the destructor has nothing left to free.
void KCStMemObj::GiveAway(void*& data, std::size_t& size) noexcept {
  data = std::exchange(m_data, nullptr);
  size = std::exchange(m_size, 0);
  m_capacity = 0;
}

void KCStMemObj::DisposePtr() noexcept {
  FreeBytes(m_data);
  m_size = 0;
  m_capacity = 0;
}

void KCStMemObj::Swap(KCStMemObj& a, KCStMemObj& b) noexcept {
  std::swap(a.m_data, b.m_data);
  std::swap(a.m_size, b.m_size);
  std::swap(a.m_capacity, b.m_capacity);
}

// Capacity plays no part. Empty blocks may have null buffers, so memcmp is not called for them.
bool operator==(const KCStMemObj& a, const KCStMemObj& b) noexcept {
  return a.m_size == b.m_size && (a.m_size == 0 || std::memcmp(a.m_data, b.m_data, a.m_size) == 0);
}

}  // namespace kvKorvoV17_10_14::Utils
