// A scenario played on a window through the engine that runs it, whichever that is.
#pragma once

#include "host/panel/scenario.h"
#include "host/panel/panel_window.h"

namespace pp {

class DriverScenarioWindow : public ScenarioWindow {
 public:
  // `width` and `height`: the window's, as its first picture showed.
  DriverScenarioWindow(PanelWindow& driver, double frames_per_second, int width, int height)
      : driver_(driver), rate_(frames_per_second), width_(width), height_(height) {}

  double frames_per_second() const override { return rate_; }
  int width() const override { return width_; }
  int height() const override { return height_; }
  Status advance(double seconds) override { return driver_.advance(seconds); }
  Status apply_setting(const std::string& setting) override { return driver_.apply_setting(setting); }
  Status send_key_event(KeyEvent event) override { return driver_.send_key_event(event); }
  Result<Press> press(PixPoint at) override;
  Result<bool> move(PixPoint at) override;
  Status release() override;
  Result<bool> reacts_to(uint32_t failure) override;
  Status set_failure(uint32_t key, bool active) override;
  Status update() override { return driver_.step(0.0); }

 private:
  PanelWindow& driver_;
  double rate_;
  int width_, height_;
};

}  // namespace pp
