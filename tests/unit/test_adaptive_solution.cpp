// The adaptive solution of the advanced surface: the schedule and its stage
// weights, the staged loop's start, the advanced weight normalisation, the
// box fits, the end of a solution, and whole solutions on point grids and
// on the example's four-sided scene: how each one stops, which state it
// leaves, what its statistics record says, and how far the result lies
// from its targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/allocation_seam.h"
#include "base/kernel_object.h"
#include "bspline/bcurve.h"
#include "bspline/boxes.h"
#include "bspline/bsurf.h"
#include "constraints/curve_constraint.h"
#include "curve_fixtures.h"
#include "four_sided_scene.h"
#include "noop_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::Definition;
using pelkor_test::degree5;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A kind no constraint class uses: the probe below takes part in every walk
// over the constraints without being taken for a point or a curve.
constexpr int kProbeKind = 6;

// The target of the point grid: T(u, v) = (10 u, 8 v, 3 sin 2u cos 3v).
void curved_target(double u, double v, double out[3]) {
  out[0] = 10.0 * u;
  out[1] = 8.0 * v;
  out[2] = 3.0 * std::sin(2.0 * u) * std::cos(3.0 * v);
}

// A constraint that adds no rows and no weight but sees every walk: it
// records the stage weights handed to it, may add a uv rectangle to the
// constraints' box, and may refuse the box on one call.
class ProbeCst : public pelkor_test::NoopCst {
 public:
  explicit ProbeCst(VK_VSURF_c* surface) : NoopCst(surface, kProbeKind, 0) {}

  void set_stage_weights(double a, double b) override { weights.emplace_back(a, b); }
  int extend_uv_box(VK_UV_BOX_s* box) override {
    ++box_calls;
    if (box_calls == refuse_box_call) return VK_STATUS_BAD_CST_PARAMETER;
    if (has_box) {
      vk_uv_box_add_point(box, VK_VEC2_s{box_min.u, box_min.v});
      vk_uv_box_add_point(box, VK_VEC2_s{box_max.u, box_max.v});
    }
    return VK_STATUS_OK;
  }

  // The stage weights after the last (0.2, 0.2): those of the final stages.
  std::vector<std::pair<double, double>> final_weights() const {
    std::size_t k = weights.size();
    while (k > 0 && !(weights[k - 1].first == 0.2 && weights[k - 1].second == 0.2)) --k;
    return {weights.begin() + static_cast<std::ptrdiff_t>(k), weights.end()};
  }

  std::vector<std::pair<double, double>> weights;
  int box_calls = 0;
  int refuse_box_call = 0;  // 0: never
  bool has_box = false;
  VK_VEC2_s box_min = {0.0, 0.0};
  VK_VEC2_s box_max = {0.0, 0.0};
};

VS_VSURF_PLUS_c* advanced_surface(int id) {
  return static_cast<VS_VSURF_PLUS_c*>(
      vk_find_object_by_selector(vk_id_from_int(id), VK_FIND_VSURF_PLUS));
}

// |S(uv) - target| at the uv the point constraint reports.
double point_deviation(const VS_VSURF_PLUS_c& surface, int cst_id, const double target[3]) {
  double uv[2] = {kNaN, kNaN};
  EXPECT_EQ(VK_get_uv_from_point_cst(cst_id, uv), VK_STATUS_OK);
  VK_VEC3_s p;
  EXPECT_EQ(vk_bsurf_evaluate(surface.bsurf, VK_VEC2_s{uv[0], uv[1]}, 0, 0, &p), VK_STATUS_OK);
  return std::sqrt((p.x - target[0]) * (p.x - target[0]) + (p.y - target[1]) * (p.y - target[1]) +
                   (p.z - target[2]) * (p.z - target[2]));
}

// Largest |S(c(t)) - edge(t)| over 201 parameters t of the constraint's
// interval, c the uv curve the curve constraint of scene edge e reports.
double edge_deviation(const VS_VSURF_PLUS_c& surface, int cst_id, int edge) {
  VK_BCURVE_DATA_s data{};
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(cst_id, &data), VK_STATUS_OK);
  VK_BCURVE_c uv_curve;
  EXPECT_EQ(uv_curve.init_from_record(data, VK_CONTROL_POINTS_REQUIRED), VK_STATUS_OK);
  double interval[2] = {0.0, 1.0};
  EXPECT_EQ(VK_get_interval_from_curve_cst(cst_id, interval), VK_STATUS_OK);
  const double t0 = interval[0];
  const double t1 = interval[1];
  double worst = 0.0;
  for (int k = 0; k <= 200; ++k) {
    const double t = t0 + (t1 - t0) * k / 200.0;
    double uv[2];
    EXPECT_EQ(uv_curve.evaluate_point(t, uv), VK_STATUS_OK);
    VK_VEC3_s p;
    EXPECT_EQ(vk_bsurf_evaluate(surface.bsurf, VK_VEC2_s{uv[0], uv[1]}, 0, 0, &p),
              VK_STATUS_OK);
    double target[3];
    pelkor_scene_edge_point(edge, t, target);
    worst = std::max(worst, std::sqrt((p.x - target[0]) * (p.x - target[0]) +
                                      (p.y - target[1]) * (p.y - target[1]) +
                                      (p.z - target[2]) * (p.z - target[2])));
  }
  return worst;
}

class AdaptiveSolutionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK); }
  void TearDown() override { vk_kernel_stop(); }

  static int create(const VK_VSURF_SETTINGS_s& settings) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced(&settings, &id), VK_STATUS_OK);
    return id;
  }
  static int add_point(int surface, double u, double v, const double target[3],
                       int tolerance_class = 0) {
    int id = 0;
    EXPECT_EQ(pelkor_scene_add_position(surface, u, v, target, tolerance_class, &id),
              VK_STATUS_OK);
    return id;
  }
  // 25 class-0 points at (i / 4, j / 4) on the curved target.
  static std::vector<int> add_curved(int surface) {
    std::vector<int> ids;
    for (int i = 0; i <= 4; ++i) {
      for (int j = 0; j <= 4; ++j) {
        double target[3];
        curved_target(i / 4.0, j / 4.0, target);
        ids.push_back(add_point(surface, i / 4.0, j / 4.0, target));
      }
    }
    return ids;
  }
  static ProbeCst* add_probe(int surface_id) {
    VS_VSURF_PLUS_c* surface = advanced_surface(surface_id);
    auto* probe = new ProbeCst(surface);
    surface->csts.push_back(probe);
    return probe;
  }
  // An empty record, and a test failure, when the id names no surface.
  static const VK_SOLUTION_STATISTICS_s& stats(int id) {
    static const VK_SOLUTION_STATISTICS_s none;
    const VK_SOLUTION_STATISTICS_s* record = vk_solution_statistics(id);
    if (record == nullptr) ADD_FAILURE() << "no statistics for id " << id;
    return record != nullptr ? *record : none;
  }
  // Both getters of a solution answer 20.
  static void expect_no_solution(int id) {
    VK_BSURF_DATA_s out{};
    EXPECT_EQ(VK_get_bsurf(id, &out), VK_STATUS_NO_SOLUTION);
    std::uint8_t exceeded = 0;
    double value = 0.0;
    EXPECT_EQ(VK_get_outcome_status(id, &exceeded, &value), VK_STATUS_NO_SOLUTION);
  }
};

// ---------------------------------------------------------------------------
// The schedule seen from whole solutions
// ---------------------------------------------------------------------------

