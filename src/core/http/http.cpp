#include "core/http/http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "core/http/cover_address.h"

namespace {

const char* const UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// The request headers of every fetch, made once; nullptr when libcurl could not start.
const curl_slist* requestHeaders() {
  static const curl_slist* const headers = []() -> curl_slist* {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    curl_slist* made = nullptr;
    for (const char* h : {"Accept: */*", "Cache-Control: no-cache", "Pragma: no-cache"})
      made = curl_slist_append(made, h);
    return made;
  }();
  return headers;
}

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> urlPart(CURLU* u, CURLUPart part) {
  char* s = nullptr;
  if (curl_url_get(u, part, &s, 0) != CURLUE_OK) return std::nullopt;
  std::string value(s);
  curl_free(s);
  return value;
}

// One hop of a fetch: the address for libcurl and the request target exactly as written.
struct Target {
  std::string url;
  std::string scheme;
  std::string pathAndQuery;
};

// Splits an address into the parts libcurl will use; nothing when it cannot be split. A space
// cannot travel in a request line, and "%20" is what it stands for; every other byte stays as
// written.
std::optional<Target> resolve(std::string address) {
  address.erase(std::min(address.find('#'), address.size()));
  for (std::size_t at = 0; (at = address.find(' ', at)) != std::string::npos; at += 3)
    address.replace(at, 1, "%20");
  UrlHandle u(curl_url(), curl_url_cleanup);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, address.c_str(),
                         CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  auto url = urlPart(u.get(), CURLUPART_URL);
  auto scheme = urlPart(u.get(), CURLUPART_SCHEME);
  auto path = urlPart(u.get(), CURLUPART_PATH);
  if (!url || !scheme || !path) return std::nullopt;
  Target t{*url, *scheme, *path};
  if (auto query = urlPart(u.get(), CURLUPART_QUERY)) t.pathAndQuery += "?" + *query;
  return t;
}

// A Location joined to the address it answered, byte for byte: libcurl's own joining of a
// relative Location would percent-encode its GBK bytes. Dot segments stay for the server.
std::string joined(const Target& base, std::string location) {
  location.erase(std::min(location.find('#'), location.size()));
  const std::size_t schemeEnd = location.find_first_not_of(
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
  const bool absolute = schemeEnd > 0 && schemeEnd != std::string::npos &&
                        location[schemeEnd] == ':' &&
                        std::isalpha(static_cast<unsigned char>(location[0]));
  if (location.empty() || absolute) return location;
  const std::string& url = base.url;  // libcurl's form: scheme://authority/path[?query]
  const std::size_t authority = url.find("://") + 3;
  const std::string origin = url.substr(0, url.find('/', authority));
  const std::string path = url.substr(origin.size(), url.find('?', origin.size()) - origin.size());
  if (location.compare(0, 2, "//") == 0) return base.scheme + ":" + location;
  if (location[0] == '/') return origin + location;
  if (location[0] == '?') return origin + path + location;
  return origin + path.substr(0, path.rfind('/') + 1) + location;
}

// Whether an http address goes through an HTTP proxy from the environment (libcurl's own
// choice of variables). libcurl then writes the whole address into the request line itself,
// and keeps its bytes raw there; a direct request needs the raw target set by hand, since
// libcurl percent-encodes bytes of 0x80 and above in the path it sends to a server.
bool httpProxyInUse() {
  const char* proxy = std::getenv("http_proxy");
  if (!proxy) proxy = std::getenv("all_proxy");
  if (!proxy) proxy = std::getenv("ALL_PROXY");
  if (!proxy || !*proxy) return false;
  const char* noProxy = std::getenv("no_proxy");
  if (!noProxy) noProxy = std::getenv("NO_PROXY");
  if (noProxy && std::strcmp(noProxy, "*") == 0) return false;
  return strncasecmp(proxy, "socks", 5) != 0;
}

struct Hop {
  CURL* curl;
  std::size_t cap;
  std::string body;
  bool overCap = false;
  std::optional<bool> redirecting;
  const HttpWatch* watch = nullptr;
  const std::string* coverHost = nullptr;  // where covers live; null: no address is judged

  bool cancelled() const { return watch && watch->cancelled && watch->cancelled(); }
};

// libcurl calls this on each turn of the transfer: at least once a second, and at once after
// a wake. Saying 1 aborts the transfer.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const Hop*>(user)->cancelled() ? 1 : 0;
}

int onConnected(void* user, char*, char*, int, int) {
  const Hop& hop = *static_cast<const Hop*>(user);
  if (hop.watch && hop.watch->connected) hop.watch->connected();
  return CURL_PREREQFUNC_OK;
}

// Every address and port libcurl is about to connect to, after name resolution and on every
// hop, is judged before a packet goes out; a refused one is never dialled.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  const Hop& hop = *static_cast<const Hop*>(user);
  if (hop.coverHost) {
    const bool v6 = address->family == AF_INET6;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address->addr);
    const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address->addr);
    char ip[INET6_ADDRSTRLEN] = "";
    const void* raw = v6 ? static_cast<const void*>(&in6->sin6_addr) : &in4->sin_addr;
    const int port = ntohs(v6 ? in6->sin6_port : in4->sin_port);
    char* url = nullptr;
    curl_easy_getinfo(hop.curl, CURLINFO_EFFECTIVE_URL, &url);
    UrlHandle u(curl_url(), curl_url_cleanup);
    const bool parsed = u && url && curl_url_set(u.get(), CURLUPART_URL, url, 0) == CURLUE_OK;
    const auto host = parsed ? urlPart(u.get(), CURLUPART_HOST) : std::nullopt;
    const auto scheme = parsed ? urlPart(u.get(), CURLUPART_SCHEME) : std::nullopt;
    if ((!v6 && address->family != AF_INET) || !inet_ntop(address->family, raw, ip, sizeof ip) ||
        !coverAddressAllowed(ip, port, scheme.value_or(""), host.value_or(""), *hop.coverHost))
      return CURL_SOCKET_BAD;
  }
  return socket(address->family, address->socktype, address->protocol);
}

