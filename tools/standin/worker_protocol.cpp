/*
 * Turns the window worker's commands and answers into JSON and back. A command is an object whose
 * "op" says which alternative of the variant it holds, and a batch carries a list of such objects,
 * read and written by the same pair of functions. An answer leaves out what it has nothing to say
 * about, so its reader starts from an empty answer and fills in the keys it finds. Reading throws
 * the JSON library's exceptions on a missing required key, an unfit value or an unknown op. Writer
 * and reader share key names and array positions by hand, so a change to one needs the same change
 * in the other.
 */
#include "tools/standin/worker_protocol.h"

#include <limits>
#include <type_traits>

namespace pp {

namespace worker {
bool Batch::operator==(const Batch& other) const { return commands == other.commands; }
}  // namespace worker

namespace {

using nlohmann::json;

// An absent key leaves `out` as it was. A null does not count as absent: it goes through get<T>()
// like any other value.
template <class T>
void take(const json& j, const char* key, std::optional<T>& out) {
  if (const auto it = j.find(key); it != j.end()) out = it->get<T>();
}

// A whole number of type T, refused (not wrapped round) when it does not fit.
template <class T>
T whole(const json& j, const char* key) {
  const json& v = j.at(key);
  // Unsigned is tested first because is_number_integer() is also true for unsigned numbers, and a
  // huge one read as int64_t would turn negative. For int32_t, 2147483648 is compared as unsigned
  // and refused; for uint32_t, -1 falls below the minimum of 0 and is refused; 1.0 is a float and
  // is refused too.
  const bool fits = v.is_number_unsigned()   ? v.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<T>::max())
                    : v.is_number_integer() ? v.get<int64_t>() >= static_cast<int64_t>(std::numeric_limits<T>::min()) &&
                                                  v.get<int64_t>() <= static_cast<int64_t>(std::numeric_limits<T>::max())
                                            : false;
  // The same exception type and number the library uses for a wrong type, so a caller handles both
  // alike.
  if (!fits) throw json::type_error::create(302, std::string("\"") + key + "\" is not a whole number in range", &j);
  return v.get<T>();
}

// The severity is not written: the key the caller stores the list under ("problems" or "warnings")
// carries it, and note_from_json gets it back as an argument. No notes give [], not null.
json notes_to_json(const std::vector<WindowNote>& notes) {
  json out = json::array();
  for (const WindowNote& n : notes) out.push_back({{"line", n.line}, {"text", n.text}});
  return out;
}

WindowNote note_from_json(const json& j, panel::Severity severity) {
  return {severity, j.at("line").get<int>(), j.at("text").get<std::string>()};
}

// Keeps "not told" apart from "none": a missing key gives nullopt, while [] gives an empty list. A
// value that is not an array throws.
std::optional<std::vector<WindowNote>> notes_from_json(const json& j, const char* key, panel::Severity severity) {
  const auto it = j.find(key);
  if (it == j.end()) return std::nullopt;
  std::vector<WindowNote> out;
  for (const json& n : it->get_ref<const json::array_t&>()) out.push_back(note_from_json(n, severity));
  return out;
}

}  // namespace

// These words must match the ones from_json compares against. The last branch takes whatever is
// left, so a new kind of command needs its own branch before it or it is sent as "batch".
const char* worker_op(const WorkerCommand& command) {
  return std::visit(
      [](const auto& c) -> const char* {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, worker::Step>) return "step";
        else if constexpr (std::is_same_v<T, worker::Run>) return "run";
        else if constexpr (std::is_same_v<T, worker::Advance>) return "advance";
        else if constexpr (std::is_same_v<T, worker::Mouse>) return "mouse";
        else if constexpr (std::is_same_v<T, worker::Hover>) return "hover";
        else if constexpr (std::is_same_v<T, worker::Set>) return "set";
        else if constexpr (std::is_same_v<T, worker::Setting>) return "setting";
        else if constexpr (std::is_same_v<T, worker::Key>) return "key";
        else if constexpr (std::is_same_v<T, worker::Failure>) return "failure";
        else return "batch";
      },
      command);
}

