// Records of self-parameterising surfaces shared by tests and benchmarks:
// K3's settings and the curve constraints without a uv curve that hang on
// such a surface (LINE, any target curve, an optional constant normal).
#ifndef PELKOR_TESTS_INIT_PARA_RECORDS_H
#define PELKOR_TESTS_INIT_PARA_RECORDS_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "curve_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

// K3's settings: weights null, at most 4000 control points, not
// quad-sided, mode 2, level 1, angle switch on, other switches 0,
// tolerance 1e-3, angle 0.
inline VK_VSURF_SETTINGS_s k3_settings() {
  VK_VSURF_SETTINGS_s s;
  std::memset(&s, 0, sizeof s);
  s.weights = nullptr;
  s.max_control_points = 4000;
  s.quad_sided = 0;
  s.mode = 2;
  s.level = 1;
  s.angle_enabled = 1;
  s.tolerance = 1e-3;
  s.angle = 0.0;
  return s;
}

// A boundary curve record on [t0, t1] without a uv curve: flags 0x201,
// class 0, interior 0.  Its position term still has to be added.
inline CurveRecord& unparameterised(CurveRecord& record, double t0 = 0.0, double t1 = 1.0) {
  return record.interval(t0, t1)
      .no_uv_curve()
      .flags(VK_CST_POSITION | VK_CST_TANGENT)
      .tol_class(0)
      .interior(0);
}

// LINE(P, Q) on [t0, t1]: an unparameterised record with a position term of
// weight 1 with source 3 on the degree-1 3-D curve P -> Q (knots {t0, t1},
// multiplicities {2, 2}).
inline CurveRecord& line(CurveRecord& record, const Vec3& p, const Vec3& q, double t0 = 0.0,
                         double t1 = 1.0) {
  return unparameterised(record, t0, t1).straight_target(VK_CST_POSITION, p, q, 1.0);
}

// A normal callback that writes the normal its first context integer
// indexes in normal_table().
inline std::vector<Vec3>& normal_table() {
  static std::vector<Vec3> table;
  return table;
}
inline std::int32_t constant_normal(std::int32_t, const std::int32_t* ints, const char*,
                                    const double*, std::int32_t, double* out) {
  const Vec3& n = normal_table()[static_cast<std::size_t>(ints[0])];
  out[0] = n[0];
  out[1] = n[1];
  out[2] = n[2];
  return 1;
}

// "With normal N": flags 0x209 and an own-callback normal term of weight
// 0.5 that writes N.
inline CurveRecord& with_normal(CurveRecord& record, const Vec3& n) {
  normal_table().push_back(n);
  const auto index = static_cast<std::int32_t>(normal_table().size() - 1);
  return record.own_callback(VK_CST_NORMAL, constant_normal, {index}, {0}, 0.5);
}

}  // namespace pelkor_test

#endif
