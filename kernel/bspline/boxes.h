// Parameter and 3-D bounding boxes, and the tracker of extreme parameter
// points from which a plain surface estimates how long one parameter unit
// is in space (its domain scale factors).
#ifndef PELKOR_BOXES_H
#define PELKOR_BOXES_H

#include <cstdint>

#include "bspline/vector_math.h"

// Bounds are not read while empty is set; the first point clears it.
struct VK_UV_BOX_s {
  double u_min = 0.0;
  double v_min = 0.0;
  double u_max = 0.0;
  double v_max = 0.0;
  std::int32_t empty = 1;
};

struct VK_BOX3_s {
  VK_VEC3_s min = {0.0, 0.0, 0.0};
  VK_VEC3_s max = {0.0, 0.0, 0.0};
  std::int32_t empty = 1;
};

void vk_uv_box_add_point(VK_UV_BOX_s* box, const VK_VEC2_s& uv);
double vk_uv_box_area(const VK_UV_BOX_s& box);
// Widens each side by x times (the larger side + that side), half at each
// end, so a thin box gains a margin fit for its long side; returns the
// margin added at each v bound.
double vk_uv_box_grow(VK_UV_BOX_s* box, double x);
void vk_box3_add_point(VK_BOX3_s* box, const VK_VEC3_s& p);
double vk_box3_diagonal(const VK_BOX3_s& box);

// One extreme parameter point (copied) and its partner: a point borrowed
// from the scanned constraint storage, far enough along the same parameter
// direction and nearly aligned with the extreme.
struct VK_UV_EXTREME_s {
  VK_VEC2_s uv = {0.0, 0.0};
  VK_VEC3_s xyz = {0.0, 0.0, 0.0};
  const VK_VEC2_s* partner_uv = nullptr;
  const VK_VEC3_s* partner_xyz = nullptr;
  double partner_score = 0.0;
};

// Lives on the stack of one domain measurement; the partner pointers stay
// valid only while the scanned constraint arrays are unchanged.
struct VK_UV_EXTENT_TRACKER_s {
  std::int32_t empty = 1;
  VK_UV_EXTREME_s smallest_u;
  VK_UV_EXTREME_s largest_u;
  VK_UV_EXTREME_s smallest_v;
  VK_UV_EXTREME_s largest_v;
};

// Offers (uv, xyz) as a new extreme; ties keep the earlier point.
void vk_extent_tracker_add(VK_UV_EXTENT_TRACKER_s* tracker,
                           const VK_VEC2_s& uv, const VK_VEC3_s& xyz);
// U and V: the spans in u and v between the extremes.
void vk_extent_tracker_extents(const VK_UV_EXTENT_TRACKER_s& tracker,
                               double* U, double* V);
// True when both spans exceed 1e-12.
bool vk_extent_tracker_valid(const VK_UV_EXTENT_TRACKER_s& tracker);
// Offers one candidate as partner to each of the four extremes.  The
// tracker keeps the pointers, so they must point into storage that
// outlives the tracker's use, never to temporaries.
void vk_extent_tracker_find_partners(VK_UV_EXTENT_TRACKER_s* tracker,
                                     const VK_VEC2_s* uv, const VK_VEC3_s* xyz);
// Space length per parameter unit along u and v, each the mean of the two
// extremes' 3-D over parameter distances to their partners (0 without one).
// False when s_u, or else s_v, is below 1e-9; each factor is written before
// its test and s_v is not computed when s_u fails.
bool vk_extent_tracker_scales(const VK_UV_EXTENT_TRACKER_s& tracker,
                              double* s_u, double* s_v);

#endif
