#include "host/services/needle_angle.h"

#include <algorithm>
#include <cmath>

namespace pp {

namespace {
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

double wrap180(double degrees) {
  degrees = std::fmod(degrees, 360.0);
  if (degrees > 180.0) degrees -= 360.0;
  if (degrees <= -180.0) degrees += 360.0;
  return degrees;
}
}  // namespace

std::vector<double> table_row_angles(PixPoint pivot, const NonlinearityEntry* rows, int count) {
  std::vector<double> angles;
  angles.reserve(count);
  for (int i = 0; i < count; ++i) {
    const double raw = std::atan2(double(rows[i].point.y - pivot.y), double(rows[i].point.x - pivot.x)) * kDegrees;
    angles.push_back(i == 0 ? raw : angles.back() + wrap180(raw - angles.back()));
  }
  return angles;
}

double needle_angle(double value, const NonlinearityEntry* rows, const std::vector<double>& row_angles) {
  const int count = static_cast<int>(row_angles.size());
  if (count == 0) return 0.0;
  if (std::isnan(value)) return row_angles[0];
  for (int i = 0; i + 1 < count; ++i) {
    const double a = rows[i].value, b = rows[i + 1].value;
    const bool inside = (a <= b) ? (value >= a && value <= b) : (value <= a && value >= b);
    if (!inside) continue;
    if (a == b) return row_angles[i];
    return row_angles[i] + (value - a) / (b - a) * (row_angles[i + 1] - row_angles[i]);
  }
  // Beyond the table: the end row on that side (above the larger end value, or below the smaller).
  const double first = rows[0].value, last = rows[count - 1].value;
  const bool above = value > std::max(first, last);
  const bool first_is_larger = first >= last;
  return above == first_is_larger ? row_angles[0] : row_angles[count - 1];
}

double rate_limited(double current, double target, double limit) {
  if (limit <= 0.0) return target;
  const double step = target - current;
  if (step > limit) return current + limit;
  if (step < -limit) return current - limit;
  return target;
}

}  // namespace pp
