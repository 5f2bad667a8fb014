// A panel window running live for the page: a thread steps it at the update rate and publishes
// each frame as the tiles that changed; page requests (mouse, settings, failures, pause) act on
// it between frames. Clients only ever read published frames, so a slow one never holds the
// panel back: one that falls behind is sent a whole frame instead of the tiles it missed.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/serve/frame_tiles.h"
#include "tools/engine/panel_driver.h"

namespace pp {

struct StreamEvent {
  std::string name;   // "frame" or "state"
  std::string data;   // JSON
};

// A line of a log the page shows, with how often it came again since.
struct LogLine {
  std::string text;
  uint64_t first_frame = 0, last_frame = 0;
  uint64_t count = 1;
};

// Where one client's event stream stands.
struct StreamCursor {
  uint64_t frame = 0;
  uint64_t state = 0;
};

// Opens the window again in a fresh engine, for a restart.
using DriverOpener = std::function<Result<std::unique_ptr<PanelDriver>>()>;

class LivePanel {
 public:
  // Without `reopen` the panel cannot be restarted.
  LivePanel(std::unique_ptr<PanelDriver> driver, int rate, DriverOpener reopen = {});
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // Draws the first frame and starts the thread that steps the panel (held still when paused).
  Status start(bool paused = false);
  void stop();
  // From any thread, when panelhost itself is about to end the engine (Ctrl-C): what the engine's
  // end brings is no news, so nothing more is said on stderr.
  void ending() { ending_ = true; }

  // What the page asks. Errors are the client's (bad names, values out of range).
  nlohmann::json state();
  Result<nlohmann::json> mouse(MouseAction action, int x, int y);
  nlohmann::json hover(int x, int y);
  Result<nlohmann::json> set(const std::string& name, double value);
  Result<nlohmann::json> set_failure(uint32_t key, bool active);
  Result<nlohmann::json> control(std::optional<bool> paused, std::optional<double> speed, int steps);
  // Opens the window again in a fresh engine and sets every settable reading and input and every
  // active failure back as they were; the engine that ran it (dead, stuck or well) is ended. The
  // panel goes on with the old engine while the new one opens, and keeps it when that fails.
  Result<nlohmann::json> restart();
  // The same after the panel's layout was edited: the window opened again with the new layout, said
  // in the log as a layout change and not counted as a restart.
  Result<nlohmann::json> relayout();
  // Why the engine no longer runs the window (it died or missed a deadline); empty while it does.
  std::string engine_failure();
  std::vector<DriverReading> readings();
  std::vector<DriverFailure> failures();
  Result<std::vector<uint8_t>> frame_png();
  // The aircraft as it stands, as a scenario file that `panelhost play` starts from.
  std::string scenario();

  // The events a client has not seen yet, waiting up to `wait` for one. Empty when there is none
  // or the panel is stopping.
  std::vector<StreamEvent> next_events(StreamCursor& cursor, std::chrono::milliseconds wait);
  bool stopping() const;

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  void run();
  Result<nlohmann::json> open_again(bool layout_changed);
  // Steps the panel by `seconds`, renders and publishes the frame; returns its number. Needs mutex_.
  uint64_t produce_frame(double seconds);
  void note_state_changed();  // needs mutex_
  void note_problem(const std::string& message);  // needs mutex_
  void tell_once(const std::string& message);      // on stderr, the first time; needs mutex_
  nlohmann::json state_json();  // needs mutex_
  std::string keyframe_json(); // needs frames_mutex_

  std::unique_ptr<PanelDriver> driver_;  // replaced only by a restart, under both mutexes
  const int rate_;
  const DriverOpener reopen_;
  int width_ = 0, height_ = 0;

  std::mutex restart_mutex_;          // one restart at a time
  std::timed_mutex mutex_;            // the driver, the settings below and the logs
  int restarts_ = 0;
  bool compare_everything_ = false;   // the next frame looks at every pixel (a new engine's picture)
  bool paused_ = false;
  double speed_ = 1.0;
  uint64_t frames_run_ = 0;
  std::deque<LogLine> key_events_, calls_;
  std::vector<std::string> problems_;
  std::set<std::string> told_;         // the problems said on stderr
  bool state_dirty_ = false;           // the page's readings are behind: publish them at the next tick
  std::shared_ptr<RenderedImage> shown_;  // what the pages have; changed in place under frames_mutex_

  mutable std::mutex frames_mutex_;   // what clients read
  std::condition_variable frames_changed_;
  uint64_t frame_seq_ = 0;
  std::deque<std::pair<uint64_t, std::string>> recent_deltas_;
  std::shared_ptr<const RenderedImage> published_image_;
  uint64_t keyframe_seq_ = 0;
  std::string keyframe_;
  uint64_t state_version_ = 0;
  std::string state_text_;
  bool stopping_ = false;

  std::atomic<bool> ending_{false};
  std::thread thread_;
};

}  // namespace pp
