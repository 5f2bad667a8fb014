#include "host/panel/scenario.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <utility>

#include "host/aircraft/builtin_aircraft.h"
#include "host/aircraft/key_events.h"
#include "host/aircraft/setting.h"
#include "host/base/message.h"
#include "host/readers/input_file.h"

namespace pp {

namespace {

constexpr const char* kStepWords = "set, key, click, press, move, release, drag, failure, wait, at";
constexpr double kDefaultDragSeconds = 0.5;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream in(line.substr(0, line.find('#')));
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// A whole number, decimal or 0x hex, within [low, high].
std::optional<long long> whole_number(const std::string& text, long long low, long long high) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0' || errno != 0 || value < low || value > high) return std::nullopt;
  return value;
}

// Reads one line's words from left to right; the first problem found is the line's message.
class LineReader {
 public:
  LineReader(std::vector<std::string> words, double rate) : words_(std::move(words)), rate_(rate) {}

  bool done() const { return next_ >= words_.size(); }
  const std::string& peek() const { return words_[next_]; }
  std::string take() { return words_[next_++]; }
  bool take_if(const char* word) {
    if (done() || lower(peek()) != word) return false;
    ++next_;
    return true;
  }

  // A time or duration: "1.5s", "300ms", "12f", or the number and unit apart ("12 frames").
  Result<int> frames(const std::string& what) {
    if (done()) return fail("missing ", what, " (e.g. 1.5s, 300ms or 12 frames)");
    std::string text = take();
    size_t unit_at = 0;
    while (unit_at < text.size() && (std::isdigit(static_cast<unsigned char>(text[unit_at])) || text[unit_at] == '.' ||
                                     text[unit_at] == '-' || text[unit_at] == '+'))
      ++unit_at;
    std::string unit = lower(text.substr(unit_at));
    if (unit.empty() && !done()) unit = lower(take());
    const std::optional<double> amount = number(text.substr(0, unit_at));
    if (!amount) return fail(Quoted{text}, " is not a ", what, " (e.g. 1.5s, 300ms or 12 frames)");
    if (*amount < 0) return fail("a ", what, " cannot be negative");
    double seconds = 0;
    if (unit == "s" || unit == "sec" || unit == "second" || unit == "seconds") seconds = *amount;
    else if (unit == "ms") seconds = *amount / 1000.0;
    else if (unit == "f" || unit == "frame" || unit == "frames") seconds = *amount / rate_;
    else if (unit.empty()) return fail(Quoted{text}, " needs a unit: s, ms or frames");
    else return fail(Quoted{unit}, " is not a unit of time (s, ms or frames)");
    if (seconds > kMaxScenarioSeconds) return fail("a scenario runs at most ", int(kMaxScenarioSeconds), "s");
    return static_cast<int>(std::lround(seconds * rate_));
  }

  Result<std::pair<double, double>> point(const std::string& what) {
    if (next_ + 2 > words_.size()) return fail(what, " needs a point: X Y in panel pixels");
    const std::string x_text = take(), y_text = take();
    const std::optional<double> x = number(x_text), y = number(y_text);
    if (!x) return fail(Quoted{x_text}, " is not a column (a number of panel pixels)");
    if (!y) return fail(Quoted{y_text}, " is not a row (a number of panel pixels)");
    return std::pair{*x, *y};
  }

  Status finished() {
    if (done()) return ok_status();
    return fail("unexpected ", Quoted{peek()}, " at the end of the line");
  }

 private:
  std::vector<std::string> words_;
  size_t next_ = 0;
  double rate_;
};

class ScenarioReader {
 public:
  ScenarioReader(const std::string& file, double rate, const ScenarioNames& names) : names_(names) {
    scenario_.file = file;
    scenario_.rate = rate;
  }

  // False once reading should stop: too many steps, or too many lines that cannot be read.
  bool read_line(int line_number, const std::string& line) {
    line_ = line_number;
    if (line.size() > kMaxScenarioLineBytes) {
      note_error(concat("the line is ", line.size(), " bytes long; a scenario's lines hold at most ",
                        kMaxScenarioLineBytes));
    } else if (std::vector<std::string> words = words_of(line); !words.empty()) {
      LineReader in(std::move(words), scenario_.rate);
      if (Status read = read_step(in); !read) note_error(read.error().message);
    }
    if (scenario_.steps.size() > kMaxScenarioSteps) {
      scenario_.steps.clear();
      note_error(concat("more than ", kMaxScenarioSteps, " steps, the most a scenario holds; reading stopped here"));
      return false;
    }
    if (scenario_.errors.size() >= kMostScenarioErrors) {
      scenario_.errors.push_back({line_, concat("reading stopped after ", kMostScenarioErrors,
                                                " lines that cannot be read")});
      return false;
    }
    return true;
  }

