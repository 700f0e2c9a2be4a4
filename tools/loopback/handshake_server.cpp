/*
 * Plays a MariaDB server for one connection at a time on a single background thread. The
 * constructor binds a free loopback port and starts run(), which accepts a client and has serve()
 * send the greeting, read the client's answer (inside TLS when the client asks for it), optionally
 * send an authentication switch, and then send the denial packet. readPacket appends every byte it
 * reads, headers included, to `received` under the mutex, which also guards the connection count
 * read by the getters. stop() writes to a pipe that waitReadable polls beside each socket, then
 * joins the thread before freeing descriptors and the TLS context.
 */
#include "loopback/handshake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// Capability bits of the greeting (the protocol's own numbers).
constexpr std::uint32_t kLongFlag = 1u << 2, kConnectWithDb = 1u << 3, kProtocol41 = 1u << 9,
                        kSsl = 1u << 11, kTransactions = 1u << 13, kSecureConnection = 1u << 15,
                        kMultiResults = 1u << 17, kPluginAuth = 1u << 19, kConnectAttrs = 1u << 20,
                        kLenencClientData = 1u << 21;

// Appends the low 16 bits little-endian, the protocol's byte order: 0x1234 gives 0x34 then 0x12.
void put2(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}

// Prefixes the protocol's 4-byte header: the length in 3 little-endian bytes, then the sequence
// number, so a 300-byte payload gets 0x2c 0x01 0x00 seq.
std::string packet(const std::string& payload, unsigned char seq) {
  std::string out;
  put2(out, static_cast<std::uint32_t>(payload.size()));
  out += static_cast<char>((payload.size() >> 16) & 0xff);
  out += static_cast<char>(seq);
  return out + payload;
}

std::string greeting(const HandshakeScript& s) {
  // The capability word is split across the greeting: its low 16 bits follow the first scramble
  // part and its high 16 bits follow the status flags, so kConnectAttrs (bit 20) lands as bit 4 of
  // the second pair.
  std::uint32_t caps = kLongFlag | kConnectWithDb | kProtocol41 | kTransactions |
                       kSecureConnection | kMultiResults | kConnectAttrs | kLenencClientData;
  if (s.offerTls) caps |= kSsl;
  if (s.pluginAuth) caps |= kPluginAuth;
  std::string p;
  p += '\x0a';
  p += std::string("5.5.5-10.11.0-MariaDB-loopback") + '\0';
  p += std::string("\x01\x00\x00\x00", 4);  // connection id
  p += "abcdefgh";                          // scramble, first part
  p += '\0';
  put2(p, caps & 0xffff);
  p += '\x1c';  // gbk_chinese_ci
  put2(p, 2);   // autocommit
  put2(p, caps >> 16);
  p += static_cast<char>(s.pluginAuth ? 21 : 0);
  p += std::string(10, '\0');
  p += std::string("ijklmnopqrst") + '\0';  // scramble, second part
  // The plugin name is appended only when CLIENT_PLUGIN_AUTH was set above, so the flag and the
  // trailing name stay in step.
  if (s.pluginAuth) p += s.greetingPlugin + '\0';
  return packet(p, 0);
}

std::string accessDenied(unsigned char seq) {
  return packet(std::string("\xff\x15\x04#28000Access denied (loopback)", 33), seq);
}

}  // namespace

struct HandshakeServer::Impl {
  HandshakeScript script;
  SSL_CTX* tls = nullptr;  // when the script gives a certificate
  int listenFd = -1;
  // Never drained, so once stop() writes its byte the read end stays readable for every later
  // wait.
  int stopPipe[2] = {-1, -1};
  std::thread thread;
  mutable std::mutex mutex;
  std::string received;
  std::size_t connections = 0;
  std::uint16_t port = 0;
  bool stopped = false;

  // One client's connection, in TLS once the client asked for it.
  struct Channel {
    int fd;
    SSL* ssl = nullptr;
  };

