#include "tools/serve/live_server.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "tools/serve/request_checks.h"
#include "tools/serve/web_assets.h"

namespace pp {

namespace {
using nlohmann::json;

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& message) {
  send_json(res, status, {{"error", message}});
}

// The request's body as a JSON object, or a message for the 400 answer.
Result<json> json_body(const httplib::Request& req) {
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded()) return Error{"the request body is not JSON"};
  if (!body.is_object()) return Error{"the request body is not a JSON object"};
  return body;
}

Result<int> integer_field(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end()) return Error{std::string("\"") + name + "\" is missing"};
  if (!it->is_number_integer()) return Error{std::string("\"") + name + "\" is not an integer"};
  const int64_t value = it->get<int64_t>();
  if (value < INT32_MIN || value > INT32_MAX) return Error{std::string("\"") + name + "\" is out of range"};
  return static_cast<int>(value);
}

Result<int> integer_query(const httplib::Request& req, const char* name) {
  if (!req.has_param(name)) return Error{std::string("the parameter ") + name + " is missing"};
  const std::string text = req.get_param_value(name);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    return Error{std::string("the parameter ") + name + " is not an integer"};
  return static_cast<int>(value);
}

std::optional<std::string_view> header(const httplib::Request& req, const char* name) {
  auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool is_loopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr) >> 24) == 127;
  if (address.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
  }
  return false;
}

const char* content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  if (path.ends_with(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}
}  // namespace

// cpp-httplib parses requests, routes them and writes the answers; the connections are the gate's.
class LiveServer::Router : public httplib::Server {
 public:
  int listening_socket() const { return svr_sock_; }
  // Closing it also tells answers being streamed that the server is stopping.
  void close_listening_socket() {
    const int fd = svr_sock_.exchange(INVALID_SOCKET);
    if (fd != INVALID_SOCKET) ::close(fd);
  }
  // Answers the one request `stream` holds; whether the connection may carry another.
  bool answer(httplib::Stream& stream) {
    bool closed = false;
    return process_request(stream, false, closed, nullptr) && !closed;
  }
  std::map<std::string, std::string, std::less<>> methods;  // path: the methods it takes
};

namespace {
// Routes are added with the methods they take, so that a request with another method gets 405
// and Allow before any handler runs.
struct RouteTable {
  httplib::Server& server;
  std::map<std::string, std::string, std::less<>>& methods;

  void Get(const std::string& path, httplib::Server::Handler handler, const char* taken = "GET, HEAD") {
    server.Get(path, std::move(handler));
    add(path, taken);
  }
  void Post(const std::string& path, httplib::Server::Handler handler) {
    server.Post(path, std::move(handler));
    add(path, "POST");
  }
  void add(const std::string& path, const char* taken) {
    std::string& known = methods[path];
    known += (known.empty() ? "" : ", ") + std::string(taken);
  }
};
}  // namespace

LiveServer::LiveServer(LivePanel& panel, ServerLimits limits)
    : panel_(panel), limits_(limits), router_(std::make_unique<Router>()) {
  router_->set_payload_max_length(kMaxRequestBody);
  // Address reuse (a port in TIME_WAIT after a restart), but not port reuse, which the library
  // would set: under it a second server on a port in use starts anyway and shares its requests.
  router_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  router_->set_write_timeout(5, 0);
  add_routes();
}

LiveServer::~LiveServer() { router_->close_listening_socket(); }

namespace {

// Why a socket cannot listen on the address and port, as the system says it ("Address already in
// use"): the library's bind keeps it to itself.
std::string bind_failure(const std::string& address, int port) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int error = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found); error != 0)
    return gai_strerror(error);
  int reason = 0;
  for (addrinfo* a = found; a != nullptr && reason != EADDRINUSE; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = errno;
      continue;
    }
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    reason = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return reason != 0 ? std::strerror(reason) : "cannot listen there";
}

}  // namespace

Result<int> LiveServer::bind(const std::string& address, int port) {
  if (port == 0) {
    port = router_->bind_to_any_port(address);
    if (port <= 0) return Error{address + ": " + bind_failure(address, 0)};
  } else if (!router_->bind_to_port(address, port)) {
    return Error{address + ":" + std::to_string(port) + ": " + bind_failure(address, port)};
  }
  port_ = port;
  // A longer queue of connections not yet accepted than the library's 5: past it the kernel drops
  // new connections for a second or more, so a burst of idle sockets would hold the page back.
  ::listen(router_->listening_socket(), SOMAXCONN);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  loopback_only_ = ::getsockname(router_->listening_socket(), reinterpret_cast<sockaddr*>(&bound), &size) == 0 &&
                   is_loopback(bound);
  GateLimits gate_limits;
  gate_limits.framing.body_bytes = kMaxRequestBody;
  gate_limits.request_time = limits_.request_time;
  gate_limits.most_connections = limits_.most_connections;
  // Every page's event stream holds a worker for as long as it is open; the rest answer at once.
  gate_limits.workers = kMaxEventStreams + 16;
  gate_ = std::make_unique<ConnectionGate>(router_->listening_socket(), gate_limits,
                                           [this](httplib::Stream& stream) { return router_->answer(stream); });
  return port;
}

