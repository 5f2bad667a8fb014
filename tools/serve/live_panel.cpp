#include "tools/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include <malloc.h>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <climits>
#include <ctime>

#include "host/aircraft/aircraft_state.h"
#include "host/base/message.h"
#include "tools/serve/scene_stream.h"

namespace pp {

namespace {
constexpr size_t kLogLines = 100;          // each log the page shows keeps its last lines
constexpr size_t kRecentDeltas = 36;       // two seconds of frames a client may catch up on
constexpr uint64_t kStateEveryFrames = 9;  // the readings beside the panel, twice a second
constexpr uint64_t kStateAtLeastEvery = 360;  // frames: the logs' counts, when nothing else changes

// A line seen again among the last few is counted on its first appearance instead of added: a
// gauge that sends the same event at every update (the carb heat lever) then takes one line, and a
// click between its repeats stays in sight.
constexpr size_t kFoldWithin = 16;

// Whether a line was added: a line counted again is no news.
bool append_folded(std::deque<LogLine>& log, std::vector<std::string> lines, uint64_t frame) {
  bool added = false;
  for (std::string& line : lines) {
    const auto recent = log.size() > kFoldWithin ? log.end() - kFoldWithin : log.begin();
    const auto same = std::find_if(recent, log.end(), [&](const LogLine& l) { return l.text == line; });
    if (same != log.end()) {
      ++same->count;
      same->last_frame = frame;
      continue;
    }
    log.push_back({std::move(line), frame, frame, 1});
    if (log.size() > kLogLines) log.pop_front();
    added = true;
  }
  return added;
}

// "#12 gear_lever 0", or "#12-354 carb_heat_off 0 × 342" for a line seen 342 times.
std::vector<std::string> log_text(const std::deque<LogLine>& log) {
  std::vector<std::string> out;
  out.reserve(log.size());
  for (const LogLine& l : log) {
    std::string text = "#" + std::to_string(l.first_frame);
    if (l.last_frame != l.first_frame) text += "-" + std::to_string(l.last_frame);
    text += " " + l.text;
    if (l.count > 1) text += " \u00d7 " + std::to_string(l.count);
    out.push_back(std::move(text));
  }
  return out;
}

// The aircraft's whole state as the driver last reported it (a dead stand-in's last answer).
AircraftState state_of(PanelWindow& driver) {
  std::vector<StateValue> values;
  for (const WindowReading& r : driver.readings()) values.push_back({r.name, r.value});
  std::vector<uint32_t> failures;
  for (const WindowFailure& f : driver.failures()) {
    if (f.active) failures.push_back(f.key);
  }
  return aircraft_state(values, std::move(failures));
}

constexpr size_t kRecentPatches = 16;        // eight seconds of state patches
constexpr size_t kMostPictureBytes = 32 << 20;  // pictures kept for the pages
}  // namespace

LivePanel::LivePanel(std::unique_ptr<PanelWindow> driver, std::filesystem::path panel_file, int rate,
                     DriverOpener reopen)
    : driver_(std::move(driver)), panel_file_(std::move(panel_file)), rate_(rate), reopen_(std::move(reopen)) {}

LivePanel::~LivePanel() { stop(); }

namespace {
int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}  // namespace

LivePanel::Held::Held(LivePanel& panel, Wait wait) : panel_(panel), lock_(panel.mutex_, std::defer_lock) {
  if (wait == kAlways) lock_.lock();
  else if (!lock_.try_lock_for(kRequestWait)) return;
  panel_.held_since_ = steady_nanoseconds();
}

void LivePanel::Held::answered() {
  if (lock_.owns_lock()) panel_.held_since_ = steady_nanoseconds();
}

LivePanel::Held::~Held() {
  if (lock_.owns_lock()) panel_.held_since_ = 0;
}

double LivePanel::held_seconds() const {
  const int64_t since = held_since_;
  return since == 0 ? 0.0 : static_cast<double>(steady_nanoseconds() - since) / 1e9;
}

std::string LivePanel::unanswered() const {
  const double seconds = held_seconds();
  if (seconds <= 0) return {};
  char text[160];
  std::snprintf(text, sizeof text, "the gauge engine has not answered for %.1f s", seconds);
  return text;
}

Error LivePanel::busy() const {
  std::string text = unanswered();
  if (text.empty()) text = "the gauge engine is busy";
  if (reopen_ && most_automatic_ > 0)
    text += " (it is opened again by itself once stuck for " + number_text(stuck_after_.count() / 1000.0) + " s)";
  return Error{text};
}

Status LivePanel::start(bool paused) {
  Held held(*this, Held::kAlways);
  paused_ = paused;
  auto first = driver_->paint();
  if (!first) return first.error();
  width_ = first.value().pixels.width;
  height_ = first.value().pixels.height;
  // What the window found as it opened, in line order as panelhost panel says it; what a frame
  // brings later is said as it comes.
  std::vector<WindowNote> found = driver_->problems();
  for (WindowNote& w : driver_->warnings()) found.push_back(std::move(w));
  std::stable_sort(found.begin(), found.end(), [](const WindowNote& a, const WindowNote& b) { return a.line < b.line; });
  tell_notes(found);
  produce_frame(paused ? 0.0 : speed_ / rate_);  // a frame like every other, as panelhost panel runs them
  note_state_changed();
  tell_warnings();
  thread_ = std::thread([this] { run(); });
  if (reopen_ && most_automatic_ > 0) watcher_ = std::thread([this] { watch(); });
  return ok_status();
}

void LivePanel::stop() {
  {
    std::lock_guard lock(frames_mutex_);
    stopping_ = true;
    republish();
  }
  frames_changed_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  if (thread_.joinable()) thread_.join();
}

bool LivePanel::stopping() const {
  std::lock_guard lock(frames_mutex_);
  return stopping_;
}

// Frames at fixed deadlines; a panel that falls behind drops frames instead of running to catch up.
void LivePanel::run() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / rate_));
  auto deadline = clock::now() + period;
  for (uint64_t ticks = 0;;) {
    {
      std::unique_lock lock(frames_mutex_);
      if (frames_changed_.wait_until(lock, deadline, [this] { return stopping_; })) return;
    }
    {
      Held held(*this, Held::kAlways);
      if (!paused_) produce_frame(speed_ / rate_);
      else if (state_dirty_) note_state_changed();
    }
    deadline += period;
    if (const auto now = clock::now(); deadline < now) deadline = now + period;
    // What was freed (pictures, answers, an old engine) goes back to the system now and then, so
    // that the memory the server holds follows what it uses.
    if (++ticks % (10 * rate_) == 0) malloc_trim(0);
  }
}