  Scenario finish(int last_line, bool read_to_the_end) {
    if (read_to_the_end && pressed_line_ > 0) {
      line_ = last_line;
      note_error(concat("the button pressed on line ", pressed_line_, " is never released"));
    }
    int end = now_;
    for (const ScenarioStep& step : scenario_.steps) end = std::max(end, step.frame + 1);
    scenario_.frames = std::max(end, 1);
    return std::move(scenario_);
  }

 private:
  Status read_step(LineReader& in) {
    if (in.take_if("at")) {
      auto at = in.frames("time");
      if (!at) return at.error();
      if (at.value() < now_)
        return fail("at ", seconds(at.value()), " goes back in time: the steps above already reach ", seconds(now_));
      now_ = at.value();
      if (in.done()) return ok_status();
    }
    const std::string word = lower(in.take());
    if (word == "set") return read_set(in);
    if (word == "key") return read_key(in);
    if (word == "click" || word == "press") return read_press(in, word);
    if (word == "move") return read_move(in);
    if (word == "release") return read_release(in);
    if (word == "drag") return read_drag(in);
    if (word == "failure") return read_failure(in);
    if (word == "wait") {
      auto wait = in.frames("wait");
      if (!wait) return wait.error();
      if (Status end = in.finished(); !end) return end;
      return advance(wait.value());
    }
    if (word == "at") return fail("one \"at\" a line");
    return fail(Quoted{word}, " is not a step (", kStepWords, ")");
  }

  Status read_set(LineReader& in) {
    if (in.done()) return fail("set needs a reading: NAME=VALUE or TOKEN=VALUE");
    std::vector<std::string> settings;
    while (!in.done()) {
      std::string setting = in.take();
      if (Status checked = names_.check_setting(setting); !checked) return checked;
      settings.push_back(std::move(setting));
    }
    for (std::string& setting : settings) add(ScenarioStep::Kind::kSet).setting = std::move(setting);
    return ok_status();
  }

  Status read_key(LineReader& in) {
    if (in.done()) return fail("key needs an event: a name or a number");
    const std::string event_text = in.take();
    std::optional<uint32_t> event;
    if (std::isdigit(static_cast<unsigned char>(event_text[0]))) {
      if (auto n = whole_number(event_text, 1, 0xFFFFFFFFll)) event = static_cast<uint32_t>(*n);
      else return fail(Quoted{event_text}, " is not a key event number (1 to 4294967295, or 0x hex)");
    } else if (!(event = names_.key_event(event_text))) {
      return fail("no key event is called ", Quoted{event_text}, " (", names_.key_event_examples, ")");
    }
    int32_t value = 0;
    if (!in.done()) {
      const std::string value_text = in.take();
      auto n = whole_number(value_text, INT32_MIN, INT32_MAX);
      if (!n) return fail(Quoted{value_text}, " is not a key event value (a whole number)");
      value = static_cast<int32_t>(*n);
    }
    if (Status end = in.finished(); !end) return end;
    add(ScenarioStep::Kind::kKey).key = {*event, value};
    return ok_status();
  }

  Status read_press(LineReader& in, const std::string& word) {
    auto at = in.point(word);
    if (!at) return at.error();
    if (Status end = in.finished(); !end) return end;
    if (pressed_line_ > 0) return fail("the button is already down (pressed on line ", pressed_line_, ")");
    const auto [x, y] = at.value();
    add_point(ScenarioStep::Kind::kPress, x, y);
    if (word == "click") add_point(ScenarioStep::Kind::kRelease, x, y);
    else pressed_line_ = line_;
    return ok_status();
  }

  Status read_move(LineReader& in) {
    auto at = in.point("move");
    if (!at) return at.error();
    if (Status end = in.finished(); !end) return end;
    if (pressed_line_ == 0) return fail("move needs the button down: press first");
    add_point(ScenarioStep::Kind::kMove, at.value().first, at.value().second);
    return ok_status();
  }

  // "release" lets go where the pointer is; "release X Y" moves there first.
  Status read_release(LineReader& in) {
    std::optional<std::pair<double, double>> at;
    if (!in.done()) {
      auto point = in.point("release");
      if (!point) return point.error();
      at = point.value();
    }
    if (Status end = in.finished(); !end) return end;
    if (pressed_line_ == 0) return fail("release needs the button down: press first");
    if (at) add_point(ScenarioStep::Kind::kMove, at->first, at->second);
    add_point(ScenarioStep::Kind::kRelease, last_point_.first, last_point_.second);
    pressed_line_ = 0;
    return ok_status();
  }

