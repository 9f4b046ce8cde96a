// The constraint classes of the advanced surface: which class each factory
// makes, stage weights by class and stage, parameter extents, the classes
// they report, the curve's modify, reset, reduction to a position condition
// and uv-curve edits, and the re-projection and measuring of point-set
// points on a plane.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/curve_enforcement.h"
#include "constraints/point_set.h"
#include "curve_fixtures.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf_plus.h"

namespace {

using pelkor_test::add_plus_curve;
using pelkor_test::AdvancedOwnerSettings;
using pelkor_test::CurveOwners;
using pelkor_test::CurveRecord;
using pelkor_test::CurveTest;
using pelkor_test::MixedSystem;
using pelkor_test::PointConstraint;
using pelkor_test::point_position;
using pelkor_test::project_nothing;

// Serves as bad input, and as a filler for output arrays: a slot left unwritten then fails an
// equality check, since NaN equals nothing.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Single points and curve behaviours store the cube of their stage weight, so the tables below
// hold the plain weight and the checks cube it. Point sets and end conditions are compared without
// cubing.
double cube(double w) { return w * w * w; }

// Targets by request bit, in ascending bit order: position (t, 0, 0) along
// the default uv segment, normal (0, 0, 1), and eight curvature values.
std::int32_t edge_targets(std::int32_t, const std::int32_t*, const char*, const double* params,
                          std::int32_t request, double* out) {
  // Results are packed without gaps: a bit that was not requested takes no room, curvature takes
  // eight doubles and any other bit three. A request for position and normal therefore writes six
  // doubles, and one that adds curvature writes fourteen.
  for (int bit = 1; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1) {
    if ((request & bit) == 0) continue;
    if (bit == VK_CST_CURVATURE) {
      for (int k = 0; k < 8; ++k) *out++ = k == 2 ? 1.0 : 0.0;
      continue;
    }
    // Anything other than normal and curvature falls into the position branch, so a request for D1
    // also yields (t, 0, 0). The tests that use D1 need some finite vector there, not a true
    // derivative.
    const bool normal = bit == VK_CST_NORMAL;
    *out++ = normal ? 0.0 : params[0];
    *out++ = 0.0;
    *out++ = normal ? 1.0 : 0.0;
  }
  return 1;
}

// Callback data handed over with each record. edge_targets leaves the matching parameters unnamed
// and does not read them, so the contents have no effect on the targets.
const std::vector<std::int32_t> kInts{1};
const std::vector<char> kBytes{'c'};

// A record of the default segment with its position from the callback.
CurveRecord& position_record(CurveRecord& r, int tolerance_class) {
  // Hands back the caller's own record, so that a test can go on chaining setters or pass the
  // result straight to an add. The 0.5 is the record weight of the position term.
  r.tol_class(tolerance_class).own_callback(VK_CST_POSITION, edge_targets, kInts, kBytes, 0.5);
  return r;
}

// Position and normal (0x209).
CurveRecord& normal_record(CurveRecord& r, int tolerance_class) {
  // Asking for a normal also brings the tangent flag into the constraint's word, as the expected
  // flags in FailedEnforcementReducesLooseCurvesOnly show; a comparison with position and normal
  // alone would fail.
  position_record(r, tolerance_class)
      .own_callback(VK_CST_NORMAL, edge_targets, kInts, kBytes, 0.5);
  return r;
}

// Goes through the surface's ordinary add and then picks up the newest entry of csts. The result
// is null if the add was refused and also if the new constraint is not of the advanced class, so
// callers test the pointer before using it, and that test doubles as the check of the type.
VK_PT_CST_PLUS_c* add_plus_point(VK_VSURF_c* surface, const PointConstraint& p,
                                 int tolerance_class) {
  VK_PT_CST_DATA_s data = p.record();
  data.tolerance_class = tolerance_class;
  int id = 0;
  const int status = surface->add_pt_cst(&data, &id);
  EXPECT_EQ(status, VK_STATUS_OK);
  if (status != VK_STATUS_OK) return nullptr;
  return dynamic_cast<VK_PT_CST_PLUS_c*>(surface->csts.back());
}

// Works like add_plus_point: null stands for a refused creation as well as for a set of another
// class. The id is dropped, because the tests reach the set through the returned pointer.
VK_PT_MULTI_CST_PLUS_c* add_plus_set(VK_VSURF_c* surface) {
  int id = 0;
  const int status = surface->create_multi_pt_cst(8, 8, &id);
  EXPECT_EQ(status, VK_STATUS_OK);
  if (status != VK_STATUS_OK) return nullptr;
  return dynamic_cast<VK_PT_MULTI_CST_PLUS_c*>(surface->csts.back());
}

// The tolerance class and the position weight live in the embedded position part, while the normal
// has a weight of its own. Value initialisation zeroes the rest, which makes the normal exactly
// (0, 0, 1) once its third component is set.
VK_PT_POSITION_NORMAL_DATA_s normal_point(double u, double v, VK_VEC3_s target,
                                          int tolerance_class) {
  VK_PT_POSITION_NORMAL_DATA_s p{};
  p.position = point_position(u, v, target, 1.0, tolerance_class);
  p.normal_weight = 1.0;
  p.normal[2] = 1.0;
  return p;
}

// A bounded list with room reserved, as the adaptive solution keeps one.
struct List {
  VK_DEVIATION_LIST_s list;
  List() {
    // The bound is a field of its own. Reserving room in the vector does not limit how many
    // samples go in, so both have to be set and kept at the same number.
    list.capacity = 250;
    list.samples.reserve(250);
  }
};

using ConstraintPlusTest = CurveTest;

// ---------------------------------------------------------------------------
// Factories
// ---------------------------------------------------------------------------

TEST_F(ConstraintPlusTest, FactoriesOfTheAdvancedSurfaceMakeTheVariants) {
  // Each helper ends in a cast to the advanced class, so a pointer that is not null already proves
  // which class the factory made. The later checks look at the values taken over from the record.
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  PointConstraint p{0.5, 0.5};
  p.term(VK_CST_POSITION, {1, 2, 3});
  VK_PT_CST_PLUS_c* point = add_plus_point(surface, p, 2);
  ASSERT_NE(point, nullptr);
  EXPECT_EQ(point->tol_class, 2);
  EXPECT_EQ(point->kind(), VK_KIND_PT_CST);

  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, normal_record(r, 3));
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(curve->tol_class, 3);
  // The accessor and the field have to agree, because some callers ask through the method while
  // the tests read the field.
  EXPECT_EQ(curve->tolerance_class(), 3);
  // Zero is the starting value of the spacing, and also the value to which a successful modify and
  // a reset bring it back.
  EXPECT_EQ(curve->max_spacing, 0.0);
  EXPECT_EQ(curve->kind(), VK_KIND_CURVE_CST);

  EXPECT_NE(add_plus_set(surface), nullptr);
  EXPECT_EQ(surface->csts.size(), 3u);

  // The plain surface keeps its own classes.
  VK_VSURF_c* plain = CurveOwners::plain();
  // The same point record goes to the plain surface, so the difference in class comes from the
  // surface and not from the data.
  VK_PT_CST_DATA_s data = p.record();
  int id = 0;
  ASSERT_EQ(plain->add_pt_cst(&data, &id), VK_STATUS_OK);
  EXPECT_EQ(dynamic_cast<VK_PT_CST_PLUS_c*>(plain->csts.back()), nullptr);
  CurveRecord plain_curve;
  ASSERT_EQ(plain->add_curve_cst(position_record(plain_curve, 0).data(), &id), VK_STATUS_OK);
  EXPECT_EQ(vk_as_curve_cst_plus(plain->csts.back()), nullptr);
  ASSERT_EQ(plain->create_multi_pt_cst(1, 0, &id), VK_STATUS_OK);
  EXPECT_EQ(dynamic_cast<VK_PT_MULTI_CST_PLUS_c*>(plain->csts.back()), nullptr);
}

