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

// Says what went wrong as every panelhost error is said, and gives the exit status.
int refuse(int status, const std::string& message) {
  std::fprintf(stderr, "panelhost: %s\n", message.c_str());
  return status;
}

// Why the files asked for cannot be written (none asked for, an animation not named .gif), or empty.
std::string unusable_outputs(const PlayOptions& o) {
  if (o.output.empty() && o.frames_dir.empty() && o.log.empty())
    return "say what to write: -o FILE.gif, --frames DIR, --log FILE.csv";
  if (!o.output.empty() && !is_gif_name(o.output)) return o.output + ": the animation is a GIF; name it .gif";
  return {};
}

// The scenario, read for the window's rate, into `scenario`; 0, or the exit status once what is
// wrong with it is said: each line that cannot be read, or once that the two files were named the
// other way round.
int read_played_scenario(const PlayOptions& o, Scenario& scenario) {
  auto read = read_scenario_file(o.scenario_path, o.window.rate, aircraft_scenario_names());
  if (!read) return refuse(kExitBadInput, read.error().message);
  scenario = std::move(read).value();
  if (scenario.errors.empty()) return kExitOk;
  // A panel.cfg where the scenario goes is most likely the two named the other way round: said
  // once, instead of a message for each of its lines.
  const std::string& panel_path = o.window.panel_path;
  if (panel::read_panel_config(o.scenario_path)) {
    auto other = read_scenario_file(panel_path, o.window.rate, aircraft_scenario_names());
    const bool panel_is_scenario = !panel::read_panel_config(panel_path) && other && other.value().errors.empty();
    std::fprintf(stderr, "panelhost play: %s is a panel.cfg, not a scenario%s; the panel comes first: panelhost play PANEL SCENARIO\n",
                 shown_path(o.scenario_path).c_str(),
                 panel_is_scenario ? (" (and " + shown_path(panel_path) + " is the scenario)").c_str() : "");
    return kExitFailure;
  }
  for (const ScenarioMessage& error : scenario.errors) std::fprintf(stderr, "%s\n", scenario_message(scenario, error).c_str());
  std::fprintf(stderr, "%s: %d line%s cannot be read; nothing played\n", o.scenario_path.c_str(), scenario.unread_lines,
               scenario.unread_lines == 1 ? "" : "s");
  return kExitBadInput;
}

// Says which engine runs the opened window, then what the panel.cfg's reader and the window found
// on opening, in line order; gives how many problems the window had then.
size_t say_opened(const OpenedWindow& opened, const std::string& panel_path) {
  if (!opened.engine_line.empty()) std::fprintf(stderr, "%s\n", opened.engine_line.c_str());
  const std::vector<WindowNote> problems = opened.driver->problems();
  std::vector<panel::Message> found = opened.config.messages;
  found.insert(found.end(), problems.begin(), problems.end());
  for (WindowNote& w : opened.driver->warnings()) found.push_back(std::move(w));
  panel::print_messages(panel_path, std::move(found));
  return problems.size();
}

// Where a played flight goes: the animation, every frame as a PNG and the flight log, each created
// before the flight plays, written frame by frame and replaced only at the end.
class FlightOutputs {
 public:
  FlightOutputs(const PlayOptions& o, int frames)
      : o_(o), rate_(o.window.rate), frames_(frames),
        animation_(rate_, [this](const uint8_t* bytes, size_t size) { return write_to(*gif_file_, bytes, size); }),
        log_([this](const char* text, size_t size) { return write_to(*log_file_, text, size); }) {}

  // Every destination asked for, checked and begun; the palette keeps a place for the colours of
  // every bitmap of the first scene, the states the flight has not shown yet.
  Status create(const PanelScene& first) {
    if (!o_.output.empty()) {
      auto created = OutputFile::create(o_.output);
      if (!created) return created.error();
      gif_file_.emplace(std::move(created).value());
      for_each_window_bitmap(first, [&](const Image& bitmap) { (void)animation_.add_palette_colours(bitmap); });
    }
    if (!o_.frames_dir.empty()) {
      auto created = FramesDirectory::create(o_.frames_dir);
      if (!created) return created.error();
      frames_dir_.emplace(std::move(created).value());
    }
    if (!o_.log.empty()) {
      auto created = OutputFile::create(o_.log);
      if (!created) return created.error();
      log_file_.emplace(std::move(created).value());
    }
    return ok_status();
  }

