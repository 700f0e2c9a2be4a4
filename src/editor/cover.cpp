#include "editor/cover.h"

#include <optional>
#include <string>

#include "browser/grid.h"
#include "core/http/http.h"
#include "core/statements/record_layout.h"
#include "core/text/gbk.h"
#include "editor/controls.h"
#include "toolkit/toolkit.h"

namespace {

// Schemes of the download services that submissions use. Everything else (file:, smb:, a
// custom handler) would let an uploader's text run something on the operator's machine.
constexpr const char* kWebSchemes[] = {"http", "https", "ftp"};
constexpr const char* kLinkSchemes[] = {"magnet", "ed2k", "thunder"};

// ASCII classes by hand: the C library's follow the locale, which Qt sets from the desktop.
bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isOneOf(const std::string& scheme, const char* const* begin, const char* const* end) {
  for (auto it = begin; it != end; ++it)
    if (scheme == *it) return true;
  return false;
}

// The scheme of an address, lower case, or "" when it has none. "host:8080/path" has none: a
// run of digits after the colon is a port, as a browser's address bar reads it.
std::string schemeOf(const std::string& address) {
  const std::size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0 || !isAsciiLetter(address[0])) return {};
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = address[i];
    if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') return {};
    scheme += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  std::size_t end = colon + 1;
  while (end < address.size() && isAsciiDigit(address[end])) ++end;
  if (end > colon + 1 &&
      (end == address.size() || std::string("/?#").find(address[end]) != std::string::npos))
    return {};
  return scheme;
}

// A path on the operator's own machine, which the desktop would open as a file.
bool isLocalPath(const std::string& address) {
  if (address[0] == '/' || address[0] == '\\' || address[0] == '~') return true;
  if (address == "." || address == "..") return true;
  const std::size_t dots = address.find_first_not_of('.');
  return (dots == 1 || dots == 2) && (address[dots] == '/' || address[dots] == '\\');
}

}  // namespace

std::optional<Text> downloadAddress(const Text& stored) {
  // As a browser's address bar takes it: blanks and control characters at the ends go, tabs
  // and line breaks inside are dropped.
  std::string address;
  for (char c : stored)
    if (c != '\t' && c != '\n' && c != '\r') address += c;
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!address.empty() && blank(address.back())) address.pop_back();
  std::size_t start = 0;
  while (start < address.size() && blank(address[start])) ++start;
  address.erase(0, start);
  if (address.empty()) return Text();

  const std::string scheme = schemeOf(address);
  if (scheme.empty()) {
    if (isLocalPath(address)) return std::nullopt;
    return Text::fromGbk("http://" + address);
  }
  if (isOneOf(scheme, std::begin(kLinkSchemes), std::end(kLinkSchemes)))
    return Text::fromGbk(address);
  if (!isOneOf(scheme, std::begin(kWebSchemes), std::end(kWebSchemes))) return std::nullopt;
  // A web address names a host; "http:///etc/passwd" names none.
  const std::size_t rest = scheme.size() + 1;
  if (address.compare(rest, 2, "//") != 0 || rest + 2 >= address.size() ||
      std::string("/\\?#").find(address[rest + 2]) != std::string::npos)
    return std::nullopt;
  return Text::fromGbk(address);
}

void setCoverFetchLimits(Desk& d, const HttpLimits& limits) {
  d.cover.limits = limits;
}

void setCoverHost(Desk& d, const Text& host) {
  d.cover.host = host;
}

Text coverHost(Desk& d) {
  return d.cover.host.value_or(Text());
}

void fetchCoverPicture(Desk& d, const Text& address) {
  // The previous cover goes at once, so a failed fetch never leaves it on show; the new one
  // is fetched and decoded in the background and shown if this record is still on show.
  HttpLimits limits = d.cover.limits;
  if (d.cover.host) limits.coverHost = d.cover.host->bytes();
  d.window.setPictureFromAddress(kCoverPicture, address,
                                 [limits](const Text& a, const HttpWatch& watch) {
                                   return httpGet(a.bytes(), limits, watch);
                                 });
}

void openDownloadLink(Desk& d) {
  // The download address is the column the link shows; the next one holds the extraction
  // password, which is no address.
  const std::optional<Text> address =
      downloadAddress(d.window.gridCell(kGrid, d.window.gridCurrentRow(kGrid), DownloadColumn));
  if (!address)
    d.window.messageBox(gbk("不支持的下载地址"), MbOk);
  else if (!address->empty())
    d.window.openInBrowser(*address);
  // The password is wanted whatever the address, also to fetch a download by hand.
  d.window.setClipboardText(d.window.controlText(kPasswordBox));
}
