// Circular arcs.  With theta(t) affine in t at rate k, the n-th derivative
// is r k^n (cos(theta + n pi/2) X + sin(theta + n pi/2) Y): each derivative
// turns the radius vector a quarter.
#include "geometry/arc_curve.h"

#include <algorithm>
#include <cmath>

namespace geo {
namespace {

constexpr double kTwoPi = 6.283185307179586;
// An angle interval may exceed a full turn by this much of rounding.
constexpr double kTurnTolerance = 1e-12;
// A point whose projection lies this close to the centre, relative to the
// radius, is on the axis: every arc point is as near.
constexpr double kAxisTolerance = 1e-14;

}  // namespace

ArcCurve::ArcCurve() = default;
ArcCurve::ArcCurve(const Plane& plane, double radius, const Interval& angle)
    : m_plane(plane), m_radius(radius), m_angle(angle), m_t(angle) {}
ArcCurve::~ArcCurve() = default;

ArcCurve* ArcCurve::Duplicate() const { return new ArcCurve(*this); }

ArcCurve* ArcCurve::Cast(Object* object) { return dynamic_cast<ArcCurve*>(object); }
const ArcCurve* ArcCurve::Cast(const Object* object) { return dynamic_cast<const ArcCurve*>(object); }

bool ArcCurve::IsValid(TextLog* text_log) const {
  if (m_dim != 2 && m_dim != 3) return ReportBrokenRule(text_log, L"arc", -1, L"dimension not 2 or 3");
  if (!m_plane.IsValid()) return ReportBrokenRule(text_log, L"arc", -1, L"plane axes not orthonormal");
  if (!(m_radius > 0.0) || !IsValidNumber(m_radius))
    return ReportBrokenRule(text_log, L"arc", -1, L"radius not positive");
  if (!m_angle.IsIncreasing() || m_angle.Length() > kTwoPi * (1.0 + kTurnTolerance))
    return ReportBrokenRule(text_log, L"arc", -1, L"angle interval not increasing within a turn");
  if (!m_t.IsIncreasing()) return ReportBrokenRule(text_log, L"arc", -1, L"domain not increasing");
  return true;
}

int ArcCurve::Dimension() const { return m_dim; }

bool ArcCurve::Transform(const Xform& xform) {
  if (!xform.IsValid() || !xform.IsAffine()) return false;
  const Vector3d x = xform * m_plane.xaxis;
  const Vector3d y = xform * m_plane.yaxis;
  const double scale = x.Length();
  const double tolerance = 1e-12 * (1.0 + scale);
  if (!(scale > 0.0) || std::fabs(y.Length() - scale) > tolerance || std::fabs(DotProduct(x, y)) > tolerance)
    return false;
  Plane plane(xform * m_plane.origin, x, y);
  if (!plane.IsValid()) return false;
  m_plane = plane;
  m_radius *= scale;
  return true;
}

// The ends and, for each coordinate, the angles inside the arc where that
// coordinate of the circle is extreme.
BoundingBox ArcCurve::GetBoundingBox() const {
  BoundingBox box;
  if (!IsValid()) return box;
  box.Set(PointAt(m_t[0]));
  box.Set(PointAt(m_t[1]));
  const double x[3] = {m_plane.xaxis.x, m_plane.xaxis.y, m_plane.xaxis.z};
  const double y[3] = {m_plane.yaxis.x, m_plane.yaxis.y, m_plane.yaxis.z};
  const double turn = 2.0 * std::acos(-1.0);
  for (int i = 0; i < 3; ++i) {
    if (x[i] == 0.0 && y[i] == 0.0) continue;
    for (const double extreme : {std::atan2(y[i], x[i]), std::atan2(-y[i], -x[i])}) {
      double theta = extreme;
      while (theta < m_angle.Min()) theta += turn;
      while (theta - turn >= m_angle.Min()) theta -= turn;
      if (theta > m_angle.Max()) continue;
      const Vector3d d = m_radius * (std::cos(theta) * m_plane.xaxis + std::sin(theta) * m_plane.yaxis);
      Point3d p = m_plane.origin + d;
      if (m_dim == 2) p.z = 0.0;
      box.Set(p);
    }
  }
  return box;
}

Interval ArcCurve::Domain() const { return m_t; }

bool ArcCurve::SetDomain(double t0, double t1) { return SetIncreasingDomain(m_t, t0, t1); }

// Mirroring the plane's yaxis and the angles runs the same points backwards.
bool ArcCurve::Reverse() {
  if (!m_t.IsIncreasing() || !m_angle.IsValid()) return false;
  m_plane.yaxis.Reverse();
  m_plane.zaxis.Reverse();
  m_angle.Reverse();
  m_t.Reverse();
  return true;
}

bool ArcCurve::Evaluate(double t, int der_count, int v_stride, double* v, int, int*) const {
  if (!EvaluationArgumentsValid(t, der_count, v_stride, v) || m_dim < 2 || m_dim > 3 || !m_t.IsIncreasing() ||
      !m_angle.IsValid())
    return false;
  const double rate = m_angle.Length() / m_t.Length();
  const double theta = m_angle[0] + (t - m_t[0]) * rate;
  double c = std::cos(theta);
  double s = std::sin(theta);
  double factor = m_radius;
  const Vector3d& x = m_plane.xaxis;
  const Vector3d& y = m_plane.yaxis;
  for (int k = 0; k <= der_count; ++k) {
    const Vector3d d = factor * (c * x + s * y);
    const double values[3] = {d.x, d.y, d.z};
    const double origin[3] = {m_plane.origin.x, m_plane.origin.y, m_plane.origin.z};
    double* slot = v + static_cast<std::size_t>(k) * v_stride;
    for (int i = 0; i < m_dim; ++i) slot[i] = (k == 0 ? origin[i] : 0.0) + values[i];
    // A quarter turn: (cos, sin) of theta + pi/2 is (-sin, cos).
    const double turned = -s;
    s = c;
    c = turned;
    factor *= rate;
  }
  return true;
}

bool ArcCurve::GetClosestPoint(const Point3d& point, double* t, double maximum_distance,
                               const Interval* sub_domain) const {
  Interval search;
  if (!IsValid() || !PrepareClosestPoint(point, t, maximum_distance, sub_domain, search)) return false;
  const Vector3d offset = point - m_plane.origin;
  const double px = DotProduct(offset, m_plane.xaxis);
  const double py = DotProduct(offset, m_plane.yaxis);
  double candidates[3];
  int count = 0;
  candidates[count++] = search[0];
  if (std::hypot(px, py) > kAxisTolerance * m_radius) {
    // The projection's angle, taken in the turn that starts at the arc's.
    double angle = std::atan2(py, px) - m_angle[0];
    angle -= kTwoPi * std::floor(angle / kTwoPi);
    const double foot = m_t.ParameterAt(angle / m_angle.Length());
    if (search.Includes(foot)) candidates[count++] = foot;
  }
  candidates[count++] = search[1];
  return AnswerNearest(point, candidates, count, maximum_distance, t);
}

}  // namespace geo
