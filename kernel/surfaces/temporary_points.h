// The temporary point set of an advanced surface: points that an initial
// parameterisation adds to hold the surface in place where no constraint
// does.  Each point carries an id/state word that decides its stage weight;
// the adaptive solution removes points by id as it goes.
#ifndef PELKOR_TEMPORARY_POINTS_H
#define PELKOR_TEMPORARY_POINTS_H

#include <cstdint>

#include "surfaces/constraint_plus.h"

// An id/state word: the id in the low half, the state in the high half.
constexpr std::uint64_t vk_temp_point_word(std::int32_t id, std::int32_t state) {
  return static_cast<std::uint32_t>(id) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(state)) << 32);
}
inline std::int32_t vk_temp_point_id(std::uint64_t word) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word));
}
inline std::int32_t vk_temp_point_state(std::uint64_t word) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32));
}

// Position points only.
class VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c : public VK_PT_MULTI_CST_PLUS_c {
 public:
  explicit VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c(VK_CST_OWNER_c* owner);
  ~VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c() override;

  // A zeroed word table and the position array for n > 0 points:
  // 0 or VK_STATUS_NO_MEMORY.
  int reserve_points(int n);
  // Appends the point unchecked with its word: VK_STATUS_BAD_CST_DATA when
  // the set is full.
  int add_point(std::uint64_t word, const VK_PT_POSITION_s& point);
  void strengthen_weights() { strengthened = 1; }
  // Removes every point of this id, keeping the others and their words in
  // order.
  void remove_points_by_id(std::int32_t id);
  // Each point's weight from its word, the stage and w; the owner marked.
  void set_stage_weights(double w, double b) override;

  std::uint64_t* words = nullptr;  // owned, aligned; one per reserved point
  std::int32_t strengthened = 0;
};

#endif
