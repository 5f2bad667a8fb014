// Records a gauge module shares with the panel host. Built for the simulator (32-bit Windows)
// every record sits at fixed byte positions, which the static_asserts below pin down; built
// natively the fields, order and value widths stay the same while pointers widen to 64 bits.
#pragma once

#include <cstdint>

// Every routine that crosses the module boundary: gauge routines, value callbacks, mouse
// handlers and the panel services. The callee pops its arguments; on x86-64 there is only one
// convention and the macro is empty.
#if defined(__i386__)
#define GAUGE_CALL __attribute__((stdcall))
#else
#define GAUGE_CALL
#endif

#pragma pack(push, 4)

struct GaugeHeader;
struct PanelServices;

struct PixPoint {
  int32_t x;
  int32_t y;
};

// A reference to one host variable. The two values are not 8-byte aligned.
struct ModuleVar {
  uint32_t token;             // host variable number; 0 = none
  void* host_reference;       // host-owned
  uint32_t value_type;        // 0 in every declaration
  double current_value;       // written by LookupVar and by ElementListUpdate
  double previous_value;      // host-owned
};

using ValueCallback = double(GAUGE_CALL*)(ModuleVar* source);
using MouseHandler = int32_t(GAUGE_CALL*)(PixPoint* point, uint32_t mouse_flags);

enum ElementKind : uint32_t {
  kStaticImageElement = 0,
  kNeedleElement = 1,
  kSliderElement = 3,
  kIconElement = 4,
};

// Bit of ElementHeader::draw_flags that hides an element and everything drawn over it.
inline constexpr uint32_t kDrawFlagHidden = 0x40000000;

struct FailureRecord {
  uint32_t key;     // 0 ends a list
  uint32_t action;
  uint32_t reserved;
};

struct ElementHeader {
  ElementKind kind;
  uint32_t image;                  // resource number (an icon's state 0)
  PixPoint position;               // on the background; a needle's pivot
  PixPoint previous_position;      // host-owned
  PixPoint image_offset;           // a needle's pivot inside its image, else (0, 0)
  GaugeHeader* gauge;
  ElementHeader* previous_element; // host-owned
  ElementHeader** child_list;      // null-terminated, or null
  FailureRecord* failure_list;     // ended by a key-0 record, or null
  uint32_t draw_flags;
  uint32_t special_flags;
  uint32_t reserved;
};

struct StaticImageElement {
  ElementHeader header;
  void* image;                 // host-owned: the loaded image record
  uint32_t host_owned[4];
};

struct NonlinearityEntry {
  PixPoint point;  // on the background
  double value;
  double angle;    // host-owned
};

struct NeedleElement {
  ElementHeader header;
  ModuleVar source;
  ValueCallback callback;
  uint32_t reserved[3];
  PixPoint second_point;
  NonlinearityEntry* table;
  uint32_t table_rows;
  uint32_t rate_limit;
  uint32_t host_owned[25];
};

struct SliderElement {
  ElementHeader header;
  ModuleVar x_source;
  ValueCallback x_callback;
  double x_scale;        // pixels per unit of the x value
  uint32_t reserved;
  ModuleVar y_source;
  ValueCallback y_callback;
  double y_scale;        // pixels per unit of the y value; negative moves up
  uint32_t host_owned[6];
};

struct IconElement {
  ElementHeader header;
  ModuleVar source;
  ValueCallback callback;
  uint32_t reserved[4];
  uint32_t switch_mode;
  uint32_t state_count;
  uint32_t parameters[2];
  uint32_t host_owned[2];
};

enum MouseRectKind : uint32_t {
  kMouseListEnd = 0,
  kMouseParent = 1,
  kMouseArea = 2,
  kMouseParentEnd = 3,
};

enum MouseCursor : int32_t {
  kCursorNone = -1,
  kCursorUp = 1,
  kCursorDown = 2,
  kCursorLeft = 3,
  kCursorRight = 4,
  kCursorHand = 5,
};

inline constexpr uint32_t kMouseLeftClick = 0x20000000;
inline constexpr uint32_t kMouseLeftDrag = 0x00800000;

