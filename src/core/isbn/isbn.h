#pragma once
// The ISBN check and the two forms of one ISBN. Pure: bytes in, a verdict out; no window and
// no server. Hyphens and blanks are how people write an ISBN, never part of it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/text/text.h"

enum class IsbnFault {
  None,             // a valid ISBN-10 or ISBN-13
  Empty,            // nothing but hyphens and blanks
  NotADigit,        // a character that is no digit (nor the X of an ISBN-10's last place)
  WrongLength,      // not 10 or 13 characters once hyphens and blanks are gone
  XOutOfPlace,      // an X anywhere but the last place of an ISBN-10
  NotBookPrefix,    // an ISBN-13 that begins with neither 978 nor 979
  WrongCheckDigit,  // the last character is not the check digit of the others
};

struct IsbnCheck {
  IsbnFault fault = IsbnFault::Empty;
  // The ISBN without hyphens and blanks, a lower-case x as X; as far as it could be read (up
  // to the first character that is no digit).
  std::string compact;
  // NotADigit: the place (counted from 1, hyphens and blanks not counted) of the first
  // character that is no digit.
  std::size_t place = 0;
  // WrongCheckDigit: the check digit the other characters call for ('0'-'9', or 'X').
  char expected = 0;
  bool valid() const { return fault == IsbnFault::None; }
};

IsbnCheck checkIsbn(const Text& isbn);

// The check digit of the first 9 digits of an ISBN-10 (mod 11, 10 written X), or of the first
// 12 of an ISBN-13 (mod 10, weights 1 and 3).
char isbn10CheckDigit(const std::string& first9);
char isbn13CheckDigit(const std::string& first12);

// The other form of a compact ISBN of valid shape (digits, and the X of an ISBN-10), with its
// check digit computed afresh: an ISBN-10 becomes 978 + its 9 digits + the ISBN-13 check
// digit; a 978 ISBN-13 its ISBN-10. nullopt for a 979 ISBN-13, which has no ISBN-10, and for
// anything that is not the shape of an ISBN.
std::optional<std::string> isbn10To13(const std::string& isbn10);
std::optional<std::string> isbn13To10(const std::string& isbn13);

// The compact spellings under which the same book may be stored: the ISBN as written (without
// hyphens and blanks, x as X), its own form with the check digit computed afresh, and its
// other form (none for a 979 ISBN-13), each once. Empty when the text is not the shape of an
// ISBN (10 or 13 characters, all digits but an ISBN-10's last X): nothing to look for.
std::vector<std::string> isbnSpellings(const Text& isbn);
