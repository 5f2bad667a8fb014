#include "tools/commands/gauge_window.h"

#include <algorithm>
#include <cstdio>

#include "host/aircraft/key_events.h"
#include "host/readers/input_file.h"
#include "host/scene/scene.h"
#include "tools/commands/mouse_commands.h"
#include "tools/commands/paint_command.h"
#include "tools/window/open_window.h"
#include "tools/output/picture_output.h"
#include "tools/commands/idle_settings.h"

namespace pp {

namespace {

// The window's one gauge fails the command: what stopped it, said once.
class GaugeRun {
 public:
  explicit GaugeRun(PanelWindow& driver) : driver_(driver) {}

  // The first problem the window has that was not said yet, as the one line; false when none.
  bool failed() {
    const std::vector<WindowNote> problems = driver_.problems();
    if (problems.size() <= said_) return false;
    std::fprintf(stderr, "panelhost: %s\n", problems[said_].text.c_str());
    said_ = problems.size();
    return true;
  }
  // An engine that failed (the stand-in died or missed its deadline) or a gauge that stopped.
  int status(const Status& ran) {
    if (!ran) return std::fprintf(stderr, "panelhost: %s\n", ran.error().message.c_str()), kExitBadInput;
    return failed() ? kExitBadInput : kExitOk;
  }

