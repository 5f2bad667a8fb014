// A window run in the 32-bit stand-in: one window worker (panelhost32 window-worker under
// qemu-i386) for the whole session, the one way every command starts the stand-in, started here and spoken to over its stdin and stdout
// (worker_protocol.h). Module code runs only there; this side paints the scenes it hands back, from
// bitmaps it reads from the same module files.
//
// The worker is contained as every stand-in is (contained_child.h), and each answer has a deadline:
// the time one call into module code may take, plus a margin for the emulator (longer for opening
// the window). A worker that misses a deadline, answers out of turn, dies or exits is killed with
// its group and named in the error, with the module routine it was in; after that the driver keeps
// the last picture and answers every command with that error at once, so the page goes on serving.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/loading/module_call.h"
#include "host/base/result.h"
#include "host/panel/panel_window.h"
#include "host/panel/window_session.h"
#include "tools/standin/contained_child.h"
#include "tools/standin/worker_protocol.h"

namespace pp {

// A folder the worker sees as a drive letter (the Wine engine's), so that the paths it sends back
// ("D:\\SARN.RPM.gau") are read here as this system's.
struct WorkerDrive {
  std::string prefix;  // "D:\\"
  std::string folder;  // on this system, ending in '/'
  std::string shown;   // the folder as the user named it ("." for the working folder), for messages
};

struct StandinWindow {
  std::vector<std::string> command;  // what starts the worker: runner (if any), panelhost32, its arguments
  std::string name;                  // for errors: "the 32-bit stand-in (window 0 of panel.cfg)"
  std::string engine = "standin";    // what engine() says: "standin" or "wine"
  double frames_per_second = WindowSession::kDefaultFramesPerSecond;  // the window's rate, as the worker is told it
  Confinement confinement = Confinement::kSandbox;
  std::vector<WorkerDrive> drives{}; // how the worker's paths map to this system's; none: the same
  double time_limit = kDefaultTimeLimitSeconds;  // seconds one call into module code may take
  std::chrono::milliseconds answer_margin{5000};
  std::chrono::milliseconds startup_margin{30000};
};

// The command that starts panelhost32's window worker, through `runner` unless it is empty.
std::vector<std::string> window_worker_command(const std::string& runner, const std::string& standin,
                                               const std::string& panel_path, int window,
                                               const std::string& gauges_dir, int rate, double time_limit);

class StandinDriver : public PanelWindow {
 public:
  // Starts the worker and waits for the window to be open.
  static Result<std::unique_ptr<StandinDriver>> start(const StandinWindow& window, std::string title);
  ~StandinDriver() override;

  // The worker's process (and process group) while it runs, 0 after.
  pid_t worker() const;
  // Command lines sent to the worker so far: each one exchange, answered once.
  uint64_t exchanges() const;

  std::string engine() const override;
  std::string title() const override { return title_; }
  double frames_per_second() const override;
  Status step(double seconds) override;
  Status step_frames(double seconds, int frames) override;
  Status advance(double seconds) override;
  Status run_for(double seconds) override;
  Result<PanelScene> scene() override;
  Result<PaintedWindow> paint() override;
  const Image* bitmap(const BitmapKey& key) override;
  Result<WindowMouse> mouse(MouseAction action, int x, int y) override;
  Status queue_mouse(MouseAction action, int x, int y) override;
  std::vector<WindowMouse> take_mouse_outcomes() override;
  WindowHover hover(int x, int y) override;
  std::vector<RunningGauge> gauges() override;
  std::vector<WindowReading> readings() override;
  Status set(const std::string& name, double value) override;
  Status apply_setting(const std::string& setting) override;
  Status queue_setting(const std::string& setting) override;
  std::optional<SettingRefusal> take_setting_refusal() override;
  Status send_key_event(KeyEvent event) override;
  std::vector<WindowFailure> failures() override;
  Status set_failure(uint32_t key, bool active) override;
  std::vector<KeyEvent> take_key_events() override;
  std::vector<std::string> take_service_calls() override;
  std::vector<WindowNote> problems() override;
  std::vector<WindowNote> warnings() override;
  std::string failure() const override;
  void abandon() override;

 private:
  struct Worker;
  struct Answer;
  StandinDriver(const StandinWindow& window, std::string title);
  // Sends what waits and then the command, if any, in one line, and takes in what changed: the
  // outcomes of the mouse commands that waited among them, and which queued setting was refused.
  // The answer, its refusal not looked at.
  Result<WorkerAnswer> exchange(std::optional<WorkerCommand> command);
  // The same with the command's refusal, or one kept from a look, as an error.
  Result<WorkerAnswer> call(WorkerCommand command);
  Status send(const WorkerCommand& command);
  // Keeps a command that cannot be refused for the next one sent (a mouse command's outcome
  // `wanted` or not), or a setting whose refusal is `wanted` later, by its number; sends what waits
  // when it grows past its bounds.
  Status defer(WorkerCommand command, bool wanted = false);
  Status flush();
  // Before a look at what the worker said: what waits is sent; a refusal is kept for the next
  // command to answer with.
  void flush_for_a_look();
  // Takes in what the answer says changed; an answer that does not fit what is held here fails the
  // worker.
  Status take(Answer& answer);

  std::string title_;
  std::unique_ptr<Worker> worker_;
  std::vector<RunningGauge> gauges_;
  std::vector<WindowReading> readings_;
  std::vector<WindowFailure> failures_;
  std::vector<WindowNote> problems_, warnings_;
  std::vector<KeyEvent> key_events_;
  std::vector<std::string> calls_;
  std::vector<WorkerCommand> pending_;  // sent with the next command that needs an answer
  std::vector<bool> pending_mice_;      // for each mouse command of them, whether its outcome is wanted
  std::vector<WindowMouse> mouse_outcomes_;  // of queue_mouse(), not taken yet
  // Each setting of queue_setting() among the waiting commands: its place there and its number.
  std::vector<std::pair<size_t, uint64_t>> pending_settings_;
  uint64_t settings_queued_ = 0, settings_taken_ = 0;  // numbers: all queued, and the first since the last take
  std::optional<SettingRefusal> setting_refusal_;
  size_t pending_bytes_ = 0;
  std::string deferred_error_;
};

}  // namespace pp
