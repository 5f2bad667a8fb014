#include "host/aircraft/aircraft_model.h"

#include <algorithm>

namespace pp {

void apply_key_event(const KeyEvent& event, Variables& v) {
  switch (event.event) {
    case 0x10035: {
      const bool down = !(v.get(325) > 0.0);
      v.set(325, down ? 1.0 : 0.0);
      v.set(326, down ? 16384.0 : 0.0);
      break;
    }
    case 0x10186:
      v.set(234, std::clamp(static_cast<double>(event.value), 0.0, 16384.0));
      break;
    case 0x10047: v.set(783, v.get(783) - kTrimStep); break;
    case 0x1004F: v.set(783, v.get(783) + kTrimStep); break;
    case 0x100AA: v.set(783, 0.0); break;
    case 0x102E6: v.set(787, v.get(787) - kTrimStep); break;
    case 0x102E7: v.set(787, v.get(787) + kTrimStep); break;
    case 0x1002C: v.set(103, v.get(103) > 0.0 ? 0.0 : 1.0); break;
    default: break;
  }
}

}  // namespace pp
