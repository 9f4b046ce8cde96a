// The general closest-point search on a curve: every span is sampled at
// fixed steps and each sampled local minimum of the squared distance is
// refined by a safeguarded Newton iteration inside its neighbouring steps;
// runs of spans whose box of control points lies farther than the best so
// far are skipped (branch and bound over halvings of the spans).
// Everything lives on the stack: the search runs inside every solve.
#include <algorithm>
#include <cmath>

#include "geometry/curve_span_search.h"

namespace geo {
namespace {

// Steps per span: a cubic span's squared distance has at most three local
// minima, which eight steps separate on the curves the plug-in builds.
constexpr int kStepsPerSpan = 8;

// A parameter of one span, with the side that keeps its evaluation on the
// span's own polynomial.
struct SpanSearch {
  const Curve& curve;
  const Point3d& point;
  double lo;
  double hi;
  int hint = 0;

  int Side(double t) const { return t < 0.5 * (lo + hi) ? 1 : -1; }

  bool Distance(double t, double& distance_squared) {
    Point3d c;
    if (!curve.EvPoint(t, c, Side(t), &hint)) return false;
    const Vector3d d = c - point;
    distance_squared = DotProduct(d, d);
    return true;
  }

  // The derivative of the squared distance (halved) and its slope at t.
  bool Gradient(double t, double& gradient, double& slope) {
    Point3d c;
    Vector3d c1;
    Vector3d c2;
    if (!curve.Ev2Der(t, c, c1, c2, Side(t), &hint)) return false;
    const Vector3d d = c - point;
    gradient = DotProduct(d, c1);
    slope = DotProduct(c1, c1) + DotProduct(d, c2);
    return true;
  }

  // Newton on the squared distance from t inside [a, b]; a step that is
  // not downhill is halved, and where the slope is not positive the
  // iteration steps to the bracket end the gradient points away from.
  bool Refine(double a, double b, double& t, double& distance_squared) {
    const double tolerance = kNewtonStepTolerance * std::max({hi - lo, std::fabs(lo), std::fabs(hi)});
    for (int step = 0; step < kMaximumNewtonSteps; ++step) {
      double gradient = 0.0;
      double slope = 0.0;
      if (!Gradient(t, gradient, slope)) return false;
      if (!std::isfinite(gradient) || !std::isfinite(slope)) return true;
      double next = slope > 0.0 ? t - gradient / slope : (gradient > 0.0 ? a : b);
      next = std::min(b, std::max(a, next));
      if (!std::isfinite(next) || next == t) return true;
      double next_distance = 0.0;
      if (!Distance(next, next_distance)) return false;
      for (int halving = 0; halving < kMaximumNewtonHalvings && !(next_distance <= distance_squared); ++halving) {
        next = t + 0.5 * (next - t);
        if (!Distance(next, next_distance)) return false;
      }
      if (!(next_distance <= distance_squared)) return true;
      const double moved = std::fabs(next - t);
      t = next;
      distance_squared = next_distance;
      if (moved <= tolerance) return true;
    }
    return true;
  }

  bool Search(ClosestCandidate& best) {
    double t[kStepsPerSpan + 1];
    double d2[kStepsPerSpan + 1];
    const int steps = hi > lo ? kStepsPerSpan : 0;
    for (int j = 0; j <= steps; ++j) {
      t[j] = j == steps ? hi : lo + (hi - lo) * j / kStepsPerSpan;
      if (!Distance(t[j], d2[j])) return false;
    }
    for (int j = 0; j <= steps; ++j) {
      const bool below_left = j == 0 || d2[j] <= d2[j - 1];
      const bool below_right = j == steps || d2[j] <= d2[j + 1];
      if (!below_left || !below_right) continue;
      double tj = t[j];
      double dj = d2[j];
      if (steps > 0 && !Refine(t[std::max(j - 1, 0)], t[std::min(j + 1, steps)], tj, dj)) return false;
      best.Offer(tj, dj);
    }
    return true;
  }
};

// A run of spans, indices first .. last, over the parameters [lo, hi]
// that the search meets, and how near it can come.
struct SpanRun {
  int first = 0;
  int last = 0;
  double lo = 0.0;
  double hi = 0.0;
  RunBound bound;
};

// Branch and bound over halvings of the run of spans: a run whose box is
// farther than the bound or the best so far is skipped, the nearer half
// goes first, and a single span is sampled and refined.
struct SpanTreeSearch {
  const Curve& curve;
  const Point3d& point;
  const Interval& search;
  double bound_squared;
  ClosestCandidate& best;

  // Clips the run to the search and, when bounded, bounds it; false when
  // they do not meet, or only in a parameter of a search that is longer.
  bool Meets(SpanRun& run, bool bounded = true) const {
    run.lo = std::max(run.lo, search[0]);
    run.hi = std::min(run.hi, search[1]);
    if (run.hi < run.lo || (run.hi == run.lo && search.Length() > 0.0)) return false;
    if (!bounded) return true;
    BoundingBox box;
    run.bound.Measure(curve.GetPartBox(Interval(run.lo, run.hi), box), box, point);
    return true;
  }

  bool Search(const SpanRun& run) {
    if (run.bound.lower > std::min(bound_squared, best.Bound())) return true;
    if (run.first == run.last) {
      SpanSearch span_search{curve, point, run.lo, run.hi};
      return span_search.Search(best);
    }
    const int middle = run.first + (run.last - run.first) / 2;
    Interval left_end;
    Interval right_start;
    if (!curve.GetSpan(middle, left_end) || !curve.GetSpan(middle + 1, right_start)) return false;
    SpanRun halves[2] = {{run.first, middle, run.lo, left_end[1], {}},
                         {middle + 1, run.last, right_start[0], run.hi, {}}};
    const bool meets[2] = {Meets(halves[0]), Meets(halves[1])};
    return SearchNearerHalfFirst(halves, meets, [this](const SpanRun& half) { return Search(half); });
  }
};

}  // namespace

bool SearchCurveSpans(const Curve& curve, const Point3d& point, const Interval& search, double bound_squared,
                      ClosestCandidate& best) {
  const int span_count = curve.SpanCount();
  if (span_count < 1) return true;
  Interval first;
  Interval last;
  if (!curve.GetSpan(0, first) || !curve.GetSpan(span_count - 1, last)) return false;
  SpanTreeSearch tree{curve, point, search, bound_squared, best};
  SpanRun all{0, span_count - 1, first[0], last[1], {}};
  // The whole is not bounded: the point is rarely far from all of it, and
  // its halves are.
  return !tree.Meets(all, false) || tree.Search(all);
}

bool Curve::GetClosestPoint(const Point3d& point, double* t, double maximum_distance,
                            const Interval* sub_domain) const {
  Interval search;
  if (!PrepareClosestPoint(point, t, maximum_distance, sub_domain, search)) return false;
  ClosestCandidate best;
  if (!SearchCurveSpans(*this, point, search, MaximumDistanceBound(maximum_distance), best)) return false;
  if (!best.Accept(maximum_distance)) return false;
  *t = best.t;
  return true;
}

}  // namespace geo
