#include "tools/serve/live_server.h"

#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "host/base/message.h"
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

namespace {
// A request's fields, from its JSON body or its query, each checked as it is taken: the first that
// is missing or not of its kind or range is kept as the message of the 400 answer, and the ones
// taken after it read as their defaults.
class Fields {
 public:
  static Fields of_body(const httplib::Request& req) {
    Fields f;
    f.body_ = json::parse(req.body, nullptr, false);
    if (f.body_.is_discarded()) f.fail("the request body is not JSON");
    else if (!f.body_.is_object()) f.fail("the request body is not a JSON object");
    return f;
  }
  static Fields of_query(const httplib::Request& req) {
    Fields f;
    f.query_ = &req;
    f.body_ = json::object();
    return f;
  }

  explicit operator bool() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t count() const { return body_.size(); }
  const json& body() const { return body_; }
  bool has(const char* name) const { return query_ ? query_->has_param(name) : body_.contains(name); }
  // Names every field the request may have; anything else is refused.
  void only(std::initializer_list<std::string_view> names) {
    for (const auto& [key, value] : body_.items())
      if (std::find(names.begin(), names.end(), key) == names.end()) return fail("unknown setting \"" + key.substr(0, 40) + "\"");
  }
  void fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
  }

  int64_t integer(const char* name, int64_t low, int64_t high, std::optional<int64_t> otherwise = {}) {
    const json* v = field(name, otherwise.has_value());
    if (!v) return otherwise.value_or(low);
    const std::string range = " from " + std::to_string(low) + " to " + std::to_string(high);
    if (!v->is_number_integer()) return fail(quoted(name) + " is not a whole number" + range), low;
    const int64_t value = v->is_number_unsigned() && v->get<uint64_t>() > INT64_MAX ? INT64_MAX : v->get<int64_t>();
    if (value < low || value > high) return fail(quoted(name) + " is out of range: a whole number" + range), low;
    return value;
  }
  double number(const char* name, double low, double high, std::optional<double> otherwise = {}) {
    const json* v = field(name, otherwise.has_value());
    if (!v) return otherwise.value_or(low);
    if (!v->is_number()) return fail(quoted(name) + " is not a number"), low;
    const double value = v->get<double>();
    if (!std::isfinite(value)) return fail(quoted(name) + " is not a finite number"), low;
    if (!(value >= low && value <= high)) return fail(quoted(name) + " is a number from " + exact_number_text(low) + " to " + exact_number_text(high)), low;
    return value;
  }
  bool boolean(const char* name, std::optional<bool> otherwise = {}) {
    const json* v = field(name, otherwise.has_value());
    if (!v) return otherwise.value_or(false);
    if (!v->is_boolean()) return fail(quoted(name) + " is not true/false"), false;
    return v->get<bool>();
  }
  std::string text(const char* name, std::optional<std::string> otherwise = {}) {
    const json* v = field(name, otherwise.has_value());
    if (!v) return otherwise.value_or("");
    if (!v->is_string()) return fail(quoted(name) + " is not a string"), "";
    return v->get<std::string>();
  }
  // One of `names`, by its index.
  size_t choice(const char* name, std::initializer_list<const char*> names, std::optional<size_t> otherwise = {}) {
    const std::string given = text(name, otherwise ? std::optional<std::string>(names.begin()[*otherwise]) : std::nullopt);
    for (size_t i = 0; i < names.size(); ++i)
      if (given == names.begin()[i]) return i;
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + std::string(names.begin()[i]);
    if (*this) fail(quoted(name) + " is " + list);
    return otherwise.value_or(0);
  }

 private:
  static std::string quoted(const char* name) { return std::string("\"") + name + "\""; }
  // The field, or null when it is missing (a failure unless it may be).
  const json* field(const char* name, bool optional) {
    if (!*this) return nullptr;
    if (query_) {
      if (!query_->has_param(name)) {
        if (!optional) fail(std::string("the parameter ") + name + " is missing");
        return nullptr;
      }
      // A query's values are text: numbers are read as JSON numbers, and nothing else.
      const std::string text = query_->get_param_value(name);
      json value = json::parse(text, nullptr, false);
      scratch_ = value.is_number() && text.find_first_not_of("-0123456789.eE+") == std::string::npos ? value : json(text);
      return &scratch_;
    }
    auto it = body_.find(name);
    if (it == body_.end()) {
      if (!optional) fail(quoted(name) + " is missing");
      return nullptr;
    }
    return &*it;
  }

  json body_;
  const httplib::Request* query_ = nullptr;
  json scratch_;
  std::string error_;
};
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
    answering_socket = stream.socket();
    const bool more = process_request(stream, false, closed, nullptr) && !closed;
    answering_socket = -1;
    return more;
  }
  // The connection of the request this thread answers, for the event streams to look at.
  static thread_local int answering_socket;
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