  // One frame of the flight: the window's picture into the animation and the frames, its readings
  // into the log.
  Status add(int frame, PanelWindow& window) {
    if (gif_file_ || frames_dir_) {
      auto painted = window.paint();
      if (!painted) return painted.error();
      copy_picture(painted.value().pixels, picture_);
    }
    if (gif_file_) {
      if (Status added = animation_.add_frame(picture_); !added) return written(added);
    }
    if (frames_dir_) {
      auto png = encode_frame_png(picture_);
      if (!png) return png.error();
      if (Status done = frames_dir_->write(frame_name(frame, frames_), png.value().data(), png.value().size()); !done)
        return done;
    }
    if (log_file_) {
      if (Status logged = log_.row(frame / rate_, log_values(window.readings())); !logged) return written(logged);
    }
    return ok_status();
  }

  // Each file finished and put in place, with a line saying what it holds.
  Status commit(int width, int height) {
    if (gif_file_) {
      if (Status finished = animation_.finish(); !finished) return written(finished);
      if (Status committed = gif_file_->commit(); !committed) return committed;
      std::printf("%s: %d frames at %g a second (%.2f s), %dx%d, %d pictures, %zu KB\n", o_.output.c_str(), frames_,
                  rate_, frames_ / rate_, width, height, animation_.pictures(), (gif_file_->bytes_written() + 1023) / 1024);
    }
    if (frames_dir_) {
      if (Status committed = frames_dir_->commit(); !committed) return committed;
      std::printf("%s: %d frames, %s to %s\n", o_.frames_dir.c_str(), frames_, frame_name(0, frames_).c_str(),
                  frame_name(frames_ - 1, frames_).c_str());
    }
    if (log_file_) {
      if (Status committed = log_file_->commit(); !committed) return committed;
      std::printf("%s: %d rows, every %g s\n", o_.log.c_str(), log_.rows(), 1 / rate_);
    }
    return ok_status();
  }

 private:
  // The animation and the log only know that their sink refused: the write that failed says why.
  bool write_to(OutputFile& file, const void* bytes, size_t size) {
    if (Status done = file.write(bytes, size); !done) {
      if (!write_error_) write_error_ = done.error();  // the first says why; later ones find it closed
      return false;
    }
    return true;
  }
  Status written(const Status& refused) const { return write_error_ ? Status(*write_error_) : refused; }

  const PlayOptions& o_;
  const double rate_;
  const int frames_;
  std::optional<OutputFile> gif_file_, log_file_;
  std::optional<FramesDirectory> frames_dir_;
  std::optional<Error> write_error_;
  GifAnimation animation_;
  FlightLog log_;
  RenderedImage picture_;  // its memory used again frame after frame
};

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
  if (const std::string why = unusable_outputs(o); !why.empty())
    return std::fprintf(stderr, "panelhost play: %s\n", why.c_str()), kExitFailure;
  Scenario scenario;
  if (int status = read_played_scenario(o, scenario)) return status;

  const std::string& panel_path = o.window.panel_path;
  OpenedWindow opened = open_window(o.window);
  if (!opened.driver) {
    panel::print_messages(panel_path, opened.config.messages);
    return refuse(opened.exit_status, opened.message);
  }
  PanelWindow& window = *opened.driver;
  const size_t problems_at_open = say_opened(opened, panel_path);
  auto first = window.scene();
  if (!first) return refuse(kExitBadInput, first.error().message);
  const int width = first.value().width, height = first.value().height;
  if (width <= 0 || height <= 0) return refuse(kExitBadInput, panel_path + ": the window has nothing to show");

  FlightOutputs outputs(o, scenario.frames);
  if (Status created = outputs.create(first.value()); !created) return refuse(kExitFailure, created.error().message);
  auto played = play_scenario(scenario, window, [&](int frame) { return outputs.add(frame, window); });
  // An engine that is gone has no scene left: the module ended it, or it missed its deadline.
  if (!played) return refuse(window.scene() ? kExitFailure : kExitBadInput, played.error().message);
  for (const ScenarioMessage& warning : played.value())
    std::fprintf(stderr, "%s\n", scenario_message(scenario, {warning.line, "warning: " + warning.text}).c_str());
  if (Status committed = outputs.commit(width, height); !committed) return refuse(kExitFailure, committed.error().message);

  // Gauges stopped while the flight played are said once it has been written.
  const std::vector<WindowNote> problems = window.problems();
  panel::print_messages(panel_path, std::vector<WindowNote>(problems.begin() + std::min(problems_at_open, problems.size()),
                                                          problems.end()));
  return opened.config.has_problems() || !problems.empty() ? kExitFailure : kExitOk;
}

}  // namespace pp
