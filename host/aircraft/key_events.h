// The key events the panel's gauges send, by name: the name printed beside an event number, the
// gauge that sends it and what the aircraft does with it (host/aircraft/aircraft.cpp). Header
// only, so that any part of the tool can print names without linking the aircraft.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/base/message.h"

namespace pp {

namespace key_event {
inline constexpr uint32_t kAutopilotMaster = 0x1002C;
inline constexpr uint32_t kGearLever = 0x10035;
inline constexpr uint32_t kElevatorTrimUp = 0x10047;
inline constexpr uint32_t kElevatorTrimDown = 0x1004F;
inline constexpr uint32_t kElevatorTrimCentre = 0x100AA;
inline constexpr uint32_t kCarbHeatLever = 0x10186;
inline constexpr uint32_t kCarbHeatOn = 0x101ED;
inline constexpr uint32_t kCarbHeatOff = 0x101EE;
inline constexpr uint32_t kRudderTrimLeft = 0x102E6;
inline constexpr uint32_t kRudderTrimRight = 0x102E7;
}  // namespace key_event

struct KeyEventInfo {
  uint32_t event;
  std::string_view name;
  std::string_view sent_by;  // the gauge, and when it sends the event
  std::string_view effect;   // what the aircraft does with it
};

// In the order of their numbers.
inline constexpr KeyEventInfo kKeyEvents[] = {
    {key_event::kAutopilotMaster, "autopilot_master", "autopilot lamp, a click",
     "switches the autopilot master (autopilot_master) on or off"},
    {key_event::kGearLever, "gear_lever", "alternate gear, a click",
     "moves the gear handle (gear_handle) to its other end; with electrical power the gear then travels"},
    {key_event::kElevatorTrimUp, "elevator_trim_up", "elevator trim, a click on the upper area",
     "one trim step toward the up arrow (elevator_trim falls), up to the end of travel"},
    {key_event::kElevatorTrimDown, "elevator_trim_down", "elevator trim, a click on the lower area",
     "one trim step toward the down arrow (elevator_trim rises), up to the end of travel"},
    {key_event::kElevatorTrimCentre, "elevator_trim_centre", "elevator trim, a click on the middle band",
     "the elevator trim back to 0"},
    {key_event::kCarbHeatLever, "carb_heat_lever_set", "carb heat, a drag (and at install, to COLD)",
     "puts the carb heat lever at the event's value, held within 0 (HOT) to 16384 (COLD)"},
    {key_event::kCarbHeatOn, "carb_heat_on", "carb heat, each update while the lever is at HOT",
     "carburettor heat on (the input carb_heat)"},
    {key_event::kCarbHeatOff, "carb_heat_off", "carb heat, each update while the lever is off HOT",
     "carburettor heat off (the input carb_heat)"},
    {key_event::kRudderTrimLeft, "rudder_trim_left", "rudder trim, a click on the left half",
     "one trim step left (rudder_trim falls), up to the end of travel"},
    {key_event::kRudderTrimRight, "rudder_trim_right", "rudder trim, a click on the right half",
     "one trim step right (rudder_trim rises), up to the end of travel"},
};

inline constexpr const KeyEventInfo* find_key_event(uint32_t event) {
  for (const KeyEventInfo& info : kKeyEvents) {
    if (info.event == event) return &info;
  }
  return nullptr;
}

inline constexpr const KeyEventInfo* find_key_event(std::string_view name) {
  for (const KeyEventInfo& info : kKeyEvents) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

// "0x10035 gear_lever", or the number alone for an event no gauge of ours sends.
inline std::string key_event_label(uint32_t event) {
  const KeyEventInfo* info = find_key_event(event);
  return info ? concat(Hex{event}, " ", info->name) : concat(Hex{event});
}

}  // namespace pp
