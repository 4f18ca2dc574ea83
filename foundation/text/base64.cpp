#include <basalt/text/base64.hpp>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace kvKorvoV17_10_14 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::size_t kBytesPerLine = 57;
constexpr std::size_t kCharsPerLine = kBytesPerLine / 3 * 4;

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

// Every 12 bits of input as their two characters: a group of three bytes is two look-ups.
constexpr std::array<char, 8192> MakePairTable() {
  std::array<char, 8192> table{};
  for (std::size_t i = 0; i < 4096; ++i) {
    table[2 * i] = kAlphabet[i >> 6];
    table[2 * i + 1] = kAlphabet[i & 0x3F];
  }
  return table;
}

constexpr auto kPairs = MakePairTable();

// Four characters of a group decode to three bytes b0 b1 b2 = b0 | b1 << 8 | b2 << 16. Each
// table holds, for one position in the group, the bits of every alphabet byte already in
// their place in that word; any other byte, "=" included, sets the top byte, so one test
// tells a plain group from one the careful path must take.
constexpr std::uint32_t kNotPlain = 0xFF000000;

constexpr std::array<std::array<std::uint32_t, 256>, 4> MakePlacedTables() {
  std::array<std::array<std::uint32_t, 256>, 4> tables{};
  for (auto& table : tables)
    for (auto& v : table) v = kNotPlain;
  for (std::uint32_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(kAlphabet[i]);
    tables[0][c] = i << 2;
    tables[1][c] = (i >> 4) | ((i & 0xF) << 12);
    tables[2][c] = ((i >> 2) << 8) | ((i & 0x3) << 22);
    tables[3][c] = i << 16;
  }
  return tables;
}

constexpr auto kPlaced = MakePlacedTables();

// Byte k, in memory order, of a word loaded from memory.
template <typename Word>
constexpr unsigned ByteAt(Word word, unsigned k) noexcept {
  const unsigned shift = std::endian::native == std::endian::little ? 8 * k : 8 * (sizeof(Word) - 1 - k);
  return static_cast<unsigned>(word >> shift) & 0xFF;
}

template <typename Word>
Word Load(const unsigned char* p) noexcept {
  Word word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The two characters of a 12-bit value.
inline std::uint16_t Pair(std::uint32_t twelveBits) noexcept {
  std::uint16_t pair;
  std::memcpy(&pair, &kPairs[2 * twelveBits], 2);
  return pair;
}

// Character pairs in one word, the first pair first in memory.
template <typename Word>
Word PlacePairs(std::initializer_list<std::uint16_t> pairs) noexcept {
  Word chars = 0;
  unsigned k = 0;
  for (const std::uint16_t pair : pairs) {
    const unsigned shift = std::endian::native == std::endian::little ? 16 * k : 16 * (sizeof(Word) / 2 - 1 - k);
    chars |= static_cast<Word>(pair) << shift;
    ++k;
  }
  return chars;
}

// Three whole bytes as four characters.
inline char* EncodeGroup(const unsigned char* in, char* o) noexcept {
  const std::uint32_t triple = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
  const auto chars = PlacePairs<std::uint32_t>({Pair(triple >> 12), Pair(triple & 0xFFF)});
  std::memcpy(o, &chars, 4);
  return o + 4;
}

// Six whole bytes as eight characters, read with one load of eight bytes: the caller
// makes sure the two bytes after them exist.
inline char* EncodeTwoGroups(const unsigned char* in, char* o) noexcept {
  const auto word = Load<std::uint64_t>(in);
  std::uint64_t bits = 0;  // the first six bytes in reading order, most significant first
  for (unsigned k = 0; k < 6; ++k) bits = (bits << 8) | ByteAt(word, k);
  const auto chars = PlacePairs<std::uint64_t>(
      {Pair(static_cast<std::uint32_t>(bits >> 36)), Pair(static_cast<std::uint32_t>(bits >> 24) & 0xFFF),
       Pair(static_cast<std::uint32_t>(bits >> 12) & 0xFFF), Pair(static_cast<std::uint32_t>(bits) & 0xFFF)});
  std::memcpy(o, &chars, 8);
  return o + 8;
}

// The last one or two bytes, completed with "=".
inline char* EncodeShortGroup(const unsigned char* in, std::size_t left, char* o) noexcept {
  const std::uint32_t b0 = in[0];
  const std::uint32_t b1 = left > 1 ? in[1] : 0;
  o[0] = kAlphabet[b0 >> 2];
  o[1] = kAlphabet[((b0 & 0x3) << 4) | (b1 >> 4)];
  o[2] = left > 1 ? kAlphabet[(b1 & 0xF) << 2] : '=';
  o[3] = '=';
  return o + 4;
}

// Four plain characters (no "=", nothing to drop) as their word of three bytes, or a word
// with kNotPlain set.
inline std::uint32_t DecodeGroup(const unsigned char* in) noexcept {
  const auto chars = Load<std::uint32_t>(in);
  return kPlaced[0][ByteAt(chars, 0)] | kPlaced[1][ByteAt(chars, 1)] | kPlaced[2][ByteAt(chars, 2)] |
         kPlaced[3][ByteAt(chars, 3)];
}

// The same for eight characters read at once, as two words.
inline void DecodeTwoGroups(const unsigned char* in, std::uint32_t& first, std::uint32_t& second) noexcept {
  const auto chars = Load<std::uint64_t>(in);
  first = kPlaced[0][ByteAt(chars, 0)] | kPlaced[1][ByteAt(chars, 1)] | kPlaced[2][ByteAt(chars, 2)] |
          kPlaced[3][ByteAt(chars, 3)];
  second = kPlaced[0][ByteAt(chars, 4)] | kPlaced[1][ByteAt(chars, 5)] | kPlaced[2][ByteAt(chars, 6)] |
           kPlaced[3][ByteAt(chars, 7)];
}

// Stores the three bytes of a word from DecodeGroup. The output has room for one byte
// more than the group (see Decode), so a little-endian machine writes the whole word.
inline unsigned char* StoreGroup(std::uint32_t word, unsigned char* o) noexcept {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(o, &word, 4);
    return o + 3;
  }
  o[0] = static_cast<unsigned char>(word);
  o[1] = static_cast<unsigned char>(word >> 8);
  o[2] = static_cast<unsigned char>(word >> 16);
  return o + 3;
}