// Every stage weight pair a level-0 solution hands out, with its solves:
// opening (0.02, 0.02); each scheduled pass (A[i], T[i]), modes 4 and 5
// starting with a first pass; (0.2, 0.2) before the final solve; the final
// solve with the last pass's pair, (0.04 beta, 0.04 beta) without a pass.
TEST_F(AdaptiveSolutionTest, LevelZeroHandsOutTheScheduledStageWeights) {
  struct Case {
    int mode;
    std::vector<double> A;       // before d
    std::vector<double> T;       // before beta
    std::vector<int> stages;     // of the solves
  };
  const Case cases[] = {
      {0, {}, {}, {3}},
      {1, {0.021}, {0.04}, {2, 3}},
      {2, {0.0095, 0.021}, {0.032, 0.04}, {1, 2, 3}},
      {3, {0.007, 0.01, 0.021}, {0.026, 0.032, 0.04}, {1, 1, 2, 3}},
      {4, {0.002, 0.005, 0.01, 0.022}, {0.018, 0.026, 0.032, 0.04}, {1, 1, 1, 2, 3}},
      {5, {0.001, 0.005, 0.01, 0.022}, {0.018, 0.026, 0.032, 0.04}, {1, 1, 1, 2, 3}},
  };
  // 1e-4 leaves d at 1; 3e-8 against a size near 13 caps it at 1.7.
  for (double tolerance : {1e-4, 3e-8}) {
    const double d = tolerance == 1e-4 ? 1.0 : 1.7;
    const double beta = std::sqrt(d);
    for (const Case& c : cases) {
      SCOPED_TRACE("mode " + std::to_string(c.mode) + " tolerance " + std::to_string(tolerance));
      VK_VSURF_SETTINGS_s s = pelkor_test::set1();
      s.mode = c.mode;
      s.level = 0;
      s.quad_sided = 1;
      s.tolerance = tolerance;
      const int id = create(s);
      add_curved(id);
      ProbeCst* probe = add_probe(id);
      ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);

      std::vector<std::pair<double, double>> expected = {{0.02, 0.02}};
      for (std::size_t i = 0; i < c.A.size(); ++i) expected.emplace_back(c.A[i] * d, c.T[i] * beta);
      expected.emplace_back(0.2, 0.2);
      if (c.A.empty()) {
        expected.emplace_back(0.04 * beta, 0.04 * beta);
      } else {
        expected.emplace_back(c.A.back() * d, c.T.back() * beta);
      }
      EXPECT_EQ(probe->weights.size(), expected.size());
      for (std::size_t i = 0; i < std::min(expected.size(), probe->weights.size()); ++i) {
        EXPECT_NEAR(probe->weights[i].first, expected[i].first, 1e-15) << i;
        EXPECT_NEAR(probe->weights[i].second, expected[i].second, 1e-15) << i;
      }
      const VK_SOLUTION_STATISTICS_s& record = stats(id);
      EXPECT_EQ(record.solve_count(), static_cast<int>(c.stages.size()));
      for (std::size_t i = 0; i < std::min(c.stages.size(), record.solves.size()); ++i)
        EXPECT_EQ(record.solves[i].stage, c.stages[i]) << i;
      EXPECT_EQ(advanced_surface(id)->state, VK_STATE_SOLVED);
    }
  }
}

TEST_F(AdaptiveSolutionTest, ModeOutsideThePresetsChangesNothing) {
  VK_VSURF_SETTINGS_s s = pelkor_test::set1();
  s.mode = 6;
  s.level = 0;
  const int id = create(s);
  const std::vector<int> ids = add_curved(id);
  EXPECT_EQ(VK_generate_solution(id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(advanced_surface(id)->state, VK_STATE_NEEDS_SOLVE);
  expect_no_solution(id);
  for (std::size_t k = 0; k < ids.size(); ++k) {
    double uv[2];
    ASSERT_EQ(VK_get_uv_from_point_cst(ids[k], uv), VK_STATUS_OK);
    EXPECT_EQ(uv[0], static_cast<double>(k / 5) / 4.0) << k;
    EXPECT_EQ(uv[1], static_cast<double>(k % 5) / 4.0) << k;
  }
  EXPECT_EQ(stats(id).solve_count(), 0);
  EXPECT_EQ(stats(id).exit, VK_EXIT_ERROR);
}

// ---------------------------------------------------------------------------
// Steps of the solution on a surface set up by hand
// ---------------------------------------------------------------------------

class SolutionStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
    surface = new VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_PLUS);
  }
  void TearDown() override { vk_kernel_stop(); }

  void define(std::vector<double> u, std::vector<double> v) {
    const Definition definition(degree5(std::move(u)), degree5(std::move(v)));
    ASSERT_EQ(surface->init_definition(definition.record()), VK_STATUS_OK);
  }

  VS_VSURF_PLUS_c* surface = nullptr;  // deleted by the kernel's stop
};

struct ScheduleCase {
  int mode;
  double size, t0, t8;  // t9 = t0
  double t13;
  int count;
  double d;
  std::vector<double> first;  // the preset's A before d
  std::vector<double> margins;  // S[0 .. count - 1]
};

TEST_F(SolutionStepsTest, SchedulePresetsScaledBySizeAgainstTolerance) {
  // r = size x 5e-6 / min(t0, t8, t9); d = min(r^(1/4), 1.7) when r > 1.
  const ScheduleCase cases[] = {
      {0, 10.0, 1e-4, 1e-4, 1.44, 0, 1.0, {}, {}},
      {1, 1.0, 3.125e-7, 3.125e-7, 1.0, 1, 1.7, {0.021}, {0.04}},  // r = 16: 2 capped
      {2, 101.25, 1e-3, 1e-4, 1.0, 2, 1.5, {0.0095, 0.021}, {0.09, 0.02}},  // r = 81 / 16
      {3, 10.0, 1e-4, 1e-4, 1.0, 3, 1.0, {0.007, 0.01, 0.021}, {0.12, 0.03, 0.015}},
      {4, 10.0, 1e-4, 1e-4, 0.25, 4, 1.0, {0.002, 0.005, 0.01, 0.022}, {0.28, 0.04, 0.03, 0.015}},
      // Four passes: the fifth entries (0.007, 0.04) never take effect.
      {5, 10.0, 1e-4, 1e-4, 1.0, 4, 1.0, {0.001, 0.005, 0.01, 0.022}, {0.35, 0.04, 0.03, 0.015}},
  };
  VS_VSURF_PLUS_c& s = *surface;
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    s.mode = c.mode;
    s.size = c.size;
    s.tolerances[VK_TOL_POSITION_0] = c.t0;
    s.tolerances[VK_TOL_NORMAL_CURVE_0] = c.t8;
    s.tolerances[VK_TOL_NORMAL_CURVE_1] = c.t0;
    s.tolerances[VK_TOL_STEP_SCALE] = c.t13;
    int count = -1;
    double A[6];
    double S[11];
    std::fill(A, A + 6, kNaN);
    std::fill(S, S + 11, kNaN);
    double d = kNaN;
    ASSERT_EQ(s.load_schedule(&count, A, S, &d), VK_STATUS_OK);
    ASSERT_EQ(count, c.count);
    EXPECT_NEAR(d, c.d, 1e-15);
    for (int i = 0; i < count; ++i) {
      EXPECT_NEAR(A[i], c.first[i] * c.d, 1e-17) << i;
      EXPECT_EQ(S[i], c.margins[i]) << i;
    }
    for (int i = count; i <= 6; ++i) EXPECT_EQ(S[i], 0.015) << i;
    // The stage weights B of the passes, the last count of S[7 .. 10].
    const double beta = std::sqrt(c.d * c.t13);
    const double B[4] = {0.018, 0.026, 0.032, 0.04};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(S[7 + i], B[i] * beta, 1e-17) << 7 + i;
  }
  int count = -1;
  double A[6] = {};
  double S[11] = {};
  double d = 0.0;
  for (int mode : {6, -1}) {
    s.mode = mode;
    EXPECT_EQ(s.load_schedule(&count, A, S, &d), VK_STATUS_BAD_SETTINGS) << mode;
  }
}

