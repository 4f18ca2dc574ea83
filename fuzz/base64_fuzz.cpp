// KCBase64 on arbitrary bytes: decoding any text is safe, and decoding the encoding of
// any data gives the data back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <basalt/text/base64.hpp>
#include <basalt/text/id16.hpp>

#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> decoded;
  KCBase64::Decode(data, size, decoded);
  // Every four characters of the alphabet give at most three bytes.
  dorvex_fuzz::Check(decoded.size() <= (size + 3) / 4 * 3, "decoded size bounded by the text");

  std::string encoded;
  KCBase64::Encode(data, size, encoded);
  std::vector<unsigned char> back;
  KCBase64::Decode(reinterpret_cast<const unsigned char*>(encoded.data()), encoded.size(), back);
  dorvex_fuzz::Check(back == std::vector<unsigned char>(data, data + size), "Decode(Encode(x)) == x");

  kvKorvoV17_10_14::KC16BytesID id;
  id.Decode(dorvex_fuzz::AsText(data, size));
  return 0;
}
