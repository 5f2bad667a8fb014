// Lumo_Trim_Elevator: a light bar that travels up and down an edge-on trim wheel with the
// elevator trim (token 783); clicks above and below trim through the host, the middle band
// centres the trim.
#include "gauges/elevator_trim/elevator_trim.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL ElevatorTrimValue(ModuleVar* axis);
int32_t GAUGE_CALL ElevatorTrimCentreClick(PixPoint* point, uint32_t mouse_flags);
}  // namespace

// Elevator trim, looked up by ElevatorTrimValue on every call; never bound with InitializeVar.
ModuleVar ElevatorTrimVar = {.token = 783};

// Moves only vertically: 220 pixels per unit of trim, positive downwards.
SliderElement ElevatorTrimBar = {
    .header = {.kind = kSliderElement,
               .image = kElevatorTrimBarImage,
               .position = {58, 88},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
    .x_source = {.token = 0},
    .x_callback = nullptr,
    .x_scale = 0.0,
    .y_source = {.token = 0},
    .y_callback = ElevatorTrimValue,
    .y_scale = 220.0,
};

ElementHeader* ElevatorTrimFaceChildren[] = {&ElevatorTrimBar.header, nullptr};

StaticImageElement ElevatorTrimFace = {
    .header = {.kind = kStaticImageElement,
               .image = kElevatorTrimFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = ElevatorTrimFaceChildren,
               .draw_flags = 0x1},
};

ElementHeader* ElevatorTrimElementList[] = {&ElevatorTrimFace.header};

// Columns 30-104: rows 0-74 trim towards the top (the host's 0x10047), rows 76-99 centre the
// trim, rows 100-174 trim towards the bottom (0x1004F). Row 75 and the rest belong to no area.
MouseRect ElevatorTrimMouseList[] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0},
    {.kind = kMouseArea, .box = {30, 0, 75, 75}, .cursor = kCursorUp, .mouse_flags = kMouseLeftClick,
     .key_event = 0x10047},
    {.kind = kMouseArea, .box = {30, 76, 75, 24}, .cursor = kCursorHand, .mouse_flags = kMouseLeftClick,
     .key_event = 0, .handler = ElevatorTrimCentreClick},
    {.kind = kMouseArea, .box = {30, 100, 75, 75}, .cursor = kCursorDown, .mouse_flags = kMouseLeftClick,
     .key_event = 0x1004F},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Lumo_Trim_Elevator",
    .element_list = ElevatorTrimElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstallWithMouse<gauge_header, ElevatorTrimMouseList>,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, ElevatorTrimMouseList>,
    .default_width_mm = 35,
};

namespace {

// The slider's own variable (token 0) carries nothing: the bar shows token 783 as the host
// reports it, looked up anew on every call and passed on without scaling or bounds.
double GAUGE_CALL ElevatorTrimValue(ModuleVar* /*axis*/) {
  frame::panel()->LookupVar(&ElevatorTrimVar);
  return ElevatorTrimVar.current_value;
}

// The middle band: trim back to neutral.
int32_t GAUGE_CALL ElevatorTrimCentreClick(PixPoint* /*point*/, uint32_t /*mouse_flags*/) {
  frame::panel()->TriggerKeyEvent(0x100AA, 0);
  return 0;
}

}  // namespace
