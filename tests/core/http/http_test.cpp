// httpGet against a real HTTP server on 127.0.0.1: what goes out on the wire and what
// comes back, faults included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/http/http.h"
#include "loopback/http_server.h"

namespace {

using std::chrono::milliseconds;

// Sets (or unsets, with nullptr) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

const std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const std::size_t Cap = std::size_t{16} << 20;  // the body cap the program runs with
const std::string Jpeg("\xFF\xD8\xFF\xE0\0\x10JFIF\0 and more\0bytes", 25);

// Short time-outs so that stall tests wait about a second; the overall cap stays far away so
// that only the stall time-out can end them.
HttpLimits shortLimits() {
  HttpLimits l;
  l.connectTimeoutMs = 2000;
  l.stallTimeoutMs = 1000;
  l.totalTimeoutMs = 120000;
  return l;
}

class Http : public testing::Test {
 protected:
  // Each fetch carries these; a test shortens them where it drills a stalled server.
  std::string get(const std::string& address) { return httpGet(address, limits).bytes; }

  // Fetches and returns the one request the server received for it.
  HttpRequest fetchOne(const std::string& address, std::string* body = nullptr) {
    const std::size_t before = server.requestCount();
    std::string got = get(address);
    if (body) *body = got;
    EXPECT_EQ(server.requestCount(), before + 1) << address;
    auto all = server.requests();
    return all.empty() ? HttpRequest{} : all.back();
  }

  // Proxies from the environment of whoever runs the tests must not steer these fetches.
  ScopedEnv noHttpProxy{"http_proxy", nullptr}, noAllProxy{"all_proxy", nullptr},
      noAllProxyUpper{"ALL_PROXY", nullptr}, noNoProxy{"no_proxy", nullptr},
      noNoProxyUpper{"NO_PROXY", nullptr};
  HttpLimits limits;
  HttpServer server;
};

// A TLS server on 127.0.0.1: openssl s_server, which answers GET /NAME with the file NAME of
// its folder, a whole HTTP response. Its certificate is made for the test and trusted by
// httpGet while the object lives.
class TlsServer {
 public:
  TlsServer() {
    char dir[] = "/tmp/bookaudit-tls.XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    const std::string make =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1"
        " -keyout '" +
        dir_ + "/key.pem' -out '" + dir_ + "/cert.pem' >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      const int log = open((dir_ + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log < 0 || chdir(dir_.c_str()) != 0) _exit(127);
      dup2(log, 1);
      dup2(log, 2);
      execlp("openssl", "openssl", "s_server", "-HTTP", "-accept", "127.0.0.1:0", "-cert",
             "cert.pem", "-key", "key.pem", static_cast<char*>(nullptr));
      _exit(127);
    }
    // The port it got is in its first lines: "ACCEPT 127.0.0.1:PORT".
    for (int i = 0; i < 100 && pid_ > 0 && port_ == 0; ++i) {
      std::this_thread::sleep_for(milliseconds(50));
      std::ifstream in(dir_ + "/log");
      std::string word, where;
      while (in >> word)
        if (word == "ACCEPT" && in >> where)
          port_ = std::atoi(where.substr(where.find(':') + 1).c_str());
    }
  }
  // The authority that signed its certificate, for the fetches that trust it.
  std::string certificate() const { return dir_ + "/cert.pem"; }
  ~TlsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  void answer(const std::string& name, const std::string& response) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << response;
  }
  // How many times a file was asked for.
  int served(const std::string& name) const {
    std::ifstream in(dir_ + "/log");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line == "FILE:" + name;
    return n;
  }

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string redirectTo(const std::string& location) {
  return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n";
}

