// Tensor-product B-spline surface: record check, build and release, partial
// derivatives by tensor sums of the two directions' basis rows, the knot
// edits of the adaptive solution, and Newton's closest point.
#include "bspline/bsurf.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/aligned_storage.h"
#include "base/scratch_registry.h"

namespace {

// Degrees the interface accepts in each direction.
constexpr int VK_BSURF_MIN_DEGREE = 2;
constexpr int VK_BSURF_MAX_DEGREE = 7;
// Control-point budget of one surface: n_u x n_v must lie in this range.
constexpr std::int64_t VK_BSURF_MIN_POINTS = 9;
constexpr std::int64_t VK_BSURF_MAX_POINTS = 40000;
// The only dimension the interface accepts.
constexpr int VK_BSURF_DIMENSION = 3;
// Multiplicity of the end knots of the kernel's degree-5 layout, which
// knot-range restriction gives the new last knot.
// Control points each inserted knot adds (its multiplicity in the kernel's
// layout).
constexpr int VK_INSERTED_KNOT_MULTIPLICITY = 3;

// The offset is perpendicular to a tangent when the cosine of their angle
// is below this.
constexpr double VK_CLOSEST_POINT_PERPENDICULAR_COS = 1e-7;
// A step whose image in space has at most this squared length moves the
// point by roundoff only.
constexpr double VK_CLOSEST_POINT_TINY_STEP2 = 1e-19;
// The distance may grow by this fraction of the tolerance, and at least by
// the absolute floor, before the iteration counts as diverging: evaluation
// roundoff must not end a converging search.
constexpr double VK_CLOSEST_POINT_GROWTH_FRACTION = 0.1;
constexpr double VK_CLOSEST_POINT_GROWTH_FLOOR = 1e-12;

// Derivative tables of the two directions, shared by every definition.
VK_SCRATCH_BUFFER_s vk_bsurf_scratch_u;
VK_SCRATCH_BUFFER_s vk_bsurf_scratch_v;
const VK_SCRATCH_RELEASE_REGISTRAR vk_bsurf_scratch_registrar(VK_SCRATCH_BSURF_DERIVATIVES,
                                                               vk_bsurf_free_scratch);

std::uint64_t vk_scratch_bytes(int degree) {
  const std::uint64_t row = static_cast<std::uint64_t>(std::max(degree, 0)) + 1;
  return row * row * sizeof(double);
}

// Values of an n_u x n_v net of the given dimension: 0 when a factor is not
// positive, -1 when the byte size would not fit in 64 bits.
std::int64_t vk_net_values(std::int64_t n_u, std::int64_t n_v, std::int64_t dimension) {
  if (n_u <= 0 || n_v <= 0 || dimension <= 0) return 0;
  const std::int64_t points = n_u * n_v;
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() /
                             static_cast<std::int64_t>(sizeof(double));
  if (points > limit / dimension) return -1;
  return points * dimension;
}

double* vk_alloc_net(std::int64_t values) {
  if (values <= 0) return nullptr;
  const std::uint64_t bytes = static_cast<std::uint64_t>(values) * sizeof(double);
  auto* net = static_cast<double*>(vk_aligned_alloc(bytes));
  if (net != nullptr) std::memset(net, 0, bytes);
  return net;
}

bool vk_knots_present(const VK_KNOT_VECTOR_s& kv) { return kv.knots != nullptr; }

// A zeroed net of values doubles in the surface's own block when it has
// room, else in a new one that replaces it: false, nothing changed, when
// that cannot be made.
bool vk_zeroed_net_room(VK_BSURF_s* surface, std::int64_t values) {
  if (surface->control_net != nullptr && values <= surface->net_room) {
    std::memset(surface->control_net, 0, static_cast<std::size_t>(values) * sizeof(double));
    return true;
  }
  double* net = vk_alloc_net(values);
  if (net == nullptr) return false;
  vk_aligned_free(surface->control_net);
  surface->control_net = net;
  surface->net_room = values;
  return true;
}

void vk_release_knots(VK_KNOT_VECTOR_s* kv) {
  if (kv->distinct_knots != nullptr) vk_knot_vector_release(kv);
  *kv = VK_KNOT_VECTOR_s{};
}

// Span of a parameter already known to be a number; the snap goes to *t.
// 0 when t lies outside the domain.
int vk_surface_span(const VK_KNOT_VECTOR_s& kv, double* t) {
  const int span = vk_knot_find_span(kv, t);
  if (span < kv.degree || span >= kv.count || span == 0) return 0;
  return span;
}

// Scratch for a definition's degrees; a no-op once grown.
bool vk_scratch_ready(int p_u, int p_v) {
  return vk_bsurf_scratch_u.capacity >= vk_scratch_bytes(p_u) &&
         vk_bsurf_scratch_v.capacity >= vk_scratch_bytes(p_v);
}


VK_VEC3_s vk_offset(const VK_VEC3_s& s, const VK_VEC3_s& target) {
  VK_VEC3_s d;
  vk_sub3(s, target, &d);
  return d;
}

// Newton step for the minimum of |d|^2 / 2 with the full Hessian, the d.S''
// terms included (the NURBS Book, 6.1).  False when the system is singular.
bool vk_closest_point_newton_step(const VK_VEC3_s derivatives[6], const VK_VEC3_s& d,
                                  VK_VEC2_s* step) {
  const VK_VEC3_s& Su = derivatives[1];
  const VK_VEC3_s& Suu = derivatives[2];
  const VK_VEC3_s& Sv = derivatives[3];
  const VK_VEC3_s& Suv = derivatives[4];
  const VK_VEC3_s& Svv = derivatives[5];
  const double off_diagonal = vk_dot3(Su, Sv) + vk_dot3(d, Suv);
  const VK_MAT2_s hessian = {{vk_dot3(Su, Su) + vk_dot3(d, Suu), off_diagonal, off_diagonal,
                              vk_dot3(Sv, Sv) + vk_dot3(d, Svv)}};
  const VK_VEC2_s gradient = {-vk_dot3(Su, d), -vk_dot3(Sv, d)};
  return vk_solve_sym2x2(hessian, gradient, step);
}

// The whole step is taken and only clamped: no line search, no damping.
void vk_clamp_into_domain(const VK_UV_BOX_s& domain, VK_VEC2_s* uv) {
  if (uv->u < domain.u_min) {
    uv->u = domain.u_min;
  } else if (uv->u > domain.u_max) {
    uv->u = domain.u_max;
  }
  if (uv->v < domain.v_min) {
    uv->v = domain.v_min;
  } else if (uv->v > domain.v_max) {
    uv->v = domain.v_max;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Record checks
// ---------------------------------------------------------------------------

int vk_check_bsurf_counts(int p_u, int n_u, int p_v, int n_v) {
  // Each direction needs a full span of control points; the product alone
  // would let two negative counts through.
  if (n_u < p_u + 1 || n_v < p_v + 1) return VK_STATUS_BAD_SIZE;
  const std::int64_t points = static_cast<std::int64_t>(n_u) * n_v;
  if (points < VK_BSURF_MIN_POINTS || points > VK_BSURF_MAX_POINTS) return VK_STATUS_BAD_SIZE;
  return VK_STATUS_OK;
}

int vk_check_bsurf_data(const VK_BSURF_DATA_s& data) {
  int status = vk_check_knot_block_sizes_later(data.u_degree, data.u_count, data.u_distinct_count,
                                               data.u_knots, data.u_multiplicities, data.u_reserved);
  if (status != VK_STATUS_OK) return status;
  status = vk_check_knot_block_sizes_later(data.v_degree, data.v_count, data.v_distinct_count,
                                           data.v_knots, data.v_multiplicities, data.v_reserved);
  if (status != VK_STATUS_OK) return status;
  if (data.rational != 0 || data.dimension != VK_BSURF_DIMENSION ||
      data.control_points != nullptr) {
    return VK_STATUS_NOT_APPLICABLE;
  }
  if (data.u_degree < VK_BSURF_MIN_DEGREE || data.u_degree > VK_BSURF_MAX_DEGREE) {
    return VK_STATUS_BAD_SIZE;
  }
  if (data.v_degree < VK_BSURF_MIN_DEGREE || data.v_degree > VK_BSURF_MAX_DEGREE) {
    return VK_STATUS_BAD_SIZE;
  }
  return vk_check_bsurf_counts(data.u_degree, data.u_count, data.v_degree, data.v_count);
}

// ---------------------------------------------------------------------------
// Lifecycle
// ---------------------------------------------------------------------------

int vk_bsurf_init(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data) {
  vk_bsurf_init_empty(surface);
  return vk_bsurf_build(surface, data);
}

void vk_bsurf_init_empty(VK_BSURF_s* surface) { *surface = VK_BSURF_s{}; }

int vk_bsurf_build(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data) {
  vk_bsurf_release(surface);
  int status = vk_knot_vector_build(&surface->u_knots, data.u_degree, data.u_count,
                                    data.u_distinct_count, data.u_knots, data.u_multiplicities,
                                    data.u_reserved);
  if (status != VK_STATUS_OK) return status;
  status = vk_knot_vector_build(&surface->v_knots, data.v_degree, data.v_count,
                                data.v_distinct_count, data.v_knots, data.v_multiplicities,
                                data.v_reserved);
  if (status != VK_STATUS_OK) return status;
  surface->rational = data.rational;
  surface->dimension = data.dimension;

  const std::int64_t values = vk_net_values(data.u_count, data.v_count, data.dimension);
  if (values == 0) return VK_STATUS_BAD_SIZE;
  surface->control_net = vk_alloc_net(values);
  if (surface->control_net == nullptr) return VK_STATUS_NO_MEMORY;
  surface->net_room = values;
  return vk_bsurf_reserve_scratch(data.u_degree, data.v_degree);
}

int vk_bsurf_rebuild(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data) {
  int status = vk_knot_vector_rebuild(&surface->u_knots, data.u_degree, data.u_count,
                                      data.u_distinct_count, data.u_knots,
                                      data.u_multiplicities, data.u_reserved);
  if (status == VK_STATUS_OK)
    status = vk_knot_vector_rebuild(&surface->v_knots, data.v_degree, data.v_count,
                                    data.v_distinct_count, data.v_knots, data.v_multiplicities,
                                    data.v_reserved);
  const std::int64_t values = vk_net_values(data.u_count, data.v_count, data.dimension);
  if (status == VK_STATUS_OK && values == 0) status = VK_STATUS_BAD_SIZE;
  if (status == VK_STATUS_OK && !vk_zeroed_net_room(surface, values))
    status = VK_STATUS_NO_MEMORY;
  if (status == VK_STATUS_OK) status = vk_bsurf_reserve_scratch(data.u_degree, data.v_degree);
  if (status != VK_STATUS_OK) {
    vk_bsurf_release(surface);
    return status;
  }
  surface->rational = data.rational;
  surface->dimension = data.dimension;
  return VK_STATUS_OK;
}

int vk_bsurf_reset(VK_BSURF_s* surface, const VK_BSURF_DATA_s& data) {
  vk_bsurf_release(surface);
  return vk_bsurf_build(surface, data);
}

void vk_bsurf_release(VK_BSURF_s* surface) {
  vk_aligned_free(surface->control_net);
  vk_release_knots(&surface->u_knots);
  vk_release_knots(&surface->v_knots);
  vk_bsurf_init_empty(surface);
}

void vk_bsurf_forget(VK_BSURF_s* surface) { vk_bsurf_init_empty(surface); }

void vk_bsurf_get_data(const VK_BSURF_s& surface, VK_BSURF_DATA_s* data) {
  *data = VK_BSURF_DATA_s{};
  const VK_KNOT_VECTOR_s& u = surface.u_knots;
  const VK_KNOT_VECTOR_s& v = surface.v_knots;
  data->u_degree = u.degree;
  data->u_count = u.count;
  data->u_distinct_count = u.distinct_count;
  data->u_knots = u.distinct_knots;
  data->u_multiplicities = u.multiplicities;
  data->u_reserved[0] = u.reserved[0];
  data->u_reserved[1] = u.reserved[1];
  data->v_degree = v.degree;
  data->v_count = v.count;
  data->v_distinct_count = v.distinct_count;
  data->v_knots = v.distinct_knots;
  data->v_multiplicities = v.multiplicities;
  data->v_reserved[0] = v.reserved[0];
  data->v_reserved[1] = v.reserved[1];
  data->rational = surface.rational;
  data->dimension = surface.dimension;
  data->control_points = surface.control_net;
}

bool vk_bsurf_has_definition(const VK_BSURF_s& surface) {
  return vk_knots_present(surface.u_knots) && vk_knots_present(surface.v_knots);
}

void vk_bsurf_domain(const VK_BSURF_s& surface, VK_UV_BOX_s* box) {
  *box = VK_UV_BOX_s{};
  if (!vk_knots_present(surface.u_knots) || !vk_knots_present(surface.v_knots)) return;
  box->u_min = vk_knot_domain_min(surface.u_knots);
  box->v_min = vk_knot_domain_min(surface.v_knots);
  box->u_max = vk_knot_domain_max(surface.u_knots);
  box->v_max = vk_knot_domain_max(surface.v_knots);
  box->empty = 0;
}

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------

namespace {

// A parameter pair snapped onto the domain, and its spans.
struct VK_LOCATION_s {
  double u = 0.0;
  double v = 0.0;
  int span_u = 0;
  int span_v = 0;
};

// The spans of (u, v), each parameter snapped onto the domain within
// roundoff: 0, or VK_STATUS_BAD_CST_PARAMETER for a surface without a
// definition or a parameter outside the domain (NaN included).
int vk_locate(const VK_BSURF_s& surface, const VK_VEC2_s& uv, VK_LOCATION_s* at) {
  if (surface.control_net == nullptr || !vk_knots_present(surface.u_knots) ||
      !vk_knots_present(surface.v_knots)) {
    return VK_STATUS_BAD_CST_PARAMETER;
  }
  at->u = uv.u;
  at->v = uv.v;
  if (!std::isfinite(at->u) || !std::isfinite(at->v)) return VK_STATUS_BAD_CST_PARAMETER;
  at->span_u = vk_surface_span(surface.u_knots, &at->u);
  if (at->span_u == 0) return VK_STATUS_BAD_CST_PARAMETER;
  at->span_v = vk_surface_span(surface.v_knots, &at->v);
  if (at->span_v == 0) return VK_STATUS_BAD_CST_PARAMETER;
  return VK_STATUS_OK;
}

// The sizes of a combination: degrees, coordinates summed, table rows and
// orders, known at run time, or at compile time for the kernel's common
// evaluations, whose loops then unroll.
struct VK_COMBINE_SHAPE_s {
  int p_u, p_v, coordinates, rows_u, rows_v, order_u, order_v;
  std::int64_t dimension;  // the net's stride
};

// The shape the kernel's surfaces have, evaluated unrolled: the common
// degree both ways in three dimensions.
bool vk_common_shape(const VK_BSURF_s& surface) {
  return surface.u_knots.degree == VK_COMMON_DEGREE &&
         surface.v_knots.degree == VK_COMMON_DEGREE && surface.dimension == 3;
}

// Degree P in both directions, three coordinates, every derivative up to
// ORDER, which is at most P.
template <int P, int ORDER>
struct VK_FIXED_COMBINE_SHAPE_s {
  static constexpr int p_u = P, p_v = P, coordinates = 3;
  static constexpr int rows_u = ORDER, rows_v = ORDER, order_u = ORDER, order_v = ORDER;
  static constexpr std::int64_t dimension = 3;
};

// Every derivative of vk_bsurf_evaluate in one pass over the control points:
// each u row's v sums are formed once for all the outputs.  They are the
// sums vk_bsurf_combine forms, added in the same order, so the values are
// identical to combining each derivative alone.  rows_u and rows_v are at
// most the degrees.
// The loops unroll fully on a fixed shape, so that the sums live in
// registers; row k of a derivative table starts at k(p + 1).
template <class Shape>
void vk_bsurf_combine_orders(const Shape& shape, const VK_BSURF_s& surface, int span_u,
                             const double* table_u, int span_v, const double* table_v,
                             VK_VEC3_s* out) {
  const int p_u = shape.p_u;
  const int p_v = shape.p_v;
  const int rows_u = shape.rows_u;
  const int rows_v = shape.rows_v;
  const int order_u = shape.order_u;
  const int order_v = shape.order_v;
  const int coordinates = shape.coordinates;
  const std::int64_t dimension = shape.dimension;
  const std::int64_t n_v = surface.v_knots.count;
  // Only the sums that are read are cleared: the arrays are sized for the
  // highest degree, the common orders use a corner of them.
  double sums[VK_BSURF_MAX_DEGREE + 1][VK_BSURF_MAX_DEGREE + 1][3];  // [k][l][c]
#pragma GCC unroll 4
  for (int k = 0; k <= rows_v; ++k) {
    const int last_l = std::min(rows_u, order_u - k);
#pragma GCC unroll 4
    for (int l = 0; l <= last_l; ++l) sums[k][l][0] = sums[k][l][1] = sums[k][l][2] = 0.0;
  }
#pragma GCC unroll 6
  for (int r = 0; r <= p_u; ++r) {
    const std::int64_t first = (static_cast<std::int64_t>(span_u - p_u + r) * n_v + span_v - p_v);
    const double* row = surface.control_net + first * dimension;
    double row_sums[VK_BSURF_MAX_DEGREE + 1][3];
#pragma GCC unroll 4
    for (int k = 0; k <= rows_v; ++k) row_sums[k][0] = row_sums[k][1] = row_sums[k][2] = 0.0;
#pragma GCC unroll 6
    for (int s = 0; s <= p_v; ++s) {
      const double* point = row + s * dimension;
#pragma GCC unroll 4
      for (int k = 0; k <= rows_v; ++k) {
        const double basis = table_v[k * (p_v + 1) + s];
#pragma GCC unroll 3
        for (int c = 0; c < coordinates; ++c) row_sums[k][c] += basis * point[c];
      }
    }
#pragma GCC unroll 4
    for (int k = 0; k <= rows_v; ++k) {
      const int last_l = std::min(rows_u, order_u - k);
#pragma GCC unroll 4
      for (int l = 0; l <= last_l; ++l) {
        const double basis = table_u[l * (p_u + 1) + r];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) sums[k][l][c] += basis * row_sums[k][c];
      }
    }
  }
  int written = 0;
  for (int k = 0; k <= order_v; ++k) {
    for (int l = 0; l <= order_u - k; ++l) {
      const bool present = l <= rows_u && k <= rows_v;
      out[written++] = present ? VK_VEC3_s{sums[k][l][0], sums[k][l][1], sums[k][l][2]}
                               : VK_VEC3_s{0.0, 0.0, 0.0};
    }
  }
}

// The common shape, with the orders the kernel's searches and measures
// ask for, runs on a fixed shape.
void vk_bsurf_combine_any(const VK_COMBINE_SHAPE_s& shape, const VK_BSURF_s& surface, int span_u,
                          const double* table_u, int span_v, const double* table_v,
                          bool general, VK_VEC3_s* out) {
  constexpr int P = VK_COMMON_DEGREE;
  const bool fixed = !general && vk_common_shape(surface) && shape.order_u == shape.order_v &&
                     shape.rows_u == shape.order_u && shape.rows_v == shape.order_v;
  if (fixed && shape.order_u == 0)
    return vk_bsurf_combine_orders(VK_FIXED_COMBINE_SHAPE_s<P, 0>{}, surface, span_u, table_u,
                                   span_v, table_v, out);
  if (fixed && shape.order_u == 1)
    return vk_bsurf_combine_orders(VK_FIXED_COMBINE_SHAPE_s<P, 1>{}, surface, span_u, table_u,
                                   span_v, table_v, out);
  if (fixed && shape.order_u == 2)
    return vk_bsurf_combine_orders(VK_FIXED_COMBINE_SHAPE_s<P, 2>{}, surface, span_u, table_u,
                                   span_v, table_v, out);
  vk_bsurf_combine_orders(shape, surface, span_u, table_u, span_v, table_v, out);
}

int vk_bsurf_evaluate_with(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u,
                           int order_v, bool general, VK_VEC3_s* out);

}  // namespace

// Rows l of the u table and k of the v table give d^(l+k) S / du^l dv^k
// (the NURBS Book, A3.6).  Orders above a degree are zero and are written as
// such without touching the tables, which hold degree + 1 rows.
int vk_bsurf_evaluate(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u, int order_v,
                      VK_VEC3_s* out) {
  return vk_bsurf_evaluate_with(surface, uv, order_u, order_v, false, out);
}

int vk_bsurf_evaluate_general(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u,
                              int order_v, VK_VEC3_s* out) {
  return vk_bsurf_evaluate_with(surface, uv, order_u, order_v, true, out);
}

namespace {

int vk_bsurf_evaluate_with(const VK_BSURF_s& surface, const VK_VEC2_s& uv, int order_u,
                           int order_v, bool general, VK_VEC3_s* out) {
  const VK_KNOT_VECTOR_s& ku = surface.u_knots;
  const VK_KNOT_VECTOR_s& kv = surface.v_knots;
  VK_LOCATION_s at;
  const int located = vk_locate(surface, uv, &at);
  if (located != VK_STATUS_OK) return located;
  const double u = at.u;
  const double v = at.v;
  const int span_u = at.span_u;
  const int span_v = at.span_v;

  if (!vk_scratch_ready(ku.degree, kv.degree) &&
      vk_bsurf_reserve_scratch(ku.degree, kv.degree) != VK_STATUS_OK) {
    return VK_STATUS_NO_MEMORY;
  }
  auto* table_u = static_cast<double*>(vk_bsurf_scratch_u.data);
  auto* table_v = static_cast<double*>(vk_bsurf_scratch_v.data);
  const int rows_u = std::clamp(order_u, 0, ku.degree);
  const int rows_v = std::clamp(order_v, 0, kv.degree);
  if (general) {
    vk_knot_basis_derivatives_general(ku, span_u, u, rows_u, table_u);
    vk_knot_basis_derivatives_general(kv, span_v, v, rows_v, table_v);
  } else {
    vk_knot_basis_derivatives(ku, span_u, u, rows_u, table_u);
    vk_knot_basis_derivatives(kv, span_v, v, rows_v, table_v);
  }
  const VK_COMBINE_SHAPE_s shape{ku.degree, kv.degree, std::min(surface.dimension, 3),
                                 rows_u,    rows_v,    order_u,
                                 order_v,   surface.dimension};
  vk_bsurf_combine_any(shape, surface, span_u, table_u, span_v, table_v, general, out);
  return VK_STATUS_OK;
}

}  // namespace

// The v index runs fastest in the net, so the inner sum walks one
// contiguous run of p_v + 1 control points per u row.
void vk_bsurf_combine(const VK_BSURF_s& surface, int span_u, const double* basis_u, int span_v,
                      const double* basis_v, VK_VEC3_s* out) {
  const int p_u = surface.u_knots.degree;
  const int p_v = surface.v_knots.degree;
  const std::int64_t n_v = surface.v_knots.count;
  const std::int64_t dimension = surface.dimension;
  const int coordinates = std::min(surface.dimension, 3);
  double sum[3] = {0.0, 0.0, 0.0};
  for (int r = 0; r <= p_u; ++r) {
    const std::int64_t first = (static_cast<std::int64_t>(span_u - p_u + r) * n_v + span_v - p_v);
    const double* row = surface.control_net + first * dimension;
    double row_sum[3] = {0.0, 0.0, 0.0};
    for (int s = 0; s <= p_v; ++s) {
      const double* point = row + s * dimension;
      for (int c = 0; c < coordinates; ++c) row_sum[c] += basis_v[s] * point[c];
    }
    for (int c = 0; c < 3; ++c) sum[c] += basis_u[r] * row_sum[c];
  }
  *out = {sum[0], sum[1], sum[2]};
}

// ---------------------------------------------------------------------------
// Edits
// ---------------------------------------------------------------------------

void vk_bsurf_scale(VK_BSURF_s* surface, double factor_u, double factor_v) {
  vk_knot_scale(&surface->u_knots, factor_u);
  vk_knot_scale(&surface->v_knots, factor_v);
}

// A restricted knot vector may give its new last knot the kernel layout's
// end multiplicity and so gain control points.  The net is grown for that
// before any knot moves, so a failed allocation changes nothing and the
// counts never outrun the net.
int vk_bsurf_restrict(VK_BSURF_s* surface, const VK_UV_BOX_s& box) {
  if (!vk_bsurf_has_definition(*surface)) return VK_STATUS_GEOMETRY_FAILED;
  // Restriction never adds control points, so the net keeps its storage.
  const int status = vk_knot_restrict_range(&surface->u_knots, box.u_min, box.u_max);
  if (status != VK_STATUS_OK) return status;
  return vk_knot_restrict_range(&surface->v_knots, box.v_min, box.v_max);
}

int vk_bsurf_insert_knots(VK_BSURF_s* surface, int k_u, const double* new_u_knots, int k_v,
                          const double* new_v_knots) {
  k_u = std::max(k_u, 0);
  k_v = std::max(k_v, 0);
  if (k_u == 0 && k_v == 0) return VK_STATUS_OK;
  if (!vk_knots_present(surface->u_knots) || !vk_knots_present(surface->v_knots)) {
    return VK_STATUS_GEOMETRY_FAILED;
  }
  const std::int64_t values = vk_net_values(
      static_cast<std::int64_t>(surface->u_knots.count) + VK_INSERTED_KNOT_MULTIPLICITY * k_u,
      static_cast<std::int64_t>(surface->v_knots.count) + VK_INSERTED_KNOT_MULTIPLICITY * k_v,
      surface->dimension);
  // A net block with room is kept; else the new one is made before any knot
  // moves.
  const bool room = surface->control_net != nullptr && values <= surface->net_room;
  VK_ALIGNED_ARRAY_t<double> net(room ? nullptr : vk_alloc_net(values));
  if (!room && net == nullptr) return VK_STATUS_NO_MEMORY;

  if (k_u > 0) {
    const int status = vk_knot_insert(&surface->u_knots, k_u, new_u_knots);
    if (status != VK_STATUS_OK) return status;
  }
  // The old values are laid out for the old counts and mean nothing in the
  // new net: the surface is solved again.
  if (room) {
    std::memset(surface->control_net, 0, static_cast<std::size_t>(values) * sizeof(double));
  } else {
    vk_aligned_free(surface->control_net);
    surface->control_net = net.release();
    surface->net_room = values;
  }
  if (k_v > 0) return vk_knot_insert(&surface->v_knots, k_v, new_v_knots);
  return VK_STATUS_OK;
}

void vk_bsurf_store_solution(VK_BSURF_s* surface, const double* solution, std::int64_t stride) {
  if (surface->control_net == nullptr) return;
  const std::int64_t points =
      static_cast<std::int64_t>(surface->u_knots.count) * surface->v_knots.count;
  const std::int64_t dimension = surface->dimension;
  const double* x = solution;
  const double* y = solution + stride;
  const double* z = solution + 2 * stride;
  for (std::int64_t k = 0; k < points; ++k) {
    double* point = surface->control_net + k * dimension;
    point[0] = x[k];
    point[1] = y[k];
    point[2] = z[k];
  }
}

// ---------------------------------------------------------------------------
// Closest point
// ---------------------------------------------------------------------------

bool vk_closest_point_converged(const VK_VEC3_s& d, double distance, const VK_VEC3_s& Su,
                                const VK_VEC3_s& Sv, double tol) {
  if (distance <= tol) return true;
  // Written as quotients so that a zero tangent or a NaN fails the test.
  const double cos_u = std::abs(vk_dot3(Su, d)) / (vk_length3(Su) * distance);
  const double cos_v = std::abs(vk_dot3(Sv, d)) / (vk_length3(Sv) * distance);
  return cos_u <= VK_CLOSEST_POINT_PERPENDICULAR_COS &&
         cos_v <= VK_CLOSEST_POINT_PERPENDICULAR_COS;
}

bool vk_closest_point_step_tiny(const VK_VEC2_s& step, const VK_VEC3_s& Su, const VK_VEC3_s& Sv) {
  const VK_VEC3_s moved = {step.u * Su.x + step.v * Sv.x, step.u * Su.y + step.v * Sv.y,
                           step.u * Su.z + step.v * Sv.z};
  return vk_dot3(moved, moved) <= VK_CLOSEST_POINT_TINY_STEP2;
}

namespace {

// A search's point in two steps: S, Su and Sv first, the second derivatives
// only when a Newton step needs them (the last point of a search never
// does).  On the common shape (degree 5 both ways, three dimensions) the
// second step reuses the first's basis tables and row sums; every value is
// summed as vk_bsurf_evaluate sums it, so the steps give its values bit for
// bit.  Other shapes evaluate everything in the first step.
class VK_SEARCH_POINT_c {
  // Two doubles operated on lane by lane, each lane exactly as a double.
  typedef double VK_PAIR_t __attribute__((vector_size(16)));

 public:
  VK_SEARCH_POINT_c(const VK_BSURF_s& surface, bool general)
      : surface_(surface), general_(general), fixed_(!general && vk_common_shape(surface)) {}

  // Fills derivatives[0], [1] and [3] (S, Su, Sv) in vk_bsurf_evaluate's
  // order-2 layout; its status.
  int first(const VK_VEC2_s& uv, VK_VEC3_s derivatives[6]) {
    if (!fixed_) return vk_bsurf_evaluate_with(surface_, uv, 2, 2, general_, derivatives);
    VK_LOCATION_s at;
    const int located = vk_locate(surface_, uv, &at);
    if (located != VK_STATUS_OK) return located;
    const int span_u = at.span_u;
    const int span_v = at.span_v;
    vk_knot_basis_derivatives(surface_.u_knots, span_u, at.u, 2, table_u_);
    vk_knot_basis_derivatives(surface_.v_knots, span_v, at.v, 2, table_v_);
    const std::int64_t n_v = surface_.v_knots.count;
    // Two lanes carry the v orders 0 and 1 (and then S beside Sv) through
    // the same operations the scalar sums make, each lane in their order.
    VK_PAIR_t v_basis[P + 1];
#pragma GCC unroll 6
    for (int s = 0; s <= P; ++s) v_basis[s] = VK_PAIR_t{table_v_[s], table_v_[(P + 1) + s]};
    VK_PAIR_t s_sv[3] = {};  // (S, Sv) per coordinate
    double su[3] = {0.0, 0.0, 0.0};
#pragma GCC unroll 6
    for (int r = 0; r <= P; ++r) {
      rows_[r] = surface_.control_net + 3 * ((span_u - P + r) * n_v + span_v - P);
      VK_PAIR_t(&row)[3] = row_pairs_[r];  // (v order 0, v order 1) per coordinate
      row[0] = row[1] = row[2] = VK_PAIR_t{0.0, 0.0};
#pragma GCC unroll 6
      for (int s = 0; s <= P; ++s) {
        const double* point = rows_[r] + 3 * s;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) row[c] += v_basis[s] * VK_PAIR_t{point[c], point[c]};
      }
      const VK_PAIR_t u_value{table_u_[r], table_u_[r]};
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        s_sv[c] += u_value * row[c];
        su[c] += table_u_[(P + 1) + r] * row[c][0];
      }
    }
    derivatives[0] = {s_sv[0][0], s_sv[1][0], s_sv[2][0]};
    derivatives[1] = {su[0], su[1], su[2]};
    derivatives[3] = {s_sv[0][1], s_sv[1][1], s_sv[2][1]};
    return VK_STATUS_OK;
  }

  // Fills derivatives[2], [4] and [5] (Suu, Suv, Svv) at the first step's
  // point.
  void second(VK_VEC3_s derivatives[6]) {
    if (!fixed_) return;
    VK_PAIR_t uu_uv[3] = {};  // (Suu, Suv) per coordinate
    double vv[3] = {0.0, 0.0, 0.0};
#pragma GCC unroll 6
    for (int r = 0; r <= P; ++r) {
      double second_v[3] = {0.0, 0.0, 0.0};
#pragma GCC unroll 6
      for (int s = 0; s <= P; ++s) {
        const double* point = rows_[r] + 3 * s;
        const double basis = table_v_[2 * (P + 1) + s];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) second_v[c] += basis * point[c];
      }
      const VK_PAIR_t u_values{table_u_[2 * (P + 1) + r], table_u_[(P + 1) + r]};
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) {
        uu_uv[c] += u_values * row_pairs_[r][c];
        vv[c] += table_u_[r] * second_v[c];
      }
    }
    derivatives[2] = {uu_uv[0][0], uu_uv[1][0], uu_uv[2][0]};
    derivatives[4] = {uu_uv[0][1], uu_uv[1][1], uu_uv[2][1]};
    derivatives[5] = {vv[0], vv[1], vv[2]};
  }

 private:
  static constexpr int P = VK_COMMON_DEGREE;
  const VK_BSURF_s& surface_;
  const bool general_;
  const bool fixed_;
  double table_u_[3 * (P + 1)];
  double table_v_[3 * (P + 1)];
  const double* rows_[P + 1];
  VK_PAIR_t row_pairs_[P + 1][3];  // [r][coordinate]: the v orders 0 and 1
};

