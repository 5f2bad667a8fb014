#include "tools/serve/window_driver.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "host/aircraft/inputs.h"
#include "host/aircraft/key_events.h"
#include "host/aircraft/readings.h"
#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/render.h"
#include "tools/mouse_commands.h"
#include "tools/module_opener.h"
#include "tools/native_window.h"
#include "tools/session.h"

namespace pp {

namespace {

// Slider ranges for the readings a pilot sets on the page, in their units.
struct ReadingRange {
  ReadingId id;
  double min, max, step;
};
constexpr ReadingRange kReadingRanges[] = {
    {ReadingId::kElectricalPower, 0, 1, 1},     {ReadingId::kRpm, 0, 3500, 10},
    {ReadingId::kManifoldPressure, 10, 35, 0.1}, {ReadingId::kOilTemperature, -20, 150, 1},
    {ReadingId::kOilPressure, 0, 120, 1},        {ReadingId::kFuelF, 0, 30, 0.5},
    {ReadingId::kFuelC, 0, 30, 0.5},             {ReadingId::kFuelR, 0, 30, 0.5},
    {ReadingId::kElevatorTrim, -100, 100, 1},    {ReadingId::kRudderTrim, -100, 100, 1},
    {ReadingId::kAutopilotMaster, 0, 1, 1},
};

// The window of one host in this process: our own modules' native builds.
class WindowDriver : public PanelDriver {
 public:
  WindowDriver(std::string title, std::string engine, double rate)
      : title_(std::move(title)), engine_(std::move(engine)), session_(rate), renderer_(session_.bitmaps()) {}

  WindowSession& session() { return session_; }

  std::string engine() const override { return engine_; }
  std::string title() const override { return title_; }

  Status step(double seconds) override {
    session_.step(seconds);
    return ok_status();
  }

  Result<RenderedImage> render() override { return renderer_.render(session_.scene()); }

  Result<DriverMouse> mouse(MouseAction action, int x, int y) override {
    PanelMouse outcome;
    switch (action) {
      case MouseAction::kPress: outcome = session_.press({x, y}); break;
      case MouseAction::kMove: outcome = session_.move({x, y}); break;
      case MouseAction::kRelease: session_.release(); return DriverMouse{};
    }
    if (outcome.gauge < 0) return DriverMouse{};
    return DriverMouse{session_.gauges()[outcome.gauge].name, outcome.outcome.area};
  }

  DriverHover hover(int x, int y) override {
    const PanelHover h = session_.hover({x, y});
    if (h.gauge < 0) return {};
    DriverHover out{session_.gauges()[h.gauge].name, h.hover.area, cursor_name(h.hover.cursor), ""};
    if (h.hover.help_id != 0) {
      char text[32];
      std::snprintf(text, sizeof text, "help id 0x%x", h.hover.help_id);
      out.help = text;
    }
    return out;
  }

  std::vector<DriverGauge> gauges() override {
    std::vector<DriverGauge> out;
    for (const PlacedGauge& g : session_.gauges()) {
      out.push_back({g.name, g.module_path, g.box.x, g.box.y, g.box.width, g.box.height, g.pixels.x, g.pixels.y,
                     g.stopped()});
    }
    return out;
  }

  std::vector<DriverReading> readings() override {
    std::vector<DriverReading> out;
    for (const InputInfo& i : inputs()) {
      out.push_back({std::string(i.name), std::string(i.unit), std::string(i.meaning), aircraft().input(i.input),
                     i.min, i.max, i.whole ? 1.0 : (i.max - i.min) / 100, true});
    }
    for (const Reading& r : pp::readings()) {
      DriverReading d{std::string(r.name), std::string(r.unit), std::string(r.read_by), aircraft().read(r.id)};
      for (const ReadingRange& range : kReadingRanges) {
        if (range.id == r.id) {
          d.min = range.min, d.max = range.max, d.step = range.step;
          d.settable = true;
        }
      }
      out.push_back(std::move(d));
    }
    return out;
  }

  Status set(const std::string& name, double value) override {
    if (const InputInfo* input = find_input(name)) {
      if (!(value >= input->min && value <= input->max))
        return Error{name + " takes " + number(input->min) + " to " + number(input->max)};
      aircraft().set_input(input->input, value);
      return ok_status();
    }
    if (const Reading* reading = find_reading(name)) return aircraft().write(reading->id, value);
    return Error{"the aircraft has no input or reading called \"" + name.substr(0, 40) + "\""};
  }

