// Lumo_Alternate_Gear: the alternate gear lever and its gear-position window. A click anywhere
// works the lever (one key event); the lever shows token 325, the window the gear position of
// token 326, or red stripes while token 92 reads zero.
#include "gauges/alternate_gear/alternate_gear.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL GearIndicatorState(ModuleVar* position);
int32_t GAUGE_CALL GearLeverClick(PixPoint* point, uint32_t mouse_flags);
}  // namespace

// Token 92, looked up by the window's callback on every update; never bound with InitializeVar.
ModuleVar GearPowerVar = {.token = 92};

FailureRecord GearWindowFailures[] = {
    {.key = 20, .action = 3},
    {.key = 0, .action = 0},
};

IconElement GearLever = {
    .header = {.kind = kIconElement,
               .image = kGearLeverImage,
               .position = {11, 29},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
    .source = {.token = 325},
    .callback = nullptr,  // the state is the variable's value
    .switch_mode = 0,
    .state_count = 2,
};

IconElement GearWindow = {
    .header = {.kind = kIconElement,
               .image = kGearWindowImage,
               .position = {10, 8},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .failure_list = GearWindowFailures,
               .draw_flags = 0x3},
    .source = {.token = 326},
    .callback = GearIndicatorState,
    .switch_mode = 0,
    .state_count = 4,
};

ElementHeader* GearPlateChildren[] = {&GearLever.header, &GearWindow.header, nullptr};

StaticImageElement GearPlate = {
    .header = {.kind = kStaticImageElement,
               .image = kGearPlateImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = GearPlateChildren,
               .draw_flags = 0x1},
};

ElementHeader* GearElementList[] = {&GearPlate.header};

MouseRect GearMouseList[4] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0xab30},
    {.kind = kMouseArea,
     .box = {0, 0, 52, 84},
     .cursor = kCursorHand,
     .help_id = 0,
     .mouse_flags = kMouseLeftClick,
     .key_event = 0,
     .handler = GearLeverClick},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Lumo_Alternate_Gearr",  // one r more than the module: the panel finds it by this name
    .element_list = GearElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstallWithMouse<gauge_header, GearMouseList>,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, GearMouseList>,
    .default_width_mm = 46,
};

namespace {

// Window state from the gear position p (token 326, filled by the host) and token 92 looked up
// here, so both belong to this update: 3 red stripes while token 92 reads zero (or is not a
// number), else 2 DOWN above 16380, 1 yellow stripes above 0, 0 UP (also for a p that is not a
// number).
double GAUGE_CALL GearIndicatorState(ModuleVar* position) {
  const double p = position->current_value;
  frame::panel()->LookupVar(&GearPowerVar);
  const double q = GearPowerVar.current_value;
  if (q == 0.0 || q != q) return 3.0;
  if (p > 16380.0) return 2.0;
  if (p > 0.0) return 1.0;
  return 0.0;
}

// Works the lever: the simulator moves the gear and token 325 with it.
int32_t GAUGE_CALL GearLeverClick(PixPoint* /*point*/, uint32_t /*mouse_flags*/) {
  frame::panel()->TriggerKeyEvent(0x10035, 0);
  return 0;
}

}  // namespace