// Every second or so: an engine that died (its driver says why) or has held the panel past the
// time it may take is opened again, unless that has happened too often in the last minute.
void LivePanel::watch() {
  using clock = std::chrono::steady_clock;
  int64_t announced_hold = 0;  // the hold of mutex_ the pages were last told of
  for (;;) {
    {
      std::unique_lock lock(frames_mutex_);
      if (frames_changed_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stopping_; })) return;
    }
    if (asked_restart_.exchange(false)) {
      automatic_restarts_.clear();
      automatic_given_up_ = false;
    }
    // The pages' streams are told at once, in the state they have, that the engine does not answer.
    const int64_t hold = held_since_;
    if (hold != 0 && hold != announced_hold && held_seconds() >= 1.0) {
      announced_hold = hold;
      const std::string problem = busy().message;
      std::lock_guard lock(frames_mutex_);
      if (last_state_.is_object()) {
        nlohmann::json last = last_state_;
        last["engine_failure"] = problem;
        publish_state(std::move(last), true);
        republish();
      }
    }
    std::string why;
    if (held_seconds() * 1000 > static_cast<double>(stuck_after_.count())) {
      why = unanswered();
    } else if (std::unique_lock lock(mutex_, std::try_to_lock); lock) {
      why = driver_->failure();
    }
    if (why.empty() || automatic_given_up_) continue;
    const auto now = clock::now();
    while (!automatic_restarts_.empty() && now - automatic_restarts_.front() > std::chrono::minutes(1))
      automatic_restarts_.pop_front();
    if (automatic_restarts_.size() >= static_cast<size_t>(most_automatic_)) {
      automatic_given_up_ = true;
      note_problem("the gauge engine was opened again " + std::to_string(most_automatic_) +
                   " times within a minute and ended again (" + why +
                   "): it is not opened again by itself; Restart gauge engine opens it");
      continue;
    }
    automatic_restarts_.push_back(now);
    (void)open_again(false, why);
  }
}

