/*
 * Forwards TCP connections from one loopback port to another on a thread of its own, and can stall
 * them, delay their bytes or swallow a COMMIT. The owning thread changes the mode through set. set
 * records the wanted state, writes a byte to a pipe to wake the relay thread's poll, and waits on
 * a condition variable until run has applied the state. Only the relay thread touches the links:
 * it accepts clients, connects them to the target port and moves bytes both ways. When a delay is
 * set, it holds bytes in per-direction queues with a due time.
 */
#include "support/relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}

// With MSG_NOSIGNAL, a peer that has closed gives an error instead of SIGPIPE. Short sends loop
// until every byte is written.
bool writeAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    const ssize_t w = send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= std::size_t(w);
  }
  return true;
}

}  // namespace

// Port 0 lets the system pick a free port, and getsockname reads the bound port back into port_. A
// failing step records its errno text in error_, and the thread is started either way.
Relay::Relay(int port, int targetPort) : target_(targetPort) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1, small = 4096;  // accepted sockets inherit the buffer size
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a = loopback(port);
  socklen_t size = sizeof a;
  if (bind(listener_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &size) != 0 || pipe(wake_) != 0)
    error_ = "relay on port " + std::to_string(port) + ": " + std::strerror(errno);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] { run(); });
}

// Stopping through set makes run close every link and return before the join, so the descriptors
// closed here are no longer polled.
Relay::~Relay() {
  set(State::Stopped);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

void Relay::stall() {
  set(State::Stalled);
}
void Relay::resume() {
  set(State::Forwarding);
}
void Relay::swallowCommit() {
  set(State::SwallowCommit);
}

void Relay::delay(std::chrono::milliseconds each) {
  std::lock_guard<std::mutex> lock(m_);
  delay_ = each;
}

// A byte in the pipe ends the relay thread's poll so it notices a new state. Only the first
// failure is recorded.
void Relay::wake() {
  const char byte = 0;
  if (write(wake_[1], &byte, 1) != 1 && error_.empty()) error_ = "relay: wake";
}

// Hands the relay thread a new state and waits until it works in it.
void Relay::set(State state) {
  // wanted_ is written under m_, and the wait releases m_ so that run can take the lock, apply the
  // state and notify.
  std::unique_lock<std::mutex> lock(m_);
  wanted_ = state;
  wake();
  applied_.wait(lock, [&] { return state_ == wanted_; });
}

// run calls this under m_ when entering Forwarding or Stopped. Every link is closed, along with
// whatever it held; links accepted without a server hold -1 there.
void Relay::dropAll() {
  for (const Link& link : links_) {
    close(link.client);
    if (link.server >= 0) close(link.server);
  }
  links_.clear();
}

// Sends held chunks oldest first until it reaches one not yet due. It returns false on a failed
// write, which makes run close the link.
bool Relay::flushDue(int to, std::deque<Held>& held, Clock::time_point now) {
  while (!held.empty() && held.front().due <= now) {
    if (!writeAll(to, held.front().bytes.data(), held.front().bytes.size())) return false;
    held.pop_front();
  }
  return true;
}

// Reads up to 64 KiB from one side; a read of 0 or an error ends the link.
bool Relay::pass(Link& link, bool fromClient) {
  const int from = fromClient ? link.client : link.server;
  const int to = fromClient ? link.server : link.client;
  char buffer[65536];
  const ssize_t n = recv(from, buffer, sizeof buffer, 0);
  if (n <= 0) return false;
  // A COMMIT is the query command's byte (3) and its text.
  static constexpr char kCommit[] =
      "\x03"
      "COMMIT";
  // On a match nothing is sent, returning false closes the link, and the state goes straight back
  // to Forwarding, so only one COMMIT is swallowed.
  if (fromClient && state_ == State::SwallowCommit &&
      memmem(buffer, size_t(n), kCommit, sizeof kCommit - 1)) {
    std::lock_guard<std::mutex> lock(m_);
    state_ = wanted_ = State::Forwarding;
    return false;
  }
  std::chrono::milliseconds delay;
  {
    std::lock_guard<std::mutex> lock(m_);
    delay = delay_;
  }
  std::deque<Held>& held = fromClient ? link.toServer : link.toClient;
  // Bytes held before go first, whatever the delay is now.
  if (delay.count() == 0 && held.empty()) return writeAll(to, buffer, size_t(n));
  // With a 50 ms delay, bytes read at time t are queued with due time t + 50 ms, and flushDue
  // sends them once that time is reached.
  held.push_back({Clock::now() + delay, std::string(buffer, size_t(n))});
  return true;
}

void Relay::run() {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (wanted_ != state_) {
        if (wanted_ == State::Forwarding || wanted_ == State::Stopped) dropAll();
        state_ = wanted_;
        applied_.notify_all();
      }
      if (state_ == State::Stopped) return;
    }
    // Wait for bytes, or until the first held bytes are due.
    int timeoutMs = -1;
    // Slots 0 and 1 are the wake pipe and the listener. Link sockets are added only while passing.
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    if (passing()) {
      Clock::time_point first = Clock::time_point::max();
      for (const Link& link : links_) {
        fds.push_back({link.client, POLLIN, 0});
        fds.push_back({link.server, POLLIN, 0});
        for (const auto* held : {&link.toServer, &link.toClient})
          if (!held->empty()) first = std::min(first, held->front().due);
      }
      // ceil rounds up, so poll does not wake just short of the due time: 2.3 ms left waits 3 ms,
      // and a due time already past gives 0.
      if (first != Clock::time_point::max()) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(first - Clock::now()).count();
        timeoutMs = int(std::max<long long>(0, left));
      }
    }
    // A failed poll, for example one interrupted by a signal, just starts the next round.
    if (poll(fds.data(), fds.size(), timeoutMs) < 0) continue;
    if (fds[0].revents) {
      char bytes[16];
      // Drains up to 16 wake bytes at once; any others are read in later rounds.
      if (read(wake_[0], bytes, sizeof bytes) < 0) continue;
    }
    if (fds[1].revents & POLLIN) accept();
    if (!passing()) continue;
    // Each link's two sockets stand at 2 + 2i and 3 + 2i (links accepted in this round have
    // none yet); a closed link is dropped with what it held.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < links_.size();) {
      Link& link = links_[i];
      bool open = true;
      for (bool fromClient : {true, false}) {
        const std::size_t at = 2 + 2 * i + (fromClient ? 0 : 1);
        if (open && at < fds.size() && (fds[at].revents & (POLLIN | POLLHUP | POLLERR)))
          open = pass(link, fromClient);
      }
      // Held bytes that are due get sent even in rounds where neither socket had anything to read.
      open = open && flushDue(link.server, link.toServer, now) &&
             flushDue(link.client, link.toClient, now);
      if (open) {
        ++i;
        continue;
      }
      close(link.client);
      close(link.server);
      links_.erase(links_.begin() + long(i));
      // The sockets of the links after it stand two places earlier now: leave them for the
      // next round.
      break;
    }
  }
}

// When not passing, the client gets no server socket (-1). Such a link is closed by dropAll at the
// next change to Forwarding or Stopped.
void Relay::accept() {
  const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return;
  int server = -1;
  if (passing()) {
    server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in a = loopback(target_);
    // A failed connect to the target closes both sockets, so the client sees its connection end.
    if (connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
      close(server);
      close(client);
      return;
    }
  }
  Link link;
  link.client = client;
  link.server = server;
  links_.push_back(std::move(link));
}