TEST_F(Http, SendsAnHttp10GetWithTheBrowserHeadersAndNoCaching) {
  server.route("/Cover/7-111-12345-6.jpg", HttpReply(200, Jpeg, {"Content-Type: image/jpeg"}));
  std::string body;
  const HttpRequest req = fetchOne(server.url("/Cover/7-111-12345-6.jpg"), &body);
  EXPECT_EQ(body, Jpeg);
  EXPECT_EQ(req.raw.substr(0, req.raw.find("\r\n")), "GET /Cover/7-111-12345-6.jpg HTTP/1.0");
  EXPECT_EQ(req.header("User-Agent"), UserAgent);
  EXPECT_EQ(req.header("Accept"), "*/*");
  EXPECT_EQ(req.header("Cache-Control"), "no-cache");
  EXPECT_EQ(req.header("Pragma"), "no-cache");
  EXPECT_EQ(req.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  for (const char* conditional : {"If-Modified-Since", "If-None-Match", "Range", "Cookie"})
    EXPECT_FALSE(req.hasHeader(conditional)) << conditional;
}

TEST_F(Http, SendsThePathAsWrittenWithoutTheFragment) {
  server.setFallback([](const HttpRequest& r) { return HttpReply(200, "got " + r.target); });
  const struct {
    std::string written;  // after http://127.0.0.1:PORT
    std::string onWire;
  } cases[] = {
      {"/Cover/\xD6\xD0\xCE\xC4\xCA\xE9.jpg", "/Cover/\xD6\xD0\xCE\xC4\xCA\xE9.jpg"},  // GBK raw
      {"/Cover/7-111-12345-6.jpg#cover", "/Cover/7-111-12345-6.jpg"},
      {"/Cover/a.jpg?isbn=\xB0\xA1&x=1#p=2#q", "/Cover/a.jpg?isbn=\xB0\xA1&x=1"},
      {"/Cover/\xD6\xD0#\xCE\xC4", "/Cover/\xD6\xD0"},
      {"/Cover/../Cover/./a.jpg", "/Cover/../Cover/./a.jpg"},
      {"/Cover/%D6%D0%2e.jpg", "/Cover/%D6%D0%2e.jpg"},  // escapes neither decoded nor redone
      {"/Cover/a\\b.jpg", "/Cover/a\\b.jpg"},
      {"/Cover/a b.jpg", "/Cover/a%20b.jpg"},  // a request line cannot carry the space
      {"", "/"},
      {"?isbn=7", "/?isbn=7"},
      {"/a.jpg?", "/a.jpg?"},
  };
  for (const auto& c : cases) {
    std::string body;
    const HttpRequest req = fetchOne(server.url(c.written), &body);
    EXPECT_EQ(req.target, c.onWire) << c.written;
    EXPECT_EQ(req.version, "HTTP/1.0") << c.written;
    EXPECT_EQ(body, "got " + c.onWire) << c.written;
  }
}

TEST_F(Http, SendsUserAndPasswordOfTheAddress) {
  const auto at = server.url("/a.jpg").find("127.0.0.1");
  std::string address = server.url("/a.jpg");
  address.insert(at, "reviewer:s3cret@");
  const HttpRequest req = fetchOne(address);
  EXPECT_EQ(req.target, "/a.jpg");
  EXPECT_EQ(req.header("Authorization"), "Basic cmV2aWV3ZXI6czNjcmV0");
}

TEST_F(Http, AddressesItCannotUseYieldNothingAndMakeNoTraffic) {
  const std::string secret = testing::TempDir() + "http_test_secret_" + std::to_string(getpid());
  std::ofstream(secret) << "not for the window";
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  server.route("/a.jpg", HttpReply(200, Jpeg));
  const std::string addresses[] = {
      "",
      "#http://" + hostPort + "/a.jpg",
      "nonsense",
      hostPort + "/a.jpg",  // no scheme
      "http:" + hostPort + "/a.jpg",
      "http://127.0.0.1:99999/a.jpg",
      "http://" + hostPort + "/a\x01.jpg",
      "http://" + hostPort + "/a.jpg\r\nX-Injected: 1",
      "ftp://" + hostPort + "/a.jpg",
      "gopher://" + hostPort + "/a.jpg",
      "file://" + secret,
  };
  for (const auto& address : addresses) EXPECT_EQ(get(address), "") << address;
  std::remove(secret.c_str());

  // Connections are taken in order: once this one is in, any earlier one would be too.
  EXPECT_EQ(get(server.url("/a.jpg")), Jpeg);
  EXPECT_EQ(server.connectionCount(), 1u);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Http, YieldsTheBodyWhateverTheStatus) {
  const std::string page = "<html><body>404 Not Found</body></html>";
  HttpReply untilClose(200, Jpeg);
  untilClose.contentLength = false;
  const struct {
    const char* target;
    HttpReply reply;
    std::string body;
  } cases[] = {
      {"/ok.jpg", HttpReply(200, Jpeg), Jpeg},
      {"/missing.jpg", HttpReply(404, page, {"Content-Type: text/html"}), page},
      {"/broken.jpg", HttpReply(500, "oops"), "oops"},
      {"/empty.jpg", HttpReply(200, ""), ""},
      {"/noLocation.jpg", HttpReply(302, "no Location given"), "no Location given"},
      {"/untilClose.jpg", untilClose, Jpeg},  // HTTP/1.0: no length, the body ends at the close
  };
  for (const auto& c : cases) server.route(c.target, c.reply);
  for (const auto& c : cases) EXPECT_EQ(get(server.url(c.target)), c.body) << c.target;
}

TEST_F(Http, FollowsRedirects) {
  server.route("/a.jpg", HttpReply(200, Jpeg));
  server.route("/Cover/\xD6\xD0.jpg", HttpReply(200, "gbk cover"));
  server.route("/missing.jpg", HttpReply(404, "not here"));
  server.route("/Cover/../a.jpg", HttpReply(200, "dots kept"));
  server.route("/cover?isbn=7", HttpReply(200, "by query"));
  for (int i = 1; i <= 4; ++i)  // with /chain0: the longest chain that is still followed
    server.route("/chain" + std::to_string(i),
                 HttpReply::redirect(i < 4 ? "/chain" + std::to_string(i + 1) : "/a.jpg"));
  const struct {
    std::string target;
    HttpReply reply;
    std::string body;
    std::string lastTarget;
  } cases[] = {
      {"/302", HttpReply::redirect("/a.jpg"), Jpeg, "/a.jpg"},
      {"/301", HttpReply::redirect(server.url("/a.jpg"), 301), Jpeg, "/a.jpg"},
      {"/303", HttpReply::redirect("a.jpg", 303), Jpeg, "/a.jpg"},
      {"/307", HttpReply::redirect("/a.jpg#top", 307), Jpeg, "/a.jpg"},
      {"/308", HttpReply::redirect("//127.0.0.1:" + std::to_string(server.port()) + "/a.jpg", 308),
       Jpeg, "/a.jpg"},
      {"/gbk", HttpReply::redirect("/Cover/\xD6\xD0.jpg"), "gbk cover", "/Cover/\xD6\xD0.jpg"},
      {"/Cover/gbk", HttpReply::redirect("\xD6\xD0.jpg"), "gbk cover", "/Cover/\xD6\xD0.jpg"},
      {"/gbkAbsolute", HttpReply::redirect(server.url("/Cover/\xD6\xD0.jpg"), 301), "gbk cover",
       "/Cover/\xD6\xD0.jpg"},
      {"/Cover/up", HttpReply::redirect("../a.jpg"), "dots kept", "/Cover/../a.jpg"},
      {"/cover?old", HttpReply::redirect("?isbn=7"), "by query", "/cover?isbn=7"},
      {"/to404", HttpReply::redirect("/missing.jpg"), "not here", "/missing.jpg"},
      {"/chain0", HttpReply::redirect("/chain1"), Jpeg, "/a.jpg"},
  };
  for (const auto& c : cases) server.route(c.target, c.reply);
  for (const auto& c : cases) {
    EXPECT_EQ(get(server.url(c.target)), c.body) << c.target;
    const HttpRequest last = server.requests().back();
    EXPECT_EQ(last.target, c.lastTarget) << c.target;
    EXPECT_EQ(last.version, "HTTP/1.0") << c.target;
    EXPECT_EQ(last.header("User-Agent"), UserAgent) << c.target;
  }
}

TEST_F(Http, ARedirectToAnotherServerAsksThatServerForItsOwnPath) {
  HttpServer other;
  other.route("/elsewhere/b.jpg", HttpReply(200, Jpeg));
  server.route("/Cover/\xD6\xD0.jpg", HttpReply::redirect(other.url("/elsewhere/b.jpg")));
  EXPECT_EQ(get(server.url("/Cover/\xD6\xD0.jpg")), Jpeg);
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].target, "/elsewhere/b.jpg");
  EXPECT_EQ(other.requests()[0].header("Host"), "127.0.0.1:" + std::to_string(other.port()));
}