struct MouseBox {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct MouseRect {
  MouseRectKind kind;
  MouseBox box;
  MouseCursor cursor;
  uint32_t help_id;
  uint32_t mouse_flags;
  uint32_t key_event;
  MouseHandler handler;
  void* data;
};

using ModuleRoutine = void(GAUGE_CALL*)();
using InstallRoutine = void(GAUGE_CALL*)(uint32_t resource_handle);
using GenerateRoutine = void(GAUGE_CALL*)(uint32_t phase);

inline constexpr uint32_t kGaugeHeaderVersion = 610;

struct GaugeHeader {
  uint32_t version;
  const char* name;
  ElementHeader** element_list;  // one entry: the background
  ModuleRoutine query;
  InstallRoutine install;
  ModuleRoutine initialize;
  ModuleRoutine update;
  GenerateRoutine generate;
  ModuleRoutine draw;
  ModuleRoutine kill;
  uint32_t reserved;
  uint32_t default_width_mm;
  uint32_t host_owned[10];
};

inline constexpr uint32_t kModuleIdentifier = 0x13;

struct LinkageRecord {
  uint32_t module_id;
  void(GAUGE_CALL* module_init)();
  void(GAUGE_CALL* module_deinit)();
  uint32_t flags;
  uint32_t priority;
  uint32_t version;
  GaugeHeader* gauges[2];  // exactly one header, then null
};

inline constexpr uint32_t kPanelServicesIdentifier = 0x0F;

struct ImportEntry {
  uint32_t id;
  PanelServices* services;
};

struct ImportTableRecord {
  ImportEntry entries[2];  // the panel services, then the end of the table
};

#pragma pack(pop)

#if defined(__i386__)
#include <cstddef>
#define PP_AT(record, field, offset) static_assert(offsetof(record, field) == (offset), #record "." #field)
static_assert(sizeof(PixPoint) == 8);
static_assert(sizeof(ModuleVar) == 28);
PP_AT(ModuleVar, host_reference, 4);
PP_AT(ModuleVar, value_type, 8);
PP_AT(ModuleVar, current_value, 12);
PP_AT(ModuleVar, previous_value, 20);
static_assert(sizeof(ElementHeader) == 60);
PP_AT(ElementHeader, image, 4);
PP_AT(ElementHeader, position, 8);
PP_AT(ElementHeader, previous_position, 16);
PP_AT(ElementHeader, image_offset, 24);
PP_AT(ElementHeader, gauge, 32);
PP_AT(ElementHeader, previous_element, 36);
PP_AT(ElementHeader, child_list, 40);
PP_AT(ElementHeader, failure_list, 44);
PP_AT(ElementHeader, draw_flags, 48);
PP_AT(ElementHeader, special_flags, 52);
PP_AT(ElementHeader, reserved, 56);
static_assert(sizeof(StaticImageElement) == 80);
PP_AT(StaticImageElement, image, 60);
static_assert(sizeof(NonlinearityEntry) == 24);
PP_AT(NonlinearityEntry, value, 8);
PP_AT(NonlinearityEntry, angle, 16);
static_assert(sizeof(NeedleElement) == 224);
PP_AT(NeedleElement, source, 60);
PP_AT(NeedleElement, callback, 88);
PP_AT(NeedleElement, reserved, 92);
PP_AT(NeedleElement, second_point, 104);
PP_AT(NeedleElement, table, 112);
PP_AT(NeedleElement, table_rows, 116);
PP_AT(NeedleElement, rate_limit, 120);
PP_AT(NeedleElement, host_owned, 124);
static_assert(sizeof(SliderElement) == 168);
PP_AT(SliderElement, x_source, 60);
PP_AT(SliderElement, x_callback, 88);
PP_AT(SliderElement, x_scale, 92);
PP_AT(SliderElement, reserved, 100);
PP_AT(SliderElement, y_source, 104);
PP_AT(SliderElement, y_callback, 132);
PP_AT(SliderElement, y_scale, 136);
PP_AT(SliderElement, host_owned, 144);
static_assert(sizeof(IconElement) == 132);
PP_AT(IconElement, source, 60);
PP_AT(IconElement, callback, 88);
PP_AT(IconElement, reserved, 92);
PP_AT(IconElement, switch_mode, 108);
PP_AT(IconElement, state_count, 112);
PP_AT(IconElement, parameters, 116);
PP_AT(IconElement, host_owned, 124);
static_assert(sizeof(FailureRecord) == 12);
static_assert(sizeof(MouseRect) == 44);
PP_AT(MouseRect, box, 4);
PP_AT(MouseRect, cursor, 20);
PP_AT(MouseRect, help_id, 24);
PP_AT(MouseRect, mouse_flags, 28);
PP_AT(MouseRect, key_event, 32);
PP_AT(MouseRect, handler, 36);
PP_AT(MouseRect, data, 40);
static_assert(sizeof(GaugeHeader) == 88);
PP_AT(GaugeHeader, name, 4);
PP_AT(GaugeHeader, element_list, 8);
PP_AT(GaugeHeader, query, 12);
PP_AT(GaugeHeader, install, 16);
PP_AT(GaugeHeader, initialize, 20);
PP_AT(GaugeHeader, update, 24);
PP_AT(GaugeHeader, generate, 28);
PP_AT(GaugeHeader, draw, 32);
PP_AT(GaugeHeader, kill, 36);
PP_AT(GaugeHeader, reserved, 40);
PP_AT(GaugeHeader, default_width_mm, 44);
PP_AT(GaugeHeader, host_owned, 48);
static_assert(sizeof(LinkageRecord) == 32);
PP_AT(LinkageRecord, module_init, 4);
PP_AT(LinkageRecord, module_deinit, 8);
PP_AT(LinkageRecord, flags, 12);
PP_AT(LinkageRecord, priority, 16);
PP_AT(LinkageRecord, version, 20);
PP_AT(LinkageRecord, gauges, 24);
static_assert(sizeof(ImportTableRecord) == 16);
#undef PP_AT
#endif
