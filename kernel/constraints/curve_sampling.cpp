// The sample store of curve constraints: the initial density law that lays
// a chain of Gauss intervals over the sampled range, its refinement by
// knot-span scores, the collection of nodes, weights and change runs, and
// the per-sample basis records.  Also the constraint's density and
// end-zone laws, which read the owner surface's adaptive settings.
#include "constraints/curve_sampling.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "base/aligned_storage.h"
#include "bspline/quadrature.h"
#include "constraints/curve_constraint.h"
#include "constraints/working_tolerances.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Node counts the tabulated rules give an interval.
constexpr int VK_SAMPLE_ORDER_MIN = 3;
constexpr int VK_SAMPLE_ORDER_MAX = 12;
constexpr int VK_SAMPLE_ORDER_DEFAULT = 7;
// Node counts at the ends of a chain of several intervals: the end
// intervals carry the Radau rules that include the curve's ends, their
// neighbours bridge to the interior's three nodes.
constexpr int VK_END_INTERVAL_ORDER = 7;
constexpr int VK_NEXT_TO_END_ORDER = 4;
constexpr int VK_INTERIOR_ORDER = 3;
// A single interval takes five more nodes while it stays within the
// largest single-interval rule; beyond that it is split.
constexpr int VK_GROWTH_NODES = 5;
constexpr int VK_SINGLE_INTERVAL_MAX = 11;
// The layout law never asks for more nodes than this.  Surfaces carry at
// most tens of thousands of control points, so no curve on them can use a
// denser chain; a larger budget comes from a length or size out of all
// proportion, and laying it out would only exhaust memory.
constexpr double VK_NODE_BUDGET_MAX = 100000.0;
// Breakpoints and interval lengths are compared with this slack.
constexpr double VK_PARAMETER_GAP = 1e-12;
// The refinement scores live in one process-wide buffer of at least this
// many entries.
constexpr std::size_t VK_SCORE_BUFFER_MIN = 65;
// Cap of the end-zone weight: a zone outside the sampled range only holds
// the surface near the curve, it never outweighs the range itself.
constexpr double VK_ZONE_WEIGHT_CAP = 0.00012500000000000003;
constexpr double VK_ZONE_WEIGHT_FACTOR = 0.03;

VK_SCRATCH_BUFFER_s vk_refine_scores;

// The tabulated rule of an interval, read into the caller's arrays at
// once because the tables are shared.
void vk_interval_rule(const VK_CURVE_CST_INTERVAL_s& interval, double* nodes, double* weights) {
  const double* table_nodes = nullptr;
  const double* table_weights = nullptr;
  vk_select_quadrature_table(interval.rule, interval.count, &table_nodes, &table_weights);
  std::memcpy(nodes, table_nodes, sizeof(double) * static_cast<std::size_t>(interval.count));
  std::memcpy(weights, table_weights, sizeof(double) * static_cast<std::size_t>(interval.count));
}

VK_CURVE_CST_INTERVAL_s vk_new_interval(int count, int rule, double a, double b) {
  VK_CURVE_CST_INTERVAL_s interval;
  interval.state = count;
  interval.count = count;
  interval.rule = rule;
  interval.a = a;
  interval.b = b;
  return interval;
}

// Sets an interval's node count; a new interval's state follows it.
void vk_set_count(VK_CURVE_CST_INTERVAL_s* interval, int count) {
  interval->count = count;
  if (interval->state > 0) interval->state = count;
}

// Intervals and node order of the initial chain from the node budget m.
void vk_layout_plan(double L, double R, int m, bool coarse, int* n, int* order) {
  if (L < R) {
    *n = 1;
    if (L < 0.15 * R)
      *order = 3;
    else if (L < 0.4 * R)
      *order = coarse ? 5 : 4;
    else
      *order = coarse ? 6 : 5;
  } else if (m <= VK_SINGLE_INTERVAL_MAX) {
    *n = 1;
    *order = std::max(m, coarse ? 8 : 6);
  } else if (m <= 14) {
    *n = 2;
    *order = 7;
  } else {
    // Beyond the two end intervals every three nodes of budget buy an
    // interior interval of three nodes.
    const int rest = m - 14;
    *order = VK_INTERIOR_ORDER;
    if (rest <= 8)
      *n = (rest + 3) / 4 + 2;
    else
      *n = (rest - 8) / 3 + ((rest - 8) % 3 == 2 ? 1 : 0) + 4;
  }
}

// Step factor of an interval x = (b - a) x density long.
double vk_step_factor(double x) {
  if (x > 1.3225) return 1.472;
  if (x > 1.0) return 1.28 * std::sqrt(x);
  if (x > 0.15) return 1.28 * std::pow(x, 0.05);
  return 1.16416;
}

// The fraction of the knot span at t (span index i) that the curve covers
// on its way to the other end, whose span is other_span.
double vk_covered_fraction(const VK_KNOT_VECTOR_s& kv, int i, double t, int other_span,
                           double t_other) {
  const double width = kv.knots[i + 1] - kv.knots[i];
  if (other_span > i) return (kv.knots[i + 1] - t) / width;
  if (other_span < i) return (t - kv.knots[i]) / width;
  return std::fabs(t_other - t) / width;
}

// Spans of the uv-curve point at t; false when the curve or the knots
// reject it.
bool vk_uv_spans(const VK_CURVE_CST_c& cst, double t, double uv[2], int spans[2]) {
  if (!cst.uv_curve || cst.uv_curve->evaluate_point(t, uv) != VK_STATUS_OK) return false;
  spans[0] = vk_knot_find_span(cst.owner->bsurf.u_knots, &uv[0]);
  spans[1] = vk_knot_find_span(cst.owner->bsurf.v_knots, &uv[1]);
  return spans[0] != 0 && spans[1] != 0;
}