TEST_F(SolutionStepsTest, StartWeightsByLevelSizeAngleAndDefinition) {
  struct Case {
    const char* what;
    int level;
    double size, tolerance, angle_now, angle_copy, t13;
    int quad, keep_refined, single_loop;
    bool large;  // 12 x 9 control points instead of 6 x 6
    double A, B, b;
  };
  // Worked values: r = size x 1.2e-5 / t - 0.05 stiffens A by
  // s = min(r^(1/4), 2) when above 1; q = 0.95 t / (size x 0.1 x g x 0.1)
  // with g = 0.3 angle_copy + 0.7 angle_now (0.052335956 without an angle)
  // picks the branch of B.
  const Case cases[] = {
      {"level 1, stiffened, B at its floor", 1, 10, 1e-4, 0, 0, 1, 0, 0, 0, false,
       0.31066742290248661, 0.039, 1.0087733838994224},
      {"B scaled by t13 up to its cap", 1, 10, 1e-4, 0, 0, 25, 0, 0, 0, false,
       0.31066742290248661, 0.7, 1.0087733838994224},
      {"stiffening capped at 2", 1, 1e4, 1e-4, 0, 0, 1, 0, 0, 0, false, 0.6, 0.039,
       1.189207115002721},
      {"more than 100 control points", 3, 10, 1e-4, 0, 0, 1, 0, 0, 0, true,
       0.24853393832198928, 0.0585, 1.0087733838994224},
      {"level 5 from the flavour measure", 5, 10, 1e-3, 0, 0, 1, 0, 0, 0, false,
       0.1529150262212918, 0.054259008566704618, 1.0},
      {"other levels 0.2, q in [1, 3.75)", 0, 1, 1e-2, 0.5, 0.5, 1, 0, 0, 0, false, 0.2,
       0.16307017718880368, 1.0},
      {"q in [0.06, 1), scaled by t13", 2, 1, 1e-3, 0.5, 0.2, 0.5, 0, 0, 0, false, 0.23,
       0.046456568742476959, 1.0},
      {"q beyond 3.75", 4, 1, 1e-2, 0.01, 0.01, 1, 0, 0, 0, false, 0.1, 0.1033, 1.0},
      {"quad-sided, not 6 x 6", 3, 1, 1e-2, 0.5, 0.5, 1, 1, 0, 0, true, 1.5 * 0.0926125,
       1.5 * 0.082685293897316978, 1.0},
      {"quad-sided, kept knots, q beyond 3.75", 3, 1, 1e-2, 0.01, 0.01, 1, 1, 1, 0, false,
       0.0775, 0.12729142499999999, 1.0},
      {"quad-sided single closed loop", 3, 1, 1e-2, 0.5, 0.5, 1, 1, 0, 1, false, 0.0775,
       0.066981075280301103, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.large) {
      define({0.0, 0.3, 0.6, 1.0}, {0.0, 0.5, 1.0});
    } else {
      define({0.0, 1.0}, {0.0, 1.0});
    }
    surface->level = c.level;
    surface->size = c.size;
    surface->tolerances[VK_TOL_POSITION_0] = surface->tolerances[VK_TOL_NORMAL_CURVE_0] =
        surface->tolerances[VK_TOL_NORMAL_CURVE_1] = c.tolerance;
    surface->tolerances[VK_TOL_ANGLE] = c.angle_now;
    surface->angle_copy = c.angle_copy;
    surface->tolerances[VK_TOL_STEP_SCALE] = c.t13;
    surface->quad_sided = c.quad;
    surface->keep_refined = c.keep_refined;
    surface->single_closed_loop = c.single_loop;
    int g = -1;
    double A = 0.5;
    double B = 0.3;
    const double b = surface->get_staged_start(&g, &A, &B);
    EXPECT_NEAR(A, c.A, 1e-15);
    EXPECT_NEAR(B, c.B, 1e-15);
    EXPECT_NEAR(b, c.b, 1e-15);
    EXPECT_EQ(g, 0);  // only a quad-sided surface of kind 3 sets it
  }
}

TEST_F(SolutionStepsTest, LevelOneFactorHasThreeBranches) {
  struct Case {
    int level;
    double size;  // x = size / (1e-4 x 60000)
    double expected;
  };
  const Case cases[] = {
      {1, 12.0, 1.0},                 // x = 2
      {1, 0.6, 0.8659643233600653},   // x = 0.1: x^(1/16)
      {1, 0.06, 0.8031933},           // x = 0.01
      {2, 0.06, 1.0},                 // only level 1 slows the growth
  };
  for (const Case& c : cases) {
    surface->level = c.level;
    surface->size = c.size;
    surface->tolerances[VK_TOL_POSITION_0] = 1e-4;
    EXPECT_NEAR(surface->level1_factor(), c.expected, 1e-15) << c.level << " " << c.size;
  }
}

// ---------------------------------------------------------------------------
// Weight normalisation, box fits and the end of a solution
// ---------------------------------------------------------------------------

using AdaptiveUnitTest = pelkor_test::CurveTest;

TEST_F(AdaptiveUnitTest, NormaliseWeightsCountsPointsCurveLengthsAndCurveClasses) {
  struct Curve {
    double length;
    double weight;
    int tolerance_class;
  };
  struct Case {
    const char* what;
    int points;
    double point_weight;
    std::vector<Curve> curves;
    double weight_scale, curve_weight_scale;
  };
  // size 10: a curve counts w x length / 7.6, a point 0.039 w (weights
  // cubed); the sum over the largest single weight is s.
  const std::vector<Curve> fifty(50, Curve{0.76, 1.0, 0});
  const std::vector<Curve> fifty_one(51, Curve{0.76, 1.0, 0});
  const Case cases[] = {
      {"ten points: s below 1", 10, 1.0, {}, 1.0, 1.0},
      {"a hundred points", 100, 1.0, {}, 1.0 / 3.9, 1.0},
      {"light points against the largest weight", 80, 0.5, {}, 1.0 / 3.12, 1.0},
      {"a curve of two units and three points", 3, 1.0, {{15.2, 1.0, 0}}, 1.0 / 2.117,
       std::sqrt(1.0 / 1.02)},
      {"a light loose curve counts 0.3", 0, 1.0, {{15.2, 0.5, 2}}, 0.5, std::sqrt(1.0 / 1.006)},
      {"fifty curves", 0, 1.0, fifty, 1.0 / 5.0, std::sqrt(0.5)},
      {"fifty-one curves reach the floor", 0, 1.0, fifty_one, 1.0 / 5.1, 0.707},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    ASSERT_NE(surface, nullptr);
    surface->size = 10.0;
    for (int k = 0; k < c.points; ++k) {
      pelkor_test::PointConstraint point{0.5, 0.5};
      point.term(VK_CST_POSITION, {1.0, 2.0, 3.0}, c.point_weight);
      const VK_PT_CST_DATA_s record = point.record();
      int id = 0;
      ASSERT_EQ(surface->add_pt_cst(&record, &id), VK_STATUS_OK);
    }
    for (const Curve& curve : c.curves) {
      CurveRecord r;
      r.straight_target(VK_CST_POSITION, {0, 0, 0}, {curve.length, 0, 0}, curve.weight)
          .tol_class(curve.tolerance_class);
      ASSERT_NE(pelkor_test::add_curve(surface, r), nullptr);
    }
    ASSERT_EQ(surface->normalise_weights(), VK_STATUS_OK);
    EXPECT_NEAR(surface->weight_scale, c.weight_scale, 1e-12);
    EXPECT_NEAR(surface->curve_weight_scale, c.curve_weight_scale, 1e-15);
  }
}

