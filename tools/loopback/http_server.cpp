/*
 * Serves scripted HTTP replies on a loopback port. An acceptor thread waits on the listening
 * socket and starts one thread per connection; that thread reads the request head, parses and
 * records it, picks the handler by exact target and sends the reply according to its kind before
 * closing. Routes, the fallback, kept requests and both counters share one mutex, while the list
 * of connection threads belongs to the acceptor alone. A single byte written to the stop pipe is
 * never read back, so every later waitFor in every thread returns false, and stop() joins the
 * acceptor before the connection threads.
 */
#include "loopback/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// A head that grows past this many bytes without its blank line is answered with 431.
constexpr std::size_t MaxHeadBytes = 64 * 1024;
// Requests past this many are still counted but no longer stored.
constexpr std::size_t MaxKeptRequests = 10000;
// Live connection threads allowed at once; a connection beyond this is accepted and closed
// straight away.
constexpr std::size_t MaxLiveConnections = 128;
// Budget for the whole head, not for each read.
constexpr int HeadTimeoutMs = 10000;

// Strips spaces and tabs at both ends and returns an empty string for all-blank input; "  a b\t"
// gives "a b".
std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Codes not listed still get a status line, with the phrase "Status".
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// Request line and headers; false when the head is not an HTTP request.
bool parseHead(const std::string& head, HttpRequest& req) {
  // Accepts only a head that starts with an uppercase letter and ends with the blank line that
  // readHead cuts at.
  if (head.size() < 4 || head[0] < 'A' || head[0] > 'Z' ||
      head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)
    return false;
  req.raw = head;
  std::size_t eol = head.find("\r\n");
  const std::string line = head.substr(0, eol);
  // Splitting at the first and last space keeps spaces inside the target, so "GET /a b HTTP/1.1"
  // gives target "/a b"; a line with a single space fails.
  const auto first = line.find(' ');
  const auto last = line.rfind(' ');
  if (first == std::string::npos || first == last) return false;
  req.method = line.substr(0, first);
  req.target = line.substr(first + 1, last - first - 1);
  req.version = line.substr(last + 1);
  for (std::size_t pos = eol + 2; pos < head.size();) {
    const std::size_t end = head.find("\r\n", pos);
    // Stops at the blank line; lines without a colon are skipped rather than failing the request.
    if (end == std::string::npos || end == pos) break;
    const std::string field = head.substr(pos, end - pos);
    const auto colon = field.find(':');
    if (colon != std::string::npos)
      req.headers.emplace_back(field.substr(0, colon), trim(field.substr(colon + 1)));
    pos = end + 2;
  }
  return true;
}

}  // namespace

// Linear scan with case-insensitive names; duplicates may exist, and header() returns the first
// one.
bool HttpRequest::hasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
}

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0) return h.second;
  return {};
}

HttpReply::HttpReply(int status, std::string body, std::vector<std::string> headers)
    : status(status), headers(std::move(headers)), body(std::move(body)) {}

// The location goes into the Location header verbatim, with a short fixed body.
HttpReply HttpReply::redirect(const std::string& location, int status) {
  return HttpReply(status, "moved", {"Location: " + location});
}

HttpReply HttpReply::raw(std::string bytes) {
  HttpReply r;
  r.kind = Kind::Raw;
  r.body = std::move(bytes);
  return r;
}

HttpReply HttpReply::silent() {
  HttpReply r;
  r.kind = Kind::Silent;
  return r;
}

// Status 200 with a Content-Length for the whole body, of which answer() sends only the first
// sentBytes.
HttpReply HttpReply::stallAfter(std::string body, std::size_t sentBytes) {
  HttpReply r(200, std::move(body));
  r.kind = Kind::StallAfter;
  r.sendBytes = sentBytes;
  return r;
}

HttpReply HttpReply::cutOff(std::string body, std::size_t sentBytes) {
  HttpReply r(200, std::move(body));
  r.kind = Kind::CutOff;
  r.sendBytes = sentBytes;
  return r;
}

