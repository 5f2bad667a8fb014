// What every gauge module is built from: the exported records, the gauge's own header and the
// standard forms of the seven gauge routines. A gauge file declares its records, names its header
// `gauge_header`, and fills the header with the standard routines it does not replace.
#pragma once

#include <cstddef>

#include "frame/gauge_records.h"
#include "frame/panel_services.h"

extern "C" {
extern LinkageRecord Linkage;
extern ImportTableRecord ImportTable;
}

// The one gauge of this module; frame/module.cpp lists it in Linkage.
extern GaugeHeader gauge_header;

namespace frame {

inline PanelServices* panel() { return ImportTable.entries[0].services; }

// Every routine works on the background named by the first entry of the header's element list.
inline ElementHeader* background(const GaugeHeader& gauge) { return gauge.element_list[0]; }

// The loaded background's pixel size: the host's image record holds it from its second word on.
inline PixPoint* background_size(const GaugeHeader& gauge) {
  auto* face = reinterpret_cast<StaticImageElement*>(background(gauge));
  return reinterpret_cast<PixPoint*>(static_cast<uint32_t*>(face->image) + 1);
}

// Steps the standard routines are made of, for gauges that add calls between them.
inline void install_elements(GaugeHeader& gauge, uint32_t handle) {
  panel()->ElementListInstall(background(gauge), handle);
}

template <std::size_t N>
inline void install_mouse_list(GaugeHeader& gauge, MouseRect (&mouse_list)[N]) {
  panel()->MouseListInstall(mouse_list, &gauge, background_size(gauge));
  panel()->MouseListRegister(mouse_list, &gauge);
}

inline void initialize_elements(GaugeHeader& gauge) { panel()->ElementListInitialize(background(gauge)); }
inline void update_elements(GaugeHeader& gauge) { panel()->ElementListUpdate(background(gauge)); }

// The standard routines. Those marked "with a mouse list" take the gauge's MouseRect list.
template <GaugeHeader& G>
void GAUGE_CALL StandardQuery() { panel()->ElementListQuery(background(G)); }

template <GaugeHeader& G>
void GAUGE_CALL StandardInstall(uint32_t handle) { install_elements(G, handle); }

template <GaugeHeader& G, auto& MouseList>
void GAUGE_CALL StandardInstallWithMouse(uint32_t handle) {
  install_elements(G, handle);
  install_mouse_list(G, MouseList);
}

template <GaugeHeader& G>
void GAUGE_CALL StandardInitialize() { initialize_elements(G); }

template <GaugeHeader& G>
void GAUGE_CALL StandardUpdate() { update_elements(G); }

template <GaugeHeader& G>
void GAUGE_CALL StandardGenerate(uint32_t phase) { panel()->ElementListGenerate(background(G), phase); }

template <GaugeHeader& G>
void GAUGE_CALL StandardDraw() { panel()->ElementListPlot(background(G)); }

template <GaugeHeader& G>
void GAUGE_CALL StandardKill() { panel()->ElementListKill(background(G)); }

template <GaugeHeader& G, auto& MouseList>
void GAUGE_CALL StandardKillWithMouse() {
  panel()->MouseListUnregister(MouseList, &G);
  panel()->ElementListKill(background(G));
}

}  // namespace frame
