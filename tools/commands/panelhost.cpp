// panelhost: loads gauge modules the way the simulator's panel does, drives them, and shows what
// they draw and send.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "host/readers/input_file.h"
#include "tools/commands/command_options.h"
#include "tools/commands/inspect_command.h"
#include "tools/engine/module_opener.h"
#include "tools/commands/mouse_commands.h"
#include "tools/commands/panel_command.h"
#include "tools/commands/standard_descriptors.h"
#include "tools/commands/play_command.h"
#include "tools/output/unfinished_outputs.h"
#if defined(PP_NATIVE_HOST)
#include "tools/serve/serve_command.h"
#endif
#include "tools/output/picture_output.h"
#include "tools/standin/window_worker.h"
#include "tools/engine/session.h"
#include "tools/commands/variables_command.h"
#if defined(PP_NATIVE_HOST)
#include "tools/commands/gauge_window.h"
#include "tools/commands/paint_command.h"
#include "tools/standin/contained_child.h"
#include "tools/standin/sandbox.h"
#endif

namespace {

constexpr const char* kDescription =
    "panelhost: a stand-in for the flight simulator's panel system. It loads a gauge module\n"
    "(.gau), installs and initializes it, runs it for some frames with the simulator variables\n"
    "you set, and shows what it draws, what it sends and what it declares.\n\n"
    "Our own modules, byte for byte as the build made them, run as their native build; any other\n"
    "file runs in the 32-bit stand-in under qemu-i386 (--engine chooses). A line on stderr says\n"
    "which. Exit status: 0 done, 1 the command could not do its job (a bad option, a file that\n"
    "cannot be written), 2 the module is not usable or failed while it ran.\n\n"
    "Examples:\n"
    "  panelhost render dist/SARN.RPM.gau --set 135=65535 --set 154=2700 -o rpm.png\n"
    "  panelhost click dist/Lumo_Alternate_Gear.gau 20 40 --set 92=1 -o gear.png\n"
    "      (token 92 powers the gear window; unset, it shows red stripes)\n"
    "  panelhost drag dist/Pake_Carb_Heat.gau 12 30 90 -o carb.png\n"
    "  panelhost hover dist/Lumo_Trim_Elevator.gau 60 10\n"
    "  panelhost inspect dist/SARN.RPM.gau\n"
    "  panelhost panel examples/panel/panel.cfg --set electrical_power=on -o panel.png\n"
    "  panelhost play examples/panel/panel.cfg examples/scenarios/engine-start.txt -o start.gif\n"
    "  panelhost serve examples/panel/panel.cfg      (then open the address it prints)\n";

// The command line parser's message with every argument it quotes cut to a short excerpt and made
// printable, so a mistyped megabyte of text is not echoed back whole.
std::string shown_parse_error(std::string message, int argc, char** argv) {
  constexpr size_t kShown = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const std::string shown =
        pp::printable_text(argument.size() > kShown ? argument.substr(0, kShown) + "..." : argument);
    if (shown == argument) continue;
    for (size_t at = 0; (at = message.find(argument, at)) != std::string::npos; at += shown.size())
      message.replace(at, argument.size(), shown);
  }
  return message;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened, so that none takes the number of a closed stdin, stdout or stderr.
  if (!pp::keep_standard_descriptors_open()) return pp::kExitFailure;
  // An output being written goes with panelhost when a signal ends it; one past a file size limit
  // is an error with its reason ("File too large"), not a silent end.
  pp::unfinished::remove_on_signals();
#if defined(PP_NATIVE_HOST)
  // A stand-in running module code goes first, with all it started.
  pp::end_contained_on_signals();
#endif
  std::signal(SIGXFSZ, SIG_IGN);

  CLI::App app{kDescription, "panelhost"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "panelhost " PP_VERSION);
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