// Refinement score of the interval at position pos: the knot spans it
// crosses, weighted by how long it is against the density, less the nodes
// it has; the chain's end intervals add the covered fractions of their
// end spans.  0 when an end falls outside the curve or the knots.
double vk_interval_score(const VK_CURVE_CST_c& cst,
                         const std::vector<VK_CURVE_CST_INTERVAL_s>& chain, std::size_t pos,
                         double density, double level) {
  const VK_CURVE_CST_INTERVAL_s& interval = chain[pos];
  double uv_a[2];
  double uv_b[2];
  int spans_a[2];
  int spans_b[2];
  if (!vk_uv_spans(cst, interval.a, uv_a, spans_a) || !vk_uv_spans(cst, interval.b, uv_b, spans_b))
    return 0.0;
  const bool first = pos == 0;
  const bool last = pos + 1 == chain.size();
  double f = vk_step_factor((interval.b - interval.a) * density);
  if (first || last) f *= 1.15;
  const int crossed = std::abs(spans_b[0] - spans_a[0]) + std::abs(spans_b[1] - spans_a[1]);
  double score = f * level * crossed - interval.count;
  const VK_KNOT_VECTOR_s* kv[2] = {&cst.owner->bsurf.u_knots, &cst.owner->bsurf.v_knots};
  // End terms: how much of the end's span the curve covers.
  constexpr double VK_END_TERM_FACTOR = 2.95;
  if (first) {
    double phi = 0.0;
    for (int k = 0; k < 2; ++k)
      phi += vk_covered_fraction(*kv[k], spans_a[k], uv_a[k], spans_b[k], uv_b[k]);
    score += phi * f * VK_END_TERM_FACTOR;
  }
  const bool single_shared = chain.size() == 1 && crossed == 0;
  if (last && !single_shared) {
    double phi = 0.0;
    for (int k = 0; k < 2; ++k) {
      // A single interval counted the shared span at its start already.
      if (first && spans_a[k] == spans_b[k]) continue;
      phi += vk_covered_fraction(*kv[k], spans_b[k], uv_b[k], spans_a[k], uv_a[k]);
    }
    score += phi * f * VK_END_TERM_FACTOR;
  }
  return score;
}

// Frees an aligned array and nulls it.
template <typename T>
void vk_free_array(T** array) {
  vk_aligned_free(*array);
  *array = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

int vk_gauss_order(int n) {
  return n >= VK_SAMPLE_ORDER_MIN && n <= VK_SAMPLE_ORDER_MAX ? n : VK_SAMPLE_ORDER_DEFAULT;
}

bool vk_sample_basis_alloc(int records, int derivative_order, const VK_KNOT_VECTOR_s& u,
                           const VK_KNOT_VECTOR_s& v, std::int32_t capacities[3],
                           VK_SAMPLE_BASIS_s** block) {
  const auto fail = [&]() {
    vk_aligned_free(*block);
    *block = nullptr;
    capacities[0] = capacities[1] = capacities[2] = 0;
    return false;
  };
  if (records < 0 || derivative_order < 0 || u.degree < 0 || v.degree < 0) return fail();
  const std::int64_t rows = static_cast<std::int64_t>(derivative_order) + 1;
  const std::int64_t u_size = (static_cast<std::int64_t>(u.degree) + 1) * rows;
  const std::int64_t v_size = (static_cast<std::int64_t>(v.degree) + 1) * rows;
  if (records == 0 && *block == nullptr) return true;
  // Grow-only: a new block keeps at least every capacity the old one had.
  const std::int64_t r = std::max<std::int64_t>(records, capacities[0]);
  const std::int64_t cu = std::max<std::int64_t>(u_size, capacities[1]);
  const std::int64_t cv = std::max<std::int64_t>(v_size, capacities[2]);
  // Records, then the u tables, then the v tables, each table at its
  // capacity's stride.
  constexpr std::int64_t VK_BLOCK_MAX = std::numeric_limits<std::int32_t>::max();
  if (r > VK_BLOCK_MAX || cu > VK_BLOCK_MAX || cv > VK_BLOCK_MAX || cu * r > VK_BLOCK_MAX ||
      cv * r > VK_BLOCK_MAX)
    return fail();
  const std::int64_t sizes[3] = {r * static_cast<std::int64_t>(sizeof(VK_SAMPLE_BASIS_s)),
                                 r * cu * static_cast<std::int64_t>(sizeof(double)),
                                 r * cv * static_cast<std::int64_t>(sizeof(double))};
  // A block that holds all three keeps its table pointers: nothing else
  // writes them.
  if (*block != nullptr && capacities[0] == r && capacities[1] == cu && capacities[2] == cv)
    return true;
  vk_aligned_free(*block);
  void* parts[3];
  *block = static_cast<VK_SAMPLE_BASIS_s*>(vk_alloc_aligned_arrays(3, sizes, parts));
  if (*block == nullptr) return fail();
  capacities[0] = static_cast<std::int32_t>(r);
  capacities[1] = static_cast<std::int32_t>(cu);
  capacities[2] = static_cast<std::int32_t>(cv);
  auto* u_tables = static_cast<double*>(parts[1]);
  auto* v_tables = static_cast<double*>(parts[2]);
  // Every record the block holds gets its tables, requested or not.
  for (std::int64_t i = 0; i < r; ++i) {
    (*block)[i].u_table = u_tables + i * cu;
    (*block)[i].v_table = v_tables + i * cv;
  }
  return true;
}

int vk_fill_sample_basis(const VK_KNOT_VECTOR_s& u_knots, const VK_KNOT_VECTOR_s& v_knots,
                         int derivative_order, VK_VEC2_s uv, VK_VEC2_s direction,
                         VK_SAMPLE_BASIS_s* record) {
  record->u_span = vk_knot_find_span(u_knots, &uv.u);
  record->v_span = vk_knot_find_span(v_knots, &uv.v);
  if (record->u_span == 0 || record->v_span == 0) return VK_STATUS_BAD_CST_PARAMETER;
  if (derivative_order > 0) {
    vk_knot_basis_derivatives(u_knots, record->u_span, uv.u, derivative_order, record->u_table);
    vk_knot_basis_derivatives(v_knots, record->v_span, uv.v, derivative_order, record->v_table);
  } else {
    vk_knot_basis(u_knots, record->u_span, uv.u, record->u_table);
    vk_knot_basis(v_knots, record->v_span, uv.v, record->v_table);
  }
  record->u = uv.u;
  record->v = uv.v;
  record->du = direction.u;
  record->dv = direction.v;
  return VK_STATUS_OK;
}

void vk_buffer_free_uv(VK_UV_WORK_BUFFER_s* buffer) {
  delete[] buffer->items;
  buffer->items = nullptr;
  buffer->count = 0;
  buffer->capacity = 0;
}

bool vk_buffer_reserve_uv(VK_UV_WORK_BUFFER_s* buffer, std::size_t n) {
  if (n <= static_cast<std::uint64_t>(buffer->capacity)) {
    buffer->count = 0;
    return true;
  }
  vk_buffer_free_uv(buffer);
  // Counts are kept in 64 bits signed; larger requests cannot be met.
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()) / sizeof(VK_VEC2_s))
    return false;
  buffer->items = new (std::nothrow) VK_VEC2_s[n];
  if (buffer->items == nullptr) return false;
  buffer->capacity = static_cast<std::int64_t>(n);
  return true;
}

