// A test gauge that exercises the host: one element of every kind, a failure list, overlapping
// mouse areas, a handler that reports the point it was given, and a variable bound by name.
// Built once per PROBE_FAULT variant, each breaking the module contract in one way.
#include "frame/gauge_module.h"

// Describes a complete gauge module in static records: Linkage points to the gauge header, which
// points to the element tree and the routines the host calls. Install hands over the elements and
// the mouse list, initialize binds the named variable, and update looks that variable up before it
// refreshes the elements. PROBE_FAULT is fixed at compile time and changes either one initializer
// or a few lines inside a routine. Faults 1 to 8 concern loading and starting, while 9 to 13
// strike later, inside update, a callback or the mouse handler.
#define PROBE_GOOD 0
#define PROBE_NO_LINKAGE 1
#define PROBE_BAD_IDENTIFIER 2
#define PROBE_NO_HEADER 3
#define PROBE_TWO_HEADERS 4
#define PROBE_NULL_ROUTINE 5
#define PROBE_UNSERVED_SLOT 6
#define PROBE_UNKNOWN_KIND 7
#define PROBE_CHILD_CYCLE 8
#define PROBE_UPDATE_LOOP 9
#define PROBE_UPDATE_NULL_WRITE 10
#define PROBE_CALLBACK_NULL_WRITE 11
#define PROBE_CALLBACK_LOOP 12
#define PROBE_HANDLER_TRAP 13

#ifndef PROBE_FAULT
// Must stay a number or one of the names above. The preprocessor counts an unknown name in #if as
// 0, which equals PROBE_GOOD, so a misspelt name would choose the good branch there.
#define PROBE_FAULT PROBE_GOOD
#endif

// Keeps a symbol visible to the loader even when the module is built with hidden visibility as the
// default.
#define EXPORTED __attribute__((visibility("default")))

namespace {
// Declared ahead because the static records below store the addresses of these functions.
double GAUGE_CALL ProbeNamedValue(ModuleVar*);
double GAUGE_CALL ProbeHostileValue(ModuleVar*);
int32_t GAUGE_CALL ProbeHandler(PixPoint* point, uint32_t flags);
void GAUGE_CALL ProbeInstall(uint32_t handle);
void GAUGE_CALL ProbeInitialize();
void GAUGE_CALL ProbeUpdate();
void GAUGE_CALL ModuleStart() {}
void GAUGE_CALL ModuleStop() {}
}  // namespace

// The 5.0 is what the named icon shows for as long as no gauge has registered the name.
ModuleVar ProbeNamedVar = {.token = 0, .current_value = 5.0};

// Action 1 freezes the element, 2 blanks it and 3 shows a failure flag. The empty record ends the
// list.
FailureRecord ProbeFailures[] = {{.key = 7, .action = 1}, {.key = 8, .action = 2}, {.key = 9, .action = 3}, {}};

// Seen from the needle's position (150, 150), these points lie at 180 and 270 degrees, so a value
// of 50 would aim at 225.
NonlinearityEntry ProbeTable[] = {
    {.point = {50, 150}, .value = 0},     // pointing left
    {.point = {150, 50}, .value = 100},   // pointing up
};

// The needle is element 1 in draw order, which is why the unknown-kind variant is reported as
// "element 1 has unknown kind 2".
NeedleElement ProbeNeedle = {
    .header = {.kind = PROBE_FAULT == PROBE_UNKNOWN_KIND ? static_cast<ElementKind>(2) : kNeedleElement,
               .image = 0x2000, .position = {150, 150}, .image_offset = {10, 10}, .gauge = &gauge_header,
               .draw_flags = 0x3},
    .source = {.token = 135},
    .callback = PROBE_FAULT == PROBE_CALLBACK_NULL_WRITE || PROBE_FAULT == PROBE_CALLBACK_LOOP ? ProbeHostileValue : nullptr,
    .table = ProbeTable,
    .table_rows = 2,
    .rate_limit = 6,
};

// The only element with two sources and a failure list. The negative y scale moves it up as
// variable 11 grows.
SliderElement ProbeSlider = {
    .header = {.kind = kSliderElement, .image = 0x2000, .position = {20, 200}, .gauge = &gauge_header,
               .failure_list = ProbeFailures, .draw_flags = 0x3},
    .x_source = {.token = 10},
    .x_scale = 2.0,
    .y_source = {.token = 11},
    .y_scale = -0.5,
};

IconElement ProbeIcon = {
    .header = {.kind = kIconElement, .image = 0x2000, .position = {100, 260}, .gauge = &gauge_header, .draw_flags = 0x3},
    .source = {.token = 12},
    .state_count = 1,
};

// Shows the variable bound by name.
IconElement ProbeNamedIcon = {
    .header = {.kind = kIconElement, .image = 0x2000, .position = {160, 260}, .gauge = &gauge_header, .draw_flags = 0x3},
    .callback = ProbeNamedValue,
    .state_count = 1,
};

// Lets ProbeFace point to the array before its definition, which follows below.
extern ElementHeader* ProbeChildren[];

StaticImageElement ProbeFace = {
    .header = {.kind = kStaticImageElement, .image = 0x1000, .gauge = &gauge_header, .child_list = ProbeChildren,
               .draw_flags = 0x1},
};

// The order here sets the element numbers: the face is 0 and these follow as 1 to 4. The kProbe
// constants in probe.h and the numbers written into the tests must change with it.
ElementHeader* ProbeChildren[] = {&ProbeNeedle.header, &ProbeSlider.header, &ProbeIcon.header, &ProbeNamedIcon.header,
                                  nullptr};
ElementHeader* ProbeElementList[] = {&ProbeFace.header};

