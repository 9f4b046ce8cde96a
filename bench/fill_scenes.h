// The fills a designer waits on, built through the exported interface: the
// example's four-sided patch (with G0 edges, with G1 edges, and with a
// point normal), and self-parameterising N-sided fills whose boundaries are
// cubic Bezier sides around a circle of radius 10 (three and five sides
// with G0 edges, five with G1 edges, an eight-sided dome with interior
// points).  The speed table and its fingerprints solve the same scenes.
#ifndef PELKOR_BENCH_FILL_SCENES_H
#define PELKOR_BENCH_FILL_SCENES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "curve_records.h"
#include "four_sided_scene.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace pelkor_bench {

using pelkor_test::Vec3;

// How an N-sided loop's sides run between its corners, which lie around a
// circle of radius 10: bowed outwards in the plane of the circle, with the
// corners rising and falling like a saddle, or along the dome (below).
enum SideShape { kPlanarSides = 0, kSaddleSides = 1, kDomeSides = 2 };

struct FillScene {
  const char* name;
  int sides;          // 4 with a uv image on every edge: the example's patch
  int g1;             // edges ask for the surface normal too
  int point_normal;   // four-sided only: the interior point also fixes the normal
  int shape;          // N-sided: a side_shape
  int interior_points;
};

inline const std::vector<FillScene>& fill_scenes() {
  static const std::vector<FillScene> scenes = {
      {"quad_g0", 4, 0, 0, 0, 0},
      {"quad_g1", 4, 1, 0, 0, 0},
      {"quad_point_normal", 4, 0, 1, 0, 0},
      {"tri_g0", 3, 0, 0, kSaddleSides, 0},
      {"penta_g0", 5, 0, 0, kSaddleSides, 0},
      {"penta_g1", 5, 1, 0, kDomeSides, 0},
      {"octa_dome", 8, 0, 0, kDomeSides, 24},
  };
  return scenes;
}

// The N-sided scenes' dome: a sphere through the boundary circle, centred
// kDomeDepth below its plane.
constexpr double kRadius = 10.0;
constexpr double kDomeDepth = 12.0;

inline double dome_height(double x, double y) {
  const double r2 = kRadius * kRadius + kDomeDepth * kDomeDepth;
  return std::sqrt(std::max(0.0, r2 - x * x - y * y)) - kDomeDepth;
}

// Control points of side k of an N-sided loop.  Saddle and planar sides
// bow outwards by 8 % of the radius.  Dome sides are cubic arcs of the
// circle where the vertical plane through the corners cuts the dome's
// sphere, exact in position and tangent at the corners, so that the sphere
// normal there is one normal perpendicular to both sides.
inline std::array<Vec3, 4> side_controls(int sides, int k, int shape) {
  const double pi = std::acos(-1.0);
  const double a0 = 2.0 * pi * k / sides;
  const double a1 = 2.0 * pi * (k + 1) / sides;
  const double am = 0.5 * (a0 + a1);
  const double z0 = shape == kSaddleSides ? 2.5 * std::cos(2.0 * a0) : 0.0;
  const double z1 = shape == kSaddleSides ? 2.5 * std::cos(2.0 * a1) : 0.0;
  const Vec3 p0{kRadius * std::cos(a0), kRadius * std::sin(a0), z0};
  const Vec3 p3{kRadius * std::cos(a1), kRadius * std::sin(a1), z1};
  std::array<Vec3, 4> control{p0, p0, p3, p3};
  if (shape == kDomeSides) {
    const double half = kRadius * std::sin(0.5 * (a1 - a0));  // half the chord
    const double rho = std::sqrt(half * half + kDomeDepth * kDomeDepth);
    const double phi = 2.0 * std::atan2(half, kDomeDepth);
    const double reach = 4.0 / 3.0 * std::tan(0.25 * phi) * rho;
    const Vec3 e1{-std::sin(am), std::cos(am), 0.0};  // along the chord
    for (int c = 0; c < 3; ++c) {
      const double up = c == 2 ? 1.0 : 0.0;
      control[1][c] += reach * (kDomeDepth * e1[c] + half * up) / rho;
      control[2][c] -= reach * (kDomeDepth * e1[c] - half * up) / rho;
    }
    return control;
  }
  const Vec3 out{0.08 * kRadius * std::cos(am), 0.08 * kRadius * std::sin(am), 0.0};
  for (int i = 1; i <= 2; ++i)
    for (int c = 0; c < 3; ++c) control[i][c] = p0[c] + i / 3.0 * (p3[c] - p0[c]) + out[c];
  return control;
}

