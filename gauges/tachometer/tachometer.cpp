// SARN.RPM: engine speed on a 0 to 3500 rpm dial, scaled by a reference value the gauge looks up
// itself and capped at 3300 rpm.
#include "gauges/tachometer/tachometer.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL RpmNeedleValue(ModuleVar* source);
void GAUGE_CALL RpmInstall(uint32_t handle);
void GAUGE_CALL RpmUpdate();
}  // namespace

// Reference value of token 154, looked up by the gauge's own routines; 0 until the first lookup.
ModuleVar RpmScaleVar = {.token = 154};

NonlinearityEntry RpmNeedleTable[kRpmNeedleRows] = {
    {.point = {52, 218}, .value = 0},
    {.point = {35, 175}, .value = 500},
    {.point = {45, 93}, .value = 1000},
    {.point = {109, 40}, .value = 1500},
    {.point = {188, 36}, .value = 2000},
    {.point = {250, 88}, .value = 2500},
    {.point = {271, 155}, .value = 3000},
    {.point = {244, 225}, .value = 3500},
};

NeedleElement RpmNeedle = {
    .header = {.kind = kNeedleElement,
               .image = kRpmNeedleImage,
               .position = {150, 150},
               .image_offset = {10, 10},
               .gauge = &gauge_header,
               .draw_flags = 0x4003},
    .source = {.token = 135},
    .callback = RpmNeedleValue,
    .second_point = {129, 16},
    .table = RpmNeedleTable,
    .table_rows = kRpmNeedleRows,
    .rate_limit = 6,
};

ElementHeader* RpmFaceChildren[] = {&RpmNeedle.header, nullptr};

StaticImageElement RpmFace = {
    .header = {.kind = kStaticImageElement,
               .image = kRpmFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = RpmFaceChildren,
               .draw_flags = 0x4001},
};

ElementHeader* RpmElementList[] = {&RpmFace.header};

MouseRect RpmMouseList[] = {
    {.kind = kMouseParent, .cursor = kCursorNone, .help_id = 0xa020},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "sarn.rpm",
    .element_list = RpmElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = RpmInstall,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = RpmUpdate,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, RpmMouseList>,
    .default_width_mm = 983,
};

namespace {

// The reference lookup sits between the element install and the mouse list.
void GAUGE_CALL RpmInstall(uint32_t handle) {
  frame::install_elements(gauge_header, handle);
  frame::panel()->LookupVar(&RpmScaleVar);
  frame::install_mouse_list(gauge_header, RpmMouseList);
}

// The reference is refreshed after the needle update, so the needle uses last update's value.
void GAUGE_CALL RpmUpdate() {
  frame::update_elements(gauge_header);
  frame::panel()->LookupVar(&RpmScaleVar);
}

// Token 135 scaled by v / (65535 / s), in that order, capped above at 3300 rpm. A reference of 0
// gives an infinite divisor and so 0 rpm; there is no floor.
double GAUGE_CALL RpmNeedleValue(ModuleVar* source) {
  const double divisor = 65535.0 / RpmScaleVar.current_value;
  double rpm = source->current_value / divisor;
  if (rpm > 3300.0) rpm = 3300.0;
  return rpm;
}

}  // namespace
