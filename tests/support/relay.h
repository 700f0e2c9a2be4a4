#pragma once
// A TCP relay on a loopback port in front of a server on another: the link between the window
// and the database server, made to fail or to be slow on demand. Of the tests and the benchmark.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Forwarding, it passes the bytes of each connection both ways; stalled, it reads and writes
// nothing on the connections it holds and accepts new ones without a word: a server that
// accepts and never answers. Its sockets take in little, so a large statement fills them and
// the sender's write waits. Slowed, each byte leaves a fixed time after it came, in order, in
// each direction: a long line to the server. One thread passes every connection's bytes; the
// relay's end stops and joins it and closes every socket.
class Relay {
 public:
  // Listens on 127.0.0.1:`port` (0: a free port, see port()) and connects each accepted client
  // to 127.0.0.1:`targetPort`.
  Relay(int port, int targetPort);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // Empty when the relay listens; otherwise why it does not.
  const std::string& error() const { return error_; }
  int port() const { return port_; }

  // Returns once the relay has stopped passing bytes.
  void stall();
  // Drops every connection held, and forwards new ones again.
  void resume();
  // Forwards until a client sends a COMMIT: that is never passed on, and its link is dropped
  // both ways (the server rolls back, the client's reply never comes); then forwards again.
  void swallowCommit();
  // From now on each direction's bytes leave `each` after they came (0: at once). Bytes still
  // held when a side closes are dropped with the link.
  void delay(std::chrono::milliseconds each);

 private:
  using Clock = std::chrono::steady_clock;
  enum class State { Forwarding, SwallowCommit, Stalled, Stopped };
  struct Held {
    Clock::time_point due;
    std::string bytes;
  };
  struct Link {
    int client = -1, server = -1;  // server is -1 for a connection accepted while stalled
    std::deque<Held> toServer, toClient;
  };

  bool passing() const { return state_ == State::Forwarding || state_ == State::SwallowCommit; }
  void set(State state);
  void wake();
  void dropAll();
  void run();
  void accept();
  // Reads what `from` has and passes or holds it; false when the link is done.
  bool pass(Link& link, bool fromClient);
  // Writes the held bytes that are due; false when the link is done.
  static bool flushDue(int to, std::deque<Held>& held, Clock::time_point now);

  int target_;
  int port_ = 0;
  std::string error_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::mutex m_;
  std::condition_variable applied_;
  State wanted_ = State::Forwarding;
  State state_ = State::Forwarding;     // written by the relay thread only, under m_
  std::chrono::milliseconds delay_{0};  // under m_
  std::vector<Link> links_;             // the relay thread's own
  std::thread thread_;
};
