// Gram values of a knot vector, integrated span by span with the basis
// derivatives sampled once per Gauss node, the integrals of single basis
// functions over an interval for the area-pressure loads, and the relaxation
// that turns a surface's energy weights into the four energy terms.
#include "bspline/knot_gram.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "base/aligned_storage.h"
#include "bspline/quadrature.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Relaxation thresholds on the third-order weight w3; both are strict, so a
// weight equal to one falls into the lower band.
constexpr double VK_RELAX_PURE_THIRD = 0.999;   // above: an almost pure third-order request
constexpr double VK_RELAX_MOSTLY_THIRD = 0.951; // above: third order dominates
// A small second-order term keeps the energy from leaving quadratic
// patches unpenalised when the caller asks for third order only.
constexpr double VK_RELAX_E2_FLOOR = 1e-4;

int vk_nodes_per_span(const VK_KNOT_GRAM_s& gram) { return gram.degree + 1; }

// ---------------------------------------------------------------------------
// Gram values
// ---------------------------------------------------------------------------

// Keeps the block whose n arrays start at arrays[] when every size fits the
// room it was carved with, else replaces it.  A gram recomputed on knots no
// larger than before allocates nothing.  False on failure, with no block.
bool vk_knot_gram_reserve(int n, const std::int64_t sizes[], std::int64_t room[],
                          void* arrays[]) {
  bool fits = arrays[0] != nullptr;
  for (int a = 0; a < n && fits; ++a) fits = sizes[a] <= room[a];
  if (fits) return true;
  vk_aligned_free(arrays[0]);
  const bool allocated = vk_alloc_aligned_arrays(n, sizes, arrays) != nullptr;
  for (int a = 0; a < n; ++a) room[a] = allocated ? sizes[a] : 0;
  return allocated;
}

// One block: the span records, one node table per record, and the record
// slot of every expanded-knot span from p to n - 1.
int vk_knot_gram_alloc_spans(VK_KNOT_GRAM_s* gram) {
  const VK_KNOT_VECTOR_s& kv = *gram->knots;
  gram->span_count = vk_knot_count_spans(kv, kv.degree, kv.count);
  if (gram->span_count == 0) return VK_STATUS_OK;
  const std::int64_t records = gram->span_count;
  const std::int64_t slots = kv.count - kv.degree;
  const std::int64_t sizes[3] = {
      records * static_cast<std::int64_t>(sizeof(VK_GRAM_SPAN_s)),
      records * vk_nodes_per_span(*gram) * gram->node_stride *
          static_cast<std::int64_t>(sizeof(double)),
      slots * static_cast<std::int64_t>(sizeof(int))};
  void* arrays[3] = {gram->spans, gram->node_tables, gram->span_slots};
  const bool reserved = vk_knot_gram_reserve(3, sizes, gram->span_room, arrays);
  gram->spans = static_cast<VK_GRAM_SPAN_s*>(arrays[0]);
  gram->node_tables = static_cast<double*>(arrays[1]);
  gram->span_slots = static_cast<int*>(arrays[2]);
  if (!reserved) {
    gram->span_count = 0;
    return VK_STATUS_NO_MEMORY;
  }
  for (int s = 0; s < gram->span_count; ++s) {
    new (&gram->spans[s]) VK_GRAM_SPAN_s{};
    gram->spans[s].node_table = gram->node_tables + static_cast<std::int64_t>(s) *
                                                        vk_nodes_per_span(*gram) *
                                                        gram->node_stride;
  }
  return VK_STATUS_OK;
}

