// Parameter and 3-D bounding boxes, and the extreme-point tracker behind the
// domain scale factors of plain surfaces: the scale along u is estimated
// from the points farthest apart in u and well-aligned partners of them.
#include "bspline/boxes.h"

#include <algorithm>
#include <cmath>

namespace {

// Spans at or below this mean the points do not spread in that direction.
constexpr double kZeroExtent = 1e-12;
// A partner must lie farther than this fraction of the span from its
// extreme, so that the distance ratio is not dominated by rounding.
constexpr double kMinPartnerFraction = 0.1;
// Scale factors below this mean the points do not spread in space.
constexpr double kMinScale = 1e-9;

void extend_interval(double x, double* lo, double* hi) {
  if (x < *lo) {
    *lo = x;
  } else if (x > *hi) {
    *hi = x;
  }
}

void replace_extreme(VK_UV_EXTREME_s* extreme, const VK_VEC2_s& uv,
                     const VK_VEC3_s& xyz) {
  extreme->uv = uv;
  extreme->xyz = xyz;
}

// along is the distance in the extreme's own parameter direction, across the
// offset in the other one.  The score prefers aligned, near partners.
void offer_partner(VK_UV_EXTREME_s* extreme, double along, double across,
                   double extent, const VK_VEC2_s* uv, const VK_VEC3_s* xyz) {
  if (!(along > kMinPartnerFraction * extent)) return;
  const double score = 2.0 * std::abs(across) / along + along / extent;
  if (std::isnan(score)) return;
  if (extreme->partner_uv != nullptr && !(score < extreme->partner_score)) {
    return;
  }
  extreme->partner_uv = uv;
  extreme->partner_xyz = xyz;
  extreme->partner_score = score;
}

void offer_u_partner(VK_UV_EXTREME_s* extreme, double U, const VK_VEC2_s* uv,
                     const VK_VEC3_s* xyz) {
  offer_partner(extreme, std::abs(extreme->uv.u - uv->u),
                extreme->uv.v - uv->v, U, uv, xyz);
}

void offer_v_partner(VK_UV_EXTREME_s* extreme, double V, const VK_VEC2_s* uv,
                     const VK_VEC3_s* xyz) {
  offer_partner(extreme, std::abs(extreme->uv.v - uv->v),
                extreme->uv.u - uv->u, V, uv, xyz);
}

double partner_ratio(const VK_UV_EXTREME_s& extreme) {
  if (extreme.partner_uv == nullptr) return 0.0;
  VK_VEC3_s space;
  VK_VEC2_s param;
  vk_sub3(extreme.xyz, *extreme.partner_xyz, &space);
  vk_sub2(extreme.uv, *extreme.partner_uv, &param);
  return vk_length3(space) / vk_length2(param);
}

}  // namespace

void vk_uv_box_add_point(VK_UV_BOX_s* box, const VK_VEC2_s& uv) {
  if (box->empty) {
    box->u_min = box->u_max = uv.u;
    box->v_min = box->v_max = uv.v;
    box->empty = 0;
    return;
  }
  extend_interval(uv.u, &box->u_min, &box->u_max);
  extend_interval(uv.v, &box->v_min, &box->v_max);
}

double vk_uv_box_area(const VK_UV_BOX_s& box) {
  return (box.u_max - box.u_min) * (box.v_max - box.v_min);
}

double vk_uv_box_grow(VK_UV_BOX_s* box, double x) {
  const double e_u = (box->u_max - box->u_min) * x;
  const double e_v = (box->v_max - box->v_min) * x;
  const double m = std::max(e_u, e_v);
  const double margin_u = 0.5 * (m + e_u);
  const double margin_v = 0.5 * (m + e_v);
  box->u_min -= margin_u;
  box->u_max += margin_u;
  box->v_min -= margin_v;
  box->v_max += margin_v;
  return margin_v;
}

void vk_box3_add_point(VK_BOX3_s* box, const VK_VEC3_s& p) {
  if (box->empty) {
    box->min = p;
    box->max = p;
    box->empty = 0;
    return;
  }
  extend_interval(p.x, &box->min.x, &box->max.x);
  extend_interval(p.y, &box->min.y, &box->max.y);
  extend_interval(p.z, &box->min.z, &box->max.z);
}

double vk_box3_diagonal(const VK_BOX3_s& box) {
  VK_VEC3_s diagonal;
  vk_sub3(box.max, box.min, &diagonal);
  return vk_length3(diagonal);
}

void vk_extent_tracker_add(VK_UV_EXTENT_TRACKER_s* tracker,
                           const VK_VEC2_s& uv, const VK_VEC3_s& xyz) {
  if (tracker->empty) {
    replace_extreme(&tracker->smallest_u, uv, xyz);
    replace_extreme(&tracker->largest_u, uv, xyz);
    replace_extreme(&tracker->smallest_v, uv, xyz);
    replace_extreme(&tracker->largest_v, uv, xyz);
    tracker->empty = 0;
    return;
  }
  if (uv.u < tracker->smallest_u.uv.u) {
    replace_extreme(&tracker->smallest_u, uv, xyz);
  } else if (uv.u > tracker->largest_u.uv.u) {
    replace_extreme(&tracker->largest_u, uv, xyz);
  }
  if (uv.v < tracker->smallest_v.uv.v) {
    replace_extreme(&tracker->smallest_v, uv, xyz);
  } else if (uv.v > tracker->largest_v.uv.v) {
    replace_extreme(&tracker->largest_v, uv, xyz);
  }
}

void vk_extent_tracker_extents(const VK_UV_EXTENT_TRACKER_s& tracker,
                               double* U, double* V) {
  *U = tracker.largest_u.uv.u - tracker.smallest_u.uv.u;
  *V = tracker.largest_v.uv.v - tracker.smallest_v.uv.v;
}

bool vk_extent_tracker_valid(const VK_UV_EXTENT_TRACKER_s& tracker) {
  double U;
  double V;
  vk_extent_tracker_extents(tracker, &U, &V);
  return U > kZeroExtent && V > kZeroExtent;
}

void vk_extent_tracker_find_partners(VK_UV_EXTENT_TRACKER_s* tracker,
                                     const VK_VEC2_s* uv,
                                     const VK_VEC3_s* xyz) {
  double U;
  double V;
  vk_extent_tracker_extents(*tracker, &U, &V);
  offer_u_partner(&tracker->smallest_u, U, uv, xyz);
  offer_u_partner(&tracker->largest_u, U, uv, xyz);
  offer_v_partner(&tracker->smallest_v, V, uv, xyz);
  offer_v_partner(&tracker->largest_v, V, uv, xyz);
}

bool vk_extent_tracker_scales(const VK_UV_EXTENT_TRACKER_s& tracker,
                              double* s_u, double* s_v) {
  *s_u = 0.5 * (partner_ratio(tracker.smallest_u) +
                partner_ratio(tracker.largest_u));
  if (!(*s_u >= kMinScale)) return false;
  *s_v = 0.5 * (partner_ratio(tracker.smallest_v) +
                partner_ratio(tracker.largest_v));
  return *s_v >= kMinScale;
}