TEST_F(Http, RefusedRedirectsYieldNothing) {
  const std::string secret = testing::TempDir() + "http_test_redirect_" + std::to_string(getpid());
  std::ofstream(secret) << "local file";
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  const std::string locations[] = {
      "file://" + secret,          "ftp://" + hostPort + "/a.jpg",    "gopher://" + hostPort + "/",
      "dict://" + hostPort + "/d", "http://" + hostPort + ":1/a.jpg",  // cannot be split
  };
  for (const auto& location : locations) {
    server.route("/go", HttpReply::redirect(location));
    const std::size_t before = server.requestCount();
    EXPECT_EQ(get(server.url("/go")), "") << location;
    EXPECT_EQ(server.requestCount(), before + 1) << location;
  }
  std::remove(secret.c_str());
}

TEST_F(Http, ARedirectLoopIsStoppedAfterFiveRedirects) {
  server.route("/loop", HttpReply::redirect("/loop"));
  EXPECT_EQ(get(server.url("/loop")), "");
  EXPECT_EQ(server.requestCount(), 6u);  // the first request and five redirects
}

TEST_F(Http, ARedirectToAServerThatSaysNothingIsNotFollowedAgain) {
  // A failed hop must not be mistaken for the redirect answer before it.
  HttpServer mute;
  mute.route("/b.jpg", HttpReply::raw(""));
  server.route("/go", HttpReply::redirect(mute.url("/b.jpg")));
  EXPECT_EQ(get(server.url("/go")), "");
  EXPECT_EQ(mute.requestCount(), 1u);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(Http, AStalledServerIsLeftByTheStallTimeOut) {
  limits = shortLimits();
  const struct {
    const char* target;
    HttpReply reply;
    std::string body;
  } cases[] = {
      {"/silent.jpg", HttpReply::silent(), ""},
      {"/headersOnly.jpg", HttpReply::stallAfter(Jpeg, 0), ""},
      {"/partial.jpg", HttpReply::stallAfter(Jpeg, 2), Jpeg.substr(0, 2)},  // what arrived
  };
  for (const auto& c : cases) server.route(c.target, c.reply);
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(server.url(c.target)), c.body) << c.target;
    // Ended by the stall time-out, long before the overall cap.
    EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(60000)) << c.target;
  }
}

