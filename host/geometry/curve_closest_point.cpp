// The general closest-point search on a curve: every span is sampled at
// fixed steps and each sampled local minimum of the squared distance is
// refined by a safeguarded Newton iteration inside its neighbouring steps.
// Everything lives on the stack: the search runs inside every solve.
#include <algorithm>
#include <cmath>

#include "geometry/closest_candidate.h"
#include "geometry/curve.h"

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

}  // namespace

bool Curve::GetClosestPoint(const Point3d& point, double* t, double maximum_distance,
                            const Interval* sub_domain) const {
  Interval search;
  if (!PrepareClosestPoint(point, t, maximum_distance, sub_domain, search)) return false;
  ClosestCandidate best;
  const int span_count = SpanCount();
  for (int i = 0; i < span_count; ++i) {
    Interval span;
    if (!GetSpan(i, span)) return false;
    const double lo = std::max(span[0], search[0]);
    const double hi = std::min(span[1], search[1]);
    if (hi < lo || (hi == lo && search.Length() > 0.0)) continue;
    SpanSearch span_search{*this, point, lo, hi};
    if (!span_search.Search(best)) return false;
  }
  if (!best.Accept(maximum_distance)) return false;
  *t = best.t;
  return true;
}

}  // namespace geo
