// Byte positions of the gauge records in a 32-bit module, for reading them out of a file on any
// host (the native x86-64 build included, where the frame's own structs are laid out wider).
// Built for 32 bits, each position is checked against the frame's records.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/gauge_records.h"

namespace pp::inspection::layout {

// Linkage: module identifier, start and stop routines, flags, priority, version, then the
// null-terminated list of gauge headers.
inline constexpr uint32_t kLinkageModuleId = 0;
inline constexpr uint32_t kLinkageModuleInit = 4;
inline constexpr uint32_t kLinkageModuleDeinit = 8;
inline constexpr uint32_t kLinkageFlags = 12;
inline constexpr uint32_t kLinkagePriority = 16;
inline constexpr uint32_t kLinkageVersion = 20;
inline constexpr uint32_t kLinkageHeaders = 24;
inline constexpr uint32_t kModuleIdentifier = ::kModuleIdentifier;

// ImportTable: two (identifier, table address) entries.
inline constexpr uint32_t kImportTableSize = 16;
inline constexpr uint32_t kPanelServicesIdentifier = ::kPanelServicesIdentifier;

// GaugeHeader, up to its host-owned words.
inline constexpr uint32_t kHeaderVersion = 0;
inline constexpr uint32_t kHeaderName = 4;
inline constexpr uint32_t kHeaderElementList = 8;
inline constexpr uint32_t kHeaderRoutines = 12;  // query, install, ..., kill: 7 words
inline constexpr uint32_t kHeaderReserved = 40;
inline constexpr uint32_t kHeaderDefaultWidth = 44;
inline constexpr uint32_t kHeaderHostOwned = 48;
inline constexpr uint32_t kGaugeHeaderSize = 88;  // with the host-owned words the host writes
inline constexpr uint32_t kGaugeHeaderVersion = ::kGaugeHeaderVersion;

// ModuleVar, relative to where it stands in its element.
inline constexpr uint32_t kVarToken = 0;
inline constexpr uint32_t kVarHostReference = 4;
inline constexpr uint32_t kVarValueType = 8;
inline constexpr uint32_t kVarCurrentValue = 12;
inline constexpr uint32_t kVarPreviousValue = 20;

// ElementHeader, the first 60 bytes of every element.
inline constexpr uint32_t kElementKind = 0;
inline constexpr uint32_t kElementImage = 4;
inline constexpr uint32_t kElementPosition = 8;
inline constexpr uint32_t kElementPreviousPosition = 16;
inline constexpr uint32_t kElementImageOffset = 24;
inline constexpr uint32_t kElementGauge = 32;
inline constexpr uint32_t kElementPreviousElement = 36;
inline constexpr uint32_t kElementChildList = 40;
inline constexpr uint32_t kElementFailureList = 44;
inline constexpr uint32_t kElementDrawFlags = 48;
inline constexpr uint32_t kElementSpecialFlags = 52;
inline constexpr uint32_t kElementReserved = 56;
inline constexpr uint32_t kElementHeaderSize = 60;

inline constexpr uint32_t kStaticImage = kStaticImageElement;
inline constexpr uint32_t kNeedle = kNeedleElement;
inline constexpr uint32_t kSlider = kSliderElement;
inline constexpr uint32_t kIcon = kIconElement;

// StaticImageElement: the header, then the host-owned image record pointer and words.
inline constexpr uint32_t kStaticImageSize = 80;

// NeedleElement, up to its run-time fields.
inline constexpr uint32_t kNeedleSource = 60;
inline constexpr uint32_t kNeedleCallback = 88;
inline constexpr uint32_t kNeedleReserved = 92;
inline constexpr uint32_t kNeedleSecondPoint = 104;
inline constexpr uint32_t kNeedleTable = 112;
inline constexpr uint32_t kNeedleTableRows = 116;
inline constexpr uint32_t kNeedleRateLimit = 120;
inline constexpr uint32_t kNeedleHostOwned = 124;
inline constexpr uint32_t kNeedleSize = 224;

// NonlinearityEntry.
inline constexpr uint32_t kRowPoint = 0;
inline constexpr uint32_t kRowValue = 8;
inline constexpr uint32_t kRowAngle = 16;
inline constexpr uint32_t kTableRowSize = 24;

// SliderElement, up to its run-time fields.
inline constexpr uint32_t kSliderXSource = 60;
inline constexpr uint32_t kSliderXCallback = 88;
inline constexpr uint32_t kSliderXScale = 92;
inline constexpr uint32_t kSliderReserved = 100;
inline constexpr uint32_t kSliderYSource = 104;
inline constexpr uint32_t kSliderYCallback = 132;
inline constexpr uint32_t kSliderYScale = 136;
inline constexpr uint32_t kSliderHostOwned = 144;
inline constexpr uint32_t kSliderSize = 168;

// IconElement, up to its run-time fields.
inline constexpr uint32_t kIconSource = 60;
inline constexpr uint32_t kIconCallback = 88;
inline constexpr uint32_t kIconReserved = 92;
inline constexpr uint32_t kIconSwitchMode = 108;
inline constexpr uint32_t kIconStateCount = 112;
inline constexpr uint32_t kIconParameters = 116;
inline constexpr uint32_t kIconHostOwned = 124;
inline constexpr uint32_t kIconSize = 132;

// FailureRecord.
inline constexpr uint32_t kFailureSize = 12;

// MouseRect.
inline constexpr uint32_t kMouseKind = 0;
inline constexpr uint32_t kMouseBox = 4;
inline constexpr uint32_t kMouseCursor = 20;
inline constexpr uint32_t kMouseHelpId = 24;
inline constexpr uint32_t kMouseFlags = 28;
inline constexpr uint32_t kMouseKeyEvent = 32;
inline constexpr uint32_t kMouseHandler = 36;
inline constexpr uint32_t kMouseData = 40;
inline constexpr uint32_t kMouseRectSize = 44;

inline constexpr uint32_t kMouseListEnd = ::kMouseListEnd;
inline constexpr uint32_t kMouseParent = ::kMouseParent;
inline constexpr uint32_t kMouseArea = ::kMouseArea;
inline constexpr uint32_t kMouseParentEnd = ::kMouseParentEnd;
inline constexpr uint32_t kMouseLeftClick = ::kMouseLeftClick;
inline constexpr uint32_t kMouseLeftDrag = ::kMouseLeftDrag;

#if defined(__i386__)
#define PP_SAME_AT(record, field, position) \
  static_assert(offsetof(record, field) == (position), #record "." #field)
PP_SAME_AT(LinkageRecord, module_id, kLinkageModuleId);
PP_SAME_AT(LinkageRecord, module_init, kLinkageModuleInit);
PP_SAME_AT(LinkageRecord, module_deinit, kLinkageModuleDeinit);
PP_SAME_AT(LinkageRecord, flags, kLinkageFlags);
PP_SAME_AT(LinkageRecord, priority, kLinkagePriority);
PP_SAME_AT(LinkageRecord, version, kLinkageVersion);
PP_SAME_AT(LinkageRecord, gauges, kLinkageHeaders);
static_assert(sizeof(ImportTableRecord) == kImportTableSize);
PP_SAME_AT(GaugeHeader, version, kHeaderVersion);
PP_SAME_AT(GaugeHeader, name, kHeaderName);
PP_SAME_AT(GaugeHeader, element_list, kHeaderElementList);
PP_SAME_AT(GaugeHeader, query, kHeaderRoutines);
PP_SAME_AT(GaugeHeader, kill, kHeaderRoutines + 24);
PP_SAME_AT(GaugeHeader, reserved, kHeaderReserved);
PP_SAME_AT(GaugeHeader, default_width_mm, kHeaderDefaultWidth);
PP_SAME_AT(GaugeHeader, host_owned, kHeaderHostOwned);
static_assert(sizeof(GaugeHeader) == kGaugeHeaderSize);
static_assert(sizeof(StaticImageElement) == kStaticImageSize);
PP_SAME_AT(ModuleVar, token, kVarToken);
PP_SAME_AT(ModuleVar, host_reference, kVarHostReference);
PP_SAME_AT(ModuleVar, value_type, kVarValueType);
PP_SAME_AT(ModuleVar, current_value, kVarCurrentValue);
PP_SAME_AT(ModuleVar, previous_value, kVarPreviousValue);
PP_SAME_AT(ElementHeader, kind, kElementKind);
PP_SAME_AT(ElementHeader, image, kElementImage);
PP_SAME_AT(ElementHeader, position, kElementPosition);
PP_SAME_AT(ElementHeader, previous_position, kElementPreviousPosition);
PP_SAME_AT(ElementHeader, image_offset, kElementImageOffset);
PP_SAME_AT(ElementHeader, gauge, kElementGauge);
PP_SAME_AT(ElementHeader, previous_element, kElementPreviousElement);
PP_SAME_AT(ElementHeader, child_list, kElementChildList);
PP_SAME_AT(ElementHeader, failure_list, kElementFailureList);
PP_SAME_AT(ElementHeader, draw_flags, kElementDrawFlags);
PP_SAME_AT(ElementHeader, special_flags, kElementSpecialFlags);
PP_SAME_AT(ElementHeader, reserved, kElementReserved);
static_assert(sizeof(ElementHeader) == kElementHeaderSize);
PP_SAME_AT(NeedleElement, source, kNeedleSource);
PP_SAME_AT(NeedleElement, callback, kNeedleCallback);
PP_SAME_AT(NeedleElement, reserved, kNeedleReserved);
PP_SAME_AT(NeedleElement, second_point, kNeedleSecondPoint);
PP_SAME_AT(NeedleElement, table, kNeedleTable);
PP_SAME_AT(NeedleElement, table_rows, kNeedleTableRows);
PP_SAME_AT(NeedleElement, rate_limit, kNeedleRateLimit);
PP_SAME_AT(NeedleElement, host_owned, kNeedleHostOwned);
static_assert(sizeof(NeedleElement) == kNeedleSize);
PP_SAME_AT(NonlinearityEntry, point, kRowPoint);
PP_SAME_AT(NonlinearityEntry, value, kRowValue);
PP_SAME_AT(NonlinearityEntry, angle, kRowAngle);
static_assert(sizeof(NonlinearityEntry) == kTableRowSize);
PP_SAME_AT(SliderElement, x_source, kSliderXSource);
PP_SAME_AT(SliderElement, x_callback, kSliderXCallback);
PP_SAME_AT(SliderElement, x_scale, kSliderXScale);
PP_SAME_AT(SliderElement, reserved, kSliderReserved);
PP_SAME_AT(SliderElement, y_source, kSliderYSource);
PP_SAME_AT(SliderElement, y_callback, kSliderYCallback);
PP_SAME_AT(SliderElement, y_scale, kSliderYScale);
PP_SAME_AT(SliderElement, host_owned, kSliderHostOwned);
static_assert(sizeof(SliderElement) == kSliderSize);
PP_SAME_AT(IconElement, source, kIconSource);
PP_SAME_AT(IconElement, callback, kIconCallback);
PP_SAME_AT(IconElement, reserved, kIconReserved);
PP_SAME_AT(IconElement, switch_mode, kIconSwitchMode);
PP_SAME_AT(IconElement, state_count, kIconStateCount);
PP_SAME_AT(IconElement, parameters, kIconParameters);
PP_SAME_AT(IconElement, host_owned, kIconHostOwned);
static_assert(sizeof(IconElement) == kIconSize);
static_assert(sizeof(FailureRecord) == kFailureSize);
PP_SAME_AT(MouseRect, kind, kMouseKind);
PP_SAME_AT(MouseRect, box, kMouseBox);
PP_SAME_AT(MouseRect, cursor, kMouseCursor);
PP_SAME_AT(MouseRect, help_id, kMouseHelpId);
PP_SAME_AT(MouseRect, mouse_flags, kMouseFlags);
PP_SAME_AT(MouseRect, key_event, kMouseKeyEvent);
PP_SAME_AT(MouseRect, handler, kMouseHandler);
PP_SAME_AT(MouseRect, data, kMouseData);
static_assert(sizeof(MouseRect) == kMouseRectSize);
#undef PP_SAME_AT
#endif

}  // namespace pp::inspection::layout