  // drag X Y to X Y [in DURATION]: pressed at the first point, then one move a frame along the
  // line, the last on the second point, and released there; the next step comes after it.
  Status read_drag(LineReader& in) {
    auto from = in.point("drag");
    if (!from) return from.error();
    if (!in.take_if("to")) return fail("drag reads: drag X Y to X Y [in 1s]");
    auto to = in.point("drag ... to");
    if (!to) return to.error();
    int steps = static_cast<int>(std::lround(kDefaultDragSeconds * scenario_.rate));
    if (in.take_if("in")) {
      auto duration = in.frames("drag time");
      if (!duration) return duration.error();
      steps = duration.value();
    }
    if (Status end = in.finished(); !end) return end;
    if (pressed_line_ > 0) return fail("the button is already down (pressed on line ", pressed_line_, ")");
    const auto [x0, y0] = from.value();
    const auto [x1, y1] = to.value();
    if (Status room = check_room(steps); !room) return room;
    constexpr bool kDrag = true;
    add_point(ScenarioStep::Kind::kPress, x0, y0, kDrag);
    if (steps == 0) add_point(ScenarioStep::Kind::kMove, x1, y1, kDrag);
    for (int i = 1; i <= steps; ++i) {
      const double t = static_cast<double>(i) / steps;
      ++now_;
      add_point(ScenarioStep::Kind::kMove, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, kDrag);
    }
    add_point(ScenarioStep::Kind::kRelease, x1, y1, kDrag);
    return ok_status();
  }

  Status read_failure(LineReader& in) {
    if (in.done()) return fail("failure reads: failure KEY on (or off)");
    const std::string key_text = in.take();
    std::optional<uint32_t> key;
    if (std::isdigit(static_cast<unsigned char>(key_text[0]))) {
      if (auto n = whole_number(key_text, 1, 0xFFFFFFFFll)) key = static_cast<uint32_t>(*n);
      else return fail(Quoted{key_text}, " is not a failure key (1 to 4294967295)");
    } else if (!names_.failure) {
      return fail(Quoted{key_text}, " is not a failure key (a number, e.g. 20)");
    } else if (!(key = names_.failure(key_text))) {
      return fail("no failure is called ", Quoted{key_text});
    }
    const bool on = in.take_if("on");
    if (!on && !in.take_if("off")) return fail("failure ", Quoted{key_text}, " needs on or off");
    if (Status end = in.finished(); !end) return end;
    ScenarioStep& step = add(ScenarioStep::Kind::kFailure);
    step.failure = *key;
    step.on = on;
    return ok_status();
  }

  Status check_room(int frames) const {
    if (now_ + frames > std::lround(kMaxScenarioSeconds * scenario_.rate))
      return fail("the scenario would run past ", int(kMaxScenarioSeconds), "s, the most it plays");
    return ok_status();
  }

  Status advance(int frames) {
    if (Status room = check_room(frames); !room) return room;
    now_ += frames;
    return ok_status();
  }

  ScenarioStep& add(ScenarioStep::Kind kind) {
    ScenarioStep& step = scenario_.steps.emplace_back();
    step.kind = kind;
    step.line = line_;
    step.frame = now_;
    return step;
  }

  void add_point(ScenarioStep::Kind kind, double x, double y, bool drag = false) {
    ScenarioStep& step = add(kind);
    step.x = x, step.y = y, step.drag = drag;
    last_point_ = {x, y};
  }

  std::string seconds(int frames) const {
    std::ostringstream text;
    text << frames / scenario_.rate << "s";
    return text.str();
  }

  void note_error(std::string text) {
    scenario_.errors.push_back({line_, std::move(text)});
    ++scenario_.unread_lines;
  }

  const ScenarioNames& names_;
  Scenario scenario_;
  int line_ = 0;
  int now_ = 0;           // the current frame
  int pressed_line_ = 0;  // the line that pressed the button, while it is down
  std::pair<double, double> last_point_{0, 0};
};

}  // namespace

std::string scenario_message(const Scenario& scenario, const ScenarioMessage& message) {
  return concat(scenario.file, ":", message.line, ": ", message.text);
}

Scenario read_scenario(const std::string& text, const std::string& file, double rate, const ScenarioNames& names) {
  ScenarioReader reader(file, rate, names);
  std::istringstream in(text.starts_with("\xEF\xBB\xBF") ? text.substr(3) : text);
  int line_number = 0;
  bool reading = true;
  for (std::string line; reading && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    reading = reader.read_line(++line_number, line);
  }
  return reader.finish(std::max(line_number, 1), reading);
}

