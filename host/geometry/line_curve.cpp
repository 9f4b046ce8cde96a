// Line segments: linear in the parameter, so every derivative past the
// first is zero and the closest point is a projection.
#include "geometry/line_curve.h"

#include <algorithm>
#include <cmath>

namespace geo {

// Represents a straight segment by its two ends, a domain and a dimension of 2 or 3, and answers
// queries in closed form. Evaluate turns the parameter into a fraction of the domain and blends
// the ends with it; the bounding box and the closest point work from the ends as evaluated. Both
// ends are kept as 3-D points even for a 2-D line, whose z never reaches the output of Evaluate.
LineCurve::LineCurve() = default;
LineCurve::LineCurve(const Point3d& from, const Point3d& to) : m_from(from), m_to(to) {}
LineCurve::LineCurve(const Point2d& from, const Point2d& to)
    : m_from(from.x, from.y, 0.0), m_to(to.x, to.y, 0.0), m_dim(2) {}
LineCurve::~LineCurve() = default;

LineCurve* LineCurve::Duplicate() const { return new LineCurve(*this); }

LineCurve* LineCurve::Cast(Object* object) { return dynamic_cast<LineCurve*>(object); }
const LineCurve* LineCurve::Cast(const Object* object) { return dynamic_cast<const LineCurve*>(object); }

bool LineCurve::IsValid(TextLog* text_log) const {
  if (m_dim != 2 && m_dim != 3) return ReportBrokenRule(text_log, L"line", -1, L"dimension not 2 or 3");
  if (!m_from.IsValid() || !m_to.IsValid())
    return ReportBrokenRule(text_log, L"line", -1, L"end unset or not finite");
  // Written as a negated comparison so that a distance that is not a number fails too.
  if (!(m_from.DistanceTo(m_to) > 0.0)) return ReportBrokenRule(text_log, L"line", -1, L"ends coincide");
  if (!m_t.IsIncreasing()) return ReportBrokenRule(text_log, L"line", -1, L"domain not increasing");
  return true;
}

int LineCurve::Dimension() const { return m_dim; }

bool LineCurve::Transform(const Xform& xform) {
  if (!xform.IsValid()) return false;
  // Both images are computed and checked before either end is stored, so a failed transform leaves
  // the segment unchanged.
  const Point3d from = xform * m_from;
  const Point3d to = xform * m_to;
  if (!from.IsValid() || !to.IsValid()) return false;
  m_from = from;
  m_to = to;
  // A transform may lift a 2-D line off its plane; its ends are put back to z = 0.
  if (m_dim == 2) m_from.z = m_to.z = 0.0;
  return true;
}

BoundingBox LineCurve::GetBoundingBox() const {
  BoundingBox box;
  box.Set(PointAt(m_t[0]));
  box.Set(PointAt(m_t[1]));
  return box;
}

Interval LineCurve::Domain() const { return m_t; }

bool LineCurve::SetDomain(double t0, double t1) { return SetIncreasingDomain(m_t, t0, t1); }

bool LineCurve::Reverse() {
  if (!m_t.IsIncreasing()) return false;
  std::swap(m_from, m_to);
  m_t.Reverse();
  return true;
}

bool LineCurve::Evaluate(double t, int der_count, int v_stride, double* v, int, int*) const {
  if (!EvaluationArgumentsValid(t, der_count, v_stride, v) || m_dim < 2 || m_dim > 3 || !m_t.IsIncreasing())
    return false;
  // From x = 2 to x = 10 over the domain [0, 4], t = 1 gives s = 0.25, the value 4 and the first
  // derivative 8 / 4 = 2.
  const double s = m_t.NormalizedParameterAt(t);
  const double length = m_t.Length();
  const double from[3] = {m_from.x, m_from.y, m_from.z};
  const double to[3] = {m_to.x, m_to.y, m_to.z};
  for (int k = 0; k <= der_count; ++k) {
    double* slot = v + static_cast<std::size_t>(k) * v_stride;
    for (int c = 0; c < m_dim; ++c)
      slot[c] = k == 0 ? (1.0 - s) * from[c] + s * to[c] : k == 1 ? (to[c] - from[c]) / length : 0.0;
  }
  return true;
}

bool LineCurve::GetClosestPoint(const Point3d& point, double* t, double maximum_distance,
                                const Interval* sub_domain) const {
  Interval search;
  if (!IsValid() || !PrepareClosestPoint(point, t, maximum_distance, sub_domain, search)) return false;
  // The ends as evaluated, so that a 2-D line lies in z = 0.
  const Point3d from = PointAt(m_t[0]);
  const Vector3d direction = PointAt(m_t[1]) - from;
  // The fraction along the unbounded line, so it may fall below 0 or above 1.
  const double s = DotProduct(point - from, direction) / DotProduct(direction, direction);
  // Clamping is enough because the distance to a line grows steadily away from the foot. For a
  // segment from (0, 0, 0) to (10, 0, 0) over [0, 2] and the point (4, 3, 0), s is 0.4 and t is
  // 0.8; a search over [1, 2] gives 1.
  const double foot = std::min(search[1], std::max(search[0], m_t.ParameterAt(s)));
  return AnswerNearest(point, &foot, 1, maximum_distance, t);
}

}  // namespace geo
