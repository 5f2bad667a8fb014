#include "host/aircraft/flightgear_link.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include <nlohmann/json.hpp>

namespace pp {

namespace {

using Json = nlohmann::json;

constexpr size_t kMostQueuedWrites = 256;
constexpr size_t kLongestAnswer = 1 << 20;  // a node of a few dozen properties is a few kilobytes

// The request path of a property: brackets are not allowed bare in a request line.
std::string request_path(const std::string& path) {
  std::string out = "/json";
  for (char c : path) {
    if (c == '[') out += "%5B";
    else if (c == ']') out += "%5D";
    else out += c;
  }
  return out;
}

std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// A property's value as a number: numbers and bools as they are, text when it is one number.
std::optional<double> number_of(const Json& value, bool& is_bool) {
  is_bool = value.is_boolean();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    double v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec == std::errc() && end == text.data() + text.size()) return v;
  }
  return std::nullopt;
}

void collect_leaves(const Json& node, int depth, std::map<std::string, const Json*>& out) {
  if (!node.is_object() || depth > 4) return;
  auto path = node.find("path");
  auto value = node.find("value");
  if (path != node.end() && path->is_string() && value != node.end() && !value->is_null())
    out[canonical_property(path->get<std::string>())] = &*value;
  auto children = node.find("children");
  if (children != node.end() && children->is_array()) {
    for (const Json& child : *children) collect_leaves(child, depth + 1, out);
  }
}

std::string printable(std::string_view text, size_t most = 80) {
  std::string out;
  for (char c : text.substr(0, most)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (text.size() > most) out += "...";
  return out;
}

}  // namespace

Result<FlightGearAddress> parse_flightgear_address(std::string_view text) {
  FlightGearAddress address;
  if (text.empty()) return address;
  std::string_view port_text = text;
  if (const size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address.host = std::string(text.substr(0, colon));
    port_text = text.substr(colon + 1);
    const bool name_ok = !address.host.empty() && address.host.size() <= 253 &&
                         std::all_of(address.host.begin(), address.host.end(), [](char c) {
                           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                  c == '.' || c == '-';
                         });
    if (!name_ok) return Error{"FlightGear's address: \"" + printable(address.host) + "\" is not a host name or IPv4 address"};
  }
  int port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (ec != std::errc() || end != port_text.data() + port_text.size() || port < 1 || port > 65535)
    return Error{"FlightGear's address: \"" + printable(port_text) + "\" is not a port (1 to 65535)"};
  address.port = port;
  return address;
}

std::string canonical_property(std::string_view path) {
  std::string out(path);
  for (size_t at; (at = out.find("[0]")) != std::string::npos;) out.erase(at, 3);
  return out;
}

FlightGearLink::FlightGearLink(FlightGearLinkSettings settings, Chooser chooser, Reporter reporter)
    : settings_(std::move(settings)), chooser_(std::move(chooser)), reporter_(std::move(reporter)) {
  control_ = std::thread([this] { control_loop(); });
}

FlightGearLink::~FlightGearLink() {
  {
    // What was set last (panel's --set, just before it ends) still reaches FlightGear.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, settings_.timeout, [&] {
      return !flying_ || (writes_.empty() && std::all_of(pending_.begin(), pending_.end(),
                                                         [](const auto& p) { return p.second <= 0; }));
    });
    stopping_ = true;
    flying_ = false;
  }
  changed_.notify_all();
  control_.join();
}

FlightGearLink::Snapshot FlightGearLink::snapshot() const {
  std::lock_guard lock(mutex_);
  return {flying_, aircraft_, values_, answers_};
}