// The self-parameterising kind has no classes here yet: its factories
// refuse after the checks, drawing no id.
TEST_F(ConstraintPlusTest, SelfParameterisingKindStillHasNoClasses) {
  const VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
  // The object is of the advanced class as before; the kind passed to the constructor is what
  // makes the factories refuse.
  auto* surface = new VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_INIT_PARA);
  PointConstraint p{0.5, 0.5};
  p.term(VK_CST_POSITION, {1, 2, 3});
  const VK_PT_CST_DATA_s data = p.record();
  int id = 0;
  // The refusal is reported as VK_STATUS_NO_MEMORY, although this test makes no allocation fail.
  EXPECT_EQ(surface->add_pt_cst(&data, &id), VK_STATUS_NO_MEMORY);
  CurveRecord r;
  // The checks run before the factory is asked, so the record has to get through them for this
  // kind. A record turned down earlier would give another status and prove nothing about the
  // factory.
  r.no_uv_curve();
  EXPECT_EQ(surface->add_curve_cst(position_record(r, 0).data(), &id), VK_STATUS_NO_MEMORY);
  EXPECT_EQ(surface->create_multi_pt_cst(1, 0, &id), VK_STATUS_NO_MEMORY);
  // A refusal leaves no trace: nothing was appended to the list, and the caller's id still holds
  // the value it had before the three calls.
  EXPECT_TRUE(surface->csts.empty());
  EXPECT_EQ(id, 0);
}

// A surface in mode 0 checks the domain, but only once it has one.
TEST_F(ConstraintPlusTest, PointChecksUseTheSurfacesModeAndWaitForADomain) {
  VK_VSURF_SETTINGS_s settings = pelkor_test::set1();
  // Mode 0 is the setting that checks parameters against the domain. This surface has no domain
  // yet, so a point at (5, 5) has nothing to be compared with and is accepted, alone as well as in
  // a set.
  settings.mode = 0;
  auto* undefined = new VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_PLUS);
  PointConstraint outside{5.0, 5.0};
  outside.term(VK_CST_POSITION, {1, 2, 3});
  const VK_PT_CST_DATA_s data = outside.record();
  int id = 0;
  EXPECT_EQ(undefined->add_pt_cst(&data, &id), VK_STATUS_OK);
  VK_PT_MULTI_CST_PLUS_c* set = add_plus_set(undefined);
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_s far = point_position(5.0, 5.0, {0, 0, 0}, 1.0, 0);
  EXPECT_EQ(set->add_position_points(true, 1, &far), VK_STATUS_OK);

  VS_VSURF_PLUS_c* defined = CurveOwners::advanced();  // mode 1 over [0, 1]^2
  EXPECT_EQ(defined->add_pt_cst(&data, &id), VK_STATUS_OK);
  // Changing the field on a live surface takes effect at the next add. The record that was
  // accepted one line earlier is now refused, as (5, 5) lies outside [0, 1]^2.
  defined->mode = 0;
  EXPECT_EQ(defined->add_pt_cst(&data, &id), VK_STATUS_BAD_CST_DATA);
  VK_PT_MULTI_CST_PLUS_c* defined_set = add_plus_set(defined);
  ASSERT_NE(defined_set, nullptr);
  EXPECT_EQ(defined_set->add_position_points(true, 1, &far), VK_STATUS_BAD_CST_DATA);
  // The set was created while the surface was in mode 0 and still accepts the point now, so it
  // reads the surface's present mode at each add and does not keep a copy from its creation.
  defined->mode = 1;
  EXPECT_EQ(defined_set->add_position_points(true, 1, &far), VK_STATUS_OK);
}

// The parts are built before the constraint: a failed allocation leaves no
// object and draws no id; in a modify it leaves class and spacing as they
// were.
TEST_F(ConstraintPlusTest, FailedAllocationsChangeNothing) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  r.tol_class(2).straight_target(VK_CST_POSITION, {0, 0, 0}, {1, 0, 0}, 0.1);
  int first = 0;
  ASSERT_EQ(surface->add_curve_cst(r.data(), &first), VK_STATUS_OK);
  pelkor_test::expect_failed_adds_change_nothing(surface, r, first);
  // A fatal assertion inside the helper returns from the helper alone. Without this line the test
  // would carry on with a surface whose state is unknown.
  if (HasFatalFailure()) return;

  VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(surface->csts.back());
  ASSERT_NE(curve, nullptr);
  // Any value other than the default 0 will do. It makes a modify that clears the spacing too
  // early visible in the loop below.
  curve->max_spacing = 0.5;
  CurveRecord other;
  other.tol_class(1).straight_target(VK_CST_POSITION, {0, 0, 0}, {0, 2, 0}, 0.1);
  int status = VK_STATUS_NO_MEMORY;
  int failures = 0;
  // Each round makes a later allocation fail, counted from the start of modify: the first, then
  // the second, and so on until modify gets through. The limit of 100 only ends a loop that would
  // not finish; status would then still be VK_STATUS_NO_MEMORY and the assertion after the loop
  // would fail.
  for (int countdown = 1; countdown < 100; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = curve->modify(*other.data());
    // Zero switches the hook off again at once, so that an unused countdown cannot hit an
    // allocation outside modify.
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_NO_MEMORY) break;
    ++failures;
    EXPECT_EQ(curve->tol_class, 2);
    EXPECT_EQ(curve->max_spacing, 0.5);
  }
  // Fewer than two failures would mean that the hook did not reach the several allocations a
  // modify makes, and the checks inside the loop would have shown little.
  EXPECT_GE(failures, 2);
  ASSERT_EQ(status, VK_STATUS_OK);
  EXPECT_EQ(curve->tol_class, 1);
  EXPECT_EQ(curve->max_spacing, 0.0);
}

// ---------------------------------------------------------------------------
// Stage weights
// ---------------------------------------------------------------------------

struct PointStageCase {
  const char* what;
  int tolerance_class;
  int stage;
  double ratio;
  // The derivative matters for the position too: with such a term present, stages 1 and 2 reduce
  // the position weight to 0.75 and 0.825 of its value.
  bool derivative;  // a first-derivative term beside the position
  double a, b;
  double position;  // expected before cubing
  double other;
};

