// The names a host program reaches in the global namespace, written with "::" and no
// using-directive: the older fixed strings and their append arguments, KCFourCC,
// KCBase64, KUValidatable, the geometry and colour values and the desktop dumps.
#include <basalt/basalt.hpp>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// 0 when every global name works as a host program uses it.
int UseGlobalNames() {
  ::KCFixedString<31> text("v");
  ::KCFixedStringBase& base = text;
  base << 1 << '.' << ::PDoubleWithPrecision(2.5, 1) << ' ' << ::KCFourCC("abcd");
  if (std::strcmp(text.c_str(), "v1.2.5 abcd") != 0) return 1;
  ::KCFixedString<63> stamp;
  stamp << ::PCurrentDateAndTime();
  if (stamp.size() != 24) return 2;

  // Found through the global KCFourCC by argument-dependent lookup.
  const ::KCFourCC code = OffsetOSTypeAlphanumerically(::KCFourCC("ab9z"), 3u, 1);
  if (code != ::KCFourCC("ab90")) return 3;

  std::string encoded;
  const unsigned char bytes[] = {'h', 'i'};
  ::KCBase64::Encode(bytes, sizeof bytes, encoded);
  std::vector<unsigned char> decoded;
  ::KCBase64::Decode(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), decoded);
  if (decoded != std::vector<unsigned char>(bytes, bytes + sizeof bytes)) return 4;

  const ::KUValidatable validatable;
  if (!validatable.IsUsable()) return 5;
  const ::KURect<int> rect{1, 2, 3, 4};
  const ::KCSize2D<double> size{2.0, 3.0};
  const ::KCPoint2D<short> point{5, 6};
  const ::KCRGBAColor color{1, 2, 3, 4};
  if (rect.right != 4 || size.height != 3.0 || point.y != 6 || color.alpha != 4) return 6;
  // Compiled, not called: it writes to the desktop.
  [[maybe_unused]] int (*const dump)(const kvKorvoV17_10_14::Utils::KCStMemObj&, std::string_view, std::string_view) =
      ::write_memobj_to_desktop;
  return 0;
}
