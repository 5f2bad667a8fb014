// The carburettor heat lever's records, for the artwork that lines the strip up with the sliders.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kCarbStripImage = 0x1000;
inline constexpr uint32_t kCarbKnobImage = 0x2000;
inline constexpr uint32_t kCarbRodImage = 0x3000;

inline constexpr int kCarbStripWidth = 26;
inline constexpr int kCarbStripHeight = 100;
inline constexpr int kCarbKnobWidth = 21;
inline constexpr int kCarbKnobHeight = 32;
inline constexpr int kCarbRodWidth = 10;
inline constexpr int kCarbRodHeight = 19;

extern StaticImageElement CarbStrip;
extern SliderElement CarbRod;
extern SliderElement CarbKnob;
extern MouseRect CarbMouseList[4];
