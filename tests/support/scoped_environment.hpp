// What a test changes of the process for a while, restored when the scope ends (also when
// an assertion ends the test early), so that no later test of the process inherits it.
#pragma once

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

// One environment variable set (or, with no value, removed) for the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::optional<std::string>& value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_saved = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (m_saved)
      ::setenv(m_name.c_str(), m_saved->c_str(), 1);
    else
      ::unsetenv(m_name.c_str());
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_saved;
};

// The locale whose decimal separator is ",": scripts/install-deps.sh generates it, so a test
// that needs it fails (not skips) without it.
inline constexpr const char* kCommaLocale = "de_DE.UTF-8";
inline constexpr const char* kCommaLocaleMissing =
    "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";

// A locale category set for the scope; ok() tells whether the locale exists.
class ScopedLocale {
 public:
  ScopedLocale(int category, const char* name) : m_category(category) {
    const char* old = std::setlocale(category, nullptr);
    m_saved = old != nullptr ? old : "C";
    m_ok = std::setlocale(category, name) != nullptr;
  }
  ~ScopedLocale() { std::setlocale(m_category, m_saved.c_str()); }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;
  bool ok() const { return m_ok; }

 private:
  int m_category;
  std::string m_saved;
  bool m_ok = false;
};

}  // namespace test_support
