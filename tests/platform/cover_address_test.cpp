// Covers come only from the configured cover host or from public addresses. The addresses are
// judged as a table; end to end, only loopback is ever dialled.
#include <gtest/gtest.h>

#include "loopback/http_server.h"
#include "platform/cover_address.h"
#include "platform/http.h"

TEST(CoverAddress, PublicAddressesAndTheCoverHostAloneAreAllowed) {
  struct Case {
    const char* ip;
    const char* urlHost;
    const char* coverHost;
    bool allowed;
  } cases[] = {
      // public addresses, whatever the cover host
      {"93.184.216.34", "example.com", "covers.example:8089", true},
      {"8.8.8.8", "8.8.8.8", "", true},
      {"2606:4700::1111", "[2606:4700::1111]", "covers.example", true},
      {"172.15.255.255", "a.example", "covers.example", true},  // just below 172.16/12
      {"172.32.0.1", "a.example", "covers.example", true},      // just above it
      {"11.0.0.1", "a.example", "covers.example", true},
      // loopback, private, link-local, unspecified and the like, for another host
      {"127.0.0.1", "127.0.0.1", "covers.example", false},
      {"127.0.0.2", "127.0.0.2", "127.0.0.1:8089", false},
      {"127.255.255.254", "evil.example", "covers.example", false},
      {"10.0.0.1", "10.0.0.1", "covers.example", false},
      {"10.255.255.255", "intranet", "covers.example", false},
      {"172.16.0.1", "172.16.0.1", "covers.example", false},
      {"172.31.255.255", "a.example", "covers.example", false},
      {"192.168.1.1", "router", "covers.example", false},
      {"169.254.169.254", "169.254.169.254", "covers.example", false},  // cloud metadata
      {"0.0.0.0", "0.0.0.0", "covers.example", false},
      {"100.64.0.1", "a.example", "covers.example", false},
      {"224.0.0.1", "a.example", "covers.example", false},
      {"255.255.255.255", "a.example", "covers.example", false},
      {"::1", "[::1]", "covers.example", false},
      {"::", "[::]", "covers.example", false},
      {"fc00::1", "[fc00::1]", "covers.example", false},
      {"fd12:3456::1", "a.example", "covers.example", false},
      {"fe80::1", "[fe80::1]", "covers.example", false},
      {"febf:ffff::1", "a.example", "covers.example", false},
      {"::ffff:10.0.0.1", "a.example", "covers.example", false},  // IPv4 inside IPv6
      {"::ffff:127.0.0.1", "a.example", "covers.example", false},
      {"64:ff9b::c0a8:0101", "a.example", "covers.example", false},  // NAT64 of 192.168.1.1
      {"not an address", "a.example", "covers.example", false},
      {"", "a.example", "covers.example", false},
      // the configured cover host, by name or by address, whatever its address is
      {"192.168.1.20", "covers.lan", "covers.lan", true},
      {"192.168.1.20", "COVERS.LAN", "covers.lan:8089", true},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1:8089", true},
      {"127.0.0.1", "localhost", "127.0.0.1:8089", true},
      {"::1", "[::1]", "[::1]:8089", true},
      {"10.1.2.3", "10.1.2.3", "10.1.2.3", true},
      // a name that only starts or ends like the cover host is another host
      {"192.168.1.20", "covers.lan.evil", "covers.lan", false},
      {"192.168.1.20", "xcovers.lan", "covers.lan", false},
      {"10.0.0.1", "10.0.0.1", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(coverAddressAllowed(c.ip, c.urlHost, c.coverHost), c.allowed)
        << c.ip << " for " << c.urlHost << " with cover host " << c.coverHost;
}

class CoverHostFetch : public testing::Test {
 protected:
  HttpServer server;
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "cover";
};

TEST_F(CoverHostFetch, OnlyTheConfiguredHostIsDialledOnLoopback) {
  server.route("/Cover/a.jpg", HttpReply{200, jpeg});
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* coverHost;
    std::string address;
    bool fetched;
  } cases[] = {
      {"127.0.0.1", "http://127.0.0.1:" + port + "/Cover/a.jpg", true},
      {"127.0.0.1:8089", "http://127.0.0.1:" + port + "/Cover/a.jpg", true},
      {"covers.example", "http://127.0.0.1:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1", "http://127.0.0.2:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1", "http://[::1]:" + port + "/Cover/a.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " with cover host " + c.coverHost);
    HttpLimits limits;
    limits.coverHost = c.coverHost;
    const std::size_t before = server.connectionCount();
    EXPECT_EQ(httpGet(c.address, limits).bytes, c.fetched ? jpeg : "");
    EXPECT_EQ(server.connectionCount(), before + (c.fetched ? 1 : 0));
  }
}

// The address is judged again on every hop: the cover host cannot hand the fetch on to
// another loopback host.
TEST_F(CoverHostFetch, ARedirectAwayFromTheCoverHostIsNotFollowed) {
  const std::string port = std::to_string(server.port());
  server.route("/Cover/a.jpg", HttpReply{200, jpeg});
  server.route("/Cover/moved.jpg",
               HttpReply::redirect("http://127.0.0.1:" + port + "/Cover/a.jpg"));
  HttpLimits limits;
  limits.coverHost = "localhost";
  EXPECT_EQ(httpGet("http://localhost:" + port + "/Cover/moved.jpg", limits).bytes, "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/Cover/moved.jpg");
  // The same redirect within the cover host is followed.
  limits.coverHost = "127.0.0.1";
  EXPECT_EQ(httpGet("http://127.0.0.1:" + port + "/Cover/moved.jpg", limits).bytes, jpeg);
}
