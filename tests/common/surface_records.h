// Builders of the interface records tests pass in: knot blocks, surface
// definitions without control points, point constraints with their terms,
// area pressures, and the two reference settings records of advanced
// surfaces.  Each record
// points into its builder, so builders must outlive the call.
#ifndef PELKOR_TESTS_SURFACE_RECORDS_H
#define PELKOR_TESTS_SURFACE_RECORDS_H

#include <array>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

// One direction's knot block: degree, distinct knots and multiplicities.
struct KnotBlock {
  int degree;
  std::vector<double> knots;  // distinct, ascending
  std::vector<int> multiplicities;

  int count() const {
    return std::accumulate(multiplicities.begin(), multiplicities.end(), 0) - degree - 1;
  }
};
using KnotDirection = KnotBlock;

// Degree p over [0, end], clamped, with count control points and uniform
// interior knots.
inline KnotBlock uniform_block(int degree, int count, double end = 1.0) {
  KnotBlock block{degree, {}, {}};
  const int distinct = count - degree + 1;
  for (int k = 0; k < distinct; ++k) {
    block.knots.push_back(k == distinct - 1 ? end : end * k / (distinct - 1));
    block.multiplicities.push_back(k == 0 || k == distinct - 1 ? degree + 1 : 1);
  }
  return block;
}

// Degree 5 over the given distinct knots: clamped ends, interior knots of
// multiplicity 3.
inline KnotBlock degree5(std::vector<double> knots) {
  std::vector<int> multiplicities(knots.size(), 3);
  multiplicities.front() = 6;
  multiplicities.back() = 6;
  return KnotBlock{5, std::move(knots), std::move(multiplicities)};
}

// A surface definition without control points; its record points into it,
// so it is neither copied nor moved.
struct Definition {
  KnotBlock u;
  KnotBlock v;
  VK_BSURF_DATA_s data = {};

  Definition(KnotBlock u_block, KnotBlock v_block) : u(std::move(u_block)), v(std::move(v_block)) {
    data.u_degree = u.degree;
    data.u_count = u.count();
    data.u_distinct_count = static_cast<int32_t>(u.knots.size());
    data.u_knots = u.knots.data();
    data.u_multiplicities = u.multiplicities.data();
    data.v_degree = v.degree;
    data.v_count = v.count();
    data.v_distinct_count = static_cast<int32_t>(v.knots.size());
    data.v_knots = v.knots.data();
    data.v_multiplicities = v.multiplicities.data();
    data.dimension = 3;
  }
  Definition(const Definition&) = delete;
  Definition& operator=(const Definition&) = delete;

  // Only on a named definition: a temporary's arrays would be gone.
  VK_BSURF_DATA_s record() const&& = delete;
  VK_BSURF_DATA_s record() const& { return data; }
};

// Degree p both ways over [0, 1]^2, n x n control points on clamped uniform
// knots.
inline Definition square_definition(int p, int n) {
  return Definition(uniform_block(p, n), uniform_block(p, n));
}

// The bicubic Bezier patch over [0, 1]^2: 4 x 4 control points.
inline const Definition& bicubic_patch() {
  static const Definition definition(uniform_block(3, 4), uniform_block(3, 4));
  return definition;
}

// A point constraint under construction: (u, v), flags and one term per bit.
struct PointConstraint {
  double u;
  double v;
  int flags = 0;
  std::array<VK_CST_TERM_s, 8> terms{};
  std::array<bool, 8> present{};

  // Slot of a flag bit, in the order of the record's term pointers.
  static int slot(int bit) {
    switch (bit) {
      case VK_CST_POSITION: return 0;
      case VK_CST_D1: return 1;
      case VK_CST_D1_DIRECTION: return 2;
      case VK_CST_NORMAL: return 3;
      case VK_CST_D2: return 4;
      case VK_CST_D2_DIRECTION: return 5;
      case VK_CST_D3: return 6;
      default: return 7;  // VK_CST_D3_DIRECTION
    }
  }

  PointConstraint& term(int bit, const Vec3& target, double weight = 1.0,
                        const Vec2& uv = {0.0, 0.0}) {
    VK_CST_TERM_s& t = terms[slot(bit)];
    t.weight = weight;
    t.uv_direction[0] = uv[0];
    t.uv_direction[1] = uv[1];
    t.enabled = 1;
    for (int c = 0; c < 3; ++c) t.target[c] = target[c];
    present[slot(bit)] = true;
    flags |= bit;
    return *this;
  }

  VK_CST_TERM_s& term_of(int bit) { return terms[slot(bit)]; }

