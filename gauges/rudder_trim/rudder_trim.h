// The rudder trim indicator's records, for the artwork that lines the wheel and tick marks up
// with the bar's travel.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kRudderTrimFaceImage = 0x1000;
inline constexpr uint32_t kRudderTrimBarImage = 0x2000;

extern StaticImageElement RudderTrimFace;
extern SliderElement RudderTrimBar;
