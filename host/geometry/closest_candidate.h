// What the closest-point searches share: the running best with the rule
// for ties (of equally near candidates the one with the smaller parameter;
// for a surface's (s, t), the smaller s, then the smaller t), the limits of
// their Newton refinement, and the part of a domain a search covers.
#ifndef PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H
#define PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H

#include <algorithm>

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

  // Found, and within maximum_distance when that is above 0.
  bool Accept(double maximum_distance) const {
    return found && !(maximum_distance > 0.0 && distance_squared > maximum_distance * maximum_distance);
  }
};

using ClosestCandidate = BasicClosestCandidate<double>;

}  // namespace geo

#endif
