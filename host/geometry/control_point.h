// The values of one B-spline control point (dimension coordinates, then
// the weight when rational, coordinates multiplied by it): set from a
// point, read as a point, mapped by a transformation.  Curves and surfaces
// share them.
#ifndef PELKOR_HOST_GEOMETRY_CONTROL_POINT_H
#define PELKOR_HOST_GEOMETRY_CONTROL_POINT_H

#include "geometry/xform.h"

#include <cstdint>

namespace geo {

// The most values a curve or surface allocates for its own arrays: a shape
// asking for more (a count of a wrong sign or size) gets no arrays, and
// the object is then not valid, rather than the allocation failing.
constexpr std::int64_t kMaxOwnedValues = std::int64_t(1) << 27;

// order + count - 2 knots for a shape that can have them, else 0, without
// overflowing on any pair of ints.
int HostKnotCount(int order, int count);

// Writes the first dimension coordinates of p (weight 1 when rational);
// false for a dimension outside 1 .. 3.
bool SetControlPoint(double* cv, int dimension, bool is_rational, const Point3d& p);
// The point the values describe (z, and y, 0 below dimension 3); false
// for a dimension outside 1 .. 3 or a zero weight.
bool GetControlPoint(const double* cv, int dimension, bool is_rational, Point3d& p);
// Maps the values homogeneously (a dimension of at most 3).
void TransformControlPoint(const Xform& xform, double* cv, int dimension, bool is_rational);

}  // namespace geo

#endif