// Basis derivatives at the Gauss nodes mapped into each non-empty span, in
// increasing span order; each span from p to n - 1 notes its record's slot,
// -1 when it is empty.
void vk_knot_gram_sample_spans(VK_KNOT_GRAM_s* gram) {
  if (gram->span_count == 0) return;
  const VK_KNOT_VECTOR_s& kv = *gram->knots;
  int record = 0;
  for (int k = kv.degree; k < kv.count; ++k) {
    const double left = kv.knots[k];
    const double right = kv.knots[k + 1];
    if (left == right) {
      gram->span_slots[k - kv.degree] = -1;
      continue;
    }
    gram->span_slots[k - kv.degree] = record;
    VK_GRAM_SPAN_s& span = gram->spans[record++];
    span.span = k;
    span.half_length = (right - left) / 2;
    const double mid = (left + right) / 2;
    for (int q = 0; q < gram->quadrature_order; ++q) {
      const double t = gram->gauss_nodes[q] * span.half_length + mid;
      vk_knot_basis_derivatives(kv, k, t, gram->order, span.node_table + q * gram->node_stride);
    }
  }
}

bool vk_knot_gram_uses(const VK_KNOT_GRAM_s& gram, int r) { return (gram.used_orders >> r & 1) != 0; }

// Adds span's share of G_r(i, j) to every pair of the p + 1 functions
// that live on it, for the orders used; values holds each function's p + 1
// slots (i, j - i), dense.  Gauss-Legendre with p + 1 nodes is exact for the
// degree-2p products, so the sums are the integrals.  The degrees the
// kernel uses take w_q N_i once per node and function: the product each
// pair's sum would form itself.
template <class Degree>
void vk_knot_gram_add_span(const VK_KNOT_GRAM_s& gram, Degree p, const VK_GRAM_SPAN_s& span,
                           double* values) {
  constexpr bool fixed = !std::is_same<Degree, int>::value;
  constexpr int table_size = fixed ? static_cast<int>(Degree{}) + 1 : 1;
  const int nodes = p + 1;
  const int values_per_pair = gram.order + 1;
  const int first = span.span - p;
  for (int r = 0; r <= gram.order; ++r) {
    if (!vk_knot_gram_uses(gram, r)) continue;
    const double* rows = span.node_table + r * (p + 1);  // node q's row at q * node_stride
    double weighted[table_size][table_size];
    if constexpr (fixed) {
      for (int q = 0; q < nodes; ++q)
        for (int i = 0; i <= p; ++i)
          weighted[q][i] = gram.gauss_weights[q] * rows[q * gram.node_stride + i];
    }
    for (int i = 0; i <= p; ++i) {
      double* pair_values =
          values + static_cast<std::int64_t>(first + i) * (p + 1) * values_per_pair;
      for (int j = i; j <= p; ++j) {
        double sum = 0.0;
        for (int q = 0; q < nodes; ++q) {
          const double* row = rows + q * gram.node_stride;
          double w_i;
          if constexpr (fixed)
            w_i = weighted[q][i];
          else
            w_i = gram.gauss_weights[q] * row[i];
          sum += w_i * row[j];
        }
        pair_values[(j - i) * values_per_pair + r] += span.half_length * sum;
      }
    }
  }
}

// Pairs of overlapping basis functions, j >= i, ordered by i then j, with
// their values; a pair whose common support holds only empty spans is not
// kept.  Span by span into dense slots, each pair's spans in increasing
// order, then packed in place: a pair never lands after its slot.  The
// degree is known to the compiler for the degrees the kernel uses.
template <class Degree>
void vk_knot_gram_add_pairs(VK_KNOT_GRAM_s* gram, Degree p, const double scale_factors[4]) {
  const VK_KNOT_VECTOR_s& kv = *gram->knots;
  const int n = kv.count;
  const int values_per_pair = gram->order + 1;
  for (int s = 0; s < gram->span_count; ++s)
    vk_knot_gram_add_span(*gram, p, gram->spans[s], gram->values);
  gram->pair_count = 0;
  for (int i = 0; i < n; ++i) {
    const int j_end = std::min(n, i + p + 1);
    for (int j = i; j < j_end; ++j) {
      // The common support's spans p..n - 1 are [max(p, j), i + p]; one of
      // them is non-empty exactly when the knots differ across them.
      const int a = std::max(static_cast<int>(p), j);
      const int b = std::min(n - 1, i + p);
      if (a > b || !(kv.knots[a] < kv.knots[b + 1])) continue;
      const double* slot = gram->values + (static_cast<std::int64_t>(i) * (p + 1) + (j - i)) *
                                              values_per_pair;
      double* pair_values = gram->values + static_cast<std::int64_t>(gram->pair_count) *
                                               values_per_pair;
      for (int r = 0; r < values_per_pair; ++r)
        pair_values[r] = vk_knot_gram_uses(*gram, r) ? slot[r] * scale_factors[r] : slot[r];
      gram->pairs[2 * gram->pair_count] = i;
      gram->pairs[2 * gram->pair_count + 1] = j;
      ++gram->pair_count;
    }
  }
}

