// The stand-in for the simulator's panel system: loads gauge modules, serves their panel service
// calls, keeps their element trees and mouse lists, and drives them through their life
// (install, initialize, update/generate/draw, kill) as the simulator would.
//
// Everything a module hands over is checked before it is used; a module that breaks the contract
// gets an error naming the module and the fault, is stopped, and the other modules carry on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame/gauge_records.h"
#include "host/services/element_state.h"
#include "host/loading/loaded_module.h"
#include "host/loading/module_call.h"
#include "host/base/result.h"
#include "host/aircraft/aircraft.h"
#include "host/aircraft/builtin_aircraft.h"
#include "host/aircraft/variables.h"

namespace pp {

using GaugeId = int;

// One panel service call a module made, in the order made.
struct ServiceCall {
  GaugeId gauge;
  int slot;
  std::string text;  // e.g. "LookupVar(var 154)"
};

struct Hover {
  bool over_gauge = false;          // over the gauge's pixels or one of its areas
  int area = -1;                   // index in the mouse list of the area under the point, or -1
  MouseCursor cursor = kCursorNone;
  uint32_t help_id = 0;            // the area's, else the gauge's
};

struct MouseOutcome {
  int area = -1;                   // index of the area that took the event, or -1 for none
  bool key_event_sent = false;     // the area's own key event, sent by the host
  bool handler_called = false;
  int32_t handler_result = 0;
};

class PanelHost {
 public:
  PanelHost();
  ~PanelHost();
  PanelHost(const PanelHost&) = delete;
  PanelHost& operator=(const PanelHost&) = delete;

  // How long one call into a module may run (seconds) before the gauge is stopped.
  void set_time_limit(double seconds) { time_limit_ = seconds; }
  double time_limit() const { return time_limit_; }

  // Loading: checks Linkage and its one header, fills ImportTable, starts the module.
  Result<GaugeId> load(std::unique_ptr<LoadedModule> module);
  Status unload(GaugeId gauge);

  // The gauge routines, called as the simulator would call them.
  Status query(GaugeId gauge);
  Status install(GaugeId gauge);
  Status initialize(GaugeId gauge);
  Status update(GaugeId gauge);
  Status generate(GaugeId gauge, uint32_t phase);
  Status draw(GaugeId gauge);
  Status kill(GaugeId gauge);
  // query, install and initialize: a gauge ready for its first update.
  Status start(GaugeId gauge);
  // update, generate (phase 0) and draw, as one simulator frame.
  Status frame(GaugeId gauge);

  // Mouse input at a point in gauge pixels (origin at the gauge's top-left), to the first area
  // under the point that takes the event.
  Result<MouseOutcome> mouse(GaugeId gauge, PixPoint point, uint32_t mouse_flags);

  // The pointer with the button held. A press clicks as mouse() does and captures the first area
  // under the point that takes drags; every drag until release() goes to that area, wherever the
  // pointer is (still measured from the gauge's top-left, held within one gauge size beyond its
  // edges), as the simulator's own levers expect when they are pulled past the end of their
  // travel. Drags with nothing captured go to the area under the point, as mouse() does.
  Result<MouseOutcome> press(GaugeId gauge, PixPoint point);
  // Captures without a click: a drag that begins here.
  void capture(GaugeId gauge, PixPoint point);
  Result<MouseOutcome> drag(GaugeId gauge, PixPoint point);
  void release();
  // The area a held button's drags go to, or -1.
  int captured_area(GaugeId gauge) const;
  Hover hover(GaugeId gauge, PixPoint point) const;

  // Simulator state.
  Variables& variables() { return variables_; }
  // The most recent key events and service calls, oldest first. Both logs keep at least the last
  // kLogKept entries and at most twice that, so a panel can run for hours in flat memory; the
  // *_dropped() counts say how many earlier ones are gone (entry i of the log is number
  // dropped + i of all that happened).
  static constexpr size_t kLogKept = size_t{1} << 16;
  const std::vector<KeyEvent>& key_events() const { return key_events_; }
  size_t key_events_dropped() const { return key_events_dropped_; }
  // Logged, and handed to the aircraft.
  void send_key_event(KeyEvent event);
  // Steps the aircraft (gear travel, engine, fuel) by simulated time; frames do not.
  void advance(double seconds) { source_->advance(seconds); }
  // The aircraft: what gets the key events and the time, and is read and set; the built-in model
  // (over variables()) unless another source was set.
  AircraftSource& aircraft_source() { return *source_; }
  const AircraftSource& aircraft_source() const { return *source_; }
  // Another source, made from the built-in model over the same variables (for what the source
  // leaves out); a maker that returns null puts the built-in model back.
  using AircraftSourceMaker = std::function<std::unique_ptr<AircraftSource>(Aircraft& builtin)>;
  void set_aircraft_source(const AircraftSourceMaker& make) {
    std::unique_ptr<AircraftSource> source = make(aircraft_);
    source_ = source ? std::move(source) : std::make_unique<BuiltinAircraft>(aircraft_);
  }
  void set_failure(uint32_t key, bool active);
  const std::set<uint32_t>& active_failures() const { return failures_; }

