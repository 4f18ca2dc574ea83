/*
 * Converts a four-field version to and from text, XML element content and a packed number, and
 * compares versions from the major field down. XML goes through the same formatting and parsing as
 * plain text.
 */
#include <basalt/text/version.hpp>

#include <sstream>
#include <string>

namespace kvKorvoV17_10_14 {

void KCVersion::ReadFromString(std::string_view text) {
  major = minor = revision = build = 0;
  std::istringstream in{std::string(text)};
  std::uint32_t* const fields[] = {&major, &minor, &revision, &build};
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned value = 0;
    // A number too large for the type fails as well: "1.99999999999.3" gives 1.0.0.0.
    if (!(in >> value)) return;  // the failed field stays 0
    *fields[i] = value;
    const auto next = in.peek();
    // After major only a "." lets the parse go on; later fields may also end the text.
    if (next != '.' && (i == 0 || next != std::char_traits<char>::eof())) return;
    // Consumes the dot. At the end of the text it fails the stream instead, so the next extraction
    // stops the loop.
    in.get();
  }
}

void KCVersion::SerializeXML(XML::KCXMLSerializerBase& serializer) {
  // A reader leaves the text as it was when it finds nothing, so the version stays too.
  KCFixedString<63> text = GetString(4);
  serializer.element_content(text);
  if (serializer.is_reading) ReadFromString(text);
}

KCFixedString<63> KCVersion::GetString(unsigned parts) const {
  KCFixedString<63> text;
  const std::uint32_t fields[] = {major, minor, revision, build};
  // The second bound keeps a larger `parts` inside the array.
  for (unsigned i = 0; i < parts && i < 4; ++i) {
    if (i > 0) text << '.';
    text << fields[i];
  }
  return text;
}

bool KCVersion::operator==(const KCVersion& other) const noexcept {
  return major == other.major && minor == other.minor && revision == other.revision && build == other.build;
}

bool KCVersion::operator<(const KCVersion& other) const noexcept { return less(*this, other, 4); }

bool KCVersion::less(const KCVersion& a, const KCVersion& b, unsigned parts) noexcept {
  const std::uint32_t left[] = {a.major, a.minor, a.revision, a.build};
  const std::uint32_t right[] = {b.major, b.minor, b.revision, b.build};
  // Clamped to 1..4: comparing 1.2 with 1.3 gives false for one part and true for two.
  const unsigned compared = parts == 0 ? 1 : (parts > 4 ? 4 : parts);
  for (unsigned i = 0; i < compared; ++i)
    if (left[i] != right[i]) return left[i] < right[i];
  return false;
}

std::uint32_t KCVersion::GetVersionAsBinaryNumber() const noexcept {
  return (major << 24) | (minor << 16) | (revision << 8) | build;
}

void KCVersion::SetVersionFromBinaryNumber(std::uint32_t number) noexcept {
  major = (number >> 24) & 0xFFu;
  minor = (number >> 16) & 0xFFu;
  revision = (number >> 8) & 0xFFu;
  build = number & 0xFFu;
}

// Build is left out, so versions differing only there share a number; 1.2.3 gives 0x010203.
std::uint32_t KCVersion::GetVersionAsAUShellNumber() const noexcept { return (major << 16) | (minor << 8) | revision; }

}  // namespace kvKorvoV17_10_14
