// The live panel's server over real sockets on loopback: raw requests that another site, a
// rebound name, a careless or hostile client could send are refused with their status and change
// nothing; the page's own requests still work; slow and idle clients hold no worker.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/serve/fake_driver.h"
#include "tools/serve/live_server.h"

namespace pp {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kKey = "k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3y0";

// A connected socket to the server, closed when it goes.
class Client {
 public:
  explicit Client(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    timeval wait{10, 0};  // a server that never answers fails the test instead of hanging it
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }

  // Sends what it can; a server that stopped reading is the server's answer, not the test's fault.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  void done_sending() { ::shutdown(fd_, SHUT_WR); }

  // Everything until the server closes (or 10 s pass).
  std::string receive_all() {
    std::string text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd_, chunk, sizeof chunk, 0)) > 0) text.append(chunk, static_cast<size_t>(n));
    return text;
  }
  // Until the header block of an answer has arrived.
  std::string receive_head() {
    std::string text;
    char c;
    while (text.find("\r\n\r\n") == std::string::npos && ::recv(fd_, &c, 1, 0) == 1) text += c;
    return text;
  }
  // Whether the server has answered or closed within `wait`; nothing is taken from the socket.
  bool answered(std::chrono::milliseconds wait) { return peek(wait) >= 0; }
  // Whether the server has closed this connection with nothing said, within `wait`.
  bool closed_by_server(std::chrono::milliseconds wait) { return peek(wait) == 0; }

 private:
  ssize_t peek(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return -1;
    char c;
    return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  }

  int fd_;
  bool connected_ = false;
};

int status_of(const std::string& answer) {
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex("^HTTP/1\\.1 (\\d{3}) "))) return 0;
  return std::stoi(m[1]);
}

