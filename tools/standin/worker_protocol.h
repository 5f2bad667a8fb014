// How the native panelhost talks to the window worker (`panelhost window-worker`, run in the
// 32-bit stand-in): one WorkerCommand a line, as JSON, on the worker's stdin; one WorkerAnswer a
// line, as JSON, on its stdout. An answer with scene_bytes is followed by that many bytes of panel
// scene (panel_scene_to_json) and a newline. Both ends convert through the functions here and
// nothing else, so a field is named in one place.
//
// On the wire a command is {"op":NAME, ...its fields}: step {seconds[,frames]} (the aircraft moves
// on, then every gauge runs once; `frames` times over, 1 when left out), run {seconds} (frame after
// frame at the window's rate), advance {seconds} (the aircraft alone), mouse {action,x,y}, hover
// {x,y}, set {name,value}, setting {text}, key {event,value}, failure {key,active}, and batch
// {commands}: several commands that are answered once, together, as if each had been sent in turn
// (the first refused ends it, and is the answer's error; "refused" is its place in the batch).
//
// Every answer has "seq", the number of the command line it answers (the first line is 1; the
// answer to the window being open is 0), and "ok" (false with "error" for a command refused), and
// what the command can have changed, where it did: "readings" whole, or "values" ([index, value]
// pairs) when only the values of the readings last sent whole changed; "failures", "gauges",
// "problems" and "warnings" whole, "key_events" and "calls" as the last kMaxWorkerLog of those
// since the last answer; "mice", what each mouse command did, in order ([gauge, area] or [gauge,
// area, what its handler returned]); the scene (after a step or a run) as the last frame left it,
// whole or, with "scene_changes", only its gauges that changed since the last scene sent
// (panel_scene_changes_to_json). The first answer, given once the window is open, carries all of
// them.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/panel/panel_window.h"

namespace pp {

// Longer lines are not answers; larger scenes are not scenes; longer batches are not taken.
inline constexpr size_t kMaxWorkerLine = 1 << 20;
inline constexpr size_t kMaxWorkerScene = 64 << 20;
inline constexpr size_t kMaxWorkerBatch = 4096;
// Frames one step command may run; key events and service calls one answer carries (the last ones).
inline constexpr int kMaxWorkerFrames = 1000;
inline constexpr size_t kMaxWorkerLog = 1000;

namespace worker {
struct Step {
  double seconds = 0;
  int frames = 1;  // each of `seconds`; the answer carries the last one's scene
  bool operator==(const Step&) const = default;
};
struct Run {
  double seconds = 0;
  bool operator==(const Run&) const = default;
};
struct Advance {
  double seconds = 0;
  bool operator==(const Advance&) const = default;
};
struct Mouse {
  MouseAction action = MouseAction::kClick;
  int x = 0, y = 0;
  bool operator==(const Mouse&) const = default;
};
struct Hover {
  int x = 0, y = 0;
  bool operator==(const Hover&) const = default;
};
struct Set {
  std::string name;
  double value = 0;
  bool operator==(const Set&) const = default;
};
struct Setting {
  std::string text;  // NAME=VALUE or TOKEN=VALUE
  bool operator==(const Setting&) const = default;
};
struct Key {
  KeyEvent event{0, 0};
  bool operator==(const Key&) const = default;
};
struct Failure {
  uint32_t key = 0;
  bool active = false;
  bool operator==(const Failure&) const = default;
};
struct Batch;
}  // namespace worker

using WorkerCommand = std::variant<worker::Step, worker::Run, worker::Advance, worker::Mouse, worker::Hover,
                                   worker::Set, worker::Setting, worker::Key, worker::Failure, worker::Batch>;

namespace worker {
// Commands run in order and answered once: the answer has each mouse command's outcome in order,
// and what a hover found is the last one's. A batch holds no batch.
struct Batch {
  std::vector<WorkerCommand> commands;
  bool operator==(const Batch&) const;
};
}  // namespace worker

// The command's "op", for people: `did not answer "step" within 5 s`.
const char* worker_op(const WorkerCommand& command);

// A reading's new value: the reading by its place in the list last sent whole.
struct ReadingValue {
  uint32_t index = 0;
  double value = 0;
  bool operator==(const ReadingValue&) const = default;
};

struct WorkerAnswer {
  uint64_t seq = 0;
  std::optional<std::string> error;  // the command was refused, and why
  std::optional<uint32_t> refused;    // of a batch: the place of the command refused, from 0
  std::optional<std::string> title;  // the window's, in the first answer
  std::optional<std::vector<WindowReading>> readings;
  std::vector<ReadingValue> values;  // values changed since the last answer, of the readings as last sent
  std::optional<std::vector<WindowFailure>> failures;
  std::optional<std::vector<RunningGauge>> gauges;
  std::optional<std::vector<WindowNote>> problems, warnings;
  std::vector<KeyEvent> key_events;  // since the last answer, in order
  std::vector<std::string> calls;    // the service calls since the last answer
  std::vector<WindowMouse> mice;     // what each mouse command did, in order
  std::optional<WindowHover> hover;  // what is under a hover's point
  std::optional<uint64_t> scene_bytes;
  bool scene_changes = false;  // those bytes are the gauges that changed since the last scene sent
  bool operator==(const WorkerAnswer&) const = default;
};

namespace worker {
// Beside the commands' types, where the JSON library looks for them. Throws
// nlohmann::json::exception for a command out of form.
void to_json(nlohmann::json& j, const WorkerCommand& command);
void from_json(const nlohmann::json& j, WorkerCommand& command);
}  // namespace worker
void to_json(nlohmann::json& j, const WorkerAnswer& answer);
void from_json(const nlohmann::json& j, WorkerAnswer& answer);

// One line of the protocol, without its newline: text that is not UTF-8 is replaced, not refused.
std::string worker_line(const nlohmann::json& j);

void to_json(nlohmann::json& j, const WindowReading& r);
void from_json(const nlohmann::json& j, WindowReading& r);
void to_json(nlohmann::json& j, const WindowFailure& f);
void from_json(const nlohmann::json& j, WindowFailure& f);
void to_json(nlohmann::json& j, const RunningGauge& g);
void from_json(const nlohmann::json& j, RunningGauge& g);

const char* mouse_action_name(MouseAction action);
std::optional<MouseAction> parse_mouse_action(const std::string& name);

}  // namespace pp
