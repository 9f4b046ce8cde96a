// The curve interface's shared calls: spans and the fixed-size evaluations.
#include "geometry/curve.h"

#include "geometry/closest_candidate.h"

#include <algorithm>
#include <cmath>

namespace geo {

// Builds the shared curve calls on a subclass's virtual domain, span and evaluation methods. The
// defaults describe a curve of one span; SpansMeeting finds the index range that a part touches,
// and its two callers count those spans or clip one of them. Point and derivative calls go through
// EvaluateInSpace, which lays out the point in v[0..2], the first derivative in v[3..5] and the
// second in v[6..8]. The remaining helpers check arguments and pick the nearest of given
// candidates.
Curve::~Curve() = default;

Curve* Curve::Cast(Object* object) { return dynamic_cast<Curve*>(object); }
const Curve* Curve::Cast(const Object* object) { return dynamic_cast<const Curve*>(object); }

bool Curve::SetDomain(const Interval& domain) { return SetDomain(domain[0], domain[1]); }

// Pairs with the default GetSpan, which accepts index 0 alone; a subclass with more spans has to
// override both.
int Curve::SpanCount() const { return Domain().IsIncreasing() ? 1 : 0; }

bool Curve::GetSpan(int index, Interval& span) const {
  const Interval domain = Domain();
  if (index != 0 || !domain.IsIncreasing()) return false;
  span = domain;
  return true;
}

bool Curve::GetPartBox(const Interval&, BoundingBox&) const { return false; }

bool Curve::GetSpanVector(double* span_vector) const {
  if (span_vector == nullptr) return false;
  const int count = SpanCount();
  if (count < 1) return false;
  Interval span;
  for (int i = 0; i < count; ++i) {
    if (!GetSpan(i, span)) return false;
    span_vector[i] = span[0];
  }
  // The loop stores span starts, so the closing end comes from the last span read: [0, 1] and [1,
  // 3] give 0, 1, 3.
  span_vector[count] = span[1];
  return true;
}

bool Curve::SpansMeeting(const Curve& curve, const Interval& part, int& first, int& last) {
  const int count = curve.SpanCount();
  // The first span ending after part's start, and the last starting
  // before its end: those between meet it.
  const auto bisect = [&curve, count](int& answer, const auto& is_past) {
    int lo = 0;
    int hi = count;
    while (lo < hi) {
      const int middle = lo + (hi - lo) / 2;
      Interval span;
      if (!curve.GetSpan(middle, span)) return false;
      if (is_past(span)) hi = middle;
      else lo = middle + 1;
    }
    answer = lo;
    return true;
  };
  int after_end = 0;
  // Strict comparisons drop spans that merely touch part: with spans [0, 1], [1, 2], [2, 3] and
  // part [1, 2], first is 1, after_end is 2 and last is 1.
  if (!bisect(first, [&part](const Interval& span) { return span[1] > part[0]; }) ||
      !bisect(after_end, [&part](const Interval& span) { return !(span[0] < part[1]); }))
    return false;
  last = after_end - 1;
  return true;
}

int Curve::CountSpansMeeting(const Curve& curve, const Interval& part) {
  int first = 0;
  int last = -1;
  if (!part.IsIncreasing() || !SpansMeeting(curve, part, first, last)) return 0;
  return std::max(0, last - first + 1);
}

bool Curve::GetSpanMeeting(const Curve& curve, const Interval& part, int index, Interval& span) {
  int first = 0;
  int last = -1;
  if (index < 0 || !part.IsIncreasing() || !SpansMeeting(curve, part, first, last) || first + index > last)
    return false;
  Interval whole;
  if (!curve.GetSpan(first + index, whole)) return false;
  // Part [0.5, 1.5] over spans [0, 1] and [1, 2] yields [0.5, 1] for index 0 and [1, 1.5] for
  // index 1.
  span = Interval(std::max(whole[0], part[0]), std::min(whole[1], part[1]));
  return true;
}

bool Curve::EvaluateInSpace(double t, int der_count, double v[9], int side, int* hint) const {
  const int dimension = Dimension();
  if (dimension < 1 || dimension > 3) return false;
  // Evaluate leaves values beyond the curve's dimension untouched, so zeroing first is what gives
  // a 2-D curve z = 0. The nine values hold derivatives up to the second.
  for (int i = 0; i < 9; ++i) v[i] = 0.0;
  return Evaluate(t, der_count, 3, v, side, hint);
}

Point3d Curve::PointAt(double t) const {
  Point3d point;
  return EvPoint(t, point) ? point : kUnsetPoint;
}

bool Curve::EvPoint(double t, Point3d& point, int side, int* hint) const {
  double v[9];
  if (!EvaluateInSpace(t, 0, v, side, hint)) return false;
  point = Point3d(v[0], v[1], v[2]);
  return true;
}

bool Curve::Ev1Der(double t, Point3d& point, Vector3d& first, int side, int* hint) const {
  double v[9];
  if (!EvaluateInSpace(t, 1, v, side, hint)) return false;
  point = Point3d(v[0], v[1], v[2]);
  first = Vector3d(v[3], v[4], v[5]);
  return true;
}

bool Curve::Ev2Der(double t, Point3d& point, Vector3d& first, Vector3d& second, int side,
                   int* hint) const {
  double v[9];
  if (!EvaluateInSpace(t, 2, v, side, hint)) return false;
  point = Point3d(v[0], v[1], v[2]);
  first = Vector3d(v[3], v[4], v[5]);
  second = Vector3d(v[6], v[7], v[8]);
  return true;
}

bool Curve::EvaluationArgumentsValid(double t, int der_count, int v_stride, const double* v) const {
  return std::isfinite(t) && der_count >= 0 && v != nullptr && v_stride >= Dimension();
}

bool Curve::SetIncreasingDomain(Interval& domain, double t0, double t1) {
  // Written as !(t0 < t1) so that equal ends are refused too, before domain changes.
  if (!IsValidNumber(t0) || !IsValidNumber(t1) || !(t0 < t1)) return false;
  domain = Interval(t0, t1);
  return true;
}

bool Curve::PrepareClosestPoint(const Point3d& point, const double* t, double maximum_distance,
                                const Interval* sub_domain, Interval& search) const {
  if (t == nullptr || !point.IsValid() || std::isnan(maximum_distance)) return false;
  return SearchInterval(Domain(), sub_domain, search);
}

bool Curve::AnswerNearest(const Point3d& point, const double* candidates, int count, double maximum_distance,
                          double* t) const {
  ClosestCandidate best;
  for (int i = 0; i < count; ++i) {
    Point3d c;
    // One failed evaluation fails the whole answer, with t still unwritten.
    if (!EvPoint(candidates[i], c)) return false;
    const Vector3d d = c - point;
    best.Offer(candidates[i], DotProduct(d, d));
  }
  if (!best.Accept(maximum_distance)) return false;
  *t = best.t;
  return true;
}

}  // namespace geo
