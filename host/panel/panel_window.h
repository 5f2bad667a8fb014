// The one interface of a running panel window, whichever engine runs its gauges: opened from one
// WindowOptions value (tools/window/open_window.h), then stepped, set, clicked, dragged, hovered,
// painted and closed. Two implementations: in this process (in_process_window.h), and a window
// worker in another process, the 32-bit stand-in or Wine (tools/standin/standin_driver.h), which
// itself runs the first. Every command and the live page run their windows through it,
// and what it answers are values: readings, failures, gauges, key events, problems with their line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/aircraft/key_events.h"
#include "host/aircraft/variables.h"
#include "host/base/result.h"
#include "host/panel/panel_config.h"
#include "host/scene/panel_painter.h"
#include "host/scene/panel_scene.h"

namespace pp {

struct WindowReading {
  std::string name;
  std::string unit;
  std::string description;
  double value = 0;
  double min = 0, max = 1, step = 0.01;  // the range a slider offers
  bool settable = false;                 // an input or reading the page may set
  bool operator==(const WindowReading&) const = default;
};

struct WindowFailure {
  uint32_t key = 0;
  std::string name;
  bool active = false;
  bool operator==(const WindowFailure&) const = default;
};

struct RunningGauge {
  std::string gauge;        // the name it declares
  std::string path;         // its module file
  int x = 0, y = 0, width = 0, height = 0;  // its box in panel pixels
  int source_width = 0, source_height = 0;  // the size of its own picture
  bool stopped = false;
  int line = 0;             // its gauge line in panel.cfg
  bool operator==(const RunningGauge&) const = default;
};

// Pixels read in place: `width` premultiplied 0xAARRGGBB pixels a row, rows `stride` pixels apart.
struct PixelView {
  int width = 0, height = 0;
  const uint32_t* first = nullptr;
  size_t stride = 0;
  const uint32_t* row(int y) const { return first + static_cast<size_t>(y) * stride; }
};

inline PixelView pixels_of(const PanelPainter& painter) {
  return {painter.width(), painter.height(), painter.width() > 0 ? painter.row(0) : nullptr, painter.stride()};
}

// The window's picture as the driver keeps it, and the rectangles its last paint changed.
struct PaintedWindow {
  PixelView pixels;               // valid until the driver paints again
  std::vector<PanelBox> changed;  // in panel pixels; none when nothing changed
};

// Press takes hold of the area under the point with a click, move drags what is held, release lets
// go; click is a click alone, grab a hold alone (a drag that begins at the point).
enum class MouseAction { kPress, kMove, kRelease, kClick, kGrab };

struct WindowMouse {
  std::string gauge;       // the gauge that took the event, or empty
  int area = -1;
  bool handler_called = false;  // the area's mouse handler ran and returned handler_result
  int handler_result = 0;
  bool operator==(const WindowMouse&) const = default;
};

struct WindowHover {
  std::string gauge;       // the gauge under the point, or empty
  int area = -1;
  std::string cursor = "none";  // none, up, down, left, right, hand
  std::string help;
  uint32_t help_id = 0;
  bool operator==(const WindowHover&) const = default;
};

// A problem or warning of the window: about a line of its panel.cfg (line > 0), or about the
// window as a whole (a gauge that stopped, the aircraft source). Severity Problem or Warning.
using WindowNote = panel::Message;

// "line N: text", or the text alone for line 0: how the page words a window's problem.
inline std::string window_note_text(const WindowNote& note) {
  return note.line > 0 ? "line " + std::to_string(note.line) + ": " + note.text : note.text;
}

// "0x101ed carb_heat_on 0" (label, then value): how the page words a key event.
inline std::string key_event_text(const KeyEvent& event) {
  return key_event_label(event.event) + " " + std::to_string(event.value);
}

class PanelWindow {
 public:
  virtual ~PanelWindow() = default;

