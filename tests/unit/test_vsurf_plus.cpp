// The advanced surface in-process: what it stores of both settings forms,
// resets that are refused or accepted, the stage energy weights, the
// tolerance-class check, the outcome query, the working tolerances of
// curves with tangent conditions and the tolerance flavour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "api/kernel_start_stop.h"
#include "base/kernel_object.h"
#include "constraints/constraint.h"
#include "noop_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"
#include "surfaces/vsurf_plus.h"

namespace {

// Exercises the advanced surface through the public create, reset and solve calls, then reads and
// writes the kernel object's own fields to see or set up what those calls cannot show. The fixture
// starts a kernel for each test and turns the returned id into a typed pointer. Stub constraints
// stand in the surface's list where a test needs flags, tolerance classes or target points without
// real geometry. Snapshots taken before and after a refused call show that it left the fields
// alone. The tolerance-flavour functions at the end are also tested directly, on a plain array.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using pelkor_test::set1;
using pelkor_test::set2;

// A curve-like constraint that only reports its kind, flags, tolerance
// class and a fixed 3-D target: enough for the walks over the list.
class StubCst : public pelkor_test::NoopCst {
 public:
  // The defaulted target puts a stub at the origin, which is enough for tests that look only at
  // kind, flags and class. Tests that measure size pass their own targets.
  StubCst(VK_VSURF_c* surface, int kind, int cst_flags, int tolerance_class,
          VK_VEC3_s target = {0.0, 0.0, 0.0})
      : NoopCst(surface, kind, cst_flags), tolerance_class_(tolerance_class), target_(target) {}

  // Adds the target alone, so the box of several stubs is spanned by their targets. Returning 0
  // reports no failure to the walk.
  int extend_xyz_box(VK_BOX3_s* box) override {
    vk_box3_add_point(box, target_);
    return 0;
  }
  // Only ever writes 1 and never clears, so the answers of several constraints add up over one
  // walk. The caller must zero both flags first; a class other than 0 or 1 leaves them untouched.
  void note_tolerance_classes(int* has_class0, int* has_class1) const override {
    if (tolerance_class_ == 0) *has_class0 = 1;
    if (tolerance_class_ == 1) *has_class1 = 1;
  }

 private:
  int tolerance_class_;
  VK_VEC3_s target_;
};

class AdvancedSurfaceTest : public ::testing::Test {
 protected:
  // A fatal assertion here makes GoogleTest skip the test body, so no test runs on a kernel that
  // failed to start.
  void SetUp() override { ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK); }
  void TearDown() override { vk_kernel_stop(); }

  // On a failed creation the expectation is recorded and the lookup still runs, which is why
  // callers assert that the pointer is not null before using it.
  static VS_VSURF_PLUS_c* make(const VK_VSURF_SETTINGS_s& s) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), VK_STATUS_OK);
    return lookup(id);
  }
  static VS_VSURF_PLUS_c* make2(const VK_VSURF_SETTINGS2_s& s) {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_advanced2(&s, &id), VK_STATUS_OK);
    return lookup(id);
  }
  static VS_VSURF_PLUS_c* lookup(int id) {
    // The downcast relies on the selector, which asks for this kind of object. A null result stays
    // null through static_cast.
    return static_cast<VS_VSURF_PLUS_c*>(
        vk_find_object_by_selector(vk_id_from_int(id), VK_FIND_VSURF_PLUS));
  }
  static StubCst* add_stub(VS_VSURF_PLUS_c* surface, int kind, int flags, int tolerance_class,
                           VK_VEC3_s target = {0.0, 0.0, 0.0}) {
    auto* cst = new StubCst(surface, kind, flags, tolerance_class, target);
    // The stub goes straight into the list, past the public constraint calls, so a test can
    // combine any kind, flags and class.
    surface->csts.push_back(cst);
    return cst;
  }
};