TEST_F(ConstraintPlusTest, PointStageWeightsFollowClassAndStage) {
  // Worked rows: in stage 3, class 2 gives 0.2 * 0.05 = 0.01, raised to the floor 0.019. In stage
  // 5, class 3 gives 20 * 0.02 = 0.4, cut to 0.2. Class 1 with ratio 0.5 uses 0.65 in stages 1 and
  // 2 but 0.5 itself in stage 4, so the position weight becomes 0.1 and the derivative weight
  // 0.05.
  const PointStageCase cases[] = {
      {"class 2, stage 1", 2, 1, 1.0, false, 0.2, 0.1, 0.2 * 0.65, 0.0},
      {"class 2, stage 3, floor", 2, 3, 1.0, false, 0.2, 0.1, 0.019, 0.0},
      {"class 1 below 0.65, stage 1", 1, 1, 0.5, true, 0.2, 0.1, 0.2 * 0.75 * 0.65, 0.065},
      {"class 1 below 0.65, stage 2", 1, 2, 0.5, true, 0.2, 0.1, 0.2 * 0.825 * 0.65, 0.065},
      {"class 1 below 0.65, stage 4", 1, 4, 0.5, true, 0.2, 0.1, 0.1, 0.05},
      {"class 1 above 0.65, stage 1", 1, 1, 0.8, false, 0.2, 0.1, 0.2 * 0.8, 0.0},
      {"class 0, stage 3", 0, 3, 0.5, true, 0.3, 0.1, 0.3, 0.1},
      {"class 3, stage 5, cap", 3, 5, 1.0, false, 20.0, 0.1, 0.2, 0.0},
  };
  for (const PointStageCase& c : cases) {
    SCOPED_TRACE(c.what);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    // Stage and ratio are written straight into the surface, so the weights can be tested for any
    // combination without running a solution up to that stage.
    surface->stage = c.stage;
    surface->tolerances[VK_TOL_CLASS_RATIO] = c.ratio;
    PointConstraint p{0.5, 0.5};
    p.term(VK_CST_POSITION, {1, 2, 3});
    if (c.derivative) p.term(VK_CST_D1, {1, 0, 0}, 1.0, {1.0, 0.0});
    VK_PT_CST_PLUS_c* point = add_plus_point(surface, p, c.tolerance_class);
    ASSERT_NE(point, nullptr);
    // Adding the constraint may already have asked for a solve. Starting from the solved state
    // makes sure that the mark checked below comes from set_stage_weights.
    surface->state = VK_STATE_SOLVED;
    point->set_stage_weights(c.a, c.b);
    EXPECT_DOUBLE_EQ(point->terms[VK_PT_TERM_POSITION].term.weight, cube(c.position));
    if (c.derivative) {
      EXPECT_DOUBLE_EQ(point->terms[VK_PT_TERM_D1].term.weight, cube(c.other));
    }
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  }
}

struct CurveStageCase {
  const char* what;
  int tolerance_class;
  int stage;
  double ratio;
  double position;  // expected before cubing
  double normal;
};

// With (a, b) = (0.2, 0.13).
TEST_F(ConstraintPlusTest, CurveStageWeightsReachEveryBehaviourTheEnforcementAndTheEndConditions) {
  // The normal weight takes the class factor but not the floor: in stage 6, class 2 raises the
  // position from 0.2 * 0.05 = 0.01 to 0.019, while the normal keeps 0.13 * 0.05 = 0.0065. In
  // stage 1, class 1 gives 0.0975 for the position and 0.0845 for the normal.
  const CurveStageCase cases[] = {
      {"class 0, stage 3", 0, 3, 1.0, 0.2, 0.13},
      {"class 1, stage 3", 1, 3, 0.5, 0.1, 0.065},
      {"class 1, stage 1", 1, 1, 0.5, 0.2 * 0.75 * 0.65, 0.13 * 0.65},
      {"class 2, stage 6", 2, 6, 1.0, 0.019, 0.13 * 0.05},
  };
  for (const CurveStageCase& c : cases) {
    SCOPED_TRACE(c.what);
    AdvancedOwnerSettings settings;
    settings.stage = c.stage;
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
    surface->tolerances[VK_TOL_CLASS_RATIO] = c.ratio;
    CurveRecord r;
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, normal_record(r, c.tolerance_class));
    ASSERT_NE(curve, nullptr);
    // Both enforcement parts are attached by hand so that the weights have somewhere to arrive.
    // The end conditions learn their curve through the constructor; the segments are built without
    // one and need their owner set separately.
    curve->end_conditions = new VK_CURVE_CST_BOUNDARY_POINTS_c(curve, surface);
    curve->segments = new VK_CURVE_CST_BEHAVIOR_SEGMENTS_c();
    curve->segments->owner = curve;
    VK_LENGTH_LIST_s lengths;
    // The length is found first and then prepare fills the samples. The owner is checked here so
    // that the null owner after set_stage_weights really means the samples were dropped, not that
    // there were none to begin with.
    ASSERT_EQ(curve->ensure_length(&lengths), VK_STATUS_OK);
    ASSERT_EQ(curve->prepare(), VK_STATUS_OK);
    ASSERT_NE(curve->samples.owner(), nullptr);
    surface->state = VK_STATE_SOLVED;

    curve->set_stage_weights(0.2, 0.13);
    EXPECT_DOUBLE_EQ(curve->behavior(VK_CST_POSITION)->weight, cube(c.position));
    EXPECT_DOUBLE_EQ(curve->behavior(VK_CST_NORMAL)->weight, cube(c.normal));
    EXPECT_DOUBLE_EQ(curve->segments->weight, cube(c.normal));
    // The end conditions keep the plain weight, whereas the behaviours and the segments hold its
    // cube. Cubing here as well would make 0.065 into about 0.000275.
    EXPECT_DOUBLE_EQ(curve->end_conditions->weight, c.normal);
    EXPECT_EQ(curve->samples.owner(), nullptr);
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  }
}

struct SetStageCase {
  const char* what;
  int stage;
  double a;
  double normal_point;    // class-1 point with normal
  double position_point;  // class-2 position point
};

// With tolerances[VK_TOL_CLASS_RATIO] = 0.5 and b = 0.3.
TEST_F(ConstraintPlusTest, PointSetWeightsFollowEachPointsClassAndKind) {
  // The limits act on each point separately. With a = 10 in stage 4, the class 2 point gets 10 *
  // 0.05 = 0.5 and is cut to 0.2, but the class 1 point keeps 10 * 0.5 = 5 because its factor is
  // large. In stage 1, the 3/4 applies to the point with a normal and not to the plain position
  // point.
  const SetStageCase cases[] = {
      {"stage 4", 4, 0.3, 0.15, 0.019},
      {"stage 4, middle", 4, 1.0, 0.5, 0.05},
      {"stage 4, capped", 4, 10.0, 5.0, 0.2},
      {"stage 1", 1, 0.3, 0.3 * 0.75 * 0.65, 0.3 * 0.65},
  };
  for (const SetStageCase& c : cases) {
    SCOPED_TRACE(c.what);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    surface->stage = c.stage;
    surface->tolerances[VK_TOL_CLASS_RATIO] = 0.5;
    VK_PT_MULTI_CST_PLUS_c* set = add_plus_set(surface);
    ASSERT_NE(set, nullptr);
    const VK_PT_POSITION_NORMAL_DATA_s normal = normal_point(0.5, 0.5, {0, 0, 0}, 1);
    // Classes 2 and 0 share one list, which shows that the class is read per point and not once
    // for the whole set.
    const VK_PT_POSITION_s positions[2] = {point_position(0.5, 0.5, {0, 0, 0}, 1.0, 2),
                                           point_position(0.5, 0.5, {0, 0, 0}, 1.0, 0)};
    ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);
    ASSERT_EQ(set->add_position_points(true, 2, positions), VK_STATUS_OK);
    surface->state = VK_STATE_SOLVED;

    // Weights in a set are stored as they are, without the cube used by single points and curves.
    // The normal weight depends on b alone: 0.65 * 0.3 = 0.195 in stage 1 and 0.5 * 0.3 = 0.15 in
    // stage 4.
    set->set_stage_weights(c.a, 0.3);
    const VK_PT_POSITION_NORMAL_DATA_s& stored = set->position_normals.points[0].data;
    EXPECT_DOUBLE_EQ(stored.position.weight, c.normal_point);
    EXPECT_DOUBLE_EQ(stored.normal_weight, (c.stage <= 2 ? 0.65 : 0.5) * 0.3);
    EXPECT_DOUBLE_EQ(set->positions.points[0].weight, c.position_point);
    // A class-0 position point takes a itself, floored outside stages 1 and 2.
    EXPECT_DOUBLE_EQ(set->positions.points[1].weight, vk_stage_weight(false, c.stage, c.a, 1.0));
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  }
}

// ---------------------------------------------------------------------------
// Tolerance classes and parameter extents
// ---------------------------------------------------------------------------

