#include "tools/window/open_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>

#include "host/aircraft/setting.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/readers/input_file.h"
#include "tools/engine/engine_choice.h"
#include "tools/engine/module_opener.h"
#include "tools/engine/native_window.h"
#include "tools/engine/session.h"
#include "host/panel/in_process_window.h"
#include "tools/standin/standin_driver.h"
#include "tools/standin/wine_engine.h"
#include "tools/standin/standin_program.h"

namespace pp {

namespace {

// The settings the gauges start with and the panel's text as edited, as the worker's options.
std::vector<std::string> worker_options(const WindowOptions& r) {
  std::vector<std::string> options;
  for (const auto& [option, values] : {std::pair{"--set", &r.sets}, {"--named", &r.named}}) {
    for (const std::string& v : *values) options.insert(options.end(), {option, v});
  }
  for (uint32_t key : r.failures) options.insert(options.end(), {"--fail", std::to_string(key)});
  // One word, so that a text starting with a dash is not taken for an option.
  if (!r.panel_text.empty()) options.push_back("--panel-text=" + r.panel_text);
  return options;
}

// The worker's command line: the window, then the settings the gauges start with.
std::vector<std::string> worker_command(const WindowOptions& r, const std::string& standin, const std::string& gauges) {
  std::vector<std::string> argv = window_worker_command(standin_runner(), standin, r.panel_path, r.window, gauges,
                                                        r.rate, r.time_limit);
  if (!r.module_path.empty()) {
    // A window of one module: the module in the panel's place.
    auto panel = std::find(argv.begin(), argv.end(), "window-worker") + 1;
    *panel = "--module";
    argv.insert(panel + 1, r.module_path);
  }
  const std::vector<std::string> options = worker_options(r);
  argv.insert(argv.end(), options.begin(), options.end());
  return argv;
}

// The window's layout, whether every module of it is our build's bytes, and its title. For one
// module, the engine's choice is said on stderr.
struct Laid {
  WindowLayout layout;
  bool ours = false;
  std::string not_ours;  // why a module of a panel window is not one of our builds
  std::string title;
  bool wine = false;     // run under Wine: asked for, or a module imports DLLs
};

// The first module of the window that imports DLLs, with them, for `--engine auto`; empty for none.
std::string importing_module(const WindowLayout& layout) {
  for (const WindowGauge& g : layout.gauges) {
    auto bytes = read_module_file(g.module_path);
    if (!bytes) continue;
    if (std::string dlls = imported_dlls(bytes.value()); !dlls.empty()) return shown_path(g.module_path) + " imports " + dlls;
  }
  return {};
}

Result<Laid> lay_out_module(const WindowOptions& r, const std::string& native_dir, int& status) {
  status = kExitBadInput;
  auto bytes = read_module_file(r.module_path);
  if (!bytes) return bytes.error();
  auto choice = choose_engine(r.engine, r.module_path, bytes.value(), native_dir, wine_missing);
  status = kExitFailure;
  if (!choice) return choice.error();
  const bool ours = choice.value().native;
  const bool wine = choice.value().wine;
  if (!ours && !wine && standin_panelhost().empty()) {
    const std::string& why = choice.value().why;
    return Error{shown_path(r.module_path) + ": " + why + (why.empty() ? "" : "; and ") + standin_missing()};
  }
  std::fprintf(stderr, "%s\n", engine_line(r.module_path, choice.value(), ours ? "" : standin_runner()).c_str());
  return Laid{module_layout(r.module_path), ours, ours ? "" : choice.value().why,
              std::filesystem::path(r.module_path).filename().string(), wine};
}

// The window of the panel.cfg (read into `config`, kept for its messages), and the engine that
// runs it: Wine is said here, with why.
Result<Laid> lay_out_panel(const WindowOptions& r, const std::string& gauges, const std::string& native_dir,
                           const std::string& where, panel::PanelConfig& config, int& status) {
  status = kExitBadInput;
  auto read = r.panel_text.empty() ? panel::read_panel_config(r.panel_path)
                                   : panel::parse_panel_config(r.panel_text, r.panel_path);
  if (!read) return read.error();
  config = std::move(read).value();
  // A window the panel does not have is a bad option, as in every command.
  status = kExitFailure;
  auto layout = layout_window(config, r.window, gauges);
  if (!layout) return layout.error();
  Laid laid;
  laid.layout = std::move(layout).value();
  if (const panel::WindowConfig* w = config.window(r.window)) laid.title = w->title;
  const bool own_bytes_engine = r.engine == Engine::kStandin || r.engine == Engine::kWine;
  if (!own_bytes_engine) laid.not_ours = not_our_build(laid.layout, native_dir);
  laid.ours = !own_bytes_engine && laid.not_ours.empty();
  status = kExitBadInput;
  if (r.engine == Engine::kNative && !laid.ours)
    return Error{where + ": --engine native: " + laid.not_ours + "; --engine standin runs it"};
  laid.wine = r.engine == Engine::kWine;
  std::string why_wine = "asked for";
  if (r.engine == Engine::kAuto && !laid.ours) {
    // One module that needs Windows' DLLs takes the whole window to Wine.
    if (const std::string importing = importing_module(laid.layout); !importing.empty()) {
      if (const std::string missing = wine_missing(); !missing.empty())
        return Error{where + ": " + importing + ", which the 32-bit stand-in cannot give it, and " + missing};
      laid.wine = true;
      why_wine = importing;
    }
  }
  if (laid.wine) std::fprintf(stderr, "panelhost: %s: engine: Wine (Windows' own loader); %s\n", where.c_str(), why_wine.c_str());
  return laid;
}

// Our own modules' native builds, in this process.
Result<std::unique_ptr<PanelWindow>> open_in_process(const WindowOptions& r, const Laid& laid, const std::string& native_dir) {
  auto window = std::make_unique<InProcessWindow>(r.rate, laid.title);
  window->session().host().set_time_limit(r.time_limit);
  if (Status flying = use_aircraft(window->session().host(), r.aircraft, r.aircraft_wait); !flying) return flying.error();
  if (Status set = window->apply_before_start(r.sets, r.named, r.failures); !set) return set.error();
  window->session().open(laid.layout, native_window_opener(native_dir));
  return std::unique_ptr<PanelWindow>(std::move(window));
}

// Anything else: the modules' own bytes in one window worker for the whole session, in the 32-bit
// stand-in or under Wine, which flies only the built-in model.
Result<std::unique_ptr<PanelWindow>> open_in_worker(const WindowOptions& r, const Laid& laid, const std::string& gauges,
                                                    const std::string& where, int& status) {
  status = kExitFailure;
  if (r.aircraft.flightgear())
    return Error{where +
                 (laid.wine ? " runs under Wine"
                  : r.engine == Engine::kStandin || laid.not_ours.empty()
                      ? " is asked to run in the 32-bit stand-in"
                      : " runs in the 32-bit stand-in (" + laid.not_ours + ")") +
                 ", and FlightGear flies only windows run by the native engine; use --aircraft builtin"};
  // The settings are read here, so that a mistyped one is said as every command says it.
  for (const std::string& text : r.sets) {
    if (auto setting = parse_setting(text); !setting) return Error{"--set " + setting.error().message};
  }
  for (const std::string& text : r.named) {
    if (auto setting = parse_named_setting(text); !setting) return Error{"--named " + setting.error().message};
  }
  StandinWindow worker;
  if (laid.wine) {
    WineWindowRequest request{.panel_path = r.panel_path, .module_path = r.module_path, .window = r.window,
                              .gauges_dir = gauges, .rate = r.rate, .time_limit = r.time_limit,
                              .worker_options = worker_options(r)};
    auto window = wine_window(request);
    if (!window) return Error{where + ": " + window.error().message};
    worker = std::move(window).value();
  } else {
    const std::string standin = standin_panelhost();
    if (standin.empty())
      return Error{where + ": " + (laid.not_ours.empty() ? "" : laid.not_ours + "; and ") + standin_missing()};
    worker = StandinWindow{.command = worker_command(r, standin, gauges),
                           .name = "the 32-bit stand-in running " +
                                   (r.module_path.empty() ? "window " + std::to_string(r.window) + " of " + r.panel_path
                                                          : shown_path(r.module_path))};
    worker.time_limit = r.time_limit;
    worker.frames_per_second = r.rate;
  }
  status = kExitBadInput;
  auto driver = StandinDriver::start(worker, laid.title);
  if (!driver) return driver.error();
  return std::unique_ptr<PanelWindow>(std::move(driver).value());
}

}  // namespace

OpenedWindow open_window(const WindowOptions& r) {
  OpenedWindow opened;
  const std::string native_dir = native_module_dir(r.native_dir);
  const std::string gauges = r.gauges_dir.empty() ? default_gauges_dir() : r.gauges_dir;
  const std::string where = !r.module_path.empty() ? shown_path(r.module_path)
                                                   : r.panel_path + ": window " + std::to_string(r.window);
  int status = kExitFailure;
  auto window = [&]() -> Result<std::unique_ptr<PanelWindow>> {
    auto laid = r.module_path.empty() ? lay_out_panel(r, gauges, native_dir, where, opened.config, status)
                                      : lay_out_module(r, native_dir, status);
    if (!laid) return laid.error();
    // A window of one module, or one under Wine, has said its engine as it was laid out.
    if (r.module_path.empty() && !laid.value().wine) {
      const bool ours = laid.value().ours;
      const EngineChoice choice{.native = ours, .why = ours ? "every module's digest matches our build" : laid.value().not_ours};
      opened.engine_line = engine_line(where, choice, ours ? "" : standin_runner());
    }
    status = kExitFailure;
    return laid.value().ours ? open_in_process(r, laid.value(), native_dir)
                             : open_in_worker(r, laid.value(), gauges, where, status);
  }();
  if (!window) {
    opened.exit_status = status;
    opened.message = window.error().message;
  } else {
    opened.driver = std::move(window).value();
  }
  return opened;
}

OpenedWindow open_window_driver(const WindowOptions& options) {
  WindowOptions request = options;
  request.aircraft.link_problems_on_stderr = false;  // the live panel says every problem there once
  OpenedWindow opened = open_window(request);
  panel::print_messages(options.panel_path, opened.config.messages);
  return opened;
}

}  // namespace pp
