// A panel window running in one host: every gauge of the window loaded at once, sharing the
// simulator variables, named variables, key events and failures of one aircraft, each drawn in
// its box of the panel. Every panelhost command that shows a panel (a picture, a scripted flight,
// the live page) drives the window through this class, whichever engine runs the modules.
//
// A gauge that breaks the contract is stopped and drawn as stopped; the others carry on. A gauge
// line that cannot be used (its module does not load, or does not declare the gauge the line
// names) is reported with its line number and left out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/loading/loaded_module.h"
#include "host/panel/placement.h"
#include "host/base/result.h"
#include "host/base/image.h"
#include "host/scene/panel_scene.h"
#include "host/services/panel_host.h"

namespace pp {

// Something wrong with one line of the panel configuration: a gauge left out, a gauge stopped.
struct WindowMessage {
  int line = 0;
  std::string text;
};

// One gauge line of a window, its module file already found.
struct WindowGauge {
  int line = 0;               // the line in the panel configuration, for messages
  std::string module_path;    // the .gau file
  std::string gauge_name;     // the name the module must declare, matched exactly
  GaugePlacement placement;   // in the window's design units
  bool any_name = false;      // a window of one module: its gauge, whatever it is called
};

struct WindowLayout {
  std::string background;     // its BMP file; empty for a window without one
  int background_line = 0;    // for messages about the background
  std::optional<double> units_width;   // size_mm: the design units of the gauge lines
  std::optional<double> units_height;
  std::vector<WindowGauge> gauges;     // in window order: later lines draw over earlier ones
  std::vector<WindowMessage> problems; // lines already left out (a module not found)
  std::vector<WindowMessage> warnings; // what does nothing (a window with no background)
};

struct PlacedGauge {
  GaugeId id = -1;            // in host()
  int line = 0;
  std::string module_path;
  std::string name;
  PanelBox box;               // in panel pixels
  PixPoint pixels{0, 0};      // the size of the gauge's own picture
  std::string fault;          // why it stopped; empty while it runs

  bool stopped() const { return !fault.empty(); }
};

// What a mouse event at a panel point reached.
struct PanelMouse {
  int gauge = -1;             // index in gauges(); -1 when no gauge took the event
  PixPoint point{0, 0};       // the point in that gauge's own pixels
  MouseOutcome outcome;       // what the gauge's mouse list did with it
};

struct PanelHover {
  int gauge = -1;             // index in gauges() of the topmost gauge under the point, or -1
  PixPoint point{0, 0};
  Hover hover;                // cursor, help id and area; nothing for a stopped gauge
};

// Loads one gauge module. Each call must give a module with records of its own, even for a file
// already loaded: the same module may stand twice in a window, as two gauges.
using ModuleOpener = std::function<Result<std::unique_ptr<LoadedModule>>(const std::string& gau_path)>;

class WindowSession {
 public:
  static constexpr double kDefaultFramesPerSecond = 18.0;

  explicit WindowSession(double frames_per_second = kDefaultFramesPerSecond);
  ~WindowSession();
  WindowSession(const WindowSession&) = delete;
  WindowSession& operator=(const WindowSession&) = delete;

  // Loads, starts and places every gauge of the window in window order. Problems go to
  // messages(); the window shows whatever could be loaded. Set variables and failures first for
  // the gauges to see them from their first routine on.
  void open(const WindowLayout& layout, const ModuleOpener& open_module);

  // The simulator state every gauge shares.
  PanelHost& host() { return host_; }
  const PanelHost& host() const { return host_; }
  void set_variable(uint32_t token, double value);
  void register_named(const std::string& name, double value);
  void send_key_event(KeyEvent event);
  void set_failure(uint32_t key, bool active);

  // One frame of the window: the aircraft moves on by one frame's time (1 / frames per second),
  // then every running gauge updates, generates and draws, in window order.
  void step() { step(1.0 / frames_per_second_); }
  // The same with the aircraft moved on by `seconds` instead: 0 redraws with no time passing (a
  // still picture, the live page after a click while paused), more runs the aircraft faster than
  // the frames.
  void step(double seconds);
  // The aircraft alone moves on; no gauge runs.
  void advance(double seconds) { host_.advance(seconds); }
  // The panel runs for `seconds`, frame after frame at its rate (the last frame shorter).
  void run_for(double seconds);
  double frames_per_second() const { return frames_per_second_; }

  // Mouse input in panel pixels. A press goes to the topmost gauge under the point as a left
  // click and captures the mouse area under it; moves while the button is held go to that same
  // gauge as left drags, wherever the pointer is (to the captured area, in the gauge's own pixels
  // measured from its top-left, past its edges too); release ends the drag. A move with no button
  // held does nothing.
  PanelMouse press(PixPoint panel_point);
  PanelMouse move(PixPoint panel_point);
  // A click of the left button with no hold taken; and a hold taken with no click, for a drag
  // that begins at the point.
  PanelMouse click(PixPoint panel_point);
  PanelMouse grab(PixPoint panel_point);
  void release();
  PanelHover hover(PixPoint panel_point) const;
  // The index in gauges() of the topmost gauge under the point, or -1.
  int gauge_at(PixPoint panel_point) const;

  // What the window shows now, and the bitmaps it names (module resources from the loaded gauges,
  // the background from its file).
  PanelScene scene() const;
  const Image* bitmap(const BitmapKey& key) const;
  BitmapLookup bitmaps() const;

  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<PlacedGauge>& gauges() const { return gauges_; }
  // Lines left out or stopped while opening, in line order; then gauges as they stopped later.
  const std::vector<WindowMessage>& messages() const { return messages_; }
  // Lines that are used but likely not as their writer meant (a gauge wholly off the background,
  // size_mm of another shape than the background), in line order.
  const std::vector<WindowMessage>& warnings() const { return warnings_; }

 private:
  // Adds the line's gauge to gauges(), started; false when the line was left out.
  bool load_gauge(const WindowGauge& line, const ModuleOpener& open_module);
  // Warnings of where the gauges stand: partly off the window, over each other, out of shape.
  void warn_of_placements(const WindowLayout& layout, PixPoint window);
  bool report(int line, const Error& error);
  void stop(PlacedGauge& gauge, const Error& error);
  PixPoint picture_size(const PlacedGauge& gauge) const;
  PanelMouse deliver(int index, PixPoint panel_point, bool press);

  PanelHost host_;
  double frames_per_second_;
  std::string background_path_;
  std::optional<Image> background_;
  std::vector<PlacedGauge> gauges_;
  std::vector<WindowMessage> messages_;
  std::vector<WindowMessage> warnings_;
  int width_ = 0;
  int height_ = 0;
  int pressed_ = -1;  // the gauge a held button's drags go to
};

}  // namespace pp
