// Arithmetic on the host's geometric values.
#include "geometry/values.h"

#include <algorithm>
#include <cmath>

namespace geo {
namespace {

// Axes this close to unit length and to perpendicular count as orthonormal.
constexpr double kAxisTolerance = 1e-12;

// Channels saturate instead of wrapping, 300 to 255 and -5 to 0, so that none spills into its
// neighbour's byte when Color packs three.
int clamp_channel(int c) { return std::min(255, std::max(0, c)); }

}  // namespace

const Point3d kUnsetPoint(kUnsetValue, kUnsetValue, kUnsetValue);
const Plane kWorldXY;

// The comparison is exact: just the untouched marker counts as unset, while a finite result
// computed from it, such as half of it, passes.
bool IsValidNumber(double v) { return std::isfinite(v) && v != kUnsetValue; }

bool Point2d::IsValid() const { return IsValidNumber(x) && IsValidNumber(y); }

bool Point3d::IsValid() const {
  return IsValidNumber(x) && IsValidNumber(y) && IsValidNumber(z);
}

double Point3d::DistanceTo(const Point3d& other) const { return (*this - other).Length(); }

Point3d& Point3d::operator+=(const Vector3d& v) {
  x += v.x;
  y += v.y;
  z += v.z;
  return *this;
}

Point3d& Point3d::operator-=(const Vector3d& v) {
  x -= v.x;
  y -= v.y;
  z -= v.z;
  return *this;
}

bool Vector3d::IsValid() const {
  return IsValidNumber(x) && IsValidNumber(y) && IsValidNumber(z);
}

// The three-argument hypot avoids overflow in the squares: (3e200, 4e200, 0) gives 5e200, where a
// plain sum of squares would be infinite.
double Vector3d::Length() const { return std::hypot(x, y, z); }

bool Vector3d::Unitize() {
  const double length = Length();
  // Written as a negated test so that a NaN length, for which the comparison is false, is refused
  // along with zero.
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  x /= length;
  y /= length;
  z /= length;
  return true;
}

void Vector3d::Reverse() {
  x = -x;
  y = -y;
  z = -z;
}

Point3d operator+(const Point3d& p, const Vector3d& v) { return Point3d(p.x + v.x, p.y + v.y, p.z + v.z); }
Point3d operator-(const Point3d& p, const Vector3d& v) { return Point3d(p.x - v.x, p.y - v.y, p.z - v.z); }
Vector3d operator-(const Point3d& a, const Point3d& b) { return Vector3d(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3d operator+(const Vector3d& a, const Vector3d& b) { return Vector3d(a.x + b.x, a.y + b.y, a.z + b.z); }
Vector3d operator-(const Vector3d& a, const Vector3d& b) { return Vector3d(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3d operator*(double s, const Vector3d& v) { return Vector3d(s * v.x, s * v.y, s * v.z); }
bool operator==(const Point3d& a, const Point3d& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool operator!=(const Point3d& a, const Point3d& b) { return !(a == b); }

double DotProduct(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3d CrossProduct(const Vector3d& a, const Vector3d& b) {
  return Vector3d(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

double Interval::Min() const { return std::min(m_t[0], m_t[1]); }
double Interval::Max() const { return std::max(m_t[0], m_t[1]); }
bool Interval::IsValid() const { return IsValidNumber(m_t[0]) && IsValidNumber(m_t[1]); }
bool Interval::IsIncreasing() const { return IsValid() && m_t[0] < m_t[1]; }

bool Interval::MakeIncreasing() {
  // [5, 2] becomes [2, 5] and answers true; [3, 3] stays and answers false.
  if (IsValid() && m_t[0] > m_t[1]) std::swap(m_t[0], m_t[1]);
  return IsIncreasing();
}

double Interval::Mid() const { return 0.5 * (m_t[0] + m_t[1]); }
double Interval::Length() const { return m_t[1] - m_t[0]; }
// This weighted form gives finite ends exactly at x = 0 and x = 1. x is not clamped: on [2, 6],
// 0.25 gives 3 and 1.5 gives 8.
double Interval::ParameterAt(double x) const { return (1.0 - x) * m_t[0] + x * m_t[1]; }

double Interval::NormalizedParameterAt(double t) const {
  const double length = Length();
  // The signs cancel for a decreasing interval: on [6, 2], t = 5 gives -1 / -4 = 0.25.
  return length != 0.0 ? (t - m_t[0]) / length : kUnsetValue;
}

bool Interval::Includes(double t) const { return Min() <= t && t <= Max(); }

// Negating and exchanging the ends together keeps the direction: [2, 5] becomes [-5, -2], still
// increasing.
void Interval::Reverse() { *this = Interval(-m_t[1], -m_t[0]); }

bool operator==(const Interval& a, const Interval& b) { return a.m_t[0] == b.m_t[0] && a.m_t[1] == b.m_t[1]; }
bool operator!=(const Interval& a, const Interval& b) { return !(a == b); }

Plane::Plane(const Point3d& origin_, const Vector3d& x_direction, const Vector3d& y_direction)
    : origin(origin_), xaxis(x_direction) {
  xaxis.Unitize();
  // Subtracting the projection is right only because xaxis already has length 1. Directions (2, 0,
  // 0) and (3, 4, 0) give xaxis (1, 0, 0), a dot product of 3, then (0, 4, 0), which scales to (0,
  // 1, 0). If nothing is left, yaxis and zaxis stay zero and IsValid() reports it.
  yaxis = y_direction - DotProduct(y_direction, xaxis) * xaxis;
  yaxis.Unitize();
  zaxis = CrossProduct(xaxis, yaxis);
}

bool Plane::IsValid() const {
  if (!origin.IsValid() || !xaxis.IsValid() || !yaxis.IsValid() || !zaxis.IsValid()) return false;
  const auto unit = [](const Vector3d& v) { return std::fabs(v.Length() - 1.0) <= kAxisTolerance; };
  if (!unit(xaxis) || !unit(yaxis) || !unit(zaxis)) return false;
  if (std::fabs(DotProduct(xaxis, yaxis)) > kAxisTolerance) return false;
  // Comparing with the cross product also rejects a left-handed frame: a flipped zaxis differs by
  // a vector of length 2.
  const Vector3d normal = CrossProduct(xaxis, yaxis);
  return (normal - zaxis).Length() <= kAxisTolerance;
}

Point3d Plane::PointAt(double x, double y) const { return origin + x * xaxis + y * yaxis; }

// Red takes the lowest byte, so (255, 128, 0) packs to 0x000080ff.
Color::Color(int red, int green, int blue)
    : value_(static_cast<unsigned int>(clamp_channel(red)) |
             (static_cast<unsigned int>(clamp_channel(green)) << 8) |
             (static_cast<unsigned int>(clamp_channel(blue)) << 16)) {}

bool BoundingBox::IsValid() const {
  return m_min.IsValid() && m_max.IsValid() && m_min.x <= m_max.x && m_min.y <= m_max.y && m_min.z <= m_max.z;
}

void BoundingBox::Set(const Point3d& p) {
  if (!p.IsValid()) return;
  // The first point has to replace both corners, since a minimum taken with kUnsetValue would keep
  // the marker. A box with crossed corners is replaced in the same way.
  if (!IsValid()) {
    m_min = m_max = p;
    return;
  }
  m_min = Point3d(std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z));
  m_max = Point3d(std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z));
}

void BoundingBox::Union(const BoundingBox& other) {
  if (!other.IsValid()) return;
  // Two opposite corners are enough for an axis-aligned box; if this box is empty, the first call
  // starts it and the second extends it.
  Set(other.m_min);
  Set(other.m_max);
}

double BoundingBox::Diagonal() const { return IsValid() ? m_min.DistanceTo(m_max) : 0.0; }

void BoundingBox::Grow(double distance) {
  if (!IsValid() || !std::isfinite(distance)) return;
  // A negative distance shrinks the box, and too large a one crosses the corners: 0..2 grown by
  // -1.5 becomes 1.5..0.5, which counts as empty.
  const Vector3d d(distance, distance, distance);
  m_min -= d;
  m_max += d;
}

bool BoundingBox::Includes(const Point3d& p) const {
  return IsValid() && m_min.x <= p.x && p.x <= m_max.x && m_min.y <= p.y && p.y <= m_max.y && m_min.z <= p.z &&
         p.z <= m_max.z;
}

}  // namespace geo
