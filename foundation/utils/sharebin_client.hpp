// The library's client of the in-process dictionary: a key/value store shared by every
// module of the host process, kept in two libraries of the maker that are loaded at run time.
// Without them the client reports them missing in its status and every operation gives
// its neutral result (false, 0 or nothing).
#pragma once

#include <basalt/fs/path.hpp>
#include <basalt/fs/validatable.hpp>
#include <basalt/text/fixed_string.hpp>
#include <basalt/utils/dynamic_library.hpp>
#include <basalt/utils/sharebin_interfaces.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvKorvoV17_10_14::Utils {

class KCSharebinClient : public KUValidatable {
 public:
  // create, dispose and size are used for the shared blocks this client asks for.
  explicit KCSharebinClient(KTSBNCreateFunction create = nullptr, KTSBNDisposeFunction dispose = nullptr,
                            std::size_t size = 0) noexcept;
  ~KCSharebinClient() override;
  KCSharebinClient(const KCSharebinClient&) = delete;
  KCSharebinClient& operator=(const KCSharebinClient&) = delete;

  bool HasInterface(std::string_view name) const noexcept;
  // Asks the second library's factory directly; eFuncPointerNotFound without one.
  int QueryInterface(const char* name, void** out) const noexcept;

  // The first library: eFuncPointerNotFound when the entry point is absent.
  int GetDictionaryItem(const char* name, void** value) noexcept;
  int GetDictionaryItemInfo(const char* name, void** value, std::intptr_t* refcon, std::int32_t* users) noexcept;
  int DisposeDictionaryItem(const char* name) noexcept;
  int DictionaryItemIgnoreRelease(const char* name) noexcept;
  // Appends a report of every item to the file; eFuncPointerNotFound (and a line saying
  // so) when the library cannot enumerate its items.
  int ReportDictionaryItems(const FM::KCStPath& file, std::string_view title) noexcept;

  // "KCSBNKeyValue"; Lock, TryLock and Unlock cut the name to 127 characters.
  void Lock(std::string_view name) noexcept;
  bool TryLock(std::string_view name) noexcept;
  void Unlock(std::string_view name) noexcept;
  bool HaveValue(std::string_view name) noexcept;
  void RemoveValue(std::string_view name) noexcept;
#define BASALT_SBN_CLIENT_VALUE_OPERATIONS(T)                         \
  bool GetProcessValue_##T(std::string_view name, T& value) noexcept; \
  void SetProcessValue_##T(std::string_view name, T value) noexcept;  \
  void GetOrSetProcessValue_##T(std::string_view name, T& value, T def) noexcept;
  BASALT_SBN_VALUE_TYPES(BASALT_SBN_CLIENT_VALUE_OPERATIONS)
#undef BASALT_SBN_CLIENT_VALUE_OPERATIONS

  // "KCSBNList"
  void ListPushBack(std::string_view list, std::string_view item) noexcept;
  void ListPushFront(std::string_view list, std::string_view item) noexcept;
  bool ListPopBack(std::string_view list, fstr::fstring_ref_base<char> out) noexcept;
  bool ListPopFront(std::string_view list, fstr::fstring_ref_base<char> out) noexcept;
  bool ListHasList(std::string_view list) noexcept;
  std::size_t ListSize(std::string_view list) noexcept;
  void ListClear(std::string_view list) noexcept;

  // "KCSBNKeyValue2"
  bool GetProcessValue_c_str(std::string_view name, fstr::fstring_ref_base<char> out) noexcept;
  void SetProcessValue_c_str(std::string_view name, std::string_view value) noexcept;
  void GetOrSetProcessValue_c_str(std::string_view name, std::string_view def,
                                  fstr::fstring_ref_base<char> out) noexcept;
  bool IncrementValue(std::string_view name, std::int64_t delta, std::int64_t& value) noexcept;
  bool IncrementCounter(std::string_view name, std::int64_t& value) noexcept { return IncrementValue(name, 1, value); }
  bool DecrementCounter(std::string_view name, std::int64_t& value) noexcept { return IncrementValue(name, -1, value); }
  std::int64_t GetCounter(std::string_view name) noexcept;

  // "KCSBNList2"
  void ListRemoveItem(std::string_view list, std::string_view item) noexcept;
  bool ListGetItemAtIndex(std::string_view list, std::size_t index, fstr::fstring_ref_base<char> out) noexcept;
  // "KCSBNKeyValue3"
  void PrintValues(fstr::fstring_ref_base<char> out) noexcept;
  // "KCSBNList3"
  void PrintLists(fstr::fstring_ref_base<char> out) noexcept;
  void CreateList(std::string_view list) noexcept;
  void MultiListClear(std::string_view name) noexcept;
  void MultiListPushBack(std::string_view name, std::string_view item) noexcept;
  void MultiListPushFront(std::string_view name, std::string_view item) noexcept;
  // "KCSBNKeyValue4"
  std::size_t NumValues() noexcept;
  std::size_t NumValuesNameStartsWith(std::string_view prefix) noexcept;
  void EraseValuesIfNameStartsWith(std::string_view prefix) noexcept;

  // Items fetched minus items released by this client.
  std::int64_t GetNumItemsHeld() const noexcept { return m_itemsHeld; }

 protected:
  KTSBNCreateFunction m_create;
  KTSBNDisposeFunction m_dispose;
  std::size_t m_size;

 private:
  void Connect() noexcept;

  FM::KCStPath m_firstPath;
  FM::KCStPath m_secondPath;
  KTNativeDLLRefType* m_first = nullptr;
  KTNativeDLLRefType* m_second = nullptr;
  KTGetDictionaryItem m_getItem = nullptr;
  KTGetDictionaryItemInfo m_getInfo = nullptr;
  KTReleaseDictionaryItemRefCon m_release = nullptr;
  KTGetDictionaryNumItems m_numItems = nullptr;
  KTGetDictionaryItemNameFromIndex m_nameFromIndex = nullptr;
  KTDictionaryItemIgnoreRelease m_ignoreRelease = nullptr;
  std::int64_t m_itemsHeld = 0;
  KTInterfaceFactory m_factory = nullptr;
  KCSBNKeyValue* m_keyValue = nullptr;
  KCSBNList* m_list = nullptr;
  KCSBNKeyValue2* m_keyValue2 = nullptr;
  KCSBNList2* m_list2 = nullptr;
  KCSBNKeyValue3* m_keyValue3 = nullptr;
  KCSBNList3* m_list3 = nullptr;
  KCSBNKeyValue4* m_keyValue4 = nullptr;
};

// One named memory block shared by the modules of the process through the dictionary.
class KCSharebinCommonPtr : public KCSharebinClient {
 public:
  KCSharebinCommonPtr(std::string_view name, std::size_t size, KTSBNCreateFunction create = CreatePtr,
                      KTSBNDisposeFunction dispose = DisposePtr) noexcept;
  ~KCSharebinCommonPtr() override;

  // The block, made with the create function by its first user; null without the dictionary.
  void* GetPtr() noexcept;
  // Released once through the dictionary, then forgotten.
  void DisposePtr() noexcept;
  const char* GetPtrName() const noexcept { return m_name.c_str(); }
  std::int32_t GetNumUsers() noexcept;

  // The usual create and dispose functions: library memory blocks.
  static int CreatePtr(const char* name, std::size_t size, void** block);
  static void DisposePtr(const char* name, std::size_t size, void* block);

 private:
  fstr::fstring_base<255, char> m_name;
  void* m_ptr = nullptr;
};

}  // namespace kvKorvoV17_10_14::Utils