void vk_curve_sampling_free_scratch() { vk_scratch_free(&vk_refine_scores); }

std::size_t vk_curve_sampling_scratch_capacity() {
  return static_cast<std::size_t>(vk_refine_scores.capacity / sizeof(double));
}

// ---------------------------------------------------------------------------
// Density laws of the constraint
// ---------------------------------------------------------------------------

double vk_curve_reference_length(const VK_CURVE_CST_c& cst) {
  const double reference = 0.017 * cst.owner->size;
  const VK_CURVE_OWNER_VIEW_s view = cst.owner->curve_owner_view();
  if (!view.advanced || view.tolerances == nullptr) return reference;
  return std::min(reference, 8000.0 * view.tightest_tolerance());
}

double VK_CURVE_CST_c::density_factor(bool coarse, int has_normal) const {
  const VK_CURVE_OWNER_VIEW_s view = owner->curve_owner_view();
  if (!view.advanced || has_normal != 0 || view.tolerances == nullptr) return 1.0;
  const double r = (coarse ? 0.00025 : 9e-5) * owner->size / view.tolerances[VK_TOL_POSITION_0];
  // 0.71 is the cube root of 0.357911: the law is continuous there.
  if (r > 1.0) return 1.0;
  if (!(r >= 0.357911)) return 0.71;
  return std::cbrt(r);
}

int VK_CURVE_CST_c::piece_order(double x, bool single) const {
  const double R = vk_curve_reference_length(*this);
  if (!(x > R)) {
    if (x < 0.15 * R) return 3;
    if (x < 0.4 * R) return 4;
    return 5;
  }
  const double order = x / (0.85 * owner->size) * owner->curve_weight_scale * 55.0 +
                       (single ? 2.6 : 1.5);
  // Callers cap the order at 12; the bound only keeps the conversion defined.
  constexpr double VK_ORDER_BOUND = 1e6;
  if (!(order >= 6.0)) return 6;
  if (!(order < VK_ORDER_BOUND)) return static_cast<int>(VK_ORDER_BOUND);
  return static_cast<int>(order);
}

void VK_CURVE_CST_c::piece_length(double a, double b, int* count, double* piece) const {
  if (!(a < b)) {
    *piece = 0.0;
    return;
  }
  *piece = density_factor(false, 0) * length * (b - a) / (interval[1] - interval[0]);
  // A piece too short to count has no length either: the enforcement makes
  // an end segment exactly for the pieces counted here.
  if (*piece > 0.03 * vk_curve_reference_length(*this)) {
    ++*count;
  } else {
    *piece = 0.0;
  }
}

void VK_CURVE_CST_c::release_samples() { samples.release_samples(); }

// ---------------------------------------------------------------------------
// Steps of the initial layout
// ---------------------------------------------------------------------------

