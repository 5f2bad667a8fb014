// The engine primer's records, for the artwork that must fit the knob under its mouse area.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kPrimerBackgroundImage = 0x1000;
inline constexpr uint32_t kPrimerKnobImage = 0x2000;  // state 0 pushed in, 0x2003 pulled out

inline constexpr int kPrimerWidth = 63;
inline constexpr int kPrimerHeight = 76;
inline constexpr int kPrimerPullRows = 19;  // how far the pulled-out face stands below the pushed-in one

extern StaticImageElement PrimerBackground;
extern IconElement PrimerKnob;
extern MouseRect PrimerMouseList[4];
