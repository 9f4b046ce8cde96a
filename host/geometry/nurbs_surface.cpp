// Tensor-product B-spline surfaces: evaluation from the two directions'
// basis derivatives, reparameterisation, exact isocurves, validity and
// ownership of the arrays.
#include "geometry/nurbs_surface.h"

#include <algorithm>
#include <cmath>

#include "geometry/bspline_basis.h"
#include "geometry/closest_candidate.h"
#include "geometry/control_point.h"
#include "geometry/scratch_values.h"

namespace geo {
namespace {

// Turns a grid of control points and two knot vectors into surface points, derivatives, boxes and
// curves. The queries first pass through IsEvaluable, a constant-time shape check, and then index
// the raw arrays directly. Evaluate finds one knot span per direction, computes the basis values
// there and blends the order0 x order1 patch of control points, dividing by the weight when
// rational. The arrays are reached through m_knot and m_cv, which point either into the private
// storage vectors or at the caller's memory, so whatever replaces the storage must reset those
// pointers too.
double Binomial(int n, int k) {
  double b = 1.0;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

// Values per control point evaluation keeps on the stack.
constexpr std::size_t kInlinePointSize = 8;

// The evaluation slot of the derivative k times in u and l times in v.
int Slot(int k, int l) { return (k + l) * (k + l + 1) / 2 + l; }

// The span each direction evaluates on for a quadrant (surface.h).
int USide(int quadrant) { return quadrant == 2 || quadrant == 3 ? -1 : 1; }
// Quadrant 1 takes the +1 side in both directions, 2 flips u, 3 flips both and 4 flips v; the
// default 0 behaves like 1.
int VSide(int quadrant) { return quadrant == 3 || quadrant == 4 ? -1 : 1; }

}  // namespace

NurbsSurface::NurbsSurface() = default;

NurbsSurface::NurbsSurface(int dimension, bool is_rational, int order0, int order1, int cv_count0,
                           int cv_count1)
    : m_dim(dimension), m_is_rat(is_rational), m_order{order0, order1}, m_cv_count{cv_count0, cv_count1} {
  const int cv_size = CVSize();
  // The product is formed in 64 bits, since counts that each fit an int can multiply past its
  // range.
  const std::int64_t values = static_cast<std::int64_t>(cv_count0) * cv_count1 * cv_size;
  m_cv_stride[1] = cv_size;
  // A refused shape or size keeps its orders and counts but has null arrays, so IsEvaluable turns
  // it away later.
  if (KnotCount(0) <= 0 || KnotCount(1) <= 0 || cv_size <= 0 || values > kMaxOwnedValues) return;
  m_cv_stride[0] = cv_count1 * cv_size;
  for (int dir = 0; dir < 2; ++dir) {
    knot_storage_[dir].assign(static_cast<std::size_t>(KnotCount(dir)), 0.0);
    m_knot[dir] = knot_storage_[dir].data();
  }
  cv_storage_.assign(static_cast<std::size_t>(cv_count0) * cv_count1 * cv_size, 0.0);
  m_cv = cv_storage_.data();
}

// The storage vectors stay empty here, which is how OwnsArrays tells this case apart; the caller's
// arrays must outlive the surface or its next assignment.
NurbsSurface::NurbsSurface(int dimension, bool is_rational, int order0, int order1, int cv_count0,
                           int cv_count1, int cv_stride0, int cv_stride1, double* knot0, double* knot1,
                           double* cvs)
    : m_dim(dimension),
      m_is_rat(is_rational),
      m_order{order0, order1},
      m_cv_count{cv_count0, cv_count1},
      m_cv_stride{cv_stride0, cv_stride1},
      m_knot{knot0, knot1},
      m_cv(cvs) {}

NurbsSurface::NurbsSurface(const NurbsSurface& other) : Surface(other) { CopyFrom(other); }

NurbsSurface& NurbsSurface::operator=(const NurbsSurface& other) {
  // Without this test, assigning a borrowing surface to itself would quietly turn it into an owner
  // of copies.
  if (this != &other) CopyFrom(other);
  return *this;
}

// Frees the storage vectors alone; borrowed arrays are left to their owner.
NurbsSurface::~NurbsSurface() = default;

NurbsSurface* NurbsSurface::New() { return new NurbsSurface(); }
NurbsSurface* NurbsSurface::New(const NurbsSurface& source) { return new NurbsSurface(source); }

NurbsSurface* NurbsSurface::Duplicate() const { return new NurbsSurface(*this); }

NurbsSurface* NurbsSurface::Cast(Object* object) { return dynamic_cast<NurbsSurface*>(object); }
const NurbsSurface* NurbsSurface::Cast(const Object* object) { return dynamic_cast<const NurbsSurface*>(object); }

// Copies what the source's shape makes safe to read, packing the control
// points: a borrowed array need not reach past its last point's values.
void NurbsSurface::CopyFrom(const NurbsSurface& other) {
  // The source is read into locals before any member changes, because other may describe arrays
  // that live in this surface's own storage.
  std::vector<double> knots[2];
  for (int dir = 0; dir < 2; ++dir) {
    const int knot_count = other.KnotCount(dir);
    if (other.m_knot[dir] != nullptr && knot_count > 0)
      knots[dir].assign(other.m_knot[dir], other.m_knot[dir] + knot_count);
  }
  std::vector<double> cvs;
  const int cv_size = other.CVSize();
  // Stricter than CV, which accepts any stride of at least 1: here a stride must also hold a whole
  // point.
  const bool cvs_readable = other.m_cv != nullptr && other.m_cv_count[0] > 0 && other.m_cv_count[1] > 0 &&
                            cv_size > 0 && other.m_cv_stride[0] >= cv_size && other.m_cv_stride[1] >= cv_size;
  if (cvs_readable)
    for (int i = 0; i < other.m_cv_count[0]; ++i)
      for (int j = 0; j < other.m_cv_count[1]; ++j) {
        const double* cv = other.CV(i, j);
        cvs.insert(cvs.end(), cv, cv + cv_size);
      }
  m_dim = other.m_dim;
  m_is_rat = other.m_is_rat;
  for (int dir = 0; dir < 2; ++dir) {
    m_order[dir] = other.m_order[dir];
    m_cv_count[dir] = other.m_cv_count[dir];
    knot_storage_[dir] = std::move(knots[dir]);
    // The pointer is taken after the move, when the vector has its final buffer; an absent array
    // stays null rather than pointing at nothing.
    m_knot[dir] = knot_storage_[dir].empty() ? nullptr : knot_storage_[dir].data();
  }
  // Packed strides go with the packed copy: 5 points in v of 3 values each give strides 15 and 3.
  // With nothing copied the source's strides are kept, so IsValid can still report them.
  m_cv_stride[0] = cvs_readable ? other.m_cv_count[1] * cv_size : other.m_cv_stride[0];
  m_cv_stride[1] = cvs_readable ? cv_size : other.m_cv_stride[1];
  cv_storage_ = std::move(cvs);
  m_cv = cv_storage_.empty() ? nullptr : cv_storage_.data();
}

int NurbsSurface::KnotCount(int dir) const {
  if (!IsDirection(dir)) return 0;
  return HostKnotCount(m_order[dir], m_cv_count[dir]);
}

int NurbsSurface::CVSize() const { return m_dim >= 1 ? m_dim + (m_is_rat ? 1 : 0) : 0; }

double* NurbsSurface::CV(int i, int j) {
  if (m_cv == nullptr || i < 0 || i >= m_cv_count[0] || j < 0 || j >= m_cv_count[1]) return nullptr;
  if (m_cv_stride[0] < 1 || m_cv_stride[1] < 1) return nullptr;
  // Widening before multiplying keeps the offset of a large grid from overflowing int.
  return m_cv + static_cast<std::size_t>(i) * m_cv_stride[0] + static_cast<std::size_t>(j) * m_cv_stride[1];
}

// The cast is sound because the non-const overload modifies nothing; it just hands out the
// pointer.
const double* NurbsSurface::CV(int i, int j) const { return const_cast<NurbsSurface*>(this)->CV(i, j); }

bool NurbsSurface::SetCV(int i, int j, const Point3d& p) {
  double* cv = CV(i, j);
  // Strides shorter than a point are refused, as the write would spill into the neighbouring
  // control point.
  return cv != nullptr && m_cv_stride[0] >= CVSize() && m_cv_stride[1] >= CVSize() &&
         SetControlPoint(cv, m_dim, m_is_rat, p);
}

bool NurbsSurface::GetCV(int i, int j, Point3d& p) const {
  const double* cv = CV(i, j);
  return cv != nullptr && GetControlPoint(cv, m_dim, m_is_rat, p);
}

bool NurbsSurface::SetKnot(int dir, int i, double value) {
  if (!IsDirection(dir) || m_knot[dir] == nullptr || i < 0 || i >= KnotCount(dir)) return false;
  // The order of the knots is not checked, so they can be filled in one by one; IsValid judges the
  // finished vector.
  m_knot[dir][i] = value;
  return true;
}

double NurbsSurface::Knot(int dir, int i) const {
  if (!IsDirection(dir) || m_knot[dir] == nullptr || i < 0 || i >= KnotCount(dir)) return kUnsetValue;
  return m_knot[dir][i];
}

bool NurbsSurface::OwnsArrays() const {
  // The null tests matter because an empty vector's data() may itself be null and would compare
  // equal to an absent array.
  return m_cv != nullptr && m_cv == cv_storage_.data() && m_knot[0] != nullptr &&
         m_knot[0] == knot_storage_[0].data() && m_knot[1] != nullptr && m_knot[1] == knot_storage_[1].data();
}

int NurbsSurface::Dimension() const { return m_dim; }

// Looks at the shape and the domain ends, not at the inner knots or the control values, which
// IsValid scans. Rational surfaces pass here although IsValid rejects them.
bool NurbsSurface::IsEvaluable() const {
  const int cv_size = CVSize();
  return m_dim >= 1 && m_cv != nullptr && m_cv_stride[0] >= cv_size && m_cv_stride[1] >= cv_size &&
         m_order[0] >= 2 && m_order[1] >= 2 && m_cv_count[0] >= m_order[0] && m_cv_count[1] >= m_order[1] &&
         Domain(0).IsIncreasing() && Domain(1).IsIncreasing();
}

Interval NurbsSurface::Domain(int dir) const {
  if (!IsDirection(dir) || m_knot[dir] == nullptr || m_order[dir] < 2 || m_cv_count[dir] < m_order[dir])
    return Interval();
  // With order 4 and 6 control points there are 8 knots, 0 to 7, and the domain runs from knot 2
  // to knot 5.
  return Interval(m_knot[dir][m_order[dir] - 2], m_knot[dir][m_cv_count[dir] - 1]);
}

bool NurbsSurface::SetDomain(int dir, double t0, double t1) {
  if (!IsDirection(dir) || !IsEvaluable() || !IsValidNumber(t0) || !IsValidNumber(t1) || !(t0 < t1))
    return false;
  // The ends are copied out first because the loop overwrites the very knots they come from.
  const Interval domain = Domain(dir);
  const double a = domain[0];
  const double b = domain[1];
  // The divisor is positive, since IsEvaluable requires an increasing domain.
  const double scale = (t1 - t0) / (b - a);
  double* knots = m_knot[dir];
  for (int i = 0; i < KnotCount(dir); ++i) {
    // The knots at the ends land exactly on the new ends.
    const double k = knots[i];
    // Equal knots map to equal values, so multiplicities survive. Taking [0, 4] to [10, 20], the
    // scale is 2.5 and knot 1 becomes 12.5; knots outside the domain follow the same line.
    knots[i] = k == a ? t0 : k == b ? t1 : t0 + (k - a) * scale;
  }
  return true;
}

int NurbsSurface::SpanCount(int dir) const {
  if (!IsDirection(dir) || !IsEvaluable()) return 0;
  return CountKnotSpans(m_knot[dir], m_order[dir], m_cv_count[dir]);
}

bool NurbsSurface::GetSpan(int dir, int index, Interval& span) const {
  double t0 = 0.0;
  double t1 = 0.0;
  if (!IsDirection(dir) || !IsEvaluable() ||
      !GetKnotSpan(m_knot[dir], m_order[dir], m_cv_count[dir], index, t0, t1))
    return false;
  span = Interval(t0, t1);
  return true;
}

bool NurbsSurface::GetPartBox(const Interval& s_part, const Interval& t_part, BoundingBox& box) const {
  int first[2] = {0, 0};
  int last[2] = {0, 0};
  if (!IsEvaluable() || m_dim > 3 ||
      !ControlPointsOver(m_knot[0], m_order[0], m_cv_count[0], s_part, first[0], last[0]) ||
      !ControlPointsOver(m_knot[1], m_order[1], m_cv_count[1], t_part, first[1], last[1]))
    return false;
  ControlPointBox hull(m_dim, m_is_rat);
  // Exactly order control points in each direction means the part lies in one span, and the last
  // index is then that span's full-vector index, so last can be passed as the span.
  if (last[0] - first[0] == m_order[0] - 1 && last[1] - first[1] == m_order[1] - 1 &&
      IncludePatchBezierPoints(s_part, t_part, last, hull))
    return hull.Get(box);
  // Fallback for parts crossing several spans or orders above SpanToBezier's limit. That limit is
  // hit before any point enters the hull, so the hull is still empty here.
  for (int i = first[0]; i <= last[0]; ++i) hull.Include(CV(i, first[1]), last[1] - first[1] + 1, m_cv_stride[1]);
  return hull.Get(box);
}

// Each v column of the patch's control points to Bezier form in u, then
// each row of the results to Bezier form in v.
bool NurbsSurface::IncludePatchBezierPoints(const Interval& s_part, const Interval& t_part, const int span[2],
                                            ControlPointBox& hull) const {
  SpanToBezier to_bezier[2];
  // Must come before the loops: it rejects orders above kMaxOrder, which the fixed-size buffers
  // below rely on.
  if (!to_bezier[0].Set(m_knot[0], m_order[0], span[0], s_part.Min(), s_part.Max()) ||
      !to_bezier[1].Set(m_knot[1], m_order[1], span[1], t_part.Min(), t_part.Max()))
    return false;
  const int size = CVSize();
  // The patch starts order - 1 control points before the span index in each direction.
  const double* patch = CV(span[0] - m_order[0] + 1, span[1] - m_order[1] + 1);
  // Point (k, j), k-th in u of column j, at (j * order0 + k) * size.
  double columns[SpanToBezier::kMaxOrder * SpanToBezier::kMaxOrder * SpanToBezier::kMaxPointSize];
  // With order 4 in u and 3 values per point a column takes 12 doubles, so point (2, 1) starts at
  // (1 * 4 + 2) * 3 = 18.
  const int column_size = m_order[0] * size;
  for (int j = 0; j < m_order[1]; ++j)
    if (!to_bezier[0].Apply(patch + j * m_cv_stride[1], m_cv_stride[0], size, columns + j * column_size))
      return false;
  double row[SpanToBezier::kMaxOrder * SpanToBezier::kMaxPointSize];
  for (int k = 0; k < m_order[0]; ++k) {
    // Starting at the k-th point and stepping a whole column at a time walks along v.
    if (!to_bezier[1].Apply(columns + k * size, column_size, size, row)) return false;
    hull.Include(row, m_order[1], size);
  }
  return true;
}

bool NurbsSurface::Evaluate(double s, double t, int der_count, int v_stride, double* v, int quadrant,
                            int* hint) const {
  if (!EvaluationArgumentsValid(s, t, der_count, v_stride, v) || !IsEvaluable()) return false;
  // The two directions keep separate hints, u in hint[0] and v in hint[1], so a caller passing one
  // needs room for two ints.
  const int span_u = FindKnotSpan(m_knot[0], m_order[0], m_cv_count[0], s, USide(quadrant), hint);
  const int span_v = FindKnotSpan(m_knot[1], m_order[1], m_cv_count[1], t, VSide(quadrant),
                                  hint != nullptr ? hint + 1 : nullptr);
  BasisDerivatives basis_u;
  BasisDerivatives basis_v;
  basis_u.Compute(m_knot[0], m_order[0], span_u, s, der_count);
  basis_v.Compute(m_knot[1], m_order[1], span_v, t, der_count);
  // On a span just order basis functions can be nonzero, and these are the indices of the first
  // ones.
  const int first_u = span_u - m_order[0] + 1;
  const int first_v = span_v - m_order[1] + 1;
  const std::size_t stride_u = static_cast<std::size_t>(m_cv_stride[0]);
  const std::size_t stride_v = static_cast<std::size_t>(m_cv_stride[1]);
  const double* patch = m_cv + static_cast<std::size_t>(first_u) * stride_u + static_cast<std::size_t>(first_v) * stride_v;
  // The tensor-product sum of the k-th u and l-th v basis derivatives
  // over the patch's control values, point size of them into out; zero
  // above the degrees.
  const int cv_size = CVSize();
  const auto blend = [&](int k, int l, double* out) {
    for (int c = 0; c < cv_size; ++c) out[c] = 0.0;
    if (k > basis_u.Computed() || l > basis_v.Computed()) return;
    for (int i = 0; i < m_order[0]; ++i) {
      // The u factor is fixed for the whole row, so it is looked up once outside the v loop.
      const double n_u = basis_u.Value(k, i);
      const double* row = patch + i * stride_u;
      for (int j = 0; j < m_order[1]; ++j) {
        const double n = n_u * basis_v.Value(l, j);
        const double* cv = row + j * stride_v;
        for (int c = 0; c < cv_size; ++c) out[c] += n * cv[c];
      }
    }
  };
  // One homogeneous value; a point of up to kInlinePointSize values stays
  // on the stack.
  ScratchValues<kInlinePointSize> scratch(static_cast<std::size_t>(cv_size));
  double* sum = scratch.data();
  // Overwrites the shared sum buffer, so a blended value still needed must be copied out before
  // this is called.
  const auto weight = [&](int k, int l) {
    blend(k, l, sum);
    return sum[m_dim];
  };
  const double w00 = m_is_rat ? weight(0, 0) : 1.0;
  // A zero, infinite or NaN weight fails here, before anything is written to v.
  if (!(w00 != 0.0 && std::isfinite(w00))) return false;
  // Slots are filled by rising total order: (0,0), (1,0), (0,1), (2,0), (1,1), (0,2) go to 0
  // through 5. The quotient rule needs this, as it reads finished lower-order slots.
  for (int d = 0; d <= der_count; ++d)
    for (int l = 0; l <= d; ++l) {
      const int k = d - l;
      double* slot = v + static_cast<std::size_t>(Slot(k, l)) * v_stride;
      blend(k, l, sum);
      // Copied now because the weight calls below reuse sum.
      for (int c = 0; c < m_dim; ++c) slot[c] = sum[c];
      if (!m_is_rat) continue;
      // Quotient rule: S(k,l) = (A(k,l) - sum over (i,j) != (0,0) of
      // C(k,i) C(l,j) w(i,j) S(k-i,l-j)) / w.
      for (int i = 0; i <= k; ++i)
        for (int j = 0; j <= l; ++j) {
          if (i == 0 && j == 0) continue;
          // For the second u derivative the terms are 2 * w(1,0) * S(1,0) and w(2,0) * S(0,0),
          // both subtracted before the division by w00.
          const double factor = Binomial(k, i) * Binomial(l, j) * weight(i, j);
          const double* earlier = v + static_cast<std::size_t>(Slot(k - i, l - j)) * v_stride;
          for (int c = 0; c < m_dim; ++c) slot[c] -= factor * earlier[c];
        }
      for (int c = 0; c < m_dim; ++c) slot[c] /= w00;
    }
  return true;
}

Curve* NurbsSurface::IsoCurve(int dir, double c) const {
  if (!IsDirection(dir) || !IsValidNumber(c) || !IsEvaluable()) return nullptr;
  // The curve runs along direction dir; the other one is fixed at c.
  const int across = 1 - dir;
  const int span = FindKnotSpan(m_knot[across], m_order[across], m_cv_count[across], c, 1, nullptr);
  BasisDerivatives basis;
  basis.Compute(m_knot[across], m_order[across], span, c, 0);
  const int first = span - m_order[across] + 1;
  // The caller owns the result. Its control points start at zero, which the accumulation below
  // depends on.
  NurbsCurve* curve = NurbsCurve::New(m_dim, m_is_rat, m_order[dir], m_cv_count[dir]);
  // The knots are copied unchanged, so the curve has the surface's parameter in direction dir.
  std::copy(m_knot[dir], m_knot[dir] + KnotCount(dir), curve->m_knot);
  const int cv_size = CVSize();
  for (int i = 0; i < m_cv_count[dir]; ++i) {
    double* out = curve->CV(i);
    for (int j = 0; j < m_order[across]; ++j) {
      const double* cv = dir == 0 ? CV(i, first + j) : CV(first + j, i);
      // The weight is blended along with the coordinates, undivided, which keeps a rational
      // isocurve exact.
      for (int k = 0; k < cv_size; ++k) out[k] += basis.Value(0, j) * cv[k];
    }
  }
  return curve;
}

bool NurbsSurface::Transform(const Xform& xform) {
  if (!xform.IsValid() || !IsEvaluable() || m_dim > 3) return false;
  // A polynomial point has no weight to carry a projective division, so only affine maps are
  // accepted. The tests precede the loop so that a refusal leaves the points untouched.
  if (!m_is_rat && !xform.IsAffine()) return false;
  for (int i = 0; i < m_cv_count[0]; ++i)
    for (int j = 0; j < m_cv_count[1]; ++j) TransformControlPoint(xform, CV(i, j), m_dim, m_is_rat);
  return true;
}

// The surface lies in the hull of its control points (weights positive).
BoundingBox NurbsSurface::GetBoundingBox() const {
  BoundingBox box;
  if (!IsEvaluable() || m_dim > 3) return box;
  for (int i = 0; i < m_cv_count[0]; ++i)
    for (int j = 0; j < m_cv_count[1]; ++j) {
      Point3d p;
      // One bad weight discards the whole box, since the hull property fails without positive
      // weights; the negated comparison catches NaN as well.
      if (!GetCV(i, j, p) || (m_is_rat && !(CV(i, j)[m_dim] > 0.0))) return BoundingBox();
      box.Set(p);
    }
  return box;
}

// The checks run from shape to contents, because each later one indexes arrays with the orders,
// counts and strides the earlier ones accepted.
bool NurbsSurface::IsValid(TextLog* text_log) const {
  const auto broken = [text_log](const wchar_t* component, int index, const wchar_t* rule) {
    return ReportBrokenRule(text_log, component, index, rule);
  };
  if (m_dim < 1) return broken(L"surface", -1, L"dimension below 1");
  if (m_is_rat) return broken(L"surface", -1, L"rational");
  const int cv_size = CVSize();
  static const wchar_t* const kDirection[2] = {L"u direction", L"v direction"};
  static const wchar_t* const kKnot[2] = {L"u knot", L"v knot"};
  for (int dir = 0; dir < 2; ++dir) {
    if (m_order[dir] < 2) return broken(kDirection[dir], -1, L"order below 2");
    if (m_cv_count[dir] < m_order[dir]) return broken(kDirection[dir], -1, L"control point count below order");
    if (m_cv_stride[dir] < cv_size) return broken(kDirection[dir], -1, L"control point stride below dimension");
    if (m_knot[dir] == nullptr) return broken(kDirection[dir], -1, L"no knot array");
    int knot = -1;
    // knot stays -1 when the broken rule belongs to no single knot, and the direction is then
    // named instead.
    if (const wchar_t* rule = BrokenKnotRule(m_knot[dir], m_order[dir], m_cv_count[dir], knot))
      return broken(knot >= 0 ? kKnot[dir] : kDirection[dir], knot, rule);
  }
  if (m_cv == nullptr) return broken(L"surface", -1, L"no control point array");
  for (int i = 0; i < m_cv_count[0]; ++i)
    for (int j = 0; j < m_cv_count[1]; ++j)
      for (int c = 0; c < cv_size; ++c)
        if (!IsValidNumber(CV(i, j)[c])) return broken(L"control point", i * m_cv_count[1] + j, L"not finite");
  return true;
}

}  // namespace geo
