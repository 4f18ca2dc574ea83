#include <basalt/fs/system_folders.hpp>
#include <basalt/threads/error_codes.hpp>
#include <basalt/utils/mem_obj.hpp>
#include <basalt/utils/sharebin_client.hpp>

#include <fstream>
#include <string>

namespace kvKorvoV17_10_14::Utils {

namespace {

// A NUL-terminated copy of a name for the libraries.
struct CText {
  // Longer names are shortened to cut characters without an error, so names that agree up to there
  // reach the library as one name.
  explicit CText(std::string_view text, std::size_t cut = 1023) { value.append(text.substr(0, cut)); }
  const char* c_str() const noexcept { return value.c_str(); }
  fstr::fstring_base<1023, char> value;
};

// Fills a caller's fixed string through a library call that writes into a buffer.
template <typename Call>
bool intoText(fstr::fstring_ref_base<char> out, Call call) {
  // One byte more than the capacity leaves room for the NUL. The buffer starts zeroed, so a call
  // that writes nothing yields an empty text.
  std::string buffer(out.capacity() + 1, '\0');
  const bool found = call(buffer.data(), buffer.size());
  // Ends the text even if the call filled the buffer to its last byte, since the append below
  // reads up to a NUL.
  buffer.back() = '\0';
  // The old text is replaced even when the call reports false; a caller that wants to keep a
  // default must pass another string.
  out.clear();
  out.append(buffer.c_str());
  return found;
}

constexpr std::string_view kModules = "Modules";

}  // namespace

// The status begins as not initialized and Connect replaces it. The create and dispose functions
// and the size are kept here and handed over with each item request or release.
KCSharebinClient::KCSharebinClient(KTSBNCreateFunction create, KTSBNDisposeFunction dispose, std::size_t size) noexcept
    : KUValidatable(eSomeThingNotInitailzed), m_create(create), m_dispose(dispose), m_size(size) {
  Connect();
}

// Releases in the reverse order of loading. ReleaseDLL skips null handles, so a connection that
// stopped halfway needs no special case. Items must be given back before this runs.
KCSharebinClient::~KCSharebinClient() {
  ReleaseDLL(m_second);
  ReleaseDLL(m_first);
}

// Each failed step leaves its code in the status and stops. A failure at the second library does
// not undo the first: functions already found stay set and can be called.
void KCSharebinClient::Connect() noexcept {
  const FM::KCStPath modules(FM::eLocalDomain, FM::eKorvoAppDataFolder, kModules);
  m_firstPath = FM::KCStPath(modules, "Sharebin.so");
  if (!m_firstPath.IsFile()) return SetStatus(eDLLNotFound);
  if (int error = LoadDLL(m_firstPath, m_first); error != eNoErr) return SetStatus(error);
  // These three decide whether the client is usable. The chain stops at the first one missing, so
  // the later pointers are then not looked up.
  const bool required = GetSymbolIfExist(m_first, "GetDictionaryItem", m_getItem) == eNoErr &&
                        GetSymbolIfExist(m_first, "GetDictionaryItemInfo", m_getInfo) == eNoErr &&
                        GetSymbolIfExist(m_first, "ReleaseDictionaryItemRefCon", m_release) == eNoErr;
  // These are optional: their results are ignored, and an absent function leaves a null pointer
  // that the methods test for.
  GetSymbolIfExist(m_first, "GetDictionaryNumItems", m_numItems);
  GetSymbolIfExist(m_first, "GetDictionaryItemNameFromIndex", m_nameFromIndex);
  GetSymbolIfExist(m_first, "DictionaryItemIgnoreRelease", m_ignoreRelease);
  SetStatus(required ? eNoErr : eFuncPointerNotFound);
  if (m_status != eNoErr || !IsValidSelf()) return;

  m_secondPath = FM::KCStPath(modules, "Sharebin2.bundle/Contents/Linux64/Sharebin2.so");
  if (!m_secondPath.IsFile()) return SetStatus(eDLLNotFound);
  if (int error = LoadDLL(m_secondPath, m_second); error != eNoErr) return SetStatus(error);
  // Without the factory no interface is asked for, and the status keeps the success set above.
  if (GetSymbolIfExist(m_second, "InterfaceFactory", m_factory) != eNoErr) return;
  // The pointer type is taken from the member passed in, so one lambda serves all the interfaces.
  // A factory result other than 0 leaves the member as it was.
  auto ask = [this](const char* name, auto*& interface) {
    void* found = nullptr;
    if (m_factory(name, &found) == 0) interface = static_cast<std::remove_reference_t<decltype(interface)>>(found);
  };
  ask("KCSBNKeyValue", m_keyValue);
  ask("KCSBNList", m_list);
  ask("KCSBNKeyValue2", m_keyValue2);
  ask("KCSBNList2", m_list2);
  ask("KCSBNKeyValue3", m_keyValue3);
  ask("KCSBNList3", m_list3);
  ask("KCSBNKeyValue4", m_keyValue4);
}

// Lets callers test for support first, because many of the forwarding methods are silent when
// their interface is absent. The match is exact, and an unknown name gives false.
bool KCSharebinClient::HasInterface(std::string_view name) const noexcept {
  if (name == "KCSBNKeyValue") return m_keyValue;
  if (name == "KCSBNList") return m_list;
  if (name == "KCSBNKeyValue2") return m_keyValue2;
  if (name == "KCSBNList2") return m_list2;
  if (name == "KCSBNKeyValue3") return m_keyValue3;
  if (name == "KCSBNList3") return m_list3;
  if (name == "KCSBNKeyValue4") return m_keyValue4;
  return false;
}

int KCSharebinClient::QueryInterface(const char* name, void** out) const noexcept {
  if (!m_factory) return eFuncPointerNotFound;
  return m_factory(name, out);
}

// A result of 0 is success and is counted in m_itemsHeld; each such success is to be matched by
// one DisposeDictionaryItem with the same name.
int KCSharebinClient::GetDictionaryItem(const char* name, void** value) noexcept {
  if (!m_getItem) return eFuncPointerNotFound;
  const int result = m_getItem(name, m_create, m_size, value);
  if (result == 0) ++m_itemsHeld;
  return result;
}

int KCSharebinClient::GetDictionaryItemInfo(const char* name, void** value, std::intptr_t* refcon,
                                            std::int32_t* users) noexcept {
  if (!m_getInfo) return eFuncPointerNotFound;
  return m_getInfo(name, value, refcon, users);
}

// Hands over the same size that GetDictionaryItem used, together with the matching dispose
// function, and takes one off m_itemsHeld.
int KCSharebinClient::DisposeDictionaryItem(const char* name) noexcept {
  if (!m_release) return eFuncPointerNotFound;
  m_release(name, m_size, m_dispose);
  --m_itemsHeld;
  return eNoErr;
}

int KCSharebinClient::DictionaryItemIgnoreRelease(const char* name) noexcept {
  if (!m_ignoreRelease) return eFuncPointerNotFound;
  m_ignoreRelease(name);
  return eNoErr;
}

int KCSharebinClient::ReportDictionaryItems(const FM::KCStPath& file, std::string_view title) noexcept {
  try {
    // Opened for appending, so each report follows the earlier ones in the file.
    std::ofstream out(file.NativePathStr().c_str(), std::ios::app);
    if (!m_numItems || !m_nameFromIndex || !m_getInfo) {
      out << "Sharebin does not implement GetDictionaryNumItems() "
          << "or GetDictionaryItemNameFromIndex()\n";
      return eFuncPointerNotFound;
    }
    out << "---";
    if (!title.empty()) out << " !" << title;
    out << "\n";
    // The number is read once. If an index fails later, the loop notes it in the file and ends,
    // and the result is still eNoErr.
    const std::int32_t count = m_numItems();
    for (std::int32_t i = 0; i < count; ++i) {
      char name[1024] = {};
      if (m_nameFromIndex(i, sizeof name, name) != 0) {
        out << "failed in index" << i << "\n";
        break;
      }
      // Guarantees an end to the name even if the library used all 1024 bytes.
      name[sizeof name - 1] = '\0';
      void* value = nullptr;
      std::intptr_t refcon = 0;
      std::int32_t users = 0;
      out << name << ": ";
      if (const int error = m_getInfo(name, &value, &refcon, &users); error != 0) {
        out << "\n    error-getting-info: " << error << "\n";
        break;
      }
      out << "\n    value: " << reinterpret_cast<std::uintptr_t>(value) << "\n    refcon: " << refcon
          << "\n    num-users: " << users << "\n";
    }
    out << "\n";
    return eNoErr;
  } catch (...) {
    // The method is noexcept, so an exception that got past here would end the process.
    return eExceptionErr;
  }
}

void KCSharebinClient::Lock(std::string_view name) noexcept {
  if (m_keyValue) m_keyValue->Lock(CText(name, 127).c_str());
}
bool KCSharebinClient::TryLock(std::string_view name) noexcept {
  return m_keyValue && m_keyValue->TryLock(CText(name, 127).c_str());
}
void KCSharebinClient::Unlock(std::string_view name) noexcept {
  if (m_keyValue) m_keyValue->Unlock(CText(name, 127).c_str());
}
bool KCSharebinClient::HaveValue(std::string_view name) noexcept {
  return m_keyValue && m_keyValue->HaveValue(CText(name).c_str());
}
void KCSharebinClient::RemoveValue(std::string_view name) noexcept {
  if (m_keyValue) m_keyValue->RemoveValue(CText(name).c_str());
}

#define BASALT_SBN_CLIENT_VALUE_OPERATIONS(T)                                                        \
  bool KCSharebinClient::GetProcessValue_##T(std::string_view name, T& value) noexcept {             \
    return m_keyValue && m_keyValue->GetProcessValue_##T(CText(name).c_str(), value);                \
  }                                                                                                  \
  void KCSharebinClient::SetProcessValue_##T(std::string_view name, T value) noexcept {              \
    if (m_keyValue) m_keyValue->SetProcessValue_##T(CText(name).c_str(), value);                     \
  }                                                                                                  \
  void KCSharebinClient::GetOrSetProcessValue_##T(std::string_view name, T& value, T def) noexcept { \
    if (m_keyValue) m_keyValue->GetOrSetProcessValue_##T(CText(name).c_str(), value, def);           \
  }
