// Covers come only from the configured cover host or from public addresses. The addresses are
// judged as a table; end to end, only loopback is ever dialled.
#include <gtest/gtest.h>

#include "core/http/cover_address.h"
#include "core/http/http.h"
#include "loopback/http_server.h"

// Ports here are those of plain http: the cover host's port when it names none.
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
      {"127.0.0.2", "127.0.0.2", "127.0.0.1", false},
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
      {"not an address", "a.example", "covers.example", false},
      {"", "a.example", "covers.example", false},
      // the configured cover host, by name or by address, whatever its address is
      {"192.168.1.20", "covers.lan", "covers.lan", true},
      {"192.168.1.20", "COVERS.LAN", "covers.lan:80", true},
      {"127.0.0.1", "127.0.0.1", "127.0.0.1:80", true},
      {"127.0.0.1", "localhost", "127.0.0.1", true},
      {"::1", "[::1]", "[::1]:80", true},
      {"10.1.2.3", "10.1.2.3", "10.1.2.3", true},
      // a name that only starts or ends like the cover host is another host
      {"192.168.1.20", "covers.lan.evil", "covers.lan", false},
      {"192.168.1.20", "xcovers.lan", "covers.lan", false},
      {"10.0.0.1", "10.0.0.1", "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(coverAddressAllowed(c.ip, 80, "http", c.urlHost, c.coverHost), c.allowed)
        << c.ip << " for " << c.urlHost << " with cover host " << c.coverHost;
}

