#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

// A silent or endless server must not hold a fetch for long nor fill the memory. Each fetch
// carries its own; the program keeps the defaults, tests shorten them.
struct HttpLimits {
  long connectTimeoutMs = 5000;  // TCP connect and TLS handshake
  long stallTimeoutMs = 5000;    // no byte at all for this long ends the fetch (whole seconds)
  long totalTimeoutMs = 30000;   // the whole fetch, redirects included
  std::size_t maxBodyBytes = std::size_t{16} << 20;  // a larger body yields nothing
  int maxRedirects = 5;
  // Where covers live ("host", "host:port" or "[v6]:port"): when given, every address and
  // port the fetch connects to, after name resolution and on every redirect, is judged by
  // coverAddressAllowed (core/http/cover_address.h) before it is dialled, and a refused one
  // yields nothing. Such a fetch never goes through a proxy, so that the address judged is
  // the one the cover comes from.
  std::optional<std::string> coverHost;
  // The authorities trusted for https, as a PEM file; "" trusts the system's. Tests trust the
  // one that signed their own local TLS server.
  std::string trustedCertificates;
};

// How a fetch ended.
enum class HttpStatus {
  Complete,          // the whole body arrived (whatever the HTTP status code)
  BrokenOff,         // the transfer broke off or timed out; bytes holds what arrived
  NotSent,           // no request went out: no address, not http(s), no client
  TooLarge,          // the body passed maxBodyBytes
  TooManyRedirects,  // more than maxRedirects
  RedirectRefused,   // a redirect to another scheme, or from https down to http
  Cancelled,         // the caller's cancelled() said yes
};

// What a fetch yields: the outcome and its reason, and the body. Only Complete and BrokenOff
// carry bytes.
struct HttpResult {
  HttpStatus status = HttpStatus::NotSent;
  std::string errorText;  // "" when Complete
  std::string bytes;
  long httpCode = 0;  // of the last answer; 0 when none came
};

// Lets another thread wake a fetch that waits for the network, so that it asks its
// cancelled() at once rather than at its next poll. One fetch at a time may use it.
class HttpWakeup {
 public:
  void wake();

 private:
  friend class HttpWakeupScope;
  std::mutex m_;
  void* multi_ = nullptr;  // the running fetch's libcurl multi handle
};

// What a fetch asks and tells while it runs.
struct HttpWatch {
  // Asked while the fetch runs, at least once a second even while nothing arrives, and at once
  // after a wake; once it says yes the fetch ends as Cancelled.
  std::function<bool()> cancelled;
  // Called when a connection stands and the request is about to go out.
  std::function<void()> connected;
  HttpWakeup* wakeup = nullptr;
};

// GET of address over HTTP/1.0 (or https).
//
// The address is cut before its first "#" and otherwise sent as written: bytes of 0x80 and
// above (GBK file names) go out raw, only a space becomes "%20" since a request line cannot
// carry it. Redirects are followed (http and https only, never from https down to http),
// proxies come from the usual environment variables (not for a fetch with a cover host).
HttpResult httpGet(const std::string& address, const HttpLimits& limits = {},
                   const HttpWatch& watch = {});