  // Waits until the channel is readable; false when stopping or after a long silence.
  bool waitReadable(const Channel& c) {
    // Bytes that OpenSSL has already decrypted and buffered do not make the socket readable, so
    // poll alone could block on data that has already arrived.
    if (c.ssl && SSL_pending(c.ssl) > 0) return true;
    pollfd fds[2] = {{c.fd, POLLIN, 0}, {stopPipe[0], POLLIN, 0}};
    // False on a poll error, on the 30-second timeout, or once the stop pipe is readable, even
    // when client data is also waiting.
    return ::poll(fds, 2, 30000) > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents != 0);
  }

  // Reads one packet, recording its bytes; false when the client left.
  bool readPacket(const Channel& c, unsigned char& seq, std::string& payload) {
    std::string bytes;
    // The header is read first, and room keeps each read from consuming bytes of a following
    // packet; once 4 bytes are in, want grows by the encoded length, so header 0x20 0x00 0x00
    // gives want 36, and a zero length ends the loop at once.
    std::size_t want = 4;
    while (bytes.size() < want) {
      if (!waitReadable(c)) return false;
      char buf[4096];
      const std::size_t room = std::min(sizeof buf, want - bytes.size());
      const long n = c.ssl ? SSL_read(c.ssl, buf, static_cast<int>(room))
                           : static_cast<long>(::recv(c.fd, buf, room, 0));
      if (n <= 0) return false;
      bytes.append(buf, static_cast<std::size_t>(n));
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Recorded as soon as they arrive, so a packet the client cuts short still shows in
        // received().
        received.append(buf, static_cast<std::size_t>(n));
      }
      if (bytes.size() == 4)
        want =
            4 + (static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8 |
                 static_cast<unsigned char>(bytes[2]) << 16);
    }
    seq = static_cast<unsigned char>(bytes[3]);
    payload = bytes.substr(4);
    return true;
  }

  static void send(const Channel& c, const std::string& bytes) {
    // Results are ignored; MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE on the plain
    // socket.
    if (c.ssl)
      (void)SSL_write(c.ssl, bytes.data(), static_cast<int>(bytes.size()));
    else
      (void)::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  void serve(Channel& c) {
    send(c, greeting(script));
    // Replies carry the client's last sequence number plus one, so an answer with sequence 1 is
    // denied with 2.
    unsigned char seq = 0;
    std::string payload;
    if (!readPacket(c, seq, payload)) return;
    // A TLS request: the capabilities alone, 32 bytes, then the handshake of TLS.
    if (payload.size() == 32 && (static_cast<unsigned char>(payload[1]) & (kSsl >> 8))) {
      // Without a certificate, returning closes the socket, which is all such a client sees.
      if (!tls) return;
      c.ssl = SSL_new(tls);
      SSL_set_fd(c.ssl, c.fd);
      // After the TLS handshake the client sends its answer again inside the channel; readPacket
      // records it decrypted.
      if (SSL_accept(c.ssl) != 1 || !readPacket(c, seq, payload)) return;
    }
    if (!script.switchTo.empty()) {
      send(c, packet("\xfe" + script.switchTo + '\0' + "abcdefghijklmnopqrst" + '\0',
                     static_cast<unsigned char>(seq + 1)));
      if (!readPacket(c, seq, payload)) return;
    }
    send(c, accessDenied(static_cast<unsigned char>(seq + 1)));
  }

  void run() {
    for (;;) {
      // The listening socket is waited on through a plain Channel so stop() can end this wait; 30
      // quiet seconds also end the loop.
      if (!waitReadable(Channel{listenFd})) return;
      const int fd = ::accept(listenFd, nullptr, nullptr);
      if (fd < 0) continue;
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++connections;
      }
      Channel c{fd};
      // Clients are served one after another on this thread, so a second client waits in the
      // listen backlog until the first connection closes.
      serve(c);
      if (c.ssl) {
        SSL_shutdown(c.ssl);
        SSL_free(c.ssl);
      }
      ::close(fd);
    }
  }
};

// stop() before each throw releases what was made so far; it skips descriptors still at -1 and a
// thread that never started.
HandshakeServer::HandshakeServer(HandshakeScript script) : impl_(std::make_unique<Impl>()) {
  impl_->script = std::move(script);
  if (::pipe(impl_->stopPipe) != 0) throw std::runtime_error("pipe");
  if (!impl_->script.certificate.empty()) {
    impl_->tls = SSL_CTX_new(TLS_server_method());
    if (!impl_->tls ||
        SSL_CTX_use_certificate_chain_file(impl_->tls, impl_->script.certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(impl_->tls, impl_->script.key.c_str(), SSL_FILETYPE_PEM) != 1) {
      stop();
      throw std::runtime_error("cannot load the TLS certificate");
    }
  }
  impl_->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (impl_->listenFd < 0 || ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), len) ||
      ::listen(impl_->listenFd, 8) ||
      ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len)) {
    stop();
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  impl_->port = ntohs(addr.sin_port);
  // The thread starts only after port and the TLS context are set, so run() never sees a
  // half-built Impl.
  impl_->thread = std::thread([this] { impl_->run(); });
}

HandshakeServer::~HandshakeServer() {
  stop();
}

std::uint16_t HandshakeServer::port() const {
  return impl_->port;
}

std::size_t HandshakeServer::connectionCount() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->connections;
}

std::string HandshakeServer::received() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->received;
}

// The write wakes the thread's current wait; descriptors and the TLS context are freed only after
// join because the thread may still be using them.
void HandshakeServer::stop() {
  if (impl_->stopped) return;
  impl_->stopped = true;
  if (impl_->stopPipe[1] >= 0) (void)::write(impl_->stopPipe[1], "x", 1);
  if (impl_->thread.joinable()) impl_->thread.join();
  for (int fd : {impl_->listenFd, impl_->stopPipe[0], impl_->stopPipe[1]})
    if (fd >= 0) ::close(fd);
  if (impl_->tls) SSL_CTX_free(impl_->tls);
}
