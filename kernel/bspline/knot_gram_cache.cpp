// A small least-recently-used table of Gram values keyed by the bits of
// their inputs, so that a hit can never hand out values of other knots.
#include "bspline/knot_gram_cache.h"

#include <cstring>

#include "base/aligned_storage.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Bitwise, so that -0.0 and 0.0 differ and a NaN matches only its own bits:
// the values are then exactly those of the entry's inputs.
bool vk_same_bits(const double* a, const double* b, int count) {
  return std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

bool vk_gram_entry_matches(const VK_GRAM_CACHE_ENTRY_s& entry, const VK_KNOT_VECTOR_s& knots,
                           int order, int used_orders, double scale) {
  return entry.last_use != 0 && entry.degree == knots.degree && entry.count == knots.count &&
         entry.knot_total == knots.knot_total && entry.order == order &&
         entry.used_orders == used_orders && vk_same_bits(&entry.scale, &scale, 1) &&
         vk_same_bits(entry.knots, knots.knots, knots.knot_total);
}

VK_GRAM_CACHE_ENTRY_s* vk_least_recent_entry(VK_KNOT_GRAM_CACHE_s* cache) {
  VK_GRAM_CACHE_ENTRY_s* victim = &cache->entries[0];
  for (VK_GRAM_CACHE_ENTRY_s& entry : cache->entries)
    if (entry.last_use < victim->last_use) victim = &entry;
  return victim;
}

// The entry holds no values until it is computed, so a failure on the way
// leaves nothing that could match.
int vk_gram_entry_compute(VK_GRAM_CACHE_ENTRY_s* entry, const VK_KNOT_VECTOR_s& knots, int order,
                          int used_orders, double scale) {
  entry->last_use = 0;
  if (knots.knot_total > entry->knot_room) {
    vk_aligned_free(entry->knots);
    entry->knot_room = 0;
    entry->knots = static_cast<double*>(
        vk_aligned_alloc(static_cast<std::uint64_t>(knots.knot_total) * sizeof(double)));
    if (entry->knots == nullptr) return VK_STATUS_NO_MEMORY;
    entry->knot_room = knots.knot_total;
  }
  vk_knot_gram_bind(&entry->gram, &knots, order, used_orders);
  const int status = vk_knot_gram_compute(&entry->gram, scale);
  if (status != VK_STATUS_OK) return status;
  std::memcpy(entry->knots, knots.knots, static_cast<std::size_t>(knots.knot_total) * sizeof(double));
  entry->knot_total = knots.knot_total;
  entry->degree = knots.degree;
  entry->count = knots.count;
  entry->order = order;
  entry->used_orders = entry->gram.used_orders;
  entry->scale = scale;
  return VK_STATUS_OK;
}

}  // namespace

int vk_knot_gram_cache_lookup(VK_KNOT_GRAM_CACHE_s* cache, const VK_KNOT_VECTOR_s& knots,
                              int order, int used_orders, double scale,
                              const VK_KNOT_GRAM_s** out) {
  *out = nullptr;
  // The key holds the orders as the gram keeps them.
  const int kept_orders = used_orders & ((2 << order) - 1);
  VK_GRAM_CACHE_ENTRY_s* found = nullptr;
  for (VK_GRAM_CACHE_ENTRY_s& entry : cache->entries) {
    if (vk_gram_entry_matches(entry, knots, order, kept_orders, scale)) {
      found = &entry;
      break;
    }
  }
  if (found != nullptr) {
    ++cache->hits;
  } else {
    ++cache->misses;
    found = vk_least_recent_entry(cache);
    const int status = vk_gram_entry_compute(found, knots, order, used_orders, scale);
    if (status != VK_STATUS_OK) return status;
  }
  found->last_use = ++cache->clock;
  // Equal knots: the caller's vector serves as well as the one computed on.
  found->gram.knots = &knots;
  *out = &found->gram;
  return VK_STATUS_OK;
}

void vk_knot_gram_cache_release(VK_KNOT_GRAM_CACHE_s* cache) {
  for (VK_GRAM_CACHE_ENTRY_s& entry : cache->entries) {
    vk_knot_gram_release(&entry.gram);
    vk_aligned_free(entry.knots);
    entry = VK_GRAM_CACHE_ENTRY_s{};
  }
  cache->clock = 0;
  cache->hits = 0;
  cache->misses = 0;
}