TEST_F(Http, TheOverallTimeOutEndsATrickleAndYieldsWhatArrived) {
  limits = shortLimits();
  limits.totalTimeoutMs = 1500;
  const std::string body(1000, 'x');  // at 20 bytes a second, far longer than the cap
  server.route("/slow.jpg", HttpReply::trickle(body, milliseconds(50)));
  const std::string got = get(server.url("/slow.jpg"));
  EXPECT_FALSE(got.empty());
  EXPECT_LT(got.size(), body.size());
  EXPECT_EQ(got, body.substr(0, got.size()));
}

TEST_F(Http, ABodyOverTheCapYieldsNothing) {
  const struct {
    const char* target;
    HttpReply reply;
    std::size_t size;
  } cases[] = {
      {"/atCap.jpg", HttpReply::filler(Cap), Cap},
      {"/atCapUndeclared.jpg", HttpReply::filler(Cap, false), Cap},
      {"/overCap.jpg", HttpReply::filler(Cap + 1), 0},
      {"/overCapUndeclared.jpg", HttpReply::filler(Cap + 1, false), 0},
      {"/endless.jpg", HttpReply::endless(), 0},
  };
  for (const auto& c : cases) server.route(c.target, c.reply);
  for (const auto& c : cases) EXPECT_EQ(get(server.url(c.target)).size(), c.size) << c.target;
  // The handle is fine after a refused body.
  server.route("/a.jpg", HttpReply(200, Jpeg));
  EXPECT_EQ(get(server.url("/a.jpg")), Jpeg);
}

