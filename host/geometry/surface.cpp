// The surface interface's shared calls: spans, the fixed-size evaluations
// and normals, push-up, isoparametric classification and the general
// isocurve (the closest-point search has its own file).
#include "geometry/surface.h"

#include <algorithm>
#include <cmath>

#include "geometry/bspline_basis.h"
#include "geometry/curve_on_surface.h"
#include "geometry/line_curve.h"
#include "geometry/nurbs_curve.h"

namespace geo {

namespace {

// A parameter-plane curve is isoparametric when its control values in a
// direction lie this close, relative to the domain's length there.
constexpr double kIsoTolerance = 1e-9;

// Evaluates into zeroed stride-3 slots (z = 0 for a 2-D surface); slots
// holds (der_count + 1)(der_count + 2) / 2 of them.
bool EvaluateInSpace(const Surface& surface, double s, double t, int der_count, double* v, int quadrant,
                     int* hint) {
  const int dimension = surface.Dimension();
  // Each slot in v is three doubles wide, so a surface with more than three coordinates cannot be
  // stored here.
  if (dimension < 1 || dimension > 3) return false;
  // For der_count 2 this gives 3 * 4 / 2 = 6 slots, the 18 doubles that Ev2Der reserves.
  const int slots = (der_count + 1) * (der_count + 2) / 2;
  // Evaluate leaves the part of a slot past the surface's dimension untouched, so without this a
  // 2-D surface would return uninitialised z values.
  for (int i = 0; i < 3 * slots; ++i) v[i] = 0.0;
  return surface.Evaluate(s, t, der_count, 3, v, quadrant, hint);
}

// The range of the u and v values that decide whether the curve (or its
// part sub_domain) is isoparametric: a B-spline's control points on that
// part, a line's ends; false for any other curve.
bool ParameterPlaneExtent(const Curve& curve_2d, const Interval* sub_domain, double lo[2], double hi[2]) {
  const Interval domain = curve_2d.Domain();
  if (curve_2d.Dimension() != 2 || !domain.IsIncreasing()) return false;
  const double a = sub_domain != nullptr ? sub_domain->Min() : domain[0];
  const double b = sub_domain != nullptr ? sub_domain->Max() : domain[1];
  // Equal ends pass, so a part of a single parameter can still be classified.
  if (!IsValidNumber(a) || !IsValidNumber(b) || a > b) return false;
  // The range starts inverted, so the first point included sets both ends.
  lo[0] = lo[1] = HUGE_VAL;
  hi[0] = hi[1] = -HUGE_VAL;
  const auto include = [&](const Point3d& p) {
    lo[0] = std::min(lo[0], p.x);
    hi[0] = std::max(hi[0], p.x);
    lo[1] = std::min(lo[1], p.y);
    hi[1] = std::max(hi[1], p.y);
  };
  // Along a line each coordinate runs monotonically between its end values, so the points at a and
  // b bound the whole part.
  if (const LineCurve* line = LineCurve::Cast(&curve_2d)) {
    Point3d p;
    for (double t : {a, b}) {
      if (!line->EvPoint(t, p)) return false;
      include(p);
    }
    return true;
  }
  const NurbsCurve* nurbs = NurbsCurve::Cast(&curve_2d);
  if (nurbs == nullptr || !nurbs->IsValid()) return false;
  // The control points whose basis functions reach the part.
  const int first = FindKnotSpan(nurbs->m_knot, nurbs->m_order, nurbs->m_cv_count, a, 1, nullptr);
  // The opposite side arguments keep the range tight: a takes the span to its right and b the span
  // to its left, so control points that act only outside the part are not counted.
  const int last = FindKnotSpan(nurbs->m_knot, nurbs->m_order, nurbs->m_cv_count, b, -1, nullptr);
  // Span i is shaped by control points i - order + 1 to i. With order 4 and spans 3 to 5 the loop
  // reads control points 0 to 5. When a and b are the same knot, the left span comes before the
  // right one, hence the min and max.
  for (int i = std::min(first, last) - nurbs->m_order + 1; i <= std::max(first, last); ++i) {
    Point3d p;
    if (!nurbs->GetCV(i, p)) return false;
    include(p);
  }
  return true;
}

Point3d PointOf(const double* v) { return Point3d(v[0], v[1], v[2]); }
Vector3d VectorOf(const double* v) { return Vector3d(v[0], v[1], v[2]); }

}  // namespace

Surface::~Surface() = default;

Surface* Surface::Cast(Object* object) { return dynamic_cast<Surface*>(object); }
const Surface* Surface::Cast(const Object* object) { return dynamic_cast<const Surface*>(object); }

// The default treats the whole domain as one polynomial piece. A surface with interior knots has
// to override this together with GetSpan, since the closest-point search asks GetSpan for indices
// from 0 to the count less one.
int Surface::SpanCount(int dir) const { return Domain(dir).IsIncreasing() ? 1 : 0; }

bool Surface::GetSpan(int dir, int index, Interval& span) const {
  const Interval domain = Domain(dir);
  if (index != 0 || !domain.IsIncreasing()) return false;
  span = domain;
  return true;
}

bool Surface::GetPartBox(const Interval&, const Interval&, BoundingBox&) const { return false; }

Point3d Surface::PointAt(double s, double t) const {
  Point3d point;
  return EvPoint(s, t, point) ? point : kUnsetPoint;
}

bool Surface::EvPoint(double s, double t, Point3d& point, int quadrant, int* hint) const {
  double v[3];
  // Evaluation goes to a local buffer first, so a failure leaves the caller's point as it was.
  if (!EvaluateInSpace(*this, s, t, 0, v, quadrant, hint)) return false;
  point = PointOf(v);
  return true;
}

bool Surface::Ev1Der(double s, double t, Point3d& point, Vector3d& du, Vector3d& dv, int quadrant,
                     int* hint) const {
  // Three slots of three doubles: P at 0, Su at 3 and Sv at 6.
  double v[9];
  if (!EvaluateInSpace(*this, s, t, 1, v, quadrant, hint)) return false;
  point = PointOf(v);
  du = VectorOf(v + 3);
  dv = VectorOf(v + 6);
  return true;
}

bool Surface::Ev2Der(double s, double t, Point3d& point, Vector3d& du, Vector3d& dv, Vector3d& duu,
                     Vector3d& duv, Vector3d& dvv, int quadrant, int* hint) const {
  double v[18];
  if (!EvaluateInSpace(*this, s, t, 2, v, quadrant, hint)) return false;
  point = PointOf(v);
  du = VectorOf(v + 3);
  dv = VectorOf(v + 6);
  duu = VectorOf(v + 9);
  duv = VectorOf(v + 12);
  dvv = VectorOf(v + 15);
  return true;
}

bool Surface::EvNormal(double s, double t, Vector3d& normal, int quadrant, int* hint) const {
  Point3d point;
  return EvNormal(s, t, point, normal, quadrant, hint);
}

bool Surface::EvNormal(double s, double t, Point3d& point, Vector3d& normal, int quadrant, int* hint) const {
  double v[9];
  if (!EvaluateInSpace(*this, s, t, 1, v, quadrant, hint)) return false;
  const Vector3d du = VectorOf(v + 3);
  const Vector3d dv = VectorOf(v + 6);
  Vector3d n = CrossProduct(du, dv);
  const double length = n.Length();
  // The cross product's length is |Su| |Sv| times the sine of the angle between them, so the test
  // is on the angle and does not depend on the parameterisation's scale. With lengths 2 and 3 the
  // limit is 6e-14. The negated comparison also rejects NaN, and a zero derivative fails because 0
  // > 0 is false.
  if (!(length > 1e-14 * du.Length() * dv.Length()) || !std::isfinite(length)) return false;
  n = (1.0 / length) * n;
  point = PointOf(v);
  normal = n;
  return true;
}

Curve* Surface::Pushup(const Curve& curve_2d, double tolerance, const Interval* curve_sub_domain) const {
  if (!IsValidNumber(tolerance) || !(tolerance > 0.0) || curve_2d.Dimension() != 2 || !curve_2d.IsValid())
    return nullptr;
  if (curve_sub_domain != nullptr) {
    const Interval domain = curve_2d.Domain();
    const Interval& sub = *curve_sub_domain;
    // A part of one parameter is refused here, although IsIsoparametric accepts it; the part may
    // share its ends with the domain.
    if (!sub.IsValid() || !(sub.Min() < sub.Max()) || sub.Min() < domain[0] || sub.Max() > domain[1]) return nullptr;
  }
  // The image is exact, so any tolerance holds.
  CurveOnSurface* curve = new CurveOnSurface(curve_2d, *this, curve_sub_domain);
  // A constructor cannot return failure, so a missing curve or surface is detected afterwards and
  // the new object is freed before returning null.
  if (curve->Curve2d() == nullptr || curve->BaseSurface() == nullptr) {
    delete curve;
    return nullptr;
  }
  return curve;
}

Iso Surface::IsIsoparametric(const Curve& curve_2d, const Interval* curve_sub_domain) const {
  const Interval domain[2] = {Domain(0), Domain(1)};
  if (!domain[0].IsIncreasing() || !domain[1].IsIncreasing()) return Iso::kNotIso;
  double lo[2];
  double hi[2];
  if (!ParameterPlaneExtent(curve_2d, curve_sub_domain, lo, hi)) return Iso::kNotIso;
  static const Iso kConstant[2] = {Iso::kConstantU, Iso::kConstantV};
  static const Iso kStartSide[2] = {Iso::kWest, Iso::kSouth};
  static const Iso kEndSide[2] = {Iso::kEast, Iso::kNorth};
  // u is tested before v, so a curve shrunk to a point counts as constant in u.
  for (int dir = 0; dir < 2; ++dir) {
    // On a domain of length 10 the tolerance is 1e-8, and the values may spread over 2e-8.
    const double tolerance = kIsoTolerance * domain[dir].Length();
    // Every value within tolerance of their middle.
    if (hi[dir] - lo[dir] > 2.0 * tolerance) continue;
    const double value = 0.5 * (lo[dir] + hi[dir]);
    // The middle is compared, not the extremes, so a single control value may lie up to two
    // tolerances from the side.
    if (std::fabs(value - domain[dir][0]) <= tolerance) return kStartSide[dir];
    if (std::fabs(value - domain[dir][1]) <= tolerance) return kEndSide[dir];
    return kConstant[dir];
  }
  return Iso::kNotIso;
}

Curve* Surface::IsoCurve(int dir, double c) const {
  if ((dir != 0 && dir != 1) || !IsValidNumber(c)) return nullptr;
  const Interval along = Domain(dir);
  if (!along.IsIncreasing()) return nullptr;
  LineCurve line = dir == 0 ? LineCurve(Point2d(along[0], c), Point2d(along[1], c))
                            : LineCurve(Point2d(c, along[0]), Point2d(c, along[1]));
  // Giving the line the surface's own interval makes its parameter equal the surface parameter.
  // For dir 0, domain [2, 5] and c = 1, the line runs from (2, 1) to (5, 1) and is at (3, 1) for
  // parameter 3.
  if (!line.SetDomain(along[0], along[1])) return nullptr;
  return new CurveOnSurface(line, *this);
}

bool Surface::EvaluationArgumentsValid(double s, double t, int der_count, int v_stride, const double* v) const {
  // A stride of at least the dimension keeps consecutive slots from overlapping; a larger one,
  // such as 3 for a 2-D surface, is allowed.
  return std::isfinite(s) && std::isfinite(t) && der_count >= 0 && v != nullptr && v_stride >= Dimension();
}

}  // namespace geo