BASALT_SBN_VALUE_TYPES(BASALT_SBN_CLIENT_VALUE_OPERATIONS)
#undef BASALT_SBN_CLIENT_VALUE_OPERATIONS

void KCSharebinClient::ListPushBack(std::string_view list, std::string_view item) noexcept {
  if (m_list) m_list->ListPushBack(CText(list).c_str(), CText(item).c_str());
}
void KCSharebinClient::ListPushFront(std::string_view list, std::string_view item) noexcept {
  if (m_list) m_list->ListPushFront(CText(list).c_str(), CText(item).c_str());
}
// Without the interface out keeps its text; otherwise it is replaced, also when the pop reports
// false.
bool KCSharebinClient::ListPopBack(std::string_view list, fstr::fstring_ref_base<char> out) noexcept {
  if (!m_list) return false;
  return intoText(out, [&](char* b, std::size_t n) { return m_list->ListPopBack(CText(list).c_str(), b, n); });
}
bool KCSharebinClient::ListPopFront(std::string_view list, fstr::fstring_ref_base<char> out) noexcept {
  if (!m_list) return false;
  return intoText(out, [&](char* b, std::size_t n) { return m_list->ListPopFront(CText(list).c_str(), b, n); });
}
bool KCSharebinClient::ListHasList(std::string_view list) noexcept {
  return m_list && m_list->ListHasList(CText(list).c_str());
}
// A 0 can mean an empty list or an absent interface.
std::size_t KCSharebinClient::ListSize(std::string_view list) noexcept {
  return m_list ? m_list->ListSize(CText(list).c_str()) : 0;
}
void KCSharebinClient::ListClear(std::string_view list) noexcept {
  if (m_list) m_list->ListClear(CText(list).c_str());
}

