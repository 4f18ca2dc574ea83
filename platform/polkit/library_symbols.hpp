// Function pointers bound from a library opened with dlopen, for the parts of polkit that
// are loaded only when they are first needed.
#pragma once

#include <dlfcn.h>

#include <optional>

namespace dorvex::platform {

class LibrarySymbols {
 public:
  explicit LibrarySymbols(void* handle) noexcept : handle_(handle) {}

  // A symbol the library must have; complete() turns false when it is missing.
  template <typename Function>
  void bind(Function*& function, const char* name) noexcept {
    bindOptional(function, name);
    complete_ = complete_ && function != nullptr;
  }
  // A symbol the library may lack; the pointer is then null.
  template <typename Function>
  void bindOptional(Function*& function, const char* name) noexcept {
    function = reinterpret_cast<Function*>(::dlsym(handle_, name));
  }
  bool complete() const noexcept { return complete_; }

 private:
  void* handle_;
  bool complete_ = true;
};

// The table of `library`'s functions that `bind` fills in, or none when the library cannot
// be opened or lacks one it must have. The library stays open for the process's lifetime.
template <typename Table, typename Bind>
std::optional<Table> loadLibrarySymbols(const char* library, Bind bind) {
  void* handle = ::dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return std::nullopt;
  Table table;
  LibrarySymbols symbols(handle);
  bind(symbols, table);
  if (!symbols.complete()) return std::nullopt;
  return table;
}

}  // namespace dorvex::platform