HttpReply HttpReply::filler(std::uint64_t bytes, bool declareLength) {
  HttpReply r;
  r.kind = Kind::Filler;
  r.fillerBytes = bytes;
  r.contentLength = declareLength;
  return r;
}

HttpReply HttpReply::endless() {
  HttpReply r;
  r.kind = Kind::Endless;
  r.contentLength = false;
  return r;
}

HttpReply HttpReply::trickle(std::string body, std::chrono::milliseconds interval) {
  HttpReply r(200, std::move(body));
  r.kind = Kind::Trickle;
  r.interval = interval;
  return r;
}

struct HttpServer::Impl {
  int listenFd = -1;
  int stopPipe[2] = {-1, -1};  // readable once stopping: every wait polls it
  std::uint16_t port = 0;
  std::thread acceptor;
  bool stopped = false;

  struct Connection {
    std::thread thread;
    // Shared by the connection thread and the list, so the acceptor can tell when serve() has
    // returned and join without blocking.
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Connection> connections;  // acceptor thread only (and stop() after joining it)

  mutable std::mutex mutex;  // guards what follows
  std::map<std::string, Handler> routes;
  Handler fallback = [](const HttpRequest&) { return HttpReply(404, "not found"); };
  std::vector<HttpRequest> kept;
  std::size_t requestCount = 0;
  std::size_t connectionCount = 0;

  // Waits until fd is ready for events or the server stops; false when stopping.
  bool waitFor(int fd, short events, int timeoutMs, short* revents) const {
    pollfd fds[2] = {{fd, events, 0}, {stopPipe[0], POLLIN, 0}};
    for (;;) {
      const int n = poll(fds, 2, timeoutMs);
      // An interrupted poll restarts with the full timeout.
      if (n < 0 && errno == EINTR) continue;
      // Stop takes priority over readiness of fd; a true return with revents 0 means the timeout
      // elapsed.
      if (n < 0 || fds[1].revents) return false;
      *revents = fds[0].revents;
      return true;
    }
  }