// Every field a reset may touch, with the weights and the state.
struct Snapshot {
  // Copies values rather than keeping a reference, so the snapshot stays as it was while the
  // surface goes on changing. Constraints and forces are recorded by count only, so swapping one
  // for another would go unnoticed.
  explicit Snapshot(const VS_VSURF_PLUS_c& s)
      : max_control_points(s.max_control_points), quad_sided(s.quad_sided),
        single_closed_loop(s.single_closed_loop), last_count(s.last_count),
        last_class(s.last_class), last_worst(s.last_worst), mode(s.mode), level(s.level),
        angle_enabled(s.angle_enabled), keep_refined(s.keep_refined), uv_flow(s.uv_flow),
        outcome_flag(s.outcome_flag), strict(s.strict), plain_energy(s.plain_energy),
        stage(s.stage), angle_copy(s.angle_copy), temp_points(s.temp_points), state(s.state),
        factor(s.factor), csts(s.csts.size()), forces(s.forces.size()) {
    std::memcpy(tolerances, s.tolerances, sizeof tolerances);
    std::memcpy(weights, s.weights, sizeof weights);
  }
  // The two arrays are compared byte by byte, which is stricter than == on doubles: 0.0 and -0.0
  // differ, while a NaN equals its own bit pattern. The scalar doubles use ordinary equality. A
  // field added to the struct must also be added here, or its changes pass unseen.
  bool operator==(const Snapshot& o) const {
    return max_control_points == o.max_control_points && quad_sided == o.quad_sided &&
           single_closed_loop == o.single_closed_loop &&
           std::memcmp(tolerances, o.tolerances, sizeof tolerances) == 0 &&
           last_count == o.last_count && last_class == o.last_class &&
           last_worst == o.last_worst && mode == o.mode && level == o.level &&
           angle_enabled == o.angle_enabled && keep_refined == o.keep_refined &&
           uv_flow == o.uv_flow && outcome_flag == o.outcome_flag && strict == o.strict &&
           plain_energy == o.plain_energy && stage == o.stage && angle_copy == o.angle_copy &&
           temp_points == o.temp_points && state == o.state && factor == o.factor &&
           std::memcmp(weights, o.weights, sizeof weights) == 0 && csts == o.csts &&
           forces == o.forces;
  }
  std::int32_t max_control_points, quad_sided, single_closed_loop;
  double tolerances[VK_VSURF_PLUS_TOLERANCE_COUNT];
  std::int64_t last_count;
  std::int32_t last_class;
  double last_worst;
  std::int32_t mode, level, angle_enabled, keep_refined, uv_flow, outcome_flag, strict,
      plain_energy, stage;
  double angle_copy;
  void* temp_points;
  int state;
  double factor;
  double weights[3];
  std::size_t csts, forces;
};

// ---------------------------------------------------------------------------
// Settings checks
// ---------------------------------------------------------------------------

TEST_F(AdvancedSurfaceTest, FirstFormChecksInOrder) {
  VK_VSURF_SETTINGS_s s = set1();
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_OK);
  EXPECT_EQ(vk_check_vsurf_settings(nullptr), VK_STATUS_BAD_SETTINGS);
  // Infinity and NaN are tried apart from ordinary bad values because NaN compares false with
  // everything, so a plain range test can let it through.
  s.tolerance = std::numeric_limits<double>::infinity();
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SETTINGS);
  s = set1();
  s.angle = kNaN;
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SETTINGS);
  s.angle = -1.0;
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SETTINGS);
  // The angle rule comes before the control-point bound.
  s = set1();
  // Both fields are wrong here. A control-point count of 8 alone gives VK_STATUS_BAD_SIZE, so
  // getting VK_STATUS_BAD_SETTINGS proves that the angle was judged first.
  s.angle = 1.0;
  s.max_control_points = 8;
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SETTINGS);
  // The bound comes before the switches.
  s = set1();
  // The zeroed switches stay wrong for both checks that follow. With 40001 points the size error
  // hides them; with 9, which is within the bound, they are reached and reported.
  s.mode = s.level = 0;
  s.max_control_points = 40001;
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SIZE);
  s.max_control_points = 9;
  EXPECT_EQ(vk_check_vsurf_settings(&s), VK_STATUS_BAD_SETTINGS);
}

