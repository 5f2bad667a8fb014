#include "art/scale.h"

#include <stdexcept>

namespace art {

NeedleScale::NeedleScale(Point pivot, std::vector<Row> rows) : pivot_(pivot), rows_(std::move(rows)) {
  if (rows_.size() < 2) throw std::invalid_argument("a needle scale needs at least two rows");
}

NeedleScale NeedleScale::from_table(PixPoint pivot, std::span<const NonlinearityEntry> table) {
  const Point centre{static_cast<double>(pivot.x), static_cast<double>(pivot.y)};
  std::vector<Row> rows;
  for (const NonlinearityEntry& entry : table) {
    const Point p{static_cast<double>(entry.point.x), static_cast<double>(entry.point.y)};
    double a = angle_of(centre, p);
    if (!rows.empty()) a = rows.back().angle + angle_step(rows.back().angle, a);
    rows.push_back({entry.value, a, distance(centre, p)});
  }
  return NeedleScale(centre, std::move(rows));
}

NeedleScale NeedleScale::linear(Point pivot, double v0, double a0, double v1, double a1, double radius) {
  return NeedleScale(pivot, {{v0, a0, radius}, {v1, a1, radius}});
}

NeedleScale::Bracket NeedleScale::bracket(double v) const {
  // Tables may run up or down in value; take the first pair of rows that encloses v.
  for (size_t i = 0; i + 1 < rows_.size(); ++i) {
    const Row& a = rows_[i];
    const Row& b = rows_[i + 1];
    const bool inside = (a.value <= v && v <= b.value) || (b.value <= v && v <= a.value);
    if (!inside) continue;
    const double span = b.value - a.value;
    return {&a, &b, span == 0.0 ? 0.0 : (v - a.value) / span};
  }
  // Outside the table: hold the nearer end row.
  const Row& first = rows_.front();
  const Row& last = rows_.back();
  const bool toward_first = std::abs(v - first.value) <= std::abs(v - last.value);
  const Row* end = toward_first ? &first : &last;
  return {end, end, 0.0};
}

double NeedleScale::angle(double v) const {
  const Bracket k = bracket(v);
  return k.a->angle + (k.b->angle - k.a->angle) * k.t;
}

double NeedleScale::radius(double v) const {
  const Bracket k = bracket(v);
  return k.a->radius + (k.b->radius - k.a->radius) * k.t;
}

Point NeedleScale::at(double v, double inset) const { return polar(pivot_, angle(v), radius(v) - inset); }

}  // namespace art
