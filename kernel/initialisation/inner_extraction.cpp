// Growth from interior points: seeds among the candidate triangles around
// the inner constraint points (first pass) or around the extra points the
// build added (second pass), one best-shaped seed per point.
#include <algorithm>
#include <cstdint>

#include "initialisation/triangle_extraction.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// At most this many targets seed one run: more would start as many fronts
// that must meet again.
constexpr std::int32_t kMaxTargetSeeds = 6;
// Seed scores weight the circumradius only, with a small area term that
// switches the needle penalty on.
constexpr double kSeedAreaWeight = 0.05;
constexpr double kSeedRadiusWeight = 0.95;
// A target's record before any seed was offered for it.
constexpr std::int32_t kNoSeedPriority = 40;
constexpr double kNoSeedScore = 1e100;

int target_vertices(const VS_TRI_s& t, std::int32_t type) {
  return (t.a()->type == type ? 1 : 0) + (t.b()->type == type ? 1 : 0) +
         (t.c()->type == type ? 1 : 0);
}

// The best seed found so far for one target vertex.
struct TARGET_RECORD_s {
  const VS_SURF_POINT_s* vertex = nullptr;
  std::int32_t priority = kNoSeedPriority;
  double score = kNoSeedScore;
  VS_TRI_s* triangle = nullptr;
  VS_NEIGHBOUR_CHOICE_s choices[3];
};

// The record of vertex v, made when new; records stay ordered by point,
// so they are queued by point index whatever the order seeds came in.
TARGET_RECORD_s* record_of(const VS_SURF_POINT_s* v, TARGET_RECORD_s* records, int* count) {
  int i = 0;
  while (i < *count && records[i].vertex < v) ++i;
  if (i < *count && records[i].vertex == v) return &records[i];
  std::copy_backward(records + i, records + *count, records + *count + 1);
  records[i] = TARGET_RECORD_s{};
  records[i].vertex = v;
  ++*count;
  return &records[i];
}

}  // namespace

VS_EXTRACT_TRIANGLE_INNER_c::VS_EXTRACT_TRIANGLE_INNER_c(VS_TRIANGLE_SURF_c* surface,
                                                         std::int32_t k, std::int32_t target)
    : VS_EXTRACT_TRIANGLE_BASE_c(surface, VS_EXTRACT_INNER), seed_count(k), target_type(target) {}

int VS_EXTRACT_TRIANGLE_INNER_c::run(std::uint32_t n, VS_BDR_LOOPS_s* loops) {
  VS_PENDING_SET_s pending;
  int status = seed_count == 1 ? collect_single_seed(&pending) : collect_target_seeds(&pending);
  if (status != VK_STATUS_OK) return status;
  if (pending.empty()) {
    vs_mark_unseeded(&list);
    return VK_STATUS_OK;
  }
  set_default_weights();
  status = grow(&list, &pending);
  if (status == VK_STATUS_OK) evaluate_list(n, loops, &list);
  owner->clear_marks();
  owner->clear_region_slots(1);
  return status;
}

int VS_EXTRACT_TRIANGLE_INNER_c::collect_single_seed(VS_PENDING_SET_s* pending) {
  set_weights(kSeedAreaWeight, kSeedRadiusWeight, 0.0);
  VS_SEED_SET_s seeds(10);
  std::int32_t offered = 0;
  for (VS_TRI_s& t : owner->triangles) {
    const int on_target = target_vertices(t, target_type);
    // Extra points may share a triangle; inner points seed only where the
    // triangle touches one of them alone.
    const bool touches = target_type == VS_POINT_EXTRA ? on_target >= 1 : on_target == 1;
    if (!touches) continue;
    seeds.offer(VS_SEED_ENTRY_s{0, seed_score(t), &t, 1, offered++});
  }
  set_default_weights();
  return pick_seed(seeds, pending);
}

int VS_EXTRACT_TRIANGLE_INNER_c::collect_target_seeds(VS_PENDING_SET_s* pending) {
  set_weights(kSeedAreaWeight, kSeedRadiusWeight, 0.0);
  VS_SEED_SET_s seeds(VS_SEED_SET_s::kMaxCapacity);
  std::int32_t offered = 0;
  for (VS_TRI_s& t : owner->triangles)
    if (target_vertices(t, target_type) == 1)
      seeds.offer(VS_SEED_ENTRY_s{0, seed_score(t), &t, 1, offered++});
  set_default_weights();

  const std::int32_t m = std::min(seed_count, kMaxTargetSeeds);
  // Each seed entry names one target vertex, so there are at most as many
  // records as entries.
  TARGET_RECORD_s records[VS_SEED_SET_s::kMaxCapacity];
  int record_count = 0;
  std::int32_t seeded = 0;
  for (int i = 0; i < seeds.count && seeded < m; ++i) {
    const VS_SEED_ENTRY_s& entry = seeds.entries[i];
    VS_TRI_s* t = entry.triangle;
    const VS_SURF_POINT_s* v = t->a()->type == target_type   ? t->a()
                               : t->b()->type == target_type ? t->b()
                                                             : t->c();
    TARGET_RECORD_s* record = record_of(v, records, &record_count);
    if (record->priority == 0) continue;
    VS_NEIGHBOUR_CHOICE_s choices[3];
    const std::int32_t u = unmatched_edges(t, 1, choices);
    if (10 * u < record->priority || (10 * u == record->priority && entry.score < record->score)) {
      record->priority = 10 * u;
      record->score = entry.score;
      record->triangle = t;
      std::copy(choices, choices + 3, record->choices);
      if (u == 0) ++seeded;
    }
  }

  for (int i = 0; i < record_count; ++i) {
    const TARGET_RECORD_s& record = records[i];
    if (record.priority != 0) continue;
    VS_EXTRACT_CANDIDATE_s candidate;
    candidate.priority = 0;
    candidate.score = 0.5 * record.score;
    candidate.sequence = sequence++;
    candidate.choices_valid = 1;
    candidate.triangle = record.triangle;
    candidate.orientation = 1;
    std::copy(record.choices, record.choices + 3, candidate.choices);
    const int status = pending->insert(candidate);
    if (status != VK_STATUS_OK) return status;
    if (pending->size() > m) pending->remove_largest();
  }
  return VK_STATUS_OK;
}
