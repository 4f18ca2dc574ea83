#include <basalt/text/base64.hpp>

#include <array>
#include <cstdint>

namespace kvKorvoV17_10_14 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kBytesPerLine = 57;

// Value of each alphabet byte; "=" is kept as a character (it decides the group's length)
// and worth 0; every other byte is dropped.
constexpr std::int8_t kDropped = -1;
constexpr std::int8_t kPad = -2;

constexpr std::array<std::int8_t, 256> MakeDecodeTable() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = kDropped;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  table['='] = kPad;
  return table;
}

constexpr auto kDecode = MakeDecodeTable();

}  // namespace

void KCBase64::Encode(const unsigned char* data, std::size_t size, std::string& out) {
  if (data == nullptr || size == 0) return;
  const std::size_t groups = (size + 2) / 3;
  const std::size_t lineFeeds = (size + kBytesPerLine - 1) / kBytesPerLine;
  const std::size_t start = out.size();
  out.resize(start + groups * 4 + lineFeeds);
  char* o = out.data() + start;

  for (std::size_t offset = 0; offset < size; offset += 3) {
    const std::size_t left = size - offset;
    const std::uint32_t b0 = data[offset];
    const std::uint32_t b1 = left > 1 ? data[offset + 1] : 0;
    const std::uint32_t b2 = left > 2 ? data[offset + 2] : 0;
    const std::uint32_t triple = (b0 << 16) | (b1 << 8) | b2;
    o[0] = kAlphabet[(triple >> 18) & 0x3F];
    o[1] = kAlphabet[(triple >> 12) & 0x3F];
    o[2] = left > 1 ? kAlphabet[(triple >> 6) & 0x3F] : '=';
    o[3] = left > 2 ? kAlphabet[triple & 0x3F] : '=';
    o += 4;
    if (offset % kBytesPerLine == 0) *o++ = '\n';
  }
}

void KCBase64::Decode(const unsigned char* text, std::size_t size, std::vector<unsigned char>& out) {
  if (text == nullptr || size == 0) return;
  // Room for the longest result, cut back to what was written at the end.
  const std::size_t start = out.size();
  out.resize(start + (size + 3) / 4 * 3);
  unsigned char* o = out.data() + start;

  std::int8_t group[4];
  int filled = 0;
  auto flush = [&o, &group]() {
    auto value = [](std::int8_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
    const std::uint32_t triple =
        (value(group[0]) << 18) | (value(group[1]) << 12) | (value(group[2]) << 6) | value(group[3]);
    *o++ = static_cast<unsigned char>(triple >> 16);
    if (group[2] != kPad) *o++ = static_cast<unsigned char>(triple >> 8);
    if (group[3] != kPad) *o++ = static_cast<unsigned char>(triple);
  };

  for (std::size_t i = 0; i < size; ++i) {
    // Whole groups of four plain alphabet characters, the bulk of any text, go in one step.
    while (filled == 0 && size - i >= 4) {
      const std::int8_t v0 = kDecode[text[i]], v1 = kDecode[text[i + 1]];
      const std::int8_t v2 = kDecode[text[i + 2]], v3 = kDecode[text[i + 3]];
      if ((v0 | v1 | v2 | v3) < 0) break;
      const std::uint32_t triple = (static_cast<std::uint32_t>(v0) << 18) | (static_cast<std::uint32_t>(v1) << 12) |
                                   (static_cast<std::uint32_t>(v2) << 6) | static_cast<std::uint32_t>(v3);
      o[0] = static_cast<unsigned char>(triple >> 16);
      o[1] = static_cast<unsigned char>(triple >> 8);
      o[2] = static_cast<unsigned char>(triple);
      o += 3;
      i += 4;
    }
    if (i >= size) break;
    const std::int8_t v = kDecode[text[i]];
    if (v == kDropped) continue;
    group[filled++] = v;
    if (filled == 4) {
      flush();
      filled = 0;
    }
  }
  if (filled > 0) {
    // Missing characters of the last group count as "A".
    for (; filled < 4; ++filled) group[filled] = 0;
    flush();
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace kvKorvoV17_10_14