  // Only on a named constraint: a temporary's terms would be gone.
  VK_PT_CST_DATA_s record() const&& = delete;
  VK_PT_CST_DATA_s record() const& {
    VK_PT_CST_DATA_s r{};
    r.u = u;
    r.v = v;
    r.flags = flags;
    const VK_CST_TERM_s** pointers[8] = {&r.position, &r.d1,           &r.d1_direction,
                                         &r.normal,   &r.d2,           &r.d2_direction,
                                         &r.d3,       &r.d3_direction};
    for (int s = 0; s < 8; ++s) *pointers[s] = present[s] ? &terms[s] : nullptr;
    return r;
  }
};

// The eight terms of a point-constraint record, every pointer of the record
// set to them, so that the flags alone decide which the kernel reads.
struct PointTerms {
  VK_CST_TERM_s position{};
  VK_CST_TERM_s d1{};
  VK_CST_TERM_s d1_direction{};
  VK_CST_TERM_s normal{};
  VK_CST_TERM_s d2{};
  VK_CST_TERM_s d2_direction{};
  VK_CST_TERM_s d3{};
  VK_CST_TERM_s d3_direction{};

  void point_into(VK_PT_CST_DATA_s& r) const {
    r.position = &position;
    r.d1 = &d1;
    r.d1_direction = &d1_direction;
    r.normal = &normal;
    r.d2 = &d2;
    r.d2_direction = &d2_direction;
    r.d3 = &d3;
    r.d3_direction = &d3_direction;
  }
};

// A point-set position and a position with its normal.
inline VK_PT_POSITION_s point_position(double u, double v, const Vec3& target, double weight = 1.0,
                                       int tolerance_class = 0) {
  VK_PT_POSITION_s p{};
  p.weight = weight;
  p.u = u;
  p.v = v;
  p.x = target[0];
  p.y = target[1];
  p.z = target[2];
  p.tolerance_class = tolerance_class;
  return p;
}
inline VK_PT_POSITION_NORMAL_DATA_s point_with_normal(double u, double v, const Vec3& target,
                                                      const Vec3& normal,
                                                      double normal_weight = 1.0,
                                                      double weight = 1.0) {
  VK_PT_POSITION_NORMAL_DATA_s p{};
  p.position = point_position(u, v, target, weight);
  p.normal_weight = normal_weight;
  for (int c = 0; c < 3; ++c) p.normal[c] = normal[c];
  return p;
}
// The same from the kernel's own vectors (x, y, z), for the unit tests.
template <class V>
VK_PT_POSITION_s point_position(double u, double v, const V& target, double weight = 1.0,
                                int tolerance_class = 0) {
  return point_position(u, v, Vec3{target.x, target.y, target.z}, weight, tolerance_class);
}
template <class V>
VK_PT_POSITION_NORMAL_DATA_s point_with_normal(double u, double v, const V& target,
                                               const V& normal, double normal_weight = 1.0,
                                               double weight = 1.0) {
  return point_with_normal(u, v, Vec3{target.x, target.y, target.z},
                           Vec3{normal.x, normal.y, normal.z}, normal_weight, weight);
}

// An area pressure of the given magnitude along +z, over the rectangle
// [u0, u1] x [v0, v1] (mode 0) or centred on the domain, covering the
// fraction of it (the centred modes).
inline VK_AREA_PRESSURE_DATA_s pressure_rectangle(double u0, double v0, double u1, double v1,
                                                  double magnitude = 1.0) {
  VK_AREA_PRESSURE_DATA_s d{};
  d.magnitude = magnitude;
  d.direction[2] = 1.0;
  d.mode = 0;
  d.u_min = u0;
  d.v_min = v0;
  d.u_max = u1;
  d.v_max = v1;
  return d;
}
inline VK_AREA_PRESSURE_DATA_s pressure_centred(double fraction, double magnitude = 1.0,
                                                int mode = 1) {
  VK_AREA_PRESSURE_DATA_s d{};
  d.magnitude = magnitude;
  d.direction[2] = 1.0;
  d.mode = mode;
  d.fraction = fraction;
  return d;
}

// The reference settings: first form (tolerance 1e-4) and second form
// (tolerances 1e-4 and 1e-3), budget 4000, schedule 1, level 1, no angle.
inline VK_VSURF_SETTINGS_s set1() {
  VK_VSURF_SETTINGS_s s{};
  s.max_control_points = 4000;
  s.mode = 1;
  s.level = 1;
  s.tolerance = 1e-4;
  s.angle = 0.0;
  return s;
}

inline VK_VSURF_SETTINGS2_s set2() {
  VK_VSURF_SETTINGS2_s s{};
  s.max_control_points = 4000;
  s.mode = 1;
  s.level = 1;
  s.tolerance_min = 1e-4;
  s.tolerance_max = 1e-3;
  s.angle = 0.0;
  s.tolerance_third = 1e-4;
  return s;
}

}  // namespace pelkor_test

#endif
