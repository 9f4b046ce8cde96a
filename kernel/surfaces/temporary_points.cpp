// The temporary point set and how the advanced surface adds to it.
#include "surfaces/temporary_points.h"

#include <algorithm>

#include "base/aligned_storage.h"
#include "constraints/constraint_owner.h"

VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c(VK_CST_OWNER_c* cst_owner)
    : VK_PT_MULTI_CST_PLUS_c(cst_owner) {}

VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::~VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c() {
  vk_aligned_free(words);
}

int VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::reserve_points(int n) {
  if (n <= 0) return VK_STATUS_OK;
  VK_ALIGNED_ARRAY_t<std::uint64_t> table = vk_aligned_array<std::uint64_t>(n);
  if (!table) return VK_STATUS_NO_MEMORY;
  std::fill(table.get(), table.get() + n, std::uint64_t{0});
  const int status = allocate_points(n, 0);
  if (status != VK_STATUS_OK) return status;
  vk_aligned_free(words);
  words = table.release();
  return VK_STATUS_OK;
}

// The word table has exactly the reserved room, so the set never grows.
int VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::add_point(std::uint64_t word,
                                                    const VK_PT_POSITION_s& point) {
  if (words == nullptr || positions.count >= positions.capacity) return VK_STATUS_BAD_CST_DATA;
  words[positions.count] = word;
  return add_position_points(false, 1, &point);
}

void VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::remove_points_by_id(std::int32_t id) {
  std::int32_t kept = 0;
  for (std::int32_t i = 0; i < positions.count; ++i) {
    if (vk_temp_point_id(words[i]) == id) continue;
    positions.points[kept] = positions.points[i];
    words[kept] = words[i];
    ++kept;
  }
  positions.count = kept;
}

namespace {

// Stage weights of temporary points, as shares of the surface's weight w.
constexpr double VK_TEMP_WEIGHT_NEW = 0.6;         // state 0, and id 1 in the early stages
constexpr double VK_TEMP_WEIGHT_EARLY_OTHER = 0.7;  // state 1, other ids, stages 1 and 2
constexpr double VK_TEMP_WEIGHT_LATE_SHARE = 0.02;  // state 1 past the early stages ...
constexpr double VK_TEMP_WEIGHT_LATE_FLOOR = 0.018;  // ... never below this
constexpr double VK_TEMP_WEIGHT_STRENGTHENED = 0.6;
constexpr double VK_TEMP_WEIGHT_WEAK = 0.4;

}  // namespace

void VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c::set_stage_weights(double w, double) {
  const int stage = owner->solution_stage();
  const bool early = stage == 1 || stage == 2;
  for (std::int32_t i = 0; i < positions.count; ++i) {
    const std::uint64_t word = words != nullptr ? words[i] : 0;
    const std::int32_t state = vk_temp_point_state(word);
    double weight;
    if (state == 0) {
      weight = VK_TEMP_WEIGHT_NEW * w;
    } else if (state == 1) {
      if (early)
        weight = (vk_temp_point_id(word) == 1 ? VK_TEMP_WEIGHT_NEW : VK_TEMP_WEIGHT_EARLY_OTHER) * w;
      else
        weight = std::max(VK_TEMP_WEIGHT_LATE_SHARE * w, VK_TEMP_WEIGHT_LATE_FLOOR);
    } else {
      weight = (strengthened != 0 ? VK_TEMP_WEIGHT_STRENGTHENED : VK_TEMP_WEIGHT_WEAK) * w;
    }
    positions.points[i].weight = weight;
  }
  owner->mark_needs_solve();
}