TEST_F(AdvancedSurfaceTest, SecondFormChecksInOrder) {
  VK_VSURF_SETTINGS2_s s = set2();
  EXPECT_EQ(vk_check_vsurf_settings2(&s), VK_STATUS_OK);
  EXPECT_EQ(vk_check_vsurf_settings2(nullptr), VK_STATUS_BAD_SETTINGS);
  // Each NaN goes into an otherwise valid record, so the refusal can come only from the field just
  // set.
  s.tolerance_max = kNaN;
  EXPECT_EQ(vk_check_vsurf_settings2(&s), VK_STATUS_BAD_SETTINGS);
  s = set2();
  s.tolerance_third = kNaN;
  EXPECT_EQ(vk_check_vsurf_settings2(&s), VK_STATUS_BAD_SETTINGS);
  s = set2();
  s.max_control_points = 8;
  EXPECT_EQ(vk_check_vsurf_settings2(&s), VK_STATUS_BAD_SIZE);
}

TEST_F(AdvancedSurfaceTest, ValidRecordsAnswerTheIdTestsLast) {
  const VK_VSURF_SETTINGS_s s = set1();
  const VK_VSURF_SETTINGS2_s s2 = set2();
  // Puts the id counter at its largest 32-bit value, the state in which the kernel reports that
  // its ids are exhausted. A bad record would be refused with its own status, so this status shows
  // that the records passed.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  // Starts non-zero so that the check below can tell an id cleared by the failed creation from one
  // never written.
  int id = 5;
  EXPECT_EQ(VK_create_vsurf_advanced(&s, &id), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(VK_create_vsurf_advanced2(&s2, &id), VK_STATUS_ID_EXHAUSTED);
  // No object has the id 12345, yet the answer is still exhaustion: that test comes before the
  // lookup of the object.
  EXPECT_EQ(VK_reset_vsurf_advanced(12345, &s), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(VK_reset_vsurf_advanced2(12345, &s2), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(vk_kernel->object_count(), 0u);
}

// ---------------------------------------------------------------------------
// Stored settings and resets
// ---------------------------------------------------------------------------

TEST_F(AdvancedSurfaceTest, CreationStoresTheFirstForm) {
  VK_VSURF_SETTINGS_s s = set1();
  // Fields are moved away from their defaults so that the checks below can tell a stored value
  // from an initial one.
  s.angle = 30.0;
  s.angle_enabled = 1;
  s.keep_refined = 1;
  s.strict = 1;
  s.quad_sided = 1;
  s.uv_flow = 2;
  VS_VSURF_PLUS_c* surface = make(s);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->kind(), VK_KIND_VSURF_PLUS);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_EQ(surface->max_control_points, 4000);
  EXPECT_EQ(surface->mode, 1);
  EXPECT_EQ(surface->level, 1);
  EXPECT_EQ(surface->angle_enabled, 1);
  EXPECT_EQ(surface->keep_refined, 1);
  EXPECT_EQ(surface->strict, 1);
  // Read only by the self-parameterising surface.
  EXPECT_EQ(surface->quad_sided, 0);
  EXPECT_EQ(surface->uv_flow, 0);
  // The first form carries a single tolerance, which fills both position classes and the third
  // entry alike.
  EXPECT_EQ(surface->tolerances[VK_TOL_POSITION_0], 1e-4);
  EXPECT_EQ(surface->tolerances[VK_TOL_POSITION_1], 1e-4);
  EXPECT_EQ(surface->tolerances[VK_TOL_THIRD], 1e-4);
  // The angle is given in degrees and stored as its sine: sin 30 degrees is 0.5. The check allows
  // for rounding in the conversion.
  EXPECT_NEAR(surface->tolerances[VK_TOL_ANGLE], 0.5, 1e-15);
  EXPECT_EQ(surface->angle_copy, surface->tolerances[VK_TOL_ANGLE]);
  // The loop depends on the enumerators from the class ratio to the step scale being consecutive,
  // both ends included. All of these factors start neutral at 1.
  for (int i = VK_TOL_CLASS_RATIO; i <= VK_TOL_STEP_SCALE; ++i)
    EXPECT_EQ(surface->tolerances[i], 1.0);
  // These are starting values rather than results, since nothing has been solved yet; the reset
  // test below expects the count of 250 again.
  EXPECT_EQ(surface->last_count, 250);
  EXPECT_EQ(surface->last_class, 0);
  EXPECT_EQ(surface->last_worst, 1e10);
  EXPECT_EQ(surface->stage, 0);
  EXPECT_EQ(surface->solution_stage(), 0);
  EXPECT_EQ(surface->temp_points, nullptr);
}

TEST_F(AdvancedSurfaceTest, ResetToTheSecondFormStoresItsTolerances) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // Makes the surface look used and solved, with values that differ from the fresh ones. Otherwise
  // the checks after the reset would pass even if it restored nothing.
  surface->stage = 4;
  surface->outcome_flag = 1;
  surface->plain_energy = 1;
  surface->last_count = 3;
  surface->tolerances[VK_TOL_CLASS_RATIO] = 0.25;
  surface->state = VK_STATE_SOLVED;
  const VK_VSURF_SETTINGS2_s s2 = set2();
  EXPECT_EQ(VK_reset_vsurf_advanced2(vk_id_to_int(surface->id()), &s2), VK_STATUS_OK);
  // Unlike the first form, the second has a tolerance for each class: the smaller goes to class 0
  // and the larger to class 1.
  EXPECT_EQ(surface->tolerances[VK_TOL_POSITION_0], 1e-4);
  EXPECT_EQ(surface->tolerances[VK_TOL_POSITION_1], 1e-3);
  EXPECT_EQ(surface->tolerances[VK_TOL_ANGLE], 0.0);
  EXPECT_EQ(surface->tolerances[VK_TOL_THIRD], 1e-4);
  for (int i = VK_TOL_CLASS_RATIO; i <= VK_TOL_STEP_SCALE; ++i)
    EXPECT_EQ(surface->tolerances[i], 1.0);
  EXPECT_EQ(surface->stage, 0);
  EXPECT_EQ(surface->outcome_flag, 0);
  EXPECT_EQ(surface->plain_energy, 0);
  EXPECT_EQ(surface->last_count, 250);
  // A successful reset withdraws the earlier solution, so the surface must be solved again before
  // its outcome can be asked for.
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

TEST_F(AdvancedSurfaceTest, ResetTakesTheRecordsWeights) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // Three different values, so that weights stored in the wrong order would show.
  const VK_ENERGY_WEIGHTS_s w{0.1, 0.5, 0.4, 0};
  VK_VSURF_SETTINGS_s s = set1();
  s.weights = &w;
  EXPECT_EQ(VK_reset_vsurf_advanced(vk_id_to_int(surface->id()), &s), VK_STATUS_OK);
  EXPECT_EQ(surface->weights[0], 0.1);
  EXPECT_EQ(surface->weights[1], 0.5);
  EXPECT_EQ(surface->weights[2], 0.4);
}

TEST_F(AdvancedSurfaceTest, RefusedResetChangesNothing) {
  VK_VSURF_SETTINGS2_s start = set2();
  start.angle = 10.0;
  start.angle_enabled = 1;
  VS_VSURF_PLUS_c* surface = make2(start);
  ASSERT_NE(surface, nullptr);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION, 0);
  // Marker values that a reset would overwrite. If a refused call wrote even some of its settings
  // before failing, the comparison at the end would catch it.
  surface->stage = 5;
  surface->outcome_flag = 1;
  surface->last_worst = 0.5;
  surface->tolerances[VK_TOL_NORMAL_CURVE_0] = 7.0;
  surface->state = VK_STATE_SOLVED;
  const Snapshot before(*surface);
  const int id = vk_id_to_int(surface->id());

  VK_VSURF_SETTINGS_s bad1 = set1();
  // Just one field is spoilt at a time, and the record is rebuilt between cases, so each status
  // belongs to one cause. Here the tolerance is too small to be accepted.
  bad1.tolerance = 2.9e-8;
  EXPECT_EQ(VK_reset_vsurf_advanced(id, &bad1), VK_STATUS_BAD_SETTINGS);
  bad1 = set1();
  bad1.max_control_points = 8;
  EXPECT_EQ(VK_reset_vsurf_advanced(id, &bad1), VK_STATUS_BAD_SIZE);
  // These weights add up to 1.1, whereas the sets accepted elsewhere in these tests add up to 1.
  const VK_ENERGY_WEIGHTS_s heavy{0.5, 0.5, 0.1, 0};
  bad1 = set1();
  bad1.weights = &heavy;
  EXPECT_EQ(VK_reset_vsurf_advanced(id, &bad1), VK_STATUS_BAD_ENERGY_WEIGHTS);
  EXPECT_EQ(VK_reset_vsurf_advanced(id, nullptr), VK_STATUS_BAD_SETTINGS);
  VK_VSURF_SETTINGS2_s bad2 = set2();
  // Each bound is reasonable alone; the record is refused because the minimum exceeds the maximum.
  bad2.tolerance_min = 0.01;
  bad2.tolerance_max = 0.001;
  EXPECT_EQ(VK_reset_vsurf_advanced2(id, &bad2), VK_STATUS_BAD_SETTINGS);
  EXPECT_EQ(VK_reset_vsurf_advanced2(id, nullptr), VK_STATUS_BAD_SETTINGS);

  // One comparison after all the refusals is enough, because any of them that changed a field
  // would leave its trace here.
  EXPECT_TRUE(Snapshot(*surface) == before);
}

