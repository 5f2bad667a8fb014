// What the pilot sets that no gauge reads: the engine controls and switches. They live in the
// aircraft, not in simulator variables, and are set by name (--set throttle=0.8) or from a
// scenario; the carburettor heat also by the key events of the carb heat lever.
#pragma once

#include <span>
#include <string_view>

namespace pp {

enum class Input { kThrottle, kMixture, kCarbHeat, kPrimer, kMagnetos, kStarter, kBoostPump, kFuelSelector, kCount };

struct InputInfo {
  Input input;
  std::string_view name;
  std::string_view unit;
  double min, max;
  bool whole;          // whole numbers only (switches, strokes, selector positions)
  double initial;      // as the aircraft starts: cold and dark, mixture rich, fuel on the F tank
  std::string_view meaning;
};

std::span<const InputInfo> inputs();
const InputInfo& input_info(Input input);
const InputInfo* find_input(std::string_view name);

// Fuel selector positions.
inline constexpr int kFuelSelectorOff = 0;
inline constexpr int kFuelSelectorF = 1;
inline constexpr int kFuelSelectorC = 2;
inline constexpr int kFuelSelectorR = 3;

}  // namespace pp