namespace worker {

// This pair sits in namespace worker because WorkerCommand is a variant of that namespace's types:
// argument-dependent lookup, which the JSON library relies on, searches the namespaces of the
// variant's members.
void to_json(json& j, const WorkerCommand& command) {
  j = std::visit(
      [](const auto& c) -> json {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, worker::Step>) {
          json step = {{"seconds", c.seconds}};
          // One frame is the unwritten case, so {"seconds": 0.5} with no "frames" must read back
          // as one; from_json then leaves the count at Step's own default.
          if (c.frames != 1) step["frames"] = c.frames;
          return step;
        } else if constexpr (std::is_same_v<T, worker::Run> || std::is_same_v<T, worker::Advance>)
          return {{"seconds", c.seconds}};
        else if constexpr (std::is_same_v<T, worker::Mouse>)
          return {{"action", mouse_action_name(c.action)}, {"x", c.x}, {"y", c.y}};
        else if constexpr (std::is_same_v<T, worker::Hover>) return {{"x", c.x}, {"y", c.y}};
        else if constexpr (std::is_same_v<T, worker::Set>) return {{"name", c.name}, {"value", c.value}};
        else if constexpr (std::is_same_v<T, worker::Setting>) return {{"text", c.text}};
        else if constexpr (std::is_same_v<T, worker::Key>) return {{"event", c.event.event}, {"value", c.event.value}};
        else if constexpr (std::is_same_v<T, worker::Failure>) return {{"key", c.key}, {"active", c.active}};
        else return {{"commands", c.commands}};
      },
      command);
  // Set after the visit, since the assignment above replaces the whole of j. Commands inside a
  // batch come through here as well, so each has its own "op".
  j["op"] = worker_op(command);
}

// Each branch assigns `command` only after its fields have been read and checked, so a throw
// leaves the caller's command as it was.
void from_json(const json& j, WorkerCommand& command) {
  const std::string op = j.at("op").get<std::string>();
  if (op == "step") {
    worker::Step step{j.at("seconds").get<double>()};
    if (j.contains("frames")) step.frames = whole<int>(j, "frames");
    // whole() only ensures that the number fits an int; 0 and negative counts are turned away
    // here.
    if (step.frames < 1 || step.frames > kMaxWorkerFrames)
      throw json::other_error::create(501, "a step of 1 to " + std::to_string(kMaxWorkerFrames) + " frames", &j);
    command = step;
  } else if (op == "run") command = worker::Run{j.at("seconds").get<double>()};
  else if (op == "advance") command = worker::Advance{j.at("seconds").get<double>()};
  else if (op == "mouse") {
    const auto action = parse_mouse_action(j.at("action").get<std::string>());
    if (!action) throw json::other_error::create(501, "no such mouse action", &j);
    command = worker::Mouse{*action, whole<int>(j, "x"), whole<int>(j, "y")};
  } else if (op == "hover") command = worker::Hover{whole<int>(j, "x"), whole<int>(j, "y")};
  else if (op == "set") command = worker::Set{j.at("name").get<std::string>(), j.at("value").get<double>()};
  else if (op == "setting") command = worker::Setting{j.at("text").get<std::string>()};
  else if (op == "key") command = worker::Key{{whole<uint32_t>(j, "event"), whole<int32_t>(j, "value")}};
  else if (op == "failure") command = worker::Failure{whole<uint32_t>(j, "key"), j.at("active").get<bool>()};
  else if (op == "batch") {
    const auto& list = j.at("commands").get_ref<const json::array_t&>();
    // Checked before any member is read, so an overlong list costs no parsing of its commands.
    if (list.size() > kMaxWorkerBatch)
      throw json::other_error::create(501, "a batch of more than " + std::to_string(kMaxWorkerBatch) + " commands", &j);
    worker::Batch batch;
    for (const json& c : list) {
      // Calls this same function for the member, which therefore meets the same checks as a
      // command sent alone. One bad member fails the whole batch.
      WorkerCommand one = c.get<WorkerCommand>();
      // Batches stay flat, so kMaxWorkerBatch bounds all the commands an accepted batch can hold.
      if (std::holds_alternative<worker::Batch>(one))
        throw json::other_error::create(501, "a batch cannot hold a batch", &j);
      batch.commands.push_back(std::move(one));
    }
    command = std::move(batch);
  } else {
    throw json::other_error::create(501, "no such command", &j);
  }
}

}  // namespace worker

