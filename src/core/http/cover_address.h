#pragma once
#include <string>

// Where covers may come from. A stored record names its cover's address, so without a check
// any record could make every operator's desk reach into the office network, or into another
// service on the desk itself. A cover is fetched from the configured cover host (its machine
// and its port), whatever its address, or from a public address on any port; loopback,
// private, link-local, unspecified and other non-public addresses are refused otherwise.

// Whether `ip` (an IPv4 or IPv6 address as text) is a public unicast address. An IPv6 address
// that carries an IPv4 address (mapped, translated, NAT64, 6to4, Teredo) is no more public
// than the IPv4 address it carries.
bool isPublicAddress(const std::string& ip);

// Whether a connection to `ip` at `port`, made for an address of `scheme` ("http" or "https")
// whose host part is `urlHost` (a name, an IPv4 address, or an IPv6 address with or without
// brackets), may fetch a cover when `coverHost` ("host", "host:port", "[v6]" or "[v6]:port")
// is the configured cover host. A cover host without a port stands for the scheme's own port
// (80 for http, 443 for https); one whose port is not a number from 1 to 65535 stands for no
// connection at all.
bool coverAddressAllowed(const std::string& ip, int port, const std::string& scheme,
                         const std::string& urlHost, const std::string& coverHost);