namespace {

// Coarse stages sample with the plain weight, this much denser.
constexpr double VK_COARSE_DENSITY = 1.35;
// Outside them the curve weight scale counts by its fourth root, never
// below 0.9, which is the fourth root of 0.6561: the law is continuous there.
constexpr double VK_WEIGHT_ROOT_FROM = 0.6561;
constexpr double VK_WEIGHT_DENSITY_MIN = 0.9;
constexpr double VK_WEIGHT_DENSITY_ROOT = 0.25;
// Quad-sided surfaces sample denser, loose tolerance classes sparser.
constexpr double VK_QUAD_DENSITY = 1.15;
constexpr double VK_LOOSE_CLASS_DENSITY = 0.65;
// A class tolerance tight against this share of the size raises the
// density by the cube root of the ratio, up to the cap.
constexpr double VK_CLASS_SIZE_SHARE_COARSE = 1.5e-5;
constexpr double VK_CLASS_SIZE_SHARE = 5.9e-6;
constexpr double VK_CLASS_DENSITY_CAP_COARSE = 2.6;
constexpr double VK_CLASS_DENSITY_CAP = 2.1;
// A cube root this close to 1 is 1: the constraint's own factor applies.
constexpr double VK_CLASS_DENSITY_ONE = 1.000000000001;
// The budget: 51 nodes along 0.85 of the size at unit density.
constexpr double VK_BUDGET_LENGTH_SHARE = 0.85;
constexpr double VK_BUDGET_NODES = 51.0;
// Room for the breakpoints a new layout honours, growing with the share
// of them kept after thinning (a fixed share above 0.6), at least 2.5.
constexpr double VK_BREAKPOINT_KEPT_HIGH = 0.6;
constexpr double VK_BREAKPOINT_SHARE_HIGH = 0.3;
constexpr double VK_BREAKPOINT_SHARE_DIVISOR = 2.0;
constexpr double VK_BREAKPOINT_ROOM_MIN = 2.5;
constexpr double VK_BREAKPOINT_DENSITY_SHARE = 0.1;
// The budget rounds to nearest, plus the nodes the end rules add.
constexpr double VK_BUDGET_ROUNDING = 0.5;
constexpr double VK_BUDGET_END_NODES_COARSE = 4.6;
constexpr double VK_BUDGET_END_NODES = 3.2;

}  // namespace

void vk_class_density(const VK_CURVE_CST_c& cst, double tau, double S, bool coarse, int has_normal,
                      double* c, double* d) {
  const double r = (coarse ? VK_CLASS_SIZE_SHARE_COARSE : VK_CLASS_SIZE_SHARE) * S / tau;
  if (r > 1.0) {
    *d = std::cbrt(r);
    const double cap = coarse ? VK_CLASS_DENSITY_CAP_COARSE : VK_CLASS_DENSITY_CAP;
    if (*d > cap) {
      *d = cap;
      *c = 1.0;
    } else {
      *c = *d < VK_CLASS_DENSITY_ONE ? cst.density_factor(coarse, has_normal) : 1.0;
    }
  } else {
    *d = 1.0;
    *c = cst.density_factor(coarse, has_normal);
  }
}

VK_CURVE_DENSITY_s vk_curve_density(const VK_CURVE_CST_c& cst, const VK_CURVE_OWNER_VIEW_s& view,
                                    double S, double w, int has_normal) {
  VK_CURVE_DENSITY_s f;
  f.a = w;
  if (!view.advanced || view.tolerances == nullptr) {
    f.e = cst.relative_work_length(0);
    return f;
  }
  f.coarse = view.coarse_stage();
  if (f.coarse) {
    f.a = 1.0;
    f.b = VK_COARSE_DENSITY;
  } else {
    f.a = w <= VK_WEIGHT_ROOT_FROM ? VK_WEIGHT_DENSITY_MIN : std::pow(w, VK_WEIGHT_DENSITY_ROOT);
  }
  if (view.quad_sided) f.b *= VK_QUAD_DENSITY;
  const int k = cst.tolerance_class();
  if (k == 0 || k == 1) {
    const double tau = has_normal ? view.tolerances[VK_TOL_NORMAL_CURVE_0 + k]
                                  : view.tolerances[VK_TOL_POSITION_0 + k];
    vk_class_density(cst, tau, S, f.coarse, has_normal, &f.c, &f.d);
  } else {
    f.b *= VK_LOOSE_CLASS_DENSITY;
    f.d = 1.0;
    f.c = cst.density_factor(f.coarse, has_normal);
  }
  f.e = f.coarse ? 1.0 : cst.relative_work_length(0);
  return f;
}

bool vk_node_budget(const VK_CURVE_DENSITY_s& f, double L, double S, std::int32_t g, std::int32_t G,
                    int* m) {
  double h = f.e * L / (VK_BUDGET_LENGTH_SHARE * S) * VK_BUDGET_NODES * f.a * f.b * f.d * f.c;
  if (g > 0 && G > 0) {
    const double ratio = static_cast<double>(g) / G;
    const double q = ratio > VK_BREAKPOINT_KEPT_HIGH ? VK_BREAKPOINT_SHARE_HIGH
                                                     : ratio / VK_BREAKPOINT_SHARE_DIVISOR;
    h += std::max(VK_BREAKPOINT_ROOM_MIN,
                  1.0 + h * std::max(VK_BREAKPOINT_DENSITY_SHARE * f.c, f.c * f.c * q));
  }
  const double budget =
      h + VK_BUDGET_ROUNDING + (f.coarse ? VK_BUDGET_END_NODES_COARSE : VK_BUDGET_END_NODES * f.a);
  if (!(h >= 0.0) || !(budget >= 0.0 && budget <= VK_NODE_BUDGET_MAX)) return false;
  *m = static_cast<int>(budget);
  return true;
}

double vk_lay_equal_intervals(const double range[2], int n, int count,
                              std::vector<VK_CURVE_CST_INTERVAL_s>* chain) {
  const double nominal = (range[1] - range[0]) / n;
  for (int i = 0; i < n; ++i) {
    const double start = range[0] + i * nominal;
    const double end = i + 1 == n ? range[1] : range[0] + (i + 1) * nominal;
    chain->push_back(vk_new_interval(count, VK_QUADRATURE_GAUSS_LEGENDRE, start, end));
  }
  return nominal;
}

