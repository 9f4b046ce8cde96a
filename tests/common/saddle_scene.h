// SADDLE(N) through the interface: N quadratic boundary curves that lift
// the sides of the regular N-gon of radius 10 exactly onto the saddle
// h(x, y) = (x^2 - y^2) / 20, for the tests and benchmarks of the
// flattening strategy, with the KS settings they are solved with.
#ifndef PELKOR_TESTS_SADDLE_SCENE_H
#define PELKOR_TESTS_SADDLE_SCENE_H

#include <cmath>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

constexpr double kSaddlePi = 3.14159265358979323846;
// KS's working tolerance.
constexpr double kSaddleTolerance = 0.01;

// KS: K3's settings with level 3, the boundary loop kept and tolerance
// 0.01.
inline VK_VSURF_SETTINGS_s ks_settings() {
  VK_VSURF_SETTINGS_s s = k3_settings();
  s.level = 3;
  s.boundary_loop = 1;
  s.tolerance = kSaddleTolerance;
  return s;
}

inline double saddle_height(double x, double y) { return (x * x - y * y) / 20.0; }

inline Vec3 saddle_corner(int k, int n) {
  const double a = 2.0 * kSaddlePi * k / n;
  const double x = 10.0 * std::cos(a);
  const double y = 10.0 * std::sin(a);
  return {x, y, saddle_height(x, y)};
}

// Side k of SADDLE(n) at t: the straight xy side lifted onto the saddle,
// which the side's quadratic target reproduces exactly.
inline Vec3 saddle_side_point(int k, int n, double t) {
  const Vec3 p = saddle_corner(k, n);
  const Vec3 q = saddle_corner((k + 1) % n, n);
  const double x = p[0] + t * (q[0] - p[0]);
  const double y = p[1] + t * (q[1] - p[1]);
  return {x, y, saddle_height(x, y)};
}

// The upward unit normal of the saddle at (x, y).
inline Vec3 saddle_normal(double x, double y) {
  const double nx = -x / 10.0;
  const double ny = y / 10.0;
  const double length = std::sqrt(nx * nx + ny * ny + 1.0);
  return {nx / length, ny / length, 1.0 / length};
}

// Side k of SADDLE(n) as a record: degree 2 from V_k to V_(k+1), its
// middle control point (M, 2 h(M) - (h(V_k) + h(V_(k+1))) / 2) for the xy
// midpoint M.
inline CurveRecord& saddle_side_record(CurveRecord& record, int k, int n) {
  const Vec3 p = saddle_corner(k, n);
  const Vec3 q = saddle_corner((k + 1) % n, n);
  const double mx = 0.5 * (p[0] + q[0]);
  const double my = 0.5 * (p[1] + q[1]);
  const double mz = 2.0 * saddle_height(mx, my) - 0.5 * (p[2] + q[2]);
  return unparameterised(record).curve_target(
      VK_CST_POSITION, 2, {0.0, 1.0}, {3, 3}, {p[0], p[1], p[2], mx, my, mz, q[0], q[1], q[2]},
      1.0);
}

// Side k of SADDLE(n) added: the kernel's status, the id in *id.
inline int add_saddle_side(int surf, int k, int n, int* id) {
  CurveRecord record;
  saddle_side_record(record, k, n);
  return VK_add_curve_cst(surf, record.data(), id);
}

// SADDLE(n) added side by side: the first nonzero status, the ids in order.
inline int add_saddle(int surf, int n, std::vector<int>* ids) {
  for (int k = 0; k < n; ++k) {
    int id = 0;
    const int status = add_saddle_side(surf, k, n, &id);
    if (status != VK_STATUS_OK) return status;
    if (ids != nullptr) ids->push_back(id);
  }
  return VK_STATUS_OK;
}

}  // namespace pelkor_test

#endif
