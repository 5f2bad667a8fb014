#include "host/scene/scene.h"

#include <cmath>

namespace pp {

namespace {
// A slider offset that is not a finite number leaves the slider at its declared place.
double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }
}  // namespace

Scene build_scene(const PanelHost& host, GaugeId gauge) {
  Scene scene;
  const PixPoint size = host.gauge_size(gauge);
  scene.width = size.x;
  scene.height = size.y;
  const PixPoint origin = host.background_offset(gauge);
  const auto& elements = host.elements(gauge);
  std::vector<bool> drawn(elements.size(), false);

  for (size_t i = 0; i < elements.size(); ++i) {
    const ElementState& s = elements[i];
    const ElementHeader* e = s.element;
    const uint32_t failures = failure_actions(e, host.active_failures());
    const bool parent_drawn = s.parent < 0 || drawn[s.parent];
    if (!parent_drawn || (e->draw_flags & kDrawFlagHidden) || (failures & kFailureBlank)) continue;
    drawn[i] = true;

    DrawStep step;
    step.element = static_cast<int>(i);
    step.resource = e->image;
    const bool at_origin = (s.parent < 0);
    step.x = at_origin ? origin.x : origin.x + e->position.x;
    step.y = at_origin ? origin.y : origin.y + e->position.y;
    switch (s.kind()) {
      case kNeedleElement:
        step.kind = DrawStep::kNeedle;
        step.angle = s.angle;
        step.pivot_x = e->image_offset.x;
        step.pivot_y = e->image_offset.y;
        break;
      case kSliderElement:
        step.x += finite_or_zero(s.offset_x);
        step.y += finite_or_zero(s.offset_y);
        break;
      case kIconElement: {
        const auto* icon = reinterpret_cast<const IconElement*>(e);
        step.resource = e->image + 3 * icon_state(s.value, icon->state_count);
        break;
      }
      default:
        break;
    }
    scene.steps.push_back(step);

    if (failures & kFailureFlag) {
      const Image* image = host.image(gauge, step.resource);
      DrawStep flag;
      flag.kind = DrawStep::kFailureFlag;
      flag.element = step.element;
      if (step.kind == DrawStep::kNeedle) {
        flag.x = step.x - 8;
        flag.y = step.y - 8;
        flag.width = flag.height = 16;
      } else {
        flag.x = step.x;
        flag.y = step.y;
        flag.width = image ? image->width : 0;
        flag.height = image ? image->height : 0;
      }
      scene.steps.push_back(flag);
    }
  }
  return scene;
}

}  // namespace pp