TEST_F(ConstraintPlusTest, ClassesReportedByEveryVariant) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  PointConstraint p{0.5, 0.5};
  p.term(VK_CST_POSITION, {1, 2, 3});
  for (int c = 0; c < 4; ++c) {
    VK_PT_CST_PLUS_c* point = add_plus_point(surface, p, c);
    CurveRecord r;
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, position_record(r, c));
    ASSERT_NE(point, nullptr);
    ASSERT_NE(curve, nullptr);
    // Both constraints are asked through the base class, which is how code that walks a surface's
    // constraint list sees them.
    for (const VK_CST_c* cst : {static_cast<const VK_CST_c*>(point),
                                static_cast<const VK_CST_c*>(curve)}) {
      // The two flags start cleared, so a 1 must come from this constraint. Classes 2 and 3 have
      // to leave both at 0.
      int has0 = 0, has1 = 0;
      cst->note_tolerance_classes(&has0, &has1);
      EXPECT_EQ(has0, c == 0 ? 1 : 0) << c;
      EXPECT_EQ(has1, c == 1 ? 1 : 0) << c;
      // Set flags are never cleared.
      has0 = has1 = 1;
      cst->note_tolerance_classes(&has0, &has1);
      EXPECT_EQ(has0 + has1, 2);
    }
  }

  VK_PT_MULTI_CST_PLUS_c* set = add_plus_set(surface);
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_s loose[2] = {point_position(0.5, 0.5, {0, 0, 0}, 1.0, 2),
                                     point_position(0.5, 0.5, {0, 0, 0}, 1.0, 3)};
  ASSERT_EQ(set->add_position_points(true, 2, loose), VK_STATUS_OK);
  int has0 = 0, has1 = 0;
  set->note_tolerance_classes(&has0, &has1);
  // A set of loose points alone reports nothing. The same two variables are used again below, so
  // the flags found there come from the points added in between.
  EXPECT_EQ(has0 + has1, 0);
  const VK_PT_POSITION_NORMAL_DATA_s normal = normal_point(0.5, 0.5, {0, 0, 0}, 1);
  const VK_PT_POSITION_s tight = point_position(0.5, 0.5, {0, 0, 0}, 1.0, 0);
  ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);
  ASSERT_EQ(set->add_position_points(true, 1, &tight), VK_STATUS_OK);
  // The two reports come from different lists of the set: class 1 from the points with normals and
  // class 0 from the plain positions. Looking through one list alone would miss a class.
  set->note_tolerance_classes(&has0, &has1);
  EXPECT_EQ(has0, 1);
  EXPECT_EQ(has1, 1);
}

struct ClassCheckCase {
  const char* what;
  bool second_form;
  std::vector<int> classes;  // one point constraint each
  int curve_class;           // -1: no curve
  int expected;
  double ratio;  // expected tolerances[VK_TOL_CLASS_RATIO] when valid
};

TEST_F(ConstraintPlusTest, ToleranceClassCheckReadsTheVariants) {
  // About 0.464. It is the ratio expected when classes 0 and 1 are both present under the second
  // form of the settings.
  const double tenth_root = std::cbrt(0.1);
  const ClassCheckCase cases[] = {
      {"empty", false, {}, -1, 1, 1.0},
      {"loose classes only", false, {2, 3}, 3, 1, 1.0},
      {"class 1 without class 0", true, {1, 2}, -1, 0, 0.0},
      {"class 1 on a curve without class 0", true, {3}, 1, 0, 0.0},
      {"first form, classes 0 and 1", false, {0, 1}, -1, 0, 0.0},
      {"second form, classes 0 and 1", true, {0}, 1, 1, tenth_root},
  };
  for (const ClassCheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    // The stored second form is what allows classes 0 and 1 side by side; the same pair is refused
    // with the first form. Class 1 without class 0 is refused here even with the second form.
    if (c.second_form) {
      const VK_VSURF_SETTINGS2_s s2 = pelkor_test::set2();
      surface->store_settings(s2);
    }
    PointConstraint p{0.5, 0.5};
    p.term(VK_CST_POSITION, {1, 2, 3});
    for (const int k : c.classes) ASSERT_NE(add_plus_point(surface, p, k), nullptr);
    CurveRecord r;
    if (c.curve_class >= 0) {
      ASSERT_NE(add_plus_curve(surface, position_record(r, c.curve_class)), nullptr);
    }
    // A value that no row expects. The check has to overwrite it whenever it succeeds, also for an
    // empty surface or one with loose classes alone, where the ratio becomes 1.
    surface->tolerances[VK_TOL_CLASS_RATIO] = 7.0;
    EXPECT_EQ(surface->check_tolerance_classes(), c.expected);
    if (c.expected == 1) {
      EXPECT_NEAR(surface->tolerances[VK_TOL_CLASS_RATIO], c.ratio, 1e-15);
    }
  }
}

TEST_F(ConstraintPlusTest, PointsAddTheirParametersToTheBox) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  PointConstraint p{0.25, 0.75};
  p.term(VK_CST_POSITION, {1, 2, 3});
  VK_PT_CST_PLUS_c* point = add_plus_point(surface, p, 0);
  ASSERT_NE(point, nullptr);
  // One box is passed to the point and then to the set. It starts out empty, and the first point
  // turns it into a box of zero size around itself.
  VK_UV_BOX_s box;
  EXPECT_EQ(point->extend_uv_box(&box), VK_STATUS_OK);
  EXPECT_EQ(box.empty, 0);
  EXPECT_EQ(box.u_min, 0.25);
  EXPECT_EQ(box.u_max, 0.25);
  EXPECT_EQ(box.v_min, 0.75);

  VK_PT_MULTI_CST_PLUS_c* set = add_plus_set(surface);
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_NORMAL_DATA_s normal = normal_point(0.9, 0.1, {0, 0, 0}, 0);
  const VK_PT_POSITION_s position = point_position(0.1, 0.4, {0, 0, 0}, 1.0, 0);
  ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);
  ASSERT_EQ(set->add_position_points(true, 1, &position), VK_STATUS_OK);
  EXPECT_EQ(set->extend_uv_box(&box), VK_STATUS_OK);
  // The final box mixes all three points: u_min comes from the position point, u_max and v_min
  // from the point with a normal, and v_max = 0.75 from the single point added earlier. A set that
  // started the box afresh would lose that last value.
  EXPECT_EQ(box.u_min, 0.1);
  EXPECT_EQ(box.u_max, 0.9);
  EXPECT_EQ(box.v_min, 0.1);
  EXPECT_EQ(box.v_max, 0.75);
}

