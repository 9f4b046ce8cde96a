// One-dimensional Gram values of a knot vector: the integrals of products of
// basis-function derivatives that every tensor-product energy integral splits
// into, and the plain integrals of single basis functions over an interval.
#ifndef PELKOR_KNOT_GRAM_H
#define PELKOR_KNOT_GRAM_H

#include "bspline/knot_vector.h"

// One non-empty span with its basis derivatives at the Gauss nodes.
struct VK_GRAM_SPAN_s {
  int span = 0;               // expanded-knot index k with knots[k] < knots[k + 1]
  double half_length = 0.0;   // (knots[k + 1] - knots[k]) / 2
  double* node_table = nullptr;  // per node: (order + 1) rows of p + 1 values
};

// A span cut to part of its length, for the basis integrals.
struct VK_GRAM_PARTIAL_SPAN_s {
  int span = 0;
  double half_length = 0.0;
  double* values = nullptr;   // per node: p + 1 basis values
};

// Lives on the stack of the routine that assembles, or in a Gram cache
// entry across solves; owns its blocks.
struct VK_KNOT_GRAM_s {
  const VK_KNOT_VECTOR_s* knots = nullptr;
  VK_GRAM_SPAN_s* spans = nullptr;   // owns the span block
  double* node_tables = nullptr;     // in the span block: the records' node tables
  int* span_slots = nullptr;         // in the span block: record of span p + s, or -1
  int span_count = 0;
  int order = 0;                     // highest derivative order d, 2 or 3
  int used_orders = 0;               // bit r set: G_r is computed, else left 0
  const double* gauss_nodes = nullptr;    // order p + 1, from the rule cache
  const double* gauss_weights = nullptr;
  double* values = nullptr;          // owns the pair block: d + 1 values per pair
  int* pairs = nullptr;              // (i, j) with j >= i, ordered by i then j
  int quadrature_order = 0;
  int node_stride = 0;               // (p + 1)(d + 1)
  int degree = 0;                    // p of the bound knot vector
  int pair_count = 0;
  // Array sizes the span and pair blocks were carved with: a compute whose
  // arrays fit keeps the blocks.
  std::int64_t span_room[3] = {0, 0, 0};
  std::int64_t pair_room[2] = {0, 0};
  // Basis integrals, made on first use.
  double* integral_values = nullptr; // owns the integral block: n values
  int* integral_indices = nullptr;   // n indices
  VK_GRAM_PARTIAL_SPAN_s partial[2];
};

// Every order 0..3 a gram can hold, as bits of used_orders.
constexpr int VK_GRAM_ALL_ORDERS = 0xF;

// Binds the gram to a knot vector; allocates nothing.  Only the orders whose
// bits used_orders sets (and that order reaches) are integrated: a caller
// that reads some orders only is not charged for the others, which stay 0.
// Call it on a fresh or released gram: blocks it already owns are not freed.
void vk_knot_gram_init(VK_KNOT_GRAM_s* gram, const VK_KNOT_VECTOR_s* knots, int order,
                       int used_orders = VK_GRAM_ALL_ORDERS);

// The same on a gram that may hold blocks: its values are forgotten (the
// basis-integral block freed), its span and pair blocks kept for the next
// compute to reuse.
void vk_knot_gram_bind(VK_KNOT_GRAM_s* gram, const VK_KNOT_VECTOR_s* knots, int order,
                       int used_orders = VK_GRAM_ALL_ORDERS);

// G_r(i, j) = integral of N_i^(r) N_j^(r) over the domain for the used
// orders r <= order (the others 0), each scaled by x^(1 - 2r) (the values
// of a domain stretched by x).  Pair (i, j) holds its order + 1 values at
// values[(order + 1) * pair].  Needs the quadrature cache.  Span and pair
// blocks of an earlier compute are kept when the new arrays fit them, else
// replaced, so a recompute on knots no larger allocates nothing; the
// basis-integral block is freed.  On failure the gram holds no blocks.  0,
// VK_STATUS_NO_MEMORY, or VK_STATUS_NOT_INITIALIZED without the quadrature
// cache.
int vk_knot_gram_compute(VK_KNOT_GRAM_s* gram, double scale);

// Record of expanded-knot span k, or null when that span is empty, lies
// outside p..n - 1 or the gram holds no values; by index, in constant time.
const VK_GRAM_SPAN_s* vk_knot_gram_find_span(const VK_KNOT_GRAM_s& gram, int k);

// Integral of every basis function over [a, b] (after vk_knot_gram_compute);
// non-zero ones only, with their control-point indices ascending; [a, a]
// gives none.  Ends within 1e-12 outside the domain snap onto it.  The views
// stay valid until the next call, compute or release.  0,
// VK_STATUS_BAD_FORCE (an end outside the domain, or a > b),
// VK_STATUS_NO_MEMORY, or VK_STATUS_NOT_INITIALIZED on a gram whose values
// were never computed.
int vk_knot_gram_basis_integrals(VK_KNOT_GRAM_s* gram, double a, double b,
                                 const double** values, const int** indices, int* count);

// Frees the span, pair and basis-integral blocks; the gram stays bound to its
// knot vector and order.  Safe to call twice or on a gram never computed.
void vk_knot_gram_release(VK_KNOT_GRAM_s* gram);

// Frees the basis-integral block and drops the values; keeps the span and
// pair blocks.
void vk_knot_gram_forget_values(VK_KNOT_GRAM_s* gram);

// Frees its blocks at the end of a scope.
struct VK_KNOT_GRAM_GUARD_s {
  VK_KNOT_GRAM_s* gram;
  ~VK_KNOT_GRAM_GUARD_s() { vk_knot_gram_release(gram); }
};

// What the energy-weight relaxation reads of the model being solved.
struct VK_RELAXATION_CONTEXT_s {
  int kind = 0;                // VK_KIND_*: 1 and 3 are advanced surfaces
  int stage = 0;               // stage of the adaptive solution
  int quad_sided = 0;
  int single_closed_loop = 0;
};

// Energy weights as the assembly uses them: overall factor f, then e1..e4
// for the first-, second-, third-derivative and mixed third-order terms.
struct VK_ENERGY_TERMS_s {
  double factor = 1.0;
  double e1 = 0.0, e2 = 0.0, e3 = 0.0, e4 = 0.0;
};

// Relaxes the surface's weights for the model and stage; answers the Gram
// order (2 or 3) the assembly needs: 2 exactly when e3 is 0 as delivered,
// and then e3 and e4 are 0.  Afterwards e2 is at least 1e-4.
int vk_relax_energy_weights(const VK_RELAXATION_CONTEXT_s& context, VK_ENERGY_TERMS_s* weights);

#endif
