// The four solves that tests of the interface as a whole drive, each as the
// caller's sequence of calls from creation to VK_generate_solution: a plain
// surface on a tilted plane, the example's four-sided advanced scene, the
// flattening of SADDLE(3) on a self-parameterising surface and a
// variational curve.  A sequence stops at the first call that does not
// answer VK_STATUS_OK, so a failure injected anywhere in it shows as one
// call's answer.  Only exported records are used.
#ifndef PELKOR_TESTS_SOLVE_SEQUENCES_H
#define PELKOR_TESTS_SOLVE_SEQUENCES_H

#include <array>
#include <cstdint>
#include <vector>

#include "curve_records.h"
#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#include "saddle_scene.h"
#include "surface_records.h"

namespace pelkor_test {

// What a sequence ended with: the first answer that was not VK_STATUS_OK
// and the call that gave it, or VK_STATUS_OK and no call.
struct SequenceRun {
  int status = VK_STATUS_OK;
  const char* failed_call = nullptr;
  bool solve_failed = false;  // the failing call was VK_generate_solution
  int owner = 0;              // the surface or curve, 0 until created
};

// Runs calls in order until one answers anything but VK_STATUS_OK.
class CallSequence {
 public:
  template <class Call>
  CallSequence& then(const char* name, Call call) {
    if (run_.status != VK_STATUS_OK) return *this;
    run_.status = call();
    if (run_.status != VK_STATUS_OK) run_.failed_call = name;
    return *this;
  }
  CallSequence& solve() {
    const bool reached = run_.status == VK_STATUS_OK;
    then("VK_generate_solution", [this] { return VK_generate_solution(run_.owner); });
    run_.solve_failed = reached && run_.status != VK_STATUS_OK;
    return *this;
  }
  int* owner() { return &run_.owner; }
  SequenceRun result() const { return run_; }

 private:
  SequenceRun run_;
};

// The tilted plane the plain surface reproduces: (u, v, (u + 2 v) / 4).
inline Vec3 tilted_plane(double u, double v) { return {u, v, 0.25 * (u + 2.0 * v)}; }

// A position constraint of weight 1 at (u, v) on the tilted plane.
inline int add_plane_point(int owner, double u, double v) {
  PointConstraint p{u, v};
  p.term(VK_CST_POSITION, tilted_plane(u, v));
  const VK_PT_CST_DATA_s record = p.record();
  int id = 0;
  return VK_add_pt_cst(owner, &record, &id);
}

// The plain solve: a bicubic patch of 4 x 4 control points, the four
// corners and the centre of the tilted plane.
inline SequenceRun plain_solve() {
  static const Definition& definition = bicubic_patch();
  const VK_BSURF_DATA_s record = definition.record();
  CallSequence s;
  s.then("VK_create_vsurf", [&] { return VK_create_vsurf(&record, nullptr, s.owner()); });
  const std::array<Vec2, 5> uvs = {Vec2{0, 0}, Vec2{1, 0}, Vec2{1, 1}, Vec2{0, 1}, Vec2{0.5, 0.5}};
  for (const Vec2& uv : uvs)
    s.then("VK_add_pt_cst", [&] { return add_plane_point(*s.owner(), uv[0], uv[1]); });
  return s.solve().result();
}

// The advanced solve: the example's four edges and interior point with
// tolerance 1e-2 and at most 400 control points.
inline SequenceRun advanced_solve() {
  VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-2);
  settings.max_control_points = 400;
  CallSequence s;
  s.then("VK_create_vsurf_advanced",
         [&] { return VK_create_vsurf_advanced(&settings, s.owner()); });
  for (int e = 0; e < 4; ++e) {
    s.then("VK_add_curve_cst", [&] {
      int id = 0;
      return pelkor_scene_add_edge(*s.owner(), e, 0, &id);
    });
  }
  s.then("VK_add_pt_cst", [&] {
    int id = 0;
    return pelkor_scene_add_point(*s.owner(), &id);
  });
  return s.solve().result();
}

// SADDLE(3)'s sides, built on the first call and kept, so that a run of
// the sequence allocates nothing of its own.
inline CurveRecord* saddle3_sides() {
  static CurveRecord sides[3];
  static const bool built = [] {
    for (int k = 0; k < 3; ++k) saddle_side_record(sides[k], k, 3);
    return true;
  }();
  (void)built;
  return sides;
}

// The flattening solve: SADDLE(3) on a self-parameterising surface with
// the KS settings.
inline SequenceRun flattening_solve() {
  const VK_VSURF_SETTINGS_s settings = ks_settings();
  CurveRecord* sides = saddle3_sides();
  CallSequence s;
  s.then("VK_create_vsurf_without_init_para",
         [&] { return VK_create_vsurf_without_init_para(&settings, s.owner()); });
  for (int k = 0; k < 3; ++k) {
    s.then("VK_add_curve_cst", [&] {
      int id = 0;
      return VK_add_curve_cst(*s.owner(), sides[k].data(), &id);
    });
  }
  return s.solve().result();
}

// The curve solve: a cubic with five control points over [0, 3] through
// three points of the tilted plane's u axis.
inline SequenceRun curve_solve() {
  static const double knots[3] = {0.0, 1.5, 3.0};
  static const std::int32_t multiplicities[3] = {4, 1, 4};
  const VK_BCURVE_DATA_s record = curve_record(3, 5, 3, knots, multiplicities, 3);
  CallSequence s;
  s.then("VK_create_vcurve", [&] { return VK_create_vcurve(&record, nullptr, s.owner()); });
  for (const double t : {0.0, 1.5, 3.0}) {
    s.then("VK_add_pt_cst", [&] { return add_plane_point(*s.owner(), t, 0.0); });
  }
  return s.solve().result();
}

// One row per solve, for tables that walk all four.
struct SolveSequence {
  const char* name;
  SequenceRun (*run)();
  bool remembers_failure;  // plain surfaces and curves keep a failed solve
};

inline const std::vector<SolveSequence>& solve_sequences() {
  static const std::vector<SolveSequence> sequences = {
      {"plain", plain_solve, true},
      {"advanced", advanced_solve, false},
      {"flattening", flattening_solve, false},
      {"curve", curve_solve, true},
  };
  return sequences;
}

}  // namespace pelkor_test

#endif