TEST_F(Http, ATransferBrokenOffYieldsWhatArrived) {
  const struct {
    const char* target;
    HttpReply reply;
    std::string body;
  } cases[] = {
      {"/cut0.jpg", HttpReply::cutOff(Jpeg, 0), ""},
      {"/cut7.jpg", HttpReply::cutOff(Jpeg, 7), Jpeg.substr(0, 7)},
      {"/raw.jpg", HttpReply::raw("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n\xFF\xD8\xFF"),
       "\xFF\xD8\xFF"},
      {"/noAnswer.jpg", HttpReply::raw(""), ""},
  };
  for (const auto& c : cases) server.route(c.target, c.reply);
  for (const auto& c : cases) EXPECT_EQ(get(server.url(c.target)), c.body) << c.target;
}

TEST_F(Http, AStoppedServerYieldsNothing) {
  const std::string address = server.url("/a.jpg");
  server.stop();
  EXPECT_EQ(get(address), "");
}

TEST_F(Http, HttpsIsSpokenOverTls) {
  // The plain server sees a TLS hello, never a readable request.
  limits = shortLimits();
  std::string address = server.url("/a.jpg");
  address.replace(0, 4, "https");
  EXPECT_EQ(get(address), "");
  EXPECT_EQ(server.connectionCount(), 1u);
  EXPECT_EQ(server.requestCount(), 0u);
}

// A cover asked for over TLS is never fetched in the clear: a redirect down to http is
// refused like a scheme that is not allowed, while one that stays on https is followed.
TEST_F(Http, ARedirectFromHttpsToHttpIsRefused) {
  limits = shortLimits();
  TlsServer tls;
  ASSERT_NE(tls.port(), 0) << "openssl s_server did not start";
  limits.trustedCertificates = tls.certificate();
  server.route("/Cover/plain.jpg", HttpReply(200, Jpeg));
  server.route("/Cover/up.jpg", HttpReply::redirect(tls.url("a.jpg")));
  tls.answer("a.jpg", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + Jpeg);
  tls.answer("same.jpg", redirectTo(tls.url("a.jpg")));
  tls.answer("down.jpg", redirectTo(server.url("/Cover/plain.jpg")));

  EXPECT_EQ(get(tls.url("a.jpg")), Jpeg);
  EXPECT_EQ(get(tls.url("same.jpg")), Jpeg);
  EXPECT_EQ(get(server.url("/Cover/up.jpg")), Jpeg);  // up to TLS is fine
  const std::size_t plainBefore = server.requestCount();
  EXPECT_EQ(get(tls.url("down.jpg")), "");
  EXPECT_EQ(tls.served("down.jpg"), 1);
  EXPECT_EQ(server.requestCount(), plainBefore);  // the plain server was never asked
}

TEST_F(Http, GoesThroughTheProxyOfTheEnvironmentWithTheAddressRaw) {
  ScopedEnv proxy("http_proxy", server.url("").c_str());
  const std::string address = "http://covers.example/Cover/\xD6\xD0\xCE\xC4.jpg";
  server.route(address, HttpReply(200, Jpeg));
  std::string body;
  const HttpRequest req = fetchOne(address + "#frag", &body);
  EXPECT_EQ(body, Jpeg);
  EXPECT_EQ(req.target, address);
  EXPECT_EQ(req.header("User-Agent"), UserAgent);
}

