// A panel window running live for the page: a thread steps it at the update rate and publishes
// each frame as what changed in its scene (scene_stream.h); page requests (mouse, settings,
// failures, pause) act on it between frames. Clients only ever read what was published, so a slow
// one never holds the panel back: one that falls behind is sent the whole scene instead of the
// changes it missed, and the whole state instead of its patches. The page draws the scene from
// the bitmaps it asks for once (picture()); the window's own picture (frame_png()) is painted and
// encoded once a frame, when asked for.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <tuple>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host/panel/panel_window.h"

namespace pp {

struct StreamEvent {
  std::string name;   // "frame" (the scene or its changes) or "state" (the state or a patch)
  std::string data;   // JSON
};

// A bitmap of the window drawn for the page at the scale it asked for.
struct Picture {
  std::vector<uint8_t> png;
  int width = 0, height = 0;  // the bitmap's own size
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
using DriverOpener = std::function<Result<std::unique_ptr<PanelWindow>>()>;

class LivePanel {
 public:
  // `panel_file` is the panel.cfg the window was read from: its problems and warnings are said on
  // stderr as every command says them ("panel.cfg:13: ...", "panel.cfg:22: warning: ...").
  // Without `reopen` the panel cannot be restarted.
  LivePanel(std::unique_ptr<PanelWindow> driver, std::filesystem::path panel_file, int rate, DriverOpener reopen = {});
  ~LivePanel();
  LivePanel(const LivePanel&) = delete;
  LivePanel& operator=(const LivePanel&) = delete;

  // Draws the first frame and starts the thread that steps the panel (held still when paused).
  Status start(bool paused = false);
  void stop();
  // From any thread, when panelhost itself is about to end the engine (Ctrl-C): what the engine's
  // end brings is no news, so nothing more is said on stderr.
  void ending() { ending_ = true; }
  // How long the engine may take over one frame or request before it counts as stuck (a module
  // call may take up to its time limit before the engine stops the gauge itself). Before start().
  void set_stuck_after(std::chrono::milliseconds limit) { stuck_after_ = limit; }
  // How many times a minute the panel opens a dead or stuck engine again by itself (0: never, only
  // restart() does). Before start().
  void set_automatic_restarts(int most_a_minute) { most_automatic_ = most_a_minute; }

  // What the page asks. Errors are the client's (bad names, values out of range), or the engine's:
  // no request waits on an engine that has not answered for more than kRequestWait. Then the
  // state is the last one published, with the engine's problem as its engine_failure, and every
  // other request is refused with that problem.
  //
  // An engine that died or is stuck is opened again by the panel itself (restart(), said in the
  // problems), at most kMostAutomaticRestarts times a minute (set_automatic_restarts); after that
  // it waits for restart().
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
  std::vector<WindowReading> readings();
  std::vector<WindowFailure> failures();
  // The window's picture as PNG, painted and encoded once for each frame however many ask.
  Result<std::shared_ptr<const std::vector<uint8_t>>> frame_png();
  // A bitmap the scene names: resource `resource` of gauge `gauge` (its place in the window), or
  // the background for gauge -1, scaled by `sx` and `sy` (each within [1/16, 8]) and shifted by
  // quarters of a pixel (render_bitmap). Kept once drawn.
  Result<std::shared_ptr<const Picture>> picture(int gauge, uint32_t resource, double sx, double sy, int quarters_x = 0,
                                                 int quarters_y = 0);
  // What a heartbeat tells the page: the frames run and shown.
  std::string heartbeat() const;
  // The aircraft as it stands, as a scenario file that `panelhost play` starts from.
  std::string scenario();

  // The events a client has not seen yet, waiting up to `wait` for one. Empty when there is none
  // or the panel is stopping.
  std::vector<StreamEvent> next_events(StreamCursor& cursor, std::chrono::milliseconds wait);
  bool stopping() const;

  static constexpr std::chrono::milliseconds kRequestWait{150};
  static constexpr int kMostAutomaticRestarts = 3;

 private:
  // mutex_ held for work with the driver, marking since when, so that a request that finds it held
  // can tell how long the engine has not answered. A request's hold waits at most kRequestWait.
  class Held {
   public:
    enum Wait { kAlways, kAtMost };
    Held(LivePanel& panel, Wait wait);
    ~Held();
    explicit operator bool() const { return lock_.owns_lock(); }
    // The engine answered while the hold goes on: it counts as held from now.
    void answered();

