// panelhost: loads gauge modules the way the simulator's panel does, drives them, and shows what
// they draw and send.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tools/commands/help_command.h"
#include "tools/commands/help_format.h"
#include "tools/commands/inspect_command.h"
#include "tools/commands/option_hints.h"
#include "tools/commands/standard_descriptors.h"
#include "tools/commands/variables_command.h"
#include "tools/engine/session.h"
#include "tools/output/output_names.h"
#include "tools/output/picture_output.h"
#include "tools/output/unfinished_outputs.h"
#include "tools/standin/window_worker.h"
#if defined(PP_NATIVE_HOST)
#include "tools/commands/command_options.h"
#include "tools/commands/gauge_window.h"
#include "tools/commands/mouse_commands.h"
#include "tools/commands/paint_command.h"
#include "tools/commands/panel_command.h"
#include "tools/commands/play_command.h"
#include "tools/commands/serve_command.h"
#include "tools/standin/contained_child.h"
#include "tools/standin/sandbox.h"
#include "tools/standin/wine_room.h"
#endif

namespace {

constexpr const char* kDescription =
    "panelhost: a stand-in for the flight simulator's panel system. It loads a gauge module\n"
    "(.gau), installs and initializes it, runs it for some frames with the simulator variables\n"
    "you set, and shows what it draws, what it sends and what it declares.\n\n"
    "Our own modules, byte for byte as the build made them, run as their native build; a module\n"
    "that imports Windows DLLs runs under Wine; any other file runs in the 32-bit stand-in under\n"
    "qemu-i386 (--engine chooses). A line on stderr says which. Exit status: 0 done, 1 the\n"
    "command could not do its job (a bad option, a file that cannot be written), 2 the module is\n"
    "not usable or failed while it ran.\n\n"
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

#if defined(PP_NATIVE_HOST)
// The commands that run gauges, the native panelhost's own: panelhost32 is the window worker the
// native one starts for a window it runs in the stand-in, and `inspect`.
struct GaugeCommands {
  pp::ScenarioOptions scenario;
  std::string module_path, output, scene_path, paint_module;
  CLI::App* render = nullptr;
  CLI::App* paint = nullptr;
  pp::MouseCommandOptions mouse;
  pp::PanelCommandOptions panel;
  pp::PlayOptions play;
  pp::ServeOptions serve;
  bool require_sandbox = false;

  void add(CLI::App& app) {
    render = app.add_subcommand("render", "render a gauge to PNG after some frames");
    render->add_option("MODULE", module_path, "the gauge module (.gau)")->required();
    pp::add_scenario_options(render, scenario, "frames (update, generate, draw) to run before the picture");
    render->add_option("-o,--output", output, "the PNG to write")->type_name("FILE")->check(pp::written_as(".png", "a PNG"));
    render->add_option("--scene", scenario.scene_path, "also write the scene as JSON")
        ->type_name("FILE")
        ->check(pp::written_as(".json", "JSON"));
    pp::add_mouse_commands(app, mouse, scenario, module_path);
    paint = app.add_subcommand("paint", "paint a scene (JSON from --scene) as a PNG");
    paint->add_option("SCENE", scene_path, "the scene (JSON)")->required();
    paint->add_option("MODULE", paint_module, "the module whose bitmaps it shows (.gau)")->required();
    paint->add_option("-o,--output", output, "the PNG to write")
        ->required()
        ->type_name("FILE")
        ->check(pp::written_as(".png", "a PNG"));
    pp::add_panel_command(app, panel, scenario);
    pp::add_play_command(app, play);
    pp::add_serve_command(app, serve);
    // Every command that runs module code may insist on the whole sandbox.
    for (CLI::App* command : {render, mouse.click, mouse.drag, mouse.hover, panel.command, play.command, serve.command})
      command->add_flag("--require-sandbox", require_sandbox,
                        "run no module code where the kernel lacks part of the sandbox (Landlock, seccomp)")
          ->envname("PANELHOST_REQUIRE_SANDBOX");
  }

