// What a solution reports, read back through the interface and checked
// for numbers that are not finite: a hostile input may be refused or
// accepted, but a solve that answers success must give a usable net.
#ifndef PELKOR_TESTS_FINITE_SOLUTION_H
#define PELKOR_TESTS_FINITE_SOLUTION_H

#include <cmath>
#include <cstdint>

#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

inline bool all_finite(const double* values, std::int64_t count) {
  if (count > 0 && values == nullptr) return false;
  for (std::int64_t i = 0; i < count; ++i)
    if (!std::isfinite(values[i])) return false;
  return true;
}

// Whether the solved surface or curve of id reads back with finite knots
// and control points; false also when it cannot be read back.
inline bool solved_net_is_finite(int id) {
  VK_BSURF_DATA_s surface{};
  const int as_surface = VK_get_bsurf(id, &surface);
  if (as_surface == VK_STATUS_OK) {
    return all_finite(surface.u_knots, surface.u_distinct_count) &&
           all_finite(surface.v_knots, surface.v_distinct_count) &&
           all_finite(surface.control_points,
                      3 * static_cast<std::int64_t>(surface.u_count) * surface.v_count);
  }
  VK_BCURVE_DATA_s curve{};
  if (as_surface != VK_STATUS_WRONG_KIND || VK_get_bcurve(id, &curve) != VK_STATUS_OK)
    return false;
  return all_finite(curve.knots, curve.distinct_count) &&
         all_finite(curve.control_points,
                    static_cast<std::int64_t>(curve.dimension) * curve.count);
}

// Solves id and answers the status; a success whose net is not finite is
// answered as -1, which no status is, so the caller's expectation fails.
inline int solve_checking_finite(int id) {
  const int status = VK_generate_solution(id);
  if (status == VK_STATUS_OK && !solved_net_is_finite(id)) return -1;
  return status;
}

}  // namespace pelkor_test

#endif
