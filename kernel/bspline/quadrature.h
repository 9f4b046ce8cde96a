// One-dimensional quadrature rules on [-1, 1]: the Gauss-Legendre rule cache
// that the energy integrals and curve constraints draw their rules from, and
// the tabulated Legendre, Lobatto and Radau rules that place and weigh samples.
#ifndef PELKOR_QUADRATURE_H
#define PELKOR_QUADRATURE_H

#include <cstdint>

// ---------------------------------------------------------------------------
// Gauss-Legendre rule cache
// ---------------------------------------------------------------------------

// One cached rule.  nodes and weights are n values each (nodes ascending),
// laid out in one 16-byte-aligned block from vk_alloc_aligned_arrays; nodes
// owns the block.
struct VK_GAUSS_RULE_s {
  std::int32_t n;    // order: number of nodes
  double* nodes;     // n nodes in (-1, 1), ascending; owns the block
  double* weights;   // n positive weights, summing to 2
};

// Number of rules the cache has room for when it is created; it grows
// beyond that on demand.
constexpr int VK_GAUSS_RULES_INITIAL_ROOM = 48;

// Creates the process-wide cache with room for VK_GAUSS_RULES_INITIAL_ROOM
// rules and builds orders 4 and 6, in this order.  A cache left over from an
// earlier start is destroyed first.  Answers VK_STATUS_OK, or
// VK_STATUS_NO_MEMORY with no cache left behind.
int vk_quadrature_cache_create();

// Frees every cached rule and the cache itself; harmless without a cache.
// Every node and weight pointer handed out becomes invalid.
void vk_quadrature_cache_destroy();

// Looks order n up in the cache.  On success writes the borrowed node and
// weight pointers (either out may be null) and returns true; returns false,
// writing nothing, when there is no cache or it lacks order n.
bool vk_quadrature_cache_find(int n, const double** nodes, const double** weights);

// The Gauss-Legendre rule of order n: from the cache when present, otherwise
// built, appended and answered from the new entry.  The pointers (either out
// may be null) are borrowed and stay valid until the cache is destroyed.
// Outs are set to null first, so they stay null on failure.  Answers
// VK_STATUS_OK; VK_STATUS_NO_MEMORY when the new rule or the cache's growth
// cannot be allocated (nothing is appended); VK_STATUS_NOT_INITIALIZED
// without a cache; VK_STATUS_BAD_SIZE for n < 1.
int vk_gauss_legendre_rule(int n, const double** nodes, const double** weights);

// Fills rule with the Gauss-Legendre rule of order n: stores n, allocates
// the block and computes it with vk_gauss_legendre_nodes_weights.  The rule
// owns the block (free rule->nodes with vk_aligned_free).  On failure both
// pointers are null.  Answers VK_STATUS_OK, VK_STATUS_BAD_SIZE for n < 1 or
// VK_STATUS_NO_MEMORY.
int vk_gauss_legendre_rule_build(VK_GAUSS_RULE_s* rule, int n);

// Writes the n Gauss-Legendre nodes (ascending) and weights on [-1, 1].
// Nothing is written for n < 1.
void vk_gauss_legendre_nodes_weights(double* nodes, double* weights, int n);

// Inspection helpers for tests and diagnostics: whether the cache exists,
// how many rules it holds (0 without a cache), and the order of the entry at
// index in insertion order (0 when there is no such entry).
bool vk_quadrature_cache_exists();
int vk_quadrature_cache_count();
int vk_quadrature_cache_order_at(int index);

// ---------------------------------------------------------------------------
// Tabulated rules
// ---------------------------------------------------------------------------

// Rule types of vk_select_quadrature_table.
constexpr int VK_QUADRATURE_GAUSS_LEGENDRE = 1;
constexpr int VK_QUADRATURE_GAUSS_RADAU_LEFT = 2;   // node -1 included
constexpr int VK_QUADRATURE_GAUSS_RADAU_RIGHT = 3;  // node +1 included
constexpr int VK_QUADRATURE_GAUSS_LOBATTO = 4;      // both ends included

// Size of the two process-wide tables, and the largest tabulated sizes.
constexpr int VK_QUADRATURE_TABLE_SIZE = 36;
constexpr int VK_GAUSS_LEGENDRE_TABLE_MAX = 33;
constexpr int VK_GAUSS_LOBATTO_TABLE_MAX = 20;
constexpr int VK_GAUSS_RADAU_TABLE_MAX = 15;

// Copies the tabulated rule of the given type with n nodes into the two
// process-wide tables and writes their addresses (either out may be null).
// Type 1 Gauss-Legendre (n 1..33), 4 Gauss-Lobatto (n 1..20), 3 right
// Gauss-Radau (n 1..15), any other type left Gauss-Radau (n 1..15).  For an
// n outside the range nothing is copied and the tables keep the previous
// rule; the addresses are written in every case.  A selection overwrites the
// previous one, so read a rule before selecting another.
void vk_select_quadrature_table(int type, int n, const double** nodes,
                                const double** weights);

// Write the n nodes (ascending) and weights of the tabulated rule into the
// tables; for n outside the tabulated range they write nothing.
void vk_load_gauss_legendre_table(int n);
void vk_load_gauss_lobatto_table(int n);
void vk_load_gauss_radau_table(int n);

// Turns the left Gauss-Radau rule of n nodes in the tables into the right
// one: node i becomes -(old node n-1-i), weight i becomes old weight n-1-i.
void vk_mirror_radau_table(int n);

#endif
