#include "host/aircraft/inputs.h"

#include <cctype>
#include <cmath>
#include <iterator>

namespace pp {

namespace {

constexpr InputInfo kInputs[] = {
    {Input::kThrottle, "throttle", "0 to 1", 0, 1, false, 0,
     "0 closed (idle), 1 full open; sets the manifold pressure"},
    {Input::kPropeller, "propeller", "0 to 1", 0, 1, false, 1,
     "the propeller lever: 1 high rpm (2700), 0 low rpm (2100); the governor holds the rpm it asks once the "
     "engine makes enough power, below that the blades sit on the fine stop and the rpm follows the throttle"},
    {Input::kMixture, "mixture", "0 to 1", 0, 1, false, 1,
     "1 full rich; leaning raises the rpm a little, then drops it; below 0.1 idle cut-off stops the engine"},
    {Input::kCarbHeat, "carb_heat", "on/off", 0, 1, true, 0,
     "carburettor heat; the carb heat lever's gauge switches it by key event at every update"},
    {Input::kPrimer, "primer", "strokes", 0, 20, true, 0,
     "primer strokes pumped since the last start: a cold engine wants 2 to 6, more than about 10 floods it; "
     "a warm one wants none; starting uses the prime. The panel's primer knob only moves in the picture "
     "(it sends nothing): prime here, with the page's PRIMER button, or set primer=3"},
    {Input::kMagnetos, "magnetos", "off/right/left/both/start", 0, 4, true, 0,
     "the ignition switch: 0 off, 1 right, 2 left, 3 both (or on), 4 start (both, and the starter cranks)",
     "off/right/left/both/start"},
    {Input::kStarter, "starter", "on/off", 0, 1, true, 0,
     "cranks the engine while on and electrical power is on, as the ignition switch at start does"},
    {Input::kMaster, "master", "on/off", 0, 1, true, 0,
     "the master switch: battery and alternator on the bus that electrical_power shows; the gear motor, "
     "the starter and the autopilot need it"},
    {Input::kBoostPump, "boost_pump", "on/off", 0, 1, true, 0,
     "the boost pump switch: registers the named variable Sarn.Boost1 (1 on, 0 off) on first use"},
    {Input::kFuelSelector, "fuel_selector", "off/f/c/r", 0, 3, true, 1,
     "the tank the engine burns from: 0 off, 1 F, 2 C, 3 R; an empty or shut tank stops the engine",
     "off/f/c/r"},
    {Input::kOnGround, "on_ground", "on/off", 0, 1, true, 1,
     "weight on the wheels: the squat switch keeps the gear down; off in the air or on jacks"},
    {Input::kBattery, "battery", "% charge", 0, 100, false, 100,
     "the battery's charge: the starter drains it fast, the other loads slowly, the alternator charges it "
     "while the engine turns above about 1200 rpm; the starter turns slower below half charge"},
    {Input::kEngine, "engine", "stopped/running", 0, 1, true, 0,
     "whether the engine runs: the model starts and stops it; set running to begin with it going (it keeps "
     "going with the magnetos on, fuel and the mixture above cut-off), as a saved state does",
     "stopped/running"},
};
static_assert(std::size(kInputs) == static_cast<size_t>(Input::kCount));
static_assert([] {
  for (size_t i = 0; i < std::size(kInputs); ++i) {
    if (kInputs[i].input != static_cast<Input>(i)) return false;
  }
  return true;
}(), "the table is in the order of Input");

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Calls back with each word of the input's choices and the position it stands for, until told to stop.
template <typename Visit>
void each_choice(const InputInfo& input, Visit visit) {
  std::string_view rest = input.choices;
  for (double position = input.min; !rest.empty(); position += 1) {
    const size_t slash = rest.find('/');
    if (!visit(rest.substr(0, slash), position)) return;
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  }
}

}  // namespace

std::span<const InputInfo> inputs() { return kInputs; }

const InputInfo& input_info(Input input) { return kInputs[static_cast<size_t>(input)]; }

const InputInfo* find_input(std::string_view name) {
  for (const InputInfo& i : kInputs) {
    if (i.name == name) return &i;
  }
  return nullptr;
}

std::optional<double> choice_value(const InputInfo& input, std::string_view word) {
  // Scenarios written for the earlier on/off ignition switch keep working: on is both.
  if (input.input == Input::kMagnetos && same_word(word, "on")) return kMagnetosBoth;
  std::optional<double> found;
  each_choice(input, [&](std::string_view choice, double position) {
    if (same_word(choice, word)) found = position;
    return !found;
  });
  return found;
}

std::string choice_name(const InputInfo& input, double value) {
  std::string found;
  each_choice(input, [&](std::string_view choice, double position) {
    if (position == value) found = choice;
    return found.empty();
  });
  return found;
}

}  // namespace pp
