#include <basalt/text/text_helpers.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include <basalt/text/conversions.hpp>

namespace kvKorvoV17_10_14 {
namespace {

bool IsSpace(char c) noexcept { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
char Upper(char c) noexcept { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
char Lower(char c) noexcept { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Digit runs where either starts with "0": digit by digit from the left, as fractions.
// Equal runs are identical, and every later position inside them would compare equal again,
// so on 0 both pointers are moved past them.
int CompareLeftAligned(const char*& a, const char*& b) noexcept {
  const char* pa = a;
  const char* pb = b;
  for (;; ++pa, ++pb) {
    const bool da = IsDigit(*pa), db = IsDigit(*pb);
    if (!da && !db) {
      a = pa;
      b = pb;
      return 0;
    }
    if (!da) return -1;
    if (!db) return 1;
    if (*pa != *pb) return *pa < *pb ? -1 : 1;
  }
}

// Integer runs: the longer is larger; of equal lengths the first differing digit decides.
int CompareRightAligned(const char*& a, const char*& b) noexcept {
  const char* pa = a;
  const char* pb = b;
  int bias = 0;
  for (;; ++pa, ++pb) {
    const bool da = IsDigit(*pa), db = IsDigit(*pb);
    if (!da && !db) {
      if (bias == 0) {
        a = pa;
        b = pb;
      }
      return bias;
    }
    if (!da) return -1;
    if (!db) return 1;
    if (bias == 0 && *pa != *pb) bias = *pa < *pb ? -1 : 1;
  }
}

// One body for both overloads: editing a copy cut to `capacity` and writing it back.
bool MakeUnique(std::string& name, std::size_t capacity, const std::vector<std::string_view>& existing,
                bool countUpDigitsOnly) {
  auto taken = [&existing](std::string_view candidate) {
    return std::find(existing.begin(), existing.end(), candidate) != existing.end();
  };
  if (name.size() > capacity) name.resize(capacity);
  bool changed = false;
  // Every round starts on a taken name, so more rounds than taken names means the
  // capacity cut has sent the candidates round in a circle.
  for (std::size_t round = 0; round <= existing.size() && taken(name); ++round) {
    changed = true;
    const std::size_t lastNonDigit = name.find_last_not_of("0123456789");
    const std::size_t digitsAt = lastNonDigit == std::string::npos ? 0 : lastNonDigit + 1;
    const bool hasNumber = digitsAt < name.size() && (lastNonDigit != std::string::npos || countUpDigitsOnly);
    if (hasNumber) {
      const long long number = KUAtol(name.c_str() + digitsAt);
      name.resize(digitsAt);
      name += std::to_string(number + 1);
    } else {
      name += " 1";
    }
    if (name.size() > capacity) name.resize(capacity);
  }
  return changed;
}

bool IsPrintableAscii(char c) noexcept {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x20 && u <= 0x7E;
}

// The comparison step by step from a and b on; the front of strcmp_natural_order hands
// over here whenever its shortcuts do not decide.
template <typename Space>
int CompareNaturalFrom(const char* a, const char* b, bool caseSensitive, Space IsSpace) noexcept {
  for (;;) {
    // Equal bytes other than digits advance together: for blanks that is the same as
    // skipping them on both sides, and it spares the classification on common prefixes.
    if (*a == *b && *a != '\0' && !IsDigit(*a)) {
      ++a;
      ++b;
      continue;
    }
    while (IsSpace(*a)) ++a;
    while (IsSpace(*b)) ++b;
    if (IsDigit(*a) && IsDigit(*b)) {
      const int result = (*a == '0' || *b == '0') ? CompareLeftAligned(a, b) : CompareRightAligned(a, b);
      if (result != 0) return result;
      continue;
    }
    char ca = *a, cb = *b;
    if (ca == '\0' && cb == '\0') return 0;
    if (!caseSensitive) {
      ca = Upper(ca);
      cb = Upper(cb);
    }
    const auto sa = static_cast<signed char>(ca), sb = static_cast<signed char>(cb);
    if (sa < sb) return -1;
    if (sa > sb) return 1;
    ++a;
    ++b;
  }
}

}  // namespace

int strcmp_natural_order(const char* a, const char* b, bool caseSensitive) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  // Equal bytes compare equal whatever they are, so the common prefix is skipped first,
  // noting where the digit run it ends in (if any) began: the comparison would have
  // reached that run's start with both texts in step.
  std::size_t k = 0, run = 0;
  for (;; ++k) {
    const char c = a[k];
    if (c != b[k] || c == '\0') break;
    run = IsDigit(c) ? run : k + 1;
  }
  const char ca = a[k], cb = b[k];
  if (ca == cb) return 0;
  const bool da = IsDigit(ca), db = IsDigit(cb);
  if ((da && db) || ((da || db) && run < k)) {
    // Inside digit runs that agree up to here, the first difference decides: one run ends
    // first (it is smaller), or two digits differ; in integer runs a longer run still wins.
    if (!da) return -1;
    if (!db) return 1;
    const int difference = ca < cb ? -1 : 1;
    if (a[run] == '0' || b[run] == '0') return difference;
    for (std::size_t i = k + 1;; ++i) {
      const bool ea = !IsDigit(a[i]), eb = !IsDigit(b[i]);
      if (ea || eb) return ea == eb ? difference : (ea ? -1 : 1);
    }
  }
#ifdef __GLIBC__
  // glibc's own isspace, read from its per-thread table once per call instead of once per byte.
  const unsigned short* const ctype = *__ctype_b_loc();
  auto IsSpace = [ctype](char c) { return (ctype[static_cast<unsigned char>(c)] & _ISspace) != 0; };
#else
  auto IsSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
#endif
  if (!da && !db && !IsSpace(ca) && !IsSpace(cb)) {
    // Two different characters outside digit runs and white space.
    const char ua = caseSensitive ? ca : Upper(ca), ub = caseSensitive ? cb : Upper(cb);
    const auto sa = static_cast<signed char>(ua), sb = static_cast<signed char>(ub);
    if (sa != sb) return sa < sb ? -1 : 1;
  }
  return CompareNaturalFrom(a + k, b + k, caseSensitive, IsSpace);
}

bool CreateNextUniqueName(std::string_view base, fstr::fstring_ref_base<char> out,
                          std::vector<std::string_view>& existing) {
  std::string name(base);
  const bool changed = MakeUnique(name, out.capacity(), existing, false);
  out.assign(name);
  return changed;
}

bool CreateNextUniqueName(KCFixedStringBase& name, std::vector<std::string_view>& existing) {
  std::string work(static_cast<std::string_view>(name));
  const bool changed = MakeUnique(work, name.capacity(), existing, true);
  if (changed) name = work.c_str();
  return changed;
}

bool IsValidGUID(std::string_view text) {
  static const std::regex guid("[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}");
  // Anything else cannot match; checked first so a long text never reaches the matcher.
  if (text.size() != 36) return false;
  return std::regex_match(text.begin(), text.end(), guid);
}

bool KUIsAcceptableCharacters(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(), IsPrintableAscii);
}

void append_random_chars(fstr::fstring_ref_base<char> text, std::size_t count) {
  static constexpr char kChars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  const std::size_t n = std::min(count, text.capacity() - text.size());
  for (std::size_t i = 0; i < n; ++i) text.push_back(kChars[std::rand() % 62]);
}

// The two edits below are written out rather than run through std::regex: the library's
// matcher recurses once per character and overflows the stack on long texts. The results
// are those of "\\s+$" and "\\([^()]*\\)" replaced by nothing.
void RegexRightTrim(std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && IsSpace(text[end - 1])) --end;
  text.resize(end);
}

void RemoveTextBetweenParenthesis(std::string& text) {
  std::string result;
  result.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '(') {
      const std::size_t close = text.find_first_of("()", i + 1);
      if (close != std::string::npos && text[close] == ')') {
        i = close + 1;
        continue;
      }
    }
    result.push_back(text[i++]);
  }
  text.swap(result);
}