// The pair block, then its pairs and values.
int vk_knot_gram_assemble(VK_KNOT_GRAM_s* gram, double scale) {
  const int p = gram->degree;
  const int n = gram->knots->count;
  const int values_per_pair = gram->order + 1;
  const std::int64_t pair_room = static_cast<std::int64_t>(p + 1) * n;
  const std::int64_t sizes[2] = {
      pair_room * values_per_pair * static_cast<std::int64_t>(sizeof(double)),
      pair_room * 2 * static_cast<std::int64_t>(sizeof(int))};
  void* arrays[2] = {gram->values, gram->pairs};
  const bool reserved = vk_knot_gram_reserve(2, sizes, gram->pair_room, arrays);
  gram->values = static_cast<double*>(arrays[0]);
  gram->pairs = static_cast<int*>(arrays[1]);
  if (!reserved) return VK_STATUS_NO_MEMORY;
  std::memset(gram->values, 0, static_cast<std::size_t>(sizes[0]));

  // Stretching the parameter by x scales the integral of the r-th
  // derivatives' product by x (the measure) and by x^-2r (the derivatives).
  double scale_factors[4];
  for (int r = 0; r < 4; ++r) scale_factors[r] = std::pow(scale, 1 - 2 * r);

  switch (p) {
    case 3: vk_knot_gram_add_pairs(gram, std::integral_constant<int, 3>{}, scale_factors); break;
    case 5: vk_knot_gram_add_pairs(gram, std::integral_constant<int, 5>{}, scale_factors); break;
    default: vk_knot_gram_add_pairs(gram, p, scale_factors); break;
  }
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Basis integrals
// ---------------------------------------------------------------------------

// n values, n indices and the two partial-span tables in one block.
int vk_knot_gram_alloc_integrals(VK_KNOT_GRAM_s* gram) {
  const std::int64_t n = gram->knots->count;
  const std::int64_t table = static_cast<std::int64_t>(vk_nodes_per_span(*gram)) *
                             (gram->degree + 1) * static_cast<std::int64_t>(sizeof(double));
  const std::int64_t sizes[4] = {n * static_cast<std::int64_t>(sizeof(double)),
                                 n * static_cast<std::int64_t>(sizeof(int)), table, table};
  void* arrays[4];
  if (vk_alloc_aligned_arrays(4, sizes, arrays) == nullptr) return VK_STATUS_NO_MEMORY;
  gram->integral_values = static_cast<double*>(arrays[0]);
  gram->integral_indices = static_cast<int*>(arrays[1]);
  gram->partial[0].values = static_cast<double*>(arrays[2]);
  gram->partial[1].values = static_cast<double*>(arrays[3]);
  return VK_STATUS_OK;
}

// Basis values of span at the Gauss nodes mapped into [lo, hi] within it.
void vk_knot_gram_partial_span(const VK_KNOT_GRAM_s& gram, VK_GRAM_PARTIAL_SPAN_s* partial,
                               int span, double lo, double hi) {
  const int p = gram.degree;
  partial->span = span;
  partial->half_length = (hi - lo) / 2;
  const double mid = (lo + hi) / 2;
  for (int q = 0; q < gram.quadrature_order; ++q) {
    const double t = gram.gauss_nodes[q] * partial->half_length + mid;
    vk_knot_basis(*gram.knots, span, t, partial->values + q * (p + 1));
  }
}

// h * sum_q w_q N(t_q) for the basis function at local in a table whose
// nodes lie stride values apart.
double vk_knot_gram_integrate_span(const VK_KNOT_GRAM_s& gram, const double* table, int stride,
                                   int local, double half_length) {
  double sum = 0.0;
  for (int q = 0; q < gram.quadrature_order; ++q) {
    sum += gram.gauss_weights[q] * table[q * stride + local];
  }
  return half_length * sum;
}

}  // namespace