  // The parsed command's exit status; nothing when none of these was parsed.
  std::optional<int> run() {
    if (panel.command->parsed()) return pp::run_panel_command(panel, scenario);
    if (play.command->parsed()) return pp::run_play_command(play);
    if (serve.command->parsed()) return pp::run_serve_command(serve);
    if (paint->parsed()) return pp::paint_scene(scene_path, paint_module, output);
    const bool mouse_parsed = mouse.click->parsed() || mouse.drag->parsed() || mouse.hover->parsed();
    if (!render->parsed() && !mouse_parsed) return std::nullopt;
    if (render->parsed() && output.empty() && scenario.scene_path.empty()) {
      std::fprintf(stderr, "panelhost render: say where the picture goes: -o FILE (or --scene FILE)\n");
      return pp::kExitFailure;
    }
    // One module is a window of one gauge, run by the engine its bytes call for.
    pp::GaugeMouse input;
    if (!render->parsed()) {
      using Kind = pp::GaugeMouse::Kind;
      input = {mouse.click->parsed() ? Kind::kClick : mouse.drag->parsed() ? Kind::kDrag : Kind::kHover, mouse.x,
               mouse.y, mouse.y_end, mouse.after};
    }
    return pp::run_gauge_window(module_path, scenario, input, render->parsed() ? output : mouse.output,
                                render->parsed());
  }
};
#endif

// A first word that names no command is said as such, with the commands there are; false then.
bool names_a_command(const CLI::App& app, int argc, char** argv) {
  bool known = argc <= 1 || argv[1][0] == '-';
  for (const CLI::App* command : app.get_subcommands({})) known = known || command->get_name() == argv[1];
  if (known) return true;
  const std::string word = argv[1];
  std::fprintf(stderr, "panelhost: no command \"%s\"; the commands are %s (panelhost --help says more)\n",
               pp::printable_text(word.size() > 40 ? word.substr(0, 40) + "..." : word).c_str(),
               pp::command_names(app).c_str());
  return false;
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
  app.formatter(std::make_shared<pp::HelpFormatter>());  // the commands added below take it too
  app.require_subcommand(1);
  app.set_version_flag("--version", "panelhost " PP_VERSION);

#if defined(PP_NATIVE_HOST)
  GaugeCommands gauges;
  gauges.add(app);
#endif
  pp::InspectOptions inspect;
  pp::add_inspect_command(app, inspect);
  pp::VariablesOptions variables;
  pp::add_variables_command(app, variables);
  pp::WindowWorkerOptions worker;
  pp::add_window_worker_command(app, worker);
#if defined(PP_NATIVE_HOST)
  pp::WineRoomOptions wine_room;
  pp::add_wine_room_command(app, wine_room);
#endif
  pp::HelpOptions help;
  pp::add_help_command(app, help);
  // After the commands, which would each say it again under their own options.
  app.footer("Run 'panelhost COMMAND --help' for the options of one command.");

  if (!names_a_command(app, argc, argv)) return pp::kExitFailure;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    // An option the command does not have is named with the ones spelled like it.
    if (const std::string unknown = pp::unknown_option_lines(app, argc, argv); !unknown.empty()) {
      std::fputs(unknown.c_str(), stderr);
      return pp::kExitFailure;
    }
    std::fputs(pp::refused_command_lines(app, shown_parse_error(e.what(), argc, argv)).c_str(), stderr);
    return pp::kExitFailure;
  }
#if defined(PP_NATIVE_HOST)
  pp::set_sandbox_required(gauges.require_sandbox);
#endif

  auto run = [&]() -> int {
    if (help.command->parsed()) return pp::run_help_command(help);
    if (inspect.command->parsed()) return pp::run_inspect_command(inspect);
    if (variables.command->parsed()) return pp::run_variables_command(variables);
    if (worker.command->parsed()) return pp::run_window_worker(worker);
#if defined(PP_NATIVE_HOST)
    if (wine_room.command->parsed()) return pp::run_wine_room(wine_room);
#endif
#if defined(PP_NATIVE_HOST)
    if (std::optional<int> status = gauges.run()) return *status;
#endif
    return pp::kExitFailure;
  };

  const int status = run();
  const int output_status = pp::finish_standard_output();
  return status != pp::kExitOk ? status : output_status;
}
