// The data of one C callback: an object handed to the library as its user data and taken
// back once, by the callback or by the library's destroy notify. The one place that news
// and deletes such objects, so that no caller frees by hand on a path of its own.
#pragma once

#include <memory>
#include <utility>

#include "platform/system/thread_handoff.hpp"

namespace dorvex::platform {

template <typename T>
struct CallbackData {
  // The user data to pass; the object lives until release or reclaim.
  static void* hand(T value) {
    auto* data = new T(std::move(value));
    handOff(data);
    return data;
  }
  // The object behind the user data, in a callback that may run again.
  static T& of(void* data) {
    takeOver(data);
    return *static_cast<T*>(data);
  }
  // The destroy notify of a source or a signal handler.
  static void release(void* data) {
    takeOver(data);
    delete static_cast<T*>(data);
  }
  // In a callback that runs once and has no destroy notify: it owns the object from here.
  static std::unique_ptr<T> reclaim(void* data) {
    takeOver(data);
    return std::unique_ptr<T>(static_cast<T*>(data));
  }
};

}  // namespace dorvex::platform
