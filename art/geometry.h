// Plane geometry in the host's terms: screen coordinates with y growing downwards, angles in
// degrees as atan2(dy, dx), so 0 points right, 90 down, 180 left and -90 (or 270) up; a growing
// angle turns clockwise on screen.
#pragma once

#include <cmath>
#include <numbers>

namespace art {

struct Point {
  double x = 0;
  double y = 0;
};

constexpr double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
constexpr double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// The point at `radius` from `centre` in direction `angle_deg`.
inline Point polar(Point centre, double angle_deg, double radius) {
  const double a = radians(angle_deg);
  return {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
}

// Direction of p seen from centre, in (-180, 180].
inline double angle_of(Point centre, Point p) { return degrees(std::atan2(p.y - centre.y, p.x - centre.x)); }

inline double distance(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The difference b - a brought into (-180, 180]: the short way from angle a to angle b.
inline double angle_step(double a, double b) {
  double d = std::fmod(b - a, 360.0);
  if (d <= -180.0) d += 360.0;
  if (d > 180.0) d -= 360.0;
  return d;
}

}  // namespace art
