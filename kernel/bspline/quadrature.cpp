// Gauss-Legendre rules built on demand and cached for the life of the kernel,
// and the tabulated Legendre, Lobatto and Radau rules, computed once to full
// double precision and copied into two process-wide tables on request.
#include "bspline/quadrature.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/aligned_storage.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// The constant of the classical starting guess; spelled out so every build
// starts Newton from the same point.
constexpr double VK_PI = 3.141592653589793;
// Newton stops once a step moves the node by no more than this: the
// iteration converges quadratically, so the node is then at roundoff level.
constexpr double VK_NEWTON_TOLERANCE = 1e-14;
// Bound on Newton steps; the classical start needs a handful, so reaching it
// means roundoff keeps the step above the tolerance, not divergence.
constexpr int VK_NEWTON_MAX_STEPS = 100;

// Tolerance of the extended-precision Newton of the tabulated Legendre
// rules: far below a double's ulp, still above long-double roundoff noise.
constexpr long double VK_TABLE_NEWTON_TOLERANCE = 1e-17L;
// Bisection halves a bracket inside [-1, 1]; 64-bit mantissas exhaust it
// well before this many steps.
constexpr int VK_BISECTION_MAX_STEPS = 200;

// P_n(x) and P_{n-1}(x) by Bonnet's three-term recurrence.
template <typename T>
void vk_legendre_pair(int n, T x, T* p_n, T* p_n_minus_1) {
  T p_previous = 0;
  T p = 1;
  for (int j = 0; j < n; ++j) {
    const T p_next = (T(2 * j + 1) * x * p - T(j) * p_previous) / T(j + 1);
    p_previous = p;
    p = p_next;
  }
  *p_n = p;
  *p_n_minus_1 = p_previous;
}

// P_n'(x) from P_n and P_{n-1}: (x^2 - 1) P_n' = n (x P_n - P_{n-1}).
template <typename T>
T vk_legendre_derivative(int n, T x, T p_n, T p_n_minus_1) {
  return T(n) * (x * p_n - p_n_minus_1) / (x * x - T(1));
}

// ---------------------------------------------------------------------------
// Cache state: entries are appended, never removed before destroy; the entry
// array may move when it grows, the node blocks never do.
// ---------------------------------------------------------------------------

VK_GAUSS_RULE_s* vk_gauss_rules = nullptr;
int vk_gauss_rule_count = 0;
std::uint64_t vk_gauss_rules_room_bytes = 0;

// Makes room for one more entry, doubling the array when it is full.
bool vk_gauss_rules_reserve_one() {
  const std::uint64_t needed =
      static_cast<std::uint64_t>(vk_gauss_rule_count + 1) * sizeof(VK_GAUSS_RULE_s);
  if (needed <= vk_gauss_rules_room_bytes) return true;
  void* buffer = vk_gauss_rules;
  if (!vk_grow_aligned_buffer(2 * vk_gauss_rules_room_bytes, &vk_gauss_rules_room_bytes,
                              &buffer)) {
    return false;
  }
  vk_gauss_rules = static_cast<VK_GAUSS_RULE_s*>(buffer);
  return true;
}

// ---------------------------------------------------------------------------
// Tabulated rules, computed once in extended precision and rounded to
// double.  Golub-Welsch is not used: the nodes are roots of Legendre-based
// polynomials found by Newton (Legendre) or by bisection between the
// interlacing Legendre roots (Lobatto, Radau), which cannot miss a root.
// ---------------------------------------------------------------------------

