// How a needle turns: each table row's point gives an angle around the pivot; between two rows the
// angle is interpolated linearly in value, in either order of values; beyond the table the needle
// stays on the nearest end row.
#pragma once

#include <vector>

#include "frame/gauge_records.h"

namespace pp {

// Angles (degrees, screen coordinates: 0 along +x, growing clockwise) of the rows' points around
// the pivot, unwrapped so that consecutive rows differ by less than 180 degrees.
std::vector<double> table_row_angles(PixPoint pivot, const NonlinearityEntry* rows, int count);

// The angle the needle points at for a value. A value that is not a number points at the first row.
double needle_angle(double value, const NonlinearityEntry* rows, const std::vector<double>& row_angles);

// One update's turn toward the target, at most `limit` degrees (0: no limit).
double rate_limited(double current, double target, double limit);

}  // namespace pp
