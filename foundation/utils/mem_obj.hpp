// Raw memory blocks and the owned byte blocks built on them. Failures are error codes
// (eMemNewTPtrFailed, eMemBuffTooShort); nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <type_traits>

namespace kvKorvoV17_10_14::Utils {

// malloc; null for size 0.
void* NewKTPtr(std::size_t size) noexcept;
// The same, zero-filled.
void* NewKTPtrClear(std::size_t size) noexcept;
// Frees a block that is not null, then nulls the pointer.
void DisposeKTPtr(void*& ptr) noexcept;
template <typename T>
void DisposeKTPtr(T*& ptr) noexcept {
  void* p = const_cast<std::remove_cv_t<T>*>(ptr);
  DisposeKTPtr(p);
  ptr = nullptr;
}
// realloc (malloc for a null block, free for size 0); the block is unchanged on failure.
int ResizeKTPtr(void*& ptr, std::size_t size) noexcept;
// out = a new copy, or null for a null source or size 0.
int DuplicateKTPtr(const void* source, std::size_t size, void*& out) noexcept;

// A block whose size is fixed when it is made.
class KCStConstMemObj {
 public:
  KCStConstMemObj() noexcept = default;
  // Contents undefined; a failed allocation leaves the block empty.
  explicit KCStConstMemObj(std::size_t size) noexcept;
  KCStConstMemObj(const void* source, std::size_t size) noexcept;
  KCStConstMemObj(const KCStConstMemObj& other) noexcept;
  KCStConstMemObj(KCStConstMemObj&& other) noexcept;
  KCStConstMemObj& operator=(KCStConstMemObj&& other) noexcept;
  KCStConstMemObj& operator=(const KCStConstMemObj&) = delete;
  ~KCStConstMemObj();

  char* GetPtr() const noexcept { return m_data; }
  std::size_t GetPtrSize() const noexcept { return m_size; }
  char* GetPtrEnd() const noexcept { return m_data + m_size; }
  bool Empty() const noexcept { return m_size == 0 || m_data == nullptr; }
  void Memset(char value) noexcept;

  // Different sizes give size(a) - size(b), clamped to the range of int, without reading
  // the bytes; equal sizes give memcmp of the bytes.
  static int Compare(const KCStConstMemObj& a, const KCStConstMemObj& b) noexcept;

 protected:
  char* m_data = nullptr;
  std::uint64_t m_size = 0;
};

// A growable block with a capacity of its own; size <= capacity.
class KCStMemObj {
 public:
  KCStMemObj() noexcept = default;
  explicit KCStMemObj(std::size_t size) noexcept;
  KCStMemObj(const void* source, std::size_t size) noexcept;
  explicit KCStMemObj(const KCStConstMemObj& other) noexcept;
  KCStMemObj(const KCStMemObj& other) noexcept;
  KCStMemObj(KCStMemObj&& other) noexcept;
  KCStMemObj& operator=(KCStMemObj&& other) noexcept;
  // Grows only when the capacity is too small; if that fails the size stays and only
  // that many bytes are copied.
  KCStMemObj& operator=(const KCStMemObj& other) noexcept;
  ~KCStMemObj();

  void TakeOver(KCStMemObj& other) noexcept;

  char* GetPtr() const noexcept { return m_data; }
  std::size_t GetPtrSize() const noexcept { return m_size; }
  std::size_t GetPtrCapacity() const noexcept { return m_capacity; }
  char* GetPtrEnd() const noexcept { return m_data + m_size; }
  std::size_t AvailablePtrSize() const noexcept { return m_capacity - m_size; }
  bool Empty() const noexcept { return m_size == 0 || m_data == nullptr; }
  void Memset(char value) noexcept;

  // Sets the size, growing the buffer to exactly n when n exceeds the capacity.
  int ResizePtr(std::size_t n) noexcept;
  int ResizePtrDelta(std::size_t n) noexcept;
  // Pads the size up to the next multiple of n with `fill`.
  int ResizePtrAlign(std::size_t n, char fill) noexcept;
  int ReservePtr(std::size_t n) noexcept;
  int ReserveHeadroom(std::size_t n) noexcept;

  int Assign(const void* source, std::size_t size) noexcept;
  int Assign(std::string_view bytes) noexcept { return Assign(bytes.data(), bytes.size()); }
  template <typename P>
  requires std::is_pointer_v<P>
  int Assign(P begin, P end) noexcept {
    return Assign(begin,
                  static_cast<std::size_t>(reinterpret_cast<const char*>(end) - reinterpret_cast<const char*>(begin)));
  }

  // Appends, growing to exactly the new size.
  int Append(const void* source, std::size_t size) noexcept;
  int Append(std::string_view bytes) noexcept { return Append(bytes.data(), bytes.size()); }
  int Append(const KCStMemObj& other) noexcept { return Append(other.m_data, other.m_size); }

  // Appends, growing geometrically: max(2 x (size + n), 2 x capacity).
  int AppendAndReserve(const void* source, std::size_t size) noexcept;
  int AppendAndReserve(std::string_view bytes) noexcept { return AppendAndReserve(bytes.data(), bytes.size()); }
  int AppendAndReserve(const KCStMemObj& other) noexcept { return AppendAndReserve(other.m_data, other.m_size); }
  // Reserves once for all pieces, then appends them in order.
  int AppendAndReserve(std::initializer_list<std::string_view> pieces) noexcept;

  // Appends what fits in the free capacity; eMemBuffTooShort when not everything fitted.
  int AppendNoResize(std::string_view bytes) noexcept;

  // Grows the size by n and returns the first new byte for the caller to fill (never null
  // on success, even for n = 0); null when the allocation failed (nothing changed then).
  char* InPlaceAppendAndReserve(std::size_t n) noexcept;

  // Hands the buffer to the caller (free it with DisposeKTPtr); the block becomes empty.
  void GiveAway(void*& data, std::size_t& size) noexcept;
  void DisposePtr() noexcept;

  static void Swap(KCStMemObj& a, KCStMemObj& b) noexcept;

  friend bool operator==(const KCStMemObj& a, const KCStMemObj& b) noexcept;

 protected:
  char* m_data = nullptr;
  std::uint64_t m_size = 0;
  std::uint64_t m_capacity = 0;

 private:
  int GrowTo(std::size_t capacity) noexcept;
  int GrowGeometric(std::size_t needed) noexcept;
  int AppendWith(const void* source, std::size_t size, bool geometric) noexcept;
};

}  // namespace kvKorvoV17_10_14::Utils
