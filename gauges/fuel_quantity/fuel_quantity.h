// The fuel quantity gauge's records, for the artwork that puts each dial's marks on its needle's
// table points.
#pragma once

#include "frame/gauge_records.h"

inline constexpr uint32_t kQtyFaceImage = 0x1000;
inline constexpr uint32_t kQtyNeedleImage = 0x2000;
inline constexpr int kQtyNeedleRowsFC = 8;
inline constexpr int kQtyNeedleRowsR = 7;

extern StaticImageElement QtyFace;
extern NeedleElement QtyNeedleF;
extern NeedleElement QtyNeedleC;
extern NeedleElement QtyNeedleR;
extern NonlinearityEntry QtyNeedleTableF[kQtyNeedleRowsFC];
extern NonlinearityEntry QtyNeedleTableC[kQtyNeedleRowsFC];
extern NonlinearityEntry QtyNeedleTableR[kQtyNeedleRowsR];