// A group gathered character by character, "=" marking the bytes it lacks. The output
// pointer is passed by value: a reference to it would make every byte stored a possible
// change of the pointer itself.
unsigned char* FlushGroup(const std::int8_t (&group)[4], unsigned char* o) noexcept {
  auto value = [](std::int8_t v) { return static_cast<std::uint32_t>(v < 0 ? 0 : v); };
  const std::uint32_t triple =
      (value(group[0]) << 18) | (value(group[1]) << 12) | (value(group[2]) << 6) | value(group[3]);
  *o++ = static_cast<unsigned char>(triple >> 16);
  if (group[2] != kPad) *o++ = static_cast<unsigned char>(triple >> 8);
  if (group[3] != kPad) *o++ = static_cast<unsigned char>(triple);
  return o;
}

}  // namespace

void KCBase64::Encode(const unsigned char* data, std::size_t size, std::string& out) {
  if (data == nullptr || size == 0) return;
  const std::size_t groups = (size + 2) / 3;
  const std::size_t lineFeeds = (size + kBytesPerLine - 1) / kBytesPerLine;
  const std::size_t start = out.size();
  out.resize(start + groups * 4 + lineFeeds);
  char* o = out.data() + start;

  // The group at offset 0 ends a line of its own; from offset 3 on, each line holds the 19
  // groups up to and including the one that starts at the next multiple of 57.
  if (size < 3) {
    o = EncodeShortGroup(data, size, o);
    *o = '\n';
    return;
  }
  o = EncodeGroup(data, o);
  *o++ = '\n';
  std::size_t offset = 3;
  for (; size - offset >= kBytesPerLine; offset += kBytesPerLine) {
    // Nine pairs of groups read inside the line, then its last group.
    for (std::size_t g = 0; g < kBytesPerLine - 3; g += 6) o = EncodeTwoGroups(data + offset + g, o);
    o = EncodeGroup(data + offset + kBytesPerLine - 3, o);
    *o++ = '\n';
  }
  const std::size_t rest = size - offset;
  const std::size_t whole = rest - rest % 3;
  for (std::size_t g = 0; g < whole; g += 3) o = EncodeGroup(data + offset + g, o);
  if (rest % 3 != 0) o = EncodeShortGroup(data + offset + whole, rest % 3, o);
  // A last group at offset + 54 starts at a multiple of 57.
  if (rest > kBytesPerLine - 3) *o = '\n';
}

void KCBase64::Decode(const unsigned char* text, std::size_t size, std::vector<unsigned char>& out) {
  if (text == nullptr || size == 0) return;
  // Room for the longest result and the spare byte of StoreGroup's last word, cut back to
  // what was written at the end. While four characters are left, at least three bytes and
  // the spare one are free.
  const std::size_t start = out.size();
  out.resize(start + (size + 3) / 4 * 3 + 1);
  unsigned char* o = out.data() + start;

  std::int8_t group[4];
  int filled = 0;

  for (std::size_t i = 0; i < size; ++i) {
    // Whole lines as Encode writes them, 76 plain characters and a line feed, go without a
    // test per group. A line that is not plain after all is left to the loops below; what
    // it wrote lies past `o` and is overwritten or cut off.
    while (filled == 0 && size - i > kCharsPerLine && text[i + kCharsPerLine] == '\n') {
      std::uint32_t seen = 0;
      unsigned char* p = o;
      for (std::size_t g = 0; g + 8 <= kCharsPerLine; g += 8) {
        std::uint32_t w0, w1;
        DecodeTwoGroups(text + i + g, w0, w1);
        seen |= w0 | w1;
        p = StoreGroup(w1, StoreGroup(w0, p));
      }
      const std::uint32_t last = DecodeGroup(text + i + kCharsPerLine - 4);
      seen |= last;
      p = StoreGroup(last, p);
      if ((seen & kNotPlain) != 0) break;
      o = p;
      i += kCharsPerLine + 1;
    }
    // Whole groups of four plain alphabet characters, the bulk of any text, go in one step,
    // two at a time where they can.
    while (filled == 0 && size - i >= 8) {
      std::uint32_t w0, w1;
      DecodeTwoGroups(text + i, w0, w1);
      if (((w0 | w1) & kNotPlain) != 0) break;
      o = StoreGroup(w1, StoreGroup(w0, o));
      i += 8;
    }
    while (filled == 0 && size - i >= 4) {
      const std::uint32_t w = DecodeGroup(text + i);
      if ((w & kNotPlain) != 0) break;
      o = StoreGroup(w, o);
      i += 4;
    }
    if (i >= size) break;
    const std::int8_t v = kDecode[text[i]];
    if (v == kDropped) continue;
    group[filled++] = v;
    if (filled == 4) {
      o = FlushGroup(group, o);
      filled = 0;
    }
  }
  if (filled > 0) {
    // Missing characters of the last group count as "A".
    for (; filled < 4; ++filled) group[filled] = 0;
    o = FlushGroup(group, o);
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
}

}  // namespace kvKorvoV17_10_14