void LivePanel::note_problem(const std::string& message) {
  tell_once(message);
  std::lock_guard lock(problems_mutex_);
  if (problems_.empty() || problems_.back() != message) problems_.push_back(message);
  if (problems_.size() > kLogLines) problems_.erase(problems_.begin());
}

// Where the gauges stand (partly off the window, over each other, out of shape), said as panel and
// play say it.
void LivePanel::tell_warnings() { tell_notes(driver_->warnings()); }

// What the page shows under the panel is also said where serve was started, once each: the
// window's own problems and warnings, about a line of the panel's file or the window as a whole, as
// the printer of every command words a panel.cfg's messages; the live panel's own as panelhost's.
void LivePanel::tell_once(const std::string& message) { say_once("panelhost: " + message); }

void LivePanel::tell_notes(const std::vector<WindowNote>& notes) {
  for (const WindowNote& note : notes) say_once(panel::format_message(panel_file_, note));
}

void LivePanel::say_once(const std::string& line) {
  if (ending_) return;
  std::lock_guard lock(problems_mutex_);
  if (told_.size() >= kLogLines) told_.clear();
  if (told_.insert(line).second) std::fprintf(stderr, "%s\n", line.c_str());
}

uint64_t LivePanel::produce_frame(double seconds, int frames) {
  // A change a request made is published before the engine runs again, so that the last state a
  // stuck engine leaves has it.
  if (state_dirty_ && seconds > 0) note_state_changed();
  if (Status stepped = driver_->step_frames(seconds, frames); !stepped) note_problem(stepped.error().message);
  tell_notes(driver_->problems());
  const uint64_t before = frames_run_.fetch_add(static_cast<uint64_t>(frames));
  std::vector<std::string> key_events;
  for (const KeyEvent& e : driver_->take_key_events()) key_events.push_back(key_event_text(e));
  logs_grew_ |= append_folded(key_events_, std::move(key_events), frames_run_);
  logs_grew_ |= append_folded(calls_, driver_->take_service_calls(), frames_run_);

  auto scene = driver_->scene();
  if (!scene) note_problem(scene.error().message);
  const bool state_due = state_dirty_ || before / kStateEveryFrames != frames_run_ / kStateEveryFrames;
  nlohmann::json state = state_due ? state_json() : nlohmann::json();
  std::lock_guard lock(frames_mutex_);
  if (scene && scene.value().width > 0) publish_scene(scene.value());
  frames_published_ = frames_run_;
  if (state_due) {
    publish_state(std::move(state), state_dirty_ || std::exchange(logs_grew_, false));
    state_dirty_ = false;
  }
  republish();
  return frame_seq_;
}

void LivePanel::publish_scene(const PanelScene& scene) {
  std::vector<nlohmann::json> gauges;
  gauges.reserve(scene.gauges.size());
  for (const PlacedScene& g : scene.gauges) gauges.push_back(gauge_json(g));
  nlohmann::json whole = scene_json(scene, {});
  whole.erase("gauges");
  std::optional<nlohmann::json> changes;
  if (!whole_scene_ && whole == shown_scene_) changes = gauge_changes(shown_gauges_, gauges);
  if (changes && changes->empty()) return;
  whole_scene_ = false;
  ++frame_seq_;
  shown_gauges_ = std::move(gauges);
  shown_scene_ = std::move(whole);
  shown_modules_.clear();
  for (const PlacedScene& g : scene.gauges) shown_modules_.push_back(g.module);
  shown_background_ = scene.background;
  // A client that follows along takes the changes; a whole scene starts every client over.
  keyframe_ = std::make_shared<const std::string>(keyframe_json());
  if (changes) {
    const nlohmann::json delta = {{"seq", frame_seq_}, {"gauges", std::move(*changes)}};
    recent_deltas_.emplace_back(frame_seq_, std::make_shared<const std::string>(delta.dump()));
  } else {
    recent_deltas_.clear();
    recent_deltas_.emplace_back(frame_seq_, keyframe_);
  }
  if (recent_deltas_.size() > kRecentDeltas) recent_deltas_.pop_front();
}