void vk_set_end_rules(std::vector<VK_CURVE_CST_INTERVAL_s>* chain) {
  const std::size_t n = chain->size();
  if (n == 1) {
    (*chain)[0].rule = VK_QUADRATURE_GAUSS_LOBATTO;
    return;
  }
  VK_CURVE_CST_INTERVAL_s& first = chain->front();
  VK_CURVE_CST_INTERVAL_s& last = chain->back();
  first.rule = VK_QUADRATURE_GAUSS_RADAU_LEFT;
  last.rule = VK_QUADRATURE_GAUSS_RADAU_RIGHT;
  vk_set_count(&first, VK_END_INTERVAL_ORDER);
  vk_set_count(&last, VK_END_INTERVAL_ORDER);
  if (n > 2) {
    vk_set_count(&(*chain)[1], VK_NEXT_TO_END_ORDER);
    vk_set_count(&(*chain)[n - 2], VK_NEXT_TO_END_ORDER);
  }
}

void vk_make_end_zone(const VK_CURVE_CST_c& cst, double za, double zb,
                      VK_CURVE_CST_INTERVAL_s* zone) {
  int counted = 0;
  double piece = 0.0;
  cst.piece_length(za, zb, &counted, &piece);
  if (counted == 0) return;
  const int nodes = vk_gauss_order(std::min(cst.piece_order(piece, false), VK_SAMPLE_ORDER_MAX));
  *zone = vk_new_interval(nodes, VK_QUADRATURE_GAUSS_LEGENDRE, za, zb);
}

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------

VK_CURVE_CST_SAMPLING_c::~VK_CURVE_CST_SAMPLING_c() { clear(); }

void VK_CURVE_CST_SAMPLING_c::sampled_range(double range[2]) const {
  if (owner_ == nullptr) {
    range[0] = range[1] = 0.0;
    return;
  }
  const VK_CURVE_OWNER_VIEW_s view = owner_->owner->curve_owner_view();
  const bool working = view.advanced && !view.coarse_stage();
  const double* source = working ? owner_->work_intervals[0] : owner_->interval;
  range[0] = source[0];
  range[1] = source[1];
}

int VK_CURVE_CST_SAMPLING_c::update(VK_CURVE_CST_c* cst, bool* current) {
  *current = false;
  if (owner_ == nullptr) {
    const int status = init_intervals(cst);
    if (status != VK_STATUS_OK) return status;
    return collect();
  }
  if (sample_count_ > 0) {
    *current = true;
    return VK_STATUS_OK;
  }
  return collect();
}

