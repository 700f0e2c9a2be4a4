#include "core/http/cover_address.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// A non-public IPv6 range: the first `bits` bits of `prefix`.
struct Range6 {
  std::array<uint8_t, 16> prefix;
  int bits;
};

bool inRange(const uint8_t* a, const std::array<uint8_t, 16>& prefix, int bits) {
  for (int i = 0; i < bits; ++i) {
    const int byte = i / 8, mask = 0x80 >> (i % 8);
    if ((a[byte] & mask) != (prefix[byte] & mask)) return false;
  }
  return true;
}

bool publicV4(uint32_t a) {
  struct Range4 {
    uint32_t net;
    int bits;
  };
  static constexpr Range4 kNotPublic[] = {
      {0x00000000, 8},   // 0/8, "this network", with the unspecified 0.0.0.0
      {0x0A000000, 8},   // 10/8 private
      {0x64400000, 10},  // 100.64/10 carrier-grade NAT
      {0x7F000000, 8},   // 127/8 loopback
      {0xA9FE0000, 16},  // 169.254/16 link-local
      {0xAC100000, 12},  // 172.16/12 private
      {0xC0000000, 24},  // 192.0.0/24 protocol assignments
      {0xC0A80000, 16},  // 192.168/16 private
      {0xC6120000, 15},  // 198.18/15 benchmarking
      {0xE0000000, 4},   // 224/4 multicast
      {0xF0000000, 4},   // 240/4 reserved, with the broadcast address
  };
  for (const Range4& r : kNotPublic)
    if ((a >> (32 - r.bits)) == (r.net >> (32 - r.bits))) return false;
  return true;
}

uint32_t v4At(const uint8_t* a, int at, uint8_t flip) {
  return uint32_t(a[at] ^ flip) << 24 | uint32_t(a[at + 1] ^ flip) << 16 |
         uint32_t(a[at + 2] ^ flip) << 8 | uint32_t(a[at + 3] ^ flip);
}

bool publicV6(const uint8_t* a) {
  // IPv6 ranges that carry an IPv4 address, and where: the packet ends up at that IPv4
  // address (or passes through it), so the address is no more public than it. A Teredo
  // address carries two, its server's and, inverted, its client's.
  struct Carrier {
    std::array<uint8_t, 16> prefix;
    int bits;
    int at;        // the IPv4 address's first byte
    uint8_t flip;  // XORed into each of its bytes
  };
  static constexpr Carrier kCarriers[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96, 12, 0},  // ::ffff:0:0/96 IPv4-mapped
      {{0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff}, 96, 12, 0},        // ::ffff:0:0:0/96 translated (SIIT)
      {{0x00, 0x64, 0xff, 0x9b}, 96, 12, 0},                    // 64:ff9b::/96 NAT64
      {{0x20, 0x02}, 16, 2, 0},                                 // 2002::/16 6to4
      {{0x20, 0x01, 0x00, 0x00}, 32, 4, 0},                     // 2001::/32 Teredo, the server
      {{0x20, 0x01, 0x00, 0x00}, 32, 12, 0xff},                 // Teredo, the client
  };
  for (const Carrier& c : kCarriers)
    if (inRange(a, c.prefix, c.bits) && !publicV4(v4At(a, c.at, c.flip))) return false;
  static const Range6 kNotPublic[] = {
      {{}, 127},                                   // :: unspecified and ::1 loopback
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 96},  // ::/96, IPv4-compatible (deprecated)
      // 64:ff9b:1::/48, local-use NAT64: where the IPv4 address sits depends on a prefix length
      // only the site knows, and the whole range is the site's own.
      {{0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},
      {{0xfc}, 7},                     // fc00::/7 unique local (private)
      {{0xfe, 0x80}, 10},              // fe80::/10 link-local
      {{0xfe, 0xc0}, 10},              // fec0::/10 site-local (deprecated)
      {{0xff}, 8},                     // ff00::/8 multicast
      {{0x01, 0x00}, 64},              // 100::/64 discard
      {{0x20, 0x01, 0x0d, 0xb8}, 32},  // 2001:db8::/32 documentation
  };
  for (const Range6& r : kNotPublic)
    if (inRange(a, r.prefix, r.bits)) return false;
  return true;
}

// The host part of an address's authority, without brackets and port.
std::string hostPart(std::string host) {
  if (!host.empty() && host[0] == '[') {
    const std::size_t close = host.find(']');
    return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  // One colon is a port; more make an IPv6 address without brackets.
  if (std::count(host.begin(), host.end(), ':') == 1) host.erase(host.find(':'));
  return host;
}

// The port written after a configured cover host's host part: 0 when none is written, -1
// when what is written is no port.
int writtenPort(const std::string& coverHost) {
  std::string rest;
  if (!coverHost.empty() && coverHost[0] == '[') {
    const std::size_t close = coverHost.find(']');
    if (close == std::string::npos) return -1;
    rest = coverHost.substr(close + 1);
    if (rest.empty()) return 0;
    if (rest[0] != ':') return -1;
    rest.erase(0, 1);
  } else if (std::count(coverHost.begin(), coverHost.end(), ':') == 1) {
    rest = coverHost.substr(coverHost.find(':') + 1);
  } else {
    return 0;
  }
  if (rest.empty() || rest.size() > 5 || rest.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  const int port = std::stoi(rest);
  return port >= 1 && port <= 65535 ? port : -1;
}

// Two hosts are the same when they are the same name (in any case) or the same address.
bool sameHost(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  if (strcasecmp(a.c_str(), b.c_str()) == 0) return true;
  unsigned char x[16], y[16];
  for (int family : {AF_INET, AF_INET6})
    if (inet_pton(family, a.c_str(), x) == 1 && inet_pton(family, b.c_str(), y) == 1)
      return std::memcmp(x, y, family == AF_INET ? 4 : 16) == 0;
  return false;
}

}  // namespace

bool isPublicAddress(const std::string& ip) {
  const std::string bare = hostPart(ip);
  unsigned char a[16];
  if (inet_pton(AF_INET, bare.c_str(), a) == 1) return publicV4(v4At(a, 0, 0));
  if (inet_pton(AF_INET6, bare.c_str(), a) == 1) return publicV6(a);
  return false;  // not an address at all
}

bool coverAddressAllowed(const std::string& ip, int port, const std::string& scheme,
                         const std::string& urlHost, const std::string& coverHost) {
  if (isPublicAddress(ip)) return true;
  // The cover host is one service, not a machine: another port of it (a database, a local
  // administration page) is no cover host.
  int coverPort = writtenPort(coverHost);
  if (coverPort == 0) coverPort = scheme == "http" ? 80 : scheme == "https" ? 443 : -1;
  if (coverPort < 0 || port != coverPort) return false;
  const std::string configured = hostPart(coverHost);
  return sameHost(hostPart(urlHost), configured) || sameHost(hostPart(ip), configured);
}
