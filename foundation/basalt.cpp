// Compiling the umbrella header inside the library proves it stands on its own.
#include <basalt/basalt.hpp>

#include <basalt/threads/error_codes.hpp>

// A C entry point for hosts that load the library at run time (Basalt.bundle) and look its
// functions up by name.
extern "C" __attribute__((visibility("default"))) const char* BasaltErrorName(int code) {
  return kvKorvoV17_10_14::KTErrName(code);
}
