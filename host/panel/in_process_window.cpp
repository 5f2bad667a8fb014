/*
 * Answers the panel window interface from one WindowSession held in this process. Frames, key
 * events and mouse actions go straight to the session, while values go through the aircraft source
 * of the session's host; results are copied into the plain structs the page or driver shows.
 * apply_before_start comes before the gauges start, and the other calls work on the running
 * window. The two take_ methods share a scheme: a running count in the window marks how far its
 * caller has read, so an entry is handed out once at most.
 */
#include "host/panel/in_process_window.h"

#include <algorithm>
#include <cstdio>

#include "host/aircraft/aircraft.h"
#include "host/aircraft/inputs.h"
#include "host/aircraft/key_events.h"
#include "host/aircraft/readings.h"
#include "host/aircraft/setting.h"
#include "host/base/message.h"
#include "host/services/host_texts.h"

namespace pp {

namespace {

// Slider ranges for the readings a pilot sets on the page, in their units; a tank's reaches its
// capacity (readings() puts it there).
struct ReadingRange {
  ReadingId id;
  double min, max, step;
};
// A row here is what makes a reading settable on the page: readings() gives a range and the
// settable mark only to ids it finds in this table. A range of 0 to 1 in steps of 1 acts as a
// switch. The table shapes the page's sliders only; set() hands a reading's value to the aircraft
// source without looking here.
constexpr ReadingRange kReadingRanges[] = {
    {ReadingId::kElectricalPower, 0, 1, 1},     {ReadingId::kRpm, 0, 3500, 10},
    {ReadingId::kManifoldPressure, 10, 35, 0.1}, {ReadingId::kOilTemperature, -20, 150, 1},
    {ReadingId::kOilPressure, 0, 120, 1},        {ReadingId::kFuelF, 0, 30, 0.5},
    {ReadingId::kFuelC, 0, 30, 0.5},             {ReadingId::kFuelR, 0, 30, 0.5},
    {ReadingId::kElevatorTrim, -100, 100, 1},    {ReadingId::kRudderTrim, -100, 100, 1},
    {ReadingId::kAutopilotMaster, 0, 1, 1},
};


}  // namespace

InProcessWindow::InProcessWindow(double frames_per_second, std::string title)
    : title_(std::move(title)), session_(frames_per_second) {}

// Works through settings, then named variables, then failures, and stops at the first error; what
// was applied before it stays applied.
Status InProcessWindow::apply_before_start(const std::vector<std::string>& sets, const std::vector<std::string>& named,
                                           const std::vector<uint32_t>& failures) {
  for (const std::string& text : sets) {
    // Parse errors and apply errors end up in one Status, so both get the same "--set " prefix
    // below.
    auto setting = parse_setting(text);
    // Through the aircraft source, so that a simulator beside the panel takes what it flies.
    Status applied = setting ? pp::apply_setting(setting.value(), session_.host().aircraft_source(), session_.host().variables())
                             : Status{setting.error()};
    if (!applied) return Error{"--set " + applied.error().message};
  }
  for (const std::string& text : named) {
    auto setting = parse_named_setting(text);
    if (!setting) return Error{"--named " + setting.error().message};
    session_.register_named(setting.value().first, setting.value().second);
  }
  // Unlike set_failure(), this does not compare the key with failure_keys(), so a key that no
  // gauge declares raises no error here.
  for (uint32_t key : failures) session_.set_failure(key, true);
  return ok_status();
}

std::string InProcessWindow::aircraft() const { return session_.host().aircraft_source().description(); }

// The session's frames cannot fail: a gauge that breaks the contract is stopped and said among the
// problems, and the others run on.
Status InProcessWindow::step(double seconds) {
  session_.step(seconds);
  return ok_status();
}

Status InProcessWindow::advance(double seconds) {
  session_.advance(seconds);
  return ok_status();
}

Status InProcessWindow::run_for(double seconds) {
  session_.run_for(seconds);
  return ok_status();
}

Status InProcessWindow::send_key_event(KeyEvent event) {
  session_.send_key_event(event);
  return ok_status();
}

Result<PaintedWindow> InProcessWindow::paint() {
#if defined(PP_HOST_PAINTS)
  // The painter is kept between calls, also after a failed paint, and each paint reports what
  // changed.
  if (!painter_) painter_ = std::make_shared<PanelPainter>(session_.bitmaps());
  auto changed = painter_->paint(session_.scene());
  if (!changed) return changed.error();
  return PaintedWindow{pixels_of(*painter_), std::move(changed).value()};
#else
  return Error{"this build of the host does not paint; its driver paints the window's scene"};
#endif
}

Result<WindowMouse> InProcessWindow::mouse(MouseAction action, int x, int y) {
  PanelMouse outcome;
  switch (action) {
    case MouseAction::kPress: outcome = session_.press({x, y}); break;
    case MouseAction::kMove: outcome = session_.move({x, y}); break;
    case MouseAction::kClick: outcome = session_.click({x, y}); break;
    case MouseAction::kGrab: outcome = session_.grab({x, y}); break;
    // A release gives no outcome to translate, so it answers with an empty WindowMouse at once.
    case MouseAction::kRelease: session_.release(); return WindowMouse{};
  }
  // A negative gauge index means no gauge took the action. It must be tested before the index is
  // used on gauges() below.
  if (outcome.gauge < 0) return WindowMouse{};
  return WindowMouse{session_.gauges()[outcome.gauge].name, outcome.outcome.area, outcome.outcome.handler_called,
                     outcome.outcome.handler_result};
}

WindowHover InProcessWindow::hover(int x, int y) {
  const PanelHover h = session_.hover({x, y});
  if (h.gauge < 0) return {};
  WindowHover out{session_.gauges()[h.gauge].name, h.hover.area, cursor_name(h.hover.cursor), "", h.hover.help_id};
  // Help id 0 stands for no help, and the text then stays empty.
  if (h.hover.help_id != 0) out.help = describe_help(h.hover.help_id);
  return out;
}

std::vector<RunningGauge> InProcessWindow::gauges() {
  std::vector<RunningGauge> out;
  for (const PlacedGauge& g : session_.gauges()) {
    // The struct is filled by position, so these values must stay in the order of RunningGauge's
    // fields.
    out.push_back({g.name, g.module_path, g.box.x, g.box.y, g.box.width, g.box.height, g.pixels.x, g.pixels.y,
                   g.stopped(), g.line});
  }
  return out;
}

// What a reading or input is for, and where the aircraft source takes it from when that is not
// the built-in model (a FlightGear property, a fixed value, the built-in value kept).
static std::string described(std::string_view meaning, const std::string& origin) {
  // For example, meaning "engine speed" with origin "a fixed value" gives "engine speed. Source: a
  // fixed value"; an empty origin leaves the meaning alone.
  return origin.empty() ? std::string(meaning) : std::string(meaning) + ". Source: " + origin;
}

std::vector<WindowReading> InProcessWindow::readings() {
  const AircraftSource& aircraft = session_.host().aircraft_source();
  std::vector<WindowReading> out;
  for (const InputInfo& i : inputs()) {
    // Whole-number inputs move in steps of 1, others in a hundredth of their range: an input from
    // 0 to 1 gets 0.01, one from -100 to 100 gets 2.
    out.push_back({std::string(i.name), std::string(i.unit), described(i.meaning, aircraft.origin(i.input)),
                   aircraft.input(i.input), i.min, i.max, i.whole ? 1.0 : (i.max - i.min) / 100, true});
  }
  // The pp:: is needed: inside this method a plain readings() would name the method itself.
  for (const Reading& r : pp::readings()) {
    WindowReading d{std::string(r.name), std::string(r.unit), described(r.read_by, aircraft.origin(r.id)),
                    aircraft.read(r.id)};
    for (const ReadingRange& range : kReadingRanges) {
      if (range.id == r.id) {
        d.min = range.min, d.max = range.max, d.step = range.step;
        d.settable = true;
        // The table's 30 for the three tanks is replaced by the tank's own capacity.
        if (r.id == ReadingId::kFuelF || r.id == ReadingId::kFuelC || r.id == ReadingId::kFuelR)
          d.max = Aircraft::tank_capacity(r.id);
      }
    }
    out.push_back(std::move(d));
  }
  return out;
}

Status check_input_value(const InputInfo& input, const std::string& name, double value) {
  // Written as a negated "in range" so that NaN is refused too: both comparisons are false for
  // NaN, whereas value < min || value > max would let it pass.
  if (!(value >= input.min && value <= input.max))
    return Error{name + " takes " + number_text(input.min) + " to " + number_text(input.max)};
  return ok_status();
}

// Inputs are looked up before readings, so an input wins if both have the name. Only inputs are
// range-checked here; for a reading the aircraft source's write decides.
Status InProcessWindow::set(const std::string& name, double value) {
  // Through the aircraft source, so that a simulator beside the panel takes the setting.
  AircraftSource& aircraft = session_.host().aircraft_source();
  if (const InputInfo* input = find_input(name)) {
    if (Status in_range = check_input_value(*input, name, value); !in_range) return in_range;
    return aircraft.set_input(input->input, value);
  }
  if (const Reading* reading = find_reading(name)) return aircraft.write(reading->id, value);
  // The name comes from the caller and may be long, so the message quotes at most 40 bytes of it.
  return Error{"the aircraft has no input or reading called \"" + name.substr(0, 40) + "\""};
}

Status InProcessWindow::apply_setting(const std::string& text) {
  auto setting = parse_setting(text);
  if (!setting) return setting.error();
  return pp::apply_setting(setting.value(), session_.host().aircraft_source(), session_.host().variables());
}

std::vector<WindowFailure> InProcessWindow::failures() {
  std::vector<WindowFailure> out;
  for (uint32_t key : failure_keys()) {
    const std::string_view name = failure_name(key);
    // A key without a known name is still listed, as "failure 12" for key 12.
    out.push_back({key, name.empty() ? "failure " + std::to_string(key) : std::string(name),
                   session_.host().active_failures().count(key) > 0});
  }
  return out;
}

Status InProcessWindow::set_failure(uint32_t key, bool active) {
  // A key declared only by stopped gauges is refused as well, since failure_keys() passes those
  // gauges over.
  if (!failure_keys().count(key)) return Error{"no gauge of this panel has failure " + std::to_string(key)};
  session_.set_failure(key, active);
  return ok_status();
}

std::vector<KeyEvent> InProcessWindow::take_key_events() {
  std::vector<KeyEvent> lines;
  const PanelHost& host = session_.host();
  const auto& events = host.key_events();
  // key_events_seen_ counts events since the window began and is not an index: the host drops old
  // events from the front and counts them. With 5 seen, 8 dropped and 10 held, the count jumps to
  // 8, events 8 to 17 are returned from indexes 0 to 9, and it ends at 18. Without the jump the
  // unsigned subtraction below would wrap.
  key_events_seen_ = std::max(key_events_seen_, host.key_events_dropped());
  for (; key_events_seen_ < host.key_events_dropped() + events.size(); ++key_events_seen_) {
    const KeyEvent& e = events[key_events_seen_ - host.key_events_dropped()];
    lines.push_back(e);
  }
  return lines;
}

std::vector<std::string> InProcessWindow::take_service_calls() {
  std::vector<std::string> lines;
  const PanelHost& host = session_.host();
  const auto& calls = host.calls();
  // The same running count as in take_key_events(). Calls skipped in the loop still advance it, so
  // they are not looked at again.
  calls_seen_ = std::max(calls_seen_, host.calls_dropped());
  for (; calls_seen_ < host.calls_dropped() + calls.size(); ++calls_seen_) {
    const ServiceCall& c = calls[calls_seen_ - host.calls_dropped()];
    if (c.text.rfind("ElementList", 0) == 0) continue;  // every frame's own; the page shows the rest
    lines.push_back(host.gauge_name(c.gauge) + ": " + c.text);
  }
  return lines;
}

std::vector<WindowNote> InProcessWindow::problems() {
  std::vector<WindowNote> out;
  for (const WindowMessage& m : session_.messages()) out.push_back({panel::Severity::Problem, m.line, m.text});
  for (std::string& p : session_.host().aircraft_source().problems())
    out.push_back({panel::Severity::Problem, 0, std::move(p)});
  return out;
}

std::vector<WindowNote> InProcessWindow::warnings() {
  std::vector<WindowNote> out;
  for (const WindowMessage& m : session_.warnings()) out.push_back({panel::Severity::Warning, m.line, m.text});
  return out;
}

// The set merges keys that several elements share and puts them in ascending order, which is also
// the order of failures().
std::set<uint32_t> InProcessWindow::failure_keys() const {
  std::set<uint32_t> keys;
  for (const PlacedGauge& g : session_.gauges()) {
    if (g.stopped()) continue;
    for (const ElementState& s : session_.host().elements(g.id)) {
      if (!s.element->failure_list) continue;
      // A record with key 0 ends the list. The walk has no bound of its own and relies on the host
      // having checked the list against kMaxFailureRecords before the module ran.
      for (const FailureRecord* f = s.element->failure_list; f->key != 0; ++f) keys.insert(f->key);
    }
  }
  return keys;
}

}  // namespace pp
