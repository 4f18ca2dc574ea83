// A small real in-process dictionary of named shared blocks: the first library the
// Basalt client loads. Blocks are counted by user and freed by the last one.
#include <basalt/utils/sharebin_interfaces.hpp>

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kvKorvoV17_10_14::Utils;

struct Item {
  void* block = nullptr;
  std::int32_t users = 0;
};

std::mutex gLock;
std::map<std::string, Item> gItems;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int GetDictionaryItem(const char* name, KTSBNCreateFunction create,
                                                             std::size_t size, void** value) {
  if (!name || !value) return -1;
  std::lock_guard guard(gLock);
  Item& item = gItems[name];
  if (!item.block) {
    if (!create || create(name, size, &item.block) != 0 || !item.block) {
      gItems.erase(name);
      return -1;
    }
  }
  ++item.users;
  *value = item.block;
  return 0;
}

__attribute__((visibility("default"))) int GetDictionaryItemInfo(const char* name, void** value, std::intptr_t* refcon,
                                                                 std::int32_t* users) {
  std::lock_guard guard(gLock);
  const auto it = name ? gItems.find(name) : gItems.end();
  if (it == gItems.end()) return -1;
  if (value) *value = it->second.block;
  if (refcon) *refcon = reinterpret_cast<std::intptr_t>(it->second.block);
  if (users) *users = it->second.users;
  return 0;
}

__attribute__((visibility("default"))) void ReleaseDictionaryItemRefCon(const char* name, std::size_t size,
                                                                        KTSBNDisposeFunction dispose) {
  std::lock_guard guard(gLock);
  const auto it = name ? gItems.find(name) : gItems.end();
  if (it == gItems.end() || --it->second.users > 0) return;
  if (dispose) dispose(name, size, it->second.block);
  gItems.erase(it);
}

__attribute__((visibility("default"))) std::int32_t GetDictionaryNumItems() {
  std::lock_guard guard(gLock);
  return static_cast<std::int32_t>(gItems.size());
}

__attribute__((visibility("default"))) int GetDictionaryItemNameFromIndex(std::int32_t index, std::size_t size,
                                                                          char* buffer) {
  std::lock_guard guard(gLock);
  if (index < 0 || static_cast<std::size_t>(index) >= gItems.size() || !buffer || size == 0) return -1;
  auto it = gItems.begin();
  std::advance(it, index);
  std::strncpy(buffer, it->first.c_str(), size - 1);
  buffer[size - 1] = '\0';
  return 0;
}

__attribute__((visibility("default"))) void DictionaryItemIgnoreRelease(const char* name) {
  std::lock_guard guard(gLock);
  const auto it = name ? gItems.find(name) : gItems.end();
  if (it != gItems.end()) ++it->second.users;  // one release is then ignored
}
}