TEST_F(AdvancedSurfaceTest, SolutionWithoutConstraintsChangesNothing) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  const Snapshot before(*surface);
  // The failure is reported to the caller only. The state stays at needing a solve and does not
  // become failed, so constraints can still be added and the solve tried again.
  EXPECT_EQ(VK_generate_solution(vk_id_to_int(surface->id())), VK_STATUS_SOLVE_FAILED);
  EXPECT_TRUE(Snapshot(*surface) == before);
}

// ---------------------------------------------------------------------------
// Stage energy weights
// ---------------------------------------------------------------------------

void expect_factors(const VK_ENERGY_FACTORS_s& f, double factor, double first, double second,
                    double third) {
  // EXPECT_EQ leaves no room for rounding, so an expected product has to be written so that it
  // rounds like the computed one, as with 0.3 * 0.2 further down.
  EXPECT_EQ(f.factor, factor);
  EXPECT_EQ(f.first, first);
  EXPECT_EQ(f.second, second);
  EXPECT_EQ(f.third, third);
}

TEST_F(AdvancedSurfaceTest, EarlyStagesUseAFixedMix) {
  // The two sets differ in how the third weight compares with the second: equal at 0.4 in one,
  // larger at 0.5 against 0.4 in the other. The first gives the mix 0.7 and 0.3, the second 0.5
  // and 0.5, and neither passes the caller's own numbers through.
  const VK_ENERGY_WEIGHTS_s light{0.2, 0.4, 0.4, 0};
  const VK_ENERGY_WEIGHTS_s heavy{0.1, 0.4, 0.5, 0};
  VK_VSURF_SETTINGS_s s = set1();
  s.weights = &light;
  VS_VSURF_PLUS_c* surface = make(s);
  ASSERT_NE(surface, nullptr);
  for (int stage : {1, 2}) {
    surface->stage = stage;
    expect_factors(surface->get_energy_weights(), 1.0, 0.0, 0.7, 0.3);
    surface->plain_energy = 1;  // the early mix wins over it
    expect_factors(surface->get_energy_weights(), 1.0, 0.0, 0.7, 0.3);
    surface->plain_energy = 0;
  }
  s.weights = &heavy;
  surface = make(s);
  ASSERT_NE(surface, nullptr);
  for (int stage : {1, 2}) {
    surface->stage = stage;
    expect_factors(surface->get_energy_weights(), 1.0, 0.0, 0.5, 0.5);
  }
}

