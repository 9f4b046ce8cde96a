// Frames in the parameter plane: principal axes of uv points, the pinned
// pair of the flattening, and the minimum-area frame of a closed polyline
// by rotating calipers (Toussaint's method, with directional preferences
// added to the area).
#include "initialisation/uv_frames.h"

#include <cmath>

#include "initialisation/plane_fit.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Columns of the 2-D matrices.
constexpr int VS_UV_LD = 2;
// Distances between the pinned points at or below this count as none.
constexpr double VS_PIN_MIN_DISTANCE = 1e-12;
// cos 45 degrees: a direction nearer to b than to a is scored against b.
constexpr double VS_HALF_RIGHT_ANGLE_COS = 0.7071067811865476;
// Caliper edges whose cosines lie this close to the best turn together.
constexpr double VS_CALIPER_TIE = 1e-6;

VK_VEC2_s vk_perpendicular(const VK_VEC2_s& a) { return VK_VEC2_s{-a.v, a.u}; }

// (q - o) . d
double vk_offset_along(const VS_UV_POLYLINE_POINT_s* q, const VS_UV_POLYLINE_POINT_s* o,
                       const VK_VEC2_s& d) {
  VK_VEC2_s e;
  vk_sub2(q->uv, o->uv, &e);
  return vk_dot2(e, d);
}

// The extremes of the starting frame: base p[0], then the points of
// largest h (ties: larger k), smallest h (ties: smaller k) and largest k
// (ties: smaller h), h and k the offsets from p[0] along a and b.
void vk_initial_extremes(VS_UV_POLYLINE_POINT_s* p, int n, VS_UV_FRAME_s* frame) {
  for (auto*& e : frame->extremes) e = p;
  double h_plus = 0.0, k_plus = 0.0;
  double h_minus = 0.0, k_minus = 0.0;
  double h_top = 0.0, k_top = 0.0;
  for (int i = 1; i <= n - 2; ++i) {
    VS_UV_POLYLINE_POINT_s* q = p + i;
    const double h = vk_offset_along(q, p, frame->a);
    const double k = vk_offset_along(q, p, frame->b);
    if (h > h_plus || (h == h_plus && k > k_plus)) {
      frame->extremes[VS_CALIPER_PLUS_A] = q;
      h_plus = h;
      k_plus = k;
    } else if (h < h_minus || (h == h_minus && k < k_minus)) {
      frame->extremes[VS_CALIPER_MINUS_A] = q;
      h_minus = h;
      k_minus = k;
    }
    if (k > k_top || (k == k_top && h < h_top)) {
      frame->extremes[VS_CALIPER_PLUS_B] = q;
      h_top = h;
      k_top = k;
    }
  }
  frame->area = (h_plus - h_minus) * k_top;
}

// Width between the +a and -a extremes times the height of the +b extreme
// over the base.
double vk_frame_area(const VS_UV_FRAME_s& frame) {
  VS_UV_POLYLINE_POINT_s* const* e = frame.extremes;
  return vk_offset_along(e[VS_CALIPER_PLUS_A], e[VS_CALIPER_MINUS_A], frame.a) *
         vk_offset_along(e[VS_CALIPER_PLUS_B], e[VS_CALIPER_BASE], frame.b);
}

}  // namespace

void vk_uv_add_scatter_point(VS_PLANE_FIT_s* fit, const VK_VEC2_s& p) {
  const double du = p.u - fit->centroid[0];
  const double dv = p.v - fit->centroid[1];
  fit->covariance[0] += du * du;
  fit->covariance[1] += dv * du;
  fit->covariance[VS_UV_LD + 1] += dv * dv;
}

int vk_uv_principal_axes(VS_PLANE_FIT_s* fit, double axes[4]) {
  double w[2] = {0.0, 0.0};
  const int eigen = vk_symmetric_eigen(fit, 2, VS_UV_LD, w);
  if (eigen != VK_STATUS_OK) return eigen;
  for (int i = 0; i < 4; ++i) axes[i] = fit->axes[i];
  return VK_STATUS_OK;
}

void VS_UV_EXTREMES_s::add(VS_UV_PIN_POINT_s* p) {
  if (empty) {
    min_u = max_u = min_v = max_v = p;
    empty = false;
    return;
  }
  if (p->projected.u < min_u->projected.u)
    min_u = p;
  else if (p->projected.u > max_u->projected.u)
    max_u = p;
  if (p->projected.v < min_v->projected.v)
    min_v = p;
  else if (p->projected.v > max_v->projected.v)
    max_v = p;
}

