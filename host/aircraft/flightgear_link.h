// The link to FlightGear's property server (HTTP on loopback): it reads the properties an aircraft's
// mapping watches and writes what the panel sets, on threads of its own, so a frame only ever
// copies the latest values and queues its writes.
//
// FlightGear answers one request per connection every frame or two, so each node whose children
// are watched is read whole (GET /json/NODE?d=1) on two connections that take turns: every watched
// value comes back 20 to 30 times a second. Every request has a time limit; when FlightGear does not
// answer, stops or answers out of form, the link says so in one line (problem()) and tries again
// after a pause that doubles up to a few seconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/base/result.h"

namespace pp {

struct FlightGearAddress {
  std::string host = "127.0.0.1";
  int port = 5500;
  std::string text() const { return host + ":" + std::to_string(port); }
};

// "HOST:PORT", "PORT" or "" (the default, 127.0.0.1:5500). The host is a name or an IPv4 address.
Result<FlightGearAddress> parse_flightgear_address(std::string_view text);

// "/gear/gear[0]/position-norm" as FlightGear names it back: "/gear/gear/position-norm".
std::string canonical_property(std::string_view path);

struct FlightGearLinkSettings {
  FlightGearAddress address;
  std::chrono::milliseconds timeout{2000};         // each request
  std::chrono::milliseconds first_pause{250};      // before trying again
  std::chrono::milliseconds longest_pause{4000};
  int lanes = 2;                                   // connections per watched node
  // Whether the reporter is told the problem lines too; not where problem() is shown and said
  // already (serve's page, which also says each on stderr).
  bool report_problems = true;
};

class FlightGearLink {
 public:
  // Told the aircraft FlightGear flies (its /sim/aircraft), answers the properties to watch, or an
  // error when it cannot fly that aircraft (the link then stays idle and says why).
  using Chooser = std::function<Result<std::vector<std::string>>(const std::string& aircraft)>;
  // Told each new problem line, and "" when the link works again (for stderr).
  using Reporter = std::function<void(const std::string& line)>;

  FlightGearLink(FlightGearLinkSettings settings, Chooser chooser, Reporter reporter);
  // Writes still queued are sent first, for at most one request's time limit.
  ~FlightGearLink();
  FlightGearLink(const FlightGearLink&) = delete;
  FlightGearLink& operator=(const FlightGearLink&) = delete;

  struct Snapshot {
    bool flying = false;                 // identified and answering
    std::string aircraft;
    std::map<std::string, double> values;  // by canonical path; bools as 0 and 1
    uint64_t answers = 0;                // node answers taken so far
  };
  Snapshot snapshot() const;
  std::optional<double> value(const std::string& path) const;
  std::string problem() const;
  // Watched properties FlightGear has no value at (canonical paths).
  std::vector<std::string> missing() const;

  // Queued for FlightGear, never waits. The value is also kept as the property's value until
  // FlightGear answers with one read after the write. False when the link is down (not queued).
  bool write(const std::string& path, double value);

  // Waits until FlightGear has answered every watched node once, or the time is up.
  bool wait_until_flying(std::chrono::milliseconds limit) const;

  const FlightGearAddress& address() const { return settings_.address; }

 private:
  struct Write {
    std::string path;
    double value;
  };
  using Clock = std::chrono::steady_clock;

  void control_loop();
  void lane_loop(std::string node, std::vector<std::string> watched, int lane, uint64_t flight);
  bool identify();
  void send_writes();
  void take_answer(const std::string& body, const std::vector<std::string>& watched, Clock::time_point asked,
                   const std::string& node);
  void set_problem(const std::string& line);
  void lose(const std::string& line, uint64_t flight);
  void pause(std::chrono::milliseconds how_long);
  void stop_lanes();

  FlightGearLinkSettings settings_;
  Chooser chooser_;
  Reporter reporter_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool flying_ = false;
  uint64_t flight_ = 0;  // counts identifications, so a lane of an old flight stops
  std::string aircraft_;
  std::string problem_;
  std::map<std::string, double> values_;
  std::map<std::string, bool> is_bool_;
  std::map<std::string, Clock::time_point> written_at_;  // when FlightGear took our last write
  std::map<std::string, int> pending_;                   // writes queued or on their way, by path
  std::map<std::string, bool> node_answered_;
  std::deque<Write> writes_;
  uint64_t answers_ = 0;
  std::vector<std::string> missing_reported_;

  std::vector<std::thread> lanes_;
  std::thread control_;
};

}  // namespace pp
