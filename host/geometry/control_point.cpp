// Control-point values to and from points, and their homogeneous mapping.
#include "geometry/control_point.h"

namespace geo {

// Converts between plain points and control-point values held in a caller's array, where
// cv[dimension] is the weight of a rational point. Writing sets that weight to 1, so coordinates
// go in unscaled, reading divides them by it, and transforming carries it as the fourth
// homogeneous coordinate.
bool SetControlPoint(double* cv, int dimension, bool is_rational, const Point3d& p) {
  if (dimension < 1 || dimension > 3) return false;
  const double xyz[3] = {p.x, p.y, p.z};
  for (int c = 0; c < dimension; ++c) cv[c] = xyz[c];
  if (is_rational) cv[dimension] = 1.0;
  return true;
}

bool GetControlPoint(const double* cv, int dimension, bool is_rational, Point3d& p) {
  if (dimension < 1 || dimension > 3) return false;
  const double w = is_rational ? cv[dimension] : 1.0;
  if (w == 0.0) return false;
  double xyz[3] = {0.0, 0.0, 0.0};
  for (int c = 0; c < dimension; ++c) xyz[c] = cv[c] / w;
  p = Point3d(xyz[0], xyz[1], xyz[2]);
  return true;
}

void TransformControlPoint(const Xform& xform, double* cv, int dimension, bool is_rational) {
  double h[4] = {0.0, 0.0, 0.0, is_rational ? cv[dimension] : 1.0};
  for (int c = 0; c < dimension; ++c) h[c] = cv[c];
  xform.MapHomogeneous(h);
  for (int c = 0; c < dimension; ++c) cv[c] = h[c];
  if (is_rational) cv[dimension] = h[3];
}

int HostKnotCount(int order, int count) {
  if (order < 1 || count < 1) return 0;
  // Widening before the addition keeps two large ints from overflowing; order 4 with 4 points
  // gives 6 knots.
  const std::int64_t knots = static_cast<std::int64_t>(order) + count - 2;
  return knots >= 0 && knots <= kMaxOwnedValues ? static_cast<int>(knots) : 0;
}

}  // namespace geo