// Newton on the squared distance (the NURBS Book, 6.1), clamped into the
// domain.  A distance that grows, or stops being a number, ends the search
// as diverged rather than report a point that is no better than the start.
int vk_closest_point_with(const VK_BSURF_s& surface, VK_VEC2_s start, const VK_VEC3_s& target,
                          double tol, bool general, VK_VEC3_s* start_point, VK_VEC2_s* uv,
                          VK_VEC3_s* point) {
  VK_VEC3_s derivatives[6];
  VK_VEC2_s current = start;
  VK_SEARCH_POINT_c search(surface, general);
  int status = search.first(current, derivatives);
  if (status != VK_STATUS_OK) return status;
  if (start_point != nullptr) *start_point = derivatives[0];
  *uv = current;

  VK_VEC3_s d = vk_offset(derivatives[0], target);
  double f = vk_length3(d);
  if (!std::isfinite(f)) return VK_STATUS_GEOMETRY_FAILED;
  if (vk_closest_point_converged(d, f, derivatives[1], derivatives[3], tol)) {
    *point = derivatives[0];
    return VK_STATUS_OK;
  }

  VK_UV_BOX_s domain;
  vk_bsurf_domain(surface, &domain);
  const double allowed_growth =
      std::max(VK_CLOSEST_POINT_GROWTH_FRACTION * tol, VK_CLOSEST_POINT_GROWTH_FLOOR);
  for (int steps = 0; steps < VK_CLOSEST_POINT_MAX_STEPS; ++steps) {
    VK_VEC2_s step;
    search.second(derivatives);
    if (!vk_closest_point_newton_step(derivatives, d, &step)) return VK_STATUS_GEOMETRY_FAILED;
    current.u += step.u;
    current.v += step.v;
    vk_clamp_into_domain(domain, &current);
    *uv = current;

    status = search.first(current, derivatives);
    if (status != VK_STATUS_OK) return status;
    d = vk_offset(derivatives[0], target);
    const double g = vk_length3(d);
    if (!(g < f + allowed_growth)) return VK_STATUS_GEOMETRY_FAILED;
    f = g;
    if (vk_closest_point_converged(d, f, derivatives[1], derivatives[3], tol) ||
        vk_closest_point_step_tiny(step, derivatives[1], derivatives[3])) {
      break;
    }
  }
  *point = derivatives[0];
  return VK_STATUS_OK;
}

}  // namespace

