// The engine gauge's records, for the artwork that lays its three scales out from the needles'
// tables.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kOilFaceImage = 0x1000;
inline constexpr uint32_t kOilTempNeedleImage = 0x2000;
inline constexpr uint32_t kOilPressNeedleImage = 0x2003;  // also the fuel-pressure needle's
inline constexpr int kOilTempNeedleRows = 10;
inline constexpr int kOilPressNeedleRows = 5;
inline constexpr int kFuelPressNeedleRows = 4;

extern StaticImageElement OilFace;
extern NeedleElement OilTempNeedle;
extern NeedleElement OilPressNeedle;
extern NeedleElement FuelPressNeedle;
extern NonlinearityEntry OilTempNeedleTable[kOilTempNeedleRows];
extern NonlinearityEntry OilPressNeedleTable[kOilPressNeedleRows];
extern NonlinearityEntry FuelPressNeedleTable[kFuelPressNeedleRows];