const VK_GRAM_SPAN_s* vk_knot_gram_find_span(const VK_KNOT_GRAM_s& gram, int k) {
  // Slots of an earlier compute may outlive a compute that found no span.
  if (gram.span_count == 0 || k < gram.degree || k >= gram.knots->count) return nullptr;
  const int slot = gram.span_slots[k - gram.degree];
  return slot < 0 ? nullptr : &gram.spans[slot];
}

void vk_knot_gram_init(VK_KNOT_GRAM_s* gram, const VK_KNOT_VECTOR_s* knots, int order,
                       int used_orders) {
  *gram = VK_KNOT_GRAM_s{};
  vk_knot_gram_bind(gram, knots, order, used_orders);
}

void vk_knot_gram_bind(VK_KNOT_GRAM_s* gram, const VK_KNOT_VECTOR_s* knots, int order,
                       int used_orders) {
  vk_knot_gram_forget_values(gram);
  gram->knots = knots;
  gram->order = order;
  gram->used_orders = used_orders & ((2 << order) - 1);
  gram->degree = knots->degree;
  gram->quadrature_order = knots->degree + 1;
  gram->node_stride = (knots->degree + 1) * (order + 1);
}

int vk_knot_gram_compute(VK_KNOT_GRAM_s* gram, double scale) {
  vk_knot_gram_forget_values(gram);
  int status = vk_knot_gram_alloc_spans(gram);
  if (status == VK_STATUS_OK) {
    status = vk_gauss_legendre_rule(gram->quadrature_order, &gram->gauss_nodes,
                                    &gram->gauss_weights);
  }
  if (status == VK_STATUS_OK) {
    vk_knot_gram_sample_spans(gram);
    status = vk_knot_gram_assemble(gram, scale);
  }
  if (status != VK_STATUS_OK) vk_knot_gram_release(gram);
  return status;
}

int vk_knot_gram_basis_integrals(VK_KNOT_GRAM_s* gram, double a, double b, const double** values,
                                 const int** indices, int* count) {
  *values = nullptr;
  *indices = nullptr;
  *count = 0;
  if (gram->gauss_nodes == nullptr) return VK_STATUS_NOT_INITIALIZED;
  const VK_KNOT_VECTOR_s& kv = *gram->knots;
  const int p = gram->degree;
  const int span_a = vk_knot_find_span(kv, &a);
  const int span_b = vk_knot_find_span(kv, &b);
  // Written to accept only an ordered pair of snapped ends, so NaN fails too.
  if (span_a == 0 || span_b == 0 || !(a <= b)) return VK_STATUS_BAD_FORCE;
  if (gram->integral_values == nullptr) {
    const int status = vk_knot_gram_alloc_integrals(gram);
    if (status != VK_STATUS_OK) return status;
  }

  bool has_end_part = false;
  if (span_a == span_b) {
    vk_knot_gram_partial_span(*gram, &gram->partial[0], span_a, a, b);
  } else {
    vk_knot_gram_partial_span(*gram, &gram->partial[0], span_a, a, kv.knots[span_a + 1]);
    has_end_part = b != kv.knots[span_b];
    if (has_end_part) {
      vk_knot_gram_partial_span(*gram, &gram->partial[1], span_b, kv.knots[span_b], b);
    }
  }

  int stored = 0;
  for (int i = span_a - p; i <= span_b; ++i) {
    double sum = 0.0;
    const int j_end = std::min(span_b + 1, i + p + 1);
    for (int j = std::max(span_a, i); j < j_end; ++j) {
      const int local = i - j + p;
      if (j == span_a) {
        sum += vk_knot_gram_integrate_span(*gram, gram->partial[0].values, p + 1, local,
                                           gram->partial[0].half_length);
      } else if (j == span_b) {
        if (has_end_part) {
          sum += vk_knot_gram_integrate_span(*gram, gram->partial[1].values, p + 1, local,
                                             gram->partial[1].half_length);
        }
      } else if (const VK_GRAM_SPAN_s* span = vk_knot_gram_find_span(*gram, j)) {
        sum += vk_knot_gram_integrate_span(*gram, span->node_table, gram->node_stride, local,
                                           span->half_length);
      }
    }
    if (sum == 0.0) continue;
    gram->integral_values[stored] = sum;
    gram->integral_indices[stored] = i;
    ++stored;
  }
  *values = gram->integral_values;
  *indices = gram->integral_indices;
  *count = stored;
  return VK_STATUS_OK;
}

