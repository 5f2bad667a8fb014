// Lumo_Trim_Rudder: a near-white bar that travels left and right across an edge-on trim wheel
// with the rudder trim (token 787); clicks left and right of the middle trim through the host.
#include "gauges/rudder_trim/rudder_trim.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL RudderTrimValue(ModuleVar* axis);
}  // namespace

// Rudder trim, looked up by RudderTrimValue on every call; never bound with InitializeVar.
ModuleVar RudderTrimVar = {.token = 787};

// Moves only horizontally: 440 pixels per unit of trim, positive to the right.
SliderElement RudderTrimBar = {
    .header = {.kind = kSliderElement,
               .image = kRudderTrimBarImage,
               .position = {89, 55},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
    .x_source = {.token = 0},
    .x_callback = RudderTrimValue,
    .x_scale = 440.0,
    .y_source = {.token = 0},
    .y_callback = nullptr,
    .y_scale = 0.0,
};

ElementHeader* RudderTrimFaceChildren[] = {&RudderTrimBar.header, nullptr};

StaticImageElement RudderTrimFace = {
    .header = {.kind = kStaticImageElement,
               .image = kRudderTrimFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = RudderTrimFaceChildren,
               .draw_flags = 0x1},
};

ElementHeader* RudderTrimElementList[] = {&RudderTrimFace.header};

// Left of column 89 the trim goes left (0x102E6), right of it right (0x102E7); the right area
// reaches one column and one row past the bitmap. Column 89 and rows 0-29 belong to no area.
MouseRect RudderTrimMouseList[] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0},
    {.kind = kMouseArea, .box = {0, 30, 89, 75}, .cursor = kCursorLeft, .mouse_flags = kMouseLeftClick,
     .key_event = 0x102E6},
    {.kind = kMouseArea, .box = {90, 30, 93, 77}, .cursor = kCursorRight, .mouse_flags = kMouseLeftClick,
     .key_event = 0x102E7},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Lumo_Trim_Rudder",
    .element_list = RudderTrimElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstallWithMouse<gauge_header, RudderTrimMouseList>,
    .initialize = frame::StandardInitialize<gauge_header>,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, RudderTrimMouseList>,
    .default_width_mm = 55,
};

namespace {

// The slider's own variable (token 0) carries nothing: the bar shows token 787 as the host
// reports it, looked up anew on every call and passed on without scaling or bounds.
double GAUGE_CALL RudderTrimValue(ModuleVar* /*axis*/) {
  frame::panel()->LookupVar(&RudderTrimVar);
  return RudderTrimVar.current_value;
}

}  // namespace
