// Records of self-parameterising surfaces shared by tests and benchmarks:
// K3's settings and the curve constraints without a uv curve that hang on
// such a surface (LINE, any target curve, an optional constant normal),
// and the scenes RECT and PTS built on a surface through the interface.
#ifndef PELKOR_TESTS_INIT_PARA_RECORDS_H
#define PELKOR_TESTS_INIT_PARA_RECORDS_H

#include <array>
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

// K3's settings in the second form: every tolerance 1e-3.
inline VK_VSURF_SETTINGS2_s k3_settings2() {
  const VK_VSURF_SETTINGS_s first = k3_settings();
  VK_VSURF_SETTINGS2_s s;
  std::memset(&s, 0, sizeof s);
  s.weights = first.weights;
  s.max_control_points = first.max_control_points;
  s.mode = first.mode;
  s.level = first.level;
  s.angle_enabled = first.angle_enabled;
  s.tolerance_min = s.tolerance_max = s.tolerance_third = first.tolerance;
  s.angle = first.angle;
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

// The calls counting_bottom_line has answered.
inline int& bottom_line_calls() {
  static int calls = 0;
  return calls;
}
// RECT's bottom side (0, 0, 0) -> (10, 0, 0) over t in [0, 1] as a callback
// (position and tangent) that counts its calls.
inline std::int32_t counting_bottom_line(std::int32_t, const std::int32_t*, const char*,
                                         const double* params, std::int32_t request,
                                         double* out) {
  ++bottom_line_calls();
  int k = 0;
  for (const int bit : {VK_CST_POSITION, VK_CST_TANGENT}) {
    if ((request & bit) == 0) continue;
    out[k++] = bit == VK_CST_POSITION ? 10.0 * params[0] : 10.0;
    out[k++] = 0.0;
    out[k++] = 0.0;
  }
  return 1;
}

// LINE(P, Q) added to a surface, with normal N when given: the status of
// VK_add_curve_cst, the new id in *id when given.
inline int add_line(int surf, const Vec3& p, const Vec3& q, const Vec3* n = nullptr,
                    int* id = nullptr) {
  CurveRecord record;
  line(record, p, q);
  if (n != nullptr) with_normal(record, *n);
  int new_id = 0;
  const int status = VK_add_curve_cst(surf, record.data(), &new_id);
  if (id != nullptr) *id = new_id;
  return status;
}

// RECT's corners: its sides run from each to the next, the last back to
// the first, so the rectangle is 10 x 4 in z = 0.
inline std::array<Vec3, 4> rect_corners() {
  return {Vec3{0.0, 0.0, 0.0}, Vec3{10.0, 0.0, 0.0}, Vec3{10.0, 4.0, 0.0}, Vec3{0.0, 4.0, 0.0}};
}

// RECT added side by side (bottom, right, top, left), every side with
// normal N when given: the first nonzero status, the sides' ids in ids.
inline int add_rect(int surf, std::array<int, 4>* ids = nullptr, const Vec3* n = nullptr) {
  const std::array<Vec3, 4> c = rect_corners();
  for (int i = 0; i < 4; ++i) {
    int id = 0;
    const int status = add_line(surf, c[i], c[(i + 1) % 4], n, &id);
    if (status != VK_STATUS_OK) return status;
    if (ids != nullptr) (*ids)[i] = id;
  }
  return VK_STATUS_OK;
}

// PTS's targets: the interior point constraint's, then the set's.
inline Vec3 pts_point() { return Vec3{5.0, 2.0, 0.0}; }
inline std::array<Vec3, 3> pts_set_points() {
  return {Vec3{3.0, 2.0, 0.0}, Vec3{7.0, 2.0, 0.0}, Vec3{5.0, 3.0, 0.0}};
}

// A position constraint of weight 1 at target, interior (1) or on the
// boundary (0); no uv: the surface places it.
inline int add_position_point(int surf, const Vec3& target, int interior, int* id = nullptr) {
  VK_CST_TERM_s term{};
  term.weight = 1.0;
  term.enabled = 1;
  for (int c = 0; c < 3; ++c) term.target[c] = target[c];
  VK_PT_CST_DATA_s data{};
  data.flags = VK_CST_POSITION;
  data.interior = interior;
  data.position = &term;
  int new_id = 0;
  const int status = VK_add_pt_cst(surf, &data, &new_id);
  if (id != nullptr) *id = new_id;
  return status;
}
inline int add_interior_point(int surf, const Vec3& target, int* id = nullptr) {
  return add_position_point(surf, target, 1, id);
}

struct PtsIds {
  int point = 0;
  int set = 0;
};

// PTS added: the interior point constraint at (5, 2, 0), then a point set
// (capacities 3, 0) of the interior points (3, 2, 0), (7, 2, 0), (5, 3, 0)
// of weight 1 and class 0.  The first nonzero status.
inline int add_pts(int surf, PtsIds* ids = nullptr) {
  PtsIds made;
  int status = add_interior_point(surf, pts_point(), &made.point);
  if (status == VK_STATUS_OK) status = VK_create_multi_pt_cst(surf, 3, 0, &made.set);
  if (status != VK_STATUS_OK) return status;
  std::array<VK_PT_POSITION_s, 3> points{};
  const std::array<Vec3, 3> targets = pts_set_points();
  for (int i = 0; i < 3; ++i) {
    points[i] = point_position(0.0, 0.0, targets[i]);
    points[i].interior = 1;
  }
  status = VK_add_pt_position_set_cst(made.set, 3, points.data());
  if (ids != nullptr) *ids = made;
  return status;
}

}  // namespace pelkor_test

#endif