Result<Scenario> read_scenario_file(const std::string& path, double rate, const ScenarioNames& names) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return fail(path, ": is a directory, not a scenario");
  // The size is checked before anything is read, so a file far too large costs no memory.
  auto bytes = read_input_file(path, kMaxScenarioBytes);
  if (!bytes) {
    const std::string& message = bytes.error().message;
    if (message.ends_with("bytes")) return fail(message, ", more than any scenario");
    return bytes.error();
  }
  const std::string text(bytes.value().begin(), bytes.value().end());
  if (const size_t nul = text.find('\0'); nul != std::string::npos)
    return fail(path, ":", line_at(text, nul), ": is not a text file (a NUL byte at offset ", nul, ")");
  return read_scenario(text, path, rate, names);
}

ScenarioNames aircraft_scenario_names() {
  std::string examples = "e.g.";
  for (size_t i = 0; i < 3 && i < std::size(kKeyEvents); ++i) examples += concat(" ", kKeyEvents[i].name, ",");
  examples += " ... or a number";
  // Each setting is applied, as it is read, to an aircraft of the reader's own: a value the aircraft
  // refuses (more fuel than the tank holds, an rpm the tachometer's reference cannot show) is found
  // before the first frame instead of when play reaches it.
  struct Rehearsal {
    Variables variables;
    Aircraft aircraft{variables};
    BuiltinAircraft source{aircraft};
  };
  auto rehearsal = std::make_shared<Rehearsal>();
  return {
      .check_setting = [rehearsal](const std::string& text) -> Status {
        auto setting = parse_setting(text);
        if (!setting) return setting.error();
        return apply_setting(setting.value(), rehearsal->source, rehearsal->variables);
      },
      .key_event = [](const std::string& name) -> std::optional<uint32_t> {
        for (const KeyEventInfo& info : kKeyEvents) {
          if (lower(std::string(info.name)) == lower(name)) return info.event;
        }
        return std::nullopt;
      },
      .failure = nullptr,
      .key_event_examples = examples,
  };
}

namespace {

// The panel pixel a scenario point falls in; far-off points stay far off without overflowing.
PixPoint panel_pixel(const ScenarioStep& step) {
  auto whole = [](double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e6, 1e6))); };
  return PixPoint{whole(step.x), whole(step.y)};
}

std::string point_text(const ScenarioStep& step) {
  std::ostringstream text;
  text << "(" << step.x << ", " << step.y << ")";
  return text.str();
}

// One play of a scenario on a window: the steps as they happen, the gesture under way and the
// warnings met. What a frame's presses and moves reached is known after the frame's update (an
// engine in another process tells it then, for all of them at once): their warnings, and the
// failures' warnings between them, are told in order then.
class Play {
 public:
  Play(const Scenario& scenario, PanelWindow& window, int width, int height)
      : scenario_(scenario), window_(window), width_(width), height_(height) {}

  // One step. A step the window refuses stops the play with its error; one that reaches nothing
  // on this panel happens and is warned of.
  Status step(const ScenarioStep& step) {
    switch (step.kind) {
      case ScenarioStep::Kind::kSet:
        if (Status queued = window_.queue_setting(step.setting); !queued) return named(queued.error(), &step);
        settings_.push_back(&step);
        return ok_status();
      case ScenarioStep::Kind::kKey: return window_.send_key_event(step.key);
      case ScenarioStep::Kind::kPress:
      case ScenarioStep::Kind::kMove: {
        const PixPoint at = panel_pixel(step);
        const MouseAction action = step.kind == ScenarioStep::Kind::kPress ? MouseAction::kPress : MouseAction::kMove;
        if (Status queued = window_.queue_mouse(action, at.x, at.y); !queued) return queued;
        told_.push_back({&step, {}});
        return ok_status();
      }
      case ScenarioStep::Kind::kRelease:
        if (auto released = window_.mouse(MouseAction::kRelease, 0, 0); !released) return released.error();
        told_.push_back({&step, {}});
        return ok_status();
      case ScenarioStep::Kind::kFailure: return failure(step);
    }
    return ok_status();
  }

  // A window's error, named by the scenario line of the queued setting it is the refusal of; or by
  // `setting`'s line, the setting the window was given when it failed.
  Error named(Error error, const ScenarioStep* setting = nullptr) {
    const std::optional<PanelWindow::SettingRefusal> refusal = window_.take_setting_refusal();
    if (refusal && refusal->index < settings_.size())
      return fail(scenario_message(scenario_, {settings_[refusal->index]->line, refusal->message}));
    if (setting) return fail(scenario_message(scenario_, {setting->line, error.message}));
    return error;
  }