// uv curve of degree 1 over {0, 0.5, 1}: (0, 0), (0.5, 2), (1, -1).  The
// interval's spans decide which control points count.
TEST_F(ConstraintPlusTest, CurveBoxCoversTheControlPolygonInUse) {
  struct Case {
    const char* what;
    double t0, t1;
    int status;
    double u_max, v_min, v_max;
  };
  // The box follows the control points and not the curve itself. Up to t = 0.4 the curve reaches
  // just (0.4, 1.6), yet the box extends to the control point (0.5, 2). The second span uses the
  // last two points, so its u starts at 0.5. The zeros in the failing rows are not read.
  const Case cases[] = {
      {"first span", 0.0, 0.4, VK_STATUS_OK, 0.5, 0.0, 2.0},
      {"second span", 0.6, 1.0, VK_STATUS_OK, 1.0, -1.0, 2.0},
      {"both spans", 0.0, 1.0, VK_STATUS_OK, 1.0, -1.0, 2.0},
      {"end beyond the knots", 0.0, 1.5, VK_STATUS_BAD_CST_PARAMETER, 0, 0, 0},
      {"NaN end", kNaN, 1.0, VK_STATUS_BAD_CST_PARAMETER, 0, 0, 0},
  };
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  // Multiplicities 2, 1, 2 make five knots, and degree 1 then needs 5 - 2 = 3 control points,
  // given here as u, v pairs.
  r.uv_curve(1, {0.0, 0.5, 1.0}, {2, 1, 2}, {0.0, 0.0, 0.5, 2.0, 1.0, -1.0});
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, position_record(r, 0));
  ASSERT_NE(curve, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The interval is written directly into the curve, past the checks of the add, so that
    // extend_uv_box itself has to deal with an end beyond the knots or one that is not a number.
    curve->interval[0] = c.t0;
    curve->interval[1] = c.t1;
    VK_UV_BOX_s box;
    EXPECT_EQ(curve->extend_uv_box(&box), c.status);
    if (c.status != VK_STATUS_OK) continue;
    EXPECT_EQ(box.u_min, c.t0 < 0.5 ? 0.0 : 0.5);
    EXPECT_EQ(box.u_max, c.u_max);
    EXPECT_EQ(box.v_min, c.v_min);
    EXPECT_EQ(box.v_max, c.v_max);
  }
}

// ---------------------------------------------------------------------------
// Curve: modify, reset, reduction, uv and reference curves
// ---------------------------------------------------------------------------

TEST_F(ConstraintPlusTest, ModifyTakesTheNewClassAndForgetsTheSpacing) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, position_record(r, 2));
  ASSERT_NE(curve, nullptr);
  const std::uint32_t id = curve->id();
  curve->max_spacing = 3.0;

  CurveRecord bad;
  // The refused record carries class 1 and the curve has class 2, so a modify that took the class
  // over before finishing its checks would be noticed. The spacing of 3.0 guards the same way
  // against being cleared early.
  position_record(bad, 1).flags(VK_CST_POSITION);
  EXPECT_EQ(curve->modify(*bad.data()), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(curve->tol_class, 2);
  EXPECT_EQ(curve->max_spacing, 3.0);

  CurveRecord out_of_range;
  // The classes run from 0 to 3, so 4 is the first value above the range.
  EXPECT_EQ(curve->modify(*position_record(out_of_range, 4).data()), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(curve->tol_class, 2);

  CurveRecord good;
  position_record(good, 1).interval(0.0, 2.0).uv_segment({0, 0}, {1, 1});
  surface->state = VK_STATE_SOLVED;
  // Through the base pointer, as the interface calls it.
  VK_CURVE_CST_c* base = curve;
  // The call has to reach the advanced class from a base pointer. If the base version ran instead,
  // the class and the spacing, which the advanced curve adds, would keep their old values.
  EXPECT_EQ(base->modify(*good.data()), VK_STATUS_OK);
  EXPECT_EQ(curve->id(), id);
  EXPECT_EQ(curve->tol_class, 1);
  EXPECT_EQ(curve->max_spacing, 0.0);
  EXPECT_EQ(curve->interval[1], 2.0);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

TEST_F(ConstraintPlusTest, ResetRearmsEveryCurveOfTheSurface) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  std::vector<VS_CURVE_CST_PLUS_c*> curves;
  CurveRecord r[2];
  for (CurveRecord& record : r) {
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, position_record(record, 0));
    ASSERT_NE(curve, nullptr);
    VK_LENGTH_LIST_s lengths;
    ASSERT_EQ(curve->ensure_length(&lengths), VK_STATUS_OK);
    ASSERT_EQ(curve->prepare(), VK_STATUS_OK);
    // The curve is given a length, samples, a spacing and an inactive state, so that all the
    // fields checked after the reset differ beforehand from the values expected there.
    curve->active = 0;
    curve->max_spacing = 0.25;
    curves.push_back(curve);
  }
  PointConstraint p{0.5, 0.5};
  p.term(VK_CST_POSITION, {1, 2, 3});
  // A point constraint stands among the curves, because the reset walks a mixed list and has to
  // get past entries that are not curves.
  ASSERT_NE(add_plus_point(surface, p, 0), nullptr);
  surface->state = VK_STATE_SOLVED;

  const VK_VSURF_SETTINGS2_s s2 = pelkor_test::set2();
  surface->reset_advanced2(&s2);
  EXPECT_EQ(surface->csts.size(), 3u);
  for (VS_CURVE_CST_PLUS_c* curve : curves) {
    EXPECT_EQ(curve->active, 1);
    // A length of -1 stands for one that has not been found yet; ensure_length has to run again
    // before the curve is prepared once more. The uv curve, being input and not a derived result,
    // survives the reset.
    EXPECT_EQ(curve->length, -1.0);
    EXPECT_EQ(curve->max_spacing, 0.0);
    EXPECT_EQ(curve->samples.owner(), nullptr);
    EXPECT_EQ(curve->samples.sample_count(), 0u);
    ASSERT_NE(curve->uv_curve, nullptr);
  }
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

// Position from the constraint's own callback (the shared evaluator then
// serves nothing but the dropped bits) or from the shared callback (which
// keeps the position).
TEST_F(ConstraintPlusTest, LooseCurvesReduceToTheirPositionAndStillAssemble) {
  for (const bool shared_position : {false, true}) {
    SCOPED_TRACE(shared_position ? "shared position" : "own position");
    AdvancedOwnerSettings settings;
    settings.stage = 3;
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced(settings);
    surface->weight_scale = 1.0;
    CurveRecord r;
    r.tol_class(3);
    // In this branch one shared callback serves position, normal and curvature, so the evaluator
    // must live on for the position. In the other branch the position has its own callback, and an
    // own D1 term is added that the reduction must drop as well.
    if (shared_position) {
      r.shared_callback(VK_CST_POSITION | VK_CST_NORMAL | VK_CST_CURVATURE, edge_targets, kInts,
                        kBytes)
          .shared_term(VK_CST_POSITION, 0.5)
          .shared_term(VK_CST_NORMAL, 0.5)
          .shared_term(VK_CST_CURVATURE, 0.5);
    } else {
      r.shared_callback(VK_CST_NORMAL | VK_CST_CURVATURE, edge_targets, kInts, kBytes)
          .own_callback(VK_CST_POSITION, edge_targets, kInts, kBytes, 0.5)
          .shared_term(VK_CST_NORMAL, 0.5)
          .shared_term(VK_CST_CURVATURE, 0.5)
          .own_callback(VK_CST_D1, edge_targets, kInts, kBytes, 0.5);
    }
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, r);
    ASSERT_NE(curve, nullptr);
    // Confirms that there is a curvature condition to lose; otherwise the null checks after the
    // reduction would hold without any work done.
    ASSERT_NE(curve->flags & VK_CST_CURVATURE, 0);
    curve->end_conditions = new VK_CURVE_CST_BOUNDARY_POINTS_c(curve, surface);
    curve->segments = new VK_CURVE_CST_BEHAVIOR_SEGMENTS_c();
    curve->segments->owner = curve;
    surface->state = VK_STATE_SOLVED;

    // True means that the curve was changed. Everything beyond the position goes at once: flag
    // bits, behaviours, curvature and both enforcement parts, since those would refer to
    // conditions that no longer exist.
    ASSERT_TRUE(curve->reduce_to_position());
    EXPECT_EQ(curve->flags, VK_CST_POSITION);
    EXPECT_EQ(curve->global_mask, shared_position ? VK_CST_POSITION : 0);
    // The shared evaluator is narrowed to the position bit if it supplies the position, and
    // removed if it served nothing but dropped bits.
    if (shared_position) {
      ASSERT_NE(curve->global_eval, nullptr);
      EXPECT_EQ(curve->global_eval->mask, VK_CST_POSITION);
    } else {
      EXPECT_EQ(curve->global_eval, nullptr);
    }
    ASSERT_NE(curve->behavior(VK_CST_POSITION), nullptr);
    // Steps through the single-bit flags from D1 up to the third derivative direction; none of
    // them may still have a behaviour.
    for (int bit = VK_CST_D1; bit <= VK_CST_D3_DIRECTION; bit <<= 1)
      EXPECT_EQ(curve->behavior(bit), nullptr) << bit;
    EXPECT_EQ(curve->curvature, nullptr);
    EXPECT_EQ(curve->segments, nullptr);
    EXPECT_EQ(curve->end_conditions, nullptr);
    // Both answers are read from the flag word, so they must fall back with it: order 0, and
    // coordinates that can be solved separately again.
    EXPECT_EQ(curve->derivative_order(), 0);
    EXPECT_FALSE(curve->couples_coordinates());
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);

    // Filled with NaN so that a component the evaluation does not write cannot pass the
    // comparison. At t = 0.25 the callback gives (0.25, 0, 0).
    double target[3] = {kNaN, kNaN, kNaN};
    EXPECT_EQ(curve->evaluate_target(0.25, VK_CST_POSITION, target), VK_STATUS_OK);
    EXPECT_EQ(target[0], 0.25);
    EXPECT_EQ(target[2], 0.0);
    VK_LENGTH_LIST_s lengths;
    ASSERT_EQ(curve->ensure_length(&lengths), VK_STATUS_OK);
    // Assembling in both modes shows that no pointer to a dropped part is still being followed.
    // The positive sum then shows that the remaining position term did add something to the
    // system.
    MixedSystem system(*surface);
    EXPECT_EQ(system.assemble(curve, false), VK_STATUS_OK);
    EXPECT_EQ(system.assemble(curve, true), VK_STATUS_OK);
    double diagonal = 0.0;
    for (double v : system.values) diagonal += v;
    EXPECT_GT(diagonal, 0.0);
    // Stage weights reach what is left.
    curve->set_stage_weights(0.2, 0.1);
    // Class 3 in stage 3 gives 0.2 * 0.02 = 0.004, which the floor lifts to 0.019 before cubing.
    EXPECT_DOUBLE_EQ(curve->behavior(VK_CST_POSITION)->weight, cube(0.019));
    // A loose curve never reports, however far the (still flat) surface is.
    List samples;
    EXPECT_EQ(curve->measure_deviations(&samples.list), VK_STATUS_OK);
    EXPECT_EQ(curve->record_deviations(0, &samples.list), VK_STATUS_OK);
    EXPECT_TRUE(samples.list.is_empty());
  }
}

