// Lumo_AP_Ind: a green lamp, lit while token 103 is greater than zero. The gauge's own update
// looks the variable up and shows or hides the lit lens through its hide bit; the host never
// updates the element tree. A click on the lamp sends the host's 0x1002C.
#include "gauges/autopilot_lamp/autopilot_lamp.h"

#include "frame/gauge_module.h"

namespace {
void GAUGE_CALL AutopilotInstall(uint32_t handle);
void GAUGE_CALL AutopilotInitialize();
void GAUGE_CALL AutopilotUpdate();
}  // namespace

// Bound by token at install, looked up at initialisation and on every update.
ModuleVar AutopilotLampVar = {.token = 103};

FailureRecord AutopilotLampFailures[] = {
    {.key = 20, .action = 2, .reserved = 0},
    {.key = 0, .action = 0, .reserved = 0},
};

// One state, no variable and no callback: when drawn it shows the lit lens. Its draw flags are
// the gauge's only run-time state; the hide bit is clear until the first update.
IconElement AutopilotLamp = {
    .header = {.kind = kIconElement,
               .image = kAutopilotLampImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .failure_list = AutopilotLampFailures,
               .draw_flags = 0x7},
    .source = {.token = 0},
    .callback = nullptr,
    .switch_mode = 0,
    .state_count = 1,
    .parameters = {0, 0},
};

ElementHeader* AutopilotFaceChildren[] = {&AutopilotLamp.header, nullptr};

StaticImageElement AutopilotFace = {
    .header = {.kind = kStaticImageElement,
               .image = kAutopilotFaceImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = AutopilotFaceChildren,
               .draw_flags = 0x3},
};

ElementHeader* AutopilotElementList[] = {&AutopilotFace.header};

// The whole gauge but its last column and row reacts to a click; the help text is the gauge's.
MouseRect AutopilotMouseList[] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0xAB3B},
    {.kind = kMouseArea, .box = {0, 0, 63, 63}, .cursor = kCursorHand, .help_id = 0, .mouse_flags = kMouseLeftClick,
     .key_event = 0x1002C},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Lumo_AP_Ind",
    .element_list = AutopilotElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = AutopilotInstall,
    .initialize = AutopilotInitialize,
    .update = AutopilotUpdate,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, AutopilotMouseList>,
    .default_width_mm = 60,
};

namespace {

// The variable is bound between the element install and the mouse list.
void GAUGE_CALL AutopilotInstall(uint32_t handle) {
  frame::install_elements(gauge_header, handle);
  frame::panel()->InitializeVar(&AutopilotLampVar);
  frame::install_mouse_list(gauge_header, AutopilotMouseList);
}

// One lookup after the element initialisation; the hide bit is left alone.
void GAUGE_CALL AutopilotInitialize() {
  frame::initialize_elements(gauge_header);
  frame::panel()->LookupVar(&AutopilotLampVar);
}

// Replaces the standard update: the lamp is lit only for a value strictly greater than zero, so
// zero of either sign, negative values and NaN hide it. The whole draw-flag word is written back
// every time with only the hide bit changed.
void GAUGE_CALL AutopilotUpdate() {
  frame::panel()->LookupVar(&AutopilotLampVar);
  if (AutopilotLampVar.current_value > 0.0) {
    AutopilotLamp.header.draw_flags &= ~kDrawFlagHidden;
  } else {
    AutopilotLamp.header.draw_flags |= kDrawFlagHidden;
  }
}

}  // namespace
