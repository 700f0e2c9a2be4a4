#pragma once
// Reading SQL text back: what the server's parser takes a backslash sequence in a quoted
// literal for, in its default syntax. Shared by the tools and tests that read statements
// (the demo's seed file, the server's general log).
#include <string>

// Appends what backslash + c stands for: \0 \b \n \r \t \Z are control bytes; \% and \_ keep
// their backslash (LIKE reads them as the literal wildcard); any other byte stands for itself.
inline void appendUnescaped(std::string& out, char c) {
  switch (c) {
    case '0':
      out += '\0';
      break;
    case 'b':
      out += '\b';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'Z':
      out += '\x1A';
      break;
    case '%':
    case '_':
      out += '\\';
      out += c;
      break;
    default:
      out += c;
  }
}