void LivePanel::publish_state(nlohmann::json state, bool forced) {
  if (!forced && !state_.is_null() && frames_run_ < state_frame_ + kStateAtLeastEvery) {
    // The frame counts go with the heartbeat, and a log line counted again is no news: the
    // state goes when something else changed, and at least every kStateAtLeastEvery frames.
    nlohmann::json was = state_, now = state;
    for (const char* key : {"frame", "shown_frame", "key_events", "calls"}) was.erase(key), now.erase(key);
    if (was == now) return;
  }
  nlohmann::json patch;
  if (!state_.is_null()) {
    patch = json_patch(state_, state);
    if (patch.is_null()) return;
  }
  ++state_version_;
  state_frame_ = frames_run_;
  if (patch.is_null()) {
    recent_patches_.clear();
  } else {
    const nlohmann::json message = {{"version", state_version_}, {"patch", std::move(patch)}};
    recent_patches_.emplace_back(state_version_, std::make_shared<const std::string>(message.dump()));
  }
  if (recent_patches_.size() > kRecentPatches) recent_patches_.pop_front();
  state_ = std::move(state);
  const nlohmann::json whole = {{"version", state_version_}, {"state", state_}};
  state_text_ = std::make_shared<const std::string>(whole.dump());
}

void LivePanel::note_state_changed() {
  nlohmann::json state = state_json();
  state_dirty_ = false;
  std::lock_guard lock(frames_mutex_);
  publish_state(std::move(state), true);
  republish();
}

std::string LivePanel::heartbeat() const {
  std::lock_guard lock(frames_mutex_);
  return nlohmann::json{{"frame", frames_published_}, {"shown_frame", frame_seq_}}.dump();
}

nlohmann::json LivePanel::state_json() {
  nlohmann::json readings = nlohmann::json::array();
  for (const WindowReading& r : driver_->readings()) {
    readings.push_back({{"name", r.name}, {"unit", r.unit}, {"description", r.description},
                        {"value", std::isfinite(r.value) ? nlohmann::json(r.value) : nlohmann::json(nullptr)},
                        {"min", r.min}, {"max", r.max}, {"step", r.step}, {"settable", r.settable}});
  }
  nlohmann::json failures = nlohmann::json::array();
  for (const WindowFailure& f : driver_->failures())
    failures.push_back({{"key", f.key}, {"name", f.name}, {"active", f.active}});
  nlohmann::json gauges = nlohmann::json::array();
  for (const RunningGauge& g : driver_->gauges()) {
    gauges.push_back({{"gauge", g.gauge}, {"path", g.path}, {"x", g.x}, {"y", g.y}, {"width", g.width},
                      {"height", g.height}, {"source_width", g.source_width}, {"source_height", g.source_height},
                      {"stopped", g.stopped}, {"line", g.line}});
  }
  uint64_t shown_frame = 0;
  {
    std::lock_guard lock(frames_mutex_);
    shown_frame = frame_seq_;
  }
  std::vector<std::string> problems;
  {
    std::lock_guard lock(problems_mutex_);
    problems = problems_;
  }
  for (const WindowNote& p : driver_->problems()) problems.push_back(window_note_text(p));
  std::vector<std::string> warnings;
  for (const WindowNote& w : driver_->warnings()) warnings.push_back(window_note_text(w));
  nlohmann::json state = {{"engine", driver_->engine()}, {"aircraft", driver_->aircraft()}, {"title", driver_->title()}, {"rate", rate_},
          {"paused", paused_}, {"speed", speed_}, {"frame", frames_run_.load()}, {"shown_frame", shown_frame},
          {"width", width_}, {"height", height_}, {"gauges", std::move(gauges)}, {"readings", std::move(readings)},
          {"failures", std::move(failures)}, {"engine_failure", driver_->failure()},
          {"restartable", static_cast<bool>(reopen_)}, {"restarts", restarts_},
          {"key_events", log_text(key_events_)}, {"calls", log_text(calls_)}, {"problems", std::move(problems)},
          {"warnings", std::move(warnings)}};
  std::lock_guard lock(frames_mutex_);
  last_state_ = state;
  return state;
}

