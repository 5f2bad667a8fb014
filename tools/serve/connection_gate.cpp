#include "tools/serve/connection_gate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pp {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kDrainTime = std::chrono::seconds(2);  // to read what a refused client still sends
constexpr auto kAcceptPause = std::chrono::milliseconds(100);  // when the process is out of files

struct Connection {
  int fd = -1;
  std::string buffer;         // what has arrived and is not yet served
  size_t request_length = 0;  // once whole: how much of `buffer` the request is
  bool draining = false;      // refused: what arrives is read and dropped until the client is done
  bool continue_sent = false;
  bool ended = false;         // the client will send no more
  Clock::time_point waiting_since, deadline;
  std::string local_ip, remote_ip;
  int local_port = 0, remote_port = 0;
};

void address_of(const sockaddr_storage& address, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

int milliseconds_until(Clock::time_point when, Clock::time_point now) {
  if (when <= now) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

// One whole request, read from memory, and the socket its answer is written to.
class BufferedStream : public httplib::Stream {
 public:
  BufferedStream(Connection& c, std::chrono::milliseconds write_time) : c_(c), write_time_(write_time) {}

  bool is_readable() const override { return read_ < c_.request_length; }
  bool is_writable() const override { return wait_writable(Clock::now() + write_time_); }

  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, c_.request_length - read_);
    if (n == 0) return -1;  // past the request: the framing and the parser disagree, so it ends here
    std::copy_n(c_.buffer.data() + read_, n, ptr);
    read_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const auto deadline = Clock::now() + write_time_;
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = ::send(c_.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<size_t>(n);
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!wait_writable(deadline)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.remote_ip;
    port = c_.remote_port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = c_.local_ip;
    port = c_.local_port;
  }
  socket_t socket() const override { return c_.fd; }

 private:
  bool wait_writable(Clock::time_point deadline) const {
    for (;;) {
      pollfd p{c_.fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, milliseconds_until(deadline, Clock::now()));
      if (ready < 0 && errno == EINTR) continue;
      return ready > 0 && (p.revents & POLLOUT) && !(p.revents & (POLLERR | POLLHUP | POLLNVAL));
    }
  }

  Connection& c_;
  const std::chrono::milliseconds write_time_;
  size_t read_ = 0;
};

const char* reason_phrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    default: return "Error";
  }
}

}  // namespace

struct ConnectionGate::Impl {
  Impl(int listening, GateLimits l, Serve s) : listen_fd(listening), limits(l), serve(std::move(s)) {}

  const int listen_fd;
  const GateLimits limits;
  const Serve serve;
  int wake_fd = -1;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> open{0};

  // The gate thread's own: connections waiting for a request, or draining after a refusal.
  std::vector<std::unique_ptr<Connection>> waiting;
  Clock::time_point accept_paused_until{};

  std::mutex mutex;  // guards what follows
  std::condition_variable work;
  std::deque<std::unique_ptr<Connection>> ready;     // whole requests for the workers
  std::vector<std::unique_ptr<Connection>> returned;  // served, kept open for the next request
  std::set<int> serving;                              // sockets a worker is answering on

  void close_connection(std::unique_ptr<Connection>& c) {
    ::close(c->fd);
    c.reset();
    --open;
  }

  void wake() {
    const uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }

