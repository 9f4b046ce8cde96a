// What the closest-point searches share: the running best with the rule
// for ties (of equally near candidates the one with the smaller parameter;
// for a surface's (s, t), the smaller s, then the smaller t), the limits of
// their Newton refinement, the part of a domain a search covers, and the
// bounds by which they skip spans that cannot hold the answer.
#ifndef PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H
#define PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H

#include <algorithm>
#include <cmath>

#include "geometry/values.h"

namespace geo {

// Newton stops after this many iterations or a step this small relative
// to the span: from there one more step would change nothing in doubles.
constexpr int kMaximumNewtonSteps = 64;
constexpr double kNewtonStepTolerance = 1e-15;
// Halvings of a step that does not bring the point nearer.
constexpr int kMaximumNewtonHalvings = 40;

// The part of domain a search covers: all of it, or its meet with
// sub_domain; false when that is empty or not valid.
inline bool SearchInterval(const Interval& domain, const Interval* sub_domain, Interval& search) {
  if (!domain.IsIncreasing()) return false;
  search = domain;
  if (sub_domain == nullptr) return true;
  if (!sub_domain->IsValid()) return false;
  search = Interval(std::max(domain[0], sub_domain->Min()), std::min(domain[1], sub_domain->Max()));
  return search[0] <= search[1];
}

// Boxes of control points are grown by this much of their coordinates'
// size before they bound a distance: evaluation rounds a point of a span
// a few units in the last place outside the hull of its control points.
constexpr double kBoxMargin = 1e-12;

// A lower bound on the squared distance from point to everything box
// holds; 0 (nothing known) for a box that is not valid.
inline double BoxDistanceSquared(const BoundingBox& box, const Point3d& point) {
  if (!box.IsValid()) return 0.0;
  const double lo[3] = {box.m_min.x, box.m_min.y, box.m_min.z};
  const double hi[3] = {box.m_max.x, box.m_max.y, box.m_max.z};
  const double p[3] = {point.x, point.y, point.z};
  double size = 0.0;
  for (int c = 0; c < 3; ++c) size = std::max({size, std::fabs(lo[c]), std::fabs(hi[c])});
  const double margin = kBoxMargin * size;
  double sum = 0.0;
  for (int c = 0; c < 3; ++c) {
    const double gap = std::max(lo[c] - p[c], p[c] - hi[c]) - margin;
    if (gap > 0.0) sum += gap * gap;
  }
  return sum;
}

// The squared distance from point to the centre of a valid box: of boxes
// equally near (the point inside several), the search enters first the one
// it sits deepest in.
inline double BoxCentreDistanceSquared(const BoundingBox& box, const Point3d& point) {
  const Vector3d d(0.5 * (box.m_min.x + box.m_max.x) - point.x, 0.5 * (box.m_min.y + box.m_max.y) - point.y,
                   0.5 * (box.m_min.z + box.m_max.z) - point.z);
  return DotProduct(d, d);
}

// How near a run of spans (or patches) can come to the point, from its
// box: what orders and skips runs in the searches' branch and bound.
struct RunBound {
  // A lower bound of the squared distance, and the squared distance to
  // the box's centre; nothing known without a box.
  double lower = 0.0;
  double centre = HUGE_VAL;

  void Measure(bool has_box, const BoundingBox& box, const Point3d& point) {
    lower = has_box ? BoxDistanceSquared(box, point) : 0.0;
    centre = has_box ? BoxCentreDistanceSquared(box, point) : HUGE_VAL;
  }
  bool NearerThan(const RunBound& other) const {
    return lower < other.lower || (lower == other.lower && centre < other.centre);
  }
};

// Searches those of the two halves of a run that meet the search, the
// nearer first; false when search_run fails.
template <class Run, class SearchRun>
bool SearchNearerHalfFirst(const Run halves[2], const bool meets[2], SearchRun search_run) {
  const int nearer = meets[1] && (!meets[0] || halves[1].bound.NearerThan(halves[0].bound)) ? 1 : 0;
  for (int k : {nearer, 1 - nearer})
    if (meets[k] && !search_run(halves[k])) return false;
  return true;
}

// The box of the control points a search bounds a span by, dehomogenised;
// it holds the span when every weight is positive (the convex hull
// property), so a point with a weight that is not positive voids it.
class ControlPointBox {
 public:
  // For control points of dimension 1 .. 3 (homogeneous when rational).
  ControlPointBox(int dimension, bool is_rational) : dimension_(dimension), is_rational_(is_rational) {
    for (int c = dimension; c < 3; ++c) lo_[c] = hi_[c] = 0.0;
  }

  // count control points stride values apart from cv.
  void Include(const double* cv, int count = 1, int stride = 0) {
    // Locals, so that the running extremes stay in registers.
    double lo[3] = {lo_[0], lo_[1], lo_[2]};
    double hi[3] = {hi_[0], hi_[1], hi_[2]};
    for (int k = 0; k < count; ++k, cv += stride) {
      const double w = is_rational_ ? cv[dimension_] : 1.0;
      if (!(w > 0.0)) voided_ = true;
      for (int c = 0; c < 3; ++c) {
        if (c >= dimension_) break;
        const double x = is_rational_ ? cv[c] / w : cv[c];
        lo[c] = std::min(lo[c], x);
        hi[c] = std::max(hi[c], x);
      }
    }
    for (int c = 0; c < 3; ++c) {
      lo_[c] = lo[c];
      hi_[c] = hi[c];
    }
  }

  // The box; false when voided or holding no finite point.
  bool Get(BoundingBox& box) const {
    const BoundingBox result(Point3d(lo_[0], lo_[1], lo_[2]), Point3d(hi_[0], hi_[1], hi_[2]));
    if (voided_ || !result.IsValid()) return false;
    box = result;
    return true;
  }

 private:
  int dimension_;
  bool is_rational_;
  double lo_[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
  double hi_[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  bool voided_ = false;
};

// The squared distance beyond which no answer is wanted: the square of a
// maximum distance above 0, else none.
inline double MaximumDistanceBound(double maximum_distance) {
  return maximum_distance > 0.0 ? maximum_distance * maximum_distance : HUGE_VAL;
}

// Parameter is ordered by operator<.
template <class Parameter>
struct BasicClosestCandidate {
  // Squared distances this close, relatively, are a tie: at a minimum the
  // squared distance is flat, so rounding moves it far less than this.
  static constexpr double kTieTolerance = 1e-12;

  bool found = false;
  Parameter t{};
  double distance_squared = 0.0;

  void Offer(const Parameter& candidate_t, double candidate_distance_squared) {
    if (!(candidate_distance_squared >= 0.0)) return;
    if (!found) {
      found = true;
      t = candidate_t;
      distance_squared = candidate_distance_squared;
      return;
    }
    const double tie = kTieTolerance * distance_squared;
    const bool nearer = candidate_distance_squared < distance_squared - tie;
    const bool tied_before = candidate_distance_squared <= distance_squared + tie && candidate_t < t;
    if (nearer || tied_before) {
      t = candidate_t;
      distance_squared = candidate_distance_squared;
    }
  }

  // The squared distance beyond which no candidate can replace the best,
  // ties included; none before the first.
  double Bound() const { return found ? distance_squared + kTieTolerance * distance_squared : HUGE_VAL; }

  // Found, and within maximum_distance when that is above 0.
  bool Accept(double maximum_distance) const {
    return found && !(maximum_distance > 0.0 && distance_squared > maximum_distance * maximum_distance);
  }
};

using ClosestCandidate = BasicClosestCandidate<double>;

}  // namespace geo

#endif