// While the engine holds the panel, the state is the last one, with the engine's problem.
nlohmann::json LivePanel::state() {
  Held held(*this, Held::kAtMost);
  if (held) return state_json();
  const std::string problem = busy().message;
  std::lock_guard lock(frames_mutex_);
  nlohmann::json last = last_state_.is_object() ? last_state_ : nlohmann::json::object();
  last["engine_failure"] = problem;
  if (last.contains("problems") && last["problems"].is_array()) last["problems"].push_back(problem);
  return last;
}

Result<nlohmann::json> LivePanel::mouse(MouseAction action, int x, int y) {
  Held held(*this, Held::kAtMost);  // the window's size too may change with a new layout
  if (!held) return busy();
  const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
  if (action == MouseAction::kPress && !inside)
    return Error{"the point (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the panel (" +
                 std::to_string(width_) + "x" + std::to_string(height_) + ")"};
  // The page keeps the pointer while the button is held, so a drag may leave the panel: its moves
  // still go to the gauge that was pressed, held within one panel size beyond its edges.
  x = std::clamp(x, -width_, 2 * width_ - 1);
  y = std::clamp(y, -height_, 2 * height_ - 1);
  // The click's effect is drawn at once, not at the next tick: the gauges update with no time
  // passing, and an engine in another process is asked once for the click and its frame. The
  // readings beside the panel follow with the next tick, so the answer is not held for them.
  if (Status queued = driver_->queue_mouse(action, x, y); !queued) return queued.error();
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  const std::vector<WindowMouse> outcomes = driver_->take_mouse_outcomes();
  if (outcomes.empty()) {
    const std::string gone = driver_->failure();
    return Error{gone.empty() ? "the gauge engine did not say what the mouse reached" : gone};
  }
  return nlohmann::json{{"frame", frame}, {"gauge", outcomes.back().gauge}, {"area", outcomes.back().area}};
}

nlohmann::json LivePanel::hover(int x, int y) {
  Held held(*this, Held::kAtMost);
  if (!held) return {{"gauge", ""}, {"area", -1}, {"cursor", "none"}, {"help", ""}, {"error", busy().message}};
  const WindowHover h = driver_->hover(x, y);
  return {{"gauge", h.gauge}, {"area", h.area}, {"cursor", h.cursor}, {"help", h.help}};
}

Result<nlohmann::json> LivePanel::set(const std::string& name, double value) {
  Held held(*this, Held::kAtMost);
  if (!held) return busy();
  if (Status s = driver_->set(name, value); !s) return s.error();
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  return nlohmann::json{{"frame", frame}};
}

Result<nlohmann::json> LivePanel::set_failure(uint32_t key, bool active) {
  Held held(*this, Held::kAtMost);
  if (!held) return busy();
  if (Status s = driver_->set_failure(key, active); !s) return s.error();
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  return nlohmann::json{{"frame", frame}};
}

Result<nlohmann::json> LivePanel::control(std::optional<bool> paused, std::optional<double> speed, int steps) {
  Held held(*this, Held::kAtMost);
  if (!held) return busy();
  if (paused) paused_ = *paused;
  if (speed) speed_ = *speed;
  // A second of frames at a time, each published as one: the engine runs them in one exchange, and
  // the page sees the panel move on while it waits for the answer.
  for (int left = steps; left > 0; left -= rate_) {
    produce_frame(speed_ / rate_, std::min(left, rate_));
    held.answered();
  }
  note_state_changed();
  return state_json();
}

