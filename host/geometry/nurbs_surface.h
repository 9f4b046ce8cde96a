// geo::NurbsSurface, a tensor-product B-spline surface in the host's knot
// convention per direction (the full vector without its first and last
// knot).  Like NurbsCurve it owns its arrays or describes arrays the
// caller keeps (a temporary dropped without freeing them); New gives an
// owning deep copy.
#ifndef PELKOR_HOST_GEOMETRY_NURBS_SURFACE_H
#define PELKOR_HOST_GEOMETRY_NURBS_SURFACE_H

#include <vector>

#include "geometry/nurbs_curve.h"
#include "geometry/surface.h"

namespace geo {

class ControlPointBox;

class NurbsSurface : public Surface {
 public:
  // An empty surface (orders 0, no arrays).
  NurbsSurface();
  // An owning surface with zeroed knots and control points of the given
  // shape, control points packed: stride cv_count1 x point size in u, the
  // point size (dimension, + 1 when rational) in v.
  NurbsSurface(int dimension, bool is_rational, int order0, int order1, int cv_count0, int cv_count1);
  // Describes the caller's arrays without owning them: knot0 and knot1
  // hold order + count - 2 values of their direction, control point (i, j)
  // starts at cvs + i * cv_stride0 + j * cv_stride1 (homogeneous, weight
  // last, when rational).
  NurbsSurface(int dimension, bool is_rational, int order0, int order1, int cv_count0, int cv_count1,
               int cv_stride0, int cv_stride1, double* knot0, double* knot1, double* cvs);
  // Deep copies: the copy owns its arrays whoever owned the source's.
  NurbsSurface(const NurbsSurface& other);
  NurbsSurface& operator=(const NurbsSurface& other);
  ~NurbsSurface() override;

  static NurbsSurface* New();
  // An owning deep copy of source (which may describe borrowed arrays).
  static NurbsSurface* New(const NurbsSurface& source);

  NurbsSurface* Duplicate() const override;
  // Rules, first broken reported ("u direction: order below 2", "v knot 3:
  // knots decrease", "control point 7: not finite" with the index
  // i * cv_count1 + j): dimension at least 1, not rational, and per
  // direction order at least 2, count at least order, stride at least the
  // point size, arrays present, knots finite and non-decreasing over a
  // domain of positive length, no knot repeated more than order - 1
  // times; every control value finite.
  bool IsValid(TextLog* text_log = nullptr) const override;
  int Dimension() const override;
  // Maps the control points (homogeneously when rational); false,
  // unchanged, as NurbsCurve::Transform.
  bool Transform(const Xform& xform) override;
  // The box of the control points.
  BoundingBox GetBoundingBox() const override;

  Interval Domain(int dir) const override;
  bool SetDomain(int dir, double t0, double t1) override;
  int SpanCount(int dir) const override;
  bool GetSpan(int dir, int index, Interval& span) const override;
  // The box of the control points over s_part x t_part, as NurbsCurve's.
  bool GetPartBox(const Interval& s_part, const Interval& t_part, BoundingBox& box) const override;
  // Products of the two directions' basis derivatives (The NURBS Book's
  // A3.6), the quotient rule of its A4.4 when rational.  hint holds the u
  // and v span.
  bool Evaluate(double s, double t, int der_count, int v_stride, double* v, int quadrant = 0,
                int* hint = nullptr) const override;
  // The exact isocurve: a NurbsCurve of the other direction's order and
  // knots, its control points the columns (or rows) blended at c.
  Curve* IsoCurve(int dir, double c) const override;

  static NurbsSurface* Cast(Object* object);
  static const NurbsSurface* Cast(const Object* object);

  // order + count - 2 of direction dir, or 0 without that shape.
  int KnotCount(int dir) const;
  // Values per control point: dimension, + 1 when rational.
  int CVSize() const;
  // Control point (i, j), or null out of range.
  double* CV(int i, int j);
  const double* CV(int i, int j) const;
  // Sets control point (i, j) from p (weight 1 when rational); false out
  // of range.
  bool SetCV(int i, int j, const Point3d& p);
  bool GetCV(int i, int j, Point3d& p) const;
  bool SetKnot(int dir, int i, double value);
  // Knot i of direction dir, or kUnsetValue out of range.
  double Knot(int dir, int i) const;
  // True when the arrays are the surface's own.
  bool OwnsArrays() const;

  int m_dim = 0;
  bool m_is_rat = false;
  int m_order[2] = {0, 0};
  int m_cv_count[2] = {0, 0};
  int m_cv_stride[2] = {0, 0};
  double* m_knot[2] = {nullptr, nullptr};
  double* m_cv = nullptr;

 private:
  // The surface has the shape evaluation needs (checked in constant time).
  bool IsEvaluable() const;
  bool IsDirection(int dir) const { return dir == 0 || dir == 1; }
  void CopyFrom(const NurbsSurface& other);
  // Includes in hull the Bezier points of the part s_part x t_part of the
  // patch with full-vector span indices span; false for an order or point
  // size SpanToBezier does not work on.
  bool IncludePatchBezierPoints(const Interval& s_part, const Interval& t_part, const int span[2],
                                ControlPointBox& hull) const;

  std::vector<double> knot_storage_[2];
  std::vector<double> cv_storage_;
};

}  // namespace geo

#endif