  // What the modules did and what they show.
  const std::vector<ServiceCall>& calls() const { return calls_; }
  size_t calls_dropped() const { return calls_dropped_; }
  std::vector<std::string> call_texts(GaugeId gauge) const;
  void clear_log();
  GaugeHeader& header(GaugeId gauge) const;
  std::string gauge_name(GaugeId gauge) const;
  LoadedModule& module(GaugeId gauge) const;
  const std::vector<ElementState>& elements(GaugeId gauge) const;
  const ElementState* element(GaugeId gauge, const ElementHeader* element) const;
  const Image* image(GaugeId gauge, uint32_t resource) const;
  const MouseRect* mouse_list(GaugeId gauge) const;
  bool mouse_registered(GaugeId gauge) const;
  PixPoint gauge_size(GaugeId gauge) const;
  PixPoint background_offset(GaugeId gauge) const;
  // Names a binding to an unregistered variable name made, for diagnostics.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  struct Gauge;
  friend struct PanelServiceCalls;

  Gauge& gauge(GaugeId id) const;
  Status check_usable(GaugeId id) const;
  // Runs module code of `g` through the module-call layer; errors read "ROUTINE: fault" (the
  // public routines add the file name). A failure stops the gauge.
  Result<RoutineReturn> call(Gauge& g, const std::string& routine, const RoutineCall& call);
  Status call_gauge_routine(GaugeId id, const char* routine, const void* address, RoutineShape shape,
                            uint32_t argument = 0);
  // The fault of a module whose code is running, as the error its service returns.
  Error fault(Gauge& g, const std::string& text);
  Gauge& active_gauge();

  // Panel services (panel_services_table.cpp dispatches the module's calls here). Each returns
  // a failed status for a module that broke the contract; only the wrapper facing the module
  // leaves the module's code.
  void log(int slot, std::string text);
  Status element_list_query(ElementHeader* e);
  Status element_list_install(ElementHeader* e, uint32_t handle);
  Status element_list_initialize(ElementHeader* e);
  Status element_list_update(ElementHeader* e);
  Status element_list_generate(ElementHeader* e, uint32_t phase);
  Status element_list_plot(ElementHeader* e);
  Status element_list_kill(ElementHeader* e);
  Status mouse_list_install(MouseRect* list, GaugeHeader* header, PixPoint* size);
  Status mouse_list_register(MouseRect* list, GaugeHeader* header);
  Status mouse_list_unregister(MouseRect* list, GaugeHeader* header);
  Status trigger_key_event(uint32_t event, int32_t value);
  Status initialize_var(ModuleVar* var);
  Status initialize_var_by_name(ModuleVar* var, const char* name);
  Status lookup_var(ModuleVar* var);
  Status unserved_slot(int slot);

  std::string describe(Gauge& g, const ElementHeader* e) const;
  std::string describe(const ModuleVar* var) const;
  Status check_gauge_owns(Gauge& g, const void* p, size_t size, const std::string& what);
  void fetch(ModuleVar& var);
  Status update_element(Gauge& g, size_t index);
  // Sends the area's key event or calls its handler with the point.
  Result<MouseOutcome> deliver(Gauge& g, int area, PixPoint point, uint32_t mouse_flags);

  // The area a press captured: its gauge, its index and the list it is in (a gauge that installs
  // another list, or stops, loses the capture).
  struct Capture {
    GaugeId gauge = -1;
    int area = -1;
    const MouseRect* list = nullptr;
  };
  Capture capture_;

  Variables variables_;
  Aircraft aircraft_{variables_};  // after the variables it works on
  std::unique_ptr<AircraftSource> source_ = std::make_unique<BuiltinAircraft>(aircraft_);
  std::vector<KeyEvent> key_events_;
  size_t key_events_dropped_ = 0;
  std::set<uint32_t> failures_;
  std::vector<ServiceCall> calls_;
  size_t calls_dropped_ = 0;
  std::vector<std::string> warnings_;
  std::vector<std::unique_ptr<Gauge>> gauges_;
  Gauge* active_ = nullptr;  // the gauge whose code is running
  double time_limit_ = kDefaultTimeLimitSeconds;
};

}  // namespace pp
