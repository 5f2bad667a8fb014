// What the host keeps for each element of an installed tree: where it sits in the tree, the
// images it loaded, and the value it shows now.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "frame/gauge_records.h"

namespace pp {

struct ElementState {
  ElementHeader* element = nullptr;
  int parent = -1;                 // index in the tree's draw order, -1 for the background
  int depth = 0;
  std::vector<uint32_t> images;    // resources this element draws (an icon: one per state)

  // Pipeline of one update: the value read or computed, then what it makes the element show.
  double value = 0.0;              // needle and icon value; slider x value
  double value_y = 0.0;            // slider y value
  double offset_x = 0.0;           // slider: value × scale, in pixels
  double offset_y = 0.0;
  double target_angle = 0.0;       // needle: degrees, screen coordinates (y down)
  double angle = 0.0;              // needle: where it points now, after the rate limit
  std::vector<double> row_angles;  // needle: each table row's angle, unwrapped along the sweep
  bool settled = false;            // false until the first update after install or initialize
  int updates = 0;

  uint32_t kind() const { return element->kind; }
};

// Icon state shown for a value: its whole part, held within 0 .. count-1 (a value that is not a
// number shows state 0).
int icon_state(double value, uint32_t state_count);

// The failure actions that apply to an element now, one bit per action number:
//   1 freeze  the element keeps the value it last showed
//   2 blank   the element and everything drawn over it are not drawn
//   3 flag    the element is drawn with a red "inoperative" cross over it
uint32_t failure_actions(const ElementHeader* element, const std::set<uint32_t>& active_failures);

inline constexpr uint32_t kFailureFreeze = 1u << 1;
inline constexpr uint32_t kFailureBlank = 1u << 2;
inline constexpr uint32_t kFailureFlag = 1u << 3;

}  // namespace pp