TEST_F(AdaptiveUnitTest, NormaliseWeightsRefusesNothingToWeigh) {
  VS_VSURF_PLUS_c* empty = CurveOwners::advanced();
  EXPECT_EQ(empty->normalise_weights(), VK_STATUS_SOLVE_FAILED);
  // The lightest point weighs 1e-12 in all: 0.039 of it is nothing.
  VS_VSURF_PLUS_c* light = CurveOwners::advanced();
  pelkor_test::PointConstraint point{0.5, 0.5};
  point.term(VK_CST_POSITION, {1.0, 2.0, 3.0}, 1e-4);
  const VK_PT_CST_DATA_s record = point.record();
  int id = 0;
  ASSERT_EQ(light->add_pt_cst(&record, &id), VK_STATUS_OK);
  light->weight_scale = 0.25;
  EXPECT_EQ(light->normalise_weights(), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(light->weight_scale, 0.25);
}

TEST_F(AdaptiveUnitTest, BoxFitsMoveOrReplaceTheKnotsOrRefuseTheBox) {
  const Definition unit(degree5({0.0, 0.5, 1.0}), degree5({0.0, 0.5, 1.0}));
  struct Case {
    const char* what;
    bool has_box;
    VK_VEC2_s lo, hi;
    bool refuse;
    int fit_status, redefine_status;
    int state_after_fit;
  };
  const Case cases[] = {
      {"no box", false, {0, 0}, {0, 0}, false, VK_STATUS_BAD_BSPLINE, VK_STATUS_BAD_BSPLINE,
       VK_STATE_SOLVED},
      {"a constraint refuses", true, {0.2, 0.2}, {0.4, 0.4}, true, VK_STATUS_BAD_CST_PARAMETER,
       VK_STATUS_BAD_CST_PARAMETER, VK_STATE_SOLVED},
      {"box beside the knots", true, {5, 5}, {6, 6}, false, VK_STATUS_GEOMETRY_FAILED,
       VK_STATUS_OK, VK_STATE_NEEDS_SOLVE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced(unit, {});
    ProbeCst* probe = new ProbeCst(surface);
    surface->csts.push_back(probe);
    probe->has_box = c.has_box;
    probe->box_min = c.lo;
    probe->box_max = c.hi;
    surface->state = VK_STATE_SOLVED;
    if (c.refuse) probe->refuse_box_call = 1;
    EXPECT_EQ(surface->fit_knots_to_box(0.005), c.fit_status);
    EXPECT_EQ(surface->state, c.state_after_fit);
    surface->state = VK_STATE_SOLVED;
    if (c.refuse) probe->refuse_box_call = probe->box_calls + 1;
    EXPECT_EQ(surface->redefine_to_box(6, 0.005), c.redefine_status);
    if (c.redefine_status != VK_STATUS_OK) {
      EXPECT_EQ(surface->state, VK_STATE_SOLVED);
      EXPECT_EQ(surface->bsurf.u_knots.count, 9);
      EXPECT_EQ(surface->bsurf.u_knots.distinct_knots[0], 0.0);
    }
  }
}

TEST_F(AdaptiveUnitTest, BoxFitsLandOnTheGrownBox) {
  const Definition unit(degree5({0.0, 0.5, 1.0}), degree5({0.0, 0.5, 1.0}));
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced(unit, {});
  ProbeCst* probe = new ProbeCst(surface);
  surface->csts.push_back(probe);
  probe->has_box = true;
  probe->box_min = {0.2, 0.1};
  probe->box_max = {0.7, 0.9};
  // Grown by 0.01: the larger extent's share (0.008) on v, the mean of both
  // shares (0.0065) on u.
  surface->state = VK_STATE_SOLVED;
  ASSERT_EQ(surface->fit_knots_to_box(0.01), VK_STATUS_OK);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  const VK_KNOT_VECTOR_s& u = surface->bsurf.u_knots;
  const VK_KNOT_VECTOR_s& v = surface->bsurf.v_knots;
  EXPECT_EQ(u.count, 9);
  EXPECT_NEAR(u.distinct_knots[0], 0.1935, 1e-15);
  EXPECT_NEAR(u.distinct_knots[u.distinct_count - 1], 0.7065, 1e-15);
  EXPECT_NEAR(v.distinct_knots[0], 0.092, 1e-15);
  EXPECT_NEAR(v.distinct_knots[v.distinct_count - 1], 0.908, 1e-15);
  // No margin at or below 1e-12.
  ASSERT_EQ(surface->redefine_to_box(12, 1e-12), VK_STATUS_OK);
  EXPECT_EQ(u.count, 12);
  EXPECT_EQ(v.count, 12);
  EXPECT_EQ(u.degree, 5);
  ASSERT_EQ(u.distinct_count, 4);
  EXPECT_NEAR(u.distinct_knots[0], 0.2, 1e-15);
  EXPECT_NEAR(u.distinct_knots[1], 0.2 + 0.5 / 3.0, 1e-15);
  EXPECT_NEAR(u.distinct_knots[3], 0.7, 1e-15);
  EXPECT_NEAR(v.distinct_knots[3], 0.9, 1e-15);
  // Only multiples of three make the layout.
  EXPECT_EQ(surface->redefine_to_box(10, 0.0), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(u.count, 12);
}

// A straight 0x209 curve over a flat target with the plane's normal.
std::int32_t up_normal(std::int32_t, const std::int32_t*, const char*, const double*,
                       std::int32_t request, double* out) {
  if (request != VK_CST_NORMAL) return 0;
  out[0] = 0.0;
  out[1] = 0.0;
  out[2] = 1.0;
  return 1;
}

TEST_F(AdaptiveUnitTest, FinishSolutionClearsTheEnforcementAndReleasesTheSamples) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  surface->stage = 3;
  CurveRecord r;
  r.uv_segment({0.0, 0.5}, {1.0, 0.5})
      .straight_target(VK_CST_POSITION, {0, 0.5, 0}, {1, 0.5, 0}, 1.0)
      .own_callback(VK_CST_NORMAL, up_normal, {0}, {0}, 1.0);
  VK_CURVE_CST_c* curve = pelkor_test::add_curve(surface, r);
  ASSERT_NE(curve, nullptr);
  CurveRecord plain_record;
  plain_record.uv_segment({0.5, 0.0}, {0.5, 1.0})
      .straight_target(VK_CST_POSITION, {0.5, 0, 0}, {0.5, 1, 0}, 1.0);
  VK_CURVE_CST_c* plain = pelkor_test::add_curve(surface, plain_record);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(surface->normalise_weights(), VK_STATUS_OK);
  ASSERT_EQ(surface->solve_system(), VK_STATUS_OK);
  surface->state = VK_STATE_SOLVED;
  ASSERT_EQ(surface->build_enforcement(1, 0), VK_STATUS_OK);
  ASSERT_EQ(surface->auto_enforce, 1);
  ASSERT_NE(curve->segments, nullptr);
  ASSERT_GT(curve->samples.sample_count(), 0u);
  ASSERT_GT(plain->samples.sample_count(), 0u);

  surface->finish_solution();
  EXPECT_EQ(surface->auto_enforce, 0);
  EXPECT_EQ(curve->segments, nullptr);
  EXPECT_EQ(curve->samples.sample_count(), 0u);
  EXPECT_EQ(plain->samples.sample_count(), 0u);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
}

// ---------------------------------------------------------------------------
// Whole solutions on the point grid
// ---------------------------------------------------------------------------

// Mode 0, level 0, with the quad-sided switch that only the settings check
// reads on this kind, at the smallest tolerance.
VK_VSURF_SETTINGS_s level_zero_settings() {
  VK_VSURF_SETTINGS_s s = pelkor_test::set1();
  s.mode = 0;
  s.level = 0;
  s.quad_sided = 1;
  s.tolerance = 3e-8;
  return s;
}

// Mode 0, level 0: one solve on a 6 x 6 degree-5 patch over the points'
// uv box grown by 0.005, in the stretched domain; no tolerance is checked.
TEST_F(AdaptiveSolutionTest, LevelZeroSolvesOnceOverTheGrownBox) {
  const int id = create(level_zero_settings());
  const std::vector<int> ids = add_curved(id);
  ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
  EXPECT_EQ(stats(id).solve_count(), 1);
  EXPECT_EQ(stats(id).exit, VK_EXIT_ACCEPTED);

  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
  EXPECT_EQ(out.u_degree, 5);
  EXPECT_EQ(out.v_degree, 5);
  EXPECT_EQ(out.u_count, 6);
  EXPECT_EQ(out.v_count, 6);
  VK_UV_BOX_s box;
  for (int cst : ids) {
    double uv[2];
    ASSERT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_OK);
    vk_uv_box_add_point(&box, VK_VEC2_s{uv[0], uv[1]});
  }
  // The stretch stays: the domain is far from [0, 1]^2.
  EXPECT_GT(box.u_max - box.u_min, 2.0);
  vk_uv_box_grow(&box, 0.005);
  EXPECT_NEAR(out.u_knots[0], box.u_min, 1e-9);
  EXPECT_NEAR(out.u_knots[out.u_distinct_count - 1], box.u_max, 1e-9);
  EXPECT_NEAR(out.v_knots[0], box.v_min, 1e-9);
  EXPECT_NEAR(out.v_knots[out.v_distinct_count - 1], box.v_max, 1e-9);
  std::uint8_t exceeded = 1;
  double value = 0.0;
  ASSERT_EQ(VK_get_outcome_status(id, &exceeded, &value), VK_STATUS_OK);
  EXPECT_EQ(exceeded, 0);
  EXPECT_EQ(value, 3e-8);
}

TEST_F(AdaptiveSolutionTest, ResetKeepsTheNetOnlyUntilItIsAccepted) {
  const VK_VSURF_SETTINGS_s s = level_zero_settings();
  const int id = create(s);
  const std::vector<int> ids = add_curved(id);
  ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
  const std::vector<double> net(out.control_points, out.control_points + 3 * 36);
  const std::vector<double> u_knots(out.u_knots, out.u_knots + out.u_distinct_count);
  const std::vector<double> v_knots(out.v_knots, out.v_knots + out.v_distinct_count);

  VK_VSURF_SETTINGS_s refused = s;
  refused.tolerance = 2.9e-8;
  EXPECT_EQ(VK_reset_vsurf_advanced(id, &refused), VK_STATUS_BAD_SETTINGS);
  ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
  EXPECT_EQ(std::memcmp(out.control_points, net.data(), net.size() * sizeof(double)), 0);

  ASSERT_EQ(VK_reset_vsurf_advanced(id, &s), VK_STATUS_OK);
  expect_no_solution(id);
  for (int cst : ids) {
    double uv[2];
    EXPECT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_OK);
  }
  ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
  ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
  ASSERT_EQ(out.u_distinct_count, static_cast<int>(u_knots.size()));
  ASSERT_EQ(out.v_distinct_count, static_cast<int>(v_knots.size()));
  for (std::size_t i = 0; i < u_knots.size(); ++i) EXPECT_NEAR(out.u_knots[i], u_knots[i], 1e-9);
  for (std::size_t i = 0; i < v_knots.size(); ++i) EXPECT_NEAR(out.v_knots[i], v_knots[i], 1e-9);
}