  // The socket is blocking, but each send follows a poll and uses MSG_DONTWAIT, so a client that
  // stops reading leaves the thread in waitFor, where stop() can still reach it.
  bool sendAll(int fd, const char* data, std::size_t len) const {
    while (len > 0) {
      short revents = 0;
      if (!waitFor(fd, POLLOUT, -1, &revents)) return false;
      if (revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
      const ssize_t n = send(fd, data, len, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return false;
      }
      data += n;
      len -= static_cast<std::size_t>(n);
    }
    return true;
  }
  bool sendAll(int fd, const std::string& s) const { return sendAll(fd, s.data(), s.size()); }

  // Waits, reading and dropping anything sent, until the client leaves or the server stops.
  void holdOpen(int fd, int timeoutMs = -1) const {
    char scratch[4096];
    for (;;) {
      short revents = 0;
      // POLLRDHUP reports the client's half-close; a timeout (revents 0) also ends the hold.
      if (!waitFor(fd, POLLIN | POLLRDHUP, timeoutMs, &revents) || revents == 0) return;
      const ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
    }
  }

  // Sends `count` generated bytes (forever when count is 0 and endless).
  bool sendFiller(int fd, std::uint64_t count, bool endless) const {
    // One 64 KiB chunk of repeating a to z, built once and shared by all threads; 100000 bytes go
    // out as 65536 and then 34464.
    static const std::string chunk = [] {
      std::string c(64 * 1024, '\0');
      for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<char>('a' + i % 26);
      return c;
    }();
    while (endless || count > 0) {
      const std::size_t n = endless ? chunk.size() : std::min<std::uint64_t>(count, chunk.size());
      if (!sendAll(fd, chunk.data(), n)) return false;
      if (!endless) count -= n;
    }
    return true;
  }

  // Reads through the blank line that ends the head; "" when the client stops short or
  // sends too much.
  std::string readHead(int fd, bool* tooLarge) const {
    std::string head;
    char buf[4096];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(HeadTimeoutMs);
    while (head.find("\r\n\r\n") == std::string::npos) {
      // Checked before each read, so a head can pass MaxHeadBytes by up to one buffer before it is
      // refused.
      if (head.size() > MaxHeadBytes) {
        *tooLarge = true;
        return {};
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      short revents = 0;
      // The deadline covers the whole head, so a client sending one byte at a time is cut off
      // after 10 s in total.
      if (left.count() <= 0 || !waitFor(fd, POLLIN, static_cast<int>(left.count()), &revents))
        return {};
      if (revents == 0) continue;
      const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return {};
      head.append(buf, static_cast<std::size_t>(n));
      // Not a request line (a TLS hello, say): no point waiting for a blank line.
      if (head[0] < 'A' || head[0] > 'Z') return head;
    }
    // Bytes after the blank line, such as a request body, are dropped.
    return head.substr(0, head.find("\r\n\r\n") + 4);
  }

  // Every reply says HTTP/1.0 and Connection: close, one request per connection; a null length
  // leaves out Content-Length.
  std::string statusAndHeaders(const HttpReply& r, const std::string* length) const {
    std::string out = "HTTP/1.0 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
    if (length) out += "Content-Length: " + *length + "\r\n";
    for (const auto& h : r.headers) out += h + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
  }

  // Returns true when the connection should be closed in an orderly way (after the reply).
  bool answer(int fd, const HttpReply& r) const {
    short revents = 0;
    // During the delay only a client hang-up or a stop is watched for; either one means nothing is
    // sent.
    if (r.delay.count() > 0 &&
        (!waitFor(fd, POLLRDHUP, static_cast<int>(r.delay.count()), &revents) || revents))
      return false;
    const std::string bodyLength = std::to_string(r.body.size());
    // Only Complete, Raw, Filler and Trickle can return true; the other kinds return false, so
    // serve() closes at once, after holdOpen for the stalling kinds.
    switch (r.kind) {
      case HttpReply::Kind::Complete:
        return sendAll(fd, statusAndHeaders(r, r.contentLength ? &bodyLength : nullptr) + r.body);
      case HttpReply::Kind::Raw:
        return sendAll(fd, r.body);
      case HttpReply::Kind::Silent:
        holdOpen(fd);
        return false;
      case HttpReply::Kind::StallAfter:
        if (sendAll(fd, statusAndHeaders(r, &bodyLength) + r.body.substr(0, r.sendBytes)))
          holdOpen(fd);
        return false;
      case HttpReply::Kind::CutOff:
        sendAll(fd, statusAndHeaders(r, &bodyLength) + r.body.substr(0, r.sendBytes));
        return false;
      case HttpReply::Kind::Filler: {
        const std::string length = std::to_string(r.fillerBytes);
        return sendAll(fd, statusAndHeaders(r, r.contentLength ? &length : nullptr)) &&
               sendFiller(fd, r.fillerBytes, false);
      }
      case HttpReply::Kind::Endless:
        if (sendAll(fd, statusAndHeaders(r, nullptr))) sendFiller(fd, 0, true);
        return false;
      case HttpReply::Kind::Trickle:
        if (!sendAll(fd, statusAndHeaders(r, &bodyLength))) return false;
        // Each byte first waits the interval on POLLRDHUP, so a client leaving mid-trickle, or a
        // stop, ends the reply early.
        for (char byte : r.body) {
          if (!waitFor(fd, POLLRDHUP, static_cast<int>(r.interval.count()), &revents) || revents ||
              !sendAll(fd, &byte, 1))
            return false;
        }
        return true;
    }
    return false;
  }

  // The handler is copied under the lock and called after it is released, so a slow handler does
  // not block other connections and may itself call route() or setFallback() without deadlocking.
  HttpReply replyFor(const HttpRequest& req) const {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = routes.find(req.target);
      handler = it != routes.end() ? it->second : fallback;
    }
    return handler(req);
  }

  void serve(int fd) {
    bool tooLarge = false;
    const std::string head = readHead(fd, &tooLarge);
    HttpRequest req;
    // A head that timed out or was cut short comes back empty; the connection then closes with no
    // reply and is not counted as a request.
    if (tooLarge) {
      sendAll(fd, statusAndHeaders(HttpReply(431, ""), nullptr));
    } else if (!head.empty() && !parseHead(head, req)) {
      sendAll(fd, statusAndHeaders(HttpReply(400, ""), nullptr));
    } else if (!head.empty()) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++requestCount;
        if (kept.size() < MaxKeptRequests) kept.push_back(req);
      }
      if (answer(fd, replyFor(req))) {
        // Orderly close: the client reads to the end before the socket goes away.
        shutdown(fd, SHUT_WR);
        holdOpen(fd, 2000);
      }
    }
    close(fd);
  }

