// Sarn.Oil: oil temperature, oil pressure and fuel pressure on one face. The two small needles
// read the same oil-pressure variable; the fuel-pressure reading is raised by 2 psi while the
// named variable "Sarn.Boost1", registered by another gauge of the panel, is on.
#include "gauges/engine_gauge/engine_gauge.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL OilTempNeedleValue(ModuleVar* source);
double GAUGE_CALL OilPressNeedleValue(ModuleVar* source);
double GAUGE_CALL FuelPressNeedleValue(ModuleVar* source);
void GAUGE_CALL OilInitialize();
}  // namespace

// Bound by name in OilInitialize and looked up by FuelPressNeedleValue on every call.
ModuleVar BoostVar = {};

// Shared by the face and the three needles: failure 1 blanks them.
FailureRecord OilFailureList[] = {
    {.key = 1, .action = 2},
    {.key = 0},
};

// Below 50 the rows stand further along the face than their values: the row for 10 on the mark
// printed 20, 30 on 35, 40 on 45.
NonlinearityEntry OilTempNeedleTable[kOilTempNeedleRows] = {
    {.point = {29, 151}, .value = 0},
    {.point = {53, 75}, .value = 10},
    {.point = {97, 43}, .value = 30},
    {.point = {131, 33}, .value = 40},
    {.point = {148, 26}, .value = 50},
    {.point = {185, 31}, .value = 60},
    {.point = {219, 47}, .value = 70},
    {.point = {248, 75}, .value = 80},
    {.point = {265, 108}, .value = 90},
    {.point = {272, 151}, .value = 100},
};

NonlinearityEntry OilPressNeedleTable[kOilPressNeedleRows] = {
    {.point = {128, 268}, .value = 0},
    {.point = {82, 249}, .value = 25},
    {.point = {65, 204}, .value = 50},
    {.point = {82, 156}, .value = 75},
    {.point = {128, 139}, .value = 100},
};

// In the order of the needle's clockwise sweep, top to bottom: descending values.
NonlinearityEntry FuelPressNeedleTable[kFuelPressNeedleRows] = {
    {.point = {173, 140}, .value = 10},
    {.point = {236, 203}, .value = 5},
    {.point = {225, 237}, .value = 3},
    {.point = {173, 264}, .value = 0},
};

NeedleElement OilTempNeedle = {
    .header = {.kind = kNeedleElement,
               .image = kOilTempNeedleImage,
               .position = {151, 151},
               .image_offset = {1, 5},
               .gauge = &gauge_header,
               .failure_list = OilFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 147},
    .callback = OilTempNeedleValue,
    .second_point = {109, 5},
    .table = OilTempNeedleTable,
    .table_rows = kOilTempNeedleRows,
    .rate_limit = 6,
};

NeedleElement OilPressNeedle = {
    .header = {.kind = kNeedleElement,
               .image = kOilPressNeedleImage,
               .position = {128, 205},
               .image_offset = {4, 3},
               .gauge = &gauge_header,
               .failure_list = OilFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 148},
    .callback = OilPressNeedleValue,
    .second_point = {61, 3},
    .table = OilPressNeedleTable,
    .table_rows = kOilPressNeedleRows,
    .rate_limit = 6,
};

NeedleElement FuelPressNeedle = {
    .header = {.kind = kNeedleElement,
               .image = kOilPressNeedleImage,
               .position = {173, 205},
               .image_offset = {4, 3},
               .gauge = &gauge_header,
               .failure_list = OilFailureList,
               .draw_flags = 0x4003},
    .source = {.token = 148},
    .callback = FuelPressNeedleValue,
    .second_point = {61, 3},
    .table = FuelPressNeedleTable,
    .table_rows = kFuelPressNeedleRows,
    .rate_limit = 6,
};

ElementHeader* OilFaceChildren[] = {&OilTempNeedle.header, &OilPressNeedle.header, &FuelPressNeedle.header, nullptr};

StaticImageElement OilFace = {
    .header = {.kind = kStaticImageElement,
               .image = kOilFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = OilFaceChildren,
               .failure_list = OilFailureList,
               .draw_flags = 0x4001},
};

ElementHeader* OilElementList[] = {&OilFace.header};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "sarn.oil",
    .element_list = OilElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstall<gauge_header>,
    .initialize = OilInitialize,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKill<gauge_header>,
    .default_width_mm = 300,
};

namespace {

// The bounds every needle of this gauge applies: the ceiling first and strictly, so a reading
// exactly on it stays; then the floor, where a reading that is not a number ends too.
double bounded(double reading, double floor, double ceiling) {
  if (reading > ceiling) return ceiling;
  if (!(reading >= floor)) return floor;
  return reading;
}

// The named variable is on while its whole part is not zero, that is at 1 or more and at -1 or
// less; a value that is not a number is off. Compared, never converted: a conversion to an
// integer is undefined for a NaN or a value out of range.
bool boost_on(double b) { return b >= 1.0 || b <= -1.0; }

// The element list is prepared first, then the named variable bound.
void GAUGE_CALL OilInitialize() {
  frame::initialize_elements(gauge_header);
  frame::panel()->InitializeVarByName(&BoostVar, "Sarn.Boost1");
}

double GAUGE_CALL OilTempNeedleValue(ModuleVar* source) { return bounded(source->current_value / 117.0, 0.0, 100.0); }

double GAUGE_CALL OilPressNeedleValue(ModuleVar* source) { return bounded(source->current_value / 150.0, 0.0, 100.0); }

// The same oil-pressure variable with a larger divisor; the boost is added before the bounds and
// looked up on every call, so a change shows in the update that makes it visible.
double GAUGE_CALL FuelPressNeedleValue(ModuleVar* source) {
  double psi = source->current_value / 1700.0;
  frame::panel()->LookupVar(&BoostVar);
  if (boost_on(BoostVar.current_value)) psi = psi + 2.0;
  return bounded(psi, 0.0, 10.0);
}

}  // namespace
