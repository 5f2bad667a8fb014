// A panel window run in this process: every gauge of it in one WindowSession, answering as every
// PanelWindow does. The native panelhost runs our own gauges' native builds in it; the window
// worker runs it over its build's loader (in the 32-bit stand-in, under Wine) and answers its
// driver from it, so the engines answer alike.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/base/result.h"
#include "host/panel/panel_window.h"
#include "host/panel/window_session.h"

namespace pp {

struct InputInfo;

// A value the page sets for an input (`name` as the page wrote it): within the input's range.
Status check_input_value(const InputInfo& input, const std::string& name, double value);

class InProcessWindow : public PanelWindow {
 public:
  explicit InProcessWindow(double frames_per_second = WindowSession::kDefaultFramesPerSecond, std::string title = {});

  // The window's gauges and aircraft, to be made ready and opened: the time limit and the aircraft
  // source on its host, then open().
  WindowSession& session() { return session_; }
  const WindowSession& session() const { return session_; }

  // Settings (NAME=VALUE or TOKEN=VALUE), named variables (NAME=VALUE) and failures, applied before
  // the window's gauges start, as every command takes them. The error names the option.
  Status apply_before_start(const std::vector<std::string>& sets, const std::vector<std::string>& named,
                            const std::vector<uint32_t>& failures);

  // The native engine's; a worker's window is named by the driver that speaks to it.
  std::string engine() const override { return "native"; }
  std::string title() const override { return title_; }
  std::string aircraft() const override;

  double frames_per_second() const override { return session_.frames_per_second(); }
  Status step(double seconds) override;
  Status advance(double seconds) override;
  Status run_for(double seconds) override;
  Result<PanelScene> scene() override { return session_.scene(); }
  // Only the native host paints; the 32-bit builds answer with the scene, which their driver paints.
  Result<PaintedWindow> paint() override;
  const Image* bitmap(const BitmapKey& key) override { return session_.bitmap(key); }
  Result<WindowMouse> mouse(MouseAction action, int x, int y) override;
  WindowHover hover(int x, int y) override;

  std::vector<RunningGauge> gauges() override;
  std::vector<WindowReading> readings() override;
  Status set(const std::string& name, double value) override;
  Status apply_setting(const std::string& setting) override;
  Status send_key_event(KeyEvent event) override;
  std::vector<WindowFailure> failures() override;
  Status set_failure(uint32_t key, bool active) override;

  std::vector<KeyEvent> take_key_events() override;
  std::vector<std::string> take_service_calls() override;
  std::vector<WindowNote> problems() override;
  std::vector<WindowNote> warnings() override;

 private:
  // The failure keys the window's running gauges declare.
  std::set<uint32_t> failure_keys() const;

  std::string title_;
  WindowSession session_;
  // Made at the first paint. Shared, so that a build that never paints need not have the painter's
  // code to destroy one.
  std::shared_ptr<PanelPainter> painter_;
  size_t key_events_seen_ = 0, calls_seen_ = 0;
};

}  // namespace pp
