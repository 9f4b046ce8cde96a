// The flattening of the triangle mesh: least-squares conformal maps (Lévy
// et al.) in the cotangent form of Mullen et al.: the Dirichlet energy
// with cotangent weights minus the area of the border, two border points
// pinned.  The flat result is turned to the minimum-area rectangle of its
// convex hull (Andrew's monotone chain, then rotating calipers steered by
// the bends of the boundary curves), or to its principal axes.
#include "initialisation/mesh_flattening.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/plane_fit.h"
#include "initialisation/surface_point.h"
#include "initialisation/triangle_mesh.h"
#include "solver/sparse_solver.h"

namespace {

// The border's area terms of a row cancel between the triangles of an
// inner edge; what is left at or below this is no entry.
constexpr double kCouplingFloor = 1e-12;
// Hull turns whose cross product is below this are taken as straight.
constexpr double kHullTurnFloor = 1e-13;
// The flattened uv box's area, and the smallest box that can be scaled to
// it.
constexpr double kFlatArea = 92.0;
constexpr double kSmallestBox = 1e-9;
// Boundary curves shorter than this share of the model size give no
// direction.
constexpr double kWeightedCurveShare = 0.0255;
// Bend thresholds, over the model size, of curves with and without normal
// conditions: the bend across a step is twice the normal's share of it
// over its squared length.
constexpr double kNormalBend = 4.0;
constexpr double kPlainBend = 6.5;
// Triangle normals of the border points: the tolerance over the size.
constexpr double kNormalTolerance = 1e-5;
// Shares of the weights, after their largest one: a sharp bend weighs more.
constexpr double kSharpBend = 2.3;
constexpr double kClearBend = 1.85;
constexpr double kSharpShare = 0.7;
constexpr double kClearShare = 0.5;
constexpr double kMildShare = 0.25;
constexpr double kLargestWeightSpread = 2.5;
// Sums of triangle normals at or below this give a border point no normal.
constexpr double kNormalSumFloor = 1e-12;

VK_VEC3_s at(const VS_TOPOLOGY_POINT_s* p) {
  return VK_VEC3_s{p->coordinates[0], p->coordinates[1], p->coordinates[2]};
}

bool is_free(const VS_UV_PIN_POINT_s& r) { return r.free_index > 0; }
bool has_uv(const VS_UV_PIN_POINT_s& r) { return r.free_index != 0; }

double cross(const VS_UV_POLYLINE_POINT_s& o, const VS_UV_POLYLINE_POINT_s& a,
             const VK_VEC2_s& b) {
  return (a.uv.u - o.uv.u) * (b.v - o.uv.v) - (a.uv.v - o.uv.v) * (b.u - o.uv.u);
}

// Andrew's monotone chain over points sorted by u, then v: the lower part
// left to right, the upper part back, counter-clockwise with the first
// point repeated at the end.  Returns the polyline's length.
int monotone_chain(const VK_VEC2_s* p, int m, VS_UV_POLYLINE_POINT_s* hull) {
  int h = 0;
  for (int i = 0; i < m; ++i) {
    while (h >= 2 && cross(hull[h - 2], hull[h - 1], p[i]) < kHullTurnFloor) --h;
    hull[h++].uv = p[i];
  }
  const int lower = h + 1;
  for (int i = m - 2; i >= 0; --i) {
    while (h >= lower && cross(hull[h - 2], hull[h - 1], p[i]) < kHullTurnFloor) --h;
    hull[h++].uv = p[i];
  }
  return h;
}

double shoelace_area(const VS_UV_POLYLINE_POINT_s* p, int h) {
  double sum = 0.0;
  for (int i = 0; i + 1 < h; ++i) sum += p[i].uv.u * p[i + 1].uv.v - p[i + 1].uv.u * p[i].uv.v;
  return 0.5 * sum;
}

// The normalised sum of the unit normals of the point's triangles.
bool fan_normal(const VS_TOPOLOGY_POINT_s* q, double tolerance, VK_VEC3_s* n) {
  VK_VEC3_s sum{0.0, 0.0, 0.0};
  for (std::int32_t j = 0; j < q->fill; ++j) {
    const VS_TOPOLOGY_TRIANGLE_s* t = q->incidence[j];
    double area = 0.0;
    VK_VEC3_s unit;
    if (!vk_triangle_unit_normal(at(t->from(0)), at(t->from(1)), at(t->from(2)), tolerance, &area,
                                 &unit))
      return false;
    vk_add3(sum, unit, &sum);
  }
  if (!(vk_length3(sum) > kNormalSumFloor)) return false;
  vk_normalize_3d(&sum);
  *n = sum;
  return true;
}

}  // namespace

