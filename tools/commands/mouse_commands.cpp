#include "tools/commands/mouse_commands.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>

#include "host/aircraft/key_events.h"
#include "tools/commands/command_options.h"
#include "tools/output/picture_output.h"
#include "tools/output/output_names.h"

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

namespace {

void add_common(CLI::App* command, MouseCommandOptions& options, ScenarioOptions& scenario, std::string& module_path) {
  command->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario_options(command, scenario, "frames to run before the mouse input");
  command->add_option("--after", options.after, "frames to run after the mouse input, before the picture")
      ->check(whole_range(0, 100000))
      ->capture_default_str();
#if defined(PP_NATIVE_HOST)
  command->add_option("-o,--output", options.output, "also write the picture after the input (PNG)")
      ->type_name("FILE")
      ->check(written_as(".png", "a PNG"));
#else
  command->add_option("-o,--output", options.output, "also write the scene after the input (JSON)")->type_name("FILE");
#endif
  command->add_option("--scene", scenario.scene_path, "also write the scene after the input as JSON")
      ->type_name("FILE")
      ->check(written_as(".json", "JSON"));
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

}  // namespace pp