// The cover host is one service: another port of its machine (the database, an
// administration page) is as closed as any other non-public address. Public addresses are
// allowed on every port.
TEST(CoverAddress, OnTheCoverHostOnlyItsOwnPortIsAllowed) {
  struct Case {
    const char* ip;
    int port;
    const char* scheme;
    const char* urlHost;
    const char* coverHost;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", 8089, "http", "127.0.0.1", "127.0.0.1:8089", true},
      {"127.0.0.1", 8089, "https", "localhost", "127.0.0.1:8089", true},
      {"127.0.0.1", 3306, "http", "127.0.0.1", "127.0.0.1:8089", false},
      {"127.0.0.1", 8090, "http", "127.0.0.1", "127.0.0.1:8089", false},
      {"127.0.0.1", 80, "http", "127.0.0.1", "127.0.0.1:8089", false},
      {"192.168.1.20", 8089, "http", "covers.lan", "COVERS.lan:8089", true},
      {"192.168.1.20", 22, "http", "covers.lan", "covers.lan:8089", false},
      {"::1", 8089, "http", "[::1]", "[::1]:8089", true},
      {"::1", 8090, "http", "[::1]", "[::1]:8089", false},
      // without a port, the cover host's port is the scheme's own
      {"127.0.0.1", 80, "http", "127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", 443, "https", "127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", 443, "http", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", 80, "https", "127.0.0.1", "127.0.0.1", false},
      {"127.0.0.1", 8089, "http", "127.0.0.1", "127.0.0.1", false},
      {"::1", 80, "http", "[::1]", "::1", true},  // without brackets, all colons are the address
      {"::1", 8089, "http", "[::1]", "::1", false},
      {"::1", 443, "https", "[::1]", "[::1]", true},
      // a port that is no port matches nothing
      {"127.0.0.1", 80, "http", "127.0.0.1", "127.0.0.1:", false},
      {"127.0.0.1", 80, "http", "127.0.0.1", "127.0.0.1:http", false},
      {"127.0.0.1", 0, "http", "127.0.0.1", "127.0.0.1:0", false},
      {"127.0.0.1", 0, "http", "127.0.0.1", "127.0.0.1:65536", false},
      {"127.0.0.1", 8089, "http", "127.0.0.1", "127.0.0.1:+8089", false},
      {"::1", 80, "http", "[::1]", "[::1]8089", false},
      {"127.0.0.1", 65535, "http", "127.0.0.1", "127.0.0.1:65535", true},
      // public addresses on any port
      {"93.184.216.34", 22, "http", "example.com", "covers.example:8089", true},
      {"2606:4700::1111", 3306, "https", "[2606:4700::1111]", "127.0.0.1:8089", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(coverAddressAllowed(c.ip, c.port, c.scheme, c.urlHost, c.coverHost), c.allowed)
        << c.scheme << " to " << c.ip << " port " << c.port << " for " << c.urlHost
        << " with cover host " << c.coverHost;
}

// An IPv6 address that carries an IPv4 address reaches that IPv4 address (or goes through
// it), so it is judged by it: loopback (127.0.0.1), private (10.0.0.1, 192.168.1.1) and public
// (8.8.8.8, 65.54.227.120) ones, in each form.
TEST(CoverAddress, AnIpv6AddressIsJudgedByTheIpv4AddressItCarries) {
  struct Case {
    const char* ip;
    bool isPublic;
  } cases[] = {
      // ::ffff:0:0/96, IPv4-mapped
      {"::ffff:127.0.0.1", false},
      {"::ffff:10.0.0.1", false},
      {"::ffff:8.8.8.8", true},
      // ::ffff:0:0:0/96, translated (SIIT)
      {"::ffff:0:127.0.0.1", false},
      {"::ffff:0:7f00:1", false},
      {"::ffff:0:192.168.1.1", false},
      {"::ffff:0:8.8.8.8", true},
      // 64:ff9b::/96, NAT64
      {"64:ff9b::127.0.0.1", false},
      {"64:ff9b::c0a8:0101", false},
      {"64:ff9b::8.8.8.8", true},
      // 64:ff9b:1::/48, local-use NAT64: the site's own, whatever it carries
      {"64:ff9b:1::8.8.8.8", false},
      {"64:ff9b:1:808:800::", false},
      {"64:ff9b:1:ffff:ffff:ffff:ffff:ffff", false},
      {"64:ff9b:2::808:808", true},  // just past the /48
      // 2002::/16, 6to4: the IPv4 address in bytes 2 to 5
      {"2002:7f00:1::1", false},
      {"2002:a00:1::1", false},
      {"2002:c0a8:101:1::1", false},
      {"2002:808:808::1", true},
      {"2003:7f00:1::1", true},  // not 6to4
      // 2001::/32, Teredo: the server in bytes 4 to 7, the client inverted in the last four
      {"2001:0:4136:e378:8000:63bf:f7f7:f7f7", true},   // server and client public
      {"2001:0:4136:e378:8000:63bf:80ff:fffe", false},  // client 127.0.0.1
      {"2001:0:4136:e378:8000:63bf:3f57:fefe", false},  // client 192.168.1.1
      {"2001:0:7f00:1:8000:63bf:f7f7:f7f7", false},     // server 127.0.0.1
      {"2001:0:a00:1:8000:63bf:f7f7:f7f7", false},      // server 10.0.0.1
      {"2001:1:a00:1:8000:63bf:80ff:fffe", true},       // not Teredo
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isPublicAddress(c.ip), c.isPublic) << c.ip;
    // The cover host's address check goes by the same judgement.
    EXPECT_EQ(coverAddressAllowed(c.ip, 80, "http", "a.example", "covers.example"), c.isPublic)
        << c.ip;
  }
}

class CoverHostFetch : public testing::Test {
 protected:
  HttpServer server;
  HttpServer other;  // another service on the same machine
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "cover";
};

TEST_F(CoverHostFetch, OnlyTheConfiguredHostAndPortAreDialledOnLoopback) {
  server.route("/Cover/a.jpg", HttpReply{200, jpeg});
  const std::string port = std::to_string(server.port());
  const std::string otherPort = std::to_string(other.port());
  struct Case {
    std::string coverHost;
    std::string address;
    bool fetched;
  } cases[] = {
      {"127.0.0.1:" + port, "http://127.0.0.1:" + port + "/Cover/a.jpg", true},
      {"localhost:" + port, "http://localhost:" + port + "/Cover/a.jpg", true},
      {"covers.example:" + port, "http://127.0.0.1:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1:" + port, "http://127.0.0.2:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1:" + port, "http://[::1]:" + port + "/Cover/a.jpg", false},
      // another service on the cover host's machine
      {"127.0.0.1:" + otherPort, "http://127.0.0.1:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1", "http://127.0.0.1:" + port + "/Cover/a.jpg", false},
      {"127.0.0.1:8089", "http://127.0.0.1:" + port + "/Cover/a.jpg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " with cover host " + c.coverHost);
    HttpLimits limits;
    limits.coverHost = c.coverHost;
    const std::size_t before = server.connectionCount();
    EXPECT_EQ(httpGet(c.address, limits).bytes, c.fetched ? jpeg : "");
    EXPECT_EQ(server.connectionCount(), before + (c.fetched ? 1 : 0));
  }
  EXPECT_EQ(other.connectionCount(), 0u);
}

// The address is judged again on every hop: the cover host cannot hand the fetch on to
// another loopback host, nor to another port of its own machine.
TEST_F(CoverHostFetch, ARedirectAwayFromTheCoverHostIsNotFollowed) {
  const std::string port = std::to_string(server.port());
  server.route("/Cover/a.jpg", HttpReply{200, jpeg});
  server.route("/Cover/moved.jpg",
               HttpReply::redirect("http://127.0.0.1:" + port + "/Cover/a.jpg"));
  server.route("/Cover/elsewhere.jpg", HttpReply::redirect(other.url("/Cover/a.jpg")));
  other.route("/Cover/a.jpg", HttpReply{200, jpeg});
  HttpLimits limits;
  limits.coverHost = "localhost:" + port;
  EXPECT_EQ(httpGet("http://localhost:" + port + "/Cover/moved.jpg", limits).bytes, "");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/Cover/moved.jpg");
  limits.coverHost = "127.0.0.1:" + port;
  EXPECT_EQ(httpGet(server.url("/Cover/elsewhere.jpg"), limits).bytes, "");
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(other.connectionCount(), 0u);
  // The same redirect within the cover host is followed.
  EXPECT_EQ(httpGet(server.url("/Cover/moved.jpg"), limits).bytes, jpeg);
}
