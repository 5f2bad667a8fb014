// The HTTP side of `panelhost serve`: the page's files, the pictures it draws the panel from, the
// event streams of scene changes and state (event_stream.h), and the requests that act on the
// panel, as a table of routes with one handler each. Every request is checked before its handler
// runs: Host, path and method, the key when one is set, and for a change an Origin of our own and
// a JSON body (request_checks.h); unknown paths 404, malformed JSON or values out of range 400
// with a message naming the field.
// Connections are held by a gate (connection_gate.h) until their request is whole and within its
// bounds, so slow or idle clients hold no worker.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/base/result.h"
#include "tools/serve/connection_gate.h"
#include "tools/serve/event_stream.h"
#include "tools/serve/live_panel.h"

namespace httplib {
struct Request;
struct Response;
}

namespace pp {

inline constexpr size_t kMaxRequestBody = 4096;

struct ServerLimits {
  std::chrono::milliseconds request_time{5000};  // for a request to arrive whole
  size_t most_connections = 512;
  StreamLimits streams;
  int workers = 24;  // for the requests that are not event streams
};

// A route of the API added by another part of panelhost (the layout editor): it gets the request's
// JSON body, or for a GET its query's fields as an object of strings (each name once, the first
// value), and answers with a status and a JSON body, or with bytes of another type (a picture).
// The request has passed the same checks as every other (key, Origin, JSON body for a change)
// before it is called.
struct ApiAnswer {
  ApiAnswer() = default;
  ApiAnswer(int status, nlohmann::json body) : status(status), body(std::move(body)) {}
  // Bytes of another type.
  static ApiAnswer of_bytes(std::string type, std::string bytes) {
    ApiAnswer answer;
    answer.content_type = std::move(type);
    answer.bytes = std::move(bytes);
    return answer;
  }

  int status = 200;
  nlohmann::json body;
  std::string content_type;  // set: the answer is `bytes` of this type instead of `body`
  std::string bytes;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the type
};
struct ApiRoute {
  std::string method;  // GET or POST
  std::string path;
  std::function<ApiAnswer(const nlohmann::json& body)> handler;
};

class LiveServer {
 public:
  explicit LiveServer(LivePanel& panel, ServerLimits limits = {});
  ~LiveServer();

  // Binds to the address and port (0: any free port); returns the port bound.
  Result<int> bind(const std::string& address, int port);
  // Whether the address bound reaches this machine only (127.0.0.0/8, ::1).
  bool loopback_only() const { return loopback_only_; }
  // Adds routes before serve(); a path already served is refused.
  Status add_routes(std::vector<ApiRoute> routes);
  // From now on every API request and event stream must show `key`.
  void require_key(std::string key);

  // Serves until stop() (from another thread or a signal handler's thread).
  void serve();
  void stop();

  const EventStreams& streams() const { return streams_; }

 private:
  class Router;
  using Request = httplib::Request;
  using Response = httplib::Response;
  void add_routes();
  std::string methods_for(std::string_view path) const;

  // The routes' handlers, one a route.
  void get_state(const Request& req, Response& res);
  void get_events(const Request& req, Response& res);
  void get_hover(const Request& req, Response& res);
  void get_frame_png(const Request& req, Response& res);
  void get_picture(const Request& req, Response& res);
  void get_scenario(const Request& req, Response& res);
  void post_mouse(const Request& req, Response& res);
  void post_set(const Request& req, Response& res);
  void post_failure(const Request& req, Response& res);
  void post_control(const Request& req, Response& res);
  void post_restart(const Request& req, Response& res);
  void get_page_file(const Request& req, Response& res);
  // A change the engine refused: the client's fault (400), or the engine's when it no longer
  // runs the window (503, with what the page offers instead).
  void send_refused(Response& res, const Error& error);

  LivePanel& panel_;
  const ServerLimits limits_;
  // Before the router and the gate, so that it outlives the workers that serve its streams.
  EventStreams streams_;
  std::unique_ptr<Router> router_;
  std::unique_ptr<ConnectionGate> gate_;
  int port_ = 0;
  bool loopback_only_ = true;
  std::string key_;
  std::atomic<bool> stopping_{false};
};

}  // namespace pp
