// KCBase64: the standard base64 alphabet with "=" padding, as used for identifiers in XML.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kvKorvoV17_10_14 {

class KCBase64 {
 public:
  // Appends the base64 form of `size` bytes to `out`. A line feed follows the output of every
  // three-byte group that starts at an input offset divisible by 57: after the first four
  // characters, then after every further 76.
  static void Encode(const unsigned char* data, std::size_t size, std::string& out);

  // Appends the decoded bytes to `out`. Characters outside the alphabet and "=" are dropped;
  // a short last group is completed with "A".
  static void Decode(const unsigned char* text, std::size_t size, std::vector<unsigned char>& out);
};

}  // namespace kvKorvoV17_10_14

// A global name for host programs.
using kvKorvoV17_10_14::KCBase64;
