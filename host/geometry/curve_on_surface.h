// geo::CurveOnSurface, the exact image S(C(t)) of a parameter-plane curve C
// on a surface S: what push-up answers and what trims evaluate.  It holds
// its own copies of both, so it outlives the curve and surface it was
// made from.
#ifndef PELKOR_HOST_GEOMETRY_CURVE_ON_SURFACE_H
#define PELKOR_HOST_GEOMETRY_CURVE_ON_SURFACE_H

#include <memory>

#include "geometry/surface.h"

namespace geo {

class CurveOnSurface : public Curve {
 public:
  // An empty curve (no curve, no surface; not valid).
  CurveOnSurface();
  // The image of curve_2d (a 2-D curve), or of its part sub_domain when
  // not null, on surface; parameterised as curve_2d, its domain that of
  // curve_2d or sub_domain.  Holds Duplicate()s of both.
  CurveOnSurface(const Curve& curve_2d, const Surface& surface, const Interval* sub_domain = nullptr);
  // Deep copies.
  CurveOnSurface(const CurveOnSurface& other);
  CurveOnSurface& operator=(const CurveOnSurface& other);
  ~CurveOnSurface() override;

  CurveOnSurface* Duplicate() const override;
  // Rules: a 2-D curve and a surface, both valid; a domain increasing; the
  // 2-D parameters it runs over inside the 2-D curve's domain.
  bool IsValid(TextLog* text_log = nullptr) const override;
  // The surface's dimension.
  int Dimension() const override;
  // Transforms the surface it holds (the 2-D curve stays).
  bool Transform(const Xform& xform) override;
  // The surface's box, which holds every point of the surface's domain.
  BoundingBox GetBoundingBox() const override;
  Interval Domain() const override;
  // Reparameterises affinely; the 2-D curve is not touched.
  bool SetDomain(double t0, double t1) override;
  bool Reverse() override;
  // The 2-D curve's spans over the part it runs on, in this curve's
  // parameter.
  int SpanCount() const override;
  bool GetSpan(int index, Interval& span) const override;
  // The surface's box over the 2-D curve's box over the matching part.
  bool GetPartBox(const Interval& part, BoundingBox& box) const override;
  // Any derivative count, by composing the truncated Taylor series of the
  // surface at C(t) with those of the 2-D curve's coordinates (Faa di
  // Bruno's formula for two inner functions).  At a knot of either the
  // side picks the spans the curve runs into (side >= 0) or comes from.
  // hint carries the 2-D curve's span.
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override;

  // The copies it holds; null for an empty curve.
  const Curve* Curve2d() const { return curve_2d_.get(); }
  const Surface* BaseSurface() const { return surface_.get(); }

  static CurveOnSurface* Cast(Object* object);
  static const CurveOnSurface* Cast(const Object* object);

 private:
  // The 2-D curve's parameter at t, and the factor d(c)/dt.
  double CurveParameter(double t) const;
  double Scale() const;
  // The 2-D curve's span index (of the spans meeting the part it runs on,
  // in its own increasing order) as [c0, c1]; false past the last.
  bool CurveSpan(int index, double& c0, double& c1) const;
  double Parameter(double c) const;

  std::unique_ptr<Curve> curve_2d_;
  std::unique_ptr<Surface> surface_;
  // The domain, and the 2-D curve's parameters at its start and end (the
  // larger first when reversed).
  Interval m_t;
  Interval curve_t_;
};

}  // namespace geo

#endif
