#include "tools/commands/mouse_commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "host/aircraft/key_events.h"
#include "tools/commands/command_options.h"
#include "tools/output/picture_output.h"

namespace pp {

// The rows a drag runs over: Y0 to Y1, cut to one gauge height beyond either edge (no area of a
// sane gauge reaches further, and a drag across the whole int range would be billions of events).
void drag_rows(int height, int first, int last, int& from, int& to) {
  const long long low = -static_cast<long long>(height), high = 2LL * height - 1;
  from = static_cast<int>(std::clamp<long long>(first, low, high));
  to = static_cast<int>(std::clamp<long long>(last, low, high));
  if (from != first || to != last)
    std::fprintf(stderr,
                 "panelhost: drag: rows %d to %d bounded to %d to %d (the gauge is %d rows tall; a drag reaches "
                 "at most one gauge height beyond its edges)\n",
                 first, last, from, to, height);
}

const char* cursor_name(MouseCursor cursor) {
  switch (cursor) {
    case kCursorUp: return "up";
    case kCursorDown: return "down";
    case kCursorLeft: return "left";
    case kCursorRight: return "right";
    case kCursorHand: return "hand";
    default: return "none";
  }
}

namespace {

void add_common(CLI::App* command, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path) {
  command->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario_options(command, scenario, "frames to run before the mouse input");
  command->add_option("--after", options.after, "frames to run after the mouse input, before the picture")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  command->add_option("-o,--output", options.output, "also write the picture after the input");
  command->add_option("--scene", scenario.scene_path, "also write the scene after the input as JSON")->type_name("FILE");
}

// Prints what one mouse event did; returns false when the module failed.
bool deliver(Session& s, PixPoint point, uint32_t flags, const char* what) {
  const size_t events_before = s.host.key_events().size();
  // A drag's rows go to the area its first row took hold of, wherever they are.
  auto outcome = flags == kMouseLeftDrag ? s.host.drag(s.gauge, point) : s.host.mouse(s.gauge, point, flags);
  if (!outcome) {
    std::fprintf(stderr, "panelhost: %s\n", outcome.error().message.c_str());
    return false;
  }
  std::printf("%s at (%d, %d): ", what, point.x, point.y);
  if (outcome.value().area < 0) {
    std::printf("no mouse area\n");
    return true;
  }
  std::printf("area %d", outcome.value().area);
  if (outcome.value().handler_called) std::printf(", handler returned %d", outcome.value().handler_result);
  std::printf("\n");
  const auto& events = s.host.key_events();
  for (size_t i = events_before; i < events.size(); ++i)
    std::printf("  key event %s value %d\n", key_event_label(events[i].event).c_str(), events[i].value);
  return true;
}

}  // namespace

void add_mouse_commands(CLI::App& app, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path) {
  options.click = app.add_subcommand("click", "click the left button at X Y (gauge pixels) and print the key events sent");
  add_common(options.click, options, scenario, module_path);
  options.click->add_option("X", options.x, "column, from the gauge's left edge")->required();
  options.click->add_option("Y", options.y, "row, from the gauge's top edge")->required();

  options.drag = app.add_subcommand("drag",
                                    "drag with the left button at column X from row Y0 to row Y1, one event per row "
                                    "(at most one gauge height beyond the gauge's top and bottom edges)");
  add_common(options.drag, options, scenario, module_path);
  options.drag->add_option("X", options.x, "column")->required();
  options.drag->add_option("Y0", options.y, "first row")->required();
  options.drag->add_option("Y1", options.y_end, "last row")->required();

  options.hover = app.add_subcommand("hover", "report the cursor and help id the gauge shows at X Y");
  options.hover->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario_options(options.hover, scenario, "frames to run before looking");
  options.hover->add_option("X", options.x, "column")->required();
  options.hover->add_option("Y", options.y, "row")->required();
}

void print_outside(int x, int y) { std::printf("(%d, %d) is outside the gauge\n", x, y); }

namespace {

// The rows of the session's gauge a drag runs over; false when the gauge has no rows at all.
bool gauge_drag_rows(const Session& s, int first, int last, int& from, int& to) {
  const int height = s.host.gauge_size(s.gauge).y;
  if (height <= 0) return false;
  drag_rows(height, first, last, from, to);
  return true;
}

}  // namespace

int run_mouse_command(CLI::App&, const MouseCommandOptions& o, const ScenarioOptions& scenario, const std::string& module_path) {
  Session s;
  if (int status = open_session(s, module_path, scenario)) return status;

  if (o.hover->parsed()) {
    const Hover h = s.host.hover(s.gauge, PixPoint{o.x, o.y});
    if (!h.over_gauge) {
      print_outside(o.x, o.y);
      return kExitOk;
    }
    std::printf("(%d, %d): cursor %s, help id 0x%x, %s\n", o.x, o.y, cursor_name(h.cursor), h.help_id,
                h.area < 0 ? "no mouse area" : ("area " + std::to_string(h.area)).c_str());
    return kExitOk;
  }

  if (o.click->parsed()) {
    if (!s.host.hover(s.gauge, PixPoint{o.x, o.y}).over_gauge) print_outside(o.x, o.y);
    else if (!deliver(s, PixPoint{o.x, o.y}, kMouseLeftClick, "click")) return kExitBadInput;
  } else {
    int from = 0, to = 0;
    if (!gauge_drag_rows(s, o.y, o.y_end, from, to))
      return std::fprintf(stderr, "panelhost: drag: the gauge has no rows to drag over\n"), kExitBadInput;
    const int step = to >= from ? 1 : -1;
    s.host.capture(s.gauge, PixPoint{o.x, from});
    for (int y = from;; y += step) {
      if (!deliver(s, PixPoint{o.x, y}, kMouseLeftDrag, "drag")) return kExitBadInput;
      if (y == to) break;
    }
    s.host.release();
  }
  if (int status = run_frames(s, o.after)) return status;
  return write_picture(s, o.output, scenario.scene_path);
}

}  // namespace pp
