#pragma once
// A small server on 127.0.0.1 that speaks the first steps of the MariaDB handshake and records
// every byte a client sends: what a client gives away to an impostor before it can know better.
//
//   HandshakeServer server({/*offerTls=*/false});
//   ... connect a client to 127.0.0.1:server.port() ...
//   server.received()  // every byte the client sent, over all its connections
//
// Each connection gets a greeting (protocol 10, a MariaDB server, the capabilities below, the
// scramble of `greetingPlugin`); the client's answer, when it gives one, is read and, with
// `switchTo`, answered by an authentication switch to that method, whose answer is read too.
// Every connection then ends with "access denied" (1045). With a certificate and its key the
// server speaks TLS to a client that asks for it, and records what the client sends inside it;
// without them such a client finds the connection closed.
#include <cstdint>
#include <memory>
#include <string>

struct HandshakeScript {
  bool offerTls = false;   // CLIENT_SSL in the greeting
  bool pluginAuth = true;  // CLIENT_PLUGIN_AUTH in the greeting
  std::string greetingPlugin = "mysql_native_password";
  std::string switchTo = {};               // "": no switch
  std::string certificate = {}, key = {};  // PEM files of the server's TLS, with offerTls
};

class HandshakeServer {
 public:
  // Listens on a free port of 127.0.0.1 and serves on its own thread at once. Throws
  // std::runtime_error when it cannot listen.
  explicit HandshakeServer(HandshakeScript script);
  ~HandshakeServer();  // stop()
  HandshakeServer(const HandshakeServer&) = delete;
  HandshakeServer& operator=(const HandshakeServer&) = delete;

  std::uint16_t port() const;
  std::size_t connectionCount() const;
  std::string received() const;  // the client's bytes, packet headers included, in order

  // Closes every connection and the listening socket and waits for the thread. Safe twice.
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
