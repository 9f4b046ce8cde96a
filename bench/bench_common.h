// Pieces the benchmarks share: the kernel started once per process, square
// surface definitions on uniform knots, the kernel's surface behind an id,
// and Bezier curve records.
#ifndef PELKOR_BENCH_COMMON_H
#define PELKOR_BENCH_COMMON_H

#include <cstdint>

#include "base/kernel_object.h"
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

// A Bezier curve over [0, 1] of degree 1 to 3 through degree + 1 points of
// the dimension; it points into points.
inline VK_BCURVE_DATA_s bezier_record(int degree, int dimension, const double* points) {
  static const double knots[2] = {0.0, 1.0};
  static const std::int32_t multiplicities[3][2] = {{2, 2}, {3, 3}, {4, 4}};
  VK_BCURVE_DATA_s c{};
  c.degree = degree;
  c.count = degree + 1;
  c.distinct_count = 2;
  c.knots = knots;
  c.multiplicities = multiplicities[degree - 1];
  c.dimension = dimension;
  c.control_points = points;
  return c;
}

}  // namespace pelkor_bench

#endif
