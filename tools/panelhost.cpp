// panelhost: loads gauge modules the way the simulator's panel does, drives them, and shows what
// they draw and send.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "tools/mouse_commands.h"
#include "tools/picture_output.h"
#include "tools/session.h"

namespace {

constexpr const char* kDescription =
    "panelhost: a stand-in for the flight simulator's panel system. It loads a gauge module\n"
    "(.gau), installs and initializes it, runs it for some frames with the simulator variables\n"
    "you set, and shows what it draws, what it sends and what it declares.\n\n"
    "Examples:\n"
    "  panelhost render dist/SARN.RPM.gau --set 135=65535 --set 154=2700 -o rpm.png\n"
    "  panelhost click dist/Lumo_Alternate_Gear.gau 20 40 -o gear.png\n"
    "  panelhost drag dist/Pake_Carb_Heat.gau 12 20 80 -o carb.png\n"
    "  panelhost hover dist/Lumo_Trim_Elevator.gau 60 10\n";

void add_scenario_options(CLI::App* command, pp::ScenarioOptions& options) {
  command->add_option("--set", options.sets, "set a simulator variable before the gauge starts: TOKEN=VALUE "
                      "(token in decimal or 0x hex; the value may be nan or inf); repeatable")
      ->type_name("TOKEN=VALUE");
  command->add_option("--named", options.named, "register a named variable, as another gauge would: NAME=VALUE; repeatable")
      ->type_name("NAME=VALUE");
  command->add_option("--fail", options.failures, "switch a failure on by its key (1, 10, 20, ...); repeatable")
      ->type_name("KEY");
  command->add_option("--updates", options.updates, "frames (update, generate, draw) to run before the picture")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  command->add_option("--native-dir", options.native_dir,
                      "where the native builds of the gauges are (default: this build's, or $PANELHOST_NATIVE_DIR)")
      ->type_name("DIR");
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{kDescription, "panelhost"};
  app.require_subcommand(1);
  app.footer("Run 'panelhost COMMAND --help' for the options of one command.");

  pp::ScenarioOptions scenario;
  std::string module_path, output;

  CLI::App* render = app.add_subcommand("render", "render a gauge to PNG after some frames");
  render->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
  add_scenario_options(render, scenario);
#if defined(PP_NATIVE_HOST)
  render->add_option("-o,--output", output, "the PNG to write")->required();
#else
  render->add_option("-o,--output", output, "the scene (JSON) to write")->required();
#endif

  pp::MouseCommandOptions mouse;
  pp::add_mouse_commands(app, mouse, scenario, module_path);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? pp::kExitOk : pp::kExitFailure;
  }

  if (render->parsed()) {
    pp::Session session;
    if (int status = pp::open_session(session, module_path, scenario)) return status;
    if (int status = pp::write_picture(session, output)) return status;
    std::printf("%s: %s, %dx%d, after %d frames\n", output.c_str(), session.host.gauge_name(session.gauge).c_str(),
                session.host.gauge_size(session.gauge).x, session.host.gauge_size(session.gauge).y, scenario.updates);
    return pp::kExitOk;
  }
  return pp::run_mouse_command(app, mouse, scenario, module_path);
}