struct VK_TABULATED_RULES_s {
  // Row n-1 holds the rule of n nodes.
  double legendre_nodes[VK_GAUSS_LEGENDRE_TABLE_MAX][VK_GAUSS_LEGENDRE_TABLE_MAX];
  double legendre_weights[VK_GAUSS_LEGENDRE_TABLE_MAX][VK_GAUSS_LEGENDRE_TABLE_MAX];
  double lobatto_nodes[VK_GAUSS_LOBATTO_TABLE_MAX][VK_GAUSS_LOBATTO_TABLE_MAX];
  double lobatto_weights[VK_GAUSS_LOBATTO_TABLE_MAX][VK_GAUSS_LOBATTO_TABLE_MAX];
  double radau_nodes[VK_GAUSS_RADAU_TABLE_MAX][VK_GAUSS_RADAU_TABLE_MAX];
  double radau_weights[VK_GAUSS_RADAU_TABLE_MAX][VK_GAUSS_RADAU_TABLE_MAX];
};

VK_TABULATED_RULES_s vk_tabulated_rules;
bool vk_tabulated_rules_ready = false;

double vk_quadrature_table_nodes[VK_QUADRATURE_TABLE_SIZE];
double vk_quadrature_table_weights[VK_QUADRATURE_TABLE_SIZE];

// Largest number of Legendre roots the table computation needs at once.
constexpr int VK_MAX_LEGENDRE_ROOTS = VK_GAUSS_LEGENDRE_TABLE_MAX;

// Roots of P_m ascending, symmetric by construction, the middle one of odd m
// exactly 0.  Newton from the classical start cos(pi (i + 0.75) / (m + 0.5)).
void vk_legendre_roots_extended(int m, long double roots[]) {
  const long double pi = 3.141592653589793238462643383279502884L;
  for (int i = 0; i < m / 2; ++i) {
    long double x = std::cos(pi * (i + 0.75L) / (m + 0.5L));
    for (int step = 0; step < VK_NEWTON_MAX_STEPS; ++step) {
      long double p_m;
      long double p_m_minus_1;
      vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
      const long double dx = p_m / vk_legendre_derivative(m, x, p_m, p_m_minus_1);
      x -= dx;
      if (std::fabs(dx) <= VK_TABLE_NEWTON_TOLERANCE) break;
    }
    roots[i] = -x;
    roots[m - 1 - i] = x;
  }
  if (m % 2 == 1) roots[m / 2] = 0.0L;
}

// Root of f in [lo, hi], where f changes sign, to the last bit.
template <typename F>
long double vk_bisect_extended(F f, long double lo, long double hi) {
  const bool lo_negative = f(lo) < 0;
  for (int step = 0; step < VK_BISECTION_MAX_STEPS; ++step) {
    const long double mid = lo + (hi - lo) / 2;
    if (mid <= lo || mid >= hi) break;
    const long double f_mid = f(mid);
    if (f_mid == 0) return mid;
    if ((f_mid < 0) == lo_negative) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return lo + (hi - lo) / 2;
}

void vk_compute_legendre_rule(int n, double nodes[], double weights[]) {
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(n, roots);
  for (int i = 0; i < n; ++i) {
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, roots[i], &p_n, &p_n_minus_1);
    const long double dp = vk_legendre_derivative(n, roots[i], p_n, p_n_minus_1);
    nodes[i] = static_cast<double>(roots[i]);
    weights[i] = static_cast<double>(2.0L / ((1.0L - roots[i] * roots[i]) * dp * dp));
  }
  // The rule is symmetric; take the weights of the positive half for both.
  for (int i = 0; i < n / 2; ++i) weights[i] = weights[n - 1 - i];
}

