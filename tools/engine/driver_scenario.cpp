#include "tools/engine/driver_scenario.h"

namespace pp {

Result<ScenarioWindow::Press> DriverScenarioWindow::press(PixPoint at) {
  auto outcome = driver_.mouse(MouseAction::kPress, at.x, at.y);
  if (!outcome) return outcome.error();
  return Press{outcome.value().gauge, outcome.value().area >= 0};
}

Result<bool> DriverScenarioWindow::move(PixPoint at) {
  auto outcome = driver_.mouse(MouseAction::kMove, at.x, at.y);
  if (!outcome) return outcome.error();
  return outcome.value().area >= 0;
}

Status DriverScenarioWindow::release() {
  auto outcome = driver_.mouse(MouseAction::kRelease, 0, 0);
  if (!outcome) return outcome.error();
  return ok_status();
}

Result<bool> DriverScenarioWindow::reacts_to(uint32_t failure) {
  for (const WindowFailure& f : driver_.failures()) {
    if (f.key == failure) return true;
  }
  return false;
}

Status DriverScenarioWindow::set_failure(uint32_t key, bool active) {
  // The engine takes only the failures its running gauges declare; any other reaches nothing.
  auto reacts = reacts_to(key);
  if (!reacts || !reacts.value()) return ok_status();
  return driver_.set_failure(key, active);
}

}  // namespace pp