// The Location of the 3xx answer of the last request, if it has one.
std::optional<std::string> redirectLocation(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  if (status < 300 || status > 399) return std::nullopt;
  curl_header* location = nullptr;
  if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK ||
      !*location->value)
    return std::nullopt;
  return std::string(location->value);
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  Hop& hop = *static_cast<Hop*>(user);
  const size_t n = size * count;
  // A redirect's own body is of no use: stop reading it, the Location is known.
  if (!hop.redirecting) hop.redirecting = redirectLocation(hop.curl).has_value();
  if (*hop.redirecting) return 0;
  // Counted here: libcurl's own size limit only sees a declared Content-Length.
  if (n > hop.cap - hop.body.size()) {
    hop.overCap = true;
    return 0;
  }
  hop.body.append(data, n);
  return n;
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using MultiHandle = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// Runs one hop through the multi interface, whose wait a wake can cut short: the progress
// callback then runs at once and aborts a cancelled transfer.
CURLcode perform(CURLM* multi, CURL* curl, const Target& t, const HttpLimits& limits,
                 long timeoutMs, Hop& hop) {
  curl_easy_reset(curl);
  curl_easy_setopt(curl, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
  // A cover fetch goes to its host itself, never through a proxy: a proxy resolves the name
  // again, in its own network, and dials what it finds there, so the judgement of the address
  // above would hold for the proxy alone. The cover host is on the site's own network anyway.
  if (hop.coverHost) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (hop.coverHost || t.scheme != "http" || !httpProxyInUse())
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, t.pathAndQuery.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  if (!limits.trustedCertificates.empty())
    curl_easy_setopt(curl, CURLOPT_CAINFO, limits.trustedCertificates.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, UserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, requestHeaders());
  // Redirects are followed by hand, one hop per transfer, since the raw request target set
  // above would otherwise be sent to every host on the way.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, limits.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, (limits.stallTimeoutMs + 999) / 1000);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(hop.cap));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &hop);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onConnected);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &hop);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &hop);
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode rc = CURLE_FAILED_INIT;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int queued = 0;
    bool done = false;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued))
      if (msg->msg == CURLMSG_DONE) {
        rc = msg->data.result;
        done = true;
      }
    if (done || running == 0) break;
    // While it resolves or connects libcurl asks no progress callback: the same question here.
    if (hop.cancelled()) {
      rc = CURLE_ABORTED_BY_CALLBACK;
      break;
    }
    if (curl_multi_poll(multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
  }
  curl_multi_remove_handle(multi, curl);
  return rc;
}