// Both ends and the roots of P'_{n-1}, which lie one between each pair of
// neighbouring roots of P_{n-1} (Rolle).  Weights 2 / (n (n-1) P_{n-1}^2).
void vk_compute_lobatto_rule(int n, double nodes[], double weights[]) {
  if (n == 1) {
    nodes[0] = -1.0;
    weights[0] = 2.0;
    return;
  }
  const int m = n - 1;
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(m, roots);
  const long double end_weight = 2.0L / (static_cast<long double>(n) * m);
  nodes[0] = -1.0;
  nodes[n - 1] = 1.0;
  weights[0] = weights[n - 1] = static_cast<double>(end_weight);
  // x P_m - P_{m-1} vanishes exactly where P_m' does inside (-1, 1).
  auto derivative_sign = [m](long double x) {
    long double p_m;
    long double p_m_minus_1;
    vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
    return x * p_m - p_m_minus_1;
  };
  for (int k = 0; k + 1 < m; ++k) {
    long double x = vk_bisect_extended(derivative_sign, roots[k], roots[k + 1]);
    if (m % 2 == 0 && 2 * (k + 1) == m) x = 0.0L;  // the symmetric middle node
    long double p_m;
    long double p_m_minus_1;
    vk_legendre_pair(m, x, &p_m, &p_m_minus_1);
    nodes[k + 1] = static_cast<double>(x);
    weights[k + 1] = static_cast<double>(end_weight / (p_m * p_m));
  }
  // Symmetric rule: mirror the upper half so both halves agree to the bit.
  for (int i = 0; i < n / 2; ++i) {
    nodes[i] = -nodes[n - 1 - i];
    weights[i] = weights[n - 1 - i];
  }
}

// The node -1 and the roots of (P_{n-1} + P_n) / (1 + x), one between each
// pair of neighbouring roots of P_n (P_{n-1} alternates in sign there).
// Weights 2 / n^2 at -1 and (1 - x) / (n^2 P_{n-1}^2) elsewhere.
void vk_compute_radau_rule(int n, double nodes[], double weights[]) {
  const long double n_squared = static_cast<long double>(n) * n;
  nodes[0] = -1.0;
  weights[0] = static_cast<double>(2.0L / n_squared);
  long double roots[VK_MAX_LEGENDRE_ROOTS];
  vk_legendre_roots_extended(n, roots);
  auto radau_polynomial = [n](long double x) {
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
    return p_n + p_n_minus_1;
  };
  for (int k = 0; k + 1 < n; ++k) {
    const long double x = vk_bisect_extended(radau_polynomial, roots[k], roots[k + 1]);
    long double p_n;
    long double p_n_minus_1;
    vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
    nodes[k + 1] = static_cast<double>(x);
    weights[k + 1] = static_cast<double>((1.0L - x) / (n_squared * p_n_minus_1 * p_n_minus_1));
  }
}

const VK_TABULATED_RULES_s& vk_tabulated() {
  if (!vk_tabulated_rules_ready) {
    VK_TABULATED_RULES_s& r = vk_tabulated_rules;
    for (int n = 1; n <= VK_GAUSS_LEGENDRE_TABLE_MAX; ++n) {
      vk_compute_legendre_rule(n, r.legendre_nodes[n - 1], r.legendre_weights[n - 1]);
    }
    for (int n = 1; n <= VK_GAUSS_LOBATTO_TABLE_MAX; ++n) {
      vk_compute_lobatto_rule(n, r.lobatto_nodes[n - 1], r.lobatto_weights[n - 1]);
    }
    for (int n = 1; n <= VK_GAUSS_RADAU_TABLE_MAX; ++n) {
      vk_compute_radau_rule(n, r.radau_nodes[n - 1], r.radau_weights[n - 1]);
    }
    vk_tabulated_rules_ready = true;
  }
  return vk_tabulated_rules;
}

void vk_copy_to_tables(int n, const double nodes[], const double weights[]) {
  std::memcpy(vk_quadrature_table_nodes, nodes, sizeof(double) * n);
  std::memcpy(vk_quadrature_table_weights, weights, sizeof(double) * n);
}

}  // namespace

// ---------------------------------------------------------------------------
// Gauss-Legendre rule cache
// ---------------------------------------------------------------------------

