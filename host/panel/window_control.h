// What the live page asks of a panel window, answered from the window itself: the readings and
// failures it offers, mouse and hover, and the logs since the last look. The native driver and the
// stand-in's window worker both answer through this class, so the two engines answer alike.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "host/panel/window_session.h"
#include "host/base/result.h"
#include "host/panel/panel_window.h"

namespace pp {

// Settings (NAME=VALUE or TOKEN=VALUE), named variables (NAME=VALUE) and failures, applied before
// the window's gauges start, as every command takes them. The error names the option.
Status apply_before_start(WindowSession& session, const std::vector<std::string>& sets,
                          const std::vector<std::string>& named, const std::vector<uint32_t>& failures);

struct InputInfo;

// A value the page sets for an input (`name` as the page wrote it): within the input's range.
Status check_input_value(const InputInfo& input, const std::string& name, double value);

class WindowControl {
 public:
  explicit WindowControl(WindowSession& session) : session_(session) {}

  Result<WindowMouse> mouse(MouseAction action, int x, int y);
  WindowHover hover(int x, int y) const;

  std::vector<RunningGauge> gauges() const;
  std::vector<WindowReading> readings() const;
  Status set(const std::string& name, double value);
  // NAME=VALUE or TOKEN=VALUE, as a user writes it.
  Status apply_setting(const std::string& setting);
  std::vector<WindowFailure> failures() const;
  Status set_failure(uint32_t key, bool active);

  std::vector<KeyEvent> take_key_events();
  std::vector<std::string> take_service_calls();
  std::vector<WindowNote> problems() const;
  std::vector<WindowNote> warnings() const;

 private:
  // The failure keys the window's running gauges declare.
  std::set<uint32_t> failure_keys() const;

  WindowSession& session_;
  size_t key_events_seen_ = 0, calls_seen_ = 0;
};

}  // namespace pp
