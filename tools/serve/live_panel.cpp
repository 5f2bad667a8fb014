#include "tools/serve/live_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

#include "host/aircraft/aircraft_state.h"
#include "host/base/message.h"

namespace pp {

namespace {
constexpr size_t kLogLines = 100;          // each log the page shows keeps its last lines
constexpr size_t kRecentDeltas = 36;       // two seconds of frames a client may catch up on
constexpr uint64_t kStateEveryFrames = 9;  // the readings beside the panel, twice a second

// A line seen again among the last few is counted on its first appearance instead of added: a
// gauge that sends the same event at every update (the carb heat lever) then takes one line, and a
// click between its repeats stays in sight.
constexpr size_t kFoldWithin = 16;

void append_folded(std::deque<LogLine>& log, std::vector<std::string> lines, uint64_t frame) {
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
  }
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
AircraftState state_of(PanelDriver& driver) {
  std::vector<StateValue> values;
  for (const DriverReading& r : driver.readings()) values.push_back({r.name, r.value});
  std::vector<uint32_t> failures;
  for (const DriverFailure& f : driver.failures()) {
    if (f.active) failures.push_back(f.key);
  }
  return aircraft_state(values, std::move(failures));
}

nlohmann::json frame_json(uint64_t seq, bool full, int width, int height, const std::vector<FrameTile>& tiles) {
  nlohmann::json out = {{"seq", seq}, {"full", full}, {"width", width}, {"height", height}};
  out["tiles"] = nlohmann::json::array();
  for (const FrameTile& t : tiles)
    out["tiles"].push_back({{"x", t.x}, {"y", t.y}, {"w", t.width}, {"h", t.height}, {t.raw ? "rgba" : "png", base64(t.bytes)}});
  return out;
}
}  // namespace

LivePanel::LivePanel(std::unique_ptr<PanelDriver> driver, int rate, DriverOpener reopen)
    : driver_(std::move(driver)), rate_(rate), reopen_(std::move(reopen)), shown_(std::make_shared<RenderedImage>()) {}

LivePanel::~LivePanel() { stop(); }

Status LivePanel::start(bool paused) {
  std::lock_guard lock(mutex_);
  paused_ = paused;
  auto first = driver_->paint();
  if (!first) return first.error();
  width_ = first.value().pixels.width;
  height_ = first.value().pixels.height;
  produce_frame(paused ? 0.0 : speed_ / rate_);  // a frame like every other, as panelhost panel runs them
  thread_ = std::thread([this] { run(); });
  return ok_status();
}

void LivePanel::stop() {
  {
    std::lock_guard lock(frames_mutex_);
    stopping_ = true;
  }
  frames_changed_.notify_all();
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
  for (;;) {
    {
      std::unique_lock lock(frames_mutex_);
      if (frames_changed_.wait_until(lock, deadline, [this] { return stopping_; })) return;
    }
    {
      std::lock_guard lock(mutex_);
      if (!paused_) produce_frame(speed_ / rate_);
      else if (state_dirty_) note_state_changed();
    }
    deadline += period;
    if (const auto now = clock::now(); deadline < now) deadline = now + period;
  }
}

void LivePanel::note_problem(const std::string& message) {
  tell_once(message);
  if (problems_.empty() || problems_.back() != message) problems_.push_back(message);
  if (problems_.size() > kLogLines) problems_.erase(problems_.begin());
}

// What the page shows under the panel is also said where serve was started, once each.
void LivePanel::tell_once(const std::string& message) {
  if (ending_) return;
  if (told_.size() >= kLogLines) told_.clear();
  if (told_.insert(message).second) std::fprintf(stderr, "panelhost: %s\n", message.c_str());
}

uint64_t LivePanel::produce_frame(double seconds) {
  if (Status stepped = driver_->step(seconds); !stepped) note_problem(stepped.error().message);
  for (const WindowNote& p : driver_->problems()) tell_once(window_note_text(p));
  ++frames_run_;
  std::vector<std::string> key_events;
  for (const KeyEvent& e : driver_->take_key_events()) key_events.push_back(key_event_text(e));
  append_folded(key_events_, std::move(key_events), frames_run_);
  append_folded(calls_, driver_->take_service_calls(), frames_run_);

  // The driver repaints what changed; of that, the tiles whose pixels differ go to the pages.
  std::vector<FrameTile> tiles;
  auto painted = driver_->paint();
  if (!painted) note_problem(painted.error().message);
  if (painted && painted.value().pixels.first) {
    std::lock_guard lock(frames_mutex_);
    // The picture is changed in place unless someone outside this lock still reads it.
    const long holders = 1 + (published_image_ == shown_ ? 1 : 0);
    if (shown_.use_count() > holders) shown_ = std::make_shared<RenderedImage>(*shown_);
    // A new engine's painter starts over: what it shows is compared with the pages' picture whole.
    const std::vector<PanelBox> everything = {{0, 0, width_, height_}};
    tiles = take_changed_tiles(*shown_, painted.value().pixels,
                               compare_everything_ ? everything : painted.value().changed);
    compare_everything_ = false;
  }
  size_t pixels = 0;
  for (const FrameTile& t : tiles) pixels += static_cast<size_t>(t.width) * t.height;
  for (FrameTile& t : tiles) {
    t.raw = pixels <= kMostRawPixels;
    (void)encode_tile(*shown_, t);
  }

  const bool state_due = state_dirty_ || frames_run_ % kStateEveryFrames == 0;
  std::string state_text = state_due ? state_json().dump() : std::string();
  std::lock_guard lock(frames_mutex_);
  if (!tiles.empty() || (frame_seq_ == 0 && shown_->width > 0)) {
    ++frame_seq_;
    recent_deltas_.emplace_back(frame_seq_, frame_json(frame_seq_, false, width_, height_, tiles).dump());
    if (recent_deltas_.size() > kRecentDeltas) recent_deltas_.pop_front();
    published_image_ = shown_;
  }
  if (state_due) {
    state_text_ = std::move(state_text);
    ++state_version_;
    state_dirty_ = false;
  }
  frames_changed_.notify_all();
  return frame_seq_;
}

void LivePanel::note_state_changed() {
  std::string text = state_json().dump();
  state_dirty_ = false;
  std::lock_guard lock(frames_mutex_);
  state_text_ = std::move(text);
  ++state_version_;
  frames_changed_.notify_all();
}

nlohmann::json LivePanel::state_json() {
  nlohmann::json readings = nlohmann::json::array();
  for (const DriverReading& r : driver_->readings()) {
    readings.push_back({{"name", r.name}, {"unit", r.unit}, {"description", r.description},
                        {"value", std::isfinite(r.value) ? nlohmann::json(r.value) : nlohmann::json(nullptr)},
                        {"min", r.min}, {"max", r.max}, {"step", r.step}, {"settable", r.settable}});
  }
  nlohmann::json failures = nlohmann::json::array();
  for (const DriverFailure& f : driver_->failures())
    failures.push_back({{"key", f.key}, {"name", f.name}, {"active", f.active}});
  nlohmann::json gauges = nlohmann::json::array();
  for (const DriverGauge& g : driver_->gauges()) {
    gauges.push_back({{"gauge", g.gauge}, {"path", g.path}, {"x", g.x}, {"y", g.y}, {"width", g.width},
                      {"height", g.height}, {"source_width", g.source_width}, {"source_height", g.source_height},
                      {"stopped", g.stopped}, {"line", g.line}});
  }
  uint64_t shown_frame = 0;
  {
    std::lock_guard lock(frames_mutex_);
    shown_frame = frame_seq_;
  }
  std::vector<std::string> problems = problems_;
  for (const WindowNote& p : driver_->problems()) problems.push_back(window_note_text(p));
  std::vector<std::string> warnings;
  for (const WindowNote& w : driver_->warnings()) warnings.push_back(window_note_text(w));
  return {{"engine", driver_->engine()}, {"aircraft", driver_->aircraft()}, {"title", driver_->title()}, {"rate", rate_},
          {"paused", paused_}, {"speed", speed_}, {"frame", frames_run_}, {"shown_frame", shown_frame},
          {"width", width_}, {"height", height_}, {"gauges", std::move(gauges)}, {"readings", std::move(readings)},
          {"failures", std::move(failures)}, {"engine_failure", driver_->failure()},
          {"restartable", static_cast<bool>(reopen_)}, {"restarts", restarts_},
          {"key_events", log_text(key_events_)}, {"calls", log_text(calls_)}, {"problems", std::move(problems)},
          {"warnings", std::move(warnings)}};
}

nlohmann::json LivePanel::state() {
  std::lock_guard lock(mutex_);
  return state_json();
}

Result<nlohmann::json> LivePanel::mouse(MouseAction action, int x, int y) {
  const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
  if (action == MouseAction::kPress && !inside)
    return Error{"the point (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the panel (" +
                 std::to_string(width_) + "x" + std::to_string(height_) + ")"};
  // The page keeps the pointer while the button is held, so a drag may leave the panel: its moves
  // still go to the gauge that was pressed, held within one panel size beyond its edges.
  x = std::clamp(x, -width_, 2 * width_ - 1);
  y = std::clamp(y, -height_, 2 * height_ - 1);
  std::lock_guard lock(mutex_);
  auto outcome = driver_->mouse(action, x, y);
  if (!outcome) return outcome.error();
  // The click's effect is drawn at once, not at the next tick: the gauges update with no time passing.
  // The readings beside the panel follow with the next tick, so the answer is not held for them.
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  return nlohmann::json{{"frame", frame}, {"gauge", outcome.value().gauge}, {"area", outcome.value().area}};
}

nlohmann::json LivePanel::hover(int x, int y) {
  std::lock_guard lock(mutex_);
  const DriverHover h = driver_->hover(x, y);
  return {{"gauge", h.gauge}, {"area", h.area}, {"cursor", h.cursor}, {"help", h.help}};
}

Result<nlohmann::json> LivePanel::set(const std::string& name, double value) {
  std::lock_guard lock(mutex_);
  if (Status s = driver_->set(name, value); !s) return s.error();
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  return nlohmann::json{{"frame", frame}};
}

Result<nlohmann::json> LivePanel::set_failure(uint32_t key, bool active) {
  std::lock_guard lock(mutex_);
  if (Status s = driver_->set_failure(key, active); !s) return s.error();
  const uint64_t frame = produce_frame(0.0);
  state_dirty_ = true;
  return nlohmann::json{{"frame", frame}};
}

Result<nlohmann::json> LivePanel::control(std::optional<bool> paused, std::optional<double> speed, int steps) {
  std::lock_guard lock(mutex_);
  if (paused) paused_ = *paused;
  if (speed) speed_ = *speed;
  for (int i = 0; i < steps; ++i) produce_frame(speed_ / rate_);
  note_state_changed();
  return state_json();
}

Result<nlohmann::json> LivePanel::restart() { return open_again(false); }

Result<nlohmann::json> LivePanel::relayout() { return open_again(true); }

Result<nlohmann::json> LivePanel::open_again(bool layout_changed) {
  if (!reopen_) return Error{"this panel cannot be opened again"};
  std::unique_lock one_restart(restart_mutex_, std::try_to_lock);
  if (!one_restart) return Error{"the window is being opened again already"};
  // The old engine runs the panel while the new one opens, which may take a while in the stand-in.
  auto opened = reopen_();
  std::unique_ptr<PanelDriver> fresh = opened ? std::move(opened).value() : nullptr;
  std::string refused = opened ? std::string() : opened.error().message;
  if (fresh) {
    auto first = fresh->paint();
    if (!first) refused = first.error().message;
    else if (first.value().pixels.width != width_ || first.value().pixels.height != height_)
      refused = "the window is now " + std::to_string(first.value().pixels.width) + "x" +
                std::to_string(first.value().pixels.height) + " pixels, not " + std::to_string(width_) + "x" +
                std::to_string(height_) + " as served: start panelhost serve again";
  }

  std::unique_ptr<PanelDriver> old;  // ended after the lock below is let go: a worker may take a while to close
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
  const std::string why = driver_->failure();
  old = std::exchange(driver_, std::move(fresh));
  if (!layout_changed) ++restarts_;
  told_.clear();  // what the new engine runs into is news, even when the old one said the same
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
                 std::to_string(restarts_) + ")" + (why.empty() ? std::string() : " after: " + why) +
                 "; the aircraft (engine, battery, controls, readings) and the failures set back as they were" +
                 (not_set_back.empty() ? std::string() : ", but for " + not_set_back));
  else if (!not_set_back.empty())
    note_problem("the new layout runs, but " + not_set_back + " could not be set back as it was");
  compare_everything_ = true;
  produce_frame(0.0);
  note_state_changed();
  return state_json();
}