// Newton on the three-term recurrence from the classical start (Numerical
// Recipes' gauleg); Golub-Welsch is not used.  gauleg weighs with the
// derivative of the last step, taken at the previous iterate: up to the
// tolerance away from the root, which costs the weights about 1e-14
// relative.  The derivative is therefore taken once more at the final node.
void vk_gauss_legendre_nodes_weights(double* nodes, double* weights, int n) {
  for (int i = 0; i < (n + 1) / 2; ++i) {
    double x = std::cos(VK_PI * (i + 0.75) / (n + 0.5));
    double p_n;
    double p_n_minus_1;
    for (int step = 0; step < VK_NEWTON_MAX_STEPS; ++step) {
      vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
      const double x_new = x - p_n / vk_legendre_derivative(n, x, p_n, p_n_minus_1);
      const bool converged = std::fabs(x_new - x) <= VK_NEWTON_TOLERANCE;
      x = x_new;
      if (converged) break;
    }
    vk_legendre_pair(n, x, &p_n, &p_n_minus_1);
    const double dp = vk_legendre_derivative(n, x, p_n, p_n_minus_1);
    nodes[i] = -x;
    nodes[n - 1 - i] = x;
    weights[i] = weights[n - 1 - i] = 2.0 / ((1.0 - x * x) * dp * dp);
  }
}

int vk_gauss_legendre_rule_build(VK_GAUSS_RULE_s* rule, int n) {
  rule->n = n;
  rule->nodes = nullptr;
  rule->weights = nullptr;
  if (n < 1) return VK_STATUS_BAD_SIZE;
  const std::int64_t array_bytes = static_cast<std::int64_t>(n) * static_cast<std::int64_t>(sizeof(double));
  const std::int64_t byte_sizes[2] = {array_bytes, array_bytes};
  void* arrays[2];
  if (vk_alloc_aligned_arrays(2, byte_sizes, arrays) == nullptr) return VK_STATUS_NO_MEMORY;
  rule->nodes = static_cast<double*>(arrays[0]);
  rule->weights = static_cast<double*>(arrays[1]);
  vk_gauss_legendre_nodes_weights(rule->nodes, rule->weights, n);
  return VK_STATUS_OK;
}

int vk_quadrature_cache_create() {
  // A failed earlier start may have left a cache behind.
  vk_quadrature_cache_destroy();
  const std::uint64_t room_bytes = VK_GAUSS_RULES_INITIAL_ROOM * sizeof(VK_GAUSS_RULE_s);
  vk_gauss_rules = static_cast<VK_GAUSS_RULE_s*>(vk_aligned_alloc(room_bytes));
  if (vk_gauss_rules == nullptr) return VK_STATUS_NO_MEMORY;
  vk_gauss_rules_room_bytes = room_bytes;
  vk_gauss_rule_count = 0;
  for (int order : {4, 6}) {
    const int status = vk_gauss_legendre_rule(order, nullptr, nullptr);
    if (status != VK_STATUS_OK) {
      vk_quadrature_cache_destroy();
      return status;
    }
  }
  return VK_STATUS_OK;
}

void vk_quadrature_cache_destroy() {
  if (vk_gauss_rules == nullptr) return;
  for (int i = 0; i < vk_gauss_rule_count; ++i) vk_aligned_free(vk_gauss_rules[i].nodes);
  vk_aligned_free(vk_gauss_rules);
  vk_gauss_rules = nullptr;
  vk_gauss_rule_count = 0;
  vk_gauss_rules_room_bytes = 0;
}

bool vk_quadrature_cache_find(int n, const double** nodes, const double** weights) {
  if (vk_gauss_rules == nullptr) return false;
  for (int i = 0; i < vk_gauss_rule_count; ++i) {
    if (vk_gauss_rules[i].n != n) continue;
    if (nodes != nullptr) *nodes = vk_gauss_rules[i].nodes;
    if (weights != nullptr) *weights = vk_gauss_rules[i].weights;
    return true;
  }
  return false;
}

