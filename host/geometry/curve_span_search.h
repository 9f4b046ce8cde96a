// The span-by-span search behind a curve's closest point, open to the
// surface's search, which runs it along the sides of its region with its
// own best so far as the bound.
#ifndef PELKOR_HOST_GEOMETRY_CURVE_SPAN_SEARCH_H
#define PELKOR_HOST_GEOMETRY_CURVE_SPAN_SEARCH_H

#include "geometry/closest_candidate.h"
#include "geometry/curve.h"

namespace geo {

// Offers to best each refined local minimum of the squared distance from
// point over the spans of curve met by search.  The span of the nearest
// box goes first; then a span whose box lies farther than bound_squared,
// or than best so far, is skipped: nothing in it could be wanted.  A span
// without a box is always searched.  False when a span or an evaluation
// fails.
bool SearchCurveSpans(const Curve& curve, const Point3d& point, const Interval& search, double bound_squared,
                      ClosestCandidate& best);

}  // namespace geo

#endif