// A cover fetch never goes through a proxy: the proxy would resolve and dial the cover's
// address itself, beyond the reach of the judgement of that address. The proxy here sits on
// the cover host's machine, so judging it in place of the target would let the fetch through.
TEST_F(Http, ACoverFetchGoesToItsHostItselfNeverThroughTheProxy) {
  for (const char* variable : {"http_proxy", "ALL_PROXY"}) {
    SCOPED_TRACE(variable);
    HttpServer proxy, covers, other;
    proxy.setFallback([](const HttpRequest&) { return HttpReply(200, "from the proxy"); });
    covers.route("/Cover/a.jpg", HttpReply(200, Jpeg));
    ScopedEnv viaProxy(variable, proxy.url("").c_str());
    limits.coverHost = "127.0.0.1:" + std::to_string(covers.port());
    EXPECT_EQ(get(covers.url("/Cover/a.jpg")), Jpeg);
    EXPECT_EQ(covers.requestCount(), 1u);
    EXPECT_EQ(get(other.url("/Cover/a.jpg")), "");  // another service of the machine
    // Were the proxy judged, a proxy at the cover host's own address would pass every fetch.
    limits.coverHost = "127.0.0.1:" + std::to_string(proxy.port());
    EXPECT_EQ(get(other.url("/Cover/a.jpg")), "");
    EXPECT_EQ(other.connectionCount(), 0u);
    EXPECT_EQ(proxy.connectionCount(), 0u);
    // Every other fetch still goes through the proxy.
    limits.coverHost.reset();
    EXPECT_EQ(get(other.url("/Cover/a.jpg")), "from the proxy");
    ASSERT_EQ(proxy.requestCount(), 1u);
    EXPECT_EQ(proxy.requests()[0].target, other.url("/Cover/a.jpg"));
  }
}

// Each way a fetch ends comes back as its own outcome, with the bytes only where some came.
TEST_F(Http, EachEndComesBackAsItsOutcome) {
  limits = shortLimits();
  limits.maxBodyBytes = 1000;
  server.route("/a.jpg", HttpReply(200, Jpeg));
  server.route("/gone.jpg", HttpReply(404, "gone"));
  server.route("/big.jpg", HttpReply(200, std::string(2000, 'x')));
  server.route("/loop", HttpReply::redirect("/loop"));
  server.route("/file", HttpReply::redirect("file:///etc/passwd"));
  server.route("/stall", HttpReply::stallAfter(Jpeg, 2));
  const struct {
    std::string address;
    HttpStatus status;
    std::string bytes;
    long httpCode;
  } cases[] = {
      {server.url("/a.jpg"), HttpStatus::Complete, Jpeg, 200},
      {server.url("/gone.jpg"), HttpStatus::Complete, "gone", 404},
      {server.url("/big.jpg"), HttpStatus::TooLarge, "", 0},
      {server.url("/loop"), HttpStatus::TooManyRedirects, "", 0},
      {server.url("/file"), HttpStatus::RedirectRefused, "", 0},
      {server.url("/stall"), HttpStatus::BrokenOff, Jpeg.substr(0, 2), 200},
      {"ftp://127.0.0.1/a.jpg", HttpStatus::NotSent, "", 0},
      {"", HttpStatus::NotSent, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const HttpResult r = httpGet(c.address, limits);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.errorText.empty(), c.status == HttpStatus::Complete);
    if (c.httpCode) {
      EXPECT_EQ(r.httpCode, c.httpCode);
    }
  }
}

// A cancel reaches the transfer itself: woken, a fetch from a server that says nothing ends
// as cancelled, long before the stall time-out (a minute here) could end it, and the server
// sees the connection close.
TEST_F(Http, AWokenFetchIsCancelledInsideTheTransfer) {
  limits.stallTimeoutMs = 60000;
  limits.totalTimeoutMs = 120000;
  server.route("/hang.jpg", HttpReply::silent());
  std::atomic<bool> cancel{false};
  HttpWakeup wakeup;
  HttpWatch watch{[&cancel] { return cancel.load(); }, {}, &wakeup};
  std::optional<HttpResult> result;
  std::thread fetch([&] { result = httpGet(server.url("/hang.jpg"), limits, watch); });
  for (int i = 0; i < 2000 && server.requestCount() == 0; ++i)
    std::this_thread::sleep_for(milliseconds(5));
  ASSERT_EQ(server.requestCount(), 1u);
  const auto start = std::chrono::steady_clock::now();
  cancel = true;
  wakeup.wake();
  fetch.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, HttpStatus::Cancelled);
  EXPECT_TRUE(result->bytes.empty());
  // Ended by the cancel, not by a time-out (a minute) nor by the next poll of the transfer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(900));
}

}  // namespace