Status LiveServer::add_routes(std::vector<ApiRoute> routes) {
  for (ApiRoute& route : routes) {
    if (router_->methods.contains(route.path)) return Error{"the route " + route.path + " is served already"};
    if (route.method != "GET" && route.method != "POST") return Error{"the route " + route.path + " takes GET or POST"};
  }
  RouteTable table{*router_, router_->methods};
  for (ApiRoute& route : routes) {
    auto handler = [call = std::move(route.handler), post = route.method == "POST"](const httplib::Request& req,
                                                                                    httplib::Response& res) {
      json body;
      if (post) {
        auto parsed = json_body(req);
        if (!parsed) return send_error(res, 400, parsed.error().message);
        body = std::move(parsed).value();
      }
      ApiAnswer answer = call(body);
      send_json(res, answer.status, answer.body);
    };
    if (route.method == "GET") table.Get(route.path, std::move(handler));
    else table.Post(route.path, std::move(handler));
  }
  return ok_status();
}

void LiveServer::require_key(std::string key) { key_ = std::move(key); }

void LiveServer::serve() {
  if (gate_ && !stopping_) gate_->run();
}

void LiveServer::stop() {
  stopping_ = true;
  if (gate_) gate_->stop();
}

std::string LiveServer::methods_for(std::string_view path) const {
  if (auto it = router_->methods.find(path); it != router_->methods.end()) return it->second;
  if (!path.starts_with("/api/") && web::find_web_file(path)) return "GET, HEAD";
  return "";
}