std::string header_of(const std::string& answer, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(answer, m, std::regex("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase))) return "";
  return m[1];
}

// The request with {port} and {key} filled in.
std::string filled(std::string text, int port) {
  for (auto [from, to] : {std::pair<std::string, std::string>{"{port}", std::to_string(port)}, {"{key}", std::string(kKey)}}) {
    for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
  }
  return text;
}

std::string post(std::string_view path, std::string_view headers, std::string_view body) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

const std::string kSet = R"({"name":"throttle","value":0.5})";
const std::string kJson = "Content-Type: application/json\r\n";

struct RawCase {
  const char* what;
  std::string request;
  int status;
  std::string allow = "";
};

class LiveServerTest : public ::testing::Test {
 protected:
  void start(ServerLimits limits = {}, std::string key = "") {
    panel.set_automatic_restarts(0);  // the tests restart it
    ASSERT_TRUE(panel.start(/*paused=*/true));
    server = std::make_unique<LiveServer>(panel, limits);
    auto bound = server->bind("127.0.0.1", 0);
    ASSERT_TRUE(bound) << bound.error().message;
    port = bound.value();
    EXPECT_TRUE(server->loopback_only());
    if (!key.empty()) server->require_key(key);
    serving = std::thread([this] { server->serve(); });
  }
  void TearDown() override {
    if (server) server->stop();
    if (serving.joinable()) serving.join();
    panel.stop();
  }

  // Sends a whole request, says it has no more, and returns the whole answer.
  std::string exchange(const std::string& request) {
    Client c(port);
    EXPECT_TRUE(c.connected());
    c.send(filled(request, port));
    c.done_sending();
    return c.receive_all();
  }

  void expect_refused_and_unchanged(const std::vector<RawCase>& cases) {
    for (const RawCase& c : cases) {
      const std::string before = changeable_state();
      const std::string answer = exchange(c.request);
      EXPECT_EQ(status_of(answer), c.status) << c.what << "\n" << answer.substr(0, 300);
      EXPECT_EQ(header_of(answer, "Allow"), c.allow) << c.what;
      EXPECT_EQ(header_of(answer, "Content-Type"), "application/json") << c.what << ": a message the page can show";
      EXPECT_EQ(changeable_state(), before) << c.what << ": the panel changed";
    }
  }

  // What any accepted change would move: the input's value, pause, speed, the frames run and restarts.
  std::string changeable_state() {
    auto s = panel.state();
    return s["readings"].dump() + s["paused"].dump() + s["speed"].dump() + s["frame"].dump() + s["key_events"].dump() +
           s["restarts"].dump();
  }

  std::unique_ptr<FakeDriver> owned = std::make_unique<FakeDriver>();
  FakeDriver* first = owned.get();  // the panel's first engine
  std::atomic<int> reopened{0};
  LivePanel panel{std::move(owned), "panel.cfg", 18, [this]() -> Result<std::unique_ptr<PanelWindow>> {
                    ++reopened;
                    return std::unique_ptr<PanelWindow>(std::make_unique<FakeDriver>());
                  }};
  std::unique_ptr<LiveServer> server;
  std::thread serving;
  int port = 0;
};

std::string chunked_body(size_t bytes) {
  std::string body;
  const std::string piece(8192, 'x');
  for (size_t sent = 0; sent < bytes; sent += piece.size()) body += "2000\r\n" + piece + "\r\n";
  return body + "0\r\n\r\n";
}

TEST_F(LiveServerTest, RefusesWhatIsNotThePagesOwnAndChangesNothing) {
  start();
  const std::vector<RawCase> cases = {
      {"a read under a rebound name", "GET /api/state HTTP/1.1\r\nHost: evil.example:{port}\r\n\r\n", 421},
      {"an event stream under a rebound name", "GET /api/events HTTP/1.1\r\nHost: evil.example\r\n\r\n", 421},
      {"a change under a rebound name", "POST /api/set HTTP/1.1\r\nHost: evil.example:{port}\r\n" + kJson +
                                            "Content-Length: 31\r\n\r\n" + kSet, 421},
      {"no Host at all", "GET /api/state HTTP/1.0\r\n\r\n", 421},
      {"a change from another site", post("/api/set", "Origin: http://evil.example\r\n" + kJson, kSet), 403},
      {"a pause from another site", post("/api/control", "Origin: http://evil.example\r\n" + kJson, R"({"paused":false})"), 403},
      {"a no-cors text/plain change", post("/api/set", "Content-Type: text/plain;charset=UTF-8\r\n", kSet), 415},
      {"a form", post("/api/set", "Content-Type: application/x-www-form-urlencoded\r\n", "name=throttle&value=0.5"), 415},
      {"a multipart form", post("/api/failure", "Content-Type: multipart/form-data; boundary=x\r\n", "--x--\r\n"), 415},
      {"a chunked 2 MB body", "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + kJson +
                                  "Transfer-Encoding: chunked\r\n\r\n" + chunked_body(2 << 20), 413},
      {"a 2 MB length, refused before the body", "POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + kJson +
                                                     "Content-Length: 2097152\r\n\r\n", 413},
      {"headers without end", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX: " + std::string(40000, 'a'), 431},
      {"PUT on a change", "PUT /api/set HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + kJson + "Content-Length: 2\r\n\r\n{}", 405, "POST"},
      {"DELETE on a change", "DELETE /api/control HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 405, "POST"},
      {"OPTIONS (a preflight)", "OPTIONS /api/mouse HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: http://evil.example\r\n\r\n", 405, "POST"},
      {"GET on a change", "GET /api/set HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 405, "POST"},
      {"POST on a read", post("/api/state", kJson, "{}"), 405, "GET, HEAD"},
      {"HEAD on the event stream", "HEAD /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 405, "GET"},
      {"no such path", "GET /api/nothing HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 404},
  };
  expect_refused_and_unchanged(cases);

  // The page's own requests, as its fetch sends them, still act.
  const std::string before = changeable_state();
  EXPECT_EQ(status_of(exchange(post("/api/set", "Origin: http://127.0.0.1:{port}\r\n" + kJson, kSet))), 200);
  EXPECT_EQ(panel.state()["readings"][0]["value"], 0.5);
  EXPECT_EQ(status_of(exchange(post("/api/control", "Origin: http://localhost:{port}\r\n" + kJson, R"({"paused":false})"))), 200);
  EXPECT_EQ(panel.state()["paused"], false);
  EXPECT_EQ(status_of(exchange("POST /api/set HTTP/1.1\r\nHost: localhost:{port}\r\n" + kJson +
                               "Transfer-Encoding: chunked\r\n\r\n20\r\n" + R"({"name":"throttle","value":0.25})" + "\r\n0\r\n\r\n")),
            200) << "a small chunked body";
  EXPECT_EQ(panel.state()["readings"][0]["value"], 0.25);
  EXPECT_NE(changeable_state(), before);
  EXPECT_EQ(status_of(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")), 200);
}

// A restart is a change like any other: only the page's own, with its key, as JSON. While the
// engine is gone the page's changes are answered 503 with the reason and what to do.
TEST_F(LiveServerTest, ARestartPassesTheSameChecksAndBringsTheEngineBack) {
  start({}, std::string(kKey));
  const std::string key = "X-Panel-Key: {key}\r\n";
  const std::vector<RawCase> cases = {
      {"a restart from another site", post("/api/restart", key + "Origin: http://evil.example\r\n" + kJson, "{}"), 403},
      {"a restart without the key", post("/api/restart", kJson, "{}"), 403},
      {"a no-cors text/plain restart", post("/api/restart", key + "Content-Type: text/plain\r\n", "{}"), 415},
      {"a form", post("/api/restart", key + "Content-Type: application/x-www-form-urlencoded\r\n", ""), 415},
      {"GET on a restart", "GET /api/restart HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + key + "\r\n", 405, "POST"},
      {"a restart under a rebound name", "POST /api/restart HTTP/1.1\r\nHost: evil.example:{port}\r\n" + key + kJson +
                                             "Content-Length: 2\r\n\r\n{}", 421},
      {"a restart with settings", post("/api/restart", key + kJson, R"({"engine":"native"})"), 400},
      {"a restart that is not JSON", post("/api/restart", key + kJson, "restart"), 400},
  };
  expect_refused_and_unchanged(cases);
  EXPECT_EQ(reopened, 0);

  const std::string own = key + "Origin: http://127.0.0.1:{port}\r\n" + kJson;
  ASSERT_EQ(status_of(exchange(post("/api/set", own, kSet))), 200);
  first->die("the test's worker stopped with signal 9");
  const std::string refused = exchange(post("/api/set", own, R"({"name":"throttle","value":0.9})"));
  EXPECT_EQ(status_of(refused), 503) << refused;
  EXPECT_NE(refused.find(R"("error":"the test's worker stopped with signal 9")"), std::string::npos) << refused;
  EXPECT_NE(refused.find("/api/restart"), std::string::npos) << refused;
  EXPECT_EQ(status_of(exchange(post("/api/mouse", own, R"({"x":1,"y":1})"))), 503);
  EXPECT_EQ(status_of(exchange(post("/api/set", own, R"({"name":"nothing","value":1})"))), 503)
      << "nothing can be set while the engine is gone";

  const std::string restarted = exchange(post("/api/restart", own, "{}"));
  EXPECT_EQ(status_of(restarted), 200) << restarted;
  EXPECT_EQ(reopened, 1);
  const auto state = panel.state();
  EXPECT_EQ(state["restarts"], 1);
  EXPECT_EQ(state["engine_failure"], "");
  EXPECT_EQ(state["readings"][0]["value"], 0.5) << "the reading set before the engine died";
  EXPECT_EQ(status_of(exchange(post("/api/set", own, R"({"name":"nothing","value":1})"))), 400)
      << "a bad name is the client's fault again";
  EXPECT_EQ(status_of(exchange(post("/api/set", own, kSet))), 200);
}

TEST_F(LiveServerTest, AKeyIsAskedOfEveryApiRequestAndStream) {
  start({}, std::string(kKey));
  const std::vector<RawCase> cases = {
      {"a read without the key", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 403},
      {"an event stream without the key", "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 403},
      {"a frame without the key", "GET /api/frame.png HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", 403},
      {"a change with a wrong key", post("/api/set", "X-Panel-Key: k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3y0k3yX\r\n" + kJson, kSet), 403},
      {"a change with another port's cookie", post("/api/set", "Cookie: panelhost_key_1={key}\r\n" + kJson, kSet), 403},
      {"the key under a rebound name", "GET /api/state HTTP/1.1\r\nHost: evil.example:{port}\r\nX-Panel-Key: {key}\r\n\r\n", 421},
  };
  expect_refused_and_unchanged(cases);

  EXPECT_EQ(status_of(exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")), 200) << "the page itself";
  EXPECT_EQ(status_of(exchange("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Panel-Key: {key}\r\n\r\n")), 200);
  EXPECT_EQ(status_of(exchange(post("/api/set", "Cookie: theme=dark; panelhost_key_{port}={key}\r\n" + kJson, kSet))), 200);
  EXPECT_EQ(panel.state()["readings"][0]["value"], 0.5);
  Client stream(port);
  stream.send(filled("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nCookie: panelhost_key_{port}={key}\r\n\r\n", port));
  EXPECT_EQ(status_of(stream.receive_head()), 200);
}

TEST_F(LiveServerTest, HeadersThatTrickleInAreCutOff) {
  start({.request_time = 1s});
  Client slow(port);
  const std::string before = changeable_state();
  slow.send(filled("POST /api/set HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", port));
  for (int line = 0; line < 40 && !slow.answered(100ms); ++line)  // a header line every 100 ms, never the end
    slow.send("X-Slow: " + std::to_string(line) + "\r\n");
  const std::string answer = slow.receive_all();
  EXPECT_EQ(status_of(answer), 408) << answer;
  EXPECT_EQ(changeable_state(), before);

  Client idle(port);
  EXPECT_TRUE(idle.closed_by_server(5s)) << "a connection that sends nothing is closed after the request time";
}

TEST_F(LiveServerTest, SlowSocketsAndOpenStreamsHoldNoWorker) {
  start({.request_time = 60s, .streams = {.slots = 16}});  // the slow sockets below stay for the whole test
  std::vector<std::unique_ptr<Client>> slow;
  for (int i = 0; i < 200; ++i) {
    slow.push_back(std::make_unique<Client>(port));
    ASSERT_TRUE(slow.back()->connected());
    if (i % 2) slow.back()->send(filled("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n", port));
  }
  std::vector<std::unique_ptr<Client>> streams;
  for (int i = 0; i < 16; ++i) {
    streams.push_back(std::make_unique<Client>(port));
    streams.back()->send(filled("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", port));
    ASSERT_EQ(status_of(streams.back()->receive_head()), 200) << "stream " << i;
  }
  // Long before any of them times out, a normal request is answered.
  const std::string answer = exchange("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n");
  EXPECT_EQ(status_of(answer), 200);
  EXPECT_EQ(status_of(exchange(post("/api/set", kJson, kSet))), 200);
  const std::string one_too_many = exchange("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n");
  EXPECT_EQ(status_of(one_too_many), 503) << "every slot is taken by a page that keeps up";
  EXPECT_NE(one_too_many.find("Retry-After: 2\r\n"), std::string::npos) << one_too_many;
  EXPECT_FALSE(slow.front()->closed_by_server(1ms)) << "the slow ones are still waiting, not dropped";
}

TEST_F(LiveServerTest, PastTheMostConnectionsTheLongestWaitingGoFirst) {
  start({.request_time = 60s, .most_connections = 40});
  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 60; ++i) {
    idle.push_back(std::make_unique<Client>(port));
    std::this_thread::sleep_for(1ms);  // so that they are accepted in order
  }
  EXPECT_EQ(status_of(exchange("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")), 200);
  EXPECT_TRUE(idle.front()->closed_by_server(5s)) << "the first to come was closed to let others in";
  EXPECT_FALSE(idle.back()->closed_by_server(1ms)) << "the last to come still waits";
}

TEST_F(LiveServerTest, KeepsAConnectionForTheNextRequest) {
  start();
  Client c(port);
  const std::string get = filled("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n", port);
  c.send(get + get);  // two at once: the second waits behind the first
  c.done_sending();
  const std::string answers = c.receive_all();
  size_t count = 0;
  for (size_t at = 0; (at = answers.find("HTTP/1.1 200 OK", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 2u) << answers.substr(0, 400);
}

}  // namespace
}  // namespace pp