TEST_F(AdaptiveSolutionTest, ToleranceClassesAndTooFewConstraints) {
  struct Point {
    double u, v;
    int tolerance_class;
  };
  const std::vector<Point> four = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}};
  const std::vector<Point> two = {{0, 0, 1}, {1, 1, 1}};
  struct Case {
    const char* what;
    bool second_form;
    std::vector<Point> points;
    int status;
  };
  const Case cases[] = {
      {"class 1 with one tolerance", false, four, VK_STATUS_BAD_SETTINGS},
      {"two points are too few", false, two, VK_STATUS_SOLVE_FAILED},
      {"class 1 with a looser tolerance", true, four, VK_STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int id = 0;
    if (c.second_form) {
      VK_VSURF_SETTINGS2_s s = pelkor_test::set2();
      s.tolerance_min = 1e-3;
      s.tolerance_max = 8e-3;
      s.tolerance_third = 1e-3;
      ASSERT_EQ(VK_create_vsurf_advanced2(&s, &id), VK_STATUS_OK);
    } else {
      id = create(pelkor_test::set1());
    }
    for (const Point& p : c.points) {
      const double target[3] = {10.0 * p.u, 8.0 * p.v, 0.0};
      add_point(id, p.u, p.v, target, p.tolerance_class);
    }
    EXPECT_EQ(VK_generate_solution(id), c.status);
    if (c.status != VK_STATUS_OK) {
      expect_no_solution(id);
      EXPECT_EQ(stats(id).solve_count(), 0);
    }
  }
}

TEST_F(AdaptiveSolutionTest, CurvedGridMeetsItsToleranceOrSaysByHowMuch) {
  VK_VSURF_SETTINGS_s s = pelkor_test::set1();
  s.mode = 2;
  s.level = 3;
  s.tolerance = 1e-3;
  const int id = create(s);
  const std::vector<int> ids = add_curved(id);
  // The grid converges within its tolerance: a 27 or an exceeded outcome
  // here is a regression.
  ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
  const VS_VSURF_PLUS_c& surface = *advanced_surface(id);
  double worst = 0.0;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    double target[3];
    curved_target(static_cast<double>(k / 5) / 4.0, static_cast<double>(k % 5) / 4.0, target);
    worst = std::max(worst, point_deviation(surface, ids[k], target));
  }
  std::uint8_t exceeded = 0;
  double value = 0.0;
  ASSERT_EQ(VK_get_outcome_status(id, &exceeded, &value), VK_STATUS_OK);
  EXPECT_EQ(exceeded, 0);
  EXPECT_EQ(value, 1e-3);
  EXPECT_LE(worst, 1e-3 + 1e-12);
}

// Only a staged solution without a schedule gives the caller's parameters
// back; every other keeps the stretched domain.
TEST_F(AdaptiveSolutionTest, StretchIsUndoneOnlyAfterAStagedSolutionWithoutSchedule) {
  struct Case {
    int mode, level;
    bool undone;
  };
  const Case cases[] = {{0, 1, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " level " + std::to_string(c.level));
    VK_VSURF_SETTINGS_s s = pelkor_test::set1();
    s.mode = c.mode;
    s.level = c.level;
    s.quad_sided = 1;
    const int id = create(s);
    const std::vector<int> ids = add_curved(id);
    ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
    double uv[2];
    ASSERT_EQ(VK_get_uv_from_point_cst(ids.back(), uv), VK_STATUS_OK);  // given (1, 1)
    VK_BSURF_DATA_s out{};
    ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
    const double u_end = out.u_knots[out.u_distinct_count - 1];
    if (c.undone) {
      EXPECT_NEAR(uv[0], 1.0, 1e-12);
      EXPECT_NEAR(uv[1], 1.0, 1e-12);
      EXPECT_LT(u_end, 1.1);
    } else {
      EXPECT_GT(uv[0], 2.0);
      EXPECT_GT(u_end, 2.0);
    }
  }
}

// ---------------------------------------------------------------------------
// The example's scene and how solutions stop
// ---------------------------------------------------------------------------

struct Scene {
  int id = 0;
  int ids[5] = {};
};

Scene build_scene(const VK_VSURF_SETTINGS_s& settings, int with_normals) {
  Scene scene;
  EXPECT_EQ(VK_create_vsurf_advanced(&settings, &scene.id), VK_STATUS_OK);
  EXPECT_EQ(pelkor_scene_build(scene.id, with_normals, scene.ids), VK_STATUS_OK);
  return scene;
}

