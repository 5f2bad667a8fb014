#include "host/aircraft/inputs.h"

#include <iterator>

namespace pp {

namespace {

constexpr InputInfo kInputs[] = {
    {Input::kThrottle, "throttle", "0 to 1", 0, 1, false, 0, "0 closed (idle), 1 full open"},
    {Input::kMixture, "mixture", "0 to 1", 0, 1, false, 1, "1 full rich; below 0.1 idle cut-off stops the engine"},
    {Input::kCarbHeat, "carb_heat", "on/off", 0, 1, true, 0,
     "carburettor heat; the carb heat lever's gauge switches it by key event at every update"},
    {Input::kPrimer, "primer", "strokes", 0, 10, true, 0,
     "primer strokes pumped since the last start; a primed engine starts after 1 s of cranking, a cold "
     "unprimed one after 4 s; starting uses the prime"},
    {Input::kMagnetos, "magnetos", "on/off", 0, 1, true, 0, "ignition; the engine stops when they are off"},
    {Input::kStarter, "starter", "on/off", 0, 1, true, 0, "cranks the engine while held and electrical power is on"},
    {Input::kBoostPump, "boost_pump", "on/off", 0, 1, true, 0,
     "the boost pump switch: registers the named variable Sarn.Boost1 (1 on, 0 off) on first use"},
    {Input::kFuelSelector, "fuel_selector", "0 to 3", 0, 3, true, 1,
     "the tank the engine burns from: 0 off, 1 F, 2 C, 3 R; an empty or shut tank stops the engine"},
};
static_assert(std::size(kInputs) == static_cast<size_t>(Input::kCount));
static_assert([] {
  for (size_t i = 0; i < std::size(kInputs); ++i) {
    if (kInputs[i].input != static_cast<Input>(i)) return false;
  }
  return true;
}(), "the table is in the order of Input");

}  // namespace

std::span<const InputInfo> inputs() { return kInputs; }

const InputInfo& input_info(Input input) { return kInputs[static_cast<size_t>(input)]; }

const InputInfo* find_input(std::string_view name) {
  for (const InputInfo& i : kInputs) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

}  // namespace pp