int vk_bsurf_closest_point(const VK_BSURF_s& surface, VK_VEC2_s start, const VK_VEC3_s& target,
                           double tol, VK_VEC3_s* start_point, VK_VEC2_s* uv, VK_VEC3_s* point) {
  return vk_closest_point_with(surface, start, target, tol, false, start_point, uv, point);
}

int vk_bsurf_closest_point_general(const VK_BSURF_s& surface, VK_VEC2_s start,
                                   const VK_VEC3_s& target, double tol, VK_VEC3_s* start_point,
                                   VK_VEC2_s* uv, VK_VEC3_s* point) {
  return vk_closest_point_with(surface, start, target, tol, true, start_point, uv, point);
}

// ---------------------------------------------------------------------------
// Scratch tables
// ---------------------------------------------------------------------------

int vk_bsurf_reserve_scratch(int p_u, int p_v) {
  const bool grown_u = vk_scratch_reserve(&vk_bsurf_scratch_u, vk_scratch_bytes(p_u));
  const bool grown_v = vk_scratch_reserve(&vk_bsurf_scratch_v, vk_scratch_bytes(p_v));
  return grown_u && grown_v ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

void vk_bsurf_free_scratch() {
  vk_scratch_free(&vk_bsurf_scratch_u);
  vk_scratch_free(&vk_bsurf_scratch_v);
}