TEST_F(ConstraintPlusTest, TightCurvesKeepTheirConditions) {
  for (int c : {0, 1}) {
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    CurveRecord r;
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, normal_record(r, c));
    ASSERT_NE(curve, nullptr);
    const int flags = curve->flags;
    // False means that nothing was touched. For classes 0 and 1 the normal condition stays in
    // force, and the flag word has to be the same as before the call.
    EXPECT_FALSE(curve->reduce_to_position()) << c;
    EXPECT_EQ(curve->flags, flags);
    EXPECT_NE(curve->behavior(VK_CST_NORMAL), nullptr);
  }
}

// The enforcement pre-pass of an advanced surface falls back on the
// reduction when a loose curve cannot build its enforcement.
TEST_F(ConstraintPlusTest, FailedEnforcementReducesLooseCurvesOnly) {
  for (int c : {0, 2}) {
    SCOPED_TRACE(c);
    VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
    CurveRecord r;
    VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, normal_record(r, c));
    ASSERT_NE(curve, nullptr);
    // A uv curve with a point that is not a number cannot be sampled, so
    // no enforcement can be built.
    curve->uv_curve->control_points[2] = kNaN;
    // The same failure has two outcomes. The class 2 curve is reduced to its position and the pass
    // goes on with VK_STATUS_OK; the class 0 curve keeps its flags and the pass ends with
    // VK_STATUS_INCONSISTENT.
    const int status = surface->build_enforcement(1, 0);
    EXPECT_EQ(status, c == 2 ? VK_STATUS_OK : VK_STATUS_INCONSISTENT);
    EXPECT_EQ(curve->flags, c == 2 ? VK_CST_POSITION : (VK_CST_POSITION | VK_CST_TANGENT |
                                                         VK_CST_NORMAL));
    surface->clear_enforcement();
  }
}

TEST_F(ConstraintPlusTest, UpdateEnforcementWithoutAnyIsNothing) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, normal_record(r, 0));
  ASSERT_NE(curve, nullptr);
  // First without any enforcement attached, then with both parts attached but not yet built.
  // Neither is an error, so a caller need not look at the curve before calling.
  EXPECT_EQ(curve->update_enforcement(), VK_STATUS_OK);
  curve->end_conditions = new VK_CURVE_CST_BOUNDARY_POINTS_c(curve, surface);
  curve->segments = new VK_CURVE_CST_BEHAVIOR_SEGMENTS_c();
  curve->segments->owner = curve;
  EXPECT_EQ(curve->update_enforcement(), VK_STATUS_OK);
}

TEST_F(ConstraintPlusTest, UvCurveIsReplacedOnlyByAUsableRecord) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord r;
  VS_CURVE_CST_PLUS_c* curve = add_plus_curve(surface, position_record(r, 0));
  ASSERT_NE(curve, nullptr);
  // Kept for its address alone. After a refused record the curve must still hold this very object,
  // not an equal copy made along the way.
  const VK_BCURVE_c* original = curve->uv_curve.get();

  struct Case {
    const char* what;
    void (*edit)(CurveRecord::Curve&, int& dimension);
  };
  // Each row spoils one property of a valid curve. Multiplicities 2 and 1 make three knots, which
  // at degree 1 call for one control point where two are given.
  const Case bad[] = {
      {"descending knots", [](CurveRecord::Curve& c, int&) { c.knots = {1.0, 0.0}; }},
      {"too few control points", [](CurveRecord::Curve& c, int&) { c.mults = {2, 1}; }},
      {"dimension 3", [](CurveRecord::Curve&, int& d) { d = 3; }},
      {"no control points", [](CurveRecord::Curve& c, int&) { c.points.clear(); }},
      {"NaN control point", [](CurveRecord::Curve& c, int&) { c.points[3] = kNaN; }},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.what);
    // Rebuilt for each row, so that one edit does not carry over into the next and the refusal has
    // a single cause.
    CurveRecord::Curve uv;
    uv.knots = {0.0, 1.0};
    uv.mults = {2, 2};
    uv.points = {0.0, 0.5, 1.0, 0.5};
    int dimension = 2;
    c.edit(uv, dimension);
    // Two points of dimension 3 need six numbers. Supplying them leaves the dimension as the one
    // thing wrong with this record.
    if (dimension == 3) uv.points = {0, 0, 0, 1, 1, 1};
    EXPECT_EQ(curve->set_uv_curve(*uv.build(dimension)), VK_STATUS_BAD_BSPLINE);
    EXPECT_EQ(curve->uv_curve.get(), original);
  }

  VK_LENGTH_LIST_s lengths;
  ASSERT_EQ(curve->ensure_length(&lengths), VK_STATUS_OK);
  ASSERT_EQ(curve->prepare(), VK_STATUS_OK);
  // There must be samples before the replacement. They belong to the old uv curve, and the zero
  // count afterwards shows that they were dropped with it.
  ASSERT_GT(curve->samples.sample_count(), 0u);
  surface->state = VK_STATE_SOLVED;
  CurveRecord::Curve uv;
  uv.knots = {0.0, 1.0};
  uv.mults = {2, 2};
  uv.points = {0.0, 0.5, 1.0, 0.5};
  EXPECT_EQ(curve->set_uv_curve(*uv.build(2)), VK_STATUS_OK);
  ASSERT_NE(curve->uv_curve, nullptr);
  EXPECT_EQ(curve->uv_curve->control_points[1], 0.5);
  uv.points[1] = 7.0;  // copied, not referenced
  EXPECT_EQ(curve->uv_curve->control_points[1], 0.5);
  EXPECT_EQ(curve->samples.sample_count(), 0u);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

