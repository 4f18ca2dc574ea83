// KCVersion: a four-part version number (major.minor.revision.build) with its text form
// and its two packed number forms.
#pragma once

#include <cstdint>
#include <string_view>

#include <basalt/formats/xmlable.hpp>
#include <basalt/text/legacy_fixed_string.hpp>

namespace kvKorvoV17_10_14 {

class KCVersion : public XML::KCXMLable {
 public:
  KCVersion() noexcept = default;
  KCVersion(std::uint32_t major_, std::uint32_t minor_, std::uint32_t revision_, std::uint32_t build_) noexcept
      : major{major_}, minor{minor_}, revision{revision_}, build{build_} {}
  explicit KCVersion(std::string_view text) { ReadFromString(text); }
  KCVersion(const KCVersion&) = default;
  KCVersion& operator=(const KCVersion&) = default;
  ~KCVersion() override = default;
  KCVersion& operator=(std::string_view text) {
    ReadFromString(text);
    return *this;
  }

  // Stored as the element text "major.minor.revision.build".
  void SerializeXML(XML::KCXMLSerializerBase& serializer) override;

  // "7" -> 7.0.0.0, "1.2x3" -> 1.2.0.0, "v1" -> 0.0.0.0: the numbers read before a
  // failure stay, the rest are 0.
  void ReadFromString(std::string_view text);

  // The first `parts` fields (at most 4) joined by "."; empty for 0.
  KCFixedString<63> GetString(unsigned parts = 4) const;

  bool Empty() const noexcept { return major == 0 && minor == 0 && revision == 0 && build == 0; }

  bool operator==(const KCVersion& other) const noexcept;
  bool operator<(const KCVersion& other) const noexcept;
  bool operator<=(const KCVersion& other) const noexcept { return *this < other || *this == other; }

  // a < b over the first `parts` fields only; major is always compared.
  static bool less(const KCVersion& a, const KCVersion& b, unsigned parts) noexcept;

  // major << 24 | minor << 16 | revision << 8 | build; fields above 255 spill upwards.
  std::uint32_t GetVersionAsBinaryNumber() const noexcept;
  // Each field from its byte of the number.
  void SetVersionFromBinaryNumber(std::uint32_t number) noexcept;
  // major << 16 | minor << 8 | revision.
  std::uint32_t GetVersionAsAUShellNumber() const noexcept;

  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t revision = 0;
  std::uint32_t build = 0;
};

}  // namespace kvKorvoV17_10_14