// The old engine's memory is freed by the time these return: it goes back to the system.
Result<nlohmann::json> LivePanel::restart() {
  asked_restart_ = true;  // the panel opens a failing engine again by itself once more
  auto state = open_again(false);
  malloc_trim(0);
  return state;
}

Result<nlohmann::json> LivePanel::relayout() {
  auto state = open_again(true);
  malloc_trim(0);
  return state;
}

Result<nlohmann::json> LivePanel::open_again(bool layout_changed, const std::string& automatic_reason) {
  if (!reopen_) return Error{"this panel cannot be opened again"};
  std::unique_lock one_restart(restart_mutex_, std::try_to_lock);
  if (!one_restart) return Error{"the window is being opened again already"};
  // The old engine runs the panel while the new one opens, which may take a while in the stand-in.
  auto opened = reopen_();
  std::unique_ptr<PanelWindow> fresh = opened ? std::move(opened).value() : nullptr;
  std::string refused = opened ? std::string() : opened.error().message;
  // The window may come back another size (its size_mm or background edited): the pages take the
  // size with the whole scene that follows.
  int width = 0, height = 0;
  if (fresh) {
    auto first = fresh->paint();
    if (!first) refused = first.error().message;
    else width = first.value().pixels.width, height = first.value().pixels.height;
  }

  std::unique_ptr<PanelWindow> old;  // ended after the lock below is let go: a worker may take a while to close
  std::unique_lock lock(mutex_, std::defer_lock);
  // A command stuck in module code holds the panel until its deadline: the old engine is ended
  // at once instead, when there is one to take its place.
  if (!lock.try_lock_for(std::chrono::seconds(1))) {
    if (!refused.empty()) lock.lock();
    else {
      driver_->abandon();
      lock.lock();
    }
  }
  if (!refused.empty()) {
    note_problem("the window could not be opened again: " + refused);
    note_state_changed();
    return Error{refused};
  }
  const AircraftState was = state_of(*driver_);
  const std::string why = !automatic_reason.empty() ? automatic_reason : driver_->failure();
  old = std::exchange(driver_, std::move(fresh));
  width_ = width;
  height_ = height;
  if (!layout_changed) ++restarts_;
  // What the new engine runs into is news, even when the old one said the same; a new layout says
  // only what is new.
  if (!layout_changed) {
    std::lock_guard told(problems_mutex_);
    told_.clear();
  }
  std::string not_set_back;
  for (const std::string& setting : was.settings) {
    if (Status s = driver_->apply_setting(setting); !s)
      not_set_back += (not_set_back.empty() ? "" : ", ") + setting.substr(0, setting.find('='));
  }
  for (uint32_t key : was.failures) {
    if (Status s = driver_->set_failure(key, true); !s)
      not_set_back += (not_set_back.empty() ? "failure " : ", failure ") + std::to_string(key);
  }
  if (!layout_changed)
    note_problem("the window was opened again in a fresh " + driver_->engine() + " engine (restart " +
                 std::to_string(restarts_) + (automatic_reason.empty() ? "" : ", by the panel itself") + ")" +
                 (why.empty() ? std::string() : " after: " + why) +
                 "; the aircraft (engine, battery, controls, readings) and the failures set back as they were" +
                 (not_set_back.empty() ? std::string() : ", but for " + not_set_back));
  else if (!not_set_back.empty())
    note_problem("the new layout runs, but " + not_set_back + " could not be set back as it was");
  whole_scene_ = true;
  {
    std::lock_guard frames(frames_mutex_);
    ++pictures_;  // the new engine's modules may draw other bitmaps
  }
  produce_frame(0.0);
  tell_warnings();
  note_state_changed();
  return state_json();  // the old engine is ended after this, as `old` goes
}

std::string LivePanel::engine_failure() {
  Held held(*this, Held::kAtMost);
  if (!held) return busy().message;
  return driver_->failure();
}