  void acceptLoop() {
    for (;;) {
      short revents = 0;
      if (!waitFor(listenFd, POLLIN, -1, &revents)) return;
      const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the listening socket stays readable, so a short sleep keeps the loop
        // from spinning.
        if (errno == EMFILE || errno == ENFILE)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted before the cap below, so connections refused there still count.
        ++connectionCount;
      }
      // Finished threads are joined on each accept, so the list holds only live connections when
      // the cap is checked.
      for (auto it = connections.begin(); it != connections.end();) {
        if (*it->done) {
          it->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      if (connections.size() >= MaxLiveConnections) {
        close(fd);
        continue;
      }
      auto done = std::make_shared<std::atomic<bool>>(false);
      // fd and done are captured by value; serve() closes fd itself.
      connections.push_back({std::thread([this, fd, done] {
                               serve(fd);
                               *done = true;
                             }),
                             done});
    }
  }
};

HttpServer::HttpServer(std::uint16_t port) : impl_(std::make_unique<Impl>()) {
  auto fail = [this](const char* what) {
    // The message is built first, so errno is read before the closes below can change it; the
    // closes are needed because no destructor runs after a throwing constructor.
    const std::string message = std::string("HttpServer: ") + what + ": " + std::strerror(errno);
    if (impl_->listenFd >= 0) close(impl_->listenFd);
    for (int fd : impl_->stopPipe)
      if (fd >= 0) close(fd);
    throw std::runtime_error(message);
  };
  if (pipe2(impl_->stopPipe, O_CLOEXEC) != 0) fail("pipe");
  impl_->listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (impl_->listenFd < 0) fail("socket");
  const int on = 1;
  // Lets a fixed port be bound again while an earlier socket on it lingers in TIME_WAIT.
  setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("bind");
  if (listen(impl_->listenFd, 64) != 0) fail("listen");
  socklen_t len = sizeof addr;
  // With port 0 the kernel picked the port; getsockname reads it back for port() and url().
  if (getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    fail("getsockname");
  impl_->port = ntohs(addr.sin_port);
  impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

HttpServer::~HttpServer() {
  stop();
}

void HttpServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  const char byte = 1;
  // Retries only an interrupted write; the byte is never read, so the pipe stays readable for
  // every waiter.
  while (write(impl_->stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
  }
  // Joining the acceptor first means no connection thread is added while the list is joined; the
  // pipe closes last because those threads poll it until they return.
  impl_->acceptor.join();
  close(impl_->listenFd);
  for (auto& c : impl_->connections) c.thread.join();
  impl_->connections.clear();
  close(impl_->stopPipe[0]);
  close(impl_->stopPipe[1]);
}

void HttpServer::route(const std::string& target, HttpReply reply) {
  // The reply is copied into the handler and handed out by value for each request.
  route(target, [reply](const HttpRequest&) { return reply; });
}

void HttpServer::route(const std::string& target, Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->routes[target] = std::move(handler);
}

void HttpServer::setFallback(Handler handler) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->fallback = std::move(handler);
}

std::uint16_t HttpServer::port() const {
  return impl_->port;
}

std::string HttpServer::url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + target;
}

// Returns a copy, so the caller can inspect it while new requests keep arriving.
std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->kept;
}

std::size_t HttpServer::requestCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->requestCount;
}

std::size_t HttpServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connectionCount;
}
