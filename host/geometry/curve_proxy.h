// geo::CurveProxy, a curve that runs along part of another curve it does
// not own: a brep edge along its 3-D curve, a trim along its 2-D curve.
// The curve run along is asked for on every call, so a proxy stays right
// when what owns that curve is copied or moved.
#ifndef PELKOR_HOST_GEOMETRY_CURVE_PROXY_H
#define PELKOR_HOST_GEOMETRY_CURVE_PROXY_H

#include "geometry/curve.h"

namespace geo {

class CurveProxy : public Curve {
 public:
  ~CurveProxy() override;

  // The curve run along, or null when there is none.
  virtual const Curve* ProxiedCurve() const = 0;
  // The part of the proxied curve's domain run along.
  Interval ProxiedDomain() const { return m_proxied_domain; }

  // Rules, first broken reported: a proxied curve that is valid, both
  // domains increasing, the part run along inside the proxied domain.
  bool IsValid(TextLog* text_log = nullptr) const override;
  // The proxied curve's; 0 without one.
  int Dimension() const override;
  // A proxy moves with what owns its curve: false, unchanged.
  bool Transform(const Xform& xform) override;
  // The proxied curve's box, which holds the part run along.
  BoundingBox GetBoundingBox() const override;

  Interval Domain() const override;
  // Reparameterises the proxy only; the curve run along is untouched.
  bool SetDomain(double t0, double t1) override;
  // A proxy's direction belongs to what owns it: false, unchanged.
  bool Reverse() override;
  // The proxied curve's spans met by the part run along, in this domain.
  int SpanCount() const override;
  bool GetSpan(int index, Interval& span) const override;
  // The proxied curve's box over the matching part.
  bool GetPartBox(const Interval& part, BoundingBox& box) const override;
  // The proxied curve's evaluation at the matching parameter, derivative
  // d scaled by the d-th power of the domains' length ratio.
  bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                int* hint = nullptr) const override;

  static CurveProxy* Cast(Object* object);
  static const CurveProxy* Cast(const Object* object);

 protected:
  CurveProxy() = default;
  CurveProxy(const CurveProxy&) = default;
  CurveProxy& operator=(const CurveProxy&) = default;

  // Runs along part of the proxied curve, with that part as own domain.
  void SetProxiedDomain(const Interval& part);

  // The proxied parameter of own parameter t (the ends map exactly).
  double ProxiedParameter(double t) const;

 private:
  // Own parameter of proxied parameter s (the ends map exactly).
  double OwnParameter(double s) const;
  // The k-th span of the proxied curve met by the part, in its parameters.
  bool ProxiedSpan(int index, Interval& span) const;

  Interval m_proxied_domain;
  Interval m_domain;
};

}  // namespace geo

#endif
