// geo::Surface, the interface of every host surface: domains, evaluation,
// normals, the closest-point search, push-up of parameter-plane curves,
// isoparametric classification and isocurves.  The searches are written
// once on the virtual evaluation and span calls, so a wrapping surface
// sees every evaluation they make.
#ifndef PELKOR_HOST_GEOMETRY_SURFACE_H
#define PELKOR_HOST_GEOMETRY_SURFACE_H

#include "geometry/curve.h"

namespace geo {

// How a parameter-plane curve lies on a surface's domain: not along a
// parameter line, along a line of constant u or of constant v, or along a
// side of the domain (west u start, south v start, east u end, north v
// end).
enum class Iso : int {
  kNotIso = 0,
  kConstantU = 1,
  kConstantV = 2,
  kWest = 3,
  kSouth = 4,
  kEast = 5,
  kNorth = 6,
};

class Surface : public Geometry {
 public:
  ~Surface() override;
  Surface* Duplicate() const override = 0;

  // The parameter interval of direction dir (0: u, 1: v), increasing; an
  // unset interval for any other dir or a surface too broken to have one.
  virtual Interval Domain(int dir) const = 0;
  // Reparameterises direction dir affinely onto [t0, t1]; false,
  // unchanged, unless t0 < t1 are finite.
  virtual bool SetDomain(int dir, double t0, double t1) = 0;

  // The polynomial pieces (non-empty spans) of direction dir, as Curve's.
  virtual int SpanCount(int dir) const;
  virtual bool GetSpan(int dir, int index, Interval& span) const;

  // A box holding the points of the surface over s_part x t_part, parts
  // of the domain: what the closest-point search skips patches by.  False
  // when the surface has none to give (the search then looks everywhere),
  // or for parts outside the domain.
  virtual bool GetPartBox(const Interval& s_part, const Interval& t_part, BoundingBox& box) const;

  // Writes the point and its partial derivatives up to total order
  // der_count at (s, t): slot k at v[k * v_stride], Dimension() values in
  // each, the rest of each slot untouched.  Slots in order of total order,
  // u before v within one: P, Su, Sv, Suu, Suv, Svv, Suuu, ...
  // quadrant picks the spans at a knot: 0 or 1 right in u and v, 2 left
  // in u, 3 left in both, 4 left in v (counter-clockwise from the first).
  // hint, when not null, carries two span indices from call to call.
  // False, writing nothing, for a non-finite s or t, a negative der_count,
  // a v_stride below Dimension(), a null v or a surface that cannot be
  // evaluated.
  virtual bool Evaluate(double s, double t, int der_count, int v_stride, double* v, int quadrant = 0,
                        int* hint = nullptr) const = 0;

  // The point at (s, t); kUnsetPoint when it cannot be evaluated.
  Point3d PointAt(double s, double t) const;
  // Point and derivatives for surfaces of dimension 3 or below; false,
  // writing nothing, as Evaluate.
  bool EvPoint(double s, double t, Point3d& point, int quadrant = 0, int* hint = nullptr) const;
  bool Ev1Der(double s, double t, Point3d& point, Vector3d& du, Vector3d& dv, int quadrant = 0,
              int* hint = nullptr) const;
  bool Ev2Der(double s, double t, Point3d& point, Vector3d& du, Vector3d& dv, Vector3d& duu, Vector3d& duv,
              Vector3d& dvv, int quadrant = 0, int* hint = nullptr) const;
  // The unit normal Su x Sv (and the point); false, writing nothing, when
  // |Su x Sv| <= 1e-14 |Su| |Sv| or the evaluation fails.
  bool EvNormal(double s, double t, Vector3d& normal, int quadrant = 0, int* hint = nullptr) const;
  bool EvNormal(double s, double t, Point3d& point, Vector3d& normal, int quadrant = 0, int* hint = nullptr) const;

  // The parameters of the point of the surface nearest to point, searched
  // globally over the domain or its parts s_sub_domain and t_sub_domain
  // (when not null), sides and degenerate points included; of equally
  // near points the smaller s, then the smaller t.  Incoming values of s
  // and t are not seeds.  False, writing nothing, for a non-finite point,
  // an invalid or outside sub-domain, a failed evaluation, or (when
  // maximum_distance > 0) a nearest point farther than maximum_distance.
  // Runs of patches are visited nearest box first and skipped when their
  // box lies farther than the best so far.  Allocates nothing.
  virtual bool GetClosestPoint(const Point3d& point, double* s, double* t, double maximum_distance = 0.0,
                               const Interval* s_sub_domain = nullptr,
                               const Interval* t_sub_domain = nullptr) const;

  // A new 3-D curve (the caller owns it) running on the surface along the
  // parameter-plane curve curve_2d, or its part curve_sub_domain, with the
  // same parameterisation, within tolerance of the exact image; null when
  // curve_2d is not a valid 2-D curve, the sub-domain is not part of its
  // domain, or the tolerance is not a number above 0.
  virtual Curve* Pushup(const Curve& curve_2d, double tolerance, const Interval* curve_sub_domain = nullptr) const;

  // How the parameter-plane curve curve_2d (or its part curve_sub_domain)
  // lies on the domain; Iso::kNotIso when it cannot tell.
  virtual Iso IsIsoparametric(const Curve& curve_2d, const Interval* curve_sub_domain = nullptr) const;

  // A new 3-D curve (the caller owns it): dir 0 the curve along u at
  // v = c, dir 1 along v at u = c, over that direction's domain; null when
  // c is not a number or dir is neither.
  virtual Curve* IsoCurve(int dir, double c) const;

  static Surface* Cast(Object* object);
  static const Surface* Cast(const Object* object);

 protected:
  Surface() = default;
  Surface(const Surface&) = default;
  Surface& operator=(const Surface&) = default;

  // The checks every evaluation makes before writing (as Curve's).
  bool EvaluationArgumentsValid(double s, double t, int der_count, int v_stride, const double* v) const;
};

}  // namespace geo

#endif