  // Writes a refusal (small enough for any socket buffer), then reads and drops what the client
  // still sends, so that it sees the answer instead of a reset.
  void refuse(Connection& c, int status, std::string_view reason) {
    const std::string body = nlohmann::json{{"error", std::string(reason)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason_phrase(status) +
                             "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n" + body;
    (void)::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(c.fd, SHUT_WR);
    c.draining = true;
    c.buffer.clear();
    c.buffer.shrink_to_fit();
    c.deadline = Clock::now() + kDrainTime;
  }

  // Looks at what has arrived: a whole request goes to a worker (the slot is emptied).
  void examine(std::unique_ptr<Connection>& c) {
    if (c->draining) {
      if (c->ended) close_connection(c);
      return;
    }
    if (c->buffer.empty()) {
      if (c->ended) close_connection(c);
      return;
    }
    const Framing f = frame_request(c->buffer, limits.framing);
    switch (f.state) {
      case FramingState::kComplete: {
        c->request_length = f.length;
        std::lock_guard lock(mutex);
        ready.push_back(std::move(c));
        work.notify_one();
        return;
      }
      case FramingState::kRefused:
        refuse(*c, f.status, f.reason);
        if (c->ended) close_connection(c);
        return;
      case FramingState::kIncomplete:
        if (c->ended) return close_connection(c);
        if (f.expects_continue && !c->continue_sent) {
          constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          (void)::send(c->fd, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
          c->continue_sent = true;
        }
        return;
    }
  }

  void read_from(std::unique_ptr<Connection>& c) {
    char chunk[16384];
    const size_t most = most_buffered_bytes(limits.framing);
    for (;;) {
      const size_t room = c->draining ? sizeof chunk : std::min(sizeof chunk, most - std::min(most, c->buffer.size()));
      if (room == 0) break;
      const ssize_t n = ::recv(c->fd, chunk, room, 0);
      if (n > 0) {
        if (!c->draining) c->buffer.append(chunk, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      c->ended = true;  // the end of what it sends, or a reset
      break;
    }
    examine(c);
  }

  void on_deadline(std::unique_ptr<Connection>& c) {
    if (c->draining || c->buffer.empty()) return close_connection(c);
    refuse(*c, 408, "the request did not arrive whole within " +
                        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits.request_time).count()) +
                        " s");
  }

  void start_waiting(std::unique_ptr<Connection> c, Clock::time_point now) {
    c->waiting_since = now;
    c->deadline = now + limits.request_time;
    c->continue_sent = false;
    waiting.push_back(std::move(c));
  }

  // Makes room for one more: the connection refused the longest ago, else the one that has waited
  // longest for its request, is closed. False when every connection is busy being served.
  bool evict_one() {
    std::unique_ptr<Connection>* oldest = nullptr;
    for (auto& c : waiting) {
      if (!c) continue;
      if (!oldest || (c->draining && !(*oldest)->draining) ||
          (c->draining == (*oldest)->draining && c->waiting_since < (*oldest)->waiting_since))
        oldest = &c;
    }
    if (!oldest) return false;
    close_connection(*oldest);
    return true;
  }

  void accept_new(Clock::time_point now) {
    for (int i = 0; i < 64; ++i) {
      sockaddr_storage peer{};
      socklen_t peer_size = sizeof peer;
      const int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && !evict_one()) accept_paused_until = now + kAcceptPause;
        return;
      }
      if (open >= limits.most_connections && !evict_one()) {
        ::close(fd);
        continue;
      }
      ++open;
      auto c = std::make_unique<Connection>();
      c->fd = fd;
      address_of(peer, c->remote_ip, c->remote_port);
      sockaddr_storage local{};
      socklen_t local_size = sizeof local;
      if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) == 0)
        address_of(local, c->local_ip, c->local_port);
      // Answers are small and written in pieces: without this, Nagle's algorithm holds the last
      // piece until the browser's delayed acknowledgement, some 40 ms, on every click.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      start_waiting(std::move(c), now);
    }
  }

  void take_returned(Clock::time_point now) {
    uint64_t count;
    (void)!::read(wake_fd, &count, sizeof count);
    std::vector<std::unique_ptr<Connection>> back;
    {
      std::lock_guard lock(mutex);
      back.swap(returned);
    }
    for (auto& c : back) {
      start_waiting(std::move(c), now);
      examine(waiting.back());  // a request sent right behind the last one may be here whole
    }
  }

  void gate_loop() {
    std::vector<pollfd> polled;
    while (!stopping) {
      const auto now = Clock::now();
      polled.assign({{wake_fd, POLLIN, 0}, {listen_fd, static_cast<short>(now >= accept_paused_until ? POLLIN : 0), 0}});
      Clock::time_point next = now >= accept_paused_until ? Clock::time_point::max() : accept_paused_until;
      for (const auto& c : waiting) {
        polled.push_back({c->fd, POLLIN, 0});
        next = std::min(next, c->deadline);
      }
      const int timeout = next == Clock::time_point::max() ? -1 : milliseconds_until(next, now);
      if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;
      if (stopping) break;

      const auto then = Clock::now();
      const size_t before = waiting.size();  // connections added below were not polled
      for (size_t i = 0; i < before; ++i) {
        if (!waiting[i]) continue;
        if (polled[i + 2].revents) read_from(waiting[i]);
        if (waiting[i] && waiting[i]->deadline <= then) on_deadline(waiting[i]);
      }
      if (polled[0].revents & POLLIN) take_returned(then);
      if (polled[1].revents & POLLIN) accept_new(then);
      std::erase_if(waiting, [](const auto& c) { return !c; });
    }
  }

  void worker_loop() {
    for (;;) {
      std::unique_ptr<Connection> c;
      {
        std::unique_lock lock(mutex);
        work.wait(lock, [this] { return stopping || !ready.empty(); });
        if (stopping) return;
        c = std::move(ready.front());
        ready.pop_front();
        serving.insert(c->fd);
      }
      BufferedStream stream(*c, limits.write_time);
      bool keep = false;
      try {
        keep = serve(stream);
      } catch (...) {
        keep = false;  // a handler that threw has answered nothing whole: the connection ends
      }
      std::lock_guard lock(mutex);
      serving.erase(c->fd);
      if (keep && !stopping) {
        c->buffer.erase(0, c->request_length);
        c->request_length = 0;
        returned.push_back(std::move(c));
        wake();
      } else {
        close_connection(c);
      }
    }
  }
};

ConnectionGate::ConnectionGate(int listening_socket, GateLimits limits, Serve serve)
    : impl_(std::make_unique<Impl>(listening_socket, limits, std::move(serve))) {
  impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

ConnectionGate::~ConnectionGate() {
  if (impl_->wake_fd >= 0) ::close(impl_->wake_fd);
}

void ConnectionGate::run() {
  Impl& g = *impl_;
  if (g.wake_fd < 0) return;
  const int flags = ::fcntl(g.listen_fd, F_GETFL);
  ::fcntl(g.listen_fd, F_SETFL, flags | O_NONBLOCK);
  std::vector<std::thread> workers;
  for (int i = 0; i < g.limits.workers; ++i) workers.emplace_back([&g] { g.worker_loop(); });

  g.gate_loop();

  {
    // Answers being written end at once: a page's event stream would otherwise hold its worker.
    std::lock_guard lock(g.mutex);
    g.stopping = true;
    for (int fd : g.serving) ::shutdown(fd, SHUT_RDWR);
  }
  g.work.notify_all();
  for (std::thread& t : workers) t.join();
  for (auto& c : g.waiting)
    if (c) g.close_connection(c);
  g.waiting.clear();
  for (auto& c : g.ready) g.close_connection(c);
  g.ready.clear();
  for (auto& c : g.returned) g.close_connection(c);
  g.returned.clear();
}

void ConnectionGate::stop() {
  impl_->stopping = true;
  impl_->wake();
  impl_->work.notify_all();
}

}  // namespace pp
