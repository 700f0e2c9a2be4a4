#include "platform/gbk.h"

#include <errno.h>
#include <iconv.h>

#include <cstdlib>
#include <string>
#include <utility>

Text gbk(std::string_view utf8) {
  // Opened once; the system runs on one thread.
  static iconv_t cd = iconv_open("GBK", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) std::abort();  // glibc always has GBK
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  std::string out;
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char buf[256];
  while (inLeft > 0) {
    char* outp = buf;
    size_t outLeft = sizeof buf;
    size_t rc = iconv(cd, &in, &inLeft, &outp, &outLeft);
    out.append(buf, sizeof buf - outLeft);
    // A fixed text of the system that GBK cannot hold (or that is no UTF-8) is a bug.
    if (rc == static_cast<size_t>(-1) && errno != E2BIG) std::abort();
  }
  char* outp = buf;
  size_t outLeft = sizeof buf;
  iconv(cd, nullptr, nullptr, &outp, &outLeft);
  out.append(buf, sizeof buf - outLeft);
  return Text::fromGbk(std::move(out));
}
