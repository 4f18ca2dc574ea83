// KCBase64 and KC16BytesID on arbitrary bytes. The library's coder works on tables and
// whole words; the plain coder below, written from the format's rules one character at a
// time, is the oracle for both directions: decoding any text, and encoding any data with
// its line feeds. Decoding the encoding gives the data back, and the identifier's forms
// agree with the coder's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <basalt/text/base64.hpp>
#include <basalt/text/id16.hpp>

#include "fuzz_input.hpp"

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet and "=" dropped, the last group completed with "A", each
// group three bytes less one for each "=" in its third and fourth place.
std::vector<unsigned char> PlainDecode(std::string_view text) {
  std::string kept;
  for (const char c : text)
    if (c == '=' || kAlphabet.find(c) != std::string_view::npos) kept.push_back(c);
  while (kept.size() % 4 != 0) kept.push_back('A');
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i < kept.size(); i += 4) {
    unsigned bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t value = kept[i + k] == '=' ? 0 : kAlphabet.find(kept[i + k]);
      bits = bits << 6 | static_cast<unsigned>(value);
    }
    out.push_back(static_cast<unsigned char>(bits >> 16));
    if (kept[i + 2] != '=') out.push_back(static_cast<unsigned char>(bits >> 8));
    if (kept[i + 3] != '=') out.push_back(static_cast<unsigned char>(bits));
  }
  return out;
}

// Groups of three bytes, "=" for the missing ones of the last, and a line feed after the
// group that starts at every offset divisible by 57.
std::string PlainEncode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    const std::size_t n = size - i < 3 ? size - i : 3;
    unsigned bits = 0;
    for (std::size_t k = 0; k < 3; ++k) bits = bits << 8 | (k < n ? data[i + k] : 0u);
    for (std::size_t k = 0; k < 4; ++k) out.push_back(k <= n ? kAlphabet[(bits >> (18 - 6 * k)) & 63] : '=');
    if (i % 57 == 0) out.push_back('\n');
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dorvex_fuzz::Check;
  const std::string_view text = dorvex_fuzz::AsText(data, size);

  std::vector<unsigned char> decoded = {0x5A};  // Decode appends
  KCBase64::Decode(data, size, decoded);
  std::vector<unsigned char> expected = PlainDecode(text);
  expected.insert(expected.begin(), 0x5A);
  Check(decoded == expected, "Decode reads the text as the format's rules do");

  std::string encoded = "x";  // Encode appends
  KCBase64::Encode(data, size, encoded);
  Check(encoded == "x" + PlainEncode(data, size), "Encode writes the format's text and line feeds");
  std::vector<unsigned char> back;
  KCBase64::Decode(reinterpret_cast<const unsigned char*>(encoded.data()) + 1, encoded.size() - 1, back);
  Check(back == std::vector<unsigned char>(data, data + size), "Decode(Encode(x)) == x");

  // The identifier takes the first 16 decoded bytes, zeros after a shorter text.
  namespace k = kvKorvoV17_10_14;
  k::KC16BytesID id;
  id.Decode(text);
  std::vector<unsigned char> first(expected.begin() + 1, expected.end());
  first.resize(k::KC16BytesID::kSize, 0);
  Check(std::vector<unsigned char>(id.data(), id.data() + k::KC16BytesID::kSize) == first,
        "KC16BytesID::Decode keeps the first 16 decoded bytes");
  Check(id.IsDefault() == (first == std::vector<unsigned char>(k::KC16BytesID::kSize, 0)), "IsDefault: all zero");
  k::KC16BytesID again;
  again.Decode(id.Encode());
  Check(again == id && id.Encode() == PlainEncode(id.data(), k::KC16BytesID::kSize),
        "an identifier's text reads back as the identifier");
  return 0;
}