int vk_gauss_legendre_rule(int n, const double** nodes, const double** weights) {
  if (nodes != nullptr) *nodes = nullptr;
  if (weights != nullptr) *weights = nullptr;
  if (vk_gauss_rules == nullptr) return VK_STATUS_NOT_INITIALIZED;
  if (n < 1) return VK_STATUS_BAD_SIZE;
  if (vk_quadrature_cache_find(n, nodes, weights)) return VK_STATUS_OK;
  if (!vk_gauss_rules_reserve_one()) return VK_STATUS_NO_MEMORY;
  VK_GAUSS_RULE_s rule;
  const int status = vk_gauss_legendre_rule_build(&rule, n);
  if (status != VK_STATUS_OK) return status;
  vk_gauss_rules[vk_gauss_rule_count++] = rule;
  if (nodes != nullptr) *nodes = rule.nodes;
  if (weights != nullptr) *weights = rule.weights;
  return VK_STATUS_OK;
}

bool vk_quadrature_cache_exists() { return vk_gauss_rules != nullptr; }

int vk_quadrature_cache_count() { return vk_gauss_rules == nullptr ? 0 : vk_gauss_rule_count; }

int vk_quadrature_cache_order_at(int index) {
  if (index < 0 || index >= vk_quadrature_cache_count()) return 0;
  return vk_gauss_rules[index].n;
}

// ---------------------------------------------------------------------------
// Tabulated rules
// ---------------------------------------------------------------------------

void vk_load_gauss_legendre_table(int n) {
  if (n < 1 || n > VK_GAUSS_LEGENDRE_TABLE_MAX) return;
  const VK_TABULATED_RULES_s& r = vk_tabulated();
  vk_copy_to_tables(n, r.legendre_nodes[n - 1], r.legendre_weights[n - 1]);
}

void vk_load_gauss_lobatto_table(int n) {
  if (n < 1 || n > VK_GAUSS_LOBATTO_TABLE_MAX) return;
  const VK_TABULATED_RULES_s& r = vk_tabulated();
  vk_copy_to_tables(n, r.lobatto_nodes[n - 1], r.lobatto_weights[n - 1]);
}

void vk_load_gauss_radau_table(int n) {
  if (n < 1 || n > VK_GAUSS_RADAU_TABLE_MAX) return;
  const VK_TABULATED_RULES_s& r = vk_tabulated();
  vk_copy_to_tables(n, r.radau_nodes[n - 1], r.radau_weights[n - 1]);
}

// Reversing the order and negating the nodes reflects x -> -x, which keeps
// the nodes ascending and moves the fixed node from -1 to +1.
void vk_mirror_radau_table(int n) {
  if (n < 1 || n > VK_QUADRATURE_TABLE_SIZE) return;
  for (int i = 0; i < n / 2; ++i) {
    const int j = n - 1 - i;
    const double node_i = vk_quadrature_table_nodes[i];
    vk_quadrature_table_nodes[i] = -vk_quadrature_table_nodes[j];
    vk_quadrature_table_nodes[j] = -node_i;
    const double weight_i = vk_quadrature_table_weights[i];
    vk_quadrature_table_weights[i] = vk_quadrature_table_weights[j];
    vk_quadrature_table_weights[j] = weight_i;
  }
  if (n % 2 == 1) vk_quadrature_table_nodes[n / 2] = -vk_quadrature_table_nodes[n / 2];
}

void vk_select_quadrature_table(int type, int n, const double** nodes,
                                const double** weights) {
  switch (type) {
    case VK_QUADRATURE_GAUSS_LEGENDRE:
      vk_load_gauss_legendre_table(n);
      break;
    case VK_QUADRATURE_GAUSS_LOBATTO:
      vk_load_gauss_lobatto_table(n);
      break;
    case VK_QUADRATURE_GAUSS_RADAU_RIGHT:
      // Mirroring is skipped when nothing was loaded, so the previous rule
      // survives an out-of-range size unchanged.
      if (n >= 1 && n <= VK_GAUSS_RADAU_TABLE_MAX) {
        vk_load_gauss_radau_table(n);
        vk_mirror_radau_table(n);
      }
      break;
    default:
      vk_load_gauss_radau_table(n);
      break;
  }
  if (nodes != nullptr) *nodes = vk_quadrature_table_nodes;
  if (weights != nullptr) *weights = vk_quadrature_table_weights;
}
