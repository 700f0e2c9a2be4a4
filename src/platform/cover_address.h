#pragma once
#include <string>

// Where covers may come from. A stored record names its cover's address, so without a check
// any record could make every operator's desk reach into the office network. A cover is
// fetched from the configured cover host, whatever its address, or from a public address;
// loopback, private, link-local, unspecified and other non-public addresses are refused.

// Whether `ip` (an IPv4 or IPv6 address as text) is a public unicast address.
bool isPublicAddress(const std::string& ip);

// Whether a connection to `ip`, made for an address whose host part is `urlHost` (a name, an
// IPv4 address, or an IPv6 address with or without brackets), may fetch a cover when
// `coverHost` ("host", "host:port" or "[v6]:port") is the configured cover host. The port
// plays no part: the cover host is a machine.
bool coverAddressAllowed(const std::string& ip, const std::string& urlHost,
                         const std::string& coverHost);