// A capacity of 127 makes a buffer of 128 bytes, and the library is told 127.
bool KCSharebinClient::GetProcessValue_c_str(std::string_view name, fstr::fstring_ref_base<char> out) noexcept {
  if (!m_keyValue2) return false;
  // The capacity is what the library may write; the buffer has room for the NUL too.
  return intoText(
      out, [&](char* b, std::size_t n) { return m_keyValue2->GetProcessValue_c_str(CText(name).c_str(), b, n - 1); });
}
void KCSharebinClient::SetProcessValue_c_str(std::string_view name, std::string_view value) noexcept {
  if (!m_keyValue2) return;
  try {
    // The value gets a full copy, not a CText, so it is not cut at 1023 characters. If the copy
    // cannot be allocated, nothing is stored.
    const std::string text(value);
    m_keyValue2->SetProcessValue_c_str(CText(name).c_str(), text.c_str());
  } catch (...) {}
}
void KCSharebinClient::GetOrSetProcessValue_c_str(std::string_view name, std::string_view def,
                                                  fstr::fstring_ref_base<char> out) noexcept {
  if (!m_keyValue2) return;
  intoText(out, [&](char* b, std::size_t n) {
    // Unlike the plain setter, this one cuts the default at 1023 characters. The call has no
    // result of its own, so the lambda returns true for intoText.
    m_keyValue2->GetOrSetProcessValue_c_str(CText(name).c_str(), CText(def).c_str(), b, n - 1);
    return true;
  });
}
bool KCSharebinClient::IncrementValue(std::string_view name, std::int64_t delta, std::int64_t& value) noexcept {
  return m_keyValue2 && m_keyValue2->IncrementValue(CText(name).c_str(), delta, value);
}
std::int64_t KCSharebinClient::GetCounter(std::string_view name) noexcept {
  // Starts at 0 because the call below leaves it alone when there is no interface. The read is a
  // get-or-set with a default of 0.
  std::int64_t value = 0;
  GetOrSetProcessValue_int64_t(name, value, 0);
  return value;
}

