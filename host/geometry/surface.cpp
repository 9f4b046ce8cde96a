// The surface interface's shared calls: spans, the fixed-size evaluations
// and normals.
#include "geometry/surface.h"

#include <cmath>

namespace geo {

namespace {

// Evaluates into zeroed stride-3 slots (z = 0 for a 2-D surface); slots
// holds (der_count + 1)(der_count + 2) / 2 of them.
bool EvaluateInSpace(const Surface& surface, double s, double t, int der_count, double* v, int quadrant,
                     int* hint) {
  const int dimension = surface.Dimension();
  if (dimension < 1 || dimension > 3) return false;
  const int slots = (der_count + 1) * (der_count + 2) / 2;
  for (int i = 0; i < 3 * slots; ++i) v[i] = 0.0;
  return surface.Evaluate(s, t, der_count, 3, v, quadrant, hint);
}

Point3d PointOf(const double* v) { return Point3d(v[0], v[1], v[2]); }
Vector3d VectorOf(const double* v) { return Vector3d(v[0], v[1], v[2]); }

}  // namespace

Surface::~Surface() = default;

Surface* Surface::Cast(Object* object) { return dynamic_cast<Surface*>(object); }
const Surface* Surface::Cast(const Object* object) { return dynamic_cast<const Surface*>(object); }

int Surface::SpanCount(int dir) const { return Domain(dir).IsIncreasing() ? 1 : 0; }

bool Surface::GetSpan(int dir, int index, Interval& span) const {
  const Interval domain = Domain(dir);
  if (index != 0 || !domain.IsIncreasing()) return false;
  span = domain;
  return true;
}

Point3d Surface::PointAt(double s, double t) const {
  Point3d point;
  return EvPoint(s, t, point) ? point : kUnsetPoint;
}

bool Surface::EvPoint(double s, double t, Point3d& point, int quadrant, int* hint) const {
  double v[3];
  if (!EvaluateInSpace(*this, s, t, 0, v, quadrant, hint)) return false;
  point = PointOf(v);
  return true;
}

bool Surface::Ev1Der(double s, double t, Point3d& point, Vector3d& du, Vector3d& dv, int quadrant,
                     int* hint) const {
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
  if (!(length > 1e-14 * du.Length() * dv.Length()) || !std::isfinite(length)) return false;
  n = (1.0 / length) * n;
  point = PointOf(v);
  normal = n;
  return true;
}

// The searches come with the surfaces that need them.
bool Surface::GetClosestPoint(const Point3d&, double*, double*, double, const Interval*, const Interval*) const {
  return false;
}

Curve* Surface::Pushup(const Curve&, double, const Interval*) const { return nullptr; }

Iso Surface::IsIsoparametric(const Curve&, const Interval*) const { return Iso::kNotIso; }

Curve* Surface::IsoCurve(int, double) const { return nullptr; }

bool Surface::EvaluationArgumentsValid(double s, double t, int der_count, int v_stride, const double* v) const {
  return std::isfinite(s) && std::isfinite(t) && der_count >= 0 && v != nullptr && v_stride >= Dimension();
}

}  // namespace geo