TEST_F(AdaptiveSolutionTest, ExampleSceneConvergesOnItsLastPass) {
  constexpr double kTolerance = 1e-3;
  const Scene scene = build_scene(pelkor_scene_settings(kTolerance), 0);
  ASSERT_EQ(VK_generate_solution(scene.id), VK_STATUS_OK);
  const VS_VSURF_PLUS_c& surface = *advanced_surface(scene.id);
  EXPECT_EQ(surface.state, VK_STATE_SOLVED);

  // The last solve is the pass the convergence test accepted: nothing was
  // inserted or solved after it.
  const VK_SOLUTION_STATISTICS_s& record = stats(scene.id);
  EXPECT_EQ(record.exit, VK_EXIT_ACCEPTED);
  ASSERT_GT(record.solve_count(), 0);
  const VK_SOLVE_RECORD_s& last = record.solves.back();
  EXPECT_EQ(last.stage, surface.stage);
  EXPECT_GE(last.stage, 3);
  EXPECT_EQ(last.n_u, surface.bsurf.u_knots.count);
  EXPECT_EQ(last.n_v, surface.bsurf.v_knots.count);
  EXPECT_EQ(last.status, VK_STATUS_OK);

  std::uint8_t exceeded = 0;
  double value = 0.0;
  ASSERT_EQ(VK_get_outcome_status(scene.id, &exceeded, &value), VK_STATUS_OK);
  EXPECT_EQ(exceeded, 0);
  EXPECT_EQ(value, kTolerance);
  double point_target[3];
  pelkor_scene_target(0.5, 0.5, point_target);
  EXPECT_LE(point_deviation(surface, scene.ids[4], point_target), kTolerance + 1e-12);
  // The curves' ends are damped, which may leave them up to five
  // tolerances off; this scene meets its curves within the tolerance.
  for (int e = 0; e < 4; ++e)
    EXPECT_LE(edge_deviation(surface, scene.ids[e], e), kTolerance) << "edge " << e;
}

// A host solves the same surface again on every drag of an input: once a
// surface has been solved twice, its definitions, solvers, enforcement and
// uv curves have room, and a further solution asks the heap for no block,
// with or without tangent conditions.  The seam counts the blocks down from
// a countdown that cannot run out; the kit's factorisations, which it
// counts as well, stay out.
TEST_F(AdaptiveSolutionTest, RepeatedSolutionOfTheSameSurfaceAllocatesNothing) {
  constexpr int kNeverReached = 1 << 30;
  for (const int with_normals : {0, 1}) {
    SCOPED_TRACE(with_normals);
    const Scene scene = build_scene(pelkor_scene_settings(1e-3), with_normals);
    for (int k = 0; k < 2; ++k) ASSERT_EQ(VK_generate_solution(scene.id), VK_STATUS_OK);
    vk_test_fail_allocation(kNeverReached, VK_ALLOCATIONS_ALIGNED | VK_ALLOCATIONS_OBJECTS);
    const int status = VK_generate_solution(scene.id);
    const int left = vk_test_allocation_countdown();
    vk_test_fail_allocation(0);
    ASSERT_EQ(status, VK_STATUS_OK);
    EXPECT_EQ(kNeverReached - left, 0);
  }
}

// The end of a solution on the scene with tangent conditions: the
// enforcement built by the first scheduled pass is gone and so are the
// curves' samples.
TEST_F(AdaptiveSolutionTest, SolutionEndsWithoutEnforcementOrSamples) {
  VK_VSURF_SETTINGS_s s = pelkor_scene_settings(1e-2);
  s.max_control_points = 400;
  s.angle = 1.0;
  s.angle_enabled = 1;
  const Scene scene = build_scene(s, 1);
  ASSERT_EQ(VK_generate_solution(scene.id), VK_STATUS_OK);
  const VS_VSURF_PLUS_c& surface = *advanced_surface(scene.id);
  EXPECT_EQ(surface.auto_enforce, 0);
  for (const VK_CST_c* cst : surface.csts) {
    const VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (curve == nullptr) continue;
    EXPECT_EQ(curve->segments, nullptr);
    EXPECT_EQ(curve->samples.sample_count(), 0u);
  }
}

// The two stops of the staged loop that leave the surface to be solved
// again, each at its own limit.
TEST_F(AdaptiveSolutionTest, BudgetAndWeightCapsStopWithStateNeedsSolve) {
  {
    SCOPED_TRACE("budget");
    VK_VSURF_SETTINGS_s s = pelkor_scene_settings(1e-6);
    s.max_control_points = 100;
    const Scene scene = build_scene(s, 0);
    EXPECT_EQ(VK_generate_solution(scene.id), VK_STATUS_NOT_CONVERGED);
    const VS_VSURF_PLUS_c& surface = *advanced_surface(scene.id);
    EXPECT_EQ(surface.state, VK_STATE_NEEDS_SOLVE);
    EXPECT_EQ(stats(scene.id).exit, VK_EXIT_BUDGET);
    EXPECT_EQ(stats(scene.id).status, VK_STATUS_NOT_CONVERGED);
    EXPECT_GT(surface.bsurf.u_knots.count * surface.bsurf.v_knots.count, 100);
    expect_no_solution(scene.id);
  }
  {
    SCOPED_TRACE("weight caps");
    VK_VSURF_SETTINGS_s s = pelkor_scene_settings(1e-6);
    s.mode = 1;
    s.max_control_points = 40000;
    s.angle = 1.0;
    s.angle_enabled = 1;
    const Scene scene = build_scene(s, 1);
    ProbeCst* probe = add_probe(scene.id);
    EXPECT_EQ(VK_generate_solution(scene.id), VK_STATUS_NOT_CONVERGED);
    EXPECT_EQ(advanced_surface(scene.id)->state, VK_STATE_NEEDS_SOLVE);
    EXPECT_EQ(stats(scene.id).exit, VK_EXIT_WEIGHT_CAPS);
    expect_no_solution(scene.id);
    // The last pass ran at A = 16 and B = F, F from the first pass's pair.
    const std::vector<std::pair<double, double>> passes = probe->final_weights();
    ASSERT_GE(passes.size(), 2u);
    const double F = std::min(std::max(16.0 * passes[0].second / passes[0].first, 1.0), 9.0);
    EXPECT_EQ(passes.back().first, 16.0);
    EXPECT_EQ(passes.back().second, F);
    EXPECT_LT(passes.size(), 9u);
  }
}

// A normal target tilted along its own edge cannot be met by any surface
// through the edge: the loop refines until its nine passes are spent.
double g_tilt = 0.0;
std::int32_t tilted_normal(std::int32_t, const std::int32_t* ints, const char*,
                           const double* params, std::int32_t request, double* out) {
  if (request != VK_CST_NORMAL) return 0;
  const int e = ints[0];
  double uv[2];
  pelkor_scene_edge_uv(e, params[0], uv);
  double n[3];
  pelkor_scene_target_normal(uv[0], uv[1], n);
  const double along[2] = {pelkor_scene_corners[e + 1][0] - pelkor_scene_corners[e][0],
                           pelkor_scene_corners[e + 1][1] - pelkor_scene_corners[e][1]};
  out[0] = n[0] + g_tilt * along[0];
  out[1] = n[1] + g_tilt * along[1];
  out[2] = n[2];
  const double length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  for (int k = 0; k < 3; ++k) out[k] /= length;
  return 1;
}

// The scene's edge e with the tilted normal callback.
int add_tilted_edge(int surface, int e) {
  int id = 0;
  EXPECT_EQ(pelkor_scene_add_edge_with_normal(surface, e, tilted_normal, &id), VK_STATUS_OK);
  return id;
}

struct PassLimitCase {
  const char* name;
  bool scene;  // the tilted scene, else the point grid with a second target
  int earlier_solves;
};

class PassLimitTest : public AdaptiveSolutionTest,
                      public ::testing::WithParamInterface<PassLimitCase> {};