TEST_F(ConstraintPlusTest, ReferenceCurveNeedsAFinderAndAUsableRecord) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  CurveRecord plain;
  VS_CURVE_CST_PLUS_c* without = add_plus_curve(surface, position_record(plain, 0));
  CurveRecord projected;
  position_record(projected, 0).closest_param(project_nothing);
  VS_CURVE_CST_PLUS_c* with = add_plus_curve(surface, projected);
  ASSERT_NE(without, nullptr);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(with->closest_param, nullptr);

  CurveRecord::Curve reference;
  reference.knots = {0.0, 1.0};
  reference.mults = {2, 2};
  reference.points = {0, 0, 0, 1, 0, 0};
  // Without a closest-parameter finder a curve has nothing that could use a reference, so even a
  // valid record is answered with VK_STATUS_NOT_APPLICABLE.
  EXPECT_EQ(without->set_reference_curve(*reference.build(3)), VK_STATUS_NOT_APPLICABLE);
  EXPECT_EQ(with->set_reference_curve(*reference.build(3)), VK_STATUS_OK);
  EXPECT_TRUE(with->closest_param->has_reference_curve());

  // A reference curve lies in space and must have dimension 3, unlike the uv curve, for which
  // dimension 3 is refused.
  CurveRecord::Curve flat;
  flat.knots = {0.0, 1.0};
  flat.mults = {2, 2};
  flat.points = {0, 0, 1, 0};
  EXPECT_EQ(with->set_reference_curve(*flat.build(2)), VK_STATUS_BAD_BSPLINE);
  reference.points.clear();
  EXPECT_EQ(with->set_reference_curve(*reference.build(3)), VK_STATUS_BAD_BSPLINE);
  // The points are put back before the knots are reversed, so that this refusal is due to the
  // knots alone.
  reference.points = {0, 0, 0, 1, 0, 0};
  reference.knots = {1.0, 0.0};
  EXPECT_EQ(with->set_reference_curve(*reference.build(3)), VK_STATUS_BAD_BSPLINE);
  // A refused record keeps the reference there was.
  EXPECT_TRUE(with->closest_param->has_reference_curve());
}

TEST_F(ConstraintPlusTest, SetUvMovesThePointAndMarksTheSurface) {
  VS_VSURF_PLUS_c* surface = CurveOwners::advanced();
  PointConstraint p{0.5, 0.5};
  p.term(VK_CST_POSITION, {1, 2, 3});
  VK_PT_CST_PLUS_c* point = add_plus_point(surface, p, 0);
  ASSERT_NE(point, nullptr);
  surface->state = VK_STATE_SOLVED;
  // Both parameters are fractions with exact binary forms and are stored as given, so exact
  // comparison is right. A moved point makes the last solution out of date, hence the new state.
  EXPECT_EQ(point->set_uv({0.25, 0.125}), VK_STATUS_OK);
  EXPECT_EQ(point->u, 0.25);
  EXPECT_EQ(point->v, 0.125);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

// ---------------------------------------------------------------------------
// Point sets after a solve: on the plane S(u, v) = (u, v, 0), degree 5 over
// [0, 10]^2, size 10 and tolerance 1e-4: projection tolerance 2.5e-6, so
// points move beyond 1.25e-5 (classes 0 and 1), 6.25e-5 (class 2) and
// 2e-4 (class 3).
// ---------------------------------------------------------------------------

class PlaneSetTest : public ConstraintPlusTest {
 protected:
  // The base fixture is set up first. A fatal failure in here keeps the test body from running, so
  // the tests can use surface and set without checking them again.
  void SetUp() override {
    ConstraintPlusTest::SetUp();
    AdvancedOwnerSettings settings;
    settings.size = 10.0;
    settings.stage = 3;
    surface = CurveOwners::advanced(pelkor_test::degree5_plane_definition(), settings);
    ASSERT_NE(surface, nullptr);
    pelkor_test::write_degree5_plane_net(surface);
    set = add_plus_set(surface);
    ASSERT_NE(set, nullptr);
  }

  VK_PT_POSITION_s& add(double u, double v, VK_VEC3_s target, int tolerance_class) {
    const VK_PT_POSITION_s p = point_position(u, v, target, 1.0, tolerance_class);
    // Assertions that end the function cannot be used where a value is returned, so a refused add
    // is only recorded here. The returned reference points into the set's own storage; the tests
    // take it from the last point they add.
    EXPECT_EQ(set->add_position_points(true, 1, &p), VK_STATUS_OK);
    return set->positions.points[set->positions.count - 1];
  }

  VS_VSURF_PLUS_c* surface = nullptr;
  VK_PT_MULTI_CST_PLUS_c* set = nullptr;
};

TEST_F(PlaneSetTest, ProjectionToleranceAndReprojectionDistances) {
  // The tolerance of 1e-4 gives 1e-4 / 40 = 2.5e-6. At size 1 the size takes over and holds the
  // value down to 5e-7, and with a tolerance of 1e-6 the fortieth, 2.5e-8, is the lower one again.
  EXPECT_DOUBLE_EQ(surface->projection_tolerance(), 2.5e-6);
  surface->size = 1.0;
  EXPECT_DOUBLE_EQ(surface->projection_tolerance(), 5e-7);
  surface->tolerances[VK_TOL_NORMAL_CURVE_1] = 1e-6;
  EXPECT_DOUBLE_EQ(surface->projection_tolerance(), 2.5e-8);
  const double t = surface->projection_tolerance();
  EXPECT_DOUBLE_EQ(surface->reproject_distance(0), 5 * t);
  EXPECT_DOUBLE_EQ(surface->reproject_distance(1), 5 * t);
  EXPECT_DOUBLE_EQ(surface->reproject_distance(2), 25 * t);
  EXPECT_DOUBLE_EQ(surface->reproject_distance(3), 80 * t);
}

struct ReprojectCase {
  const char* what;
  int tolerance_class;
  VK_VEC3_s target;
  VK_VEC2_s expected_uv;
  bool pushed;
  double magnitude;
  VK_VEC2_s sample_uv;
};

// Starting at (5, 5).
TEST_F(PlaneSetTest, RecordingMovesPointsAndReportsWhereTheyWillSit) {
  // The expected moves follow from the distances: 1e-5 is below 1.25e-5, so class 0 stays; 1e-4
  // exceeds 6.25e-5, so class 2 moves, but it is below 2e-4, so class 3 stays. A target straight
  // above the point has its closest point at (5, 5) already, so there is nowhere to move and the
  // height of 1e-3 remains as the miss.
  const ReprojectCase cases[] = {
      {"class 0 far off: moves, lands on its target", 0, {5, 6, 0}, {5, 6}, false, 0, {0, 0}},
      {"class 0 above: stays, misses by the height", 0, {5, 5, 1e-3}, {5, 5}, true, 1e-3, {5, 5}},
      {"class 1 moves and misses there", 1, {5, 6, 1e-3}, {5, 6}, true, 1e-3, {5, 6}},
      {"class 0 within its distance", 0, {5, 5.00001, 0}, {5, 5}, false, 0, {0, 0}},
      {"class 2 beyond its distance", 2, {5, 5.0001, 0}, {5, 5.0001}, false, 0, {0, 0}},
      {"class 3 within its distance", 3, {5, 5.0001, 0}, {5, 5}, false, 0, {0, 0}},
      {"class 3 never reports", 3, {5, 5, 1.0}, {5, 5}, false, 0, {0, 0}},
  };
  for (const ReprojectCase& c : cases) {
    SCOPED_TRACE(c.what);
    set->remove_all_points();
    VK_PT_POSITION_s& point = add(5.0, 5.0, c.target, c.tolerance_class);
    surface->state = VK_STATE_SOLVED;
    List samples;
    EXPECT_EQ(set->record_deviations(0, &samples.list), VK_STATUS_OK);
    EXPECT_NEAR(point.u, c.expected_uv.u, 1e-9);
    EXPECT_NEAR(point.v, c.expected_uv.v, 1e-9);
    // Derived from the point itself and not from the table, so the rule under test is that the
    // surface is marked exactly when some stored parameter changed.
    const bool moved = point.u != 5.0 || point.v != 5.0;
    EXPECT_EQ(surface->state, moved ? VK_STATE_NEEDS_SOLVE : VK_STATE_SOLVED);
    ASSERT_EQ(samples.list.samples.size(), c.pushed ? 1u : 0u);
    if (!c.pushed) continue;
    const VK_DEVIATION_SAMPLE_s& s = samples.list.samples[0];
    EXPECT_NEAR(s.magnitude, c.magnitude, 1e-12);
    EXPECT_NEAR(s.uv.u, c.sample_uv.u, 1e-9);
    EXPECT_NEAR(s.uv.v, c.sample_uv.v, 1e-9);
    // The tolerance class serves as the priority of the sample, which puts class 0 before class 1.
    EXPECT_EQ(s.priority, c.tolerance_class);
    EXPECT_EQ(s.type, VK_DEVIATION_POINT);
    // Samples from recording carry span 0 and no direction, even for a point in the middle of the
    // domain; samples from measuring have their span filled in.
    EXPECT_EQ(s.span_u, 0);
    EXPECT_EQ(s.direction.u, 0.0);
  }
}

TEST_F(PlaneSetTest, RecordingWithoutAListStillMoves) {
  VK_PT_POSITION_s& point = add(5.0, 5.0, {5, 6, 1e-3}, 0);
  // The target lies 1e-3 above the plane, which would be reported if there were a list. A null
  // list just drops the report, and the move to v = 6 still takes place.
  EXPECT_EQ(set->record_deviations(1, nullptr), VK_STATUS_OK);
  EXPECT_NEAR(point.v, 6.0, 1e-9);
}

// Points with normals are re-projected first; frames built before are
// built again for the moved points.
TEST_F(PlaneSetTest, RecordingRebuildsTheFrames) {
  const VK_PT_POSITION_NORMAL_DATA_s normal = normal_point(5.0, 5.0, {6, 5, 0}, 0);
  ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);
  add(5.0, 5.0, {5, 6, 0}, 0);
  ASSERT_EQ(set->build_tangent_frames(), VK_STATUS_OK);
  // Zeroed by hand so that a rebuild can be seen: after the move the frame must again point along
  // x, the u direction of this plane.
  set->position_normals.points[0].frame_u = {0, 0, 0};
  EXPECT_EQ(set->record_deviations(0, nullptr), VK_STATUS_OK);
  EXPECT_NEAR(set->position_normals.points[0].data.position.u, 6.0, 1e-9);
  EXPECT_NEAR(set->positions.points[0].v, 6.0, 1e-9);
  EXPECT_EQ(set->frames_ready, 1);
  EXPECT_NEAR(set->position_normals.points[0].frame_u.x, 1.0, 1e-12);

  // Now the set has no frames. Recording must not build any by itself, so the zero written here
  // has to survive the call.
  set->clear_tangent_frames();
  set->position_normals.points[0].frame_u = {0, 0, 0};
  EXPECT_EQ(set->record_deviations(0, nullptr), VK_STATUS_OK);
  EXPECT_EQ(set->position_normals.points[0].frame_u.x, 0.0);
}

