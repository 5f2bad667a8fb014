// SARN.MP: manifold pressure on a dial marked 10 to 50, the host value divided by 820 and held
// on the printed scale. The face is declared at (9, 0); the needle's pivot and table points are
// in the face bitmap's own pixels, and the host moves the needle with the face.
#include "gauges/manifold_pressure/manifold_pressure.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL MpNeedleValue(ModuleVar* source);
}  // namespace

// No rows for 15, 40 and 45: the interpolated angle meets those marks to within half a degree.
NonlinearityEntry MpNeedleTable[kMpNeedleRows] = {
    {.point = {114, 262}, .value = 10},
    {.point = {35, 134}, .value = 20},
    {.point = {71, 67}, .value = 25},
    {.point = {151, 38}, .value = 30},
    {.point = {226, 67}, .value = 35},
    {.point = {193, 260}, .value = 50},
};

NeedleElement MpNeedle = {
    .header = {.kind = kNeedleElement,
               .image = kMpNeedleImage,
               .position = {151, 151},
               .image_offset = {17, 10},
               .gauge = &gauge_header,
               .draw_flags = 0x4003},
    .source = {.token = 152},
    .callback = MpNeedleValue,
    .second_point = {128, 10},
    .table = MpNeedleTable,
    .table_rows = kMpNeedleRows,
    .rate_limit = 6,
};

ElementHeader* MpFaceChildren[] = {&MpNeedle.header, nullptr};

StaticImageElement MpFace = {
    .header = {.kind = kStaticImageElement,
               .image = kMpFaceImage,
               .position = {9, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = MpFaceChildren,
               .draw_flags = 0x4001},
};

ElementHeader* MpElementList[] = {&MpFace.header};

MouseRect MpMouseList[] = {
    {.kind = kMouseParent, .cursor = kCursorNone, .help_id = 0xa021},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "sarn.mp",
    .element_list = MpElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstallWithMouse<gauge_header, MpMouseList>,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, MpMouseList>,
    .default_width_mm = 980,
};

namespace {

// Ceiling first and strictly (50 itself stays), and only then the floor: anything not at or above
// 10, a value that is not a number included, shows 10.
double GAUGE_CALL MpNeedleValue(ModuleVar* source) {
  const double pressure = source->current_value / 820.0;
  if (pressure > 50.0) return 50.0;
  if (!(pressure >= 10.0)) return 10.0;
  return pressure;
}

}  // namespace