void vk_knot_gram_release(VK_KNOT_GRAM_s* gram) {
  vk_knot_gram_forget_values(gram);
  vk_aligned_free(gram->spans);
  vk_aligned_free(gram->values);
  gram->spans = nullptr;
  gram->node_tables = nullptr;
  gram->span_slots = nullptr;
  gram->values = nullptr;
  gram->pairs = nullptr;
  for (std::int64_t& room : gram->span_room) room = 0;
  for (std::int64_t& room : gram->pair_room) room = 0;
}

// The integral block is sized for the knots it was made on, so it goes
// with the values.
void vk_knot_gram_forget_values(VK_KNOT_GRAM_s* gram) {
  vk_aligned_free(gram->integral_values);
  gram->span_count = 0;
  gram->pair_count = 0;
  gram->gauss_nodes = nullptr;
  gram->gauss_weights = nullptr;
  gram->integral_values = nullptr;
  gram->integral_indices = nullptr;
  gram->partial[0] = VK_GRAM_PARTIAL_SPAN_s{};
  gram->partial[1] = VK_GRAM_PARTIAL_SPAN_s{};
}

// ---------------------------------------------------------------------------
// Energy-weight relaxation
// ---------------------------------------------------------------------------

int vk_relax_energy_weights(const VK_RELAXATION_CONTEXT_s& context, VK_ENERGY_TERMS_s* weights) {
  const double w3 = weights->e3;
  const bool advanced = context.kind == VK_KIND_VSURF_PLUS || context.kind == VK_KIND_VSURF_INIT_PARA;
  // Bounded all round: the mixed term can carry most of the third order.
  const bool closed_patch = context.quad_sided != 0 || context.single_closed_loop != 0;
  const bool early_stage = context.stage == 1 || context.stage == 2;
  int gram_order = 3;

  // Every band accepts only weights inside it, so a NaN weight selects none.
  if (w3 == 0.0) {
    gram_order = 2;
    weights->e4 = 0.0;  // the assembly has no order-3 values to weigh
  } else if (!advanced) {
    // Plain surfaces take their weights as given.
  } else if (w3 > VK_RELAX_PURE_THIRD) {
    if (closed_patch) {
      weights->e3 = 0.019;
      weights->e4 = 0.9 * w3;
    } else {
      weights->e3 = 0.5 * w3;
    }
  } else if (w3 > VK_RELAX_MOSTLY_THIRD && w3 <= VK_RELAX_PURE_THIRD) {
    if (closed_patch) {
      weights->e4 = 0.729 * w3;
      weights->e2 = 0.19 * weights->e2;
      weights->e3 = 0.19 * w3;
    } else {
      weights->e3 = 0.5 * w3;
    }
  } else if (w3 > 0.0 && w3 <= VK_RELAX_MOSTLY_THIRD && !early_stage) {
    // The adaptive solution's first two stages keep the weights unrelaxed.
    if (context.quad_sided != 0) weights->e4 = 0.1 * w3;
    weights->e3 = 0.5 * w3;
  }

  if (weights->e2 < VK_RELAX_E2_FLOOR) weights->e2 = VK_RELAX_E2_FLOOR;
  return gram_order;
}