  // After the frame's update: the warnings of its steps, in their order. Its settings were all taken.
  Status updated() {
    if (window_.take_setting_refusal()) return fail(scenario_.file, ": the engine refused a setting after the frame that took it");
    settings_.clear();
    const std::vector<WindowMouse> outcomes = window_.take_mouse_outcomes();
    size_t next = 0;
    for (const Told& t : std::exchange(told_, {})) {
      if (!t.step) {
        warnings.push_back(t.warning);
      } else if (t.step->kind == ScenarioStep::Kind::kRelease) {
        release();
      } else if (next == outcomes.size()) {
        return fail(scenario_.file, ": the engine told what ", outcomes.size(), " of the frame's presses and moves reached");
      } else if (t.step->kind == ScenarioStep::Kind::kPress) {
        press(*t.step, outcomes[next++]);
      } else {
        gesture_.reached |= outcomes[next++].area >= 0;
      }
    }
    return ok_status();
  }

  std::vector<ScenarioMessage> warnings;  // in the order met

 private:
  void press(const ScenarioStep& step, const WindowMouse& pressed) {
    const PixPoint at = panel_pixel(step);
    gesture_ = Gesture{.press = &step, .gauge = pressed.gauge, .reached = pressed.area >= 0};
    if (at.x < 0 || at.y < 0 || at.x >= width_ || at.y >= height_)
      warnings.push_back({step.line, concat(point_text(step), " is outside the panel (", width_, "x", height_, ")")});
    else if (gesture_.gauge.empty())
      warnings.push_back({step.line, concat(point_text(step), " is over no gauge")});
  }

  void release() {
    if (gesture_.press && !gesture_.gauge.empty() && !gesture_.reached)
      warnings.push_back({gesture_.press->line, concat(point_text(*gesture_.press), " on ", gesture_.gauge,
                                                       " reaches no mouse area")});
    gesture_ = Gesture{};
  }

  // The window takes only the failures its running gauges declare; any other reaches nothing.
  Status failure(const ScenarioStep& step) {
    const std::vector<WindowFailure> declared = window_.failures();
    if (std::any_of(declared.begin(), declared.end(), [&](const WindowFailure& f) { return f.key == step.failure; }))
      return window_.set_failure(step.failure, step.on);
    if (step.on) told_.push_back({nullptr, {step.line, concat("failure ", step.failure, ": no gauge of this panel reacts to it")}});
    return ok_status();
  }

  // One press-to-release gesture: where it began and whether any of its events reached a mouse area.
  struct Gesture {
    const ScenarioStep* press = nullptr;
    std::string gauge;  // empty: none
    bool reached = false;
  };
  // A step of this frame whose warning waits for the update: a mouse step, or (null) a warning.
  struct Told {
    const ScenarioStep* step = nullptr;
    ScenarioMessage warning;
  };

  const Scenario& scenario_;
  PanelWindow& window_;
  const int width_, height_;
  Gesture gesture_;
  std::vector<Told> told_;
  std::vector<const ScenarioStep*> settings_;  // queued since the last update, in order
};

}  // namespace

Result<std::vector<ScenarioMessage>> play_scenario(const Scenario& scenario, PanelWindow& window, const FrameSink& sink) {
  if (!scenario.errors.empty()) return fail(scenario.file, ": the scenario has errors and does not play");
  if (window.frames_per_second() != scenario.rate) {
    std::ostringstream message;
    message << scenario.file << ": read for " << scenario.rate << " frames a second, played in a window running "
            << window.frames_per_second();
    return Error{message.str()};
  }
  auto first = window.scene();
  if (!first) return first.error();
  Play play(scenario, window, first.value().width, first.value().height);
  size_t next = 0;
  for (int frame = 0; frame < scenario.frames; ++frame) {
    // Frame n shows the panel n / rate seconds after the start: the aircraft moves on to that
    // time, that time's steps happen, then the gauges update. The first frame shows what was set.
    // A setting the engine refuses after it was queued is named by its line, whichever call found it.
    if (frame > 0) {
      if (Status moved = window.advance(1.0 / scenario.rate); !moved) return play.named(moved.error());
    }
    for (; next < scenario.steps.size() && scenario.steps[next].frame == frame; ++next) {
      if (Status done = play.step(scenario.steps[next]); !done) return play.named(done.error());
    }
    if (Status updated = window.step(0.0); !updated) return play.named(updated.error());
    if (Status told = play.updated(); !told) return told.error();
    if (Status shown = sink(frame); !shown) return shown.error();
  }
  return std::move(play.warnings);
}

}  // namespace pp
