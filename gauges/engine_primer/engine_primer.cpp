// Lumo_Engine_Primer: a push-pull primer knob. Each click on the knob pulls it out or pushes it
// back in; the picture is all it changes. Initialising the gauge pushes the knob back in.
#include "gauges/engine_primer/engine_primer.h"

#include "frame/gauge_module.h"

namespace {
double GAUGE_CALL PrimerKnobState(ModuleVar* source);
int32_t GAUGE_CALL PrimerKnobClick(PixPoint* point, uint32_t mouse_flags);
void GAUGE_CALL PrimerInitialize();
}  // namespace

// 0 knob pushed in, 1 pulled out; only the click handler and GaugeInitialize write it.
int32_t PrimerKnobPulled = 0;

IconElement PrimerKnob = {
    .header = {.kind = kIconElement,
               .image = kPrimerKnobImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .draw_flags = 0x3},
    .source = {.token = 0},  // no host variable: the state comes from PrimerKnobPulled
    .callback = PrimerKnobState,
    .switch_mode = 0,
    .state_count = 2,
};

ElementHeader* PrimerBackgroundChildren[] = {&PrimerKnob.header, nullptr};

StaticImageElement PrimerBackground = {
    .header = {.kind = kStaticImageElement,
               .image = kPrimerBackgroundImage,
               .position = {0, 0},
               .image_offset = {0, 0},
               .gauge = &gauge_header,
               .child_list = PrimerBackgroundChildren,
               .draw_flags = 0x1},
};

ElementHeader* PrimerElementList[] = {&PrimerBackground.header};

// The area covers the knob face where it stands pushed in.
MouseRect PrimerMouseList[4] = {
    {.kind = kMouseParent, .box = {0, 0, 0, 0}, .cursor = kCursorNone, .help_id = 0xa03d},
    {.kind = kMouseArea,
     .box = {8, 0, 55, 55},
     .cursor = kCursorHand,
     .help_id = 0,
     .mouse_flags = kMouseLeftClick,
     .key_event = 0,
     .handler = PrimerKnobClick},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "Lumo_Engine_Primer",
    .element_list = PrimerElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = frame::StandardInstallWithMouse<gauge_header, PrimerMouseList>,
    .initialize = PrimerInitialize,
    .update = frame::StandardUpdate<gauge_header>,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, PrimerMouseList>,
    .default_width_mm = 40,
};

namespace {

// Every initialisation puts the knob back in, after the element tree is prepared.
void GAUGE_CALL PrimerInitialize() {
  frame::initialize_elements(gauge_header);
  PrimerKnobPulled = 0;
}

double GAUGE_CALL PrimerKnobState(ModuleVar* /*source*/) { return static_cast<double>(PrimerKnobPulled); }

// Pulls the knob out or pushes it in; the host shows it at the next update. No host call.
int32_t GAUGE_CALL PrimerKnobClick(PixPoint* /*point*/, uint32_t /*mouse_flags*/) {
  PrimerKnobPulled = PrimerKnobPulled == 0 ? 1 : 0;
  return 0;
}

}  // namespace