// A point whose search fails (it starts outside the domain): tight classes
// end the pass with the search's status, loose ones stay where they are.
TEST_F(PlaneSetTest, FailedSearchEndsThePassOnlyForTightClasses) {
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    set->remove_all_points();
    // u = 20 lies outside [0, 10]. The second point can be moved without trouble and stands behind
    // the first, so its v tells whether the pass got that far: 5 if it ended early, 6 if it went
    // on.
    add(20.0, 5.0, {5, 5, 0}, c);
    VK_PT_POSITION_s& behind = add(5.0, 5.0, {5, 6, 0}, 0);
    surface->state = VK_STATE_SOLVED;
    const int status = set->record_deviations(0, nullptr);
    if (c <= 1) {
      EXPECT_EQ(status, VK_STATUS_BAD_CST_PARAMETER);
      EXPECT_EQ(behind.v, 5.0);
    } else {
      EXPECT_EQ(status, VK_STATUS_OK);
      EXPECT_NEAR(behind.v, 6.0, 1e-9);
      EXPECT_EQ(set->positions.points[0].u, 20.0);
      // The failed point itself did not move; the mark comes from the one behind it.
      EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
    }
  }
}

TEST_F(PlaneSetTest, MeasuringReportsTightPointsAboveTheirTolerance) {
  // Heights above the plane are the deviations: 3e-4 and 2e-3 exceed the tolerance of 1e-4, 5e-5
  // does not, and the class 2 point is left out although it misses by 1.
  const VK_PT_POSITION_NORMAL_DATA_s normal = normal_point(5.0, 2.0, {5, 2, 3e-4}, 1);
  ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);
  add(5.0, 5.0, {5, 5, 2e-3}, 0);
  add(5.0, 5.0, {5, 5, 5e-5}, 0);  // inside the tolerance
  add(5.0, 5.0, {5, 5, 1.0}, 2);   // loose
  surface->tolerances[VK_TOL_POSITION_1] = 1e-4;
  List samples;
  EXPECT_EQ(set->measure_deviations(&samples.list), VK_STATUS_OK);
  ASSERT_EQ(samples.list.samples.size(), 2u);
  // Class 0 ranks first.
  const VK_DEVIATION_SAMPLE_s& first = samples.list.samples[0];
  EXPECT_NEAR(first.magnitude, 2e-3, 1e-12);
  EXPECT_EQ(first.priority, 0);
  EXPECT_EQ(first.type, VK_DEVIATION_POINT);
  // A clamped knot vector of degree 5 starts with six equal knots, numbered 0 to 5, so its first
  // span has index 5.
  EXPECT_EQ(first.span_u, 5);
  EXPECT_EQ(first.span_v, 5);
  EXPECT_EQ(first.uv.u, 5.0);
  const VK_DEVIATION_SAMPLE_s& second = samples.list.samples[1];
  EXPECT_NEAR(second.magnitude, 3e-4, 1e-12);
  EXPECT_EQ(second.priority, 1);
  // v = 2 identifies the point with a normal, so measuring covers both lists of the set.
  EXPECT_EQ(second.uv.v, 2.0);
  // Nothing moved.
  EXPECT_EQ(set->positions.points[0].v, 5.0);
}

TEST_F(PlaneSetTest, MeasuringOutsideTheDomainFails) {
  add(20.0, 5.0, {5, 5, 0}, 0);
  List samples;
  // Measuring evaluates the surface at the stored parameters, and u = 20 has no point on it. The
  // status is passed on to the caller instead of the point being skipped.
  EXPECT_EQ(set->measure_deviations(&samples.list), VK_STATUS_BAD_CST_PARAMETER);
}

}  // namespace
