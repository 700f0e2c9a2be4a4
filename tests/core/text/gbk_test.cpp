#include <gtest/gtest.h>

#include "core/text/gbk.h"
#include "support/gbk_bytes.h"
#include "toolkit/gbk_codec.h"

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

// A message box shows the start of a value and how long it is, whatever its size: a GBK pair
// is never split, and a line break ends the excerpt.
TEST(Gbk, AnExcerptKeepsWholeCharactersAndSaysHowLongTheValueIs) {
  const struct {
    Text value;
    Text excerpt;
  } cases[] = {
      {Text(), Text()},
      {gbk("短书名"), gbk("短书名")},
      {gbk("一二三四"), gbk("一二三四")},
      {gbk("一二三四五"), gbk("一二三四…（共 5 字）")},
      {"ab"_gbk + gbk("三四五六"), "ab"_gbk + gbk("三四…（共 6 字）")},
      {gbk("一行\r\n二行"), gbk("一行…（共 6 字）")},
      {gbk("\n下一行"), gbk("…（共 4 字）")},
      // A lead byte at the very end is a character of its own, as the codec reads it.
      {"abc\x81"_gbk, "abc\x81"_gbk},
      {"\x81\x40\x81\x40\x81\x40\x81\x40\x81"_gbk,
       "\x81\x40\x81\x40\x81\x40\x81\x40"_gbk + gbk("…（共 5 字）")},
  };
  for (const auto& c : cases) EXPECT_EQ(gbkExcerpt(c.value, 4), c.excerpt) << c.value;

  Text paragraph;
  while (paragraph.size() < (std::size_t{1} << 20)) paragraph += gbk("一段没有换行的中文简介，");
  const Text excerpt = gbkExcerpt(paragraph, 60);
  EXPECT_LT(excerpt.size(), 200u);
  EXPECT_EQ(excerpt.bytes().substr(0, 120), paragraph.bytes().substr(0, 120));
}

// Outside text (an option's value, a file's name, a server's message) converts whatever its
// bytes: a character GBK cannot hold is one "□", and so is each byte that starts no
// well-formed UTF-8 character; the rest stays as it was.
TEST(Gbk, OutsideTextKeepsWhatGbkHoldsAndMarksTheRest) {
  const Text x = "\xA1\xF5"_gbk;  // □
  const struct {
    std::string utf8;
    Text shown;
  } cases[] = {
      {"", Text()},
      {"port = 3306", "port = 3306"_gbk},
      {"重复上传 | ISBN 错误", gbk("重复上传 | ISBN 错误")},
      {std::string("a\0b", 3), "a\0b"_gbk},  // a zero byte is a character
      {"30\xF0\x9F\x98\x80", "30"_gbk + x},  // an emoji: one mark
      {"重复\xF0\x9F\x98\x80\xF0\x9F\x98\x80上传", gbk("重复") + x + x + gbk("上传")},
      {"한a", x + "a"_gbk},                                    // Hangul: no GBK character
      {"\xC9\xF3\xBA\xCB", x + x + x + x},                     // 审核 in GBK: no UTF-8
      {"caf\xE9", "caf"_gbk + x},                              // latin1
      {"ab\xE4\xB8", "ab"_gbk + x + x},                        // cut off at the end
      {"\xE4\xB8x\xE4\xB8\xAD", x + x + "x"_gbk + gbk("中")},  // cut off inside
      {"\xC0\xAF", x + x},                                     // an overlong '/'
      {"\xED\xA0\x80", x + x + x},                             // a surrogate
      {"\xF4\x90\x80\x80", x + x + x + x},                     // past U+10FFFF
      {"\x80\xBF\xFE\xFF", x + x + x + x},                     // no lead byte at all
      {"□", x},
  };
  for (const auto& c : cases)
    EXPECT_EQ(gbkReplacing(c.utf8), c.shown) << testing::PrintToString(c.utf8);
}

// Whatever two or three bytes come in, what comes out is well-formed GBK: the message box never
// meets a byte that stands for nothing.
TEST(Gbk, OutsideTextAlwaysBecomesWellFormedGbk) {
  const auto wellFormed = [](const Text& t) {
    for (std::size_t i = 0; i < t.size(); ++i) {
      const auto b = static_cast<unsigned char>(t[i]);
      if (b < 0x80) continue;
      if (b == 0x80 || b == 0xFF || i + 1 == t.size()) return false;
      const auto trail = static_cast<unsigned char>(t[++i]);
      if (trail < 0x40 || trail == 0x7F || trail == 0xFF) return false;
    }
    return true;
  };
  for (const char* head : {"", "\xE4", "\xF0\x9F"}) {
    for (int pair = 0; pair < 0x10000; ++pair) {
      const std::string in =
          std::string(head) + static_cast<char>(pair >> 8) + static_cast<char>(pair);
      const Text out = gbkReplacing(in);
      if (!wellFormed(out)) {
        ADD_FAILURE() << testing::PrintToString(in) << " -> " << out;
        return;
      }
    }
  }
}