// "ok" is derived from the absence of an error, not stored. Optional fields are written whenever
// they are set, even if empty, while the plain lists (values, key_events, calls, mice) are left
// out when empty, as for them absent and empty mean the same.
void to_json(json& j, const WorkerAnswer& a) {
  j = {{"seq", a.seq}, {"ok", !a.error}};
  if (a.error) j["error"] = *a.error;
  if (a.refused) j["refused"] = *a.refused;
  if (a.title) j["title"] = *a.title;
  if (a.readings) j["readings"] = *a.readings;
  if (!a.values.empty()) {
    json& values = j["values"] = json::array();
    // A pair by position, to keep frequent values short: index 3 at 0.5 becomes [3,0.5].
    for (const ReadingValue& v : a.values) values.push_back({v.index, v.value});
  }
  if (a.failures) j["failures"] = *a.failures;
  if (a.gauges) j["gauges"] = *a.gauges;
  if (a.problems) j["problems"] = notes_to_json(*a.problems);
  if (a.warnings) j["warnings"] = notes_to_json(*a.warnings);
  if (!a.key_events.empty()) {
    json& events = j["key_events"] = json::array();
    for (const KeyEvent& e : a.key_events) events.push_back({e.event, e.value});
  }
  if (!a.calls.empty()) j["calls"] = a.calls;
  if (!a.mice.empty()) {
    json& mice = j["mice"] = json::array();
    for (const WindowMouse& m : a.mice) {
      mice.push_back({m.gauge, m.area});
      // The third element exists only if the handler ran, so a handler that returned 0 (["G",4,0])
      // differs from none called (["G",4]).
      if (m.handler_called) mice.back().push_back(m.handler_result);
    }
  }
  if (a.hover) {
    j["hover"] = {{"gauge", a.hover->gauge}, {"area", a.hover->area}, {"cursor", a.hover->cursor},
                  {"help", a.hover->help}, {"help_id", a.hover->help_id}};
  }
  if (a.scene_bytes) j["scene"] = *a.scene_bytes;
  if (a.scene_changes) j["scene_changes"] = true;
}

void from_json(const json& j, WorkerAnswer& a) {
  // Clears what an earlier answer left, since keys that are absent below do not touch their
  // fields.
  a = {};
  j.at("seq").get_to(a.seq);
  if (!j.at("ok").get<bool>()) {
    const auto error = j.find("error");
    // A refusal must end up with a.error set, because that is what marks it as one:
    // {"seq":7,"ok":false} gets the stock text. "error" and "refused" are looked at only when "ok"
    // is false.
    a.error = error != j.end() && error->is_string() ? error->get<std::string>() : "the window worker refused";
    if (j.contains("refused")) a.refused = whole<uint32_t>(j, "refused");
  }
  take(j, "title", a.title);
  take(j, "readings", a.readings);
  if (const auto values = j.find("values"); values != j.end()) {
    for (const json& v : values->get_ref<const json::array_t&>()) {
      const json& index = v.at(0);
      // The check whole() makes, repeated because the index is found by position and not by key.
      if (!index.is_number_unsigned() || index.get<uint64_t>() > std::numeric_limits<uint32_t>::max())
        throw json::type_error::create(302, "a reading's index is not a whole number in range", &v);
      a.values.push_back({index.get<uint32_t>(), v.at(1).get<double>()});
    }
  }
  take(j, "failures", a.failures);
  take(j, "gauges", a.gauges);
  a.problems = notes_from_json(j, "problems", panel::Severity::Problem);
  a.warnings = notes_from_json(j, "warnings", panel::Severity::Warning);
  if (const auto events = j.find("key_events"); events != j.end()) {
    for (const json& e : events->get_ref<const json::array_t&>())
      a.key_events.push_back({e.at(0).get<uint32_t>(), e.at(1).get<int32_t>()});
  }
  if (const auto calls = j.find("calls"); calls != j.end()) calls->get_to(a.calls);
  if (const auto mice = j.find("mice"); mice != j.end()) {
    for (const json& m : mice->get_ref<const json::array_t&>()) {
      WindowMouse outcome{m.at(0).get<std::string>(), m.at(1).get<int>()};
      if (m.size() > 2) {
        outcome.handler_called = true;
        outcome.handler_result = m.at(2).get<int>();
      }
      a.mice.push_back(std::move(outcome));
    }
  }
  if (const auto hover = j.find("hover"); hover != j.end()) {
    const json& h = *hover;
    a.hover = WindowHover{h.at("gauge").get<std::string>(), h.at("area").get<int>(), h.at("cursor").get<std::string>(),
                          h.at("help").get<std::string>(), h.at("help_id").get<uint32_t>()};
  }
  take(j, "scene", a.scene_bytes);
  if (const auto changes = j.find("scene_changes"); changes != j.end()) a.scene_changes = changes->get<bool>();
}

