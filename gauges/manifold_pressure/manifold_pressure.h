// The manifold pressure gauge's records, for the artwork that lays its scale out from the
// needle's table.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kMpFaceImage = 0x1000;
inline constexpr uint32_t kMpNeedleImage = 0x2000;
inline constexpr int kMpNeedleRows = 6;

extern StaticImageElement MpFace;
extern NeedleElement MpNeedle;
extern NonlinearityEntry MpNeedleTable[kMpNeedleRows];