// Order matters, because the first area that matches both point and flags takes the event. The
// second area overlaps the whole of the first, so it gets a point there only when the first
// refuses the flags, as with a drag at (15, 25).
MouseRect ProbeMouseList[] = {
    {.kind = kMouseParent, .cursor = kCursorNone, .help_id = 0x1234},
    {.kind = kMouseArea, .box = {10, 20, 30, 40}, .cursor = kCursorUp, .mouse_flags = kMouseLeftClick, .key_event = 0x11111},
    {.kind = kMouseArea, .box = {10, 20, 100, 100}, .cursor = kCursorHand, .help_id = 0x5678,
     .mouse_flags = kMouseLeftClick | kMouseLeftDrag, .handler = ProbeHandler},
    {.kind = kMouseArea, .box = {200, 200, 50, 50}, .cursor = kCursorDown, .mouse_flags = kMouseLeftDrag, .key_event = 0x33333},
    {.kind = kMouseParentEnd, .cursor = kCursorNone},
    {.kind = kMouseListEnd, .cursor = kCursorNone},
};

// The records above already hold this header's address, and the frame templates take it as a
// template argument, so it must stay a single object with static storage.
GaugeHeader gauge_header = {
    .version = kGaugeHeaderVersion,
    .name = "probe",
    .element_list = ProbeElementList,
    .query = frame::StandardQuery<gauge_header>,
    .install = ProbeInstall,
    .initialize = ProbeInitialize,
    .update = PROBE_FAULT == PROBE_NULL_ROUTINE ? nullptr : ProbeUpdate,
    .generate = frame::StandardGenerate<gauge_header>,
    .draw = frame::StandardDraw<gauge_header>,
    .kill = frame::StandardKillWithMouse<gauge_header, ProbeMouseList>,
    .default_width_mm = 100,
};

extern "C" {

#if PROBE_FAULT == PROBE_NO_LINKAGE
// The record still exists inside the module, but a hidden symbol is left out of the dynamic symbol
// table, so a lookup by name fails.
__attribute__((visibility("hidden")))
#else
EXPORTED
#endif
LinkageRecord Linkage = {
    .module_id = PROBE_FAULT == PROBE_BAD_IDENTIFIER ? 0x12u : kModuleIdentifier,
    .module_init = ModuleStart,
    .module_deinit = ModuleStop,
    .gauges = {PROBE_FAULT == PROBE_NO_HEADER ? nullptr : &gauge_header,
               PROBE_FAULT == PROBE_TWO_HEADERS ? &gauge_header : nullptr},
};

EXPORTED ImportTableRecord ImportTable = {.entries = {{.id = kPanelServicesIdentifier}, {}}};

}  // extern "C"

namespace {

// Hostile behaviour, out of the optimizer's sight: a store through a pointer it cannot know is
// null, and a loop it cannot remove.
volatile uintptr_t g_nowhere = 0;
[[maybe_unused]] void write_to_nowhere() { *reinterpret_cast<volatile int*>(g_nowhere) = 1; }
[[maybe_unused]] void spin_forever() {
  // The empty asm with a memory clobber counts as a side effect. Without it the compiler may
  // assume that the loop ends and drop it.
  for (;;) asm volatile("" ::: "memory");
}

void GAUGE_CALL ProbeInstall(uint32_t handle) {
#if PROBE_FAULT == PROBE_CHILD_CYCLE
  // Makes the face, the needle's own parent, its child as well, so a walk down the tree returns to
  // where it began. This has to happen before install_elements.
  ProbeNeedle.header.child_list = ProbeElementList;
#endif
  frame::install_elements(gauge_header, handle);
#if PROBE_FAULT == PROBE_UNSERVED_SLOT
  // The table gives this slot no callable signature, so it is cast to a function taking one number
  // before the call.
  reinterpret_cast<void(GAUGE_CALL*)(uint32_t)>(frame::panel()->unused_30)(1);
#endif
  frame::install_mouse_list(gauge_header, ProbeMouseList);
}

void GAUGE_CALL ProbeInitialize() {
  frame::initialize_elements(gauge_header);
  frame::panel()->InitializeVarByName(&ProbeNamedVar, "Probe.Named");
}

void GAUGE_CALL ProbeUpdate() {
#if PROBE_FAULT == PROBE_UPDATE_LOOP
  spin_forever();
#elif PROBE_FAULT == PROBE_UPDATE_NULL_WRITE
  write_to_nowhere();
#endif
  // Has to come before update_elements, whose icon callback reads ProbeNamedVar; in the other
  // order the icon would lag one update behind.
  frame::panel()->LookupVar(&ProbeNamedVar);
  frame::update_elements(gauge_header);
}

// Ignores its argument and reads the bound variable directly, because the icon using this callback
// has no source token of its own.
double GAUGE_CALL ProbeNamedValue(ModuleVar*) { return ProbeNamedVar.current_value; }

double GAUGE_CALL ProbeHostileValue(ModuleVar* source) {
#if PROBE_FAULT == PROBE_CALLBACK_LOOP
  spin_forever();
#elif PROBE_FAULT == PROBE_CALLBACK_NULL_WRITE
  write_to_nowhere();
#endif
  return source->current_value;
}

// Reports the point it was handed as a key event: 0x22222 with x * 1000 + y.
int32_t GAUGE_CALL ProbeHandler(PixPoint* point, uint32_t) {
#if PROBE_FAULT == PROBE_HANDLER_TRAP
  __builtin_trap();
#endif
  // The packed value can be split back into x and y as long as y stays between 0 and 999.
  frame::panel()->TriggerKeyEvent(0x22222, point->x * 1000 + point->y);
  // An arbitrary result that the host passes on as handler_result; HandlerResultAndHoverReports
  // expects this same 7.
  return 7;
}

}  // namespace
