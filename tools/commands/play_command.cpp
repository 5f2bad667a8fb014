#include "tools/commands/play_command.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "host/panel/flight_log.h"
#include "host/panel/panel_config.h"
#include "host/panel/scenario.h"
#include "host/panel/window_layout.h"
#include "host/panel/window_session.h"
#include "host/scene/animation.h"
#include "host/scene/bitmap_files.h"
#include "host/scene/frame_png.h"
#include "host/scene/render.h"
#include "tools/engine/session.h"
#include "tools/window/open_window.h"
#include "tools/output/frames_directory.h"
#include "tools/output/output_file.h"
#include "tools/commands/command_options.h"
#include "tools/output/picture_output.h"
#include "tools/commands/help_command.h"
#include "tools/output/output_names.h"

namespace pp {

namespace fs = std::filesystem;

namespace {

std::string frame_name(int frame, int frames) {
  const int digits = std::max(4, static_cast<int>(std::to_string(std::max(frames - 1, 0)).size()));
  char name[32];
  std::snprintf(name, sizeof name, "frame-%0*d.png", digits, frame);
  return name;
}

bool is_gif_name(const std::string& path) {
  std::string extension = fs::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".gif";
}


// The flight log's columns from what the engine reports: every input, then every reading.
std::vector<FlightLog::Value> log_values(const std::vector<WindowReading>& readings) {
  std::vector<FlightLog::Value> values;
  values.reserve(readings.size());
  for (const WindowReading& r : readings) values.push_back({r.name, r.unit, r.value});
  return values;
}

}  // namespace

void add_play_command(CLI::App& app, PlayOptions& o) {
  o.command = app.add_subcommand("play", "play a scenario on a panel window and write it as an animated GIF");
  o.command->add_option("PANEL", o.window.panel_path, "the panel configuration (panel.cfg)")->required();
  o.command->add_option("SCENARIO", o.scenario_path, "the scenario: timed steps, one a line (below)")
      ->required();
  o.command->add_option("-o,--output", o.output, "the animated GIF to write")->type_name("FILE.gif");
  o.command->add_option("--frames", o.frames_dir,
                        "also write every frame as DIR/frame-NNNN.png (DIR is replaced whole at the end: it must be "
                        "new, empty or hold frames only)")
      ->type_name("DIR");
  o.command->add_option("--log", o.log,
                        "also write the flight as CSV: a row per frame, the time and every input and reading by "
                        "name in its unit")
      ->type_name("FILE.csv")
      ->check(written_as(".csv", "CSV"));
  add_window_options(o.command, o.window,
                     kRateOption | kWindowNumber | kGaugesDir | kNativeDir | kEngineOption | kTimeLimitOption);
  o.command->footer(std::string("\n") + scenario_language());
}

int run_play_command(const PlayOptions& o) {
  if (o.output.empty() && o.frames_dir.empty() && o.log.empty())
    return std::fprintf(stderr, "panelhost play: say what to write: -o FILE.gif, --frames DIR, --log FILE.csv\n"),
           kExitFailure;
  if (!o.output.empty() && !is_gif_name(o.output))
    return std::fprintf(stderr, "panelhost play: %s: the animation is a GIF; name it .gif\n", o.output.c_str()),
           kExitFailure;

  auto scenario = read_scenario_file(o.scenario_path, o.window.rate, aircraft_scenario_names());
  if (!scenario) return std::fprintf(stderr, "panelhost: %s\n", scenario.error().message.c_str()), kExitBadInput;
  // A panel.cfg where the scenario goes is most likely the two named the other way round: said
  // once, instead of a message for each of its lines.
  if (!scenario.value().errors.empty() && panel::read_panel_config(o.scenario_path)) {
    auto other = read_scenario_file(o.window.panel_path, o.window.rate, aircraft_scenario_names());
    const bool panel_is_scenario =
        !panel::read_panel_config(o.window.panel_path) && other && other.value().errors.empty();
    std::fprintf(stderr, "panelhost play: %s is a panel.cfg, not a scenario%s; the panel comes first: panelhost play PANEL SCENARIO\n",
                 shown_path(o.scenario_path).c_str(),
                 panel_is_scenario ? (" (and " + shown_path(o.window.panel_path) + " is the scenario)").c_str() : "");
    return kExitFailure;
  }
  for (const ScenarioMessage& error : scenario.value().errors)
    std::fprintf(stderr, "%s\n", scenario_message(scenario.value(), error).c_str());
  if (!scenario.value().errors.empty()) {
    const int unread = scenario.value().unread_lines;
    std::fprintf(stderr, "%s: %d line%s cannot be read; nothing played\n", o.scenario_path.c_str(), unread,
                 unread == 1 ? "" : "s");
    return kExitBadInput;
  }

  const std::string& panel_path = o.window.panel_path;
  const double rate = o.window.rate;
  OpenedWindow opened = open_window(o.window);
  if (opened.driver && !opened.engine_line.empty()) std::fprintf(stderr, "%s\n", opened.engine_line.c_str());
  if (!opened.driver) {
    panel::print_messages(panel_path, opened.config.messages);
    return std::fprintf(stderr, "panelhost: %s\n", opened.message.c_str()), opened.exit_status;
  }
  PanelWindow& driver = *opened.driver;
  const std::vector<WindowNote> open_problems = driver.problems();
  std::vector<panel::Message> found = opened.config.messages;
  found.insert(found.end(), open_problems.begin(), open_problems.end());
  for (WindowNote& w : driver.warnings()) found.push_back(std::move(w));
  panel::print_messages(panel_path, std::move(found));
  auto first_scene = driver.scene();
  if (!first_scene) return std::fprintf(stderr, "panelhost: %s\n", first_scene.error().message.c_str()), kExitBadInput;
  const int width = first_scene.value().width, height = first_scene.value().height;
  if (width <= 0 || height <= 0)
    return std::fprintf(stderr, "panelhost: %s: the window has nothing to show\n", panel_path.c_str()), kExitBadInput;

  // Every destination is checked before the flight plays; each is replaced only at the end.
  std::optional<OutputFile> gif_file, log_file;
  std::optional<FramesDirectory> frames_dir;
  auto fail = [](const Error& error) { return std::fprintf(stderr, "panelhost: %s\n", error.message.c_str()), kExitFailure; };
  if (!o.output.empty()) {
    auto created = OutputFile::create(o.output);
    if (!created) return fail(created.error());
    gif_file.emplace(std::move(created).value());
  }
  if (!o.frames_dir.empty()) {
    auto created = FramesDirectory::create(o.frames_dir);
    if (!created) return fail(created.error());
    frames_dir.emplace(std::move(created).value());
  }
  if (!o.log.empty()) {
    auto created = OutputFile::create(o.log);
    if (!created) return fail(created.error());
    log_file.emplace(std::move(created).value());
  }

  // The write that failed says why; the animation and the log only know that the sink refused.
  std::optional<Error> write_error;
  auto write_to = [&write_error](OutputFile& file, const void* bytes, size_t size) {
    if (Status written = file.write(bytes, size); !written) {
      if (!write_error) write_error = written.error();  // the first says why; later ones find it closed
      return false;
    }
    return true;
  };
  GifAnimation animation(rate, [&](const uint8_t* bytes, size_t size) { return write_to(*gif_file, bytes, size); });
  FlightLog log([&](const char* text, size_t size) { return write_to(*log_file, text, size); });
  if (gif_file) {
    // The palette keeps a place for every bitmap's colours, the states the flight has not shown yet.
    for_each_window_bitmap(first_scene.value(), [&](const Image& bitmap) { (void)animation.add_palette_colours(bitmap); });
  }

  RenderedImage picture;
  const int frames = scenario.value().frames;
  auto played = play_scenario(scenario.value(), driver, [&](int frame) -> Status {
    if (gif_file || frames_dir) {
      auto painted = driver.paint();
      if (!painted) return painted.error();
      copy_picture(painted.value().pixels, picture);
    }
    if (gif_file) {
      if (Status added = animation.add_frame(picture); !added) return write_error ? Status(*write_error) : added;
    }
    if (frames_dir) {
      auto png = encode_frame_png(picture);
      if (!png) return png.error();
      if (Status written = frames_dir->write(frame_name(frame, frames), png.value().data(), png.value().size()); !written)
        return written;
    }
    if (log_file) {
      if (Status logged = log.row(frame / rate, log_values(driver.readings())); !logged)
        return write_error ? Status(*write_error) : logged;
    }
    return ok_status();
  });
  if (!played) {
    // An engine that is gone has no scene left: the module ended it, or it missed its deadline.
    const bool engine_gone = !driver.scene();
    return std::fprintf(stderr, "panelhost: %s\n", played.error().message.c_str()), engine_gone ? kExitBadInput : kExitFailure;
  }
  for (const ScenarioMessage& warning : played.value())
    std::fprintf(stderr, "%s\n", scenario_message(scenario.value(), {warning.line, "warning: " + warning.text}).c_str());

  if (gif_file) {
    if (Status finished = animation.finish(); !finished) return fail(write_error ? *write_error : finished.error());
    if (Status committed = gif_file->commit(); !committed) return fail(committed.error());
    std::printf("%s: %d frames at %g a second (%.2f s), %dx%d, %d pictures, %zu KB\n", o.output.c_str(), frames, rate,
                frames / rate, width, height, animation.pictures(),
                (gif_file->bytes_written() + 1023) / 1024);
  }
  if (frames_dir) {
    if (Status committed = frames_dir->commit(); !committed) return fail(committed.error());
    std::printf("%s: %d frames, %s to %s\n", o.frames_dir.c_str(), frames, frame_name(0, frames).c_str(),
                frame_name(frames - 1, frames).c_str());
  }
  if (log_file) {
    if (Status committed = log_file->commit(); !committed) return fail(committed.error());
    std::printf("%s: %d rows, every %g s\n", o.log.c_str(), log.rows(), 1 / rate);
  }
  // Gauges stopped while the flight played are said once it has been written.
  const std::vector<WindowNote> problems = driver.problems();
  panel::print_messages(panel_path, std::vector<WindowNote>(problems.begin() + std::min(open_problems.size(), problems.size()),
                                                          problems.end()));
  return opened.config.has_problems() || !problems.empty() ? kExitFailure : kExitOk;
}

}  // namespace pp
