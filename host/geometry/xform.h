// geo::Xform, a 4 x 4 transformation acting on homogeneous points
// (x, y, z, 1): row i of m_xform gives the i-th homogeneous coordinate.
#ifndef PELKOR_HOST_GEOMETRY_XFORM_H
#define PELKOR_HOST_GEOMETRY_XFORM_H

#include "geometry/values.h"

namespace geo {

struct Xform {
  double m_xform[4][4];

  // The identity.
  Xform();
  // Every entry from the row-major array m.
  explicit Xform(const double m[4][4]);

  static Xform Identity();
  static Xform Translation(const Vector3d& delta);
  // A scaling by s about the origin.
  static Xform Scale(double s);

  bool IsIdentity() const;
  // Last row (0, 0, 0, 1): points map without a division.
  bool IsAffine() const;
  // Every entry finite.
  bool IsValid() const;

  // Replaces this by its inverse (Gauss-Jordan with partial pivoting);
  // false, unchanged, when the matrix is singular or not finite.
  bool Invert();
  // The homogeneous image of p divided by its weight; kUnsetPoint when the
  // weight is zero.
  Point3d operator*(const Point3d& p) const;
  // The image of a direction: the upper 3 x 3 block only.
  Vector3d operator*(const Vector3d& v) const;
  // Applies the homogeneous image to the four values in place.
  void MapHomogeneous(double hx[4]) const;
};

// The transformation that applies b first, then a.
Xform operator*(const Xform& a, const Xform& b);

}  // namespace geo

#endif
