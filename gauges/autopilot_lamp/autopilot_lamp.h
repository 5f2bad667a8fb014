// The autopilot annunciator's records, for the artwork that puts the lit lens exactly over the
// unlit one.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kAutopilotFaceImage = 0x1000;
inline constexpr uint32_t kAutopilotLampImage = 0x2000;

extern StaticImageElement AutopilotFace;
extern IconElement AutopilotLamp;
