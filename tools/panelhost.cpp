// panelhost: loads gauge modules the way the simulator's panel does, drives them, and shows what
// they draw and send.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/inspect_command.h"
#include <filesystem>
#include <vector>

#include "tools/module_opener.h"
#include "tools/mouse_commands.h"
#include "tools/paint_command.h"
#include "tools/standin_delegate.h"
#include "tools/picture_output.h"
#include "tools/session.h"
#include "tools/variables_command.h"

namespace {

constexpr const char* kDescription =
    "panelhost: a stand-in for the flight simulator's panel system. It loads a gauge module\n"
    "(.gau), installs and initializes it, runs it for some frames with the simulator variables\n"
    "you set, and shows what it draws, what it sends and what it declares.\n\n"
    "Examples:\n"
    "  panelhost render dist/SARN.RPM.gau --set 135=65535 --set 154=2700 -o rpm.png\n"
    "  panelhost click dist/Lumo_Alternate_Gear.gau 20 40 -o gear.png\n"
    "  panelhost drag dist/Pake_Carb_Heat.gau 12 20 80 -o carb.png\n"
    "  panelhost hover dist/Lumo_Trim_Elevator.gau 60 10\n"
    "  panelhost inspect dist/SARN.RPM.gau\n";

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "panelhost"};
  app.require_subcommand(1);
  app.footer("Run 'panelhost COMMAND --help' for the options of one command.");

  pp::ScenarioOptions scenario;
  std::string module_path, output;

  CLI::App* render = app.add_subcommand("render", "render a gauge to PNG after some frames");
  render->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  pp::add_scenario_options(render, scenario, "frames (update, generate, draw) to run before the picture");
#if defined(PP_NATIVE_HOST)
  render->add_option("-o,--output", output, "the PNG to write");
#else
  render->add_option("-o,--output", output, "the scene (JSON) to write");
#endif
  render->add_option("--scene", scenario.scene_path, "also write the scene as JSON")->type_name("FILE");

  pp::MouseCommandOptions mouse;
  pp::add_mouse_commands(app, mouse, scenario, module_path);

#if defined(PP_NATIVE_HOST)
  std::string scene_path, paint_module;
  CLI::App* paint = app.add_subcommand("paint", "paint a scene (JSON from --scene or from panelhost32) as a PNG");
  paint->add_option("SCENE", scene_path, "the scene (JSON)")->required();
  paint->add_option("MODULE", paint_module, "the module whose bitmaps it shows (.gau)")->required();
  paint->add_option("-o,--output", output, "the PNG to write")->required();
#endif

  pp::InspectOptions inspect;
  pp::add_inspect_command(app, inspect);
  pp::VariablesOptions variables;
  pp::add_variables_command(app, variables);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? pp::kExitOk : pp::kExitFailure;
  }

  if (inspect.command->parsed()) return pp::run_inspect_command(inspect);
  if (variables.command->parsed()) return pp::run_variables_command(variables);
#if defined(PP_NATIVE_HOST)
  if (paint->parsed()) return pp::paint_scene(scene_path, paint_module, output);
  // A module without a native build runs in the 32-bit stand-in, which maps the .gau itself.
  const std::string native_dir = pp::native_module_dir(scenario.native_dir);
  if (!module_path.empty() && !std::filesystem::is_regular_file(pp::native_library_for(module_path, native_dir))) {
    if (const std::string standin = pp::standin_panelhost(); !standin.empty()) {
      const std::vector<std::string> args(argv + 1, argv + argc);
      return pp::run_in_standin(standin, args, module_path, render->parsed() ? output : mouse.output);
    }
  }
#endif

  if (render->parsed()) {
    if (output.empty() && scenario.scene_path.empty()) {
      std::fprintf(stderr, "panelhost render: say where the picture goes: -o FILE (or --scene FILE)\n");
      return pp::kExitFailure;
    }
    pp::Session session;
    if (int status = pp::open_session(session, module_path, scenario)) return status;
    if (int status = pp::write_picture(session, output, scenario.scene_path)) return status;
    const char* shown_as = std::getenv("PANELHOST_OUTPUT_NAME");
    const std::string written = shown_as && *shown_as ? shown_as : output.empty() ? scenario.scene_path : output;
    std::printf("%s: %s, %dx%d, after %d frames\n", written.c_str(),
                session.host.gauge_name(session.gauge).c_str(),
                session.host.gauge_size(session.gauge).x, session.host.gauge_size(session.gauge).y, scenario.updates);
    return pp::kExitOk;
  }
  return pp::run_mouse_command(app, mouse, scenario, module_path);
}