VS_FLATTEN_TRIANGLES_c::~VS_FLATTEN_TRIANGLES_c() { vk_kit_sparse_release(&handle); }

int VS_FLATTEN_TRIANGLES_c::run(const VS_PLANE_FIT_s& fit, const VS_CURVE_SAMPLE_TABLE_s* table,
                                VS_MESH_s* target, int* count, VK_PT_POSITION_s* temporary) {
  if (count != nullptr) *count = 0;
  mesh = target;
  samples = table;
  const bool cotangents = mesh->prepare_for_flattening();
  int status = mesh->build_incidence();
  if (status == VK_STATUS_OK) status = pin_border_points(fit);
  // A thin triangle's cotangents are infinite or NaN: refused before any
  // of them reaches the system.
  if (status == VK_STATUS_OK && !cotangents) status = VK_STATUS_SOLVE_FAILED;
  if (status == VK_STATUS_OK) status = number_and_allocate();
  if (status == VK_STATUS_OK) status = assemble();
  if (status == VK_STATUS_OK) status = solve();
  VK_MAT2_s frame{{1.0, 0.0, 0.0, 1.0}};
  if (status == VK_STATUS_OK) status = find_frame(&frame);
  if (status != VK_STATUS_OK) return status;

  int interior = 0;
  int kept = 0;
  if (temporary != nullptr && owner != nullptr && mesh->normal_class != 0 &&
      mesh->points.count > static_cast<std::int64_t>(mesh->base_point_count) &&
      owner->find_boundary_normal_curve(&interior) && interior == 0)
    kept = nearest_extra_points(centre(), temporary);

  double scale = 1.0;
  status = apply_frame(frame, &scale);
  if (status != VK_STATUS_OK) return status;
  for (int j = 0; j < kept; ++j) {
    VK_VEC2_s uv{temporary[j].u, temporary[j].v};
    vk_mat2_mul_vec2(frame, &uv);
    temporary[j].u = scale * uv.u;
    temporary[j].v = scale * uv.v;
  }
  if (count != nullptr) *count = kept;
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::pin_border_points(const VS_PLANE_FIT_s& fit) {
  point_count = mesh->points.count;
  if (point_count == 0) return VK_STATUS_GEOMETRY_FAILED;
  if (!vk_reuse_zeroed(&uv_points, &uv_room, point_count)) return VK_STATUS_NO_MEMORY;
  VS_UV_EXTREMES_s extremes;
  for (std::int64_t i = 0; i < point_count; ++i) {
    VS_UV_PIN_POINT_s& r = uv_points[i];
    r = VS_UV_PIN_POINT_s{};
    const VS_TOPOLOGY_POINT_s& p = mesh->points.data[i];
    if (p.border_edges <= 0) continue;
    r.projected = fit.plane_coordinates(at(&p));
    r.uv = r.projected;
    extremes.add(&r);
  }
  return extremes.pin_two_points(&pin) ? VK_STATUS_OK : VK_STATUS_GEOMETRY_FAILED;
}

int VS_FLATTEN_TRIANGLES_c::number_and_allocate() {
  // A point without a triangle would give an empty row: it is left out.
  std::int64_t free_count = 0, border_sum = 0, fan_sum = 0;
  for (std::int64_t i = 0; i < point_count; ++i) {
    VS_UV_PIN_POINT_s& r = uv_points[i];
    if (r.free_index == VS_UV_PINNED) continue;
    const VS_TOPOLOGY_POINT_s& p = mesh->points.data[i];
    if (p.fill == 0) {
      r.free_index = 0;
      continue;
    }
    r.free_index = static_cast<std::int32_t>(++free_count);
    if (p.border_edges > 0) border_sum += p.border_edges + 1;
    fan_sum += p.fill + std::max<std::int32_t>(p.border_edges, 1);
    if (free_count >= std::numeric_limits<int>::max() / 4) return VK_STATUS_NO_MEMORY;
  }
  n = static_cast<std::int32_t>(free_count);
  // Room for the diagonal and the later neighbours of each row twice and
  // the border's area terms once.
  const std::int64_t c = (fan_sum - free_count) / 2 + 2 * free_count + 1;
  capacity = 2 * c + border_sum - free_count;
  if (capacity >= std::numeric_limits<int>::max()) return VK_STATUS_NO_MEMORY;
  if (!vk_reuse_zeroed(&values, &values_room, capacity) ||
      !vk_reuse_zeroed(&columns, &columns_room, capacity) ||
      !vk_reuse_zeroed(&row_starts, &row_starts_room, 2 * free_count + 1))
    return VK_STATUS_NO_MEMORY;
  if (free_count == 0) return VK_STATUS_OK;
  if (!vk_reuse_zeroed(&rhs, &rhs_room, 2 * free_count) ||
      !vk_reuse_zeroed(&solution, &solution_room, 2 * free_count))
    return VK_STATUS_NO_MEMORY;
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::assemble() {
  VS_TOPOLOGY_POINT_s* const base = mesh->points.data;
  std::int32_t widest = 0;
  for (std::int64_t i = 0; i < point_count; ++i) widest = std::max(widest, base[i].fill);
  // Each triangle of a fan brings at most two other points.
  const std::int64_t room = 2 * static_cast<std::int64_t>(widest) + 1;
  if (!vk_reuse_zeroed(&locals, &locals_room, room) ||
      !vk_reuse_zeroed(&u_terms, &u_terms_room, room) ||
      !vk_reuse_zeroed(&v_terms, &v_terms_room, room))
    return VK_STATUS_NO_MEMORY;

  std::int64_t cursor = 0;
  row_starts[0] = 1;
  for (std::int64_t i = 0; i < point_count; ++i) {
    if (!is_free(uv_points[i])) continue;
    VS_TOPOLOGY_POINT_s* p = base + i;
    const std::int32_t k = uv_points[i].free_index;

    // The free points of the fan, P included, numbered in address order
    // through their work integers.
    int m = 0;
    for (std::int32_t j = 0; j < p->fill; ++j) {
      for (int c = 0; c < 3; ++c) {
        VS_TOPOLOGY_POINT_s* q = p->incidence[j]->from(c);
        if (!is_free(uv_points[q - base]) || q->work != 0) continue;
        q->work = 1;
        locals[m++] = q;
      }
    }
    std::sort(locals.get(), locals.get() + m);
    for (int a = 0; a < m; ++a) {
      locals[a]->work = a + 1;
      u_terms[a] = 0.0;
      v_terms[a] = 0.0;
    }

    double diagonal = 0.0;
    double& rhs_u = rhs[k - 1];
    double& rhs_v = rhs[n + k - 1];
    const double area_sign = p->border_edges > 0 ? 1.0 : 0.0;
    // A neighbour q across an edge of cotangent weight w; sign the area
    // term of its v column (+1 for F, -1 for E).
    auto add_neighbour = [&](VS_TOPOLOGY_POINT_s* q, double w, double sign) {
      const VS_UV_PIN_POINT_s& r = uv_points[q - base];
      const double coupling = area_sign * sign;
      if (is_free(r)) {
        u_terms[q->work - 1] -= w;
        v_terms[q->work - 1] += coupling;
      } else {
        rhs_u += w * r.uv.u - coupling * r.uv.v;
        rhs_v += w * r.uv.v + coupling * r.uv.u;
      }
    };
    for (std::int32_t j = 0; j < p->fill; ++j) {
      const VS_TOPOLOGY_TRIANGLE_s* t = p->incidence[j];
      int at_p = 0;
      while (at_p < 3 && t->from(at_p) != p) ++at_p;
      if (at_p == 3) continue;
      // (P, E, F) along the cycle: the edge PE faces F, the edge FP faces E.
      const double h = t->cotangents[at_p];
      const double g = t->cotangents[(at_p + 2) % 3];
      diagonal += h + g;
      add_neighbour(t->from((at_p + 1) % 3), h, -1.0);
      add_neighbour(t->from((at_p + 2) % 3), g, 1.0);
    }

    // Diagonal, the later u neighbours, then the area terms in the v
    // columns: ascending columns, as the kit wants them.
    const std::int64_t need = 1 + 2 * static_cast<std::int64_t>(m);
    if (cursor + need > capacity) return VK_STATUS_SOLVE_FAILED;
    values[cursor] = diagonal;
    columns[cursor++] = k;
    for (int a = 0; a < m; ++a) {
      if (locals[a] <= p) continue;
      values[cursor] = u_terms[a];
      columns[cursor++] = uv_points[locals[a] - base].free_index;
    }
    for (int a = 0; a < m; ++a) {
      if (!(std::fabs(v_terms[a]) > kCouplingFloor)) continue;
      values[cursor] = v_terms[a];
      columns[cursor++] = n + uv_points[locals[a] - base].free_index;
    }
    row_starts[k] = static_cast<int>(cursor + 1);
    for (int a = 0; a < m; ++a) locals[a]->work = 0;
  }

  // The v rows repeat the u rows' diagonal and neighbours in the v columns.
  for (std::int32_t r = 0; r < n; ++r) {
    for (int e = row_starts[r] - 1; e < row_starts[r + 1] - 1; ++e) {
      if (columns[e] > n) continue;
      if (cursor >= capacity) return VK_STATUS_SOLVE_FAILED;
      values[cursor] = values[e];
      columns[cursor++] = columns[e] + n;
    }
    row_starts[n + r + 1] = static_cast<int>(cursor + 1);
  }
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::solve() {
  if (n == 0) return VK_STATUS_OK;
  VK_KIT_CSR_s matrix;
  matrix.n = 2 * n;
  matrix.row_starts = row_starts.get();
  matrix.columns = columns.get();
  matrix.values = values.get();
  if (vk_kit_sparse_check(matrix) != VK_KIT_OK) return VK_STATUS_SOLVE_FAILED;
  const int result = vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, matrix,
                                                1, rhs.get(), solution.get());
  if (result != VK_KIT_OK) {
    vk_kit_sparse_release(&handle);
    return vk_status_of_kit_result(result);
  }
  for (std::int64_t i = 0; i < point_count; ++i) {
    VS_UV_PIN_POINT_s& r = uv_points[i];
    if (!is_free(r)) continue;
    r.uv = VK_VEC2_s{solution[r.free_index - 1], solution[n + r.free_index - 1]};
    if (!std::isfinite(r.uv.u) || !std::isfinite(r.uv.v)) return VK_STATUS_SOLVE_FAILED;
  }
  return VK_STATUS_OK;
}

VK_VEC2_s VS_FLATTEN_TRIANGLES_c::centre() const {
  // Both pins count whether or not they are base points.
  VK_VEC2_s sum = pin;
  const std::int64_t base = std::min<std::int64_t>(mesh->base_point_count, point_count);
  for (std::int64_t i = 0; i < base; ++i) {
    if (!is_free(uv_points[i])) continue;
    sum.u += uv_points[i].uv.u;
    sum.v += uv_points[i].uv.v;
  }
  const double divisor = static_cast<double>(std::max<std::int64_t>(base, 1));
  return VK_VEC2_s{sum.u / divisor, sum.v / divisor};
}

int VS_FLATTEN_TRIANGLES_c::find_frame(VK_MAT2_s* frame) {
  const int status = hull_frame(frame);
  if (status == VK_STATUS_OK || status == VK_STATUS_NO_MEMORY) return status;
  return principal_axes_frame(frame) == VK_STATUS_OK ? VK_STATUS_OK : VK_STATUS_NOT_AVAILABLE;
}

int VS_FLATTEN_TRIANGLES_c::hull_frame(VK_MAT2_s* frame) {
  std::int64_t m = 0;
  for (std::int64_t i = 0; i < point_count; ++i) {
    const VS_UV_PIN_POINT_s& r = uv_points[i];
    if (r.free_index == VS_UV_PINNED || (is_free(r) && mesh->points.data[i].border_edges > 0)) ++m;
  }
  if (m < 2) return VK_STATUS_NOT_AVAILABLE;
  if (m >= std::numeric_limits<int>::max() / 2) return VK_STATUS_NO_MEMORY;
  if (!vk_reuse_zeroed(&border, &border_room, m) ||
      !vk_reuse_zeroed(&hull, &hull_room, 2 * m + 1))
    return VK_STATUS_NO_MEMORY;
  std::int64_t j = 0;
  for (std::int64_t i = 0; i < point_count; ++i) {
    const VS_UV_PIN_POINT_s& r = uv_points[i];
    if (r.free_index == VS_UV_PINNED || (is_free(r) && mesh->points.data[i].border_edges > 0))
      border[j++] = r.uv;
  }
  std::sort(border.get(), border.get() + m, [](const VK_VEC2_s& a, const VK_VEC2_s& b) {
    return a.u < b.u || (a.u == b.u && a.v < b.v);
  });
  for (std::int64_t i = 0; i < 2 * m + 1; ++i) hull[i] = VS_UV_POLYLINE_POINT_s{};
  const int h = monotone_chain(border.get(), static_cast<int>(m), hull.get());
  const double area = shoelace_area(hull.get(), h);
  if (!(area > 0.0)) return VK_STATUS_NOT_AVAILABLE;

  int weight_count = 0;
  const int status = direction_weights(&weight_count);
  if (status != VK_STATUS_OK) return status;
  VS_UV_FRAME_s best;
  if (vk_uv_min_area_frame(hull.get(), h, area, weights.get(), weight_count, &best) !=
      VK_STATUS_OK)
    return VK_STATUS_NOT_AVAILABLE;
  *frame = VK_MAT2_s{{best.a.u, best.a.v, best.b.u, best.b.v}};
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::principal_axes_frame(VK_MAT2_s* frame) const {
  const VK_VEC2_s c = centre();
  VS_PLANE_FIT_s fit(nullptr);
  fit.centroid[0] = c.u;
  fit.centroid[1] = c.v;
  const std::int64_t base = std::min<std::int64_t>(mesh->base_point_count, point_count);
  for (std::int64_t i = 0; i < base; ++i)
    if (is_free(uv_points[i])) vk_uv_add_scatter_point(&fit, uv_points[i].uv);
  vk_uv_add_scatter_point(&fit, VK_VEC2_s{0.0, 0.0});
  vk_uv_add_scatter_point(&fit, pin);
  double axes[4] = {};
  const int status = vk_uv_principal_axes(&fit, axes);
  if (status != VK_STATUS_OK) return status;
  // The smaller eigenvalue's vector first.
  *frame = VK_MAT2_s{{axes[0], axes[1], axes[2], axes[3]}};
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::direction_weights(int* weight_count) {
  *weight_count = 0;
  if (owner == nullptr || samples == nullptr) return VK_STATUS_OK;
  const double size = owner->size;
  auto weighted = [&](const VS_CURVE_SAMPLE_LIST_s& chain) -> VS_CURVE_CST_PARA_c* {
    VS_CURVE_CST_PARA_c* cst = owner->chain_constraint(chain);
    if (cst == nullptr || cst->interior == 1 || !(cst->length > kWeightedCurveShare * size))
      return nullptr;
    return cst;
  };
  std::int64_t total = 0;
  for (std::uint64_t c = 0; c < samples->count; ++c)
    if (weighted(samples->entries[c]) != nullptr) total += samples->entries[c].count;
  if (total == 0) return VK_STATUS_OK;
  if (total >= std::numeric_limits<int>::max()) return VK_STATUS_NO_MEMORY;
  if (!vk_reuse_zeroed(&weights, &weights_room, total)) return VK_STATUS_NO_MEMORY;
  VS_UV_DIRECTION_WEIGHT_s* w = weights.get();

  int k = 0;
  for (std::uint64_t c = 0; c < samples->count; ++c) {
    const VS_CURVE_SAMPLE_LIST_s& chain = samples->entries[c];
    VS_CURVE_CST_PARA_c* cst = weighted(chain);
    if (cst == nullptr) continue;
    const bool normal_cst = (cst->flags & VK_CST_NORMAL) != 0;
    const double bend = (normal_cst ? kNormalBend : kPlainBend) / size;
    const VS_TOPOLOGY_POINT_s* a = nullptr;
    VK_VEC3_s n_a{0.0, 0.0, 0.0};
    for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr && k < total; s = s->next) {
      if (s->link == nullptr || s->link->state <= 0 || s->link->state > point_count) continue;
      const VS_TOPOLOGY_POINT_s* b = mesh->points.data + (s->link->state - 1);
      if (b->border_edges <= 0) break;
      // A run of samples on one mesh point counts once.
      if (b == a) continue;
      VK_VEC3_s n_b;
      if (normal_cst) {
        double value[3];
        if (cst->evaluate_target(s->t, VK_CST_NORMAL, value) != VK_STATUS_OK) break;
        n_b = VK_VEC3_s{value[0], value[1], value[2]};
      } else if (!fan_normal(b, kNormalTolerance * size, &n_b)) {
        break;
      }
      if (a != nullptr) {
        VK_VEC3_s d;
        vk_sub3(at(b), at(a), &d);
        const double d2 = vk_dot3(d, d);
        if (!(d2 > 0.0)) break;
        const double bend_here = std::max(std::fabs(2.0 * vk_dot3(n_a, d)) / d2,
                                          std::fabs(2.0 * vk_dot3(n_b, d)) / d2);
        if (bend_here > bend) {
          VK_VEC2_s step;
          vk_sub2(uv_points[b - mesh->points.data].uv, uv_points[a - mesh->points.data].uv, &step);
          VK_VEC2_s direction;
          if (!vk_normalize_2d(step, &direction)) break;
          w[k].direction = direction;
          w[k].weight = bend_here / bend;
          ++k;
        }
      }
      a = b;
      n_a = n_b;
    }
  }

  double largest = 0.0, sum = 0.0;
  for (int i = 0; i < k; ++i) {
    largest = std::max(largest, w[i].weight);
    sum += w[i].weight;
  }
  const double share = largest > kSharpBend ? kSharpShare
                       : largest > kClearBend ? kClearShare
                                              : kMildShare;
  const double divisor = std::max(sum, kLargestWeightSpread * largest);
  for (int i = 0; i < k; ++i) w[i].weight = share * w[i].weight / divisor;
  *weight_count = k;
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::apply_frame(const VK_MAT2_s& frame, double* scale) {
  const std::int64_t base = std::min<std::int64_t>(mesh->base_point_count, point_count);
  double lo_u = std::numeric_limits<double>::infinity(), lo_v = lo_u;
  double hi_u = -lo_u, hi_v = -lo_u;
  for (std::int64_t i = 0; i < point_count; ++i) {
    VS_UV_PIN_POINT_s& r = uv_points[i];
    if (!has_uv(r)) continue;
    vk_mat2_mul_vec2(frame, &r.uv);
    if (i >= base) continue;
    lo_u = std::min(lo_u, r.uv.u);
    hi_u = std::max(hi_u, r.uv.u);
    lo_v = std::min(lo_v, r.uv.v);
    hi_v = std::max(hi_v, r.uv.v);
  }
  const double area = (hi_u - lo_u) * (hi_v - lo_v);
  if (!(area >= kSmallestBox) || !std::isfinite(area)) return VK_STATUS_NOT_AVAILABLE;
  *scale = std::sqrt(kFlatArea / area);
  for (std::int64_t i = 0; i < point_count; ++i) {
    VS_UV_PIN_POINT_s& r = uv_points[i];
    if (!has_uv(r)) continue;
    r.uv.u *= *scale;
    r.uv.v *= *scale;
    VS_SURF_POINT_s* source = mesh->points.data[i].source;
    if (source == nullptr) continue;
    source->normal_sum[0] = r.uv.u;
    source->normal_sum[1] = r.uv.v;
  }
  return VK_STATUS_OK;
}

int VS_FLATTEN_TRIANGLES_c::nearest_extra_points(const VK_VEC2_s& c,
                                                 VK_PT_POSITION_s* temporary) const {
  const int level = std::min(mesh->normal_level, VS_FLATTEN_TEMPORARY_POINTS);
  if (level <= 0) return 0;
  // A bounded set ordered by the squared distance: a candidate enters a
  // full set only when strictly nearer than its farthest.
  std::int64_t kept[VS_FLATTEN_TEMPORARY_POINTS];
  double keys[VS_FLATTEN_TEMPORARY_POINTS];
  int m = 0;
  for (std::int64_t i = mesh->base_point_count; i < point_count; ++i) {
    const VS_UV_PIN_POINT_s& r = uv_points[i];
    if (!has_uv(r)) continue;
    const double du = r.uv.u - c.u;
    const double dv = r.uv.v - c.v;
    const double key = du * du + dv * dv;
    if (m == level && !(key < keys[m - 1])) continue;
    int slot = m < level ? m++ : m - 1;
    while (slot > 0 && key < keys[slot - 1]) {
      keys[slot] = keys[slot - 1];
      kept[slot] = kept[slot - 1];
      --slot;
    }
    keys[slot] = key;
    kept[slot] = i;
  }
  for (int j = 0; j < m; ++j) {
    const VS_TOPOLOGY_POINT_s& p = mesh->points.data[kept[j]];
    temporary[j].u = uv_points[kept[j]].uv.u;
    temporary[j].v = uv_points[kept[j]].uv.v;
    temporary[j].x = p.coordinates[0];
    temporary[j].y = p.coordinates[1];
    temporary[j].z = p.coordinates[2];
  }
  return m;
}
