// The alternate gear gauge's records, for the artwork that paints under and into them.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kGearPlateImage = 0x1000;
inline constexpr uint32_t kGearLeverImage = 0x2000;   // state 0 handle up, 0x2003 handle down
inline constexpr uint32_t kGearWindowImage = 0x3000;  // UP, yellow stripes, DOWN, red stripes

inline constexpr int kGearPlateWidth = 52;
inline constexpr int kGearPlateHeight = 84;
inline constexpr int kGearLeverWidth = 32;
inline constexpr int kGearLeverHeight = 48;
inline constexpr int kGearHandleRows = 17;
inline constexpr int kGearWindowWidth = 32;
inline constexpr int kGearWindowHeight = 13;

extern StaticImageElement GearPlate;
extern IconElement GearLever;
extern IconElement GearWindow;
extern MouseRect GearMouseList[4];
