// Gram values kept by knot vector: the uv refits of a fill solve curves on
// the same knots again and again, and their Gram values depend on nothing
// else than the knots, the orders and the scale.
#ifndef PELKOR_KNOT_GRAM_CACHE_H
#define PELKOR_KNOT_GRAM_CACHE_H

#include <cstdint>

#include "bspline/knot_gram.h"

// Entries a cache holds: a fill refits about a dozen distinct knot vectors.
constexpr int VK_GRAM_CACHE_SIZE = 16;

// One gram with the exact key it was computed for.  The blocks of the gram
// and of the key are grown, never freed, while the cache lives.
struct VK_GRAM_CACHE_ENTRY_s {
  VK_KNOT_GRAM_s gram;
  double* knots = nullptr;     // owns: the key's expanded knots
  int knot_room = 0;
  int knot_total = 0;
  int degree = 0;
  int count = 0;
  int order = 0;
  int used_orders = 0;
  double scale = 0.0;
  std::uint64_t last_use = 0;  // 0 while the entry holds no values
};

// Process-wide use is single-threaded, as the kernel is.
struct VK_KNOT_GRAM_CACHE_s {
  VK_GRAM_CACHE_ENTRY_s entries[VK_GRAM_CACHE_SIZE];
  std::uint64_t clock = 0;
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
};

// The gram of knots for order, used orders and scale (as vk_knot_gram_init
// and vk_knot_gram_compute take them): an entry whose key equals them bit
// for bit, or else the least recently used entry computed anew.  *out is
// bound to knots, borrowed from the cache and valid until the next lookup
// or release; its values are those a fresh gram computes, bit for bit.
// 0, or the status of vk_knot_gram_compute (VK_STATUS_NO_MEMORY also when
// the key cannot be kept), with *out null and no entry holding that key.
int vk_knot_gram_cache_lookup(VK_KNOT_GRAM_CACHE_s* cache, const VK_KNOT_VECTOR_s& knots,
                              int order, int used_orders, double scale,
                              const VK_KNOT_GRAM_s** out);

// Frees every block and empties the cache; safe to call twice.
void vk_knot_gram_cache_release(VK_KNOT_GRAM_CACHE_s* cache);

#endif
