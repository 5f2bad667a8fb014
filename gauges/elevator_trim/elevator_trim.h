// The elevator trim indicator's records, for the artwork that lines the wheel and tick marks up
// with the bar's travel.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kElevatorTrimFaceImage = 0x1000;
inline constexpr uint32_t kElevatorTrimBarImage = 0x2000;

extern StaticImageElement ElevatorTrimFace;
extern SliderElement ElevatorTrimBar;
