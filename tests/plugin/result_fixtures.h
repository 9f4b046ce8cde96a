// Kernel records of solved surfaces and boundary loops for the result
// conversion's tests and benchmark: knot blocks as the kernel gives them,
// a bump surface over 10 mm, a uv square of quadratic sides, and the fake
// kernel's answers that hand them to the plug-in.
#ifndef PELKOR_TESTS_PLUGIN_RESULT_FIXTURES_H
#define PELKOR_TESTS_PLUGIN_RESULT_FIXTURES_H

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "session/kernel_seam.h"

namespace result_fixtures {

using host::FakeAnswer;
using host::KernelFunction;

// One knot block as the kernel gives it.
struct KnotBlock {
  int32_t degree = 0;
  int32_t count = 0;
  std::vector<double> knots;
  std::vector<int32_t> multiplicities;

  // The full vector, each value repeated by its multiplicity.
  std::vector<double> Full() const {
    std::vector<double> full;
    for (std::size_t i = 0; i < knots.size(); ++i) full.insert(full.end(), multiplicities[i], knots[i]);
    return full;
  }

  // The record's fields of this block, pointing into it.
  void Describe(int32_t& degree_out, int32_t& count_out, int32_t& distinct_count, const double*& knots_out,
                const int32_t*& multiplicities_out) const {
    degree_out = degree;
    count_out = count;
    distinct_count = static_cast<int32_t>(knots.size());
    knots_out = knots.data();
    multiplicities_out = multiplicities.data();
  }
};

// Clamped, uniform on [0, 1].
inline KnotBlock Clamped(int32_t degree, int32_t count) {
  KnotBlock block{degree, count, {}, {}};
  const int spans = count - degree;
  for (int i = 0; i <= spans; ++i) {
    block.knots.push_back(static_cast<double>(i) / spans);
    block.multiplicities.push_back(i == 0 || i == spans ? degree + 1 : 1);
  }
  return block;
}

struct SurfaceRecord {
  KnotBlock u;
  KnotBlock v;
  std::vector<double> control_points;  // v index fastest, 3 values each

  VK_BSURF_DATA_s Record() const {
    VK_BSURF_DATA_s r{};
    u.Describe(r.u_degree, r.u_count, r.u_distinct_count, r.u_knots, r.u_multiplicities);
    v.Describe(r.v_degree, r.v_count, r.v_distinct_count, r.v_knots, r.v_multiplicities);
    r.dimension = 3;
    r.control_points = control_points.data();
    return r;
  }
};

struct CurveRecord {
  KnotBlock k;
  std::vector<double> control_points;  // 2 values each

  VK_BCURVE_DATA_s Record() const {
    VK_BCURVE_DATA_s r{};
    k.Describe(r.degree, r.count, r.distinct_count, r.knots, r.multiplicities);
    r.dimension = 2;
    r.control_points = control_points.data();
    return r;
  }
};

// A net over the knot blocks: x and y spread over 10 mm, z a bump.
inline SurfaceRecord BumpSurface(const KnotBlock& u, const KnotBlock& v) {
  SurfaceRecord s{u, v, {}};
  for (int i = 0; i < u.count; ++i)
    for (int j = 0; j < v.count; ++j) {
      const bool inner = i > 0 && i + 1 < u.count && j > 0 && j + 1 < v.count;
      s.control_points.insert(s.control_points.end(), {10.0 * i / (u.count - 1), 10.0 * j / (v.count - 1),
                                                       inner ? 1.0 + 0.1 * i - 0.05 * j : 0.0});
    }
  return s;
}

// The bicubic bump the trimmed results lie on, domain [0, 1] x [0, 1].
inline SurfaceRecord TrimmedSceneSurface() { return BumpSurface(Clamped(3, 4), Clamped(3, 4)); }

// The uv square the boundary runs round counter-clockwise.
constexpr double kCorners[4][2] = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}};

// Side k of the square as a quadratic uv curve bulging inwards, its start
// moved by start_shift in u.
inline CurveRecord Side(int k, double start_shift) {
  const double* a = kCorners[k];
  const double* b = kCorners[(k + 1) % 4];
  const double mid[2] = {0.5 * (a[0] + b[0]) + 0.1 * (a[1] - b[1]), 0.5 * (a[1] + b[1]) + 0.1 * (b[0] - a[0])};
  return CurveRecord{Clamped(2, 3), {a[0] + start_shift, a[1], mid[0], mid[1], b[0], b[1]}};
}

inline CurveRecord Reversed(const CurveRecord& c) {
  CurveRecord r = c;
  for (int i = 0; i < c.k.count; ++i)
    for (int d = 0; d < 2; ++d) r.control_points[2 * i + d] = c.control_points[2 * (c.k.count - 1 - i) + d];
  return r;
}

inline VK_BOUNDARY_PIECE_s CurvePiece(int32_t cst_id, int32_t along = 1) {
  return {cst_id, along, 0.0, 0.0, 0.0, 0.0};
}
inline VK_BOUNDARY_PIECE_s GapPiece(const double a[2], const double b[2]) {
  return {0, 1, a[0], a[1], b[0], b[1]};
}

// Queues the fake's next answer of function; the seam copies what the
// answer points at.  The seam refuses only functions that answer nothing,
// which none of these is.
inline void Script(KernelFunction function, FakeAnswer answer, int status) {
  answer.status = status;
  if (!host::kernel_seam::Script(function, answer)) std::abort();
}

inline void ScriptSurface(const SurfaceRecord& surface, int status = VK_STATUS_OK) {
  const VK_BSURF_DATA_s record = surface.Record();
  FakeAnswer answer;
  answer.bsurf = &record;
  Script(KernelFunction::VK_get_bsurf, answer, status);
}

inline void ScriptLoop(const std::vector<VK_BOUNDARY_PIECE_s>& pieces, int status = VK_STATUS_OK) {
  FakeAnswer answer;
  answer.boundary_loop = pieces;
  Script(KernelFunction::VK_get_outer_boundary_loop, answer, status);
}

inline void ScriptUvCurve(const CurveRecord& curve, int status = VK_STATUS_OK) {
  const VK_BCURVE_DATA_s record = curve.Record();
  FakeAnswer answer;
  answer.uv_curve = &record;
  Script(KernelFunction::VK_get_uv_bcurve_from_curve_cst, answer, status);
}

// The four sides as curve pieces 11 to 14, side k's start shifted by
// shifts[k].
inline void ScriptSquare(const SurfaceRecord& surface, const double shifts[4]) {
  ScriptSurface(surface);
  ScriptLoop({CurvePiece(11), CurvePiece(12), CurvePiece(13), CurvePiece(14)});
  for (int k = 0; k < 4; ++k) ScriptUvCurve(Side(k, shifts[k]));
}

}  // namespace result_fixtures

#endif