void KCSharebinClient::ListRemoveItem(std::string_view list, std::string_view item) noexcept {
  if (m_list2) m_list2->ListRemoveItem(CText(list).c_str(), CText(item).c_str());
}
bool KCSharebinClient::ListGetItemAtIndex(std::string_view list, std::size_t index,
                                          fstr::fstring_ref_base<char> out) noexcept {
  if (!m_list2) return false;
  return intoText(
      out, [&](char* b, std::size_t n) { return m_list2->ListGetItemAtIndex(CText(list).c_str(), index, b, n); });
}
void KCSharebinClient::PrintValues(fstr::fstring_ref_base<char> out) noexcept {
  if (!m_keyValue3) return;
  intoText(out, [&](char* b, std::size_t n) {
    m_keyValue3->PrintValues(b, n);
    return true;
  });
}
void KCSharebinClient::PrintLists(fstr::fstring_ref_base<char> out) noexcept {
  if (!m_list3) return;
  intoText(out, [&](char* b, std::size_t n) {
    m_list3->PrintLists(b, n);
    return true;
  });
}
void KCSharebinClient::CreateList(std::string_view list) noexcept {
  if (m_list3) m_list3->CreateList(CText(list).c_str());
}
void KCSharebinClient::MultiListClear(std::string_view name) noexcept {
  if (m_list3) m_list3->MultiListClear(CText(name).c_str());
}
void KCSharebinClient::MultiListPushBack(std::string_view name, std::string_view item) noexcept {
  if (m_list3) m_list3->MultiListPushBack(CText(name).c_str(), CText(item).c_str());
}
void KCSharebinClient::MultiListPushFront(std::string_view name, std::string_view item) noexcept {
  if (m_list3) m_list3->MultiListPushFront(CText(name).c_str(), CText(item).c_str());
}
std::size_t KCSharebinClient::NumValues() noexcept { return m_keyValue4 ? m_keyValue4->NumValues() : 0; }
std::size_t KCSharebinClient::NumValuesNameStartsWith(std::string_view prefix) noexcept {
  return m_keyValue4 ? m_keyValue4->NumValuesNameStartsWith(CText(prefix).c_str()) : 0;
}
// Silent when the interface is absent, so a caller with another way to erase has to ask
// HasInterface first.
void KCSharebinClient::EraseValuesIfNameStartsWith(std::string_view prefix) noexcept {
  if (m_keyValue4) m_keyValue4->EraseValuesIfNameStartsWith(CText(prefix).c_str());
}

// ---- one shared block

KCSharebinCommonPtr::KCSharebinCommonPtr(std::string_view name, std::size_t size, KTSBNCreateFunction create,
                                         KTSBNDisposeFunction dispose) noexcept
    : KCSharebinClient(create, dispose, size) {
  // The base has already connected by now. The block itself is not requested until GetPtr.
  m_name.append(name);
}

// The block has to go back here: the base destructor, which runs next, releases the library that
// the release call needs.
KCSharebinCommonPtr::~KCSharebinCommonPtr() { DisposePtr(); }

// The first success is remembered, so repeated calls take only one hold on the item, which
// DisposePtr gives back. A failure returns null and is tried again on the next call.
void* KCSharebinCommonPtr::GetPtr() noexcept {
  if (!m_ptr) {
    void* block = nullptr;
    if (GetDictionaryItem(m_name.c_str(), &block) == 0) m_ptr = block;
  }
  return m_ptr;
}

// Clearing m_ptr makes a second call do nothing, and lets a later GetPtr request the item anew.
void KCSharebinCommonPtr::DisposePtr() noexcept {
  if (!m_ptr) return;
  DisposeDictionaryItem(m_name.c_str());
  m_ptr = nullptr;
}

// Only asks for information, so it takes no hold on the item. Gives 0 when the request fails.
std::int32_t KCSharebinCommonPtr::GetNumUsers() noexcept {
  void* value = nullptr;
  std::intptr_t refcon = 0;
  std::int32_t users = 0;
  return GetDictionaryItemInfo(m_name.c_str(), &value, &refcon, &users) == 0 ? users : 0;
}

// The bytes are not cleared. A size of 0 also ends in eMemNullPointer, because NewKTPtr gives null
// for it.
int KCSharebinCommonPtr::CreatePtr(const char*, std::size_t size, void** block) {
  *block = NewKTPtr(size);
  return *block ? eNoErr : eMemNullPointer;
}

// Frees what CreatePtr allocated. The block arrives by value, so only this local pointer is nulled
// and the caller's copy is left dangling.
void KCSharebinCommonPtr::DisposePtr(const char*, std::size_t, void* block) { DisposeKTPtr(block); }

}  // namespace kvKorvoV17_10_14::Utils