std::optional<double> FlightGearLink::value(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(canonical_property(path));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::string FlightGearLink::problem() const {
  std::lock_guard lock(mutex_);
  return problem_;
}

std::vector<std::string> FlightGearLink::missing() const {
  std::lock_guard lock(mutex_);
  return missing_reported_;
}

bool FlightGearLink::write(const std::string& path, double value) {
  {
    std::lock_guard lock(mutex_);
    if (!flying_) return false;
    if (writes_.size() >= kMostQueuedWrites) {
      --pending_[canonical_property(writes_.front().path)];
      writes_.pop_front();
    }
    const std::string canonical = canonical_property(path);
    writes_.push_back({path, value});
    values_[canonical] = value;
    ++pending_[canonical];
  }
  changed_.notify_all();
  return true;
}

bool FlightGearLink::wait_until_flying(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] {
    return flying_ && std::all_of(node_answered_.begin(), node_answered_.end(), [](const auto& n) { return n.second; });
  });
}

void FlightGearLink::set_problem(const std::string& line) {
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = problem_ != line;
    problem_ = line;
  }
  if (changed && !line.empty() && reporter_ && settings_.report_problems) reporter_(line);
}

void FlightGearLink::lose(const std::string& line, uint64_t flight) {
  {
    std::lock_guard lock(mutex_);
    if (flight != flight_ || !flying_) return;
    flying_ = false;
    writes_.clear();
    pending_.clear();
  }
  changed_.notify_all();
  set_problem(line);
}

void FlightGearLink::pause(std::chrono::milliseconds how_long) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, how_long, [&] { return stopping_; });
}

void FlightGearLink::control_loop() {
  std::chrono::milliseconds next_pause = settings_.first_pause;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    if (!identify()) {
      pause(next_pause);
      next_pause = std::min(next_pause * 2, settings_.longest_pause);
      continue;
    }
    next_pause = settings_.first_pause;
    std::unique_lock lock(mutex_);
    while (!stopping_ && flying_) {
      changed_.wait_for(lock, std::chrono::seconds(1), [&] { return stopping_ || !flying_ || !writes_.empty(); });
      if (!stopping_ && flying_ && !writes_.empty()) {
        lock.unlock();
        send_writes();
        lock.lock();
      }
    }
    lock.unlock();
    stop_lanes();
  }
  stop_lanes();
}

void FlightGearLink::stop_lanes() {
  for (std::thread& lane : lanes_) lane.join();
  lanes_.clear();
}

bool FlightGearLink::identify() {
  const std::string where = "FlightGear at " + settings_.address.text();
  httplib::Client client(settings_.address.host, settings_.address.port);
  client.set_connection_timeout(settings_.timeout);
  client.set_read_timeout(settings_.timeout);
  client.set_write_timeout(settings_.timeout);
  auto answer = client.Get(request_path("/sim/aircraft"));
  if (!answer) {
    set_problem(where + " does not answer (" + httplib::to_string(answer.error()) + "); trying again");
    return false;
  }
  Json body = answer->body.size() <= kLongestAnswer ? Json::parse(answer->body, nullptr, false) : Json();
  if (answer->status != 200 || !body.is_object() || !body.contains("value") || !body["value"].is_string()) {
    set_problem(where + " answered GET /json/sim/aircraft out of form (HTTP " + std::to_string(answer->status) +
                ": " + printable(answer->body) + "); is it FlightGear's property server?");
    return false;
  }
  const std::string aircraft = body["value"].get<std::string>().substr(0, 100);
  auto watched = chooser_(aircraft);
  if (!watched) {
    set_problem(where + ": " + watched.error().message);
    return false;
  }
  std::map<std::string, std::vector<std::string>> nodes;
  for (const std::string& path : watched.value()) nodes[parent_of(path)].push_back(canonical_property(path));
  uint64_t flight = 0;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    flying_ = true;
    flight = ++flight_;
    aircraft_ = aircraft;
    node_answered_.clear();
    for (const auto& [node, _] : nodes) node_answered_[node] = false;
  }
  set_problem("");
  if (reporter_) reporter_(where + " flies " + printable(aircraft));
  for (const auto& [node, paths] : nodes) {
    for (int lane = 0; lane < std::max(1, settings_.lanes); ++lane)
      lanes_.emplace_back([this, node = node, paths = paths, lane, flight] { lane_loop(node, paths, lane, flight); });
  }
  changed_.notify_all();
  return true;
}

