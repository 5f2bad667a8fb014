#include "tools/commands/panel_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/aircraft/setting.h"
#include "host/panel/panel_config.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/panel_scene.h"
#include "tools/engine/module_opener.h"
#include "tools/commands/command_options.h"
#include "tools/output/output_names.h"
#include "tools/output/picture_output.h"

#include "tools/commands/idle_settings.h"
#include "tools/window/open_window.h"

namespace pp {

namespace {

std::string box_text(const std::string& module_path, const std::string& name, const PanelBox& box, bool stopped) {
  return std::filesystem::path(module_path).filename().string() + " " + name + ": box (" + std::to_string(box.x) +
         ", " + std::to_string(box.y) + ") " + std::to_string(box.width) + "x" + std::to_string(box.height) +
         " pixels" + (stopped ? ", stopped" : "");
}

// What the reader and the window found, in line order; notes only when asked.
void print_messages(const panel::PanelConfig& cfg, std::vector<panel::Message> found, bool verbose) {
  found.insert(found.begin(), cfg.messages.begin(), cfg.messages.end());
  panel::print_messages(cfg.file, std::move(found), verbose);
}

}  // namespace

void add_panel_command(CLI::App& app, PanelCommandOptions& options, ScenarioOptions& scenario) {
  options.command = app.add_subcommand("panel", "render one window of a panel.cfg with every gauge where its line puts it");
  CLI::App* c = options.command;
  c->add_option("PANEL", scenario.window.panel_path, "the panel configuration (panel.cfg)")->required();
  add_window_options(c, scenario.window, kWindowNumber | kGaugesDir);
  add_scenario_options(c, scenario, "frames (update, generate, draw of every gauge) to run before the picture");
  c->add_option("-o,--output", options.output, "the PNG to write")->type_name("FILE")->check(written_as(".png", "a PNG"));
  add_window_options(c, scenario.window, kAircraftOptions);
  c->add_option("--scene", scenario.scene_path, "also write the panel scene as JSON")
      ->type_name("FILE")
      ->check(written_as(".json", "JSON"));
  c->add_flag("--verbose", options.verbose, "also list what the panel has and the host does not use, and each gauge's box");
  c->footer(
      "Exit status: 0 when every line was used; 1 when some line could not be (each\n"
      "gets one message \"panel.cfg:LINE: reason\", and the rest is still drawn); 2 when\n"
      "the file is not a panel configuration (not text, or no window).");
}

int run_panel_command(const PanelCommandOptions& options, const ScenarioOptions& scenario) {
  if (options.output.empty() && scenario.scene_path.empty()) {
    std::fprintf(stderr, "panelhost panel: say where the picture goes: -o FILE (or --scene FILE)\n");
    return kExitFailure;
  }
  const WindowOptions& w = scenario.window;
  std::vector<panel::Message> found;  // the window's own problems and, when asked, each gauge's box
  int width = 0, height = 0;
  size_t gauges = 0;
  bool problems = false;
  WindowOptions request = w;
  request.aircraft_wait = std::chrono::seconds(20);  // one picture: it waits for FlightGear's first readings
  OpenedWindow opened = open_window(request);
  if (opened.driver && !opened.engine_line.empty()) std::fprintf(stderr, "%s\n", opened.engine_line.c_str());
  if (!opened.driver) {
    print_messages(opened.config, {}, options.verbose);
    return std::fprintf(stderr, "panelhost: %s\n", opened.message.c_str()), opened.exit_status;
  }
  PanelWindow& window = *opened.driver;
  warn_of_idle_failures(window, w.failures, w.panel_path + ": window " + std::to_string(w.window));
  // Time passes only when asked: a still shows every reading as it was set.
  Status ran = window.run_for(scenario.seconds);
  for (int i = 0; i < scenario.updates && ran; ++i) ran = window.step(0.0);
  for (WindowNote& p : window.problems()) found.push_back(std::move(p));
  problems = !found.empty();
  for (WindowNote& warning : window.warnings()) found.push_back(std::move(warning));
  if (options.verbose) {
    for (const RunningGauge& g : window.gauges())
      found.push_back({panel::Severity::Note, g.line,
                       box_text(g.path, g.gauge, PanelBox{g.x, g.y, g.width, g.height}, g.stopped)});
  }
  const panel::PanelConfig& cfg = opened.config;
  print_messages(cfg, std::move(found), options.verbose);
  if (!ran) return std::fprintf(stderr, "panelhost: %s\n", ran.error().message.c_str()), kExitBadInput;
  auto scene = window.scene();
  if (!scene) return std::fprintf(stderr, "panelhost: %s\n", scene.error().message.c_str()), kExitBadInput;
  if (!scenario.scene_path.empty()) {
    const std::string json = panel_scene_to_json(scene.value());
    if (int status = write_file(scenario.scene_path, json.data(), json.size())) return status;
  }
  width = scene.value().width;
  height = scene.value().height;
  gauges = scene.value().gauges.size();
  if (!options.output.empty()) {
    auto painted = window.paint();
    if (!painted)
      return std::fprintf(stderr, "panelhost: %s: window %d: %s\n", w.panel_path.c_str(), w.window,
                          painted.error().message.c_str()),
             kExitBadInput;
    auto png = encode_png(picture_of(painted.value().pixels));
    if (!png) return std::fprintf(stderr, "panelhost: %s\n", png.error().message.c_str()), kExitFailure;
    if (int status = write_file(options.output, png.value().data(), png.value().size())) return status;
  }

  const panel::WindowConfig* window_config = cfg.window(w.window);
  const std::string& written = options.output.empty() ? scenario.scene_path : options.output;
  const std::string title =
      !window_config || window_config->title.empty() ? std::string() : " \"" + window_config->title + "\"";
  std::printf("%s: window %02d%s, %dx%d, %zu gauges, after %d frames\n", written.c_str(), w.window,
              title.c_str(), width, height, gauges, scenario.updates);
  return cfg.has_problems() || problems ? kExitFailure : kExitOk;
}

}  // namespace pp