TEST_F(AdvancedSurfaceTest, LaterStagesUseTheCallersMixUnlessPlain) {
  const VK_ENERGY_WEIGHTS_s w{0.2, 0.4, 0.4, 0};
  VK_VSURF_SETTINGS_s s = set1();
  s.weights = &w;
  VS_VSURF_PLUS_c* surface = make(s);
  ASSERT_NE(surface, nullptr);
  // Stage 0, before any solving, follows the same rule as the late stages; only 1 and 2 are
  // special.
  for (int stage : {0, 3, 9}) {
    surface->stage = stage;
    surface->plain_energy = 0;
    // The first weight is scaled by 0.3, so 0.2 counts as 0.06, while the second and third pass
    // unchanged. In the plain case the second term alone remains, with weight 1.
    expect_factors(surface->get_energy_weights(), 1.0, 0.3 * 0.2, 0.4, 0.4);
    surface->plain_energy = 1;
    expect_factors(surface->get_energy_weights(), 1.0, 0.0, 1.0, 0.0);
  }
  surface->stage = 7;
  EXPECT_EQ(surface->solution_stage(), 7);
}

// ---------------------------------------------------------------------------
// Tolerance classes and outcome
// ---------------------------------------------------------------------------

TEST_F(AdvancedSurfaceTest, EmptyListHasValidClassesAndUnitRatio) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // A stale ratio, to show that the check writes 1 itself even when there is nothing to check.
  surface->tolerances[VK_TOL_CLASS_RATIO] = 0.3;
  EXPECT_EQ(surface->check_tolerance_classes(), 1);
  EXPECT_EQ(surface->tolerances[VK_TOL_CLASS_RATIO], 1.0);
}

