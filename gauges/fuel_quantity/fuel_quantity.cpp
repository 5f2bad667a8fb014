// QUEN.Fuel.Qty: three tanks on three small dials, F (lower left), C (lower right) and R (top).
// Each needle shows its tank's variable times 0.83, held within its dial: 0 to 65 on F and C,
// 0 to 48 on R.
#include "gauges/fuel_quantity/fuel_quantity.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL QtyNeedleValueFC(ModuleVar* source);
double GAUGE_CALL QtyNeedleValueR(ModuleVar* source);
}  // namespace

// Shared by the face and the three needles: failure 1 blanks them, failure 10 freezes them.
FailureRecord QtyFailureList[] = {
    {.key = 1, .action = 2},
    {.key = 10, .action = 1},
    {.key = 0},
};

// The row for 50 stands on the mark the face numbers 60.
NonlinearityEntry QtyNeedleTableF[kQtyNeedleRowsFC] = {
    {.point = {62, 235}, .value = 0},
    {.point = {38, 214}, .value = 5},
    {.point = {30, 185}, .value = 10},
    {.point = {60, 135}, .value = 20},
    {.point = {117, 135}, .value = 30},
    {.point = {143, 185}, .value = 40},
    {.point = {136, 214}, .value = 50},
    {.point = {116, 232}, .value = 65},
};

NonlinearityEntry QtyNeedleTableC[kQtyNeedleRowsFC] = {
    {.point = {183, 235}, .value = 0},
    {.point = {160, 214}, .value = 5},
    {.point = {151, 185}, .value = 10},
    {.point = {180, 135}, .value = 20},
    {.point = {239, 135}, .value = 30},
    {.point = {265, 185}, .value = 40},
    {.point = {257, 214}, .value = 50},
    {.point = {236, 232}, .value = 65},
};

NonlinearityEntry QtyNeedleTableR[kQtyNeedleRowsR] = {
    {.point = {122, 130}, .value = 0},
    {.point = {91, 95}, .value = 5},
    {.point = {105, 39}, .value = 10},
    {.point = {146, 22}, .value = 20},
    {.point = {191, 39}, .value = 30},
    {.point = {203, 96}, .value = 40},
    {.point = {176, 128}, .value = 48},
};

NeedleElement QtyNeedleF = {
    .header = {.kind = kNeedleElement,
               .image = kQtyNeedleImage,
               .position = {86, 186},
               .image_offset = {8, 4},
               .gauge = &gauge_header,
               .failure_list = QtyFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 304},
    .callback = QtyNeedleValueFC,
    .second_point = {63, 4},
    .table = QtyNeedleTableF,
    .table_rows = kQtyNeedleRowsFC,
    .rate_limit = 6,
};

NeedleElement QtyNeedleC = {
    .header = {.kind = kNeedleElement,
               .image = kQtyNeedleImage,
               .position = {207, 186},
               .image_offset = {8, 4},
               .gauge = &gauge_header,
               .failure_list = QtyFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 305},
    .callback = QtyNeedleValueFC,
    .second_point = {63, 4},
    .table = QtyNeedleTableC,
    .table_rows = kQtyNeedleRowsFC,
    .rate_limit = 6,
};

NeedleElement QtyNeedleR = {
    .header = {.kind = kNeedleElement,
               .image = kQtyNeedleImage,
               .position = {146, 81},
               .image_offset = {8, 4},
               .gauge = &gauge_header,
               .failure_list = QtyFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 303},
    .callback = QtyNeedleValueR,
    .second_point = {63, 4},
    .table = QtyNeedleTableR,
    .table_rows = kQtyNeedleRowsR,
    .rate_limit = 6,
};

ElementHeader* QtyFaceChildren[] = {&QtyNeedleF.header, &QtyNeedleC.header, &QtyNeedleR.header, nullptr};

StaticImageElement QtyFace = {
    .header = {.kind = kStaticImageElement,
               .image = kQtyFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = QtyFaceChildren,
               .failure_list = QtyFailureList,
               .draw_flags = 0x4001},
};

ElementHeader* QtyElementList[] = {&QtyFace.header};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "quen.fuel.quantity",
    .element_list = QtyElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstall<gauge_header>,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKill<gauge_header>,
    .default_width_mm = 102,
};

namespace {

// A tank's reading on a dial that ends at `ceiling`: the ceiling first and strictly, so a reading
// exactly on it stays; then the floor of 0, where a reading that is not a number ends too.
double tank_reading(double contents, double ceiling) {
  const double reading = contents * 0.83;
  if (reading > ceiling) return ceiling;
  if (!(reading >= 0.0)) return 0.0;
  return reading;
}

double GAUGE_CALL QtyNeedleValueFC(ModuleVar* source) { return tank_reading(source->current_value, 65.0); }

double GAUGE_CALL QtyNeedleValueR(ModuleVar* source) { return tank_reading(source->current_value, 48.0); }

}  // namespace
