// Curve proxies: the affine map between a proxy's domain and the part of
// the proxied curve it runs along, with the chain rule on derivatives.
#include "geometry/curve_proxy.h"

#include <algorithm>

namespace geo {

// Curve queries are answered by forwarding them to another curve: a query fetches ProxiedCurve()
// afresh, takes its parameter across an affine map, and brings the result back into the proxy's
// own parameter. The map joins two intervals, m_domain and m_proxied_domain. SetProxiedDomain
// makes them equal, which also discards an earlier SetDomain, so a different own domain has to be
// set after it. While the two are equal the map is the identity and derivatives need no scaling.
CurveProxy::~CurveProxy() = default;

CurveProxy* CurveProxy::Cast(Object* object) { return dynamic_cast<CurveProxy*>(object); }
const CurveProxy* CurveProxy::Cast(const Object* object) { return dynamic_cast<const CurveProxy*>(object); }

void CurveProxy::SetProxiedDomain(const Interval& part) {
  m_proxied_domain = part;
  m_domain = part;
}

bool CurveProxy::IsValid(TextLog* text_log) const {
  const Curve* curve = ProxiedCurve();
  if (curve == nullptr) return ReportBrokenRule(text_log, L"curve proxy", -1, L"no curve to run along");
  // The log is handed down, so the proxied curve reports its own broken rule and no second one is
  // added here.
  if (!curve->IsValid(text_log)) return false;
  if (!m_domain.IsIncreasing()) return ReportBrokenRule(text_log, L"curve proxy", -1, L"domain not increasing");
  const Interval whole = curve->Domain();
  if (!m_proxied_domain.IsIncreasing() || m_proxied_domain[0] < whole[0] || m_proxied_domain[1] > whole[1])
    return ReportBrokenRule(text_log, L"curve proxy", -1, L"part run along not inside the curve's domain");
  return true;
}

int CurveProxy::Dimension() const {
  const Curve* curve = ProxiedCurve();
  return curve != nullptr ? curve->Dimension() : 0;
}

bool CurveProxy::Transform(const Xform&) { return false; }

BoundingBox CurveProxy::GetBoundingBox() const {
  const Curve* curve = ProxiedCurve();
  return curve != nullptr ? curve->GetBoundingBox() : BoundingBox();
}

Interval CurveProxy::Domain() const { return m_domain; }

bool CurveProxy::SetDomain(double t0, double t1) { return SetIncreasingDomain(m_domain, t0, t1); }

bool CurveProxy::Reverse() { return false; }

double CurveProxy::ProxiedParameter(double t) const {
  if (m_domain == m_proxied_domain) return t;
  // The ends are returned as stored, since interpolation could miss them by a rounding error and
  // land just outside the part. Between them, an own domain of [0, 1] over the part [2, 6] takes t
  // = 0.25 to 3.
  if (t == m_domain[0]) return m_proxied_domain[0];
  if (t == m_domain[1]) return m_proxied_domain[1];
  return m_proxied_domain.ParameterAt(m_domain.NormalizedParameterAt(t));
}

double CurveProxy::OwnParameter(double s) const {
  if (m_domain == m_proxied_domain) return s;
  if (s == m_proxied_domain[0]) return m_domain[0];
  if (s == m_proxied_domain[1]) return m_domain[1];
  return m_domain.ParameterAt(m_proxied_domain.NormalizedParameterAt(s));
}

bool CurveProxy::ProxiedSpan(int index, Interval& span) const {
  const Curve* curve = ProxiedCurve();
  return curve != nullptr && GetSpanMeeting(*curve, m_proxied_domain, index, span);
}

int CurveProxy::SpanCount() const {
  const Curve* curve = ProxiedCurve();
  return curve != nullptr ? CountSpansMeeting(*curve, m_proxied_domain) : 0;
}

bool CurveProxy::GetPartBox(const Interval& part, BoundingBox& box) const {
  const Curve* curve = ProxiedCurve();
  if (curve == nullptr || !m_domain.IsIncreasing() || !m_proxied_domain.IsIncreasing() || !part.IsValid() ||
      part.Min() < m_domain[0] || part.Max() > m_domain[1])
    return false;
  // Clamped: rounding must not carry the part outside what is run along.
  const auto proxied = [this](double t) {
    return std::min(m_proxied_domain[1], std::max(m_proxied_domain[0], ProxiedParameter(t)));
  };
  return curve->GetPartBox(Interval(proxied(part.Min()), proxied(part.Max())), box);
}

bool CurveProxy::GetSpan(int index, Interval& span) const {
  Interval part;
  if (!m_domain.IsIncreasing() || !ProxiedSpan(index, part)) return false;
  // Written only once the span is found, so a failed call leaves the caller's value as it was.
  span = Interval(OwnParameter(part[0]), OwnParameter(part[1]));
  return true;
}

bool CurveProxy::Evaluate(double t, int der_count, int v_stride, double* v, int side, int* hint) const {
  const Curve* curve = ProxiedCurve();
  if (curve == nullptr || !EvaluationArgumentsValid(t, der_count, v_stride, v)) return false;
  if (!m_domain.IsIncreasing() || !m_proxied_domain.IsIncreasing()) return false;
  // side passes through unchanged because both domains increase, so the map keeps the direction.
  // hint belongs to the proxied curve's spans, not to this domain.
  if (!curve->Evaluate(ProxiedParameter(t), der_count, v_stride, v, side, hint)) return false;
  if (m_domain == m_proxied_domain) return true;
  // Chain rule: the proxied parameter moves by ratio per unit of t, so derivative d gains ratio to
  // the power d. With [0, 1] over [2, 6] the ratio is 4, and the first and second derivatives are
  // multiplied by 4 and 16.
  const double ratio = m_proxied_domain.Length() / m_domain.Length();
  const int dimension = curve->Dimension();
  double factor = 1.0;
  for (int d = 1; d <= der_count; ++d) {
    factor *= ratio;
    for (int i = 0; i < dimension; ++i) v[d * v_stride + i] *= factor;
  }
  return true;
}

}  // namespace geo