HttpResult failed(HttpStatus status, std::string why) {
  HttpResult r;
  r.status = status;
  r.errorText = std::move(why);
  return r;
}

}  // namespace

// Puts a fetch's multi handle where a wake can reach it, for as long as the fetch runs.
class HttpWakeupScope {
 public:
  HttpWakeupScope(HttpWakeup* w, CURLM* multi) : w_(w) {
    if (!w_) return;
    std::lock_guard<std::mutex> lock(w_->m_);
    w_->multi_ = multi;
  }
  ~HttpWakeupScope() {
    if (!w_) return;
    std::lock_guard<std::mutex> lock(w_->m_);
    w_->multi_ = nullptr;
  }
  HttpWakeupScope(const HttpWakeupScope&) = delete;
  HttpWakeupScope& operator=(const HttpWakeupScope&) = delete;

 private:
  HttpWakeup* w_;
};

void HttpWakeup::wake() {
  std::lock_guard<std::mutex> lock(m_);
  if (multi_) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

HttpResult httpGet(const std::string& address, const HttpLimits& limits, const HttpWatch& watch) {
  if (address.empty()) return failed(HttpStatus::NotSent, "no address");
  if (!requestHeaders()) return failed(HttpStatus::NotSent, "libcurl did not start");
  EasyHandle easy(curl_easy_init(), curl_easy_cleanup);
  MultiHandle multi(curl_multi_init(), curl_multi_cleanup);
  if (!easy || !multi) return failed(HttpStatus::NotSent, "libcurl did not start");
  const HttpWakeupScope reachable(watch.wakeup, multi.get());
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.totalTimeoutMs);
  std::optional<Target> target = resolve(address);
  for (int redirects = 0; target; ++redirects) {
    if (target->scheme != "http" && target->scheme != "https")
      return failed(redirects ? HttpStatus::RedirectRefused : HttpStatus::NotSent,
                    "not an http or https address");
    const long left = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
    if (left <= 0) return failed(HttpStatus::BrokenOff, "out of time between redirects");
    Hop hop{easy.get(),
            limits.maxBodyBytes,
            {},
            false,
            std::nullopt,
            &watch,
            limits.coverHost ? &*limits.coverHost : nullptr};
    const CURLcode rc = perform(multi.get(), easy.get(), *target, limits, left, hop);
    if (rc == CURLE_ABORTED_BY_CALLBACK) return failed(HttpStatus::Cancelled, "cancelled");
    HttpResult result;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &result.httpCode);
    if (auto location = redirectLocation(easy.get())) {
      if (redirects >= limits.maxRedirects)
        return failed(HttpStatus::TooManyRedirects, "too many redirects");
      const bool overTls = target->scheme == "https";
      target = resolve(joined(*target, *location));
      // What began over TLS stays over TLS: a redirect to plain http is refused.
      if (target && overTls && target->scheme != "https")
        return failed(HttpStatus::RedirectRefused, "redirect from https to http");
      continue;
    }
    if (hop.overCap || rc == CURLE_FILESIZE_EXCEEDED)
      return failed(HttpStatus::TooLarge, "the body is too large");
    // A transfer that broke off yields what arrived; one that never started yields nothing.
    result.status = rc == CURLE_OK ? HttpStatus::Complete : HttpStatus::BrokenOff;
    if (rc != CURLE_OK) result.errorText = curl_easy_strerror(rc);
    result.bytes = std::move(hop.body);
    return result;
  }
  return failed(HttpStatus::NotSent, "not an address");
}
