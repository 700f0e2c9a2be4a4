#pragma once
#include <cstddef>
#include <functional>
#include <string>

// GET of address over HTTP/1.0 (or https); yields the body whatever the status, what arrived
// when the transfer broke off, or nothing when the request could not be sent.
//
// The address is cut before its first "#" and otherwise sent as written: bytes of 0x80 and
// above (GBK file names) go out raw, only a space becomes "%20" since a request line cannot
// carry it. Redirects are followed (http and https only, never from https down to http),
// proxies come from the usual environment variables.
//
// `cancelled` is asked while the fetch runs, at least once a second even while nothing
// arrives; once it says yes the fetch ends and yields nothing. `connected` is called when a
// connection stands and the request is about to go out.
std::string httpGetBytes(const std::string& address, const std::function<bool()>& cancelled = {},
                         const std::function<void()>& connected = {});

// A silent or endless server must not hold a fetch for long nor fill the memory. Tests shorten
// these; the program keeps the defaults.
struct HttpLimits {
  long connectTimeoutMs = 5000;  // TCP connect and TLS handshake
  long stallTimeoutMs = 5000;    // no byte at all for this long ends the fetch (whole seconds)
  long totalTimeoutMs = 30000;   // the whole fetch, redirects included
  std::size_t maxBodyBytes = std::size_t{16} << 20;  // a larger body yields nothing
  int maxRedirects = 5;
};

void httpSetLimits(const HttpLimits& limits);

// The authorities trusted for https, as a PEM file; "" (the program's choice) trusts the
// system's. Tests trust the one that signed their own local TLS server.
void httpSetTrustedCertificates(const std::string& pemFile);

// The configured cover host ("host" or "host:port"). Once it is set, every address a fetch
// connects to is judged by coverAddressAllowed (platform/cover_address.h) before it is dialled;
// a refused one yields nothing. The program sets it at start-up.
void httpSetCoverHost(const std::string& host);
