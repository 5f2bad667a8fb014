// A panel driver of the tests' own for the live panel and its server: a 64x64 picture that
// changes where the test says, and a scene of one gauge whose needle turns with every step and
// that shows a mark where it was pressed; one input, one failure; an engine that can die or get
// stuck.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tools/serve/live_panel.h"  // and the driver interface it runs

namespace pp {

inline RenderedImage blank(int width, int height) {
  RenderedImage image;
  image.width = width;
  image.height = height;
  image.argb.assign(static_cast<size_t>(width) * height, 0xFF000000u);
  return image;
}

inline PixelView view(const RenderedImage& image) {
  return {image.width, image.height, image.argb.data(), static_cast<size_t>(image.width)};
}

// A 64x64 panel: every step lights the next pixel of the top row, a press lights the pixel pressed.
// Its paint names what changed since the last one, the whole window the first time.
class FakeDriver : public PanelWindow {
 public:
  std::string engine() const override { return "fake"; }
  std::string title() const override { return "test panel"; }
  double frames_per_second() const override { return 18; }
  Status step(double seconds) override {
    if (stuck) {
      in_step = true;
      std::unique_lock lock(mutex_);
      // Stuck as module code that never returns, until the engine is abandoned (bounded, so that a
      // failing test ends).
      abandoned_changed_.wait_for(lock, std::chrono::seconds(60), [this] { return abandoned_; });
      failure_ = "the fake engine was abandoned";
    }
    if (std::string gone = failure(); !gone.empty()) return Error{gone};
    if (seconds > 0) light(steps_++ % 64, 0);
    if (script) {
      for (const KeyEvent& e : script(steps_)) key_events_.push_back(e);
    } else {
      key_events_.push_back(kStepEvent(steps_));
    }
    return ok_status();
  }
  // The frames each step_frames() asked for, in order.
  std::vector<int> frames_asked;
  Status step_frames(double seconds, int frames) override {
    frames_asked.push_back(frames);
    return PanelWindow::step_frames(seconds, frames);
  }
  // The key events each step sends, by step number; unset: kStepEvent(N).
  static KeyEvent kStepEvent(int step) { return {0x7e57, step}; }
  std::function<std::vector<KeyEvent>(int step)> script;
  // What readings() answers, when set.
  std::vector<WindowReading> all_readings;
  // Every step from now on waits until abandon().
  std::atomic<bool> stuck{false};
  std::atomic<bool> in_step{false};

  Result<PaintedWindow> paint() override { return PaintedWindow{view(image_), std::exchange(changed_, {})}; }
  Result<WindowMouse> mouse(MouseAction action, int x, int y) override {
    if (std::string gone = failure(); !gone.empty()) return Error{gone};
    if (action == MouseAction::kPress) {
      light(x, y, 0xFF00FF00u);
      presses_.emplace_back(x, y);
    }
    return WindowMouse{"probe", 0};
  }
  WindowHover hover(int, int) override { return {}; }
  std::vector<RunningGauge> gauges() override { return {{"probe", "probe.gau", 0, 0, 64, 64, 64, 64, false}}; }
  std::vector<WindowReading> readings() override {
    if (!all_readings.empty()) return all_readings;
    return {{"throttle", "", "", throttle_, 0, 1, 0.01, true}};
  }
  Status set(const std::string& name, double value) override {
    if (std::string gone = failure(); !gone.empty()) return Error{gone};
    if (name != "throttle") return Error{"no reading called " + name};
    throttle_ = value;
    return ok_status();
  }
  Status advance(double) override { return ok_status(); }
  Status run_for(double) override { return ok_status(); }
  Result<PanelScene> scene() override {
    PlacedScene gauge{1, "probe.gau", "probe", {0, 0, 64, 64}, {64, 64, {}}, false};
    gauge.scene.steps.push_back({DrawStep::kImage, kFace, 0, 0, 0});
    DrawStep needle{DrawStep::kNeedle, kNeedle, 1, 32, 32, 10.0 * steps_, 0, 2};
    gauge.scene.steps.push_back(needle);
    for (auto [x, y] : presses_) gauge.scene.steps.push_back({DrawStep::kImage, kMark, 2, double(x), double(y)});
    return PanelScene{64, 64, "", {gauge}};
  }
  // The gauge's bitmaps: its face, its needle and the mark of a press.
  static constexpr uint32_t kFace = 0x1000, kNeedle = 0x1001, kMark = 0x1002;
  const Image* bitmap(const BitmapKey& key) override {
    if (key.file != "probe.gau") return nullptr;
    auto found = bitmaps_.find(key.resource);
    return found == bitmaps_.end() ? nullptr : &found->second;
  }
  // NAME=VALUE as set() takes it.
  Status apply_setting(const std::string& setting) override {
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) return Error{"no setting " + setting};
    return set(setting.substr(0, eq), std::stod(setting.substr(eq + 1)));
  }
  Status send_key_event(KeyEvent) override { return ok_status(); }
  std::vector<WindowFailure> failures() override { return {{3, "Electrical system", electrical_failed_}}; }
  Status set_failure(uint32_t key, bool active) override {
    if (std::string gone = failure(); !gone.empty()) return Error{gone};
    if (key != 3) return Error{"no failure " + std::to_string(key)};
    electrical_failed_ = active;
    return ok_status();
  }
  std::vector<KeyEvent> take_key_events() override { return std::exchange(key_events_, {}); }
  std::vector<std::string> take_service_calls() override { return {}; }
  std::vector<WindowNote> problems() override { return {}; }

  // The engine's process is gone, as a worker that died: every command fails with `why`.
  void die(std::string why) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(why);
  }
  std::string failure() const override {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  void abandon() override {
    std::lock_guard lock(mutex_);
    abandoned_ = true;
    abandoned_changed_.notify_all();
  }
  bool abandoned() const {
    std::lock_guard lock(mutex_);
    return abandoned_;
  }

 private:
  void light(int x, int y, uint32_t colour = 0xFFFFFFFFu) {
    image_.argb[static_cast<size_t>(y) * 64 + x] = colour;
    changed_.push_back({x, y, 1, 1});
  }

  static Image filled(int width, int height, uint32_t rgb) {
    return Image{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, rgb)};
  }

  RenderedImage image_ = blank(64, 64);
  std::vector<std::pair<int, int>> presses_;
  std::map<uint32_t, Image> bitmaps_ = {
      {kFace, filled(64, 64, 0x202020)}, {kNeedle, filled(24, 4, 0xFFFFFF)}, {kMark, filled(2, 2, 0x00FF00)}};
  std::vector<PanelBox> changed_ = {{0, 0, 64, 64}};
  int steps_ = 0;
  double throttle_ = 0;
  bool electrical_failed_ = false;
  std::vector<KeyEvent> key_events_;
  mutable std::mutex mutex_;  // what another thread may ask or change: the failure, abandon()
  std::condition_variable abandoned_changed_;
  bool abandoned_ = false;
  std::string failure_;
};

}  // namespace pp