  pp::PanelCommandOptions panel;
  pp::add_panel_command(app, panel, scenario);
#if defined(PP_NATIVE_HOST)
  pp::PlayOptions play;
  pp::add_play_command(app, play);
  pp::ServeOptions serve;
  pp::add_serve_command(app, serve);
#endif
  pp::WindowWorkerOptions worker;
  pp::add_window_worker_command(app, worker);

#if defined(PP_NATIVE_HOST)
  // Every command that runs module code may insist on the whole sandbox.
  bool require_sandbox = false;
  for (CLI::App* command : app.get_subcommands({})) {
    const std::string name = command->get_name();
    if (name == "render" || name == "click" || name == "drag" || name == "hover" || name == "panel" ||
        name == "play" || name == "serve")
      command->add_flag("--require-sandbox", require_sandbox,
                        "run no module code where the kernel lacks part of the sandbox (Landlock, seccomp)")
          ->envname("PANELHOST_REQUIRE_SANDBOX");
  }
#endif

  // A first word that names no command is said as such, with the commands there are.
  bool known = argc <= 1 || argv[1][0] == '-';
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) {
    known = known || command->get_name() == argv[1];
    if (!command->get_group().empty()) names += (names.empty() ? "" : ", ") + command->get_name();
  }
  if (!known) {
    const std::string word = argv[1];
    std::fprintf(stderr, "panelhost: no command \"%s\"; the commands are %s (panelhost --help says more)\n",
                 pp::printable_text(word.size() > 40 ? word.substr(0, 40) + "..." : word).c_str(), names.c_str());
    return pp::kExitFailure;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    std::fprintf(stderr, "panelhost: %s\nRun with --help for more information.\n",
                 shown_parse_error(e.what(), argc, argv).c_str());
    return pp::kExitFailure;
  }

#if defined(PP_NATIVE_HOST)
  pp::set_sandbox_required(require_sandbox);
#endif

  auto run = [&]() -> int {
    if (inspect.command->parsed()) return pp::run_inspect_command(inspect);
    if (variables.command->parsed()) return pp::run_variables_command(variables);
    if (worker.command->parsed()) return pp::run_window_worker(worker);
    if (panel.command->parsed())
      return pp::run_panel_command(panel, scenario);
#if defined(PP_NATIVE_HOST)
    if (play.command->parsed()) return pp::run_play_command(play);
    if (serve.command->parsed()) return pp::run_serve_command(serve);
    if (paint->parsed()) return pp::paint_scene(scene_path, paint_module, output);
#endif
    if (render->parsed() && output.empty() && scenario.scene_path.empty()) {
      std::fprintf(stderr, "panelhost render: say where the picture goes: -o FILE (or --scene FILE)\n");
      return pp::kExitFailure;
    }
#if defined(PP_NATIVE_HOST)
    // One module is a window of one gauge, run by the engine its bytes call for.
    pp::GaugeMouse input;
    if (!render->parsed()) {
      using Kind = pp::GaugeMouse::Kind;
      input = {mouse.click->parsed() ? Kind::kClick : mouse.drag->parsed() ? Kind::kDrag : Kind::kHover, mouse.x,
               mouse.y, mouse.y_end, mouse.after};
    }
    return pp::run_gauge_window(module_path, scenario, input, render->parsed() ? output : mouse.output,
                                render->parsed());
#else
    if (scenario.window.engine == pp::Engine::kNative) {
      std::fprintf(stderr, "panelhost: this is the 32-bit stand-in, which runs modules only itself: "
                           "--engine native needs the native panelhost\n");
      return pp::kExitFailure;
    }
    if (render->parsed()) {
      pp::Session session;
      if (int status = pp::open_session(session, module_path, scenario)) return status;
      if (int status = pp::write_picture(session, output, scenario.scene_path)) return status;
      const std::string& written = output.empty() ? scenario.scene_path : output;
      std::printf("%s: %s, %dx%d, after %d frames\n", pp::shown_path(written).c_str(),
                  pp::printable_text(session.host.gauge_name(session.gauge)).c_str(),
                  session.host.gauge_size(session.gauge).x, session.host.gauge_size(session.gauge).y,
                  scenario.updates);
      return pp::kExitOk;
    }
    return pp::run_mouse_command(app, mouse, scenario, module_path);
#endif
  };

  const int status = run();
  const int output_status = pp::finish_standard_output();
  return status != pp::kExitOk ? status : output_status;
}
