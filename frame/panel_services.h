// The table of panel services the host hands every module through ImportTable. Slots are
// 32-bit entries counted from 0; the gauges call slots 24 to 40 only.
#pragma once

#include "frame/gauge_records.h"

#pragma pack(push, 4)

// Gives a gauge its way to call the host: each service is found by its position in the table, not
// by its name, so the order and width of the entries are the contract. The host puts the table's
// address in ImportTable, and gauge routines then call through it. Nothing here may be reordered
// or removed; the unused entries hold the places of slots the gauges don't call, and the checks
// below tie each named service to its slot.
struct PanelServices {
  void* unused_0_23[24];
  void(GAUGE_CALL* ElementListQuery)(ElementHeader* element);                            // 24
  void(GAUGE_CALL* ElementListInstall)(ElementHeader* element, uint32_t resource_handle); // 25
  void(GAUGE_CALL* ElementListInitialize)(ElementHeader* element);                       // 26
  void(GAUGE_CALL* ElementListUpdate)(ElementHeader* element);                           // 27
  void(GAUGE_CALL* ElementListGenerate)(ElementHeader* element, uint32_t phase);         // 28
  void(GAUGE_CALL* ElementListPlot)(ElementHeader* element);                             // 29
  // Keeps slot 30 occupied; without it ElementListKill would sit at byte 120 instead of 124 in the
  // 32-bit build, and every later service would shift too.
  void* unused_30;
  void(GAUGE_CALL* ElementListKill)(ElementHeader* element);                             // 31
  void(GAUGE_CALL* MouseListInstall)(MouseRect* list, GaugeHeader* gauge, PixPoint* size); // 32
  void(GAUGE_CALL* MouseListRegister)(MouseRect* list, GaugeHeader* gauge);             // 33
  void(GAUGE_CALL* MouseListUnregister)(MouseRect* list, GaugeHeader* gauge);           // 34
  void* unused_35;
  void(GAUGE_CALL* TriggerKeyEvent)(uint32_t key_event, int32_t value);                  // 36
  void* unused_37;
  void(GAUGE_CALL* InitializeVar)(ModuleVar* var);                                       // 38
  void(GAUGE_CALL* InitializeVarByName)(ModuleVar* var, const char* name);               // 39
  // The result comes back in the record's current_value, so a caller sets the token first and
  // reads the value after the call.
  void(GAUGE_CALL* LookupVar)(ModuleVar* var);                                           // 40
};

#pragma pack(pop)

inline constexpr int kFirstPanelServiceSlot = 24;
// Slots count from 0, so a table ending at slot 40 has 41 entries.
inline constexpr int kPanelServiceSlots = 41;

#if defined(__i386__)
#include <cstddef>
// Each offset is checked by itself because two swapped entries would leave the total size
// unchanged.
static_assert(offsetof(PanelServices, ElementListQuery) == 4 * 24);
static_assert(offsetof(PanelServices, ElementListInstall) == 4 * 25);
static_assert(offsetof(PanelServices, ElementListInitialize) == 4 * 26);
static_assert(offsetof(PanelServices, ElementListUpdate) == 4 * 27);
static_assert(offsetof(PanelServices, ElementListGenerate) == 4 * 28);
static_assert(offsetof(PanelServices, ElementListPlot) == 4 * 29);
static_assert(offsetof(PanelServices, ElementListKill) == 4 * 31);
static_assert(offsetof(PanelServices, MouseListInstall) == 4 * 32);
static_assert(offsetof(PanelServices, MouseListRegister) == 4 * 33);
static_assert(offsetof(PanelServices, MouseListUnregister) == 4 * 34);
static_assert(offsetof(PanelServices, TriggerKeyEvent) == 4 * 36);
static_assert(offsetof(PanelServices, InitializeVar) == 4 * 38);
static_assert(offsetof(PanelServices, InitializeVarByName) == 4 * 39);
static_assert(offsetof(PanelServices, LookupVar) == 4 * 40);
static_assert(sizeof(PanelServices) == 4 * kPanelServiceSlots);
#else
// Natively only the entry count is checked, 41 pointers or 328 bytes with 64-bit ones.
static_assert(sizeof(PanelServices) == sizeof(void*) * kPanelServiceSlots);
#endif