// Without a schedule nothing re-projects: a second point at (0.5, 0.5) a
// unit above the grid's keeps both deviations at half a unit, and knots
// keep going in around them for all nine passes.  The second call solves
// the same constraints again and repeats everything.
TEST_P(PassLimitTest, NinePassesFailAndRepeat) {
  const PassLimitCase& c = GetParam();
  VK_VSURF_SETTINGS_s s = pelkor_test::set1();
  s.mode = 0;
  s.level = 3;
  s.max_control_points = 40000;
  int id = 0;
  if (c.scene) {
    s = pelkor_scene_settings(1e-3);
    s.mode = 0;
    s.max_control_points = 40000;
    s.angle = 1.0;
    s.angle_enabled = 1;
    id = create(s);
    g_tilt = 0.05;
    for (int e = 0; e < 4; ++e) add_tilted_edge(id, e);
    int point = 0;
    ASSERT_EQ(pelkor_scene_add_point(id, &point), VK_STATUS_OK);
  } else {
    id = create(s);
    add_curved(id);
    double target[3];
    curved_target(0.5, 0.5, target);
    target[2] += 1.0;
    add_point(id, 0.5, 0.5, target);
  }

  std::vector<VK_SOLVE_RECORD_s> first;
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE("call " + std::to_string(call));
    EXPECT_EQ(VK_generate_solution(id), VK_STATUS_NOT_CONVERGED);
    EXPECT_EQ(advanced_surface(id)->state, VK_STATE_FAILED);
    expect_no_solution(id);
    const VK_SOLUTION_STATISTICS_s& record = stats(id);
    EXPECT_EQ(record.exit, VK_EXIT_PASS_LIMIT);
    EXPECT_EQ(record.status, VK_STATUS_NOT_CONVERGED);
    ASSERT_EQ(record.solve_count(), c.earlier_solves + 9);
    const int stages[9] = {3, 4, 5, 6, 7, 8, 9, 9, 9};
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(record.solves[static_cast<std::size_t>(c.earlier_solves + i)].stage, stages[i])
          << i;
    }
    if (call == 0) {
      first = record.solves;
      continue;
    }
    for (std::size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(record.solves[i].n_u, first[i].n_u) << i;
      EXPECT_EQ(record.solves[i].n_v, first[i].n_v) << i;
      EXPECT_EQ(record.solves[i].stage, first[i].stage) << i;
      EXPECT_EQ(record.solves[i].coupled, first[i].coupled) << i;
    }
  }
  g_tilt = 0.0;
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, PassLimitTest,
    ::testing::Values(PassLimitCase{"TwoTargetsAtOnePoint", false, 0},
                      // The enforcement pass and the enforced solve come first.
                      PassLimitCase{"NormalsTiltedAlongTheEdges", true, 2}),
    [](const ::testing::TestParamInfo<PassLimitCase>& param_info) {
      return std::string(param_info.param.name);
    });

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

