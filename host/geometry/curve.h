// geo::Curve, the interface of every host curve: domain, evaluation and the
// closest-point search.  The search is written once here on the virtual
// evaluation and span calls, so a wrapping curve sees every evaluation the
// search makes, and a curve kind with a closed form may answer it itself.
#ifndef PELKOR_HOST_GEOMETRY_CURVE_H
#define PELKOR_HOST_GEOMETRY_CURVE_H

#include "geometry/object.h"

namespace geo {

class Curve : public Geometry {
 public:
  ~Curve() override;
  Curve* Duplicate() const override = 0;

  // The parameter interval, increasing; an unset interval when the curve
  // is too broken to have one.
  virtual Interval Domain() const = 0;
  // Reparameterises affinely onto [t0, t1]; false, unchanged, unless
  // t0 < t1 are finite and the curve has a domain.
  virtual bool SetDomain(double t0, double t1) = 0;
  bool SetDomain(const Interval& domain);
  // Runs the curve the other way: domain [a, b] becomes [-b, -a] and the
  // reversed curve at -t is the curve at t.
  virtual bool Reverse() = 0;

  // The number of polynomial pieces (non-empty spans) of the domain, and
  // the piece with the given index, in increasing order.  A curve of one
  // piece needs neither.
  virtual int SpanCount() const;
  virtual bool GetSpan(int index, Interval& span) const;
  // A box holding the points of the curve over part, a part of the
  // domain: what the closest-point search skips spans by.  False when the
  // curve has none to give (the search then looks everywhere), or for a
  // part outside the domain.  A 2-D curve's box has z = 0.
  virtual bool GetPartBox(const Interval& part, BoundingBox& box) const;
  // The SpanCount() + 1 span ends into span_vector.
  bool GetSpanVector(double* span_vector) const;

  // Writes the point and its first der_count derivatives at t: slot d at
  // v[d * v_stride], Dimension() values in each, the rest of each slot
  // untouched.  side >= 0 takes the span right of a knot, side < 0 the
  // left one; at a domain end the inner span; outside the domain the end
  // span's polynomial.  hint, when not null, carries a span index from one
  // call to the next.  False, writing nothing, for a non-finite t, a
  // negative der_count, a v_stride below Dimension(), a null v or a curve
  // that cannot be evaluated.
  virtual bool Evaluate(double t, int der_count, int v_stride, double* v, int side = 0,
                        int* hint = nullptr) const = 0;

  // The point at t; kUnsetPoint when it cannot be evaluated.  A 2-D
  // curve's points have z = 0.
  Point3d PointAt(double t) const;
  // The point (and derivatives) at t, for curves of dimension 3 or below;
  // false, writing nothing, as Evaluate.
  bool EvPoint(double t, Point3d& point, int side = 0, int* hint = nullptr) const;
  bool Ev1Der(double t, Point3d& point, Vector3d& first, int side = 0, int* hint = nullptr) const;
  bool Ev2Der(double t, Point3d& point, Vector3d& first, Vector3d& second, int side = 0,
              int* hint = nullptr) const;

  // The parameter of the point of the curve nearest to point, searched
  // globally over the domain or over its part sub_domain (when not null),
  // ends included; of equally near points the smaller parameter.  False,
  // writing nothing, for a non-finite point, an invalid or outside
  // sub-domain, a failed evaluation, or (when maximum_distance > 0) a
  // nearest point farther than maximum_distance.  A 2-D curve lies in
  // z = 0.  Samples every span and refines by Newton's method on the
  // squared distance; runs of spans are visited nearest box first and
  // skipped when their box lies farther than the best so far.  Allocates
  // nothing.
  virtual bool GetClosestPoint(const Point3d& point, double* t, double maximum_distance = 0.0,
                               const Interval* sub_domain = nullptr) const;

  static Curve* Cast(Object* object);
  static const Curve* Cast(const Object* object);

 protected:
  Curve() = default;
  Curve(const Curve&) = default;
  Curve& operator=(const Curve&) = default;

  // The spans of curve that meet part (increasing) in more than a
  // parameter: how many, and the index-th of them clipped to part.  Found
  // by bisection (spans come in increasing order), so a curve that runs
  // along part of another asks for few of its spans.
  static int CountSpansMeeting(const Curve& curve, const Interval& part);
  static bool GetSpanMeeting(const Curve& curve, const Interval& part, int index, Interval& span);

  // The checks every evaluation makes before writing: a finite t, a
  // derivative count of at least 0, an output and a stride that holds a
  // point of the curve's dimension.
  bool EvaluationArgumentsValid(double t, int der_count, int v_stride, const double* v) const;
  // Sets a curve's own domain to [t0, t1]; false, unchanged, unless
  // t0 < t1 are finite.
  static bool SetIncreasingDomain(Interval& domain, double t0, double t1);

  // The checks of a closest-point query (an output, a set point, a
  // maximum distance that is a number) and the part of the domain the
  // search covers: the domain, or its intersection with sub_domain; false
  // when that is empty or not valid.
  bool PrepareClosestPoint(const Point3d& point, const double* t, double maximum_distance,
                           const Interval* sub_domain, Interval& search) const;
  // Answers the nearest to point of the candidate parameters, given in
  // increasing order, into t, as GetClosestPoint does.
  bool AnswerNearest(const Point3d& point, const double* candidates, int count, double maximum_distance,
                     double* t) const;

 private:
  // The indices first .. last of the spans of curve that meet part; false
  // when a span cannot be had, first > last when none meets it.
  static bool SpansMeeting(const Curve& curve, const Interval& part, int& first, int& last);
  // Evaluates into three zeroed stride-3 slots (z = 0 for a 2-D curve).
  bool EvaluateInSpace(double t, int der_count, double v[9], int side, int* hint) const;
};

}  // namespace geo

#endif