// Indent -1 gives compact text, and line breaks inside strings are escaped, so the result is a
// single line; the caller adds any ending. Invalid UTF-8 is replaced, where the default handler
// would throw.
std::string worker_line(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

void to_json(nlohmann::json& j, const WindowReading& r) {
  j = {{"name", r.name}, {"unit", r.unit}, {"description", r.description}, {"value", r.value},
       {"min", r.min},   {"max", r.max},   {"step", r.step},               {"settable", r.settable}};
}

// Unlike an answer's fields, all of these are required. They are filled in turn, so a throw can
// leave r partly changed.
void from_json(const nlohmann::json& j, WindowReading& r) {
  j.at("name").get_to(r.name);
  j.at("unit").get_to(r.unit);
  j.at("description").get_to(r.description);
  j.at("value").get_to(r.value);
  j.at("min").get_to(r.min);
  j.at("max").get_to(r.max);
  j.at("step").get_to(r.step);
  j.at("settable").get_to(r.settable);
}

void to_json(nlohmann::json& j, const WindowFailure& f) {
  j = {{"key", f.key}, {"name", f.name}, {"active", f.active}};
}

void from_json(const nlohmann::json& j, WindowFailure& f) {
  j.at("key").get_to(f.key);
  j.at("name").get_to(f.name);
  j.at("active").get_to(f.active);
}

void to_json(nlohmann::json& j, const RunningGauge& g) {
  // Positions carry the meaning: a gauge at 10,20 sized 300 by 200 has "box" [10,20,300,200], and
  // "source" is width, then height.
  j = {{"gauge", g.gauge}, {"path", g.path}, {"box", {g.x, g.y, g.width, g.height}},
       {"source", {g.source_width, g.source_height}}, {"stopped", g.stopped}, {"line", g.line}};
}

void from_json(const nlohmann::json& j, RunningGauge& g) {
  j.at("gauge").get_to(g.gauge);
  j.at("path").get_to(g.path);
  const auto& box = j.at("box");
  box.at(0).get_to(g.x);
  box.at(1).get_to(g.y);
  box.at(2).get_to(g.width);
  box.at(3).get_to(g.height);
  j.at("source").at(0).get_to(g.source_width);
  j.at("source").at(1).get_to(g.source_height);
  j.at("stopped").get_to(g.stopped);
  j.at("line").get_to(g.line);
}

const char* mouse_action_name(MouseAction action) {
  switch (action) {
    case MouseAction::kPress: return "press";
    case MouseAction::kMove: return "move";
    case MouseAction::kRelease: return "release";
    case MouseAction::kClick: return "click";
    case MouseAction::kGrab: return "grab";
  }
  // Reached only by a value outside the enumerators above.
  return "";
}

// Compares through mouse_action_name, so the words are spelled in one place. A new action must
// also join this list, or it could be written but not read back. The match is exact, case
// included.
std::optional<MouseAction> parse_mouse_action(const std::string& name) {
  for (MouseAction a :
       {MouseAction::kPress, MouseAction::kMove, MouseAction::kRelease, MouseAction::kClick, MouseAction::kGrab}) {
    if (name == mouse_action_name(a)) return a;
  }
  return std::nullopt;
}

}  // namespace pp
