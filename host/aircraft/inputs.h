// What the pilot sets that no gauge reads: the engine controls and switches. They live in the
// aircraft, not in simulator variables, and are set by name (--set throttle=0.8) or from a
// scenario; the carburettor heat also by the key events of the carb heat lever. The last, engine,
// is the engine's own state rather than a control: whether it runs, which the model changes as it
// starts and stops, and which a saved state sets back.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pp {

enum class Input {
  kThrottle,
  kPropeller,
  kMixture,
  kCarbHeat,
  kPrimer,
  kMagnetos,
  kStarter,
  kMaster,
  kBoostPump,
  kFuelSelector,
  kOnGround,
  kBattery,
  kEngine,
  kCount
};

struct InputInfo {
  Input input;
  std::string_view name;
  std::string_view unit;
  double min, max;
  bool whole;          // whole numbers only (switches, strokes, selector positions)
  double initial;      // as the aircraft starts: cold and dark, mixture rich, fuel on the F tank
  std::string_view meaning;
  // Words for the positions of a switch with more than two, "/" between them, the first for min:
  // "off/right/left/both/start" lets magnetos=left stand for 2.
  std::string_view choices = {};
};

std::span<const InputInfo> inputs();
const InputInfo& input_info(Input input);
const InputInfo* find_input(std::string_view name);

// The position a word names (letter case aside), if it is one of the input's choices.
std::optional<double> choice_value(const InputInfo& input, std::string_view word);
// The word for a position, empty where the input has no words or the value is not a position.
std::string choice_name(const InputInfo& input, double value);

// Magneto switch positions.
inline constexpr int kMagnetosOff = 0;
inline constexpr int kMagnetosRight = 1;
inline constexpr int kMagnetosLeft = 2;
inline constexpr int kMagnetosBoth = 3;
inline constexpr int kMagnetosStart = 4;

// Fuel selector positions.
inline constexpr int kFuelSelectorOff = 0;
inline constexpr int kFuelSelectorF = 1;
inline constexpr int kFuelSelectorC = 2;
inline constexpr int kFuelSelectorR = 3;

}  // namespace pp
