// The ISBN check and the two forms, as tables: pure, no window and no server.
#include <gtest/gtest.h>

#include "core/isbn/isbn.h"
#include "support/gbk_bytes.h"

namespace {

TEST(Isbn, CheckTellsValidFromInvalidAndWhy) {
  struct Case {
    Text isbn;
    IsbnFault fault;
    std::string compact;
    char expected = 0;      // WrongCheckDigit
    std::size_t place = 0;  // NotADigit
  } cases[] = {
      // Valid, both forms, written every way.
      {"0306406152"_gbk, IsbnFault::None, "0306406152"},
      {"0-306-40615-2"_gbk, IsbnFault::None, "0306406152"},
      {"978-0-306-40615-7"_gbk, IsbnFault::None, "9780306406157"},
      {" 978 7 111 07580 6 "_gbk, IsbnFault::None, "9787111075806"},
      {"7-111-07503-X"_gbk, IsbnFault::None, "711107503X"},
      {"7-111-07503-x"_gbk, IsbnFault::None, "711107503X"},
      {"979-10-90636-07-1"_gbk, IsbnFault::None, "9791090636071"},
      // A check sum that is a whole multiple gives 0 in both forms, not 10 or 11.
      {"7-111-07508-0"_gbk, IsbnFault::None, "7111075080"},
      {"978-7-111-07508-0"_gbk, IsbnFault::None, "9787111075080"},
      // Wrong check digits, with the one expected.
      {"7-111-07580-4"_gbk, IsbnFault::WrongCheckDigit, "7111075804", '3'},
      {"978-7-111-07580-7"_gbk, IsbnFault::WrongCheckDigit, "9787111075807", '6'},
      {"7-111-07503-0"_gbk, IsbnFault::WrongCheckDigit, "7111075030", 'X'},
      {"0-306-40615-X"_gbk, IsbnFault::WrongCheckDigit, "030640615X", '2'},
      {"979-10-90636-07-2"_gbk, IsbnFault::WrongCheckDigit, "9791090636072", '1'},
      // Two digits swapped: the weights catch it.
      {"0-306-40651-2"_gbk, IsbnFault::WrongCheckDigit, "0306406512", '9'},
      // X only as the last character of an ISBN-10.
      {"X-306-40615-2"_gbk, IsbnFault::XOutOfPlace, "X306406152"},
      {"978-7-111-07503-X"_gbk, IsbnFault::XOutOfPlace, "978711107503X"},
      // Neither 10 nor 13 long.
      {"7-111-0758"_gbk, IsbnFault::WrongLength, "71110758"},
      {"97871110758061"_gbk, IsbnFault::WrongLength, "97871110758061"},
      {"71110750X"_gbk, IsbnFault::WrongLength, "71110750X"},
      // Not a book's ISBN-13 (an ISSN's 977).
      {"977-1234-5670-0-3"_gbk, IsbnFault::NotBookPrefix, "9771234567003"},
      // Not a digit, by its place without the hyphens; a GBK character, a tab, a full stop.
      {"7-111-O7580-3"_gbk, IsbnFault::NotADigit, "7111", 0, 5},
      {"\xA3\xB7\x31\x31\x31"_gbk, IsbnFault::NotADigit, "", 0, 1},
      {"7111\t075803"_gbk, IsbnFault::NotADigit, "7111", 0, 5},
      {"ISBN 7111075803"_gbk, IsbnFault::NotADigit, "", 0, 1},
      // Nothing to check.
      {""_gbk, IsbnFault::Empty, ""},
      {" - -"_gbk, IsbnFault::Empty, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.isbn);
    const IsbnCheck r = checkIsbn(c.isbn);
    EXPECT_EQ(r.fault, c.fault);
    EXPECT_EQ(r.valid(), c.fault == IsbnFault::None);
    EXPECT_EQ(r.compact, c.compact);
    if (c.fault == IsbnFault::WrongCheckDigit) {
      EXPECT_EQ(r.expected, c.expected);
    }
    if (c.fault == IsbnFault::NotADigit) {
      EXPECT_EQ(r.place, c.place);
    }
  }
}

TEST(Isbn, TheTwoFormsOfOneIsbn) {
  struct Case {
    std::string isbn10, isbn13;
  } pairs[] = {
      {"0306406152", "9780306406157"},
      {"711107503X", "9787111075035"},
      {"7111075803", "9787111075806"},
      {"7111075080", "9787111075080"},
  };
  for (const Case& c : pairs) {
    SCOPED_TRACE(c.isbn10);
    EXPECT_EQ(isbn10To13(c.isbn10), c.isbn13);
    EXPECT_EQ(isbn13To10(c.isbn13), c.isbn10);
    EXPECT_TRUE(checkIsbn(Text::ascii(c.isbn10)).valid());
    EXPECT_TRUE(checkIsbn(Text::ascii(c.isbn13)).valid());
  }
  // The check digit is computed afresh: a wrong one does not carry over.
  EXPECT_EQ(isbn10To13("7111075804"), "9787111075806");
  EXPECT_EQ(isbn13To10("9787111075807"), "7111075803");
  // A 979 ISBN-13 has no ISBN-10; what is not the shape of an ISBN has no other form.
  const std::optional<std::string> none;
  EXPECT_EQ(isbn13To10("9791090636071"), none);
  EXPECT_EQ(isbn13To10("978711107503X"), none);
  EXPECT_EQ(isbn13To10("978711107580"), none);
  EXPECT_EQ(isbn10To13("71110758"), none);
  EXPECT_EQ(isbn10To13("X111075803"), none);
  EXPECT_EQ(isbn10To13("7-11107580"), none);
}

// What the same-book search looks for: each spelling once, the ISBN as written first.
TEST(Isbn, TheSpellingsOfOneBook) {
  using V = std::vector<std::string>;
  struct Case {
    Text isbn;
    V spellings;
  } cases[] = {
      {"7-111-07580-3"_gbk, {"7111075803", "9787111075806"}},
      {"978 7 111 07580 6"_gbk, {"9787111075806", "7111075803"}},
      {"7-111-07503-x"_gbk, {"711107503X", "9787111075035"}},
      // A wrong check digit: also the right one, in both forms.
      {"7-111-07580-4"_gbk, {"7111075804", "7111075803", "9787111075806"}},
      {"9787111075807"_gbk, {"9787111075807", "9787111075806", "7111075803"}},
      // A 979 ISBN has no ISBN-10.
      {"979-10-90636-07-1"_gbk, {"9791090636071"}},
      // Not the shape of an ISBN: nothing to look for.
      {""_gbk, {}},
      {"7-111-0758"_gbk, {}},
      {"978711107503X"_gbk, {}},
      {"ISBN 7111075803"_gbk, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(isbnSpellings(c.isbn), c.spellings) << c.isbn;
}

}  // namespace
