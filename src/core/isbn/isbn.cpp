/*
 * Checks ISBNs and converts between their 10- and 13-character forms, working on plain bytes.
 * checkIsbn strips hyphens and blanks, then tests the characters, the length, the place of an X,
 * the 978/979 prefix and last the check digit, and reports the first fault it meets. isbnSpellings
 * combines checkIsbn with the two check-digit functions and the conversions to list every compact
 * form under which one book may be stored.
 */
#include "core/isbn/isbn.h"

#include <algorithm>

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool allDigits(const std::string& s, std::size_t n) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!isDigit(s[i])) return false;
  return true;
}

}  // namespace

char isbn10CheckDigit(const std::string& first9) {
  int sum = 0;
  // Weights run from 10 down to 2. For 030640615 the sum is 0+27+0+42+24+0+24+3+10 = 130, and 130
  // % 11 = 9, so 11 - 9 = 2 gives '2'. A remainder of 0 gives (11 - 0) % 11 = 0, not 11.
  for (int i = 0; i < 9; ++i) sum += (10 - i) * (first9[i] - '0');
  const int check = (11 - sum % 11) % 11;
  return check == 10 ? 'X' : static_cast<char>('0' + check);
}

char isbn13CheckDigit(const std::string& first12) {
  int sum = 0;
  // Even places weigh 1 and odd places 3. For 978030640615 the sum is 93, so (10 - 3) % 10 = 7.
  for (int i = 0; i < 12; ++i) sum += (i % 2 ? 3 : 1) * (first12[i] - '0');
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

IsbnCheck checkIsbn(const Text& isbn) {
  IsbnCheck r;
  for (char c : isbn) {
    if (c == '-' || c == ' ') continue;
    if (c == 'x') c = 'X';
    if (!isDigit(c) && c != 'X') {
      r.fault = IsbnFault::NotADigit;
      r.place = r.compact.size() + 1;
      return r;
    }
    r.compact += c;
  }
  const std::string& s = r.compact;
  if (s.empty()) {
    r.fault = IsbnFault::Empty;
    return r;
  }
  if (s.size() != 10 && s.size() != 13) {
    r.fault = IsbnFault::WrongLength;
    return r;
  }
  const std::size_t x = s.find('X');
  // find returns only the first X, so an X in the last place of an ISBN-10 can only be the sole X.
  // An X anywhere in an ISBN-13 is refused.
  if (x != std::string::npos && !(s.size() == 10 && x == 9)) {
    r.fault = IsbnFault::XOutOfPlace;
    return r;
  }
  if (s.size() == 13 && s.compare(0, 3, "978") != 0 && s.compare(0, 3, "979") != 0) {
    r.fault = IsbnFault::NotBookPrefix;
    return r;
  }
  r.expected = s.size() == 10 ? isbn10CheckDigit(s) : isbn13CheckDigit(s);
  r.fault = s.back() == r.expected ? IsbnFault::None : IsbnFault::WrongCheckDigit;
  return r;
}

std::optional<std::string> isbn10To13(const std::string& isbn10) {
  if (isbn10.size() != 10 || !allDigits(isbn10, 9) || !(isDigit(isbn10[9]) || isbn10[9] == 'X'))
    return std::nullopt;
  std::string r = "978" + isbn10.substr(0, 9);
  return r + isbn13CheckDigit(r);
}

std::optional<std::string> isbn13To10(const std::string& isbn13) {
  if (isbn13.size() != 13 || !allDigits(isbn13, 13) || isbn13.compare(0, 3, "978") != 0)
    return std::nullopt;
  std::string r = isbn13.substr(3, 9);
  return r + isbn10CheckDigit(r);
}

std::vector<std::string> isbnSpellings(const Text& isbn) {
  const IsbnCheck check = checkIsbn(isbn);
  const IsbnFault f = check.fault;
  // A wrong check digit or a non-book prefix still leaves a shape worth looking for. For
  // 0-306-40615-3 the spellings are 0306406153, 0306406152 and 9780306406157.
  if (f != IsbnFault::None && f != IsbnFault::WrongCheckDigit && f != IsbnFault::NotBookPrefix)
    return {};
  const std::string& s = check.compact;
  std::vector<std::string> out = {s};
  const auto add = [&out](const std::optional<std::string>& spelling) {
    if (spelling && std::find(out.begin(), out.end(), *spelling) == out.end())
      out.push_back(*spelling);
  };
  if (s.size() == 10) {
    add(s.substr(0, 9) + isbn10CheckDigit(s));
    add(isbn10To13(s));
  } else {
    add(s.substr(0, 12) + isbn13CheckDigit(s));
    add(isbn13To10(s));
  }
  return out;
}
