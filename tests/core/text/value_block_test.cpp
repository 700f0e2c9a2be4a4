#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/text/value_block.h"
#include "support/gbk_bytes.h"

namespace {

std::vector<std::optional<Text>> textsOf(const ValueBlock& values) {
  std::vector<std::optional<Text>> texts;
  for (std::size_t k = 0; k < values.size(); ++k) texts.push_back(values.text(k));
  return texts;
}

// Three values as a page read them: '', NULL and bytes with a zero byte inside.
ValueBlock readPage() {
  ValueBlock values;
  values.push("");
  values.pushNull();
  values.push(std::string_view("ab\0cd", 5));
  return values;
}

}  // namespace

// A value written over is the one read back, NULL apart from '', and its neighbours keep theirs.
TEST(ValueBlock, AValueWrittenOverIsReadBackAndTheOthersKeepTheirs) {
  const Text zeroInside = Text::fromGbk(std::string("ab\0cd", 5));
  struct Case {
    std::size_t value;
    std::optional<Text> to;
    std::vector<std::optional<Text>> read;
  };
  const Case cases[] = {
      {0, "x"_gbk, {"x"_gbk, std::nullopt, zeroInside}},
      {0, std::nullopt, {std::nullopt, std::nullopt, zeroInside}},
      {1, Text(), {Text(), Text(), zeroInside}},
      {1, "\xC9\xF3"_gbk, {Text(), "\xC9\xF3"_gbk, zeroInside}},
      {2, Text(), {Text(), std::nullopt, Text()}},
  };
  for (const Case& c : cases) {
    ValueBlock values = readPage();
    values.set(c.value, c.to);
    EXPECT_EQ(textsOf(values), c.read) << c.value;
  }
}

// A cell written again and again (a table refreshed in place) keeps the block near the size of
// what it holds, every value still read as written.
TEST(ValueBlock, ValuesWrittenAgainAndAgainDoNotGrowTheBlockWithoutEnd) {
  ValueBlock values = readPage();
  for (int n = 0; n < 2000; ++n)
    values.set(n % 2, repeatedByte(1000, static_cast<char>('a' + n % 26)));
  // Kept: 2,005 bytes; every value ever written: 2,000,000.
  EXPECT_LE(values.bytes(), 10000u);
  const std::vector<std::optional<Text>> last = {repeatedByte(1000, 'a' + 1998 % 26),
                                                 repeatedByte(1000, 'a' + 1999 % 26),
                                                 Text::fromGbk(std::string("ab\0cd", 5))};
  EXPECT_EQ(textsOf(values), last);
}