TEST_F(AdvancedSurfaceTest, ClassOneNeedsClassZeroAndALooserTolerance) {
  VS_VSURF_PLUS_c* surface = make2(set2());
  ASSERT_NE(surface, nullptr);
  // Class 1 on its own is refused. Adding a class 0 constraint to the same surface is all it takes
  // to make the next check pass.
  add_stub(surface, VK_KIND_PT_CST, VK_CST_POSITION, 1);
  EXPECT_EQ(surface->check_tolerance_classes(), 0);
  add_stub(surface, VK_KIND_PT_CST, VK_CST_POSITION, 0);
  EXPECT_EQ(surface->check_tolerance_classes(), 1);
  // The ratio is the cube root of the class 0 tolerance over the class 1 tolerance: 1e-4 / 1e-3 is
  // 0.1, which gives about 0.464.
  EXPECT_NEAR(surface->tolerances[VK_TOL_CLASS_RATIO], std::cbrt(0.1), 1e-15);

  // The first form has one tolerance for both classes.
  VS_VSURF_PLUS_c* single = make(set1());
  ASSERT_NE(single, nullptr);
  add_stub(single, VK_KIND_PT_CST, VK_CST_POSITION, 0);
  add_stub(single, VK_KIND_PT_CST, VK_CST_POSITION, 1);
  // Both classes are present, so the refusal comes from the tolerances: 1e-4 for each, while class
  // 1 must be looser.
  EXPECT_EQ(single->check_tolerance_classes(), 0);
}

TEST_F(AdvancedSurfaceTest, OutcomeNeedsASolution) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // Values that a successful query would overwrite here, so the checks after the refusal prove
  // that neither output was written.
  bool exceeded = true;
  double value = -1.0;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_NO_SOLUTION);
  EXPECT_TRUE(exceeded);
  EXPECT_EQ(value, -1.0);

  surface->state = VK_STATE_SOLVED;
  // Differs from the tolerance of 1e-4, so the value returned reveals its source. With flag 0 it
  // is the tolerance; with flag 1 or 2 it is the worst deviation, and only flag 1 counts as
  // exceeded.
  surface->last_worst = 0.25;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_OK);
  EXPECT_FALSE(exceeded);
  EXPECT_EQ(value, 1e-4);
  surface->outcome_flag = 1;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_OK);
  EXPECT_TRUE(exceeded);
  EXPECT_EQ(value, 0.25);
  surface->outcome_flag = 2;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_OK);
  EXPECT_FALSE(exceeded);
  EXPECT_EQ(value, 0.25);
  surface->state = VK_STATE_FAILED;
  EXPECT_EQ(surface->get_outcome_status(&exceeded, &value), VK_STATUS_NO_SOLUTION);
}

// ---------------------------------------------------------------------------
// Curve normal flags and working tolerances
// ---------------------------------------------------------------------------

