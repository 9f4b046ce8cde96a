// The running best of a closest-point search, with the rule for ties:
// candidates offered in increasing parameter keep the first of equally
// near points.  Shared by the general search and the closed forms.
#ifndef PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H
#define PELKOR_HOST_GEOMETRY_CLOSEST_CANDIDATE_H

namespace geo {

struct ClosestCandidate {
  // Squared distances this close, relatively, are a tie: at a minimum the
  // squared distance is flat, so rounding moves it far less than this.
  static constexpr double kTieTolerance = 1e-12;

  bool found = false;
  double t = 0.0;
  double distance_squared = 0.0;

  void Offer(double candidate_t, double candidate_distance_squared) {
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

}  // namespace geo

#endif