void LiveServer::add_routes() {
  RouteTable s{*router_, router_->methods};

  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) { send_json(res, 200, panel_.state()); });

  // GET only: a HEAD would count as a stream that never ends.
  s.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
    if (streams_.fetch_add(1) >= kMaxEventStreams) {
      streams_.fetch_sub(1);
      return send_error(res, 503, "too many pages are open on this panel");
    }
    res.set_header("Cache-Control", "no-store");
    auto cursor = std::make_shared<StreamCursor>();
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, cursor](size_t, httplib::DataSink& sink) {
          if (stopping_ || panel_.stopping()) return false;
          const auto events = panel_.next_events(*cursor, std::chrono::milliseconds(1000));
          if (events.empty()) return sink.write(": idle\n\n", 8) || true;
          for (const StreamEvent& e : events) {
            const std::string text = "event: " + e.name + "\ndata: " + e.data + "\n\n";
            if (!sink.write(text.data(), text.size())) return false;
          }
          return true;
        },
        [this](bool) { streams_.fetch_sub(1); });
  }, "GET");

  s.Get("/api/hover", [this](const httplib::Request& req, httplib::Response& res) {
    auto x = integer_query(req, "x");
    auto y = integer_query(req, "y");
    if (!x || !y) return send_error(res, 400, (!x ? x.error() : y.error()).message);
    send_json(res, 200, panel_.hover(x.value(), y.value()));
  });

  s.Get("/api/frame.png", [this](const httplib::Request&, httplib::Response& res) {
    auto png = panel_.frame_png();
    if (!png) return send_error(res, 503, png.error().message);
    res.set_content(reinterpret_cast<const char*>(png.value().data()), png.value().size(), "image/png");
  });

  s.Get("/api/scenario", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"panel-state.scenario\"");
    res.set_content(panel_.scenario(), "text/plain; charset=utf-8");
  });

  // A request the engine refused: the client's fault (400), or the engine's when it no longer
  // runs the window (503, with what the page offers instead).
  const auto send_refused = [this](httplib::Response& res, const Error& error) {
    const std::string gone = panel_.engine_failure();
    if (gone.empty()) return send_error(res, 400, error.message);
    send_json(res, 503, {{"error", gone}, {"restart", "POST /api/restart opens the window again"}});
  };

  s.Post("/api/mouse", [this, send_refused](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    auto x = integer_field(body.value(), "x");
    auto y = integer_field(body.value(), "y");
    if (!x || !y) return send_error(res, 400, (!x ? x.error() : y.error()).message);
    const json& action = body.value().contains("action") ? body.value()["action"] : json("click");
    std::vector<MouseAction> actions;
    if (action == "press") actions = {MouseAction::kPress};
    else if (action == "move") actions = {MouseAction::kMove};
    else if (action == "release") actions = {MouseAction::kRelease};
    else if (action == "click") actions = {MouseAction::kPress, MouseAction::kRelease};
    else return send_error(res, 400, "\"action\" is press, move, release or click");
    Result<json> outcome = json::object();
    for (MouseAction a : actions) {
      outcome = panel_.mouse(a, x.value(), y.value());
      if (!outcome) return send_refused(res, outcome.error());
    }
    send_json(res, 200, outcome.value());
  });

  s.Post("/api/set", [this, send_refused](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    const json& b = body.value();
    if (!b.contains("name") || !b["name"].is_string()) return send_error(res, 400, "\"name\" is missing or not a string");
    if (!b.contains("value") || !b["value"].is_number()) return send_error(res, 400, "\"value\" is missing or not a number");
    const std::string name = b["name"];
    const double value = b["value"];
    if (!std::isfinite(value)) return send_error(res, 400, "\"value\" is not a finite number");
    auto done = panel_.set(name, value);
    if (!done) return send_refused(res, done.error());
    send_json(res, 200, done.value());
  });

  s.Post("/api/failure", [this, send_refused](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    const json& b = body.value();
    if (!b.contains("key") || !b["key"].is_number_unsigned() || b["key"].get<uint64_t>() > UINT32_MAX)
      return send_error(res, 400, "\"key\" is missing or not a failure key");
    if (!b.contains("active") || !b["active"].is_boolean()) return send_error(res, 400, "\"active\" is missing or not true/false");
    auto done = panel_.set_failure(b["key"].get<uint32_t>(), b["active"].get<bool>());
    if (!done) return send_refused(res, done.error());
    send_json(res, 200, done.value());
  });

  s.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    const json& b = body.value();
    std::optional<bool> paused;
    std::optional<double> speed;
    int steps = 0;
    for (const auto& [key, value] : b.items()) {
      if (key == "paused") {
        if (!value.is_boolean()) return send_error(res, 400, "\"paused\" is not true/false");
        paused = value.get<bool>();
      } else if (key == "speed") {
        if (!value.is_number() || !(value.get<double>() >= 0.1 && value.get<double>() <= 16))
          return send_error(res, 400, "\"speed\" is a number from 0.1 to 16");
        speed = value.get<double>();
      } else if (key == "step") {
        if (!value.is_number_integer() || value.get<int64_t>() < 0 || value.get<int64_t>() > 1000)
          return send_error(res, 400, "\"step\" is a whole number of frames from 0 to 1000");
        steps = value.get<int>();
      } else {
        return send_error(res, 400, "unknown setting \"" + key.substr(0, 40) + "\"");
      }
    }
    auto state = panel_.control(paused, speed, steps);
    if (!state) return send_error(res, 400, state.error().message);
    send_json(res, 200, state.value());
  });

  // A fresh engine for the window, with the readings as they are; the answer is the new state.
  s.Post("/api/restart", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    if (!body.value().empty()) return send_error(res, 400, "a restart takes no settings: send {}");
    auto state = panel_.restart();
    if (!state) return send_error(res, 503, state.error().message);
    send_json(res, 200, state.value());
  });

  // The page's own files; everything else is not here.
  router_->Get(R"(/[^/]*)", [](const httplib::Request& req, httplib::Response& res) {
    const web::EmbeddedFile* file = web::find_web_file(req.path);
    if (!file) return send_error(res, 404, "no such page");
    res.set_content(file->bytes.data(), file->bytes.size(), content_type(file->path));
  });
  router_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    RequestFacts facts{.method = req.method, .path = req.path, .origin = header(req, "Origin"),
                       .content_type = header(req, "Content-Type"), .key_header = header(req, "X-Panel-Key"),
                       .cookies = header(req, "Cookie"), .local_address = req.local_addr};
    for (auto [it, end] = req.headers.equal_range("Host"); it != end; ++it) facts.hosts.push_back(it->second);
    const RequestRules rules{port_, key_, [this](std::string_view path) { return methods_for(path); }};
    const auto refusal = check_request(facts, rules);
    if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
    if (!refusal->allow.empty()) res.set_header("Allow", refusal->allow);
    send_error(res, refusal->status, refusal->message);
    return httplib::Server::HandlerResponse::Handled;
  });
  router_->set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) return send_error(res, 413, "the request body is larger than 4096 bytes");
    if (res.status == 404) return send_error(res, 404, "no such page");
    send_error(res, res.status, "the request was refused");
  });
}

}  // namespace pp