TEST_F(AdvancedSurfaceTest, CurveNormalFlagsReadOnlyCurves) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // Neither 0 nor 1, so the zeros below must have been written by the call even though the list is
  // empty.
  int normal = 7, curvature = 7;
  surface->get_curve_normal_flags(&normal, &curvature);
  EXPECT_EQ(normal, 0);
  EXPECT_EQ(curvature, 0);
  // A point constraint with the curvature flag is ignored, because the kind is tested as well as
  // the flags.
  add_stub(surface, VK_KIND_PT_CST, VK_CST_POSITION | VK_CST_CURVATURE, 0);
  surface->get_curve_normal_flags(&normal, &curvature);
  EXPECT_EQ(normal, 0);
  EXPECT_EQ(curvature, 0);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION | VK_CST_NORMAL, 0);
  surface->get_curve_normal_flags(&normal, &curvature);
  EXPECT_EQ(normal, 1);
  EXPECT_EQ(curvature, 0);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION | VK_CST_CURVATURE, 0);
  surface->get_curve_normal_flags(&normal, &curvature);
  // Still 1 on account of the previous curve, which remains in the list: the flags cover all
  // curves together.
  EXPECT_EQ(normal, 1);
  EXPECT_EQ(curvature, 1);
}

TEST_F(AdvancedSurfaceTest, WorkingTolerancesFollowTheClassTolerancesWithoutNormals) {
  VS_VSURF_PLUS_c* surface = make2(set2());
  ASSERT_NE(surface, nullptr);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION, 0);
  surface->update_working_tolerances();
  // With no normal condition on the curve there is nothing to cap, so each working tolerance is
  // just the position tolerance of its class.
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_0], 1e-4);
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_1], 1e-3);
}

TEST_F(AdvancedSurfaceTest, WithoutAnAngleNormalsDoNotCapTheWorkingTolerances) {
  VS_VSURF_PLUS_c* surface = make2(set2());
  ASSERT_NE(surface, nullptr);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION | VK_CST_NORMAL, 0);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION | VK_CST_NORMAL, 1);
  // The size is set by hand because nothing has been measured. The stored angle tolerance is 0 for
  // this record, so a cap computed from it would be 0 as well; the unchanged values show that no
  // cap was applied.
  surface->size = 10.0;
  surface->update_working_tolerances();
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_0], 1e-4);
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_1], 1e-3);
}

TEST_F(AdvancedSurfaceTest, AnAngleCapsTheWorkingToleranceOfItsClass) {
  VK_VSURF_SETTINGS2_s s = set2();
  s.angle = 0.1;
  s.angle_enabled = 1;
  // Both class tolerances are looser than the cap of 6e-4 that follows from the angle and size.
  // Tighter ones would hide whether the cap works.
  s.tolerance_min = 1e-3;
  s.tolerance_max = 1e-2;
  VS_VSURF_PLUS_c* surface = make2(s);
  ASSERT_NE(surface, nullptr);
  add_stub(surface, VK_KIND_CURVE_CST, VK_CST_POSITION | VK_CST_NORMAL, 1);
  surface->size = 10.0;
  surface->update_working_tolerances();
  // sin 0.1 degrees over its own value: e = 6e-5 x size.
  const double e = surface->tolerances[VK_TOL_ANGLE] * (10.0 * 6e-5) / 0.0017453283659;
  EXPECT_NEAR(e, 6e-4, 1e-12);
  // Class 0 keeps 1e-3 although the cap is smaller, because the only curve with a normal condition
  // belongs to class 1.
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_0], 1e-3);
  EXPECT_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_1], e);
  // The stored copy and the current angle are blended.
  surface->tolerances[VK_TOL_ANGLE] *= 0.5;
  surface->update_working_tolerances();
  // The copy made at creation counts for 0.3 and the current angle for 0.7. Halving the current
  // one gives 0.3 + 0.7 * 0.5 = 0.65 of the earlier cap.
  EXPECT_DOUBLE_EQ(surface->tolerances[VK_TOL_NORMAL_CURVE_1], 0.65 * e);
}

// ---------------------------------------------------------------------------
// Tolerance flavour
// ---------------------------------------------------------------------------