bool VS_UV_EXTREMES_s::pin_two_points(VK_VEC2_s* pin) {
  if (empty || (min_u == max_u && min_v == max_v)) return false;
  VK_VEC2_s du;
  VK_VEC2_s dv;
  vk_sub2(max_u->projected, min_u->projected, &du);
  vk_sub2(max_v->projected, min_v->projected, &dv);
  const bool u_pair = vk_length2(du) >= vk_length2(dv);
  VS_UV_PIN_POINT_s* first = u_pair ? min_u : min_v;
  VS_UV_PIN_POINT_s* second = u_pair ? max_u : max_v;
  const VK_VEC2_s d = u_pair ? du : dv;
  const double length = vk_length2(d);
  if (!(length > VS_PIN_MIN_DISTANCE)) return false;
  first->uv = VK_VEC2_s{0.0, 0.0};
  second->uv = VK_VEC2_s{d.v / length, d.u / length};
  first->free_index = VS_UV_PINNED;
  second->free_index = VS_UV_PINNED;
  *pin = second->uv;
  return true;
}

double VS_UV_FRAME_s::compute_score(double scale, const VS_UV_DIRECTION_WEIGHT_s* weights,
                                    int weight_count) const {
  double s = area / scale;
  for (int i = 0; i < weight_count; ++i) {
    double c = std::fabs(vk_dot2(weights[i].direction, a));
    if (c > VS_HALF_RIGHT_ANGLE_COS) c = std::fabs(vk_dot2(weights[i].direction, b));
    s += (VS_HALF_RIGHT_ANGLE_COS - c) * weights[i].weight;
  }
  return s;
}

int vk_uv_min_area_frame(VS_UV_POLYLINE_POINT_s* p, int n, double scale,
                         const VS_UV_DIRECTION_WEIGHT_s* weights, int weight_count,
                         VS_UV_FRAME_s* best) {
  // The first axis runs along the edge from p[n-2]: no such edge below two
  // entries.
  if (p == nullptr || n < 2) return VK_STATUS_DEGENERATE;
  for (int i = 0; i < n; ++i) p[i].visited = 0;
  VS_UV_FRAME_s frame;
  VK_VEC2_s first_edge;
  vk_sub2(p[0].uv, p[n - 2].uv, &first_edge);
  if (!vk_normalize_2d(first_edge, &frame.a)) return VK_STATUS_DEGENERATE;
  frame.b = vk_perpendicular(frame.a);
  vk_initial_extremes(p, n, &frame);
  frame.score = frame.compute_score(scale, weights, weight_count);
  p[n - 2].visited = 1;
  VS_UV_FRAME_s found = frame;

  for (;;) {
    // Each caliper's edge from its extreme onwards; a caliper sharing its
    // point with the next one leaves that edge to the next.
    const VK_VEC2_s directions[4] = {frame.a, frame.b, VK_VEC2_s{-frame.a.u, -frame.a.v},
                                     VK_VEC2_s{-frame.b.u, -frame.b.v}};
    VK_VEC2_s edges[4] = {};
    double cosines[4] = {};
    bool counts[4] = {};
    double largest = -2.0;
    for (int i = 0; i < 4; ++i) {
      counts[i] = i == 3 || frame.extremes[i] != frame.extremes[i + 1];
      if (!counts[i]) continue;
      VK_VEC2_s edge;
      vk_sub2(frame.extremes[i][1].uv, frame.extremes[i][0].uv, &edge);
      if (!vk_normalize_2d(edge, &edges[i])) return VK_STATUS_DEGENERATE;
      cosines[i] = vk_dot2(edges[i], directions[i]);
      if (cosines[i] > largest) largest = cosines[i];
    }
    bool chosen[4] = {};
    int first_chosen = -1;
    bool returned = false;
    for (int i = 0; i < 4; ++i) {
      chosen[i] = counts[i] && cosines[i] >= largest - VS_CALIPER_TIE;
      if (!chosen[i]) continue;
      if (first_chosen < 0) first_chosen = i;
      if (frame.extremes[i]->visited != 0) returned = true;
    }
    if (returned) break;
    for (int i = 0; i < 4; ++i) {
      if (!chosen[i]) continue;
      frame.extremes[i]->visited = 1;
      ++frame.extremes[i];
    }
    VS_UV_POLYLINE_POINT_s* rotated[4];
    for (int i = 0; i < 4; ++i) rotated[i] = frame.extremes[(i + first_chosen) % 4];
    for (int i = 0; i < 4; ++i) frame.extremes[i] = rotated[i];
    frame.a = edges[first_chosen];
    frame.b = vk_perpendicular(frame.a);
    frame.area = vk_frame_area(frame);
    frame.score = frame.compute_score(scale, weights, weight_count);
    if (frame.score < found.score) found = frame;
  }
  *best = found;
  return VK_STATUS_OK;
}
