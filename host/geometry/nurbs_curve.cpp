// B-spline curves: evaluation from the basis derivatives (the quotient rule
// for rational ones, The NURBS Book's A4.2), reparameterisation, reversal,
// validity and ownership of the arrays.
#include "geometry/nurbs_curve.h"

#include <algorithm>
#include <cmath>

#include "geometry/bspline_basis.h"
#include "geometry/closest_candidate.h"
#include "geometry/control_point.h"

namespace geo {

// Holds and evaluates B-spline curves over flat knot and control point arrays, which the curve
// either owns or borrows from its caller. A span index ties the steps together: FindKnotSpan picks
// it, and the control points from span - order + 1 to span shape the curve there. Evaluate blends
// those points with basis values, while GetPartBox bounds them, first cutting them down to the
// part through SpanToBezier when a single span holds it. SpanToBezier needs Set before Apply.
// IsEvaluable guards evaluation and the edits that rework the whole curve.
bool ControlPointsOver(const double* knots, int order, int cv_count, const Interval& part, int& first, int& last) {
  if (!part.IsValid() || part.Min() < knots[order - 2] || part.Max() > knots[cv_count - 1]) return false;
  // At a knot the spans on both sides reach it.
  const int from = FindKnotSpan(knots, order, cv_count, part.Min(), 1, nullptr);
  // The end looks to its left and the start to its right, so a part that is exactly one span
  // yields that span alone. For a part of zero length at a knot this puts from after to, which is
  // why the lines below take the smaller and the larger.
  const int to = FindKnotSpan(knots, order, cv_count, part.Max(), -1, nullptr);
  first = std::min(from, to) - order + 1;
  last = std::max(from, to);
  return true;
}

bool SpanToBezier::Set(const double* knots, int order, int span, double a, double b) {
  if (order < 2 || order > kMaxOrder) return false;
  order_ = order;
  const int p = order - 1;
  // knot[i]: full-vector knot span - p + 1 + i, from the first the span's
  // basis functions reach to the last.
  const double* knot = knots + span - p;
  // Each denominator runs from a knot at or before the span's start to one at or after its end, so
  // it is positive as long as the span itself is not empty. The length of [a, b] is never divided
  // by, so a may equal b.
  const double arguments[2] = {a, b};
  for (int argument = 0; argument < 2; ++argument)
    for (int r = 1; r <= p; ++r)
      for (int i = r; i <= p; ++i)
        Alpha(argument, r, i) = (arguments[argument] - knot[i - 1]) / (knot[i + p - r] - knot[i - 1]);
  return true;
}

// With order 3, knots 0, 0, 1, 2, 2 and points P0 to P3, the first span over [0, 1] gives the
// Bezier points P0, P1 and (P1 + P2) / 2. The input is copied before any output is written.
bool SpanToBezier::Apply(const double* in, int in_stride, int size, double* out) const {
  if (order_ < 2 || size < 1 || size > kMaxPointSize) return false;
  const int p = order_ - 1;
  // One de Boor level r on the argument: points r .. p from their left
  // neighbours, from the points from into to (which may be the same).
  const auto level = [&](const double* from, double* to, int argument, int r) {
    // Runs downwards so that from and to may be the same array: point i - 1 is still the old one
    // when point i is computed.
    for (int i = p; i >= r; --i) {
      const double alpha = Alpha(argument, r, i);
      for (int c = 0; c < size; ++c)
        to[i * size + c] = (1.0 - alpha) * from[(i - 1) * size + c] + alpha * from[i * size + c];
    }
  };
  double prefix[kMaxOrder * kMaxPointSize];
  double work[kMaxOrder * kMaxPointSize];
  for (int i = 0; i <= p; ++i)
    for (int c = 0; c < size; ++c) prefix[i * size + c] = in[i * in_stride + c];
  // Point m takes p - m levels of a, then m of b; prefix holds the levels
  // of a the points from m down share.
  for (int m = p; m >= 0; --m) {
    if (m < p) level(prefix, prefix, 0, p - m);
    const double* point = prefix + p * size;
    if (m > 0) {
      // The levels of b go into work, because prefix must stay free of them for the next, smaller
      // m.
      level(prefix, work, 1, p - m + 1);
      for (int r = p - m + 2; r <= p; ++r) level(work, work, 1, r);
      point = work + p * size;
    }
    for (int c = 0; c < size; ++c) out[m * size + c] = point[c];
  }
  return true;
}

NurbsCurve::NurbsCurve() = default;

NurbsCurve::NurbsCurve(int dimension, bool is_rational, int order, int cv_count)
    : m_dim(dimension), m_is_rat(is_rational), m_order(order), m_cv_count(cv_count) {
  // Owned points are packed, with no gap between them.
  m_cv_stride = CVSize();
  const int knot_count = KnotCount();
  // The product is formed in 64 bits so that it cannot overflow before the limit is tested. A
  // refused shape keeps its counts but allocates nothing.
  if (knot_count <= 0 || m_cv_stride <= 0 || cv_count <= 0 ||
      static_cast<std::int64_t>(cv_count) * m_cv_stride > kMaxOwnedValues)
    return;
  knot_storage_.assign(static_cast<std::size_t>(knot_count), 0.0);
  cv_storage_.assign(static_cast<std::size_t>(cv_count) * m_cv_stride, 0.0);
  m_knot = knot_storage_.data();
  m_cv = cv_storage_.data();
}

// Borrows the arrays: they are neither copied nor freed here, so they must outlive the curve, and
// edits such as SetKnot or Reverse write straight into them.
NurbsCurve::NurbsCurve(int dimension, bool is_rational, int order, int cv_count, int cv_stride,
                       double* knots, double* cvs)
    : m_dim(dimension),
      m_is_rat(is_rational),
      m_order(order),
      m_cv_count(cv_count),
      m_cv_stride(cv_stride),
      m_knot(knots),
      m_cv(cvs) {}

NurbsCurve::NurbsCurve(const NurbsCurve& other) : Curve(other) { CopyFrom(other); }

NurbsCurve& NurbsCurve::operator=(const NurbsCurve& other) {
  // Assigning a curve to itself does nothing; going through CopyFrom would turn borrowed arrays
  // into owned copies.
  if (this != &other) CopyFrom(other);
  return *this;
}

NurbsCurve::~NurbsCurve() = default;

NurbsCurve* NurbsCurve::New() { return new NurbsCurve(); }
NurbsCurve* NurbsCurve::New(const NurbsCurve& source) { return new NurbsCurve(source); }
NurbsCurve* NurbsCurve::New(int dimension, bool is_rational, int order, int cv_count) {
  return new NurbsCurve(dimension, is_rational, order, cv_count);
}

NurbsCurve* NurbsCurve::Duplicate() const { return new NurbsCurve(*this); }

NurbsCurve* NurbsCurve::Cast(Object* object) { return dynamic_cast<NurbsCurve*>(object); }
const NurbsCurve* NurbsCurve::Cast(const Object* object) { return dynamic_cast<const NurbsCurve*>(object); }

// Copies what the source's shape makes safe to read, packing the control
// points: a borrowed array need not reach past its last point's values.
void NurbsCurve::CopyFrom(const NurbsCurve& other) {
  // Both copies are built before any member changes, so an allocation that throws leaves this
  // curve as it was.
  std::vector<double> knots;
  std::vector<double> cvs;
  const int knot_count = other.KnotCount();
  const int cv_size = other.CVSize();
  if (other.m_knot != nullptr && knot_count > 0) knots.assign(other.m_knot, other.m_knot + knot_count);
  const bool cvs_readable = other.m_cv != nullptr && other.m_cv_count > 0 && cv_size > 0 &&
                            other.m_cv_stride >= cv_size;
  if (cvs_readable)
    for (int i = 0; i < other.m_cv_count; ++i) {
      const double* cv = other.m_cv + static_cast<std::size_t>(i) * other.m_cv_stride;
      cvs.insert(cvs.end(), cv, cv + cv_size);
    }
  m_dim = other.m_dim;
  m_is_rat = other.m_is_rat;
  m_order = other.m_order;
  m_cv_count = other.m_cv_count;
  // The copy is packed: a 3-D non-rational source with stride 4 becomes one with stride 3.
  m_cv_stride = cvs_readable ? cv_size : other.m_cv_stride;
  knot_storage_ = std::move(knots);
  cv_storage_ = std::move(cvs);
  // The pointers must be taken from this object's own vectors after the moves; copying the
  // source's pointers would tie the copy to the source's lifetime.
  m_knot = knot_storage_.empty() ? nullptr : knot_storage_.data();
  m_cv = cv_storage_.empty() ? nullptr : cv_storage_.data();
}

int NurbsCurve::KnotCount() const { return HostKnotCount(m_order, m_cv_count); }

int NurbsCurve::CVSize() const { return m_dim >= 1 ? m_dim + (m_is_rat ? 1 : 0) : 0; }

double* NurbsCurve::CV(int i) {
  if (m_cv == nullptr || i < 0 || i >= m_cv_count || m_cv_stride < 1) return nullptr;
  return m_cv + static_cast<std::size_t>(i) * m_cv_stride;
}

const double* NurbsCurve::CV(int i) const { return const_cast<NurbsCurve*>(this)->CV(i); }

bool NurbsCurve::SetCV(int i, const Point3d& p) {
  double* cv = CV(i);
  // A stride below the point's size would let the write spill into the next point.
  return cv != nullptr && m_cv_stride >= CVSize() && SetControlPoint(cv, m_dim, m_is_rat, p);
}

bool NurbsCurve::GetCV(int i, Point3d& p) const {
  const double* cv = CV(i);
  return cv != nullptr && m_cv_stride >= CVSize() && GetControlPoint(cv, m_dim, m_is_rat, p);
}

bool NurbsCurve::SetKnot(int i, double value) {
  if (m_knot == nullptr || i < 0 || i >= KnotCount()) return false;
  m_knot[i] = value;
  return true;
}

double NurbsCurve::Knot(int i) const {
  return m_knot != nullptr && i >= 0 && i < KnotCount() ? m_knot[i] : kUnsetValue;
}

bool NurbsCurve::OwnsArrays() const {
  // The null tests matter because an empty vector's data() may itself be null and would then
  // match.
  return m_knot != nullptr && m_knot == knot_storage_.data() && m_cv != nullptr && m_cv == cv_storage_.data();
}

int NurbsCurve::Dimension() const { return m_dim; }

// A weaker test than IsValid: it covers the shape, the arrays' presence and the domain, but not
// each knot or coordinate.
bool NurbsCurve::IsEvaluable() const {
  return m_dim >= 1 && m_order >= 2 && m_cv_count >= m_order && m_knot != nullptr && m_cv != nullptr &&
         m_cv_stride >= CVSize() && Domain().IsIncreasing();
}

Interval NurbsCurve::Domain() const {
  if (m_knot == nullptr || m_order < 2 || m_cv_count < m_order) return Interval();
  // With order 3, four points and knots 0, 0, 1, 2, 2, this is knots 1 and 3: the domain [0, 2].
  return Interval(m_knot[m_order - 2], m_knot[m_cv_count - 1]);
}

bool NurbsCurve::SetDomain(double t0, double t1) {
  if (!IsEvaluable() || !IsValidNumber(t0) || !IsValidNumber(t1) || !(t0 < t1)) return false;
  const Interval domain = Domain();
  const double a = domain[0];
  const double b = domain[1];
  if (a == t0 && b == t1) return true;
  const double scale = (t1 - t0) / (b - a);
  const int knot_count = KnotCount();
  for (int i = 0; i < knot_count; ++i) {
    // The knots at the ends land exactly on the new ends.
    const double k = m_knot[i];
    // Moving [0, 2] to [10, 14] turns knots 0, 0, 1, 2, 2 into 10, 10, 12, 14, 14. Control points
    // stay, since an affine change of all knots keeps the shape.
    m_knot[i] = k == a ? t0 : k == b ? t1 : t0 + (k - a) * scale;
  }
  return true;
}

bool NurbsCurve::Reverse() {
  if (!IsEvaluable()) return false;
  const int knot_count = KnotCount();
  std::reverse(m_knot, m_knot + knot_count);
  // Negating restores the increasing order after the reversal: 0, 0, 1, 2, 2 becomes -2, -2, -1,
  // 0, 0. The domain [0, 2] thus turns into [-2, 0], and the new curve at t is the old one at -t.
  for (int i = 0; i < knot_count; ++i) m_knot[i] = -m_knot[i];
  const int cv_size = CVSize();
  for (int i = 0, j = m_cv_count - 1; i < j; ++i, --j)
    std::swap_ranges(CV(i), CV(i) + cv_size, CV(j));
  return true;
}

int NurbsCurve::SpanCount() const {
  return IsEvaluable() ? CountKnotSpans(m_knot, m_order, m_cv_count) : 0;
}

bool NurbsCurve::GetSpan(int index, Interval& span) const {
  double t0 = 0.0;
  double t1 = 0.0;
  if (!IsEvaluable() || !GetKnotSpan(m_knot, m_order, m_cv_count, index, t0, t1)) return false;
  span = Interval(t0, t1);
  return true;
}

bool NurbsCurve::GetPartBox(const Interval& part, BoundingBox& box) const {
  int first = 0;
  int last = 0;
  if (!IsEvaluable() || m_dim > 3 || !ControlPointsOver(m_knot, m_order, m_cv_count, part, first, last))
    return false;
  ControlPointBox hull(m_dim, m_is_rat);
  const int size = CVSize();
  SpanToBezier to_bezier;
  double bezier[SpanToBezier::kMaxOrder * SpanToBezier::kMaxPointSize];
  // Exactly order points means that one span holds the part, and last is then its index. The
  // Bezier points over just the part give a tighter hull than the span's own points. With knots 0,
  // 0, 1, 2, 2, the part [0.25, 0.75] goes this way, while [0.5, 1.5] meets two spans and takes
  // the raw points below, as does a shape that Set or Apply refuses.
  if (last - first == m_order - 1 && to_bezier.Set(m_knot, m_order, last, part.Min(), part.Max()) &&
      to_bezier.Apply(CV(first), m_cv_stride, size, bezier)) {
    hull.Include(bezier, m_order, size);
  } else {
    hull.Include(CV(first), last - first + 1, m_cv_stride);
  }
  return hull.Get(box);
}

int NurbsCurve::FindSpan(double t, int side, int* hint) const {
  return FindKnotSpan(m_knot, m_order, m_cv_count, t, side, hint);
}

bool NurbsCurve::Evaluate(double t, int der_count, int v_stride, double* v, int side, int* hint) const {
  if (!EvaluationArgumentsValid(t, der_count, v_stride, v) || !IsEvaluable()) return false;
  const int span = FindSpan(t, side, hint);
  BasisDerivatives basis;
  basis.Compute(m_knot, m_order, span, t, der_count);
  const int first_cv = span - m_order + 1;
  const int computed = basis.Computed();
  // The weights' derivatives; a zero weight leaves the point undefined.
  const auto weight = [&](int k) {
    // A non-rational curve acts as if its weight were constantly 1, with zero derivatives.
    if (!m_is_rat || k > computed) return m_is_rat || k > 0 ? 0.0 : 1.0;
    double w = 0.0;
    for (int j = 0; j < m_order; ++j) w += basis.Value(k, j) * CV(first_cv + j)[m_dim];
    return w;
  };
  const double w0 = weight(0);
  if (m_is_rat && !(w0 != 0.0 && std::isfinite(w0))) return false;
  // Must run upwards: for a rational curve, derivative k is built from the finished lower ones
  // already in v.
  for (int k = 0; k <= der_count; ++k) {
    double* slot = v + static_cast<std::size_t>(k) * v_stride;
    for (int c = 0; c < m_dim; ++c) {
      double sum = 0.0;
      if (k <= computed)
        for (int j = 0; j < m_order; ++j) sum += basis.Value(k, j) * CV(first_cv + j)[c];
      slot[c] = sum;
    }
    if (!m_is_rat) continue;
    // Quotient rule: C(k) = (A(k) - sum_i binomial(k, i) w(i) C(k - i)) / w.
    double binomial = 1.0;
    // Weight derivatives past computed are zero, so their terms are left out. The remaining terms
    // can still make a rational curve's higher derivatives non-zero.
    for (int i = 1; i <= std::min(k, computed); ++i) {
      // Steps from one binomial to the next without factorials: for k = 3 it runs 3, 3, 1.
      binomial = binomial * (k - i + 1) / i;
      const double wi = weight(i);
      const double* earlier = v + static_cast<std::size_t>(k - i) * v_stride;
      for (int c = 0; c < m_dim; ++c) slot[c] -= binomial * wi * earlier[c];
    }
    for (int c = 0; c < m_dim; ++c) slot[c] /= w0;
  }
  return true;
}

bool NurbsCurve::Transform(const Xform& xform) {
  if (!xform.IsValid() || !IsEvaluable() || m_dim > 3) return false;
  // A projective map gives each point its own divisor, which a curve without weights has nowhere
  // to store.
  if (!m_is_rat && !xform.IsAffine()) return false;
  for (int i = 0; i < m_cv_count; ++i) TransformControlPoint(xform, CV(i), m_dim, m_is_rat);
  return true;
}

// The curve lies in the hull of its control points (weights positive).
BoundingBox NurbsCurve::GetBoundingBox() const {
  BoundingBox box;
  if (!IsEvaluable() || m_dim > 3) return box;
  for (int i = 0; i < m_cv_count; ++i) {
    const double* cv = CV(i);
    const double w = m_is_rat ? cv[m_dim] : 1.0;
    // Without positive weights the curve can leave the hull of its points, so an empty box is
    // returned rather than the partial one.
    if (!(w > 0.0)) return BoundingBox();
    double p[3] = {0.0, 0.0, 0.0};
    for (int k = 0; k < m_dim; ++k) p[k] = cv[k] / w;
    box.Set(Point3d(p[0], p[1], p[2]));
  }
  return box;
}

bool NurbsCurve::IsValid(TextLog* text_log) const {
  const auto broken = [text_log](const wchar_t* component, int index, const wchar_t* rule) {
    return ReportBrokenRule(text_log, component, index, rule);
  };
  if (m_dim < 1) return broken(L"curve", -1, L"dimension below 1");
  if (m_is_rat) return broken(L"curve", -1, L"rational");
  if (m_order < 2) return broken(L"curve", -1, L"order below 2");
  if (m_cv_count < m_order) return broken(L"curve", -1, L"control point count below order");
  if (m_cv_stride < CVSize()) return broken(L"curve", -1, L"control point stride below dimension");
  if (m_knot == nullptr) return broken(L"curve", -1, L"no knot array");
  if (m_cv == nullptr) return broken(L"curve", -1, L"no control point array");
  // Stays at -1 when the broken rule concerns no single knot; the report then names the curve
  // instead.
  int knot = -1;
  if (const wchar_t* rule = BrokenKnotRule(m_knot, m_order, m_cv_count, knot))
    return broken(knot >= 0 ? L"knot" : L"curve", knot, rule);
  const int cv_size = CVSize();
  for (int i = 0; i < m_cv_count; ++i)
    for (int c = 0; c < cv_size; ++c)
      if (!IsValidNumber(CV(i)[c])) return broken(L"control point", i, L"not finite");
  return true;
}

}  // namespace geo
