#include <basalt/text/id16.hpp>

#include <gtest/gtest.h>

#include <string>

using namespace kvKorvoV17_10_14;

namespace {

TEST(KC16BytesID, RawBytesComparisonAndForms) {
  const char raw[16] = {'\x00', '\x01', '\x7F', '\x80', '\xFF', 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, '\x10'};
  const KC16BytesID id(raw);
  EXPECT_FALSE(id.IsDefault());
  EXPECT_TRUE(KC16BytesID().IsDefault());
  EXPECT_TRUE(KC16BytesID(static_cast<const char*>(nullptr)).IsDefault());

  fstr::fstring_base<63, char> hex("id:");
  id.appendHexString(hex);
  EXPECT_EQ(std::string_view(hex),
            "id:00017F80FF61626300000000000000"
            "10");
  fstr::fstring_base<10, char> small;
  id.appendHexString(small);
  EXPECT_EQ(std::string_view(small), "00017F80FF");

  const std::string text = id.Encode();
  EXPECT_EQ(text.size(), 25u);
  EXPECT_EQ(text[4], '\n');
  EXPECT_EQ(text.substr(23), "==");
  KC16BytesID back;
  back.Decode(text);
  EXPECT_EQ(back, id);

  char high[16] = {};
  high[0] = '\x80';
  char low[16] = {};
  low[15] = '\x7F';
  EXPECT_TRUE(KC16BytesID(low) < KC16BytesID(high));  // unsigned, first byte first
  EXPECT_FALSE(KC16BytesID(high) < KC16BytesID(low));
  KC16BytesID cleared(raw);
  cleared.clear();
  EXPECT_TRUE(cleared.IsDefault());
}

TEST(KC16BytesID, DecodeTakesAtMostSixteenBytes) {
  KC16BytesID id;
  id.Decode("AAECAwQFBgcICQoLDA0ODw==");  // 24 characters, exactly 16 bytes
  for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(id.data()[i], i);

  id.Decode("AQID");  // three bytes: the rest stay 0
  EXPECT_EQ(id.data()[2], 3);
  EXPECT_EQ(id.data()[3], 0);
  EXPECT_EQ(id.data()[15], 0);

  id.Decode("AAECAwQFBgcICQoLDA0ODxAREhM=");  // 20 bytes, cut at 16
  EXPECT_EQ(id.data()[15], 15);
  id.Decode("");
  EXPECT_TRUE(id.IsDefault());
}

}  // namespace
