#include "tools/serve/live_server.h"

#include <httplib.h>

#include <cmath>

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

const char* content_type(std::string_view path) {
  if (path.ends_with(".html")) return "text/html; charset=utf-8";
  if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
  if (path.ends_with(".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}
}  // namespace

LiveServer::LiveServer(LivePanel& panel) : panel_(panel), server_(std::make_unique<httplib::Server>()) {
  server_->set_payload_max_length(kMaxRequestBody);
  server_->set_write_timeout(5, 0);
  server_->set_read_timeout(5, 0);
  // Answers are small and written in pieces: without this, Nagle's algorithm holds the last piece
  // until the browser's delayed acknowledgement, some 40 ms, on every click.
  server_->set_tcp_nodelay(true);
  server_->new_task_queue = [] { return new httplib::ThreadPool(kMaxEventStreams + 8); };
  add_routes();
}

LiveServer::~LiveServer() = default;

Result<int> LiveServer::bind(const std::string& address, int port) {
  if (port == 0) {
    const int bound = server_->bind_to_any_port(address);
    if (bound <= 0) return Error{"cannot listen on " + address};
    return bound;
  }
  if (!server_->bind_to_port(address, port))
    return Error{"cannot listen on " + address + " port " + std::to_string(port) + " (in use, or not an address of this machine)"};
  return port;
}

void LiveServer::serve() { server_->listen_after_bind(); }
void LiveServer::stop() { server_->stop(); }

void LiveServer::add_routes() {
  httplib::Server& s = *server_;

  s.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) { send_json(res, 200, panel_.state()); });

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
          if (panel_.stopping()) return false;
          const auto events = panel_.next_events(*cursor, std::chrono::milliseconds(1000));
          if (events.empty()) return sink.write(": idle\n\n", 8) || true;
          for (const StreamEvent& e : events) {
            const std::string text = "event: " + e.name + "\ndata: " + e.data + "\n\n";
            if (!sink.write(text.data(), text.size())) return false;
          }
          return true;
        },
        [this](bool) { streams_.fetch_sub(1); });
  });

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

  s.Post("/api/mouse", [this](const httplib::Request& req, httplib::Response& res) {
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
      if (!outcome) return send_error(res, 400, outcome.error().message);
    }
    send_json(res, 200, outcome.value());
  });

  s.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    const json& b = body.value();
    if (!b.contains("name") || !b["name"].is_string()) return send_error(res, 400, "\"name\" is missing or not a string");
    if (!b.contains("value") || !b["value"].is_number()) return send_error(res, 400, "\"value\" is missing or not a number");
    const std::string name = b["name"];
    const double value = b["value"];
    if (!std::isfinite(value)) return send_error(res, 400, "\"value\" is not a finite number");
    auto done = panel_.set(name, value);
    if (!done) return send_error(res, 400, done.error().message);
    send_json(res, 200, done.value());
  });

  s.Post("/api/failure", [this](const httplib::Request& req, httplib::Response& res) {
    auto body = json_body(req);
    if (!body) return send_error(res, 400, body.error().message);
    const json& b = body.value();
    if (!b.contains("key") || !b["key"].is_number_unsigned() || b["key"].get<uint64_t>() > UINT32_MAX)
      return send_error(res, 400, "\"key\" is missing or not a failure key");
    if (!b.contains("active") || !b["active"].is_boolean()) return send_error(res, 400, "\"active\" is missing or not true/false");
    auto done = panel_.set_failure(b["key"].get<uint32_t>(), b["active"].get<bool>());
    if (!done) return send_error(res, 400, done.error().message);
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

  // The page's own files; everything else is not here.
  s.Get(R"(/[^/]*)", [](const httplib::Request& req, httplib::Response& res) {
    const web::EmbeddedFile* file = web::find_web_file(req.path);
    if (!file) return send_error(res, 404, "no such page");
    res.set_content(file->bytes.data(), file->bytes.size(), content_type(file->path));
  });
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413) return send_error(res, 413, "the request body is larger than 4096 bytes");
    if (res.status == 404) return send_error(res, 404, "no such page");
    send_error(res, res.status, "the request was refused");
  });
}

}  // namespace pp