thread_local int LiveServer::Router::answering_socket = -1;

LiveServer::LiveServer(LivePanel& panel, ServerLimits limits)
    : panel_(panel), limits_(limits), streams_(panel, limits.streams), router_(std::make_unique<Router>()) {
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
  // The workers are all there are: however long the server runs, its threads stay these.
  gate_limits.workers = limits_.streams.slots + limits_.workers;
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
        Fields f = Fields::of_body(req);
        if (!f) return send_error(res, 400, f.error());
        body = f.body();
      } else {
        body = json::object();
        for (const auto& [name, value] : req.params) body.emplace(name, value);
      }
      ApiAnswer answer = call(body);
      for (const auto& [name, value] : answer.headers) res.set_header(name, value);
      if (answer.content_type.empty()) return send_json(res, answer.status, answer.body);
      res.status = answer.status;
      res.set_header("Cache-Control", "no-store");
      res.set_content(std::move(answer.bytes), answer.content_type);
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
  streams_.stop();
  if (gate_) gate_->stop();
}

std::string LiveServer::methods_for(std::string_view path) const {
  if (auto it = router_->methods.find(path); it != router_->methods.end()) return it->second;
  if (!path.starts_with("/api/") && web::find_web_file(path)) return "GET, HEAD";
  return "";
}


namespace {
// The routes: each path with the methods it takes and its handler.
struct Route {
  const char* method;
  const char* path;
  void (LiveServer::*handler)(const httplib::Request&, httplib::Response&);
};
}  // namespace