TEST(ToleranceFlavor, MeasureIsClampedAtBothEnds) {
  double t[VK_VSURF_PLUS_TOLERANCE_COUNT] = {};
  // With these three at 1.2e-5 the clamped quantity equals the size passed in, which makes the
  // limits easy to read: 1.05 and above give 0.3, 0.05 and below give 0.1.
  t[0] = t[8] = t[9] = 1.2e-5;
  EXPECT_EQ(vk_tol_flavor_x(t, 1.05), 0.3);
  EXPECT_EQ(vk_tol_flavor_x(t, 5.0), 0.3);
  EXPECT_EQ(vk_tol_flavor_x(t, 0.05), 0.1);
  EXPECT_EQ(vk_tol_flavor_x(t, 0.01), 0.1);
  // A size of 0.3 lies a quarter of the way from 0.05 to 1.05, yet the result is already halfway
  // between 0.1 and 0.3.
  EXPECT_DOUBLE_EQ(vk_tol_flavor_x(t, 0.3), 0.1 + 0.19999999999999998 * 0.5);
  // The tightest of the three tolerances counts.
  t[9] = 1.2e-6;
  // A tolerance ten times tighter makes size 0.5 act like 5.0, which is past the upper limit.
  EXPECT_EQ(vk_tol_flavor_x(t, 0.5), 0.3);
}

TEST(ToleranceFlavor, FlavourIsExactAtTheEndsAndContinuousAtTheJoints) {
  // The flavour falls as the measure grows, from 4 at 0.1 to 1 at 0.3. The ends are compared
  // exactly, since clamped measures land on precisely these values.
  EXPECT_EQ(vk_tol_flavor_from_x(0.3), 1.0);
  EXPECT_EQ(vk_tol_flavor_from_x(0.1), 4.0);
  EXPECT_NEAR(vk_tol_flavor_from_x(0.23), 2.0, 1e-12);
  // The next double above a joint belongs to the neighbouring piece, so the pair of checks
  // compares the two pieces where they meet.
  EXPECT_NEAR(vk_tol_flavor_from_x(std::nextafter(0.23, 1.0)), 2.0, 1e-12);
  EXPECT_NEAR(vk_tol_flavor_from_x(0.16), 3.0, 1e-12);
  EXPECT_NEAR(vk_tol_flavor_from_x(std::nextafter(0.16, 1.0)), 3.0, 1e-12);
}

TEST_F(AdvancedSurfaceTest, EmptyConstraintSetHasNoSize) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  double out = -1.0;
  // Without a solution the size has to come from the constraints, and an empty list offers no
  // points to measure. The output keeps its old value.
  EXPECT_EQ(surface->get_auto_enforce_tol_flavor(&out), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(out, -1.0);
}

TEST_F(AdvancedSurfaceTest, FlavourMeasuresTheTargetsBeforeASolution) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // Diagonal 100 / 0.97: size 100, r = 12.
  add_stub(surface, VK_KIND_PT_CST, VK_CST_POSITION, 0, {0.0, 0.0, 0.0});
  add_stub(surface, VK_KIND_PT_CST, VK_CST_POSITION, 0, {100.0 / 0.97, 0.0, 0.0});
  double out = 0.0;
  EXPECT_EQ(surface->get_auto_enforce_tol_flavor(&out), VK_STATUS_OK);
  EXPECT_NEAR(surface->size, 100.0, 1e-12);
  // Exact although the size is only near 100: r = 12 is far beyond the clamp at 1.05, so the
  // measure is 0.3 and the flavour 1 whatever the rounding.
  EXPECT_EQ(out, 1.0);
}

TEST_F(AdvancedSurfaceTest, SolvedSurfaceKeepsItsSize) {
  VS_VSURF_PLUS_c* surface = make(set1());
  ASSERT_NE(surface, nullptr);
  // The list is empty, which fails on an unsolved surface. Success here shows that a solved
  // surface uses its stored size and does not measure again.
  surface->state = VK_STATE_SOLVED;
  surface->size = 0.1;  // r = 0.012: the loosest flavour
  double out = 0.0;
  EXPECT_EQ(surface->get_auto_enforce_tol_flavor(&out), VK_STATUS_OK);
  EXPECT_EQ(out, 4.0);
  EXPECT_EQ(surface->size, 0.1);
}

}  // namespace
