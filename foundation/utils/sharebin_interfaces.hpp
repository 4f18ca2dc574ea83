// The in-process dictionary's entry points and interfaces, as its two libraries export them
// ("Sharebin.so" and "Sharebin2.bundle" in the maker's "Modules" folder). The libraries are
// not part of Basalt; this header is what both sides agree on. Texts are NUL-terminated;
// text getters fill a caller buffer of the given size and say whether the key exists.
#pragma once

#include <stdint.h>  // the unqualified names that the operation names are made of
#include <cstddef>
#include <cstdint>

namespace kvKorvoV17_10_14::Utils {

// How a shared block is made the first time it is asked for, and freed by its last user.
using KTSBNCreateFunction = int (*)(const char* name, std::size_t size, void** block);
using KTSBNDisposeFunction = void (*)(const char* name, std::size_t size, void* block);

// The first library's entry points.
extern "C" {
using KTGetDictionaryItem = int (*)(const char* name, KTSBNCreateFunction create, std::size_t size, void** value);
using KTGetDictionaryItemInfo = int (*)(const char* name, void** value, std::intptr_t* refcon, std::int32_t* users);
using KTReleaseDictionaryItemRefCon = void (*)(const char* name, std::size_t size, KTSBNDisposeFunction dispose);
using KTGetDictionaryNumItems = std::int32_t (*)();
using KTGetDictionaryItemNameFromIndex = int (*)(std::int32_t index, std::size_t size, char* buffer);
using KTDictionaryItemIgnoreRelease = void (*)(const char* name);
// The second library's one entry point: the interface of that name, 0 when there is one.
using KTInterfaceFactory = int (*)(const char* name, void** interface);
}

// The key-value store's value types, X(T) for each: every one has its Get, Set and
// GetOrSet operations, on the interface and on the client alike.
#define BASALT_SBN_VALUE_TYPES(X) X(float) X(double) X(int32_t) X(uint32_t) X(int64_t) X(uint64_t) X(bool)

class KCSBNKeyValue {
 public:
  virtual void Lock(const char* name) = 0;
  virtual bool TryLock(const char* name) = 0;
  virtual void Unlock(const char* name) = 0;
  virtual bool HaveValue(const char* name) = 0;
  virtual void RemoveValue(const char* name) = 0;
#define BASALT_SBN_VALUE_OPERATIONS(T)                              \
  virtual bool GetProcessValue_##T(const char* name, T& value) = 0; \
  virtual void SetProcessValue_##T(const char* name, T value) = 0;  \
  virtual void GetOrSetProcessValue_##T(const char* name, T& value, T def) = 0;
  BASALT_SBN_VALUE_TYPES(BASALT_SBN_VALUE_OPERATIONS)
#undef BASALT_SBN_VALUE_OPERATIONS

 protected:
  ~KCSBNKeyValue() = default;
};

class KCSBNList {
 public:
  virtual void ListPushBack(const char* list, const char* item) = 0;
  virtual void ListPushFront(const char* list, const char* item) = 0;
  virtual bool ListPopBack(const char* list, char* buffer, std::size_t size) = 0;
  virtual bool ListPopFront(const char* list, char* buffer, std::size_t size) = 0;
  virtual bool ListHasList(const char* list) = 0;
  virtual std::size_t ListSize(const char* list) = 0;
  virtual void ListClear(const char* list) = 0;

 protected:
  ~KCSBNList() = default;
};

class KCSBNKeyValue2 {
 public:
  virtual bool GetProcessValue_c_str(const char* name, char* buffer, std::size_t capacity) = 0;
  virtual void SetProcessValue_c_str(const char* name, const char* value) = 0;
  virtual void GetOrSetProcessValue_c_str(const char* name, const char* def, char* buffer, std::size_t capacity) = 0;
  virtual bool IncrementValue(const char* name, std::int64_t delta, std::int64_t& value) = 0;

 protected:
  ~KCSBNKeyValue2() = default;
};

class KCSBNList2 {
 public:
  virtual void ListRemoveItem(const char* list, const char* item) = 0;
  virtual bool ListGetItemAtIndex(const char* list, std::size_t index, char* buffer, std::size_t size) = 0;

 protected:
  ~KCSBNList2() = default;
};

class KCSBNKeyValue3 {
 public:
  virtual void PrintValues(char* buffer, std::size_t size) = 0;

 protected:
  ~KCSBNKeyValue3() = default;
};

class KCSBNList3 {
 public:
  virtual void PrintLists(char* buffer, std::size_t size) = 0;
  virtual void CreateList(const char* list) = 0;
  virtual void MultiListClear(const char* name) = 0;
  virtual void MultiListPushBack(const char* name, const char* item) = 0;
  virtual void MultiListPushFront(const char* name, const char* item) = 0;

 protected:
  ~KCSBNList3() = default;
};

class KCSBNKeyValue4 {
 public:
  virtual std::size_t NumValues() = 0;
  virtual std::size_t NumValuesNameStartsWith(const char* prefix) = 0;
  virtual void EraseValuesIfNameStartsWith(const char* prefix) = 0;

 protected:
  ~KCSBNKeyValue4() = default;
};

}  // namespace kvKorvoV17_10_14::Utils
