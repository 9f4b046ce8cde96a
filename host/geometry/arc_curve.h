// geo::ArcCurve, a circular arc: centre m_plane.origin, radius m_radius,
// the points at the angles m_angle measured in m_plane from its xaxis
// towards its yaxis, run over the domain m_t.  Evaluated and searched in
// closed form.
#ifndef PELKOR_HOST_GEOMETRY_ARC_CURVE_H
#define PELKOR_HOST_GEOMETRY_ARC_CURVE_H

#include "geometry/curve.h"

namespace geo {

class ArcCurve : public Curve {
 public:
  ArcCurve();
  // The arc with the domain equal to its angle interval; dimension 3.
  ArcCurve(const Plane& plane, double radius, const Interval& angle);
  ~ArcCurve() override;

  ArcCurve* Duplicate() const override;
  // Rules: dimension 2 or 3, plane valid (orthonormal axes), radius
  // positive and finite, angle increasing by at most 2 pi, domain
  // increasing.
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  // Rigid motions and uniform scalings only: the image of a circle under
  // anything else is no circle.
  bool Transform(const Xform& xform) override;
  BoundingBox GetBoundingBox() const override;
  Interval Domain() const override;
  bool SetDomain(double t0, double t1) override;
  bool Reverse() override;
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override;
  // The arc point in the direction of the point's projection onto the
  // plane, or the nearer (sub-)domain end; a point on the axis is equally
  // near everywhere and gets the (sub-)domain start.
  bool GetClosestPoint(const Point3d& point, double* t, double maximum_distance = 0.0,
                       const Interval* sub_domain = nullptr) const override;

  static ArcCurve* Cast(Object* object);
  static const ArcCurve* Cast(const Object* object);

  Plane m_plane;
  double m_radius = 1.0;
  Interval m_angle{0.0, 6.283185307179586};
  Interval m_t{0.0, 6.283185307179586};
  int m_dim = 3;
};

}  // namespace geo

#endif