// The G1 sides' normal: the dome's sphere normal at the side's point.  The
// context holds the side count and the side.
inline std::int32_t dome_side_normal(std::int32_t, const std::int32_t* ints, const char*,
                                     const double* params, std::int32_t, double* out) {
  const std::array<Vec3, 4> c = side_controls(ints[0], ints[1], kDomeSides);
  const double t = params[0];
  const double b[4] = {(1 - t) * (1 - t) * (1 - t), 3 * t * (1 - t) * (1 - t), 3 * t * t * (1 - t),
                       t * t * t};
  Vec3 p{0.0, 0.0, 0.0};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) p[k] += b[i] * c[i][k];
  const Vec3 d{p[0], p[1], p[2] + kDomeDepth};
  const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  for (int k = 0; k < 3; ++k) out[k] = d[k] / length;
  return 1;
}

// The example's point with a normal term: the target surface's normal.
inline int add_point_with_normal(int surface) {
  VK_CST_TERM_s position;
  std::memset(&position, 0, sizeof position);
  position.weight = 1.0;
  position.enabled = 1;
  pelkor_scene_target(0.5, 0.5, position.target);
  VK_CST_TERM_s normal = position;
  pelkor_scene_target_normal(0.5, 0.5, normal.target);
  VK_PT_CST_DATA_s point;
  std::memset(&point, 0, sizeof point);
  point.u = 0.5;
  point.v = 0.5;
  point.flags = VK_CST_POSITION | VK_CST_NORMAL;
  point.position = &position;
  point.normal = &normal;
  int id = 0;
  return VK_add_pt_cst(surface, &point, &id);
}

inline int build_quad(const FillScene& scene, int* surface) {
  const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-3);
  int status = VK_create_vsurf_advanced(&settings, surface);
  int id = 0;
  for (int e = 0; e < 4 && status == VK_STATUS_OK; ++e)
    status = pelkor_scene_add_edge(*surface, e, scene.g1, &id);
  if (status != VK_STATUS_OK) return status;
  return scene.point_normal != 0 ? add_point_with_normal(*surface)
                                 : pelkor_scene_add_point(*surface, &id);
}

inline int build_n_sided(const FillScene& scene, int* surface) {
  const VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  int status = VK_create_vsurf_without_init_para(&settings, surface);
  for (int k = 0; k < scene.sides && status == VK_STATUS_OK; ++k) {
    const std::array<Vec3, 4> c = side_controls(scene.sides, k, scene.shape);
    std::vector<double> points;
    for (const Vec3& p : c) points.insert(points.end(), p.begin(), p.end());
    pelkor_test::CurveRecord record;
    pelkor_test::unparameterised(record).curve_target(VK_CST_POSITION, 3, {0.0, 1.0}, {4, 4},
                                                      points, 1.0);
    if (scene.g1 != 0) {
      record.flags(VK_CST_POSITION | VK_CST_TANGENT | VK_CST_NORMAL);
      record.own_callback(VK_CST_NORMAL, dome_side_normal, {scene.sides, k}, {0}, 0.5);
    }
    int id = 0;
    status = VK_add_curve_cst(*surface, record.data(), &id);
  }
  if (status != VK_STATUS_OK || scene.interior_points == 0) return status;
  // Interior points on the dome along a sunflower spiral within radius 7.
  const double pi = std::acos(-1.0);
  const double golden = pi * (3.0 - std::sqrt(5.0));
  std::vector<VK_PT_POSITION_s> points;
  for (int i = 0; i < scene.interior_points; ++i) {
    const double r = 7.0 * std::sqrt((i + 0.5) / scene.interior_points);
    const double x = r * std::cos(golden * i);
    const double y = r * std::sin(golden * i);
    VK_PT_POSITION_s p = pelkor_test::point_position(0.0, 0.0, {x, y, dome_height(x, y)});
    p.interior = 1;
    points.push_back(p);
  }
  int set = 0;
  status = VK_create_multi_pt_cst(*surface, scene.interior_points, 0, &set);
  if (status != VK_STATUS_OK) return status;
  return VK_add_pt_position_set_cst(set, scene.interior_points, points.data());
}

// The scene's surface, ready to solve: 0 or the first refusal.
inline int build_fill_scene(const FillScene& scene, int* surface) {
  *surface = 0;
  return scene.sides == 4 ? build_quad(scene, surface) : build_n_sided(scene, surface);
}

}  // namespace pelkor_bench

#endif
