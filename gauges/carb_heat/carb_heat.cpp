// Pake_Carb_Heat: a push-pull carburettor heat lever. Dragging the knob sets the lever position
// (token 234, 16384 at COLD at the top, 0 at HOT at the bottom); every update the gauge turns the
// position into the heat setting: HOT only while the lever reads exactly 0.
#include "gauges/carb_heat/carb_heat.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL LeverPositionValue(ModuleVar* position);
int32_t GAUGE_CALL CarbHeatLeverDrag(PixPoint* point, uint32_t mouse_flags);
void GAUGE_CALL CarbHeatInstall(uint32_t handle);
void GAUGE_CALL CarbHeatUpdate();

constexpr uint32_t kCarbHeatHot = 0x101ed;
constexpr uint32_t kCarbHeatCold = 0x101ee;
constexpr uint32_t kCarbHeatLever = 0x10186;
constexpr int32_t kLeverCold = 16384;
}  // namespace

// Token 234, looked up by GaugeUpdate after the sliders; never bound with InitializeVar.
ModuleVar CarbLeverVar = {.token = 234};

// Knob: the grip; it climbs 1.2 times as fast as the rod and slides up over it.
SliderElement CarbKnob = {
    .header = {.kind = kSliderElement,
               .image = kCarbKnobImage,
               .position = {4, 68},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
    .x_source = {.token = 0},
    .x_callback = nullptr,
    .x_scale = 0.0,
    .y_source = {.token = 234},
    .y_callback = LeverPositionValue,
    .y_scale = -0.003,
};

ElementHeader* CarbRodChildren[] = {&CarbKnob.header, nullptr};

// Rod: the lower end of the shaft, bending down to the knob; the knob is drawn over it.
SliderElement CarbRod = {
    .header = {.kind = kSliderElement,
               .image = kCarbRodImage,
               .position = {11, 48},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = CarbRodChildren,
               .draw_flags = 0x3},
    .x_source = {.token = 0},
    .x_callback = nullptr,
    .x_scale = 0.0,
    .y_source = {.token = 234},
    .y_callback = LeverPositionValue,
    .y_scale = -0.0025,
};

ElementHeader* CarbStripChildren[] = {&CarbRod.header, nullptr};

StaticImageElement CarbStrip = {
    .header = {.kind = kStaticImageElement,
               .image = kCarbStripImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = CarbStripChildren,
               .draw_flags = 0x1},
};

ElementHeader* CarbElementList[] = {&CarbStrip.header};

// The drag area spans the strip's full width from row 20 to row 94.
MouseRect CarbMouseList[4] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0xa00f},
    {.kind = kMouseArea,
     .box = {0, 20, 26, 75},
     .cursor = kCursorHand,
     .help_id = 0,
     .mouse_flags = kMouseLeftDrag,
     .key_event = 0,
     .handler = CarbHeatLeverDrag},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Pake_Carb_Heat",
    .element_list = CarbElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = CarbHeatInstall,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = CarbHeatUpdate,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, CarbMouseList>,
    .default_width_mm = 30,
};

namespace {

// After the mouse list is registered: heat off, then the lever to COLD.
void GAUGE_CALL CarbHeatInstall(uint32_t handle) {
  frame::install_elements(gauge_header, handle);
  frame::install_mouse_list(gauge_header, CarbMouseList);
  frame::panel()->TriggerKeyEvent(kCarbHeatCold, 0);
  frame::panel()->TriggerKeyEvent(kCarbHeatLever, kLeverCold);
}

// One heat event per update, whether or not the lever moved: HOT while the position reads exactly
// 0 (or is not a number), otherwise COLD.
void GAUGE_CALL CarbHeatUpdate() {
  frame::update_elements(gauge_header);
  frame::panel()->LookupVar(&CarbLeverVar);
  const double p = CarbLeverVar.current_value;
  if (p == 0.0 || p != p)
    frame::panel()->TriggerKeyEvent(kCarbHeatHot, 0);
  else
    frame::panel()->TriggerKeyEvent(kCarbHeatCold, 0);
}

// Both sliders show the lever position unchanged; the host multiplies it by their scales.
double GAUGE_CALL LeverPositionValue(ModuleVar* position) { return position->current_value; }

// The pointer's row, as the host reports it, becomes the lever position: 180 per pixel down from
// 16384 at row 0, with no rounding, clamping or offset.
int32_t GAUGE_CALL CarbHeatLeverDrag(PixPoint* point, uint32_t /*mouse_flags*/) {
  // V = 16384 - 180 * y in 32-bit two's complement. For any y a host reports over the gauge the
  // product is small and V exact; the arithmetic is done in uint32_t all the same, where
  // wrap-around is defined, and converted back (modular by definition since C++20), so that even a
  // y far outside the gauge cannot overflow a signed int and make the routine undefined.
  const uint32_t wrapped = static_cast<uint32_t>(kLeverCold) - 180u * static_cast<uint32_t>(point->y);
  frame::panel()->TriggerKeyEvent(kCarbHeatLever, static_cast<int32_t>(wrapped));
  return 0;
}

}  // namespace