std::string LivePanel::engine_failure() {
  std::lock_guard lock(mutex_);
  return driver_->failure();
}

std::vector<DriverReading> LivePanel::readings() {
  std::lock_guard lock(mutex_);
  return driver_->readings();
}

std::vector<DriverFailure> LivePanel::failures() {
  std::lock_guard lock(mutex_);
  return driver_->failures();
}

std::string LivePanel::scenario() {
  std::lock_guard lock(mutex_);
  return state_scenario_text(state_of(*driver_), "The live panel's aircraft at frame " + std::to_string(frames_run_) +
                                                     " (" + driver_->title() + "), saved by panelhost serve.");
}

Result<std::vector<uint8_t>> LivePanel::frame_png() {
  std::shared_ptr<const RenderedImage> image;
  {
    std::lock_guard lock(frames_mutex_);
    image = published_image_;
  }
  if (!image) return Error{"no frame has been drawn yet"};
  return encode_png(*image);
}

std::string LivePanel::keyframe_json() {
  if (keyframe_seq_ != frame_seq_ || keyframe_.empty()) {
    std::vector<FrameTile> whole = {{0, 0, width_, height_, {}}};
    if (published_image_) (void)encode_tile(*published_image_, whole[0]);
    else whole.clear();
    keyframe_ = frame_json(frame_seq_, true, width_, height_, whole).dump();
    keyframe_seq_ = frame_seq_;
  }
  return keyframe_;
}

std::vector<StreamEvent> LivePanel::next_events(StreamCursor& cursor, std::chrono::milliseconds wait) {
  std::unique_lock lock(frames_mutex_);
  frames_changed_.wait_for(lock, wait, [&] {
    return stopping_ || frame_seq_ > cursor.frame || state_version_ > cursor.state;
  });
  std::vector<StreamEvent> events;
  if (stopping_) return events;
  if (frame_seq_ > cursor.frame) {
    const bool caught_up = cursor.frame != 0 && !recent_deltas_.empty() &&
                           recent_deltas_.front().first <= cursor.frame + 1;
    if (caught_up) {
      for (const auto& [seq, text] : recent_deltas_)
        if (seq > cursor.frame) events.push_back({"frame", text});
    } else {
      events.push_back({"frame", keyframe_json()});
    }
    cursor.frame = frame_seq_;
  }
  if (state_version_ > cursor.state && !state_text_.empty()) {
    events.push_back({"state", state_text_});
    cursor.state = state_version_;
  }
  return events;
}

}  // namespace pp
