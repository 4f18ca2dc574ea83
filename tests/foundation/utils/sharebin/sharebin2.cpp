// A small real in-process key/value store and named lists: the second library the Basalt
// client loads, through its one entry point, InterfaceFactory.
#include <basalt/utils/sharebin_interfaces.hpp>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <variant>

namespace {

using namespace kvKorvoV17_10_14::Utils;

using Value = std::variant<float, double, int32_t, uint32_t, int64_t, uint64_t, bool, std::string>;

std::recursive_mutex gLock;
std::map<std::string, Value> gValues;
std::map<std::string, std::deque<std::string>> gLists;
std::map<std::string, std::recursive_mutex> gNamedLocks;

bool copyOut(const std::string& text, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  std::strncpy(buffer, text.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return true;
}

template <typename T>
bool getValue(const char* name, T& out) {
  std::lock_guard guard(gLock);
  const auto it = gValues.find(name);
  if (it == gValues.end() || !std::holds_alternative<T>(it->second)) return false;
  out = std::get<T>(it->second);
  return true;
}

template <typename T>
void setValue(const char* name, T value) {
  std::lock_guard guard(gLock);
  gValues[name] = value;
}

class Store final : public KCSBNKeyValue,
                    public KCSBNList,
                    public KCSBNKeyValue2,
                    public KCSBNList2,
                    public KCSBNKeyValue3,
                    public KCSBNList3,
                    public KCSBNKeyValue4 {
 public:
  void Lock(const char* name) override { namedLock(name).lock(); }
  bool TryLock(const char* name) override { return namedLock(name).try_lock(); }
  void Unlock(const char* name) override { namedLock(name).unlock(); }
  bool HaveValue(const char* name) override {
    std::lock_guard guard(gLock);
    return gValues.count(name) != 0;
  }
  void RemoveValue(const char* name) override {
    std::lock_guard guard(gLock);
    gValues.erase(name);
  }
#define VALUE_OPERATIONS(T)                                                                       \
  bool GetProcessValue_##T(const char* name, T& value) override { return getValue(name, value); } \
  void SetProcessValue_##T(const char* name, T value) override { setValue(name, value); }         \
  void GetOrSetProcessValue_##T(const char* name, T& value, T def) override {                     \
    std::lock_guard guard(gLock);                                                                 \
    if (!getValue(name, value)) {                                                                 \
      setValue(name, def);                                                                        \
      value = def;                                                                                \
    }                                                                                             \
  }
  BASALT_SBN_VALUE_TYPES(VALUE_OPERATIONS)
#undef VALUE_OPERATIONS

  void ListPushBack(const char* list, const char* item) override { lists(list).push_back(item); }
  void ListPushFront(const char* list, const char* item) override { lists(list).push_front(item); }
  bool ListPopBack(const char* list, char* buffer, std::size_t size) override { return pop(list, buffer, size, true); }
  bool ListPopFront(const char* list, char* buffer, std::size_t size) override {
    return pop(list, buffer, size, false);
  }
  bool ListHasList(const char* list) override {
    std::lock_guard guard(gLock);
    return gLists.count(list) != 0;
  }
  std::size_t ListSize(const char* list) override {
    std::lock_guard guard(gLock);
    const auto it = gLists.find(list);
    return it == gLists.end() ? 0 : it->second.size();
  }
  void ListClear(const char* list) override {
    std::lock_guard guard(gLock);
    gLists.erase(list);
  }

  bool GetProcessValue_c_str(const char* name, char* buffer, std::size_t capacity) override {
    std::string text;
    return getValue(name, text) && copyOut(text, buffer, capacity + 1);
  }
  void SetProcessValue_c_str(const char* name, const char* value) override { setValue(name, std::string(value)); }
  void GetOrSetProcessValue_c_str(const char* name, const char* def, char* buffer, std::size_t capacity) override {
    std::lock_guard guard(gLock);
    std::string text;
    if (!getValue(name, text)) setValue(name, text = def);
    copyOut(text, buffer, capacity + 1);
  }
  bool IncrementValue(const char* name, std::int64_t delta, std::int64_t& value) override {
    std::lock_guard guard(gLock);
    std::int64_t current = 0;
    getValue(name, current);
    value = current + delta;
    setValue(name, value);
    return true;
  }

  void ListRemoveItem(const char* list, const char* item) override {
    std::lock_guard guard(gLock);
    auto& items = lists(list);
    items.erase(std::remove(items.begin(), items.end(), std::string(item)), items.end());
  }
  bool ListGetItemAtIndex(const char* list, std::size_t index, char* buffer, std::size_t size) override {
    std::lock_guard guard(gLock);
    const auto it = gLists.find(list);
    return it != gLists.end() && index < it->second.size() && copyOut(it->second[index], buffer, size);
  }

  void PrintValues(char* buffer, std::size_t size) override {
    std::lock_guard guard(gLock);
    std::string text;
    for (const auto& entry : gValues) text += entry.first + "\n";
    copyOut(text, buffer, size);
  }

  void PrintLists(char* buffer, std::size_t size) override {
    std::lock_guard guard(gLock);
    std::string text;
    for (const auto& [name, items] : gLists) text += name + ": " + std::to_string(items.size()) + "\n";
    copyOut(text, buffer, size);
  }
  void CreateList(const char* list) override { lists(list); }
  void MultiListClear(const char* name) override { ListClear(name); }
  void MultiListPushBack(const char* name, const char* item) override { ListPushBack(name, item); }
  void MultiListPushFront(const char* name, const char* item) override { ListPushFront(name, item); }

  std::size_t NumValues() override {
    std::lock_guard guard(gLock);
    return gValues.size();
  }
  std::size_t NumValuesNameStartsWith(const char* prefix) override {
    std::lock_guard guard(gLock);
    return static_cast<std::size_t>(std::count_if(
        gValues.begin(), gValues.end(), [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; }));
  }
  void EraseValuesIfNameStartsWith(const char* prefix) override {
    std::lock_guard guard(gLock);
    std::erase_if(gValues, [&](const auto& entry) { return entry.first.rfind(prefix, 0) == 0; });
  }

 private:
  static std::recursive_mutex& namedLock(const char* name) {
    std::lock_guard guard(gLock);
    return gNamedLocks[name];
  }
  static std::deque<std::string>& lists(const char* name) {
    std::lock_guard guard(gLock);
    return gLists[name];
  }
  static bool pop(const char* list, char* buffer, std::size_t size, bool back) {
    std::lock_guard guard(gLock);
    const auto it = gLists.find(list);
    if (it == gLists.end() || it->second.empty()) return false;
    copyOut(back ? it->second.back() : it->second.front(), buffer, size);
    back ? it->second.pop_back() : it->second.pop_front();
    return true;
  }
};

Store gStore;

}  // namespace

extern "C" __attribute__((visibility("default"))) int InterfaceFactory(const char* name, void** interface) {
  if (!name || !interface) return -1;
  const std::string wanted(name);
  if (wanted == "KCSBNKeyValue")
    *interface = static_cast<KCSBNKeyValue*>(&gStore);
  else if (wanted == "KCSBNList")
    *interface = static_cast<KCSBNList*>(&gStore);
  else if (wanted == "KCSBNKeyValue2")
    *interface = static_cast<KCSBNKeyValue2*>(&gStore);
  else if (wanted == "KCSBNList2")
    *interface = static_cast<KCSBNList2*>(&gStore);
  else if (wanted == "KCSBNKeyValue3")
    *interface = static_cast<KCSBNKeyValue3*>(&gStore);
  else if (wanted == "KCSBNList3")
    *interface = static_cast<KCSBNList3*>(&gStore);
  else if (wanted == "KCSBNKeyValue4")
    *interface = static_cast<KCSBNKeyValue4*>(&gStore);
  else
    return -1;
  return 0;
}
