// Pieces the benchmarks share: the kernel started once per process, square
// surface definitions on uniform knots, the kernel's surface behind an id,
// and the scene's Bezier curve records.
#ifndef PELKOR_BENCH_COMMON_H
#define PELKOR_BENCH_COMMON_H

#include "base/kernel_object.h"
#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"

namespace pelkor_bench {

inline void ensure_kernel() {
  static const int started = VK_initialize_kernel();
  (void)started;
}

using pelkor_test::square_definition;

// The plain surface of an id, null when there is none.
inline VK_VSURF_c* find_surface(int id) {
  VK_ID_BASE_c* object = nullptr;
  if (vk_find_object_of_kind(vk_id_from_int(id), VK_KIND_VSURF, &object) != VK_STATUS_OK)
    return nullptr;
  return static_cast<VK_VSURF_c*>(object);
}

}  // namespace pelkor_bench

#endif