std::vector<WindowReading> LivePanel::readings() {
  Held held(*this, Held::kAtMost);
  if (!held) return {};
  return driver_->readings();
}

std::vector<WindowFailure> LivePanel::failures() {
  Held held(*this, Held::kAtMost);
  if (!held) return {};
  return driver_->failures();
}

// While the engine holds the panel, the aircraft as the last state showed it.
std::string LivePanel::scenario() {
  Held held(*this, Held::kAtMost);
  if (held)
    return state_scenario_text(state_of(*driver_), "The live panel's aircraft at frame " + std::to_string(frames_run_) +
                                                       " (" + driver_->title() + "), saved by panelhost serve.");
  const std::string problem = busy().message;
  std::lock_guard lock(frames_mutex_);
  const nlohmann::json last = last_state_.is_object() ? last_state_ : nlohmann::json::object();
  std::vector<StateValue> values;
  std::vector<uint32_t> failures;
  for (const nlohmann::json& r : last.value("readings", nlohmann::json::array()))
    if (r["value"].is_number()) values.push_back({r["name"].get<std::string>(), r["value"].get<double>()});
  for (const nlohmann::json& f : last.value("failures", nlohmann::json::array()))
    if (f["active"].get<bool>()) failures.push_back(f["key"].get<uint32_t>());
  return state_scenario_text(aircraft_state(values, std::move(failures)),
                             "The live panel's aircraft at frame " + std::to_string(last.value("frame", uint64_t{0})) +
                                 ", saved by panelhost serve while " + problem + ".");
}

Result<std::shared_ptr<const std::vector<uint8_t>>> LivePanel::frame_png() {
  std::lock_guard one_encoding(png_mutex_);
  RenderedImage image;
  {
    std::lock_guard lock(mutex_);
    uint64_t seq = 0;
    {
      std::lock_guard frames(frames_mutex_);
      seq = frame_seq_;
    }
    if (png_ && png_seq_ == seq) return png_;
    auto painted = driver_->paint();
    if (!painted) return painted.error();
    const PixelView& p = painted.value().pixels;
    if (!p.first) return Error{"no frame has been drawn yet"};
    image.width = p.width;
    image.height = p.height;
    image.argb.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y) std::copy_n(p.row(y), p.width, image.argb.data() + static_cast<size_t>(y) * p.width);
    png_seq_ = seq;
  }
  auto png = encode_png(image);
  if (!png) return png.error();
  png_ = std::make_shared<const std::vector<uint8_t>>(std::move(png).value());
  return png_;
}

Result<std::shared_ptr<const Picture>> LivePanel::picture(int gauge, uint32_t resource, double sx, double sy,
                                                          int quarters_x, int quarters_y) {
  // Kept by scale to a millionth: the scale a page asks for is its box's over its scene's size.
  const auto steps = [](double scale) { return static_cast<int>(std::lround(scale * 1e6)); };
  if (!(sx >= 1.0 / 16 && sx <= 8 && sy >= 1.0 / 16 && sy <= 8)) return Error{"a scale is from 1/16 to 8"};
  if (quarters_x < 0 || quarters_x > 3 || quarters_y < 0 || quarters_y > 3) return Error{"a shift is 0 to 3 quarters of a pixel"};
  BitmapKey key;
  int generation = 0;
  {
    std::lock_guard frames(frames_mutex_);
    if (gauge == -1) {
      if (shown_background_.empty()) return Error{"the window has no background"};
      key = {shown_background_, kWholeFile};
    } else {
      if (gauge < 0 || static_cast<size_t>(gauge) >= shown_modules_.size())
        return Error{"the window has no gauge " + std::to_string(gauge)};
      if (resource == kWholeFile) return Error{"resource 0 is no bitmap of a gauge"};
      key = {shown_modules_[gauge], resource};
    }
    generation = pictures_;
  }
  const auto kept_as = std::make_tuple(std::to_string(generation) + ":" + key.file, key.resource, steps(sx), steps(sy),
                                       quarters_x * 4 + quarters_y);
  {
    std::lock_guard lock(pictures_mutex_);
    if (auto found = pictures_kept_.find(kept_as); found != pictures_kept_.end()) return found->second;
  }
  Image bitmap;
  {
    std::lock_guard lock(mutex_);
    const Image* image = driver_->bitmap(key);
    if (!image) return Error{"the window has no bitmap " + resource_name(key.resource) + (gauge == -1 ? "" : " in gauge " + std::to_string(gauge))};
    bitmap = *image;
  }
  auto drawn = render_bitmap(bitmap, steps(sx) / 1e6, steps(sy) / 1e6, quarters_x / 4.0, quarters_y / 4.0);
  if (!drawn) return drawn.error();
  auto png = encode_png(drawn.value());
  if (!png) return png.error();
  auto made = std::make_shared<const Picture>(Picture{std::move(png).value(), bitmap.width, bitmap.height});
  std::lock_guard lock(pictures_mutex_);
  if (pictures_bytes_ + made->png.size() > kMostPictureBytes) {
    pictures_kept_.clear();
    pictures_bytes_ = 0;
  }
  pictures_bytes_ += made->png.size();
  pictures_kept_.emplace(kept_as, made);
  return made;
}

