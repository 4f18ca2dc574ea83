// The geometry and colour values that the XML helpers store: plain structures, reachable
// from the library namespace and from the global namespace alike.
#pragma once

#include <cstdint>

namespace kvKorvoV17_10_14 {

// Instantiated for short, int and double.
template <typename T>
struct KURect {
  T top{};
  T left{};
  T bottom{};
  T right{};
  friend bool operator==(const KURect&, const KURect&) = default;
};

// Instantiated for unsigned short, unsigned int, int and double.
template <typename T>
struct KCSize2D {
  T width{};
  T height{};
  friend bool operator==(const KCSize2D&, const KCSize2D&) = default;
};

// Instantiated for unsigned short, short, int, float and double.
template <typename T>
struct KCPoint2D {
  T x{};
  T y{};
  friend bool operator==(const KCPoint2D&, const KCPoint2D&) = default;
};

struct KCRGBAColor {
  std::uint8_t red{};
  std::uint8_t green{};
  std::uint8_t blue{};
  std::uint8_t alpha{};
  friend bool operator==(const KCRGBAColor&, const KCRGBAColor&) = default;
};

}  // namespace kvKorvoV17_10_14

using kvKorvoV17_10_14::KCPoint2D;
using kvKorvoV17_10_14::KCRGBAColor;
using kvKorvoV17_10_14::KCSize2D;
using kvKorvoV17_10_14::KURect;
