// A minimal aircraft behind the panel: what the key events our gauges send do to the variables
// the gauges read, so that a click or drag in panelhost shows its effect in the next render.
//
//   0x10035 gear lever        token 325 flips between 0 (up) and 1 (down); token 326, the gear
//                             position, goes to 0 or 16384 at once
//   0x10186 carb heat lever   token 234 takes the value, held within 0 to 16384
//   0x10047 / 0x1004F         elevator trim (token 783) one step up (-) / down (+)
//   0x100AA                   elevator trim back to 0
//   0x102E6 / 0x102E7         rudder trim (token 787) one step left (-) / right (+)
//   0x1002C                   autopilot master: token 103 flips between 0 and 1
// Every other event is only recorded.
#pragma once

#include "host/aircraft/variables.h"

namespace pp {

inline constexpr double kTrimStep = 0.01;

void apply_key_event(const KeyEvent& event, Variables& variables);

}  // namespace pp
