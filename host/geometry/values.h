// The host's geometric values: points, vectors, parameter intervals, planes
// and colours, with the unset value that marks a quantity nobody has set.
// Plain values, copied freely; the objects built on them are in object.h.
#ifndef PELKOR_HOST_GEOMETRY_VALUES_H
#define PELKOR_HOST_GEOMETRY_VALUES_H

namespace geo {

// Marks a number nobody has set: finite, so arithmetic on it stays quiet,
// and far from any real coordinate.
constexpr double kUnsetValue = -1.23432101234321e+308;

// True when v is finite and not kUnsetValue.
bool IsValidNumber(double v);

struct Vector3d;

struct Point2d {
  double x = 0.0;
  double y = 0.0;
  Point2d() = default;
  Point2d(double x_, double y_) : x(x_), y(y_) {}
  bool IsValid() const;
};

struct Point3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  Point3d() = default;
  Point3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  // Set and finite in every coordinate.
  bool IsValid() const;
  double DistanceTo(const Point3d& other) const;
  Point3d& operator+=(const Vector3d& v);
  Point3d& operator-=(const Vector3d& v);
};

// A point with every coordinate kUnsetValue.
extern const Point3d kUnsetPoint;

struct Vector3d {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  Vector3d() = default;
  Vector3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  bool IsValid() const;
  double Length() const;
  // Scales to length 1; false, unchanged, for a zero or non-finite vector.
  bool Unitize();
  // Points the other way.
  void Reverse();
  Vector3d operator-() const { return Vector3d(-x, -y, -z); }
};

Point3d operator+(const Point3d& p, const Vector3d& v);
Point3d operator-(const Point3d& p, const Vector3d& v);
Vector3d operator-(const Point3d& a, const Point3d& b);
Vector3d operator+(const Vector3d& a, const Vector3d& b);
Vector3d operator-(const Vector3d& a, const Vector3d& b);
Vector3d operator*(double s, const Vector3d& v);
bool operator==(const Point3d& a, const Point3d& b);
bool operator!=(const Point3d& a, const Point3d& b);
double DotProduct(const Vector3d& a, const Vector3d& b);
Vector3d CrossProduct(const Vector3d& a, const Vector3d& b);

// A closed parameter interval [m_t[0], m_t[1]]; either end may be the
// larger.  Default-constructed it is unset.
struct Interval {
  double m_t[2] = {kUnsetValue, kUnsetValue};
  Interval() = default;
  Interval(double t0, double t1) : m_t{t0, t1} {}
  double operator[](int i) const { return m_t[i == 0 ? 0 : 1]; }
  double& operator[](int i) { return m_t[i == 0 ? 0 : 1]; }
  double Min() const;
  double Max() const;
  // Both ends set and finite.
  bool IsValid() const;
  // Valid with m_t[0] < m_t[1].
  bool IsIncreasing() const;
  // Swaps the ends of a decreasing interval; true when it is then
  // increasing (false for an unset or single-value interval).
  bool MakeIncreasing();
  double Mid() const;
  // m_t[1] - m_t[0]: negative for a decreasing interval.
  double Length() const;
  // The parameter a fraction x of the way from m_t[0] to m_t[1].
  double ParameterAt(double x) const;
  // The fraction of the way t lies from m_t[0] to m_t[1]; kUnsetValue for
  // an interval of length zero.
  double NormalizedParameterAt(double t) const;
  // Min() <= t <= Max().
  bool Includes(double t) const;
  // [a, b] becomes [-b, -a], the interval of a reversed parameter.
  void Reverse();
};
bool operator==(const Interval& a, const Interval& b);
bool operator!=(const Interval& a, const Interval& b);

// A plane through origin spanned by the orthonormal xaxis and yaxis, with
// zaxis = xaxis x yaxis its normal.
struct Plane {
  Point3d origin;
  Vector3d xaxis{1.0, 0.0, 0.0};
  Vector3d yaxis{0.0, 1.0, 0.0};
  Vector3d zaxis{0.0, 0.0, 1.0};
  Plane() = default;
  // The plane through origin with xaxis along x_direction and yaxis the
  // unit part of y_direction perpendicular to it; IsValid() tells whether
  // the two directions spanned a plane.
  Plane(const Point3d& origin_, const Vector3d& x_direction, const Vector3d& y_direction);
  // Axes finite, of length 1 and perpendicular within 1e-12, zaxis their
  // cross product.
  bool IsValid() const;
  Point3d PointAt(double x, double y) const;
};
extern const Plane kWorldXY;

// An axis-aligned box [m_min, m_max]; default-constructed it is empty
// (unset corners), and a box of one point is not empty.
struct BoundingBox {
  Point3d m_min{kUnsetValue, kUnsetValue, kUnsetValue};
  Point3d m_max{kUnsetValue, kUnsetValue, kUnsetValue};
  BoundingBox() = default;
  BoundingBox(const Point3d& min, const Point3d& max) : m_min(min), m_max(max) {}
  // Both corners set and finite, m_min <= m_max in each coordinate.
  bool IsValid() const;
  bool IsEmpty() const { return !IsValid(); }
  // Grows the box to hold p (the box of p alone when empty); a point that
  // is not valid is ignored.
  void Set(const Point3d& p);
  void Union(const BoundingBox& other);
  double Diagonal() const;
  // Min and max grown by distance in every coordinate (valid boxes only).
  void Grow(double distance);
  bool Includes(const Point3d& p) const;
};

// An RGB colour, kept as the platform's 0x00bbggrr value.
class Color {
 public:
  Color() = default;
  Color(int red, int green, int blue);
  explicit Color(unsigned int rgb) : value_(rgb & 0x00ffffffu) {}
  int Red() const { return static_cast<int>(value_ & 0xffu); }
  int Green() const { return static_cast<int>((value_ >> 8) & 0xffu); }
  int Blue() const { return static_cast<int>((value_ >> 16) & 0xffu); }
  unsigned int Value() const { return value_; }
  bool operator==(const Color& other) const { return value_ == other.value_; }
  bool operator!=(const Color& other) const { return value_ != other.value_; }

 private:
  unsigned int value_ = 0;
};

}  // namespace geo

#endif