TEST_F(AdaptiveSolutionTest, StatisticsRecordEverySolveAndStartAfreshEachSolution) {
  const Scene scene = build_scene(pelkor_scene_settings(1e-3), 0);
  ASSERT_EQ(VK_generate_solution(scene.id), VK_STATUS_OK);
  const VS_VSURF_PLUS_c& surface = *advanced_surface(scene.id);
  const VK_SOLUTION_STATISTICS_s& record = stats(scene.id);
  EXPECT_EQ(record.exit, VK_EXIT_ACCEPTED);
  EXPECT_EQ(record.status, VK_STATUS_OK);
  // Mode 2: two scheduled passes (stages 1 and 2), then the final stages
  // from a 6 x 6 patch.
  ASSERT_GE(record.solve_count(), 3);
  EXPECT_EQ(record.solves[0].stage, 1);
  EXPECT_EQ(record.solves[1].stage, 2);
  EXPECT_EQ(record.solves[2].stage, 3);
  EXPECT_EQ(record.solves[2].n_u, 6);
  EXPECT_EQ(record.solves[2].n_v, 6);
  for (std::size_t i = 0; i < record.solves.size(); ++i) {
    const VK_SOLVE_RECORD_s& solve = record.solves[i];
    EXPECT_EQ(solve.status, VK_STATUS_OK) << i;
    EXPECT_FALSE(solve.coupled) << i;
    EXPECT_EQ(solve.n_u % 3, 0) << i;
    EXPECT_EQ(solve.n_v % 3, 0) << i;
    if (i > 2) {
      EXPECT_EQ(solve.stage, record.solves[i - 1].stage + 1) << i;
    }
    EXPECT_GE(solve.assembly_seconds, 0.0);
    EXPECT_GE(solve.factorisation_seconds, 0.0);
  }
  EXPECT_EQ(record.solves.back().n_u, surface.bsurf.u_knots.count);
  for (double seconds : {record.assembly_seconds, record.factorisation_seconds,
                         record.deviation_seconds, record.knot_insertion_seconds,
                         record.sample_preparation_seconds, record.total_seconds})
    EXPECT_GE(seconds, 0.0);

  // A solution refused before its first solve leaves an empty record.
  VK_VSURF_SETTINGS_s bad_mode = pelkor_scene_settings(1e-3);
  bad_mode.mode = 6;
  ASSERT_EQ(VK_reset_vsurf_advanced(scene.id, &bad_mode), VK_STATUS_OK);
  EXPECT_EQ(VK_generate_solution(scene.id), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(record.solve_count(), 0);
  EXPECT_EQ(record.exit, VK_EXIT_ERROR);
  EXPECT_EQ(record.status, VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(record.assembly_seconds, 0.0);
}

// ---------------------------------------------------------------------------
// States after failures
// ---------------------------------------------------------------------------

// A box that cannot be formed after a solve has succeeded: the knots may
// already have moved under the net, so the surface must not read as solved.
TEST_F(AdaptiveSolutionTest, FailedBoxAfterASolveNeverLeavesTheSurfaceSolved) {
  struct Case {
    const char* what;
    int mode;
    int refused_call;  // of the box walks
  };
  const Case cases[] = {
      {"schedule's box fit", 2, 2},    // redefinition, solve, then the fit
      {"final redefinition", 1, 2},    // redefinition, solve, then the final patch
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VK_VSURF_SETTINGS_s s = pelkor_test::set1();
    s.mode = c.mode;
    const int id = create(s);
    add_curved(id);
    ProbeCst* probe = add_probe(id);
    probe->refuse_box_call = c.refused_call;
    EXPECT_EQ(VK_generate_solution(id), VK_STATUS_BAD_CST_PARAMETER);
    EXPECT_EQ(stats(id).solve_count(), 1);
    EXPECT_EQ(stats(id).solves[0].status, VK_STATUS_OK);
    EXPECT_EQ(advanced_surface(id)->state, VK_STATE_NEEDS_SOLVE);
    EXPECT_EQ(stats(id).exit, VK_EXIT_ERROR);
    expect_no_solution(id);
  }
}

std::int32_t nan_in_the_middle(std::int32_t, const std::int32_t* ints, const char*,
                               const double* params, std::int32_t request, double* out) {
  for (int bit = 1; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    double p[3];
    pelkor_scene_edge_point(ints[0], params[0], p);
    if (ints[1] != 0 && params[0] > 0.4 && params[0] < 0.6) p[2] = kNaN;
    for (int k = 0; k < 3; ++k) *out++ = bit == VK_CST_POSITION ? p[k] : 0.0;
  }
  return 1;
}

// Targets that no net can meet must fail the solution, never read as
// converged: a callback's NaN is refused where it is read, and a target so
// far out that the solve overflows is refused by the solve.
TEST_F(AdaptiveSolutionTest, NonFiniteTargetsFailTheSolution) {
  {
    SCOPED_TRACE("callback answering NaN");
    const int id = create(pelkor_scene_settings(1e-3));
    for (int e = 0; e < 4; ++e) {
      double uv0[2], uv1[2];
      pelkor_scene_edge_uv(e, 0.0, uv0);
      pelkor_scene_edge_uv(e, 1.0, uv1);
      CurveRecord r;
      r.uv_segment({uv0[0], uv0[1]}, {uv1[0], uv1[1]})
          .own_callback(VK_CST_POSITION, nan_in_the_middle, {e, e == 1 ? 1 : 0}, {0, 0}, 1.0);
      int cst = 0;
      ASSERT_EQ(VK_add_curve_cst(id, r.data(), &cst), VK_STATUS_OK);
    }
    EXPECT_EQ(VK_generate_solution(id), VK_STATUS_EVAL_FAILED);
    EXPECT_EQ(advanced_surface(id)->state, VK_STATE_FAILED);
    expect_no_solution(id);
  }
  {
    SCOPED_TRACE("target overflowing the solve");
    const int id = create(pelkor_test::set1());
    add_curved(id);
    const double far_out[3] = {5.0, 4.0, 1e306};
    add_point(id, 0.3, 0.3, far_out);
    EXPECT_EQ(VK_generate_solution(id), VK_STATUS_SOLVE_FAILED);
    EXPECT_EQ(advanced_surface(id)->state, VK_STATE_FAILED);
    ASSERT_EQ(stats(id).solve_count(), 1);
    EXPECT_EQ(stats(id).solves[0].status, VK_STATUS_SOLVE_FAILED);
    expect_no_solution(id);
  }
}

// Without an angle tolerance a normal condition caps no working tolerance:
// the solution runs clean and the flavour is that of position and tangent
// alone, before and after solving.
TEST_F(AdaptiveSolutionTest, AngleZeroWithNormalCurvesKeepsThePositionalFlavour) {
  double flavours[2][2] = {};
  for (int with_normals = 0; with_normals < 2; ++with_normals) {
    const Scene scene = build_scene(pelkor_scene_settings(1e-3), with_normals);
    ASSERT_EQ(VK_get_auto_enforce_tol_flavor(scene.id, &flavours[with_normals][0]),
              VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(scene.id), VK_STATUS_OK);
    ASSERT_EQ(VK_get_auto_enforce_tol_flavor(scene.id, &flavours[with_normals][1]),
              VK_STATUS_OK);
    const VS_VSURF_PLUS_c& surface = *advanced_surface(scene.id);
    EXPECT_EQ(surface.tolerances[VK_TOL_NORMAL_CURVE_0], 1e-3);
    EXPECT_EQ(surface.tolerances[VK_TOL_NORMAL_CURVE_1], 1e-3);
  }
  EXPECT_EQ(std::memcmp(flavours[0], flavours[1], sizeof flavours[0]), 0);
  EXPECT_GE(flavours[0][0], 1.0);
  EXPECT_LE(flavours[0][0], 4.0);
}

// ---------------------------------------------------------------------------
// Exports
// ---------------------------------------------------------------------------

TEST_F(AdaptiveSolutionTest, ExportsAnswerOnlyForAdvancedSurfaces) {
  const Definition definition(degree5({0.0, 1.0}), degree5({0.0, 1.0}));
  const VK_BSURF_DATA_s record = definition.record();
  int plain = 0;
  ASSERT_EQ(VK_create_vsurf(&record, nullptr, &plain), VK_STATUS_OK);
  const int id = create(pelkor_test::set1());
  const std::vector<int> points = add_curved(id);

  struct Case {
    const char* what;
    int id;
    int status;
  };
  const Case lookups[] = {
      {"plain surface", plain, VK_STATUS_UNKNOWN_ID},
      {"point constraint", points[0], VK_STATUS_UNKNOWN_ID},
      {"unused id", 99999, VK_STATUS_UNKNOWN_ID},
  };
  for (const Case& c : lookups) {
    SCOPED_TRACE(c.what);
    std::uint8_t exceeded = 7;
    double value = 7.0;
    double flavour = 7.0;
    EXPECT_EQ(VK_get_outcome_status(c.id, &exceeded, &value), c.status);
    EXPECT_EQ(VK_get_auto_enforce_tol_flavor(c.id, &flavour), c.status);
    EXPECT_EQ(VK_get_outcome_status(c.id, nullptr, nullptr), c.status);
    EXPECT_EQ(exceeded, 7);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(flavour, 7.0);
  }
  EXPECT_EQ(VK_generate_solution(points[0]), VK_STATUS_WRONG_KIND);

  // A null out is refused after the lookup, before the state, and nothing
  // is written.
  for (int solved = 0; solved < 2; ++solved) {
    SCOPED_TRACE(solved ? "solved" : "unsolved");
    if (solved) {
      ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);
    }
    std::uint8_t exceeded = 7;
    double value = 7.0;
    EXPECT_EQ(VK_get_outcome_status(id, nullptr, &value), VK_STATUS_BAD_SIZE);
    EXPECT_EQ(VK_get_outcome_status(id, &exceeded, nullptr), VK_STATUS_BAD_SIZE);
    EXPECT_EQ(exceeded, 7);
    EXPECT_EQ(value, 7.0);
    EXPECT_EQ(VK_get_auto_enforce_tol_flavor(id, nullptr), VK_STATUS_BAD_SIZE);
  }

  vk_kernel_stop();
  std::uint8_t exceeded = 7;
  double value = 7.0;
  EXPECT_EQ(VK_get_outcome_status(id, &exceeded, &value), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_get_auto_enforce_tol_flavor(id, &value), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(value, 7.0);
}

// A plain surface leaves curve normals to the coupled main solve below 350
// control points; from 350 a coarse 15 x 15 coupled solve builds their
// enforcement, and the main solve runs uncoupled.  The solution of a plain
// surface keeps the caller's knots.
TEST_F(AdaptiveSolutionTest, PlainSurfacePrepassFrom350ControlPoints) {
  struct Case {
    int n_u;
    int n_v;
    bool prepass;
  };
  for (const Case& c : {Case{12, 29, false}, Case{14, 25, true}}) {
    SCOPED_TRACE(testing::Message() << c.n_u << " x " << c.n_v);
    const Definition definition(pelkor_test::uniform_block(3, c.n_u),
                                pelkor_test::uniform_block(3, c.n_v));
    int id = 0;
    ASSERT_EQ(VK_create_vsurf(&definition.data, nullptr, &id), VK_STATUS_OK);
    for (const double u : {0.0, 1.0}) {
      for (const double v : {0.0, 1.0}) {
        double target[3];
        pelkor_scene_target(u, v, target);
        int point = 0;
        ASSERT_EQ(pelkor_scene_add_position(id, u, v, target, 0, &point), VK_STATUS_OK);
      }
    }
    int curve = 0;
    ASSERT_EQ(pelkor_scene_add_edge(id, 0, 1, &curve), VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(id), VK_STATUS_OK);

    const VK_SOLUTION_STATISTICS_s& record = stats(id);
    EXPECT_EQ(record.exit, VK_EXIT_ACCEPTED);
    if (c.prepass) {
      ASSERT_EQ(record.solve_count(), 2);
      EXPECT_EQ(record.solves[0].n_u, 15);
      EXPECT_EQ(record.solves[0].n_v, 15);
      EXPECT_TRUE(record.solves[0].coupled);
      EXPECT_EQ(record.solves[1].n_u, c.n_u);
      EXPECT_EQ(record.solves[1].n_v, c.n_v);
      EXPECT_FALSE(record.solves[1].coupled);
    } else {
      ASSERT_EQ(record.solve_count(), 1);
      EXPECT_EQ(record.solves[0].n_u, c.n_u);
      EXPECT_EQ(record.solves[0].n_v, c.n_v);
      EXPECT_TRUE(record.solves[0].coupled);
    }
    VK_BSURF_DATA_s out{};
    ASSERT_EQ(VK_get_bsurf(id, &out), VK_STATUS_OK);
    ASSERT_EQ(out.u_distinct_count, definition.data.u_distinct_count);
    ASSERT_EQ(out.v_distinct_count, definition.data.v_distinct_count);
    for (int i = 0; i < out.u_distinct_count; ++i)
      EXPECT_NEAR(out.u_knots[i], definition.u.knots[i], 1e-12);
    for (int i = 0; i < out.v_distinct_count; ++i)
      EXPECT_NEAR(out.v_knots[i], definition.v.knots[i], 1e-12);
    VK_free_vsurf(id);
  }
}

}  // namespace