void FlightGearLink::lane_loop(std::string node, std::vector<std::string> watched, int lane, uint64_t flight) {
  httplib::Client client(settings_.address.host, settings_.address.port);
  client.set_connection_timeout(settings_.timeout);
  client.set_read_timeout(settings_.timeout);
  client.set_write_timeout(settings_.timeout);
  client.set_keep_alive(true);
  const std::string path = request_path(node) + "?d=1";
  // The lanes of a node start apart, so their answers interleave.
  if (lane > 0) pause(std::chrono::milliseconds(17 * lane));
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_ || !flying_ || flight_ != flight) return;
    }
    const Clock::time_point asked = Clock::now();
    auto answer = client.Get(path);
    const std::string where = "FlightGear at " + settings_.address.text();
    if (!answer) return lose(where + " stopped answering (" + httplib::to_string(answer.error()) + "); trying again", flight);
    if (answer->status != 200)
      return lose(where + " answered GET /json" + node + " with HTTP " + std::to_string(answer->status) + "; trying again",
                  flight);
    Json body = answer->body.size() <= kLongestAnswer ? Json::parse(answer->body, nullptr, false) : Json();
    if (!body.is_object())
      return lose(where + " answered GET /json" + node + " out of form (" + printable(answer->body) + "); trying again",
                  flight);
    std::map<std::string, const Json*> leaves;
    collect_leaves(body, 0, leaves);
    std::vector<std::string> missing;
    {
      std::lock_guard lock(mutex_);
      if (flight_ != flight) return;
      for (const std::string& p : watched) {
        auto leaf = leaves.find(p);
        bool is_bool = false;
        const std::optional<double> v = leaf == leaves.end() ? std::nullopt : number_of(*leaf->second, is_bool);
        if (!v) {
          if (std::find(missing_reported_.begin(), missing_reported_.end(), p) == missing_reported_.end()) {
            missing_reported_.push_back(p);
            missing.push_back(p);
          }
          continue;
        }
        // A property that had no value may get one (a breaker the aircraft sets only when written).
        std::erase(missing_reported_, p);
        // An answer asked for before our last write landed would undo it here.
        if (pending_[p] > 0) continue;
        auto written = written_at_.find(p);
        if (written != written_at_.end() && asked < written->second) continue;
        values_[p] = *v;
        is_bool_[p] = is_bool;
      }
      node_answered_[node] = true;
      ++answers_;
    }
    changed_.notify_all();
    for (const std::string& p : missing) {
      if (reporter_) reporter_(where + ": " + aircraft_ + " has no value at " + p);
    }
  }
}

void FlightGearLink::send_writes() {
  httplib::Client client(settings_.address.host, settings_.address.port);
  client.set_connection_timeout(settings_.timeout);
  client.set_read_timeout(settings_.timeout);
  client.set_write_timeout(settings_.timeout);
  for (;;) {
    Write w;
    bool as_bool = false;
    uint64_t flight = 0;
    {
      std::lock_guard lock(mutex_);
      if (writes_.empty() || stopping_ || !flying_) return;
      w = writes_.front();
      writes_.pop_front();
      auto type = is_bool_.find(canonical_property(w.path));
      as_bool = type != is_bool_.end() && type->second;
      flight = flight_;
    }
    const Json body = {{"value", as_bool ? Json(w.value != 0) : Json(w.value)}};
    auto answer = client.Post(request_path(w.path), body.dump(), "application/json");
    const std::string where = "FlightGear at " + settings_.address.text();
    if (!answer) return lose(where + " did not take " + w.path + " (" + httplib::to_string(answer.error()) + "); trying again", flight);
    if (answer->status != 200)
      return lose(where + " answered POST /json" + w.path + " with HTTP " + std::to_string(answer->status) + "; trying again",
                  flight);
    {
      std::lock_guard lock(mutex_);
      const std::string canonical = canonical_property(w.path);
      written_at_[canonical] = Clock::now();
      --pending_[canonical];
    }
    changed_.notify_all();
  }
}

}  // namespace pp