   private:
    LivePanel& panel_;
    std::unique_lock<std::timed_mutex> lock_;
  };
  // "the gauge engine has not answered for 7 s" once it has been held longer than a frame, else empty.
  std::string unanswered() const;
  Error busy() const;
  double held_seconds() const;  // since mutex_ was taken, 0 while it is free
  void watch();  // the thread that opens a dead or stuck engine again
  void run();
  Result<nlohmann::json> open_again(bool layout_changed, const std::string& automatic_reason = {});
  // Steps the panel by `seconds` (`frames` times over), renders and publishes the frame it comes to;
  // returns its number. Needs mutex_.
  uint64_t produce_frame(double seconds, int frames = 1);
  void note_state_changed();  // needs mutex_
  // Publishes the state when it changed in more than its frame count, or always when `forced`.
  void publish_state(nlohmann::json state, bool forced);  // needs frames_mutex_
  void publish_scene(const PanelScene& scene);            // needs frames_mutex_
  void note_problem(const std::string& message);
  void tell_once(const std::string& message);      // on stderr, the first time
  void tell_notes(const std::vector<WindowNote>& notes);  // each on stderr as FILE:LINE: text, once
  void say_once(const std::string& line);
  void tell_warnings();                            // the window's warnings, each once; needs mutex_
  nlohmann::json state_json();  // needs mutex_
  std::string keyframe_json();  // needs frames_mutex_
  // What the streams read, made anew after each change: one copy of a pointer for each of them, so
  // that hundreds of streams woken at each frame do not queue for frames_mutex_.
  struct Snapshot;
  void republish();             // needs frames_mutex_
  std::shared_ptr<const Snapshot> snapshot() const;

  std::unique_ptr<PanelWindow> driver_;  // replaced only by a restart, under both mutexes
  const std::filesystem::path panel_file_;
  const int rate_;
  const DriverOpener reopen_;
  int width_ = 0, height_ = 0;       // the window's pixels, under mutex_ (a new layout may change them)

  std::mutex restart_mutex_;          // one restart at a time
  std::timed_mutex mutex_;            // the driver, the settings below and the logs
  int restarts_ = 0;
  bool whole_scene_ = false;          // the next frame sends the whole scene (a new engine's)
  bool paused_ = false;
  double speed_ = 1.0;
  std::atomic<uint64_t> frames_run_{0};  // atomic: watch() reads it while a stuck frame holds mutex_
  std::deque<LogLine> key_events_, calls_;
  std::mutex problems_mutex_;          // problems_ and told_, which watch() also notes in
  std::vector<std::string> problems_;
  std::set<std::string> told_;         // the problems said on stderr
  bool state_dirty_ = false;           // the page's readings are behind: publish them at the next tick
  bool logs_grew_ = false;             // a log took a line since the state was published

  mutable std::mutex frames_mutex_;   // what clients read
  std::condition_variable frames_changed_;
  uint64_t frame_seq_ = 0;            // the scene's version
  using Text = std::shared_ptr<const std::string>;
  std::deque<std::pair<uint64_t, Text>> recent_deltas_;
  std::vector<nlohmann::json> shown_gauges_;  // the scene as published, gauge by gauge
  nlohmann::json shown_scene_;                // and the rest of it (sizes, background)
  std::vector<std::string> shown_modules_;    // each gauge's module, for the pictures it names
  std::string shown_background_;
  Text keyframe_;
  uint64_t state_version_ = 0;
  nlohmann::json state_;              // as published
  uint64_t state_frame_ = 0;          // and the frame it was published at
  std::deque<std::pair<uint64_t, Text>> recent_patches_;
  Text state_text_;                   // the state whole, as a new client gets it
  uint64_t frames_published_ = 0;     // frames_run_ as the heartbeat says it
  int pictures_ = 0;                  // bumped when the pictures the pages have may be stale
  bool stopping_ = false;

  std::atomic<bool> ending_{false};

  mutable std::mutex snapshot_mutex_;
  std::shared_ptr<const Snapshot> snapshot_;
  std::atomic<uint32_t> published_{0};  // counts snapshots; the streams wait on it

  std::mutex png_mutex_;              // one encoding at a time; the others wait for it
  uint64_t png_seq_ = 0;
  std::shared_ptr<const std::vector<uint8_t>> png_;

  std::mutex pictures_mutex_;
  std::map<std::tuple<std::string, uint32_t, int, int, int>, std::shared_ptr<const Picture>> pictures_kept_;
  size_t pictures_bytes_ = 0;

  std::atomic<int64_t> held_since_{0};  // steady clock nanoseconds; 0 while mutex_ is free
  std::chrono::milliseconds stuck_after_{3000};
  int most_automatic_ = kMostAutomaticRestarts;
  nlohmann::json last_state_;           // the last state_json(), under frames_mutex_
  std::deque<std::chrono::steady_clock::time_point> automatic_restarts_;  // within the last minute; watch() only
  bool automatic_given_up_ = false;     // watch() only; a restart() asked for starts it again
  std::atomic<bool> asked_restart_{false};
  std::thread thread_;
  std::thread watcher_;
};

}  // namespace pp
