#include "tools/mouse_commands.h"

#include <cstdio>

#include "tools/picture_output.h"

namespace pp {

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

void add_common(CLI::App* command, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path,
                void (*add_scenario)(CLI::App*, ScenarioOptions&)) {
  command->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario(command, scenario);
  command->add_option("--after", options.after, "frames to run after the mouse input, before the picture")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  command->add_option("-o,--output", options.output, "also write the picture after the input");
}

void add_scenario_basic(CLI::App* command, ScenarioOptions& scenario) {
  command->add_option("--set", scenario.sets, "set a simulator variable first: TOKEN=VALUE; repeatable")->type_name("TOKEN=VALUE");
  command->add_option("--named", scenario.named, "register a named variable: NAME=VALUE; repeatable")->type_name("NAME=VALUE");
  command->add_option("--fail", scenario.failures, "switch a failure on by its key; repeatable")->type_name("KEY");
  command->add_option("--updates", scenario.updates, "frames to run before the mouse input")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  command->add_option("--native-dir", scenario.native_dir, "where the native builds of the gauges are")->type_name("DIR");
}

// Prints what one mouse event did; returns false when the module failed.
bool deliver(Session& s, PixPoint point, uint32_t flags, const char* what) {
  const size_t events_before = s.host.key_events().size();
  auto outcome = s.host.mouse(s.gauge, point, flags);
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
    std::printf("  key event 0x%x (%u) value %d\n", events[i].event, events[i].event, events[i].value);
  return true;
}

}  // namespace

void add_mouse_commands(CLI::App& app, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path) {
  options.click = app.add_subcommand("click", "click the left button at X Y (gauge pixels) and print the key events sent");
  add_common(options.click, options, scenario, module_path, add_scenario_basic);
  options.click->add_option("X", options.x, "column, from the gauge's left edge")->required();
  options.click->add_option("Y", options.y, "row, from the gauge's top edge")->required();

  options.drag = app.add_subcommand("drag", "drag with the left button at column X from row Y0 to row Y1, one event per row");
  add_common(options.drag, options, scenario, module_path, add_scenario_basic);
  options.drag->add_option("X", options.x, "column")->required();
  options.drag->add_option("Y0", options.y, "first row")->required();
  options.drag->add_option("Y1", options.y_end, "last row")->required();

  options.hover = app.add_subcommand("hover", "report the cursor and help id the gauge shows at X Y");
  options.hover->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario_basic(options.hover, scenario);
  options.hover->add_option("X", options.x, "column")->required();
  options.hover->add_option("Y", options.y, "row")->required();
}

int run_mouse_command(CLI::App&, const MouseCommandOptions& o, const ScenarioOptions& scenario, const std::string& module_path) {
  Session s;
  if (int status = open_session(s, module_path, scenario)) return status;

  if (o.hover->parsed()) {
    const Hover h = s.host.hover(s.gauge, PixPoint{o.x, o.y});
    if (!h.over_gauge) {
      std::printf("(%d, %d) is outside the gauge\n", o.x, o.y);
      return kExitOk;
    }
    std::printf("(%d, %d): cursor %s, help id 0x%x, %s\n", o.x, o.y, cursor_name(h.cursor), h.help_id,
                h.area < 0 ? "no mouse area" : ("area " + std::to_string(h.area)).c_str());
    return kExitOk;
  }

  if (o.click->parsed()) {
    if (!deliver(s, PixPoint{o.x, o.y}, kMouseLeftClick, "click")) return kExitBadInput;
  } else {
    const int step = o.y_end >= o.y ? 1 : -1;
    for (int y = o.y;; y += step) {
      if (!deliver(s, PixPoint{o.x, y}, kMouseLeftDrag, "drag")) return kExitBadInput;
      if (y == o.y_end) break;
    }
  }
  if (int status = run_frames(s, o.after)) return status;
  if (!o.output.empty()) return write_picture(s, o.output);
  return kExitOk;
}

}  // namespace pp