int VK_CURVE_CST_SAMPLING_c::init_intervals(VK_CURVE_CST_c* cst) {
  owner_ = cst;
  const auto refuse = [&](int status) {
    release_samples();
    return status;
  };
  const VK_CST_OWNER_c& surface = *cst->owner;
  const VK_CURVE_OWNER_VIEW_s view = surface.curve_owner_view();
  const double S = surface.size;
  const double w = surface.curve_weight_scale;
  const double L = cst->length;
  if (!(S > 0.0) || !std::isfinite(S) || !(L > 0.0) || !std::isfinite(L))
    return refuse(VK_STATUS_BAD_CST_PARAMETER);
  const double R = vk_curve_reference_length(*cst);
  const int has_normal = cst->flags & VK_CST_NORMAL;

  const VK_CURVE_DENSITY_s density = vk_curve_density(*cst, view, S, w, has_normal);
  int m = 0;
  if (!vk_node_budget(density, L, S, g_, G_, &m)) return refuse(VK_STATUS_BAD_CST_PARAMETER);

  // The plan: how many intervals of which order.
  intervals_.clear();
  start_zone_ = VK_CURVE_CST_INTERVAL_s();
  end_zone_ = VK_CURVE_CST_INTERVAL_s();
  int n = 1;
  int order = VK_SAMPLE_ORDER_DEFAULT;
  vk_layout_plan(L, R, m, density.coarse, &n, &order);

  double range[2];
  sampled_range(range);
  if (!(range[1] - range[0] > 0.0)) return refuse(VK_STATUS_BAD_CST_PARAMETER);
  try {
    intervals_.reserve(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return refuse(VK_STATUS_NO_MEMORY);
  }
  nominal_length_ = vk_lay_equal_intervals(range, n, vk_gauss_order(order), &intervals_);
  vk_set_end_rules(&intervals_);

  // Thinned breakpoints split the intervals they fall in.
  if (!apply_breakpoints(range)) return refuse(VK_STATUS_NO_MEMORY);

  // End zones beyond the sampled range.
  if (view.advanced && !density.coarse) {
    const double* B = cst->work_intervals[1];
    vk_make_end_zone(*cst, B[0], range[0], &start_zone_);
    vk_make_end_zone(*cst, range[1], B[1], &end_zone_);
  }
  return VK_STATUS_OK;
}

bool VK_CURVE_CST_SAMPLING_c::apply_breakpoints(const double range[2]) {
  const double* thinned = breakpoints_ != nullptr ? breakpoints_ + G_ : nullptr;
  std::size_t cursor = 0;
  for (int k = 0; k < g_ && thinned != nullptr; ++k) {
    const double p = thinned[k];
    if (std::fabs(p - range[0]) <= VK_PARAMETER_GAP || std::fabs(p - range[1]) <= VK_PARAMETER_GAP)
      continue;
    while (cursor < intervals_.size() && p > intervals_[cursor].b) ++cursor;
    if (cursor == intervals_.size()) break;
    const VK_CURVE_CST_INTERVAL_s& interval = intervals_[cursor];
    if (p < interval.a) continue;
    if (interval.b - interval.a >= nominal_length_ - VK_PARAMETER_GAP) {
      if (!grow_interval(cursor)) return false;
    }
  }
  return true;
}

bool VK_CURVE_CST_SAMPLING_c::grow_interval(std::size_t index) {
  if (index >= intervals_.size()) return false;
  VK_CURVE_CST_INTERVAL_s& interval = intervals_[index];
  const int n = interval.count;
  if (intervals_.size() == 1 && n + VK_GROWTH_NODES <= VK_SINGLE_INTERVAL_MAX) {
    interval.count = n + VK_GROWTH_NODES;
    if (interval.state == 0)
      interval.state = -n;
    else if (interval.state > 0)
      interval.state = interval.count;
    return true;
  }
  const double middle = (interval.a + interval.b) / 2.0;
  VK_CURVE_CST_INTERVAL_s left =
      vk_new_interval(VK_INTERIOR_ORDER, VK_QUADRATURE_GAUSS_LEGENDRE, interval.a, middle);
  // The left half carries the drop marker of the samples the split replaces.
  if (interval.state == 0)
    left.state = -n;
  else if (interval.state < 0)
    left.state = interval.state;
  try {
    intervals_.insert(intervals_.begin() + static_cast<std::ptrdiff_t>(index), left);
  } catch (const std::bad_alloc&) {
    return false;
  }
  VK_CURVE_CST_INTERVAL_s& added = intervals_[index];
  VK_CURVE_CST_INTERVAL_s& old = intervals_[index + 1];
  old = vk_new_interval(VK_INTERIOR_ORDER, VK_QUADRATURE_GAUSS_LEGENDRE, middle, old.b);
  const bool more_than_two = intervals_.size() > 2;
  if (index == 0) {
    added.rule = VK_QUADRATURE_GAUSS_RADAU_LEFT;
    vk_set_count(&added, VK_END_INTERVAL_ORDER);
    if (more_than_two) vk_set_count(&intervals_[1], VK_NEXT_TO_END_ORDER);
  }
  if (index + 2 == intervals_.size()) {
    old.rule = VK_QUADRATURE_GAUSS_RADAU_RIGHT;
    vk_set_count(&old, VK_END_INTERVAL_ORDER);
    if (more_than_two) vk_set_count(&added, VK_NEXT_TO_END_ORDER);
  }
  return true;
}

int VK_CURVE_CST_SAMPLING_c::reserve_arrays(std::size_t samples, std::size_t runs) {
  if (capacity_ == 0) {
    // First use: room for the chain growing a little before it is sized
    // again.
    std::size_t first = 6 * intervals_.size() + 22;
    first += static_cast<std::size_t>(start_zone_.count) + static_cast<std::size_t>(end_zone_.count);
    samples = std::max(samples, first);
    runs = std::max(runs, 2 * intervals_.size() + 13);
  }
  if (samples > capacity_) {
    if (samples > std::numeric_limits<std::uint64_t>::max() / 16) return VK_STATUS_NO_MEMORY;
    auto parameters = vk_aligned_array<double>(static_cast<std::int64_t>(samples));
    auto weights = vk_aligned_array<double>(static_cast<std::int64_t>(samples));
    if (parameters == nullptr || weights == nullptr) return VK_STATUS_NO_MEMORY;
    parameters_ = std::move(parameters);
    weights_ = std::move(weights);
    capacity_ = samples;
  }
  if (runs > run_capacity_) {
    if (runs > std::numeric_limits<std::uint64_t>::max() / 16) return VK_STATUS_NO_MEMORY;
    auto grown = vk_aligned_array<VK_SAMPLE_RUN_s>(static_cast<std::int64_t>(runs));
    if (grown == nullptr) return VK_STATUS_NO_MEMORY;
    runs_ = std::move(grown);
    run_capacity_ = runs;
  }
  return VK_STATUS_OK;
}

// Nodes, weights and runs of one interval from position `at`; the weights
// are relative to a range of length `span`.
void VK_CURVE_CST_SAMPLING_c::gather(const VK_CURVE_CST_INTERVAL_s& interval, double span,
                                     std::size_t* at, int* growth) {
  double nodes[VK_SAMPLE_ORDER_MAX];
  double weights[VK_SAMPLE_ORDER_MAX];
  vk_interval_rule(interval, nodes, weights);
  const double width = interval.b - interval.a;
  for (int k = 0; k < interval.count; ++k) {
    parameters_[*at] = interval.a + width * (nodes[k] + 1.0) / 2.0;
    weights_[*at] = weights[k] * width / span;
    ++*at;
  }
  if (interval.state == 0) {
    runs_[run_count_++] = {VK_RUN_KEPT, interval.count};
  } else if (interval.state < 0) {
    runs_[run_count_++] = {VK_RUN_REMOVED, -interval.state};
    runs_[run_count_++] = {VK_RUN_NEW, interval.count};
    *growth += interval.count + interval.state;
  } else {
    runs_[run_count_++] = {VK_RUN_NEW, interval.count};
    *growth += interval.count;
  }
}

std::size_t VK_CURVE_CST_SAMPLING_c::node_count() const {
  std::size_t total = 0;
  for (const VK_CURVE_CST_INTERVAL_s& interval : intervals_)
    total += static_cast<std::size_t>(interval.count);
  // An absent zone counts 0 nodes.
  total += static_cast<std::size_t>(start_zone_.count) + static_cast<std::size_t>(end_zone_.count);
  return total;
}

int VK_CURVE_CST_SAMPLING_c::collect() {
  clear_counts();
  VK_CURVE_CST_c* cst = owner_;
  if (cst == nullptr || intervals_.empty()) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_CURVE_CST_INTERVAL_s* zones[2] = {&start_zone_, &end_zone_};

  // Arrays for every node and run.
  std::size_t needed_runs = 0;
  for (const VK_CURVE_CST_INTERVAL_s& interval : intervals_) needed_runs += interval.state < 0 ? 2 : 1;
  for (const VK_CURVE_CST_INTERVAL_s* zone : zones) needed_runs += zone->count == 0 ? 0 : 1;
  int status = reserve_arrays(node_count(), needed_runs);
  if (status != VK_STATUS_OK) return status;

  // The chain's nodes and weights, relative to the sampled range.
  double range[2];
  sampled_range(range);
  const double span = range[1] - range[0];
  std::size_t at = 0;
  int growth = 0;
  for (const VK_CURVE_CST_INTERVAL_s& interval : intervals_) gather(interval, span, &at, &growth);
  const std::size_t chain_end = at;

  // The range's ends exactly, whatever the rule's rounding.
  parameters_[0] = range[0];
  parameters_[chain_end - 1] = range[1];

  // The end nodes of Radau and Lobatto rules carry small weights; where the
  // curve itself ends, its end node takes a share of the middle node's
  // weight instead, so the surface holds to the curve up to its end.
  const double end_factor = std::max(0.6 * cst->owner->curve_weight_scale, 0.35);
  const auto end_weight = [&](const VK_CURVE_CST_INTERVAL_s& interval) {
    double nodes[VK_SAMPLE_ORDER_MAX];
    double weights[VK_SAMPLE_ORDER_MAX];
    vk_interval_rule(interval, nodes, weights);
    return (interval.b - interval.a) * end_factor * weights[interval.count / 2] / span;
  };
  const double* A = cst->work_intervals[0];
  if (A[1] == cst->interval[1]) weights_[chain_end - 1] = end_weight(intervals_.back());
  if (A[0] == cst->interval[0]) weights_[0] = end_weight(intervals_.front());

  // The end zones, weighed by the position weight W.
  const double t_span = cst->interval[1] - cst->interval[0];
  double largest = 0.0;
  const double W = cst->get_weight_sum(&largest);
  const double zone_factor = VK_ZONE_WEIGHT_FACTOR * W >= VK_ZONE_WEIGHT_CAP
                                 ? VK_ZONE_WEIGHT_CAP / (t_span * W)
                                 : VK_ZONE_WEIGHT_FACTOR / t_span;
  for (const VK_CURVE_CST_INTERVAL_s* zone : zones) {
    if (zone->count == 0) continue;
    const std::size_t zone_start = at;
    // The zone's weights are absolute: the factor replaces the range.
    gather(*zone, 1.0, &at, &growth);
    for (std::size_t k = zone_start; k < at; ++k) weights_[k] *= zone_factor;
  }

  // Basis records.
  status = fill_basis(at);
  if (status != VK_STATUS_OK) {
    run_count_ = 0;
    return status;
  }
  for (VK_CURVE_CST_INTERVAL_s& interval : intervals_) interval.state = 0;
  start_zone_.state = 0;
  end_zone_.state = 0;
  sample_count_ = at;
  growth_ = growth;
  ++serial_;
  return VK_STATUS_OK;
}

int VK_CURVE_CST_SAMPLING_c::fill_basis(std::size_t m) {
  VK_CURVE_CST_c* cst = owner_;
  const VK_BSURF_s& surface = cst->owner->bsurf;
  const int d = cst->derivative_order();
  if (!cst->uv_curve) return VK_STATUS_BAD_CST_PARAMETER;
  if (m > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return VK_STATUS_NO_MEMORY;
  if (!vk_sample_basis_alloc(static_cast<int>(m), d, surface.u_knots, surface.v_knots,
                             basis_capacity_, &basis_))
    return VK_STATUS_NO_MEMORY;
  const bool with_direction = d > 0 || cst->owner->curve_owner_view().advanced;
  const VK_BCURVE_c& curve = *cst->uv_curve;
  for (std::size_t k = 0; k < m; ++k) {
    double uv[2];
    double direction[2] = {0.0, 0.0};
    const int evaluated = with_direction
                              ? curve.evaluate_point_direction(parameters_[k], uv, direction)
                              : curve.evaluate_point(parameters_[k], uv);
    if (evaluated != VK_STATUS_OK) return VK_STATUS_BAD_CST_PARAMETER;
    const int status =
        vk_fill_sample_basis(surface.u_knots, surface.v_knots, d, {uv[0], uv[1]},
                             {direction[0], direction[1]}, &basis_[k]);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

void VK_CURVE_CST_SAMPLING_c::refine(double X) {
  VK_CURVE_CST_c* cst = owner_;
  if (cst == nullptr || intervals_.empty()) return;
  const double L = cst->length;
  if (!(L >= vk_curve_reference_length(*cst))) return;
  const double density = L / ((cst->interval[1] - cst->interval[0]) * X);
  if (!(density > 0.0) || !std::isfinite(density)) return;
  const double level = std::max(std::pow(cst->owner->curve_weight_scale, 0.25), 0.9);

  // Scores, with a zero before the first interval and after the last.
  const std::size_t n = intervals_.size();
  const std::size_t entries = std::max(n + 3, VK_SCORE_BUFFER_MIN);
  if (!vk_scratch_reserve(&vk_refine_scores, entries * sizeof(double))) return;
  double* s = static_cast<double*>(vk_refine_scores.data);
  s[0] = 0.0;
  for (std::size_t i = 0; i < n; ++i) s[i + 1] = vk_interval_score(*cst, intervals_, i, density, level);
  s[n + 1] = 0.0;
  s[n + 2] = 0.0;

  // Walk the chain as scored; split halves were inserted before the
  // interval they came from, so it now sits `inserted` places later.
  constexpr double VK_GROW_SCORE = 1.0499999999999998;
  constexpr double VK_REGROW_SCORE = 0.30000000000000004;
  constexpr double VK_SCORE_STEP = 3.0;
  std::size_t inserted = 0;
  bool deferred = false;
  const auto grow = [&](std::size_t* pos) {
    const std::size_t before = intervals_.size();
    grow_interval(*pos);
    if (intervals_.size() > before) {
      ++inserted;
      ++*pos;
    }
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t pos = i + inserted;
    const double h = s[i + 1];
    const double p = s[i];
    const double q = s[i + 2];
    double l = 0.25 * p + h + 0.15 * q;
    if (deferred) {
      deferred = false;
      s[i + 1] -= VK_SCORE_STEP;
      grow(&pos);
      continue;
    }
    const bool at_end = pos == 0 || pos + 1 == intervals_.size();
    if (!(l > 1.5)) {
      const bool promoted = l < 1.5 && ((at_end && h > 0.95 && l > 0.8) ||
                                        (p > 0.05 && h > 0.2 && q > 0.05));
      if (!promoted) continue;
      l = 1.500000000001;
    }
    if (q > h + 1e-12 && h < 0.8999999999999999 && q < 3.1500000000000004) {
      deferred = true;
      continue;
    }
    s[i + 1] -= VK_SCORE_STEP;
    grow(&pos);
    if (!(l > 5.1 || (h > 4.08 && at_end))) continue;
    const double finer = 1.6 * density;
    if (pos > 0) {
      std::size_t previous = pos - 1;
      if (vk_interval_score(*cst, intervals_, previous, finer, level) > VK_GROW_SCORE) {
        const std::size_t before = intervals_.size();
        grow_interval(previous);
        if (intervals_.size() > before) {
          ++inserted;
          ++pos;
        }
      }
    }
    const double again = vk_interval_score(*cst, intervals_, pos, finer, level);
    if (again > VK_GROW_SCORE ||
        (again > VK_REGROW_SCORE && s[i + 1] > VK_GROW_SCORE && s[i + 2] > 0.0)) {
      s[i + 1] -= VK_SCORE_STEP;
      grow(&pos);
    }
  }
}

// The copy is made before the old array goes: values may point into it.
bool VK_CURVE_CST_SAMPLING_c::set_breakpoints(int G, const double* values) {
  if (G <= 0 || values == nullptr) {
    free_breakpoints();
    return G <= 0;
  }
  auto* copy = static_cast<double*>(
      vk_aligned_alloc(2 * static_cast<std::uint64_t>(G) * sizeof(double)));
  if (copy != nullptr) std::memcpy(copy, values, static_cast<std::size_t>(G) * sizeof(double));
  free_breakpoints();
  if (copy == nullptr) return false;
  breakpoints_ = copy;
  G_ = G;
  return true;
}

void VK_CURVE_CST_SAMPLING_c::thin_breakpoints(double gap, double length, const double range[2]) {
  g_ = 0;
  if (G_ < 1 || breakpoints_ == nullptr) return;
  const double q = (range[1] - range[0]) * gap / length;
  if (!(q > 0.0) || !std::isfinite(q)) return;
  const double D = 2.0 * q;
  const double* p = breakpoints_;
  double* out = breakpoints_ + G_;
  // Close runs of breakpoints keep every point; a lone gap keeps only the
  // middle of what came since the last kept stretch.
  constexpr int VK_ANCHOR_REACH = 3;
  int anchor = G_ > 1 && p[1] - p[0] > D ? 1 : 0;
  for (int i = 1; i + 1 < G_; ++i) {
    if (p[i] - p[i - 1] < q && p[i + 1] - p[i] < q) {
      out[g_++] = p[i];
      anchor = i + 1;
    } else if (p[i + 1] - p[i] > D) {
      if (i - anchor > VK_ANCHOR_REACH) out[g_++] = (p[anchor] + p[i]) / 2.0;
      anchor = i + 1;
    }
  }
  if (G_ - 1 - anchor > VK_ANCHOR_REACH) out[g_++] = (p[anchor] + p[G_ - 1]) / 2.0;
}

void VK_CURVE_CST_SAMPLING_c::free_breakpoints() {
  vk_free_array(&breakpoints_);
  G_ = 0;
  g_ = 0;
}

void VK_CURVE_CST_SAMPLING_c::clear_counts() {
  sample_count_ = 0;
  growth_ = 0;
  run_count_ = 0;
}

void VK_CURVE_CST_SAMPLING_c::release_samples() {
  clear_counts();
  intervals_.clear();
  start_zone_ = VK_CURVE_CST_INTERVAL_s();
  end_zone_ = VK_CURVE_CST_INTERVAL_s();
  owner_ = nullptr;
}

void VK_CURVE_CST_SAMPLING_c::clear() {
  release_samples();
  std::vector<VK_CURVE_CST_INTERVAL_s>().swap(intervals_);
  vk_free_array(&basis_);
  basis_capacity_[0] = basis_capacity_[1] = basis_capacity_[2] = 0;
  parameters_.reset();
  weights_.reset();
  capacity_ = 0;
  runs_.reset();
  run_capacity_ = 0;
  nominal_length_ = 1.0;
  free_breakpoints();
}

std::size_t VK_CURVE_CST_SAMPLING_c::previous_count() const {
  std::size_t total = 0;
  for (std::size_t k = 0; k < run_count_; ++k)
    if (runs_[k].kind != VK_RUN_NEW) total += static_cast<std::size_t>(runs_[k].count);
  return total;
}

bool VK_CURVE_CST_SAMPLING_c::changed() const {
  for (std::size_t k = 0; k < run_count_; ++k)
    if (runs_[k].kind != VK_RUN_KEPT) return true;
  return false;
}
