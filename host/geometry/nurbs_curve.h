// geo::NurbsCurve, a B-spline curve in the host's knot convention: the
// order + count - 2 knots of the full vector without its first and last,
// so that the domain is [m_knot[m_order - 2], m_knot[m_cv_count - 1]].
// It owns its arrays or describes arrays the caller keeps (a temporary
// that is dropped without freeing them); New gives an owning deep copy.
#ifndef PELKOR_HOST_GEOMETRY_NURBS_CURVE_H
#define PELKOR_HOST_GEOMETRY_NURBS_CURVE_H

#include <vector>

#include "geometry/curve.h"

namespace geo {

// The control points whose basis functions reach part of the domain of a
// B-spline with these knots (host convention): indices first .. last,
// order of them when part lies in one span.  False unless part is valid
// and inside the domain.
bool ControlPointsOver(const double* knots, int order, int cv_count, const Interval& part, int& first, int& last);

// The map from the control points of a B-spline's span to the Bezier
// points of its part [a, b]: point m is the blossom at a (order - 1 - m
// times) and b (m times), by de Boor's algorithm on those arguments, the
// levels of a shared between the points.  Their hull is far tighter than
// the span's control points': the boxes of the closest-point searches.
class SpanToBezier {
 public:
  static constexpr int kMaxOrder = 8;
  static constexpr int kMaxPointSize = 4;

  // For the span with full-vector left knot index span (as FindKnotSpan
  // answers it) and a part [a, b] of it; false above kMaxOrder.
  bool Set(const double* knots, int order, int span, double a, double b);
  // in holds the span's order control points, size values each
  // (homogeneous when rational), in_stride apart; out receives the order
  // Bezier points packed.  False above kMaxPointSize.
  bool Apply(const double* in, int in_stride, int size, double* out) const;

 private:
  // The de Boor weight of level r (1 ..), point i (r .. order - 1), for the
  // argument a (0) or b (1).
  double& Alpha(int argument, int r, int i) { return alpha_[argument][(r - 1) * kMaxOrder + i]; }
  double Alpha(int argument, int r, int i) const { return alpha_[argument][(r - 1) * kMaxOrder + i]; }

  int order_ = 0;
  double alpha_[2][(kMaxOrder - 1) * kMaxOrder];
};

class NurbsCurve : public Curve {
 public:
  // An empty curve (order 0, no arrays).
  NurbsCurve();
  // An owning curve with zeroed knots and control points of the given
  // shape, control points packed (stride dimension, + 1 when rational).
  NurbsCurve(int dimension, bool is_rational, int order, int cv_count);
  // Describes the caller's arrays without owning them: knots holds
  // order + cv_count - 2 values, cvs cv_count points cv_stride apart, each
  // dimension values (homogeneous, weight last, when rational).
  NurbsCurve(int dimension, bool is_rational, int order, int cv_count, int cv_stride, double* knots,
             double* cvs);
  // Deep copies: the copy owns its arrays whoever owned the source's.
  NurbsCurve(const NurbsCurve& other);
  NurbsCurve& operator=(const NurbsCurve& other);
  ~NurbsCurve() override;

  static NurbsCurve* New();
  // An owning deep copy of source (which may describe borrowed arrays).
  static NurbsCurve* New(const NurbsCurve& source);
  static NurbsCurve* New(int dimension, bool is_rational, int order, int cv_count);

  NurbsCurve* Duplicate() const override;
  // Rules, first broken reported: dimension at least 1, not rational,
  // order at least 2, count at least order, stride at least dimension,
  // arrays present, every knot finite, knots non-decreasing, a domain of
  // positive length, no knot repeated more than order - 1 times, every
  // control value finite.
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  // Maps the control points (homogeneously when rational); a 2-D curve is
  // mapped in z = 0 and keeps its x and y.  False, unchanged, for a
  // non-finite transformation, a projective one on a polynomial curve, a
  // dimension above 3 or a curve that cannot be evaluated.
  bool Transform(const Xform& xform) override;
  BoundingBox GetBoundingBox() const override;

  Interval Domain() const override;
  bool SetDomain(double t0, double t1) override;
  bool Reverse() override;
  int SpanCount() const override;
  bool GetSpan(int index, Interval& span) const override;
  // The box of the control points over part (dehomogenised; false when a
  // weight there is not positive or the dimension is above 3).
  bool GetPartBox(const Interval& part, BoundingBox& box) const override;
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override;

  static NurbsCurve* Cast(Object* object);
  static const NurbsCurve* Cast(const Object* object);

  // order + count - 2, or 0 for a curve without that shape.
  int KnotCount() const;
  // Values per control point: dimension, + 1 when rational.
  int CVSize() const;
  // Control point i, or null out of range.
  double* CV(int i);
  const double* CV(int i) const;
  // Sets control point i from p (dimension values of it; weight 1 when
  // rational); false out of range.
  bool SetCV(int i, const Point3d& p);
  bool GetCV(int i, Point3d& p) const;
  bool SetKnot(int i, double value);
  // Knot i, or kUnsetValue out of range.
  double Knot(int i) const;
  // True when the arrays are the curve's own.
  bool OwnsArrays() const;

  int m_dim = 0;
  bool m_is_rat = false;
  int m_order = 0;
  int m_cv_count = 0;
  int m_cv_stride = 0;
  double* m_knot = nullptr;
  double* m_cv = nullptr;

 private:
  // The curve has the shape evaluation needs (checked in constant time).
  bool IsEvaluable() const;
  // The span (full-vector index of its left knot) evaluation at t uses.
  int FindSpan(double t, int side, int* hint) const;
  void CopyFrom(const NurbsCurve& other);

  std::vector<double> knot_storage_;
  std::vector<double> cv_storage_;
};

}  // namespace geo

#endif
