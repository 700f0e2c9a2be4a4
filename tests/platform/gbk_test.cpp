#include <gtest/gtest.h>

#include "platform/gbk.h"
#include "platform/gbk_codec.h"
#include "support/gbk_bytes.h"

TEST(Gbk, RoundTripsValidAndInvalidBytes) {
  const Text cases[] = {
      Text(),
      "ISBN 7-111"_gbk,
      gbk("审核状态"),
      "\xD0\x5C\xB1\x5C"_gbk,
      "\x81"_gbk,  // a lead byte at the end
      "\x81\x20"
      "abc"_gbk,           // a lead byte before a byte that cannot follow it
      "\xFF\x80\xA1"_gbk,  // bytes that start no GBK character
      gbk("书") + "\xFF"_gbk + gbk("名"),
  };
  for (const Text& bytes : cases) {
    auto back = encodeGbk(decodeGbk(bytes));
    ASSERT_TRUE(back) << bytes;
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Gbk, DecodesToTheCharactersShown) {
  EXPECT_EQ(decodeGbk("\xC9\xF3\xBA\xCB"_gbk), QString::fromUtf8("审核"));
  EXPECT_EQ(decodeGbk(gbk("ＩＳＢＮ 、（")), QString::fromUtf8("ＩＳＢＮ 、（"));
}

TEST(Gbk, RefusesCharactersGbkCannotHold) {
  for (const char* s : {"emoji \xF0\x9F\x98\x80", "한국어", "\xE2\x82\xB9"})
    EXPECT_FALSE(encodeGbk(QString::fromUtf8(s))) << s;
  EXPECT_TRUE(encodeGbk(QString::fromUtf8("繁體字")));
}

// A failing test shows a Text's bytes, then what they read as: '?' for a byte that is no GBK.
TEST(Gbk, ATextPrintsItsBytesAndItsReading) {
  const struct {
    Text text;
    std::string shown;
  } cases[] = {
      {"plain"_gbk, "\"plain\""},
      {gbk("书名") + "\xFF"_gbk + gbk("号"),
       "\"\\xCA\\xE9\\xC3\\xFB\\xFF\\xBA\\xC5\" (GBK: 书名?号)"},
  };
  for (const auto& c : cases) EXPECT_EQ(testing::PrintToString(c.text), c.shown);
}