  std::vector<DriverFailure> failures() override {
    std::vector<DriverFailure> out;
    for (uint32_t key : failure_keys()) {
      out.push_back({key, "failure " + std::to_string(key), session_.host().active_failures().count(key) > 0});
    }
    return out;
  }

  Status set_failure(uint32_t key, bool active) override {
    if (!failure_keys().count(key)) return Error{"no gauge of this panel has failure " + std::to_string(key)};
    session_.set_failure(key, active);
    return ok_status();
  }

  std::vector<std::string> take_key_events() override {
    std::vector<std::string> lines;
    const PanelHost& host = session_.host();
    const auto& events = host.key_events();
    key_events_seen_ = std::max(key_events_seen_, host.key_events_dropped());
    for (; key_events_seen_ < host.key_events_dropped() + events.size(); ++key_events_seen_) {
      const KeyEvent& e = events[key_events_seen_ - host.key_events_dropped()];
      lines.push_back(key_event_label(e.event) + " " + std::to_string(e.value));
    }
    return lines;
  }

  std::vector<std::string> take_service_calls() override {
    std::vector<std::string> lines;
    const PanelHost& host = session_.host();
    const auto& calls = host.calls();
    calls_seen_ = std::max(calls_seen_, host.calls_dropped());
    for (; calls_seen_ < host.calls_dropped() + calls.size(); ++calls_seen_) {
      const ServiceCall& c = calls[calls_seen_ - host.calls_dropped()];
      if (c.text.rfind("ElementList", 0) == 0) continue;  // every frame's own; the page shows the rest
      lines.push_back(session_.host().gauge_name(c.gauge) + ": " + c.text);
    }
    return lines;
  }

  std::vector<std::string> problems() override {
    std::vector<std::string> out;
    for (const WindowMessage& m : session_.messages()) out.push_back("line " + std::to_string(m.line) + ": " + m.text);
    return out;
  }

 private:
  Aircraft& aircraft() { return session_.host().aircraft(); }

  static std::string number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
  }

  // The failure keys the window's gauges declare.
  std::set<uint32_t> failure_keys() {
    std::set<uint32_t> keys;
    for (const PlacedGauge& g : session_.gauges()) {
      if (g.stopped()) continue;
      for (const ElementState& s : session_.host().elements(g.id)) {
        if (!s.element->failure_list) continue;
        for (const FailureRecord* f = s.element->failure_list; f->key != 0; ++f) keys.insert(f->key);
      }
    }
    return keys;
  }

  std::string title_, engine_;
  WindowSession session_;
  Renderer renderer_;
  size_t key_events_seen_ = 0, calls_seen_ = 0;
};

}  // namespace

OpenedWindow open_window_driver(const std::string& panel_path, int window, const std::string& gauges_dir,
                                const std::string& engine, int rate) {
  auto config = panel::read_panel_config(panel_path);
  if (!config) return {nullptr, kExitBadInput, config.error().message};
  for (const panel::Message& m : config.value().messages) {
    if (m.severity != panel::Severity::Note) std::fprintf(stderr, "%s\n", panel::format_message(panel_path, m).c_str());
  }
  auto layout = layout_window(config.value(), window, gauges_dir.empty() ? std::string("dist") : gauges_dir);
  if (!layout) return {nullptr, kExitBadInput, layout.error().message};
  // The live page runs the window in this process, on the native builds of our own modules.
  const std::string native_dir = native_module_dir("");
  (void)engine;  // auto and native are the same here: every module must be our build's bytes
  if (!all_our_builds(layout.value(), native_dir))
    return {nullptr, kExitBadInput, panel_path + ": window " + std::to_string(window) +
                                        " holds a module that is not our build's bytes; the live page runs our "
                                        "native builds only"};
  const ModuleOpener opener = native_window_opener(native_dir);
  const panel::WindowConfig* w = config.value().window(window);
  auto driver = std::make_unique<WindowDriver>(w ? w->title : std::string(), "native", rate);
  driver->session().open(layout.value(), opener);
  return {std::move(driver), kExitOk, {}};
}

}  // namespace pp