 private:
  PanelWindow& driver_;
  size_t said_ = 0;
};

// Prints the key events, in the order the gauge sent them, each with where it came from.
void print_key_events(const std::vector<KeyEvent>& events, const char* from) {
  for (const KeyEvent& e : events)
    std::printf("  key event %s value %d (%s)\n", key_event_label(e.event).c_str(), static_cast<int>(e.value), from);
}

// Prints what one mouse event did, with the key events it sent: the area's own, or those its mouse
// handler sent.
void print_mouse(const char* what, int x, int y, const WindowMouse& m, const std::vector<KeyEvent>& key_events) {
  std::printf("%s at (%d, %d): ", what, x, y);
  if (m.area < 0) {
    std::printf("no mouse area\n");
  } else {
    std::printf("area %d", m.area);
    if (m.handler_called) std::printf(", handler returned %d", m.handler_result);
    std::printf("\n");
  }
  print_key_events(key_events, m.handler_called ? "from the mouse handler" : "from the mouse area");
}

// The mouse input: false when it made the gauge stop or the engine fail (said already). A part of
// a drag that prints no line of its own (taking hold, letting go) still shows the key events it
// sent, under its own name.
bool deliver(PanelWindow& driver, GaugeRun& run, const GaugeMouse& m, int height, int& status) {
  (void)driver.take_key_events();  // those of the frames before
  auto event = [&](MouseAction action, const char* what, int x, int y) {
    auto outcome = driver.mouse(action, x, y);
    if (!outcome) return (status = run.status(outcome.error())) == kExitOk;
    if (run.failed()) return (status = kExitBadInput), false;
    std::vector<KeyEvent> events = driver.take_key_events();
    if (what) print_mouse(what, x, y, outcome.value(), events);
    else if (!events.empty()) print_mouse(action == MouseAction::kGrab ? "hold" : "release", x, y, outcome.value(), events);
    return true;
  };
  if (m.kind == GaugeMouse::Kind::kClick) return event(MouseAction::kClick, "click", m.x, m.y);
  int from = 0, to = 0;
  drag_rows(height, m.y, m.y_end, from, to);
  // The hold is taken where the drag begins, with no click; every row is a drag.
  if (!event(MouseAction::kGrab, nullptr, m.x, from)) return false;
  for (int y = from, step = to >= from ? 1 : -1;; y += step) {
    if (!event(MouseAction::kMove, "drag", m.x, y)) return false;
    if (y == to) break;
  }
  return event(MouseAction::kRelease, nullptr, m.x, to);
}

// The frames after the input, each printed with the key events its routines sent: a lever's
// handler often only moves the lever, and the gauge's update sends what the new position means.
int run_frames_after(PanelWindow& driver, GaugeRun& run, int frames) {
  for (int i = 1; i <= frames; ++i) {
    if (int status = run.status(driver.step(0.0))) return status;
    const std::vector<KeyEvent> events = driver.take_key_events();
    if (events.empty()) continue;
    std::printf("frame %d after the input:\n", i);
    print_key_events(events, "from the gauge's update");
  }
  return kExitOk;
}

}  // namespace

int run_gauge_window(const std::string& module_path, const ScenarioOptions& scenario, const GaugeMouse& mouse,
                     const std::string& picture_path, bool summary) {
  WindowOptions request = scenario.window;
  request.module_path = module_path;
  OpenedWindow opened = open_window(request);
  if (!opened.driver) return std::fprintf(stderr, "panelhost: %s\n", opened.message.c_str()), opened.exit_status;
  PanelWindow& driver = *opened.driver;
  GaugeRun run(driver);
  if (run.failed()) return kExitBadInput;  // it did not load or start
  warn_of_idle_failures(driver, request.failures, shown_path(module_path));
  if (int status = run.status(driver.run_for(scenario.seconds))) return status;
  for (int i = 0; i < scenario.updates; ++i) {
    if (int status = run.status(driver.step(0.0))) return status;
  }
  const std::vector<RunningGauge> gauges = driver.gauges();
  if (gauges.empty()) return std::fprintf(stderr, "panelhost: %s: no gauge\n", shown_path(module_path).c_str()), kExitBadInput;
  const RunningGauge& gauge = gauges.front();

  if (mouse.kind == GaugeMouse::Kind::kHover) {
    const WindowHover h = driver.hover(mouse.x, mouse.y);
    if (h.gauge.empty()) {
      print_outside(mouse.x, mouse.y);
      return kExitOk;
    }
    std::printf("(%d, %d): cursor %s, help id 0x%x, %s\n", mouse.x, mouse.y, h.cursor.c_str(), h.help_id,
                h.area < 0 ? "no mouse area" : ("area " + std::to_string(h.area)).c_str());
    return kExitOk;
  }
  if (mouse.kind == GaugeMouse::Kind::kClick && driver.hover(mouse.x, mouse.y).gauge.empty()) {
    print_outside(mouse.x, mouse.y);
  } else if (mouse.kind != GaugeMouse::Kind::kNone) {
    if (gauge.source_height <= 0)
      return std::fprintf(stderr, "panelhost: drag: the gauge has no rows to drag over\n"), kExitBadInput;
    int status = kExitOk;
    if (!deliver(driver, run, mouse, gauge.source_height, status)) return status;
  }
  if (mouse.kind != GaugeMouse::Kind::kNone) {
    if (int status = run_frames_after(driver, run, mouse.after)) return status;
  }

  auto window_scene = driver.scene();
  if (!window_scene) return run.status(window_scene.error());
  if (window_scene.value().gauges.empty())
    return std::fprintf(stderr, "panelhost: %s: no gauge\n", shown_path(module_path).c_str()), kExitBadInput;
  const Scene& scene = window_scene.value().gauges.front().scene;
  if (!scenario.scene_path.empty()) {
    const std::string json = scene_to_json(scene);
    if (int status = write_file(scenario.scene_path, json.data(), json.size())) return status;
  }
  if (!picture_path.empty()) {
    if (int status = paint_gauge_scene(scene, module_path, picture_path)) return status;
  }
  if (summary) {
    const std::string& written = picture_path.empty() ? scenario.scene_path : picture_path;
    std::printf("%s: %s, %dx%d, after %d frames\n", shown_path(written).c_str(), printable_text(gauge.gauge).c_str(),
                scene.width, scene.height, scenario.updates);
  }
  return kExitOk;
}

}  // namespace pp
