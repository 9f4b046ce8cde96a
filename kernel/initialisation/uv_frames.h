// Frames in the parameter plane for the flattening: the principal axes of a
// uv point set, the two boundary points pinned before the flattening
// solve, and the minimum-area oriented frame of a closed uv polyline that
// turns the flattened result square to its boundary.
#ifndef PELKOR_UV_FRAMES_H
#define PELKOR_UV_FRAMES_H

#include <cstdint>

#include "bspline/vector_math.h"

struct VS_PLANE_FIT_s;

// ---------------------------------------------------------------------------
// Principal axes of uv points
// ---------------------------------------------------------------------------

// The 2-D use of a plane fit: the caller puts the mean of the points in
// centroid[0..1], adds every point to the 2x2 scatter (leading dimension 2,
// lower triangle), then asks for the axes.
void vk_uv_add_scatter_point(VS_PLANE_FIT_s* fit, const VK_VEC2_s& p);
// The eigenvectors of the scatter into axes (column 1, of the smaller
// eigenvalue, then column 2): 0 or VK_STATUS_SOLVE_FAILED.
int vk_uv_principal_axes(VS_PLANE_FIT_s* fit, double axes[4]);

// ---------------------------------------------------------------------------
// Pins
// ---------------------------------------------------------------------------

// Free index of a pinned point.
constexpr std::int32_t VS_UV_PINNED = -1;

// The flattening's record of one mesh point, kept in the flattener's own
// array in mesh point order (midpoints and extra points have no source
// record to carry a uv): its projected plane coordinates, its uv and its
// 1-based index among the free variables (VS_UV_PINNED when pinned, 0 for
// a point without a triangle).
struct VS_UV_PIN_POINT_s {
  VK_VEC2_s projected{0.0, 0.0};
  VK_VEC2_s uv{0.0, 0.0};
  std::int32_t free_index = 0;
};

// The points of smallest and largest projected u and v; the earliest point
// keeps a tie.
struct VS_UV_EXTREMES_s {
  void add(VS_UV_PIN_POINT_s* p);
  // Pins the farther-apart pair (the u pair on equal distances): the first
  // point at (0, 0), the second at unit distance, both fixed; *pin receives
  // the second uv.  False, nothing pinned, when no pair has two points or
  // the pair's points coincide.
  bool pin_two_points(VK_VEC2_s* pin);

  VS_UV_PIN_POINT_s* min_u = nullptr;  // not owned, nor the others
  VS_UV_PIN_POINT_s* max_u = nullptr;
  VS_UV_PIN_POINT_s* min_v = nullptr;
  VS_UV_PIN_POINT_s* max_v = nullptr;
  bool empty = true;
};

// ---------------------------------------------------------------------------
// Minimum-area frame
// ---------------------------------------------------------------------------

struct VS_UV_POLYLINE_POINT_s {
  VK_VEC2_s uv{0.0, 0.0};
  std::int32_t visited = 0;  // work flag of the caliper rotation
};

// A uv direction the frame should follow, with its importance.
struct VS_UV_DIRECTION_WEIGHT_s {
  VK_VEC2_s direction{1.0, 0.0};  // unit
  double weight = 0.0;
};

// Caliper slots of a frame, in the order of their directions a, b, -a, -b.
constexpr int VS_CALIPER_BASE = 0;    // touches -b: the base edge ends here
constexpr int VS_CALIPER_PLUS_A = 1;  // extreme along +a
constexpr int VS_CALIPER_PLUS_B = 2;  // extreme along +b
constexpr int VS_CALIPER_MINUS_A = 3;  // extreme along -a

struct VS_UV_FRAME_s {
  // area / scale + the sum over the weights of (1/sqrt 2 - c) w, c the
  // cosine of the direction with the nearer of the axes a and b.
  double compute_score(double scale, const VS_UV_DIRECTION_WEIGHT_s* weights,
                       int weight_count) const;

  VK_VEC2_s a{1.0, 0.0};
  VK_VEC2_s b{0.0, 1.0};  // (-a.v, a.u)
  VS_UV_POLYLINE_POINT_s* extremes[4] = {nullptr, nullptr, nullptr, nullptr};  // not owned
  double area = 0.0;
  double score = 0.0;
};

// Rotating calipers over the closed counter-clockwise polyline p[0..n-1]
// (p[n-1] repeating p[0]), starting from the edge that ends at p[0] and
// turning until a caliper returns to a point already passed; *best receives
// the frame of lowest score.  The visited flags are cleared first.
// VK_STATUS_DEGENERATE, *best unchanged, for fewer than two points, a
// first edge or a caliper edge without length; else 0.
int vk_uv_min_area_frame(VS_UV_POLYLINE_POINT_s* p, int n, double scale,
                         const VS_UV_DIRECTION_WEIGHT_s* weights, int weight_count,
                         VS_UV_FRAME_s* best);

#endif
