// Scenarios: a flight in pictures. A small text file of timed steps that a panel designer writes
// by hand, read into a list of steps with the host frame each one happens on, and played against
// a panel one frame at a time.
//
//   # engine start                      comments run from # to the end of the line
//   set battery=1 throttle=0.1          readings by name in pilot units, or TOKEN=VALUE
//   key PRIMER                          a key event by name or number, optionally a value
//   click 412 310                       the left button at panel pixels (x, y)
//   drag 60 250 to 60 300 in 1s         press, move one step a frame, release
//   press 60 250 / move 60 270 / release
//   failure 20 on                       or off
//   wait 1.5s                           or 300ms, or 12 frames
//   at 10s key GEAR                     a step at a time from the start; "at 10s" alone waits
//
// Steps happen in file order at the current time, which only a wait, a drag or an "at" moves on.
// Frame n shows the panel n / rate seconds in: the steps of that time, then the aircraft moves on
// by one frame's time and every gauge updates once. A scenario lasts until the end of its last
// wait or one frame past its last step, whichever is later.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/aircraft/variables.h"
#include "host/base/result.h"
#include "host/panel/panel_window.h"

namespace pp {

// The longest scenario played, so that a slip of the finger ("wait 1000s") cannot run for hours.
inline constexpr double kMaxScenarioSeconds = 600.0;
// What a scenario file may hold, as for a panel.cfg: a file larger is refused before it is read,
// and reading stops at the first line past the steps' bound or after the hundredth bad line, so
// what a scenario costs stays within a few tens of megabytes whatever the file says.
inline constexpr size_t kMaxScenarioBytes = 4 << 20;
inline constexpr size_t kMaxScenarioLineBytes = 4096;
inline constexpr size_t kMaxScenarioSteps = 250000;
inline constexpr size_t kMostScenarioErrors = 100;

struct ScenarioStep {
  enum class Kind { kSet, kKey, kPress, kMove, kRelease, kFailure };
  Kind kind = Kind::kSet;
  int line = 0;     // where it is written
  int frame = 0;    // the frame it happens before the update of
  std::string setting;       // kSet: NAME=VALUE or TOKEN=VALUE, as written
  KeyEvent key{0, 0};        // kKey
  double x = 0, y = 0;       // kPress, kMove, kRelease: panel pixels
  uint32_t failure = 0;      // kFailure: the failure key
  bool on = false;           // kFailure
  bool drag = false;         // kPress, kMove, kRelease: part of a drag line, not written by hand
};

struct ScenarioMessage {
  int line = 0;
  std::string text;
};

struct Scenario {
  std::string file;  // as named in messages
  double rate = 18;  // frames a second
  int frames = 1;    // frames played, at least one
  std::vector<ScenarioStep> steps;      // in the order they happen
  std::vector<ScenarioMessage> errors;  // lines that could not be read; the scenario does not play
  int unread_lines = 0;                 // how many, counting only the lines themselves
};

// "FILE:LINE: text", the form of every message about a scenario line.
std::string scenario_message(const Scenario& scenario, const ScenarioMessage& message);

// The names a scenario may use: readings and inputs, key events and failures. A setting is
// checked when read and applied when played.
struct ScenarioNames {
  std::function<Status(const std::string& setting)> check_setting;
  std::function<std::optional<uint32_t>(const std::string& name)> key_event;  // by name; numbers always do
  std::function<std::optional<uint32_t>(const std::string& name)> failure;    // by name, if failures have names
  std::string key_event_examples;  // shown when a name is unknown, e.g. "GEAR, PRIMER, ..."
};

// Reads a scenario from its text; every bad line gets one message in errors and reading goes on.
Scenario read_scenario(const std::string& text, const std::string& file, double rate, const ScenarioNames& names);

// Reads a scenario file; fails only when the file cannot be read or is not text.
Result<Scenario> read_scenario_file(const std::string& path, double rate, const ScenarioNames& names);

// The names of this host's aircraft: its readings and inputs, and the key events our gauges send
// (matched without regard to case). Failures go by their keys.
ScenarioNames aircraft_scenario_names();

// Called once a frame, after the frame's steps and one update of every gauge: the moment for
// the picture. An error stops the play.
using FrameSink = std::function<Status(int frame)>;

// Plays a read scenario (one with no errors) on an open window running at the scenario's rate,
// whichever engine runs it, frame by frame: frame n shows the panel n / rate seconds after the start, with that time's steps
// done (the aircraft moves on by one frame's time before them, from the second frame on). A step that
// reaches nothing on this panel (a point over no gauge or no mouse area, a failure no gauge
// reacts to) still happens and gets a warning with its line, returned in the order met; a failure
// no gauge declares is not set. Presses and moves are queued (queue_mouse) and what they reached
// is taken after the frame's update, and settings are queued (queue_setting), a refusal named by
// its line whenever the engine tells it, so that an engine in another process is asked once a
// frame however many there are. Any call the window fails (a stand-in that died) stops the play
// with its error.
Result<std::vector<ScenarioMessage>> play_scenario(const Scenario& scenario, PanelWindow& window, const FrameSink& sink);

}  // namespace pp
