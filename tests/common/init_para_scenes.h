// Constraint sets of self-parameterising surfaces built in-process, for the
// unit tests and the benchmarks of the initial parameterisation: RECT (the
// 10 x 4 rectangle of LINEs, optionally with normal (0, 0, 1)), PTS (an
// interior point constraint and a set of three interior points) and a
// planar 12-sided loop of cubic curves around interior set points.  The
// surface is any kind-3 surface class; internals are included, so the
// conformance tests (shared library only) cannot use this header.
#ifndef PELKOR_TESTS_INIT_PARA_SCENES_H
#define PELKOR_TESTS_INIT_PARA_SCENES_H

#include <cmath>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_test {

// LINE(p, q) on the surface, with normal n when given: the kernel's status.
inline int add_line_cst(VS_VSURF_INIT_PARA_c* surface, const Vec3& p, const Vec3& q,
                        const Vec3* normal = nullptr) {
  CurveRecord record;
  line(record, p, q);
  if (normal != nullptr) with_normal(record, *normal);
  int id = 0;
  return surface->add_curve_cst(record.data(), &id);
}

// RECT: (0,0,0) -> (10,0,0) -> (10,4,0) -> (0,4,0) -> (0,0,0); each side with
// normal (0, 0, 1) when asked.
inline int add_rect(VS_VSURF_INIT_PARA_c* surface, bool with_normals = false) {
  const Vec3 corners[5] = {{0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}, {0, 0, 0}};
  const Vec3 up{0.0, 0.0, 1.0};
  for (int k = 0; k < 4; ++k) {
    const int status = add_line_cst(surface, corners[k], corners[k + 1], with_normals ? &up : nullptr);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// A position point constraint (flags 0x1, weight 1) at p.
inline int add_point_cst(VS_VSURF_INIT_PARA_c* surface, const Vec3& p, int interior) {
  PointTerms terms;
  terms.position.weight = 1.0;
  terms.position.enabled = 1;
  for (int c = 0; c < 3; ++c) terms.position.target[c] = p[c];
  VK_PT_CST_DATA_s point{};
  point.flags = VK_CST_POSITION;
  point.interior = interior;
  terms.point_into(point);
  int id = 0;
  return surface->add_pt_cst(&point, &id);
}

// A point set of interior position points (weight 1, class 0), sized to
// them.
inline int add_interior_point_set(VS_VSURF_INIT_PARA_c* surface, const std::vector<Vec3>& targets) {
  int id = 0;
  int status = surface->create_multi_pt_cst(static_cast<int>(targets.size()), 0, &id);
  if (status != VK_STATUS_OK) return status;
  auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back());
  if (set == nullptr) return VK_STATUS_NOT_APPLICABLE;
  std::vector<VK_PT_POSITION_s> points;
  for (const Vec3& t : targets) {
    VK_PT_POSITION_s p = point_position(0.0, 0.0, t);
    p.interior = 1;
    points.push_back(p);
  }
  return set->add_position_points(true, static_cast<int>(points.size()), points.data());
}

// PTS: an interior point constraint at (5, 2, 0) and a set of the interior
// points (3, 2, 0), (7, 2, 0), (5, 3, 0).
inline int add_pts(VS_VSURF_INIT_PARA_c* surface) {
  const int status = add_point_cst(surface, {5.0, 2.0, 0.0}, 1);
  if (status != VK_STATUS_OK) return status;
  return add_interior_point_set(surface, {{3.0, 2.0, 0.0}, {7.0, 2.0, 0.0}, {5.0, 3.0, 0.0}});
}

// A planar closed loop of `sides` cubic Bezier curves in z = 0 around a
// circle of radius 10, each side bowed outwards, and `points` interior set
// points on a sunflower spiral within radius 7.
inline int add_polygon_scene(VS_VSURF_INIT_PARA_c* surface, int sides, int points) {
  const double pi = std::acos(-1.0);
  const double radius = 10.0;
  const double bow = 0.08;  // the inner control points' outward share of the radius
  for (int k = 0; k < sides; ++k) {
    const double a0 = 2.0 * pi * k / sides;
    const double a1 = 2.0 * pi * (k + 1) / sides;
    const double am = 0.5 * (a0 + a1);
    const Vec3 p0{radius * std::cos(a0), radius * std::sin(a0), 0.0};
    const Vec3 p3{radius * std::cos(a1), radius * std::sin(a1), 0.0};
    const Vec3 out{bow * radius * std::cos(am), bow * radius * std::sin(am), 0.0};
    std::vector<double> control;
    for (const double s : {0.0, 1.0 / 3.0, 2.0 / 3.0, 1.0}) {
      const double lift = (s > 0.0 && s < 1.0) ? 1.0 : 0.0;
      for (int c = 0; c < 3; ++c) control.push_back(p0[c] + s * (p3[c] - p0[c]) + lift * out[c]);
    }
    CurveRecord record;
    unparameterised(record).curve_target(VK_CST_POSITION, 3, {0.0, 1.0}, {4, 4}, control, 1.0);
    int id = 0;
    const int status = surface->add_curve_cst(record.data(), &id);
    if (status != VK_STATUS_OK) return status;
  }
  std::vector<Vec3> targets;
  const double golden = pi * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < points; ++i) {
    const double r = 7.0 * std::sqrt((i + 0.5) / points);
    targets.push_back({r * std::cos(golden * i), r * std::sin(golden * i), 0.0});
  }
  return add_interior_point_set(surface, targets);
}

}  // namespace pelkor_test

#endif