std::string LivePanel::keyframe_json() {
  nlohmann::json whole = shown_scene_;
  whole["seq"] = frame_seq_;
  whole["full"] = true;
  whole["pictures"] = pictures_;
  whole["gauges"] = shown_gauges_;
  return whole.dump();
}

struct LivePanel::Snapshot {
  bool stopping = false;
  uint64_t frame_seq = 0, state_version = 0;
  std::vector<std::pair<uint64_t, Text>> deltas, patches;
  Text keyframe, state;
};

void LivePanel::republish() {
  auto made = std::make_shared<Snapshot>();
  made->stopping = stopping_;
  made->frame_seq = frame_seq_;
  made->state_version = state_version_;
  made->deltas.assign(recent_deltas_.begin(), recent_deltas_.end());
  made->patches.assign(recent_patches_.begin(), recent_patches_.end());
  made->keyframe = keyframe_;
  made->state = state_text_;
  {
    std::lock_guard lock(snapshot_mutex_);
    snapshot_ = std::move(made);
  }
  published_.fetch_add(1);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&published_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::shared_ptr<const LivePanel::Snapshot> LivePanel::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

std::vector<StreamEvent> LivePanel::next_events(StreamCursor& cursor, std::chrono::milliseconds wait) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + wait;
  std::shared_ptr<const Snapshot> now;
  const auto news = [&] {
    return !now || now->stopping || now->frame_seq > cursor.frame || now->state_version > cursor.state;
  };
  for (;;) {
    // The count before the snapshot: a snapshot made after it changes it, so the wait below ends.
    const uint32_t seen = published_.load();
    now = snapshot();
    if (news()) break;
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    const timespec timeout{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&published_), FUTEX_WAIT_PRIVATE, seen, &timeout, nullptr, 0);
  }
  std::vector<StreamEvent> events;
  if (!now || now->stopping) return events;
  if (now->frame_seq > cursor.frame) {
    const bool caught_up = cursor.frame != 0 && !now->deltas.empty() && now->deltas.front().first <= cursor.frame + 1;
    if (caught_up) {
      for (const auto& [seq, text] : now->deltas)
        if (seq > cursor.frame) events.push_back({"frame", *text});
    } else if (now->keyframe) {
      events.push_back({"frame", *now->keyframe});
    }
    cursor.frame = now->frame_seq;
  }
  if (now->state_version > cursor.state && now->state) {
    const bool caught_up = cursor.state != 0 && !now->patches.empty() && now->patches.front().first <= cursor.state + 1;
    if (caught_up) {
      for (const auto& [version, text] : now->patches)
        if (version > cursor.state) events.push_back({"state", *text});
    } else {
      events.push_back({"state", *now->state});
    }
    cursor.state = now->state_version;
  }
  return events;
}

}  // namespace pp
