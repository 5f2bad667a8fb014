#include "host/aircraft/flightgear_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/aircraft/key_events.h"
#include "host/base/message.h"

namespace pp {

FlightGearSource::FlightGearSource(Aircraft& builtin, FlightGearMapping mapping, FlightGearLinkSettings settings,
                                   FlightGearLink::Reporter reporter)
    : builtin_(builtin), mapping_(std::move(mapping)) {
  auto chooser = [this](const std::string& aircraft) -> Result<std::vector<std::string>> {
    const AircraftMap* map = mapping_.find(aircraft);
    if (!map) return Error{"it flies " + aircraft + ", which the mapping does not map (it maps " + mapping_.names() + ")"};
    return map->watched_properties();
  };
  link_ = std::make_unique<FlightGearLink>(std::move(settings), chooser, std::move(reporter));
}

const AircraftMap* FlightGearSource::flown() const {
  const FlightGearLink::Snapshot s = link_->snapshot();
  return s.aircraft.empty() ? nullptr : mapping_.find(s.aircraft);
}

std::string FlightGearSource::description() const {
  const std::string aircraft = link_->snapshot().aircraft;
  return "FlightGear at " + link_->address().text() + (aircraft.empty() ? "" : " (" + aircraft + ")");
}

Status FlightGearSource::send(const std::string& property, double value, const std::string& what) {
  if (link_->write(property, value)) return ok_status();
  return Error{what + ": FlightGear at " + link_->address().text() + " is not answering, so it was not sent"};
}

void FlightGearSource::handle(const KeyEvent& event) {
  const AircraftMap* map = flown();
  const EventMap* e = map ? map->event(event.event) : nullptr;
  if (!e) return builtin_.handle(event);
  const std::optional<double> now = link_->value(e->property);
  switch (e->kind) {
    case EventMap::Kind::kToggle: send(e->property, now && *now != 0 ? 0.0 : 1.0, key_event_label(event.event)); break;
    case EventMap::Kind::kSet:
      // The carb heat lever says on or off at every update: only a change is sent.
      if (!now || *now != e->value) send(e->property, e->value, key_event_label(event.event));
      break;
    case EventMap::Kind::kAdd: {
      const double from = now && std::isfinite(*now) ? *now : 0.0;
      send(e->property, std::clamp(from + e->value, e->min, e->max), key_event_label(event.event));
      break;
    }
  }
}

// FlightGear keeps its own time: every step takes its latest readings, paused or not.
void FlightGearSource::advance(double) {
  const AircraftMap* map = flown();
  if (!map) return;
  const FlightGearLink::Snapshot s = link_->snapshot();
  for (const ReadingMap& r : map->readings) {
    double value = r.value;
    if (r.kind != ReadingMap::Kind::kFixed) {
      auto found = s.values.find(canonical_property(r.property));
      if (found == s.values.end()) continue;
      value = r.kind == ReadingMap::Kind::kSwitch ? (found->second > r.on_above ? 1.0 : 0.0)
                                                  : r.conversion.forward(found->second);
    }
    // The built-in model writes it in its unit (the rpm through the tachometer's reference).
    (void)builtin_.write(r.reading, value);
  }
}

double FlightGearSource::input(Input in) const {
  const AircraftMap* map = flown();
  const InputMap* m = map ? map->input(in) : nullptr;
  if (!m) return builtin_.input(in);
  if (!m->property.empty()) {
    if (const std::optional<double> v = link_->value(m->property)) {
      const InputInfo& info = input_info(in);
      return std::clamp(m->conversion.back(*v), info.min, info.max);
    }
  }
  return builtin_.input(in);  // what was set last
}

Status FlightGearSource::set_input(Input in, double value) {
  const AircraftMap* map = flown();
  const InputMap* m = map ? map->input(in) : nullptr;
  if (!m) {
    builtin_.set_input(in, value);
    if (!map) return Error{std::string(input_info(in).name) + ": FlightGear at " + link_->address().text() + " is not answering, so it was kept here and not sent"};
    return ok_status();
  }
  const InputInfo& info = input_info(in);
  if (std::isnan(value)) return Error{std::string(info.name) + ": not a number"};
  value = std::clamp(value, info.min, info.max);
  if (info.whole) value = std::round(value);
  builtin_.set_input(in, value);  // kept, for the page and for when the link comes back
  if (!m->property.empty()) return send(m->property, m->conversion.forward(value), std::string(info.name));
  const auto& writes = m->choices[static_cast<size_t>(value - info.min)];
  for (const PropertyWrite& w : writes) {
    if (Status sent = send(w.property, w.value, std::string(info.name)); !sent) return sent;
  }
  return ok_status();
}

double FlightGearSource::read(ReadingId id) const { return builtin_.read(id); }

Status FlightGearSource::write(ReadingId id, double value) {
  const AircraftMap* map = flown();
  const ReadingMap* r = map ? map->reading(id) : nullptr;
  if (!r) return builtin_.write(id, value);
  const std::string name(reading(id).name);
  if (r->kind == ReadingMap::Kind::kFixed)
    return Error{name + " is fixed at " + number_text(r->value) + " for the " + map->name + (r->note.empty() ? "" : ": " + r->note)};
  if (r->kind == ReadingMap::Kind::kSwitch && !r->switch_property.empty()) {
    if (std::isnan(value)) return Error{name + ": not a number"};
    return send(r->switch_property, value != 0 ? 1.0 : 0.0, name);
  }
  if (r->kind == ReadingMap::Kind::kProperty && r->writable) {
    if (!std::isfinite(value)) return Error{name + ": FlightGear takes finite numbers only"};
    if (Status sent = send(r->property, r->conversion.back(value), name); !sent) return sent;
    return builtin_.write(id, value);
  }
  return Error{name + " comes from FlightGear (" + r->property + "); set it there"};
}

std::string FlightGearSource::origin(ReadingId id) const {
  const AircraftMap* map = flown();
  if (!map) return "built-in value until FlightGear answers";
  const ReadingMap* r = map->reading(id);
  if (!r) {
    if (id == ReadingId::kFuelPressure) return "the oil pressure's variable, as the engine gauge reads it";
    return "built-in value: the " + map->name + " mapping has no property for it";
  }
  std::string text;
  switch (r->kind) {
    case ReadingMap::Kind::kFixed: text = "fixed at " + number_text(r->value); break;
    case ReadingMap::Kind::kSwitch:
      text = "FlightGear " + r->property + ", on above " + number_text(r->on_above);
      if (!r->switch_property.empty()) text += "; setting it switches " + r->switch_property;
      break;
    case ReadingMap::Kind::kProperty: text = "FlightGear " + r->property; break;
  }
  const std::vector<std::string> missing = link_->missing();
  if (!r->property.empty() && std::find(missing.begin(), missing.end(), canonical_property(r->property)) != missing.end())
    text = "built-in value: FlightGear has no value at " + r->property;
  return r->note.empty() ? text : text + " (" + r->note + ")";
}

std::string FlightGearSource::origin(Input in) const {
  const AircraftMap* map = flown();
  if (!map) return "kept until FlightGear answers";
  const InputMap* m = map->input(in);
  if (!m) return "built-in: the " + map->name + " mapping has no property for it";
  std::string text = m->property.empty() ? "FlightGear, by choices" : "FlightGear " + m->property;
  return m->note.empty() ? text : text + " (" + m->note + ")";
}

std::vector<std::string> FlightGearSource::problems() const {
  std::vector<std::string> out;
  if (std::string line = link_->problem(); !line.empty()) out.push_back(line);
  // Only a reading's own property counts: the others are read for their type, and may have no
  // value until written (the amphibian's gear pump breaker).
  const AircraftMap* map = flown();
  for (const std::string& p : link_->missing()) {
    const bool read = map && std::any_of(map->readings.begin(), map->readings.end(), [&](const ReadingMap& r) {
                        return !r.property.empty() && canonical_property(r.property) == p;
                      });
    if (read) out.push_back("FlightGear has no value at " + p + "; its reading keeps the built-in value");
  }
  return out;
}

}  // namespace pp
