// geo::LineCurve, the segment from m_from to m_to over the domain m_t,
// evaluated and searched in closed form.
#ifndef PELKOR_HOST_GEOMETRY_LINE_CURVE_H
#define PELKOR_HOST_GEOMETRY_LINE_CURVE_H

#include "geometry/curve.h"

namespace geo {

class LineCurve : public Curve {
 public:
  LineCurve();
  // The segment on the domain [0, 1]; dimension 3.
  LineCurve(const Point3d& from, const Point3d& to);
  // A 2-D segment (z ignored) on the domain [0, 1].
  LineCurve(const Point2d& from, const Point2d& to);
  ~LineCurve() override;

  LineCurve* Duplicate() const override;
  // Rules: dimension 2 or 3, ends set and finite and apart, domain
  // increasing.
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  bool Transform(const Xform& xform) override;
  BoundingBox GetBoundingBox() const override;
  Interval Domain() const override;
  bool SetDomain(double t0, double t1) override;
  bool Reverse() override;
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override;
  // The foot of the perpendicular, clamped to the (sub-)domain.
  bool GetClosestPoint(const Point3d& point, double* t, double maximum_distance = 0.0,
                       const Interval* sub_domain = nullptr) const override;

  static LineCurve* Cast(Object* object);
  static const LineCurve* Cast(const Object* object);

  Point3d m_from;
  Point3d m_to;
  Interval m_t{0.0, 1.0};
  int m_dim = 3;
};

}  // namespace geo

#endif
