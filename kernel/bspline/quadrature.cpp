// Gauss-Legendre rules built on demand and cached for the life of the kernel,
// and the tabulated Legendre, Lobatto and Radau rules (constants, see
// quadrature_tables.h) copied into two process-wide tables on request.
#include "bspline/quadrature.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "base/aligned_storage.h"
#include "bspline/legendre.h"
#include "bspline/quadrature_tables.h"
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

double vk_quadrature_table_nodes[VK_QUADRATURE_TABLE_SIZE];
double vk_quadrature_table_weights[VK_QUADRATURE_TABLE_SIZE];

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
  vk_copy_to_tables(n, vk_tabulated_rules.legendre_nodes[n - 1],
                    vk_tabulated_rules.legendre_weights[n - 1]);
}

void vk_load_gauss_lobatto_table(int n) {
  if (n < 1 || n > VK_GAUSS_LOBATTO_TABLE_MAX) return;
  vk_copy_to_tables(n, vk_tabulated_rules.lobatto_nodes[n - 1],
                    vk_tabulated_rules.lobatto_weights[n - 1]);
}

void vk_load_gauss_radau_table(int n) {
  if (n < 1 || n > VK_GAUSS_RADAU_TABLE_MAX) return;
  vk_copy_to_tables(n, vk_tabulated_rules.radau_nodes[n - 1],
                    vk_tabulated_rules.radau_weights[n - 1]);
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
