// Curves on surfaces: the parameter map to the 2-D curve and the composed
// evaluation S(C(t)) with its derivatives.
#include "geometry/curve_on_surface.h"

#include <algorithm>
#include <cmath>

#include "geometry/scratch_values.h"

namespace geo {
namespace {

// Scratch values a second-derivative evaluation of a curve on a surface in
// space needs, with room to spare; larger orders take the heap.
constexpr std::size_t kInlineScratch = 256;

// The evaluation quadrant (surface.h) whose spans lie towards the signs of
// the parameter-plane motion (du, dv).
int QuadrantOfMotion(double du, double dv) {
  if (du >= 0.0) return dv >= 0.0 ? 0 : 4;
  return dv >= 0.0 ? 2 : 3;
}

// Multiplies the power series a and b (coefficients 0 .. n) into out,
// truncated after h^n.
void MultiplySeries(const double* a, const double* b, int n, double* out) {
  for (int k = 0; k <= n; ++k) {
    double sum = 0.0;
    for (int i = 0; i <= k; ++i) sum += a[i] * b[k - i];
    out[k] = sum;
  }
}

}  // namespace

CurveOnSurface::CurveOnSurface() = default;

CurveOnSurface::CurveOnSurface(const Curve& curve_2d, const Surface& surface, const Interval* sub_domain)
    : curve_2d_(curve_2d.Duplicate()), surface_(surface.Duplicate()) {
  const Interval domain = sub_domain != nullptr ? Interval(sub_domain->Min(), sub_domain->Max()) : curve_2d.Domain();
  m_t = domain;
  curve_t_ = domain;
}

CurveOnSurface::CurveOnSurface(const CurveOnSurface& other)
    : Curve(other),
      curve_2d_(other.curve_2d_ ? other.curve_2d_->Duplicate() : nullptr),
      surface_(other.surface_ ? other.surface_->Duplicate() : nullptr),
      m_t(other.m_t),
      curve_t_(other.curve_t_) {}

CurveOnSurface& CurveOnSurface::operator=(const CurveOnSurface& other) {
  if (this != &other) {
    CurveOnSurface copy(other);
    curve_2d_ = std::move(copy.curve_2d_);
    surface_ = std::move(copy.surface_);
    m_t = other.m_t;
    curve_t_ = other.curve_t_;
  }
  return *this;
}

CurveOnSurface::~CurveOnSurface() = default;

CurveOnSurface* CurveOnSurface::Duplicate() const { return new CurveOnSurface(*this); }

CurveOnSurface* CurveOnSurface::Cast(Object* object) { return dynamic_cast<CurveOnSurface*>(object); }
const CurveOnSurface* CurveOnSurface::Cast(const Object* object) {
  return dynamic_cast<const CurveOnSurface*>(object);
}

bool CurveOnSurface::IsValid(TextLog* text_log) const {
  if (!curve_2d_) return ReportBrokenRule(text_log, L"curve on surface", -1, L"no 2-D curve");
  if (!surface_) return ReportBrokenRule(text_log, L"curve on surface", -1, L"no surface");
  if (curve_2d_->Dimension() != 2) return ReportBrokenRule(text_log, L"curve on surface", -1, L"curve not 2-D");
  if (!curve_2d_->IsValid(text_log) || !surface_->IsValid(text_log)) return false;
  if (!m_t.IsIncreasing()) return ReportBrokenRule(text_log, L"curve on surface", -1, L"domain not increasing");
  const Interval domain = curve_2d_->Domain();
  if (!curve_t_.IsValid() || !domain.Includes(curve_t_[0]) || !domain.Includes(curve_t_[1]) ||
      curve_t_[0] == curve_t_[1])
    return ReportBrokenRule(text_log, L"curve on surface", -1, L"runs outside the 2-D curve's domain");
  return true;
}

int CurveOnSurface::Dimension() const { return surface_ ? surface_->Dimension() : 0; }

bool CurveOnSurface::Transform(const Xform& xform) { return surface_ && surface_->Transform(xform); }

BoundingBox CurveOnSurface::GetBoundingBox() const { return surface_ ? surface_->GetBoundingBox() : BoundingBox(); }

Interval CurveOnSurface::Domain() const { return m_t.IsIncreasing() ? m_t : Interval(); }

bool CurveOnSurface::SetDomain(double t0, double t1) {
  if (!m_t.IsIncreasing()) return false;
  return SetIncreasingDomain(m_t, t0, t1);
}

bool CurveOnSurface::Reverse() {
  if (!m_t.IsIncreasing() || !curve_t_.IsValid()) return false;
  m_t.Reverse();
  curve_t_ = Interval(curve_t_[1], curve_t_[0]);
  return true;
}

// As the 2-D curve while the domain is its own; the ends map exactly.
double CurveOnSurface::CurveParameter(double t) const {
  if (m_t == curve_t_) return t;
  if (t == m_t[1]) return curve_t_[1];
  return curve_t_[0] + (t - m_t[0]) * Scale();
}

double CurveOnSurface::Scale() const { return m_t == curve_t_ ? 1.0 : curve_t_.Length() / m_t.Length(); }

double CurveOnSurface::Parameter(double c) const {
  if (m_t == curve_t_) return c;
  if (c == curve_t_[0]) return m_t[0];
  if (c == curve_t_[1]) return m_t[1];
  return m_t[0] + (c - curve_t_[0]) / Scale();
}

bool CurveOnSurface::CurveSpan(int index, double& c0, double& c1) const {
  Interval span;
  if (!curve_2d_ || !GetSpanMeeting(*curve_2d_, Interval(curve_t_.Min(), curve_t_.Max()), index, span)) return false;
  c0 = span[0];
  c1 = span[1];
  return true;
}

int CurveOnSurface::SpanCount() const {
  if (!m_t.IsIncreasing() || !curve_2d_) return 0;
  return CountSpansMeeting(*curve_2d_, Interval(curve_t_.Min(), curve_t_.Max()));
}

bool CurveOnSurface::GetPartBox(const Interval& part, BoundingBox& box) const {
  if (!curve_2d_ || !surface_ || !m_t.IsIncreasing() || !part.IsValid() || part.Min() < m_t[0] ||
      part.Max() > m_t[1])
    return false;
  // The surface over the box of the parameter-plane points the part runs
  // through.
  const double lo = curve_t_.Min();
  const double hi = curve_t_.Max();
  const double c0 = std::min(hi, std::max(lo, CurveParameter(part.Min())));
  const double c1 = std::min(hi, std::max(lo, CurveParameter(part.Max())));
  BoundingBox uv;
  if (!curve_2d_->GetPartBox(Interval(std::min(c0, c1), std::max(c0, c1)), uv)) return false;
  return surface_->GetPartBox(Interval(uv.m_min.x, uv.m_max.x), Interval(uv.m_min.y, uv.m_max.y), box);
}

bool CurveOnSurface::GetSpan(int index, Interval& span) const {
  const int count = SpanCount();
  if (index < 0 || index >= count) return false;
  const bool reversed = curve_t_[0] > curve_t_[1];
  double c0 = 0.0;
  double c1 = 0.0;
  if (!CurveSpan(reversed ? count - 1 - index : index, c0, c1)) return false;
  span = Interval(Parameter(reversed ? c1 : c0), Parameter(reversed ? c0 : c1));
  return true;
}

bool CurveOnSurface::Evaluate(double t, int der_count, int v_stride, double* v, int side, int* hint) const {
  if (!curve_2d_ || !surface_ || !EvaluationArgumentsValid(t, der_count, v_stride, v) || !m_t.IsIncreasing())
    return false;
  const int n = der_count;
  const int dimension = Dimension();
  const int slots = (n + 1) * (n + 2) / 2;
  if (dimension < 1 || curve_2d_->Dimension() != 2) return false;
  // Scratch: the 2-D curve's derivatives, the surface's, the powers of the
  // two coordinate increments as series, one product, the result.
  const std::size_t series = static_cast<std::size_t>(n + 1);
  const std::size_t needed = 2 * series + 2 + static_cast<std::size_t>(slots) * dimension +
                             2 * series * series + series + series * dimension;
  ScratchValues<kInlineScratch> scratch(needed);
  double* uv = scratch.data();
  double* surface_ders = uv + 2 * series + 2;
  double* du_powers = surface_ders + static_cast<std::size_t>(slots) * dimension;
  double* dv_powers = du_powers + series * series;
  double* product = dv_powers + series * series;
  double* result = product + series;

  const double scale = Scale();
  const int curve_side = scale > 0.0 ? side : -side;
  // The first derivative always: it tells which spans the curve runs into.
  const int curve_ders = std::max(n, 1);
  if (!curve_2d_->Evaluate(CurveParameter(t), curve_ders, 2, uv, curve_side, hint)) return false;
  // Chain rule of the affine reparameterisation.
  double factor = 1.0;
  for (int k = 1; k <= curve_ders; ++k) {
    factor *= scale;
    uv[2 * k] *= factor;
    uv[2 * k + 1] *= factor;
  }
  const double heading = side >= 0 ? 1.0 : -1.0;
  const int quadrant = QuadrantOfMotion(heading * uv[2], heading * uv[3]);
  if (!surface_->Evaluate(uv[0], uv[1], n, dimension, surface_ders, quadrant)) return false;

  // The increments u(t + h) - u(t) and v(t + h) - v(t) as series in h
  // (row 1), and their powers (row i the i-th); the point alone needs row
  // 0 only, and there is no room for more.
  double k_factorial = 1.0;
  for (int k = 0; k <= n; ++k) {
    if (k > 0) k_factorial *= k;
    du_powers[k] = k == 0 ? 1.0 : 0.0;
    dv_powers[k] = k == 0 ? 1.0 : 0.0;
    if (n == 0) continue;
    du_powers[series + k] = k == 0 ? 0.0 : uv[2 * k] / k_factorial;
    dv_powers[series + k] = k == 0 ? 0.0 : uv[2 * k + 1] / k_factorial;
  }
  for (int i = 2; i <= n; ++i) {
    MultiplySeries(du_powers + (i - 1) * series, du_powers + series, n, du_powers + i * series);
    MultiplySeries(dv_powers + (i - 1) * series, dv_powers + series, n, dv_powers + i * series);
  }

  // S(C(t + h)) = sum over (i, j) of S_ij / (i! j!) du^i dv^j.
  std::fill(result, result + series * dimension, 0.0);
  double i_factorial = 1.0;
  for (int i = 0; i <= n; ++i) {
    if (i > 0) i_factorial *= i;
    double j_factorial = 1.0;
    for (int j = 0; i + j <= n; ++j) {
      if (j > 0) j_factorial *= j;
      MultiplySeries(du_powers + i * series, dv_powers + j * series, n, product);
      const double* s_ij = surface_ders + static_cast<std::size_t>((i + j) * (i + j + 1) / 2 + j) * dimension;
      const double weight = 1.0 / (i_factorial * j_factorial);
      for (int k = i + j; k <= n; ++k)
        for (int c = 0; c < dimension; ++c) result[k * dimension + c] += weight * product[k] * s_ij[c];
    }
  }
  k_factorial = 1.0;
  for (int k = 0; k <= n; ++k) {
    if (k > 0) k_factorial *= k;
    for (int c = 0; c < dimension; ++c) v[static_cast<std::size_t>(k) * v_stride + c] = k_factorial * result[k * dimension + c];
  }
  return true;
}

}  // namespace geo