void LiveServer::add_routes() {
  static constexpr Route kRoutes[] = {
      {"GET", "/api/state", &LiveServer::get_state},
      {"GET", "/api/events", &LiveServer::get_events},  // GET only: a HEAD would hold a slot
      {"GET", "/api/hover", &LiveServer::get_hover},
      {"GET", "/api/frame.png", &LiveServer::get_frame_png},
      {"GET", "/api/picture", &LiveServer::get_picture},
      {"GET", "/api/scenario", &LiveServer::get_scenario},
      {"POST", "/api/mouse", &LiveServer::post_mouse},
      {"POST", "/api/set", &LiveServer::post_set},
      {"POST", "/api/failure", &LiveServer::post_failure},
      {"POST", "/api/control", &LiveServer::post_control},
      {"POST", "/api/restart", &LiveServer::post_restart},
  };
  RouteTable table{*router_, router_->methods};
  for (const Route& route : kRoutes) {
    auto handler = [this, h = route.handler](const httplib::Request& req, httplib::Response& res) { (this->*h)(req, res); };
    if (std::string_view(route.method) == "POST") table.Post(route.path, std::move(handler));
    else table.Get(route.path, std::move(handler), route.path == std::string_view("/api/events") ? "GET" : "GET, HEAD");
  }
  // The page's own files; everything else is not here.
  router_->Get(R"(/[^/]*)", [this](const httplib::Request& req, httplib::Response& res) { get_page_file(req, res); });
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

void LiveServer::send_refused(httplib::Response& res, const Error& error) {
  const std::string gone = panel_.engine_failure();
  if (gone.empty()) return send_error(res, 400, error.message);
  send_json(res, 503, {{"error", gone}, {"restart", "POST /api/restart opens the window again"}});
}

void LiveServer::get_state(const httplib::Request&, httplib::Response& res) { send_json(res, 200, panel_.state()); }

void LiveServer::get_events(const httplib::Request&, httplib::Response& res) {
  auto slot = streams_.open(Router::answering_socket);
  if (!slot) {
    res.set_header("Retry-After", "2");
    return send_error(res, 503, "every slot for a page is taken by pages that keep up; try again");
  }
  res.set_header("Cache-Control", "no-store");
  res.set_chunked_content_provider(
      "text/event-stream",
      [this, slot](size_t, httplib::DataSink& sink) {
        streams_.serve(slot, [&sink](std::string_view bytes) { return sink.write(bytes.data(), bytes.size()); });
        return false;
      },
      [this, slot](bool) { streams_.close(slot); });
}

void LiveServer::get_hover(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_query(req);
  const int x = static_cast<int>(f.integer("x", INT32_MIN, INT32_MAX));
  const int y = static_cast<int>(f.integer("y", INT32_MIN, INT32_MAX));
  if (!f) return send_error(res, 400, f.error());
  send_json(res, 200, panel_.hover(x, y));
}

void LiveServer::get_frame_png(const httplib::Request&, httplib::Response& res) {
  auto png = panel_.frame_png();
  if (!png) return send_error(res, 503, png.error().message);
  // The answer keeps the encoded frame alive while it is written, however many share it.
  std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(png).value();
  res.set_header("Cache-Control", "no-store");
  res.set_content_provider(bytes->size(), "image/png", [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(reinterpret_cast<const char*>(bytes->data()) + offset, length);
  });
}

// A bitmap of the scene, as the page draws it: ?gauge=N&resource=R&sx=S&sy=S[&qx=Q&qy=Q], or
// ?background=1&sx=S&sy=S; its own size in X-Picture-Size.
void LiveServer::get_picture(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_query(req);
  const bool background = f.integer("background", 0, 1, 0) == 1;
  const int gauge = background ? -1 : static_cast<int>(f.integer("gauge", 0, 999));
  const auto resource = static_cast<uint32_t>(background ? 0 : f.integer("resource", 1, UINT32_MAX));
  const double sx = f.number("sx", 1.0 / 16, 8, 1.0);
  const double sy = f.number("sy", 1.0 / 16, 8, sx);
  const int qx = static_cast<int>(f.integer("qx", 0, 3, 0)), qy = static_cast<int>(f.integer("qy", 0, 3, 0));
  if (!f) return send_error(res, 400, f.error());
  auto picture = panel_.picture(gauge, resource, sx, sy, qx, qy);
  if (!picture) return send_error(res, 404, picture.error().message);
  std::shared_ptr<const Picture> p = std::move(picture).value();
  res.set_header("X-Picture-Size", std::to_string(p->width) + " " + std::to_string(p->height));
  res.set_header("Cache-Control", "private, max-age=60");
  res.set_content_provider(p->png.size(), "image/png", [p](size_t offset, size_t length, httplib::DataSink& sink) {
    return sink.write(reinterpret_cast<const char*>(p->png.data()) + offset, length);
  });
}

void LiveServer::get_scenario(const httplib::Request&, httplib::Response& res) {
  res.set_header("Content-Disposition", "attachment; filename=\"panel-state.scenario\"");
  res.set_content(panel_.scenario(), "text/plain; charset=utf-8");
}

void LiveServer::post_mouse(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_body(req);
  const int x = static_cast<int>(f.integer("x", INT32_MIN, INT32_MAX));
  const int y = static_cast<int>(f.integer("y", INT32_MIN, INT32_MAX));
  const size_t action = f.choice("action", {"press", "move", "release", "click"}, 3);
  if (!f) return send_error(res, 400, f.error());
  static const std::vector<MouseAction> kActions[] = {
      {MouseAction::kPress}, {MouseAction::kMove}, {MouseAction::kRelease}, {MouseAction::kPress, MouseAction::kRelease}};
  Result<json> outcome = json::object();
  for (MouseAction a : kActions[action]) {
    outcome = panel_.mouse(a, x, y);
    if (!outcome) return send_refused(res, outcome.error());
  }
  send_json(res, 200, outcome.value());
}

void LiveServer::post_set(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_body(req);
  const std::string name = f.text("name");
  const double value = f.number("value", -HUGE_VAL, HUGE_VAL);
  if (!f) return send_error(res, 400, f.error());
  auto done = panel_.set(name, value);
  if (!done) return send_refused(res, done.error());
  send_json(res, 200, done.value());
}

void LiveServer::post_failure(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_body(req);
  const auto key = static_cast<uint32_t>(f.integer("key", 0, UINT32_MAX));
  const bool active = f.boolean("active");
  if (!f) return send_error(res, 400, f.error());
  auto done = panel_.set_failure(key, active);
  if (!done) return send_refused(res, done.error());
  send_json(res, 200, done.value());
}

void LiveServer::post_control(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_body(req);
  f.only({"paused", "speed", "step"});
  std::optional<bool> paused;
  std::optional<double> speed;
  if (f.has("paused")) paused = f.boolean("paused");
  if (f.has("speed")) speed = f.number("speed", 0.1, 16);
  const int steps = static_cast<int>(f.integer("step", 0, 1000, 0));
  if (!f) return send_error(res, 400, f.error());
  auto state = panel_.control(paused, speed, steps);
  if (!state) return send_error(res, 400, state.error().message);
  send_json(res, 200, state.value());
}

// A fresh engine for the window, with the readings as they are; the answer is the new state.
void LiveServer::post_restart(const httplib::Request& req, httplib::Response& res) {
  Fields f = Fields::of_body(req);
  if (f && f.count() != 0) f.fail("a restart takes no settings: send {}");
  if (!f) return send_error(res, 400, f.error());
  auto state = panel_.restart();
  if (!state) return send_error(res, 503, state.error().message);
  send_json(res, 200, state.value());
}

void LiveServer::get_page_file(const httplib::Request& req, httplib::Response& res) {
  const web::EmbeddedFile* file = web::find_web_file(req.path);
  if (!file) return send_error(res, 404, "no such page");
  res.set_content(file->bytes.data(), file->bytes.size(), content_type(file->path));
}

}  // namespace pp
