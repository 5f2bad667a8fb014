// The tachometer's records, for the artwork that must put every table point on its mark.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kRpmFaceImage = 0x1000;
inline constexpr uint32_t kRpmNeedleImage = 0x2000;
inline constexpr int kRpmNeedleRows = 8;

extern StaticImageElement RpmFace;
extern NeedleElement RpmNeedle;
extern NonlinearityEntry RpmNeedleTable[kRpmNeedleRows];
