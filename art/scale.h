// Where a needle points for a value: the table of (value, point) rows a needle element declares,
// read the way the host reads it. The host turns a needle to the direction of each row's point
// seen from the pivot and, between two consecutive rows, interpolates that angle linearly in the
// value, always the short way round from one row to the next. Drawing marks through the same
// rule puts every mark exactly where the needle will stand for its value.
//
// The distance of each row's point from the pivot is interpolated the same way, so marks whose
// outer ends follow radius(v) pass through every row's point.
#pragma once

#include <span>
#include <vector>

#include "art/geometry.h"
#include "frame/gauge_records.h"

namespace art {

class NeedleScale {
 public:
  struct Row {
    double value;
    double angle;   // degrees, continued past +-180 along the scale
    double radius;  // distance of the row's point from the pivot
  };

  // A needle's nonlinearity table around its pivot (both in face pixels).
  static NeedleScale from_table(PixPoint pivot, std::span<const NonlinearityEntry> table);
  // A scale turning evenly from angle a0 at value v0 to angle a1 at value v1 (a1 may lie more
  // than 180 degrees away: a 270-degree dial passes a0 = 135, a1 = 405) at a fixed radius.
  static NeedleScale linear(Point pivot, double v0, double a0, double v1, double a1, double radius);

  Point pivot() const { return pivot_; }
  const std::vector<Row>& rows() const { return rows_; }
  double first_value() const { return rows_.front().value; }
  double last_value() const { return rows_.back().value; }

  // Angle and radius for value v; values beyond the first or last row give that row's.
  double angle(double v) const;
  double radius(double v) const;
  // The point at `inset` pixels inside the scale's radius for value v.
  Point at(double v, double inset = 0.0) const;

 private:
  NeedleScale(Point pivot, std::vector<Row> rows);
  // The row pair around v and v's fraction of the way from the first to the second.
  struct Bracket {
    const Row* a;
    const Row* b;
    double t;
  };
  Bracket bracket(double v) const;

  Point pivot_;
  std::vector<Row> rows_;
};

}  // namespace art