  virtual std::string engine() const = 0;
  virtual std::string title() const = 0;
  // What moves the gauges, for people: "built-in model", "FlightGear at 127.0.0.1:5500 (c172p)".
  virtual std::string aircraft() const { return "built-in model"; }
  // The frames a second the window runs at: run_for's, and the rate a scenario is played at.
  virtual double frames_per_second() const = 0;
  // Advances the aircraft by `seconds` (0 while paused) and runs one frame of every gauge.
  virtual Status step(double seconds) = 0;
  // `frames` such steps, one after the other; the scene is the last one's. An engine in another
  // process runs them in one exchange.
  virtual Status step_frames(double seconds, int frames) {
    for (int i = 0; i < frames; ++i) {
      if (Status stepped = step(seconds); !stepped) return stepped;
    }
    return ok_status();
  }
  // The aircraft alone moves on by `seconds`; no gauge runs.
  virtual Status advance(double seconds) = 0;
  // Frame after frame at the window's rate for `seconds` (the last frame shorter).
  virtual Status run_for(double seconds) = 0;
  // The window's scene as its last step left it.
  virtual Result<PanelScene> scene() = 0;
  // Brings the driver's picture up to the window as it now stands. After a failure the driver may
  // keep showing its last picture: the error says why.
  virtual Result<PaintedWindow> paint() = 0;
  // A bitmap the window's scenes name (a module's resource, the background file), as loaded; null
  // when there is none. Valid until the driver paints again or is closed.
  virtual const Image* bitmap(const BitmapKey& key) = 0;
  virtual Result<WindowMouse> mouse(MouseAction action, int x, int y) = 0;
  // A mouse event whose outcome can wait until the next step or look at the window: an engine in
  // another process sends it with that. take_mouse_outcomes() has what each did, in order.
  virtual Status queue_mouse(MouseAction action, int x, int y) {
    auto outcome = mouse(action, x, y);
    if (!outcome) return outcome.error();
    queued_outcomes_.push_back(std::move(outcome).value());
    return ok_status();
  }
  virtual std::vector<WindowMouse> take_mouse_outcomes() { return std::exchange(queued_outcomes_, {}); }
  virtual WindowHover hover(int x, int y) = 0;

  virtual std::vector<RunningGauge> gauges() = 0;
  virtual std::vector<WindowReading> readings() = 0;
  virtual Status set(const std::string& name, double value) = 0;
  // A setting as a user writes it: NAME=VALUE (a reading or input by name) or TOKEN=VALUE.
  virtual Status apply_setting(const std::string& setting) = 0;
  // A setting whose refusal can wait until the next step or look at the window: an engine in another
  // process sends it with that, and a refusal found then is the error of the call that sent it
  // (or of the next one, after a look). take_setting_refusal() says which of the settings queued
  // since it was last called that was, counted from 0. An engine in this process refuses at once.
  virtual Status queue_setting(const std::string& setting) { return apply_setting(setting); }
  struct SettingRefusal {
    size_t index = 0;
    std::string message;
  };
  virtual std::optional<SettingRefusal> take_setting_refusal() { return std::nullopt; }
  virtual Status send_key_event(KeyEvent event) = 0;
  virtual std::vector<WindowFailure> failures() = 0;
  virtual Status set_failure(uint32_t key, bool active) = 0;

  // What happened since the last call: the key events sent, in order, and the service calls as
  // lines for the page's log.
  virtual std::vector<KeyEvent> take_key_events() = 0;
  virtual std::vector<std::string> take_service_calls() = 0;
  // Lines of the panel that could not be loaded, gauges stopped after a fault.
  virtual std::vector<WindowNote> problems() = 0;
  // Lines used, but likely not as their writer meant (a gauge wholly off the background, size_mm
  // of another shape than the background), severity Warning.
  virtual std::vector<WindowNote> warnings() { return {}; }

  // Why the engine no longer runs the window (its process died or missed a deadline); empty while
  // it does. Such a driver answers every command with this error until the window is opened again.
  virtual std::string failure() const { return {}; }
  // From any thread, while a command may be running: ends the engine's process, so that a command
  // stuck in module code returns at once, because the window is about to be opened again. An
  // engine in this process has nothing to end.
  virtual void abandon() {}

 private:
  std::vector<WindowMouse> queued_outcomes_;
};

}  // namespace pp