void RemoveTextBetweenParenthesis(fstr::fstring_ref_base<char> text) {
  const std::string_view view(text);
  const std::size_t open = view.find('(');
  if (open == std::string_view::npos) return;
  const std::size_t close = view.find(')', open + 1);
  if (close == std::string_view::npos) return;
  text.erase(open, close - open + 1);
}

void replace_all(KCFixedStringBase& name, const char* from, const char* to) {
  if (from == nullptr || *from == '\0') return;
  const std::string_view pattern(from);
  const std::string_view replacement = to != nullptr ? std::string_view(to) : std::string_view();
  const std::string_view text(name);
  std::size_t hit = text.find(pattern);
  if (hit == std::string_view::npos) return;
  std::string result;
  std::size_t position = 0;
  for (; hit != std::string_view::npos; hit = text.find(pattern, position)) {
    result.append(text.substr(position, hit - position));
    result.append(replacement);
    position = hit + pattern.size();
  }
  result.append(text.substr(position));
  name = result.c_str();
}

void replace_all_case_insensitive(KCFixedStringBase& name, const char* from, const char* to) {
  if (from == nullptr || *from == '\0') return;
  auto lowered = [](std::string_view s) {
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    return lower;
  };
  const std::string replacement = to != nullptr ? std::string(to) : std::string();
  const std::string lowerPattern = lowered(from);
  const std::string lowerReplacement = lowered(replacement);
  std::string work(static_cast<std::string_view>(name));
  std::string lowerWork = lowered(work);
  bool changed = false;
  for (std::size_t hit = lowerWork.find(lowerPattern); hit != std::string::npos;
       hit = lowerWork.find(lowerPattern, hit + replacement.size())) {
    work.replace(hit, lowerPattern.size(), replacement);
    // Only the replaced range changes in the lower-case copy.
    lowerWork.replace(hit, lowerPattern.size(), lowerReplacement);
    changed = true;
  }
  if (changed) name = work.c_str();
}

}  // namespace kvKorvoV17_10_14
