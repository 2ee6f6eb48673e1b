// Recursive midpoint subdivision of cubic segments.
#include "quon/runtime/flatten.h"

#include <cmath>

namespace quon::runtime {

namespace {

using text::outline::Point;

constexpr double kFlatSquare = 16.0 / 225.0;
constexpr uint32_t kMaxDepth = 22;

Point mid(Point a, Point b) {
  return {a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
}

double second_square(double first, double middle, double third) {
  const double s = (first + third) - (middle + middle);
  return s * s;
}

bool finite(const std::array<Point, 4>& c) {
  for (const Point& p : c) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
  }
  return true;
}

}  // namespace

void flatten_cubic(const std::array<Point, 4>& c, uint32_t depth,
                   std::vector<text::outline::PathCmd>& out) {
  const auto& [p0, p1, p2, p3] = c;
  const bool flat = second_square(p0.x, p1.x, p2.x) <= kFlatSquare &&
                    second_square(p1.x, p2.x, p3.x) <= kFlatSquare &&
                    second_square(p0.y, p1.y, p2.y) <= kFlatSquare &&
                    second_square(p1.y, p2.y, p3.y) <= kFlatSquare;
  // A non-finite point never passes the test and would halve to the depth cap, some 8 million
  // segments from one bad curve of an outside font: it is drawn as one line instead.
  if (flat || depth > kMaxDepth || !finite(c)) {
    out.push_back({text::outline::kLineTo, p3});
    return;
  }
  const Point m01 = mid(p0, p1), m12 = mid(p1, p2), m23 = mid(p2, p3);
  const Point m012 = mid(m01, m12), m123 = mid(m12, m23);
  const Point m = mid(m012, m123);
  flatten_cubic({p0, m01, m012, m}, depth + 1, out);
  flatten_cubic({m, m123, m23, p3}, depth + 1, out);
}

}  // namespace quon::runtime
