// The plain variational surface: energy-weight records, the steps of its
// solution (domain measurement against hand-computed extremes and partners,
// weight normalisation, uniform redefinition, solver choice), its states,
// the undoing of the domain stretch on every path, its ownership at kernel
// stop, and the check orders of the exported functions that forward to it.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/point_constraint.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surface_records.h"
#include "surfaces/vsurf.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// Definitions and point records
// ---------------------------------------------------------------------------

using pelkor_test::Definition;
using pelkor_test::KnotBlock;

// Bicubic Bezier patch over [u0, u1] x [v0, v1]: 16 control points.
KnotBlock bezier(double a, double b) { return {3, {a, b}, {4, 4}}; }
// Bicubic with two inner knots: 6 control points per direction.
KnotBlock cubic_six(double a, double b) {
  // The multiplicities add up to 10 knots, and 10 - (3 + 1) leaves 6 control points. The last knot
  // is b itself and not a + 3h, so the domain ends exactly where the caller asked.
  const double h = (b - a) / 3.0;
  return {3, {a, a + h, a + 2.0 * h, b}, {4, 1, 1, 4}};
}
// Bicubic with n control points per direction, uniform inner knots.
KnotBlock cubic_uniform(int n) {
  // A cubic with n control points has n - 3 spans, so n must be at least 4 and the domain is [0, n
  // - 3]. For n = 12 the knots run from 0 to 9: 4 + 8 + 4 = 16 knots, less 4, gives 12 again.
  KnotBlock block{3, {}, {}};
  const int spans = n - 3;
  for (int i = 0; i <= spans; ++i) {
    block.knots.push_back(i);
    block.multiplicities.push_back(i == 0 || i == spans ? 4 : 1);
  }
  return block;
}

// One point constraint record with the terms its flags name.
struct PointRecord : pelkor_test::PointTerms {
  double u = 0.0;
  double v = 0.0;
  int flags = 0;
  VK_PT_CST_DATA_s data = {};

  // The returned pointer refers to the member data, so it is valid only while the record lives and
  // is refilled by the next call. Calling get() on a temporary inside a function argument works
  // because the temporary lasts until the full expression ends.
  const VK_PT_CST_DATA_s* get() {
    data = {};
    data.u = u;
    data.v = v;
    data.flags = flags;
    point_into(data);
    return &data;
  }
};

// Weight 1 and the enabled mark are the same for all terms. The default direction is the u axis,
// already of unit length.
void set_term(VK_CST_TERM_s* term, VK_VEC3_s target, VK_VEC2_s uv_direction = {1.0, 0.0}) {
  term->weight = 1.0;
  term->uv_direction[0] = uv_direction.u;
  term->uv_direction[1] = uv_direction.v;
  term->enabled = 1;
  term->target[0] = target.x;
  term->target[1] = target.y;
  term->target[2] = target.z;
}

PointRecord position_point(double u, double v, VK_VEC3_s target) {
  PointRecord record;
  record.u = u;
  record.v = v;
  record.flags = VK_CST_POSITION;
  set_term(&record.position, target);
  return record;
}

// Every term filled with a valid value, so flags alone decide which are read.
PointRecord point_with_flags(double u, double v, int flags) {
  // The position target (u, v, 0) lies in the plane z = 0; tests that need the paraboloid
  // overwrite it after the call.
  PointRecord record = position_point(u, v, {u, v, 0.0});
  record.flags = flags;
  set_term(&record.d1, {1.0, 0.0, 0.0});
  set_term(&record.d1_direction, {1.0, 0.0, 0.0});
  set_term(&record.normal, {0.0, 0.0, 1.0});
  set_term(&record.d2, {0.0, 0.0, 0.0});
  set_term(&record.d2_direction, {0.0, 0.0, 1.0});
  set_term(&record.d3, {0.0, 0.0, 0.0});
  set_term(&record.d3_direction, {0.0, 0.0, 1.0});
  return record;
}

// A paraboloid z = (x - 1.5)^2 / 4 + (y - 1.5)^2 / 8 sampled over
// [0, 3]^2, with the 3-D point over (u, v) at x = u, y = v.
VK_VEC3_s paraboloid(double u, double v) {
  // The lowest value is 0 at the centre (1.5, 1.5) and the corners reach 9/16 + 9/32 = 0.84375.
  // The expected model size further down rests on these two heights.
  return {u, v, (u - 1.5) * (u - 1.5) / 4.0 + (v - 1.5) * (v - 1.5) / 8.0};
}

// ---------------------------------------------------------------------------
// Fixture: a started kernel and surfaces built through the class itself
// ---------------------------------------------------------------------------

class PlainSurfaceTest : public ::testing::Test {
 protected:
  // Creating a surface needs a running kernel, and a failed ASSERT here keeps the test body from
  // running without one. The kit counters are cleared because tests compare absolute numbers of
  // factorisations and releases.
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    vk_kit_reset_statistics();
  }
  // The two failure hooks are disarmed first, so a failure armed by a test that ended early cannot
  // hit the next one. The stop also deletes surfaces that such a test left behind.
  void TearDown() override {
    vk_aligned_test_fail_allocation(0);
    vk_kit_test_fail_next(0);
    vk_kernel_stop();
  }

  // The caller owns the surface and deletes it, unless the test leaves that to the kernel stop. A
  // failed creation is recorded as a test failure without ending the test.
  static VK_VSURF_c* make_surface(const Definition& def,
                                  const VK_ENERGY_WEIGHTS_s* weights = nullptr) {
    VK_VSURF_c* surface = nullptr;
    EXPECT_EQ(VK_VSURF_c::create(def.data, weights, &surface), VK_STATUS_OK);
    return surface;
  }

  // The record is taken by value since get() writes into it, and so a caller may pass a temporary.
  static int add(VK_VSURF_c* surface, PointRecord record) {
    int id = 0;
    EXPECT_EQ(surface->add_pt_cst(record.get(), &id), VK_STATUS_OK);
    return id;
  }

  // A 3 x 3 grid of paraboloid points over the domain [0, 3]^2.
  static void add_grid(VK_VSURF_c* surface) {
    for (double u : {0.0, 1.5, 3.0}) {
      for (double v : {0.0, 1.5, 3.0}) add(surface, position_point(u, v, paraboloid(u, v)));
    }
  }

  static std::vector<double> net_of(const VK_VSURF_c& surface) {
    // The net is copied rather than referenced, because the next solve writes into the surface's
    // own array. Three coordinates per control point are assumed.
    const std::size_t values =
        static_cast<std::size_t>(surface.bsurf.u_knots.count) * surface.bsurf.v_knots.count * 3;
    return std::vector<double>(surface.bsurf.control_net, surface.bsurf.control_net + values);
  }

  // The full knots and the distinct knots are stored separately and both must follow every
  // stretch. Joining them in one list lets a single comparison catch an array that was forgotten.
  static std::vector<double> knots_of(const VK_KNOT_VECTOR_s& kv) {
    std::vector<double> all(kv.knots, kv.knots + kv.knot_total);
    all.insert(all.end(), kv.distinct_knots, kv.distinct_knots + kv.distinct_count);
    return all;
  }
};

// x (a) (1 / a) rounds three times (the product, the reciprocal, the
// product again): at most two units in the last place of x.
void expect_unscaled(const std::vector<double>& got, const std::vector<double>& want,
                     const std::string& where) {
  // A size mismatch leaves this helper before any element is read; the calling test itself goes
  // on.
  ASSERT_EQ(got.size(), want.size()) << where;
  // The allowance is relative: for a knot at 3 it is about 1.3e-15, and for a knot at 0 it is
  // zero, so that one must come back exactly.
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 2.0 * DBL_EPSILON * std::abs(want[i])) << where << " " << i;
}

// ---------------------------------------------------------------------------
// Energy-weight records
// ---------------------------------------------------------------------------

struct WeightsCase {
  const char* name;
  bool null_record;
  VK_ENERGY_WEIGHTS_s weights;
  int expected;
};

TEST(EnergyWeightsRecord, CheckAnswersReservedByteThenRangeThenSum) {
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  // The rows with a negative weight or one above 1 still add up to 1, for instance -0.1 + 0.6 +
  // 0.5, so only a range test can refuse them. The last row breaks both the sum and the reserved
  // byte and must report the byte.
  const WeightsCase cases[] = {
      {"null record", true, {}, VK_STATUS_OK},
      {"defaults", false, {0.0, 0.7, 0.3, 0}, VK_STATUS_OK},
      {"mixed", false, {0.1, 0.5, 0.4, 0}, VK_STATUS_OK},
      {"first only", false, {1.0, 0.0, 0.0, 0}, VK_STATUS_OK},
      {"sum 1.1", false, {0.5, 0.5, 0.1, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"sum off by 2e-12", false, {0.0, 0.7, 0.3 + 2e-12, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"negative first", false, {-0.1, 0.6, 0.5, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"second above 1", false, {-0.2, 1.2, 0.0, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"third above 1", false, {0.0, -0.5, 1.5, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"NaN first", false, {kNaN, 0.7, 0.3, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"NaN third", false, {0.0, 1.0, kNaN, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"infinite second", false, {0.0, kInf, 0.0, 0}, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"reserved byte", false, {0.0, 0.7, 0.3, 1}, VK_STATUS_BAD_SIZE},
      {"reserved before weights", false, {0.5, 0.5, 0.1, 1}, VK_STATUS_BAD_SIZE},
  };
  for (const WeightsCase& c : cases)
    EXPECT_EQ(vk_check_energy_weights(c.null_record ? nullptr : &c.weights), c.expected) << c.name;
  vk_kernel_stop();
}

TEST(EnergyWeightsRecord, CheckEndsWithTheIdAvailability) {
  const VK_ENERGY_WEIGHTS_s valid = {0.1, 0.5, 0.4, 0};
  const VK_ENERGY_WEIGHTS_s invalid = {0.5, 0.5, 0.1, 0};
  // A null record stands for the defaults and still has to pass the kernel check. Wrong weights
  // are reported even without a kernel, so the record is examined first.
  EXPECT_EQ(vk_check_energy_weights(nullptr), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(vk_check_energy_weights(&valid), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(vk_check_energy_weights(&invalid), VK_STATUS_BAD_ENERGY_WEIGHTS);

  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  // With the counter at its highest value no further id can be drawn. The running kernel then
  // moves the answer from "not initialised" to "exhausted", while the invalid record keeps its own
  // status.
  vk_kernel->test_set_counter(0xFFFFFFFFu);
  EXPECT_EQ(vk_check_energy_weights(nullptr), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(vk_check_energy_weights(&valid), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(vk_check_energy_weights(&invalid), VK_STATUS_BAD_ENERGY_WEIGHTS);
  vk_kernel_stop();
}

TEST_F(PlainSurfaceTest, EnergyFactorsWeighTheFirstDerivativeByThreeTenths) {
  Definition def(bezier(0.0, 1.0), bezier(0.0, 1.0));
  const VK_ENERGY_WEIGHTS_s weights = {0.1, 0.5, 0.4, 0};
  VK_VSURF_c* given = make_surface(def, &weights);
  VK_VSURF_c* defaults = make_surface(def);

  const VK_ENERGY_FACTORS_s f = given->get_energy_weights();
  EXPECT_EQ(f.factor, 1.0);
  // The expected value is written as the same product, so exact equality holds; the literal 0.03
  // might differ in its last bit.
  EXPECT_EQ(f.first, 0.3 * 0.1);
  EXPECT_EQ(f.second, 0.5);
  EXPECT_EQ(f.third, 0.4);

  const VK_ENERGY_FACTORS_s d = defaults->get_energy_weights();
  // A null record yields the weights 0, 0.7 and 0.3. The zero first weight stays zero after the
  // factor of 0.3.
  EXPECT_EQ(d.factor, 1.0);
  EXPECT_EQ(d.first, 0.0);
  EXPECT_EQ(d.second, 0.7);
  EXPECT_EQ(d.third, 0.3);
  EXPECT_EQ(defaults->reserved, 0);
  EXPECT_EQ(defaults->state, VK_STATE_NEEDS_SOLVE);
  delete given;
  delete defaults;
}

// ---------------------------------------------------------------------------
// Construction and ownership
// ---------------------------------------------------------------------------

TEST_F(PlainSurfaceTest, NewSurfaceStartsUnsolvedWithUnitStretch) {
  Definition def(cubic_six(0.0, 3.0), bezier(0.0, 1.0));
  VK_VSURF_c* surface = make_surface(def);
  ASSERT_NE(surface, nullptr);
  EXPECT_EQ(surface->kind(), VK_KIND_VSURF);
  // Ids start at 1 after a kernel start, and SetUp started a fresh one for this test.
  EXPECT_EQ(surface->id(), 1u);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  EXPECT_EQ(surface->scale_u, 1.0);
  EXPECT_EQ(surface->scale_v, 1.0);
  EXPECT_EQ(surface->size, 1.0);
  // Both weight scales are 0 until a normalisation sets them, which lets a later test tell whether
  // a failed one wrote anything.
  EXPECT_EQ(surface->weight_scale, 0.0);
  EXPECT_EQ(surface->curve_weight_scale, 0.0);
  EXPECT_EQ(surface->auto_enforce, 0);
  EXPECT_EQ(surface->solver, nullptr);
  // Room for 32 entries is reserved at construction. Only the capacity is tested, as both lists
  // are still empty.
  EXPECT_GE(surface->csts.capacity(), 32u);
  EXPECT_GE(surface->forces.capacity(), 32u);
  EXPECT_EQ(surface->bsurf.u_knots.count, 6);
  EXPECT_EQ(surface->bsurf.v_knots.count, 4);
  EXPECT_NE(surface->bsurf.control_net, nullptr);
  delete surface;
}

TEST_F(PlainSurfaceTest, FailedDefinitionBuildRegistersNothingAndDrawsNoId) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  // This surface lives on the stack and takes the first id. It also supplies a non-null starting
  // value for the output, so the null expected after a failure must have been written by create().
  VK_VSURF_c sentinel(VK_KIND_VSURF, nullptr);  // id 1
  std::uint32_t next_id = 2;
  int failures = 0;
  // Each turn arms the failure for a later allocation. Once the countdown exceeds the allocations
  // a build makes, create() succeeds, so the loop accepts both outcomes and checks each by its own
  // rules.
  for (int countdown = 1; countdown <= 6; ++countdown) {
    VK_VSURF_c* surface = &sentinel;
    vk_aligned_test_fail_allocation(countdown);
    const int status = VK_VSURF_c::create(def.data, nullptr, &surface);
    vk_aligned_test_fail_allocation(0);
    if (status == VK_STATUS_OK) {
      EXPECT_EQ(surface->id(), next_id++) << countdown;  // only successes draw ids
      delete surface;
    } else {
      ++failures;
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
      EXPECT_EQ(surface, nullptr) << countdown;
    }
    // Only the sentinel may remain registered, whether the build failed or its surface was deleted
    // again.
    EXPECT_EQ(vk_kernel->object_count(), 1u) << countdown;
  }
  // Without this check the loop would also pass if the hook never made an allocation fail.
  EXPECT_GT(failures, 0);
  VK_VSURF_c* probe = nullptr;
  ASSERT_EQ(VK_VSURF_c::create(def.data, nullptr, &probe), VK_STATUS_OK);
  // A new surface must get the next id in sequence, which shows that the failed attempts above
  // consumed none.
  EXPECT_EQ(probe->id(), next_id);
  delete probe;
}

TEST_F(PlainSurfaceTest, DeletingTheSurfaceUnregistersItsConstraints) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  add_grid(surface);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  // One surface and the nine grid points are registered.
  EXPECT_EQ(vk_kernel->object_count(), 10u);
  // The id is noted before the deletion, since the constraint object goes away with its surface
  // and its pointer may not be used after that.
  const std::uint32_t first_cst = surface->csts.front()->id();
  delete surface;
  EXPECT_EQ(vk_kernel->object_count(), 0u);
  EXPECT_EQ(vk_kernel->find(first_cst), nullptr);
}

TEST_F(PlainSurfaceTest, RemoveConstraintDeletesOnlyListedEntries) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  VK_VSURF_c* other = make_surface(def);
  add_grid(surface);
  add(other, position_point(1.0, 1.0, {0.0, 0.0, 0.0}));
  // Solving first gives the state something to lose, so the checks below can tell which removals
  // reset it.
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);

  // A constraint of another surface is not in the list: nothing changes.
  surface->remove_constraint(other->csts.front(), true);
  EXPECT_EQ(surface->csts.size(), 9u);
  EXPECT_EQ(other->csts.size(), 1u);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);

  VK_CST_c* second = surface->csts[1];
  VK_CST_c* third = surface->csts[2];
  const std::uint32_t second_id = second->id();
  // With false as second argument the constraint is deleted but the surface keeps its solved
  // state; only the call with true further down asks for a new solve.
  surface->remove_constraint(second, false);
  EXPECT_EQ(surface->csts.size(), 8u);
  EXPECT_EQ(surface->csts[1], third);  // later entries move up
  EXPECT_EQ(vk_kernel->find(second_id), nullptr);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);

  // third is still valid here: removing its neighbour moved the pointer within the list, not the
  // object.
  surface->remove_constraint(third, true);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  delete surface;
  delete other;
}

TEST_F(PlainSurfaceTest, AddPointConstraintValidatesBeforeRegistering) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  const std::size_t objects = vk_kernel->object_count();
  int id = -1;
  EXPECT_EQ(surface->add_pt_cst(nullptr, &id), VK_STATUS_BAD_CST_DATA);
  // u = 3.5 lies beyond the domain [0, 3], and the target plays no part in the refusal.
  PointRecord outside = position_point(3.5, 1.0, {0.0, 0.0, 0.0});
  EXPECT_EQ(surface->add_pt_cst(outside.get(), &id), VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(surface->add_pt_cst(position_point(1.0, 1.0, {}).get(), nullptr),
            VK_STATUS_BAD_CST_DATA);
  // Neither the kernel's table nor the surface's list has grown, so the refusals came before any
  // registration.
  EXPECT_EQ(vk_kernel->object_count(), objects);
  EXPECT_TRUE(surface->csts.empty());

  vk_kernel->test_set_counter(0xFFFFFFFFu);
  // The record is valid this time, so the missing id is the sole reason for the refusal, and the
  // list must stay empty as well.
  EXPECT_EQ(surface->add_pt_cst(position_point(1.0, 1.0, {}).get(), &id),
            VK_STATUS_ID_EXHAUSTED);
  EXPECT_TRUE(surface->csts.empty());
  delete surface;
}

// ---------------------------------------------------------------------------
// Constraint counts and coupling
// ---------------------------------------------------------------------------

TEST_F(PlainSurfaceTest, EnoughConstraintsMeansMoreThanTwoPoints) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  const bool expected[] = {false, false, false, true, true};
  for (int count = 0; count < 5; ++count) {
    // The check comes before the addition, so count is the number of constraints present: two are
    // too few, three are enough. Each point carries two terms, which shows that constraints are
    // counted and not terms.
    EXPECT_EQ(surface->has_enough_constraints(), expected[count]) << count;
    add(surface, point_with_flags(0.5 * count, 1.0, VK_CST_POSITION | VK_CST_NORMAL));
  }
  EXPECT_EQ(surface->count_curve_constraints(), 0);
  delete surface;
}

struct CouplingCase {
  int flags;
  bool couples;
};

TEST_F(PlainSurfaceTest, DirectionAndNormalTermsCoupleTheCoordinates) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  // A prescribed value binds x, y and z separately, whereas a direction or a normal links them
  // within one equation. The row with the normal alone shows that coupling does not depend on a
  // position term.
  const CouplingCase cases[] = {
      {VK_CST_POSITION, false},
      {VK_CST_POSITION | VK_CST_D1, false},
      {VK_CST_POSITION | VK_CST_D2 | VK_CST_D3, false},
      {VK_CST_POSITION | VK_CST_D1_DIRECTION, true},
      {VK_CST_POSITION | VK_CST_NORMAL, true},
      {VK_CST_NORMAL, true},
      {VK_CST_POSITION | VK_CST_D2_DIRECTION, true},
      {VK_CST_POSITION | VK_CST_D3_DIRECTION, true},
  };
  for (const CouplingCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    EXPECT_FALSE(surface->any_coupling());
    // The first point never couples, so the search has to go on past it to find the flags under
    // test.
    add(surface, point_with_flags(1.0, 1.0, VK_CST_POSITION));
    add(surface, point_with_flags(2.0, 1.0, c.flags));
    EXPECT_EQ(surface->any_coupling(), c.couples) << c.flags;
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, PointConstraintsNeverAskForEnforcement) {
  Definition small(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));  // 36 control points
  Definition large(cubic_uniform(20), cubic_uniform(20));      // 400 control points
  const int flag_sets[] = {VK_CST_POSITION, VK_CST_POSITION | VK_CST_NORMAL,
                           VK_CST_POSITION | VK_CST_D1_DIRECTION | VK_CST_D2};
  // The two sizes, 36 and 400 control points, show that the answer does not turn with the size of
  // the system.
  for (const Definition* def : {&small, &large}) {
    for (int flags : flag_sets) {
      VK_VSURF_c* surface = make_surface(*def);
      for (int i = 0; i < 4; ++i)
        add(surface, point_with_flags(0.5 + 0.5 * i, 1.0 + 0.5 * i, flags));
      // Both outputs start at -1, so a zero found afterwards was written by the call.
      int curves = -1;
      int points = -1;
      surface->get_enforce_flags(&curves, &points);
      EXPECT_EQ(curves, 0) << flags;
      EXPECT_EQ(points, 0) << flags;
      delete surface;
    }
  }
}

// ---------------------------------------------------------------------------
// Domain measurement, stretch and weight normalisation
// ---------------------------------------------------------------------------

TEST_F(PlainSurfaceTest, MeasureDomainStretchesByExtremesAndTheirPartners) {
  Definition def(bezier(-0.5, 2.5), bezier(0.0, 1.0));
  VK_VSURF_c* surface = make_surface(def);
  add(surface, position_point(0.0, 0.5, {0.0, 0.0, 0.0}));
  add(surface, position_point(2.0, 0.4, {4.0, 0.0, 1.0}));
  add(surface, position_point(1.0, 0.0, {2.0, -1.0, 0.0}));
  add(surface, position_point(1.1, 1.0, {2.0, 2.0, 0.0}));
  add(surface, position_point(1.7, 0.5, {3.0, 0.0, 0.0}));

  double size = 0.0;
  ASSERT_EQ(surface->measure_domain(&size), VK_STATUS_OK);
  // The u extremes (0, 0.5) and (2, 0.4) both pair with (1.7, 0.5); the v
  // extremes (1, 0) and (1.1, 1) pair with each other.
  const double r_u = 0.5 * (3.0 / 1.7 + std::sqrt(2.0) / std::sqrt(0.1));
  // The v extremes have the targets (2, -1, 0) and (2, 2, 0), 3 apart in space, and are (0.1, 1)
  // apart in uv.
  const double r_v = 3.0 / std::sqrt(1.01);
  EXPECT_NEAR(r_u, 15.0 / 17.0 + std::sqrt(5.0), 1e-14);
  // The common factor follows from the area: f * r_u times f * r_v times the domain of 3 by 1 must
  // be 100, which gives f of about 1.892.
  const double f = std::sqrt(100.0 / (r_u * r_v * 3.0 * 1.0));
  // The literal values catch an error made both in the code and in the formulas of this test; the
  // looser tolerance allows for their printed digits.
  EXPECT_NEAR(surface->scale_u, 5.901011435621, 1e-9);
  EXPECT_NEAR(surface->scale_v, 5.648749150378, 1e-9);
  EXPECT_NEAR(surface->scale_u, f * r_u, 1e-12);
  EXPECT_NEAR(surface->scale_v, f * r_v, 1e-12);
  // After the stretch one parameter unit spans the same length both ways
  // and the domain has area 100.
  EXPECT_NEAR(r_u / surface->scale_u, r_v / surface->scale_v, 1e-12);
  EXPECT_NEAR(3.0 * surface->scale_u * surface->scale_v, 100.0, 1e-10);
  // The box of the targets measures 4 by 3 by 1, so its squared diagonal is 16 + 9 + 1 = 26.
  EXPECT_NEAR(size, 0.97 * std::sqrt(26.0), 1e-12);

  // Without a size output only the factors change.
  surface->size = 1.0;
  ASSERT_EQ(surface->measure_domain(nullptr), VK_STATUS_OK);
  EXPECT_EQ(surface->size, 1.0);
  delete surface;
}

struct DegenerateSamplesCase {
  const char* name;
  std::vector<std::array<double, 5>> points;  // u, v, x, y, z
};

TEST_F(PlainSurfaceTest, MeasureDomainNeedsAreaInTheParameterPlaneAndInSpace) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  // The first two sets have no extent in v or in u, the third has none in space. In the last,
  // squaring 3e160 exceeds the range of a double, so lengths computed that way become infinite.
  const DegenerateSamplesCase cases[] = {
      {"one v line", {{0.0, 1.0, 0, 0, 0}, {1.0, 1.0, 1, 0, 0}, {3.0, 1.0, 3, 0, 0}}},
      {"one u line", {{2.0, 0.0, 0, 0, 0}, {2.0, 1.0, 0, 1, 0}, {2.0, 3.0, 0, 3, 0}}},
      {"one target", {{0.0, 0.0, 1, 1, 1}, {3.0, 0.0, 1, 1, 1}, {0.0, 3.0, 1, 1, 1},
                      {3.0, 3.0, 1, 1, 1}}},
      // Finite targets whose scale factors overflow: stretching by them
      // would leave knots and parameters that no undo recovers.
      {"targets beyond the stretch", {{0.0, 0.0, 0, 0, 0}, {3.0, 0.0, 3e160, 0, 0},
                                      {0.0, 3.0, 0, 3e160, 0}, {3.0, 3.0, 3e160, 3e160, 0}}},
  };
  for (const DegenerateSamplesCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    for (const auto& p : c.points) add(surface, position_point(p[0], p[1], {p[2], p[3], p[4]}));
    const std::vector<double> knots = knots_of(surface->bsurf.u_knots);
    // A failed measurement comes before any stretch and any assembly. The surface therefore stays
    // in the "needs solve" state instead of becoming failed, and its knots are compared exactly,
    // without the allowance for an undone stretch.
    EXPECT_EQ(surface->generate_solution(), VK_STATUS_NOT_AVAILABLE) << c.name;
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE) << c.name;
    EXPECT_EQ(surface->scale_u, 1.0) << c.name;
    EXPECT_EQ(knots_of(surface->bsurf.u_knots), knots) << c.name;
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, MeasureDomainIgnoresConstraintsWithoutPosition) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  // The normal-only point carries a far position target in its record;
  // without the position bit it gives no sample and stays out of the box.
  add(surface, position_point(0.0, 0.0, {0.0, 0.0, 0.0}));
  add(surface, position_point(3.0, 3.0, {3.0, 3.0, 0.0}));
  PointRecord normal_only = point_with_flags(1.5, 1.5, VK_CST_NORMAL);
  normal_only.position.target[0] = 10.0;
  normal_only.position.target[1] = 10.0;
  normal_only.position.target[2] = 10.0;
  add(surface, normal_only);
  double size = 0.0;
  ASSERT_EQ(surface->measure_domain(&size), VK_STATUS_OK);
  // The two positions span a box of 3 by 3 by 0, hence sqrt(18). With the far target included, the
  // diagonal would be sqrt(300).
  EXPECT_NEAR(size, 0.97 * std::sqrt(18.0), 1e-12);
  delete surface;
}

TEST_F(PlainSurfaceTest, ScaleParameterDomainStretchesKnotsAndConstraints) {
  Definition def(cubic_six(0.0, 3.0), bezier(-1.0, 1.0));
  VK_VSURF_c* surface = make_surface(def);
  add(surface, position_point(1.5, 0.5, {0.0, 0.0, 0.0}));
  // Powers of two scale without rounding, so all the comparisons are exact: the knot 1 becomes 2,
  // the end 3 becomes 6, and the v start -1 becomes -4.
  surface->scale_parameter_domain(2.0, 4.0);
  EXPECT_EQ(surface->bsurf.u_knots.distinct_knots[1], 2.0);
  EXPECT_EQ(surface->bsurf.u_knots.knots[surface->bsurf.u_knots.knot_total - 1], 6.0);
  EXPECT_EQ(surface->bsurf.v_knots.distinct_knots[0], -4.0);
  // The cast is valid because this surface holds a point constraint only. The pointer stays good
  // through the second call, as the stretch changes the parameters in place.
  const auto* point = static_cast<const VK_PT_CST_c*>(surface->csts.front());
  EXPECT_EQ(point->u, 3.0);
  EXPECT_EQ(point->v, 2.0);
  // The reciprocal factors undo the first call; this is how a solve returns the domain to the
  // caller's scale.
  surface->scale_parameter_domain(0.5, 0.25);
  EXPECT_EQ(surface->bsurf.u_knots.distinct_knots[1], 1.0);
  EXPECT_EQ(point->v, 0.5);
  delete surface;
}

struct WeightScaleCase {
  int points;
  double weight_scale;
};

TEST_F(PlainSurfaceTest, WeightScaleFallsWithTheSquareRootOfThePointWeight) {
  Definition def(cubic_uniform(12), cubic_uniform(12));
  // Each point weighs 0.039: below a total of 1 the scale is 2.
  const WeightScaleCase cases[] = {
      {3, 2.0},
      {9, 2.0},
      {25, 2.0},
      {26, 2.0 / std::sqrt(1.014)},
      {30, 2.0 / std::sqrt(1.17)},
      {100, 2.0 / std::sqrt(3.9)},
  };
  for (const WeightScaleCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    // The domain is [0, 9] both ways, and the last of 100 points lies at (8.91, 4.95), still
    // inside. All targets are zero, so the scale can depend on the count alone.
    for (int i = 0; i < c.points; ++i) add(surface, position_point(0.09 * i, 0.05 * i, {}));
    ASSERT_EQ(surface->normalise_weights(), VK_STATUS_OK) << c.points;
    EXPECT_NEAR(surface->weight_scale, c.weight_scale, 1e-12) << c.points;
    // The curve scale becomes 1 although no curves are present, in contrast to the 0 of a new
    // surface.
    EXPECT_EQ(surface->curve_weight_scale, 1.0) << c.points;
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, NothingToWeighFailsTheNormalisation) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  // Without constraints the total weight is zero, and the call refuses instead of setting a scale
  // from it. weight_scale keeps its initial 0.
  EXPECT_EQ(surface->normalise_weights(), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(surface->weight_scale, 0.0);
  delete surface;
}

// ---------------------------------------------------------------------------
// Uniform redefinition
// ---------------------------------------------------------------------------

struct UniformCase {
  int n;
  std::vector<double> u_knots;
  std::vector<double> v_knots;
  std::vector<int> multiplicities;
};

TEST_F(PlainSurfaceTest, RedefineUniformLaysOutDegreeFiveKnots) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_UV_BOX_s box;
  box.u_min = -1.0;
  box.u_max = 2.0;
  box.v_min = 0.5;
  box.v_max = 4.5;
  box.empty = 0;
  // Degree 5 needs end multiplicities of 6, and every inner knot of multiplicity 3 adds three
  // control points, so n = 6 + 3 * inner. For n = 12 the two inner knots split the u range from -1
  // to 2 into thirds, at 0 and 1.
  const UniformCase cases[] = {
      {6, {-1.0, 2.0}, {0.5, 4.5}, {6, 6}},
      {9, {-1.0, 0.5, 2.0}, {0.5, 2.5, 4.5}, {6, 3, 6}},
      {12, {-1.0, 0.0, 1.0, 2.0}, {0.5, 0.5 + 4.0 / 3.0, 0.5 + 8.0 / 3.0, 4.5}, {6, 3, 3, 6}},
      {15, {-1.0, -0.25, 0.5, 1.25, 2.0}, {0.5, 1.5, 2.5, 3.5, 4.5}, {6, 3, 3, 3, 6}},
  };
  for (const UniformCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    add_grid(surface);
    // The surface is solved first, so the check at the end shows that the redefinition discards
    // the solved state.
    ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
    ASSERT_EQ(surface->redefine_uniform(c.n, box), VK_STATUS_OK) << c.n;
    const VK_BSURF_s& s = surface->bsurf;
    for (const VK_KNOT_VECTOR_s* kv : {&s.u_knots, &s.v_knots}) {
      // The address tells which direction is being checked; the multiplicities are shared, as both
      // directions use the same count.
      const std::vector<double>& want = kv == &s.u_knots ? c.u_knots : c.v_knots;
      EXPECT_EQ(kv->degree, 5) << c.n;
      EXPECT_EQ(kv->count, c.n) << c.n;
      ASSERT_EQ(kv->distinct_count, static_cast<int>(want.size())) << c.n;
      for (int i = 0; i < kv->distinct_count; ++i) {
        EXPECT_DOUBLE_EQ(kv->distinct_knots[i], want[i]) << c.n << " knot " << i;
        EXPECT_EQ(kv->multiplicities[i], c.multiplicities[i]) << c.n << " knot " << i;
      }
      // The last knot must equal the box bound to the bit, stricter than the check in the loop, so
      // that a parameter on the border is not cut off by rounding.
      EXPECT_EQ(kv->distinct_knots[kv->distinct_count - 1], want.back()) << c.n;
    }
    EXPECT_EQ(s.dimension, 3);
    EXPECT_EQ(s.rational, 0);
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE) << c.n;
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, RedefineUniformRefusesCountsWithoutALayout) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_UV_BOX_s box;
  box.u_max = 1.0;
  box.v_max = 1.0;
  box.empty = 0;
  VK_VSURF_c* surface = make_surface(def);
  add_grid(surface);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  // -3, 0 and 3 are multiples of three but below the smallest layout of 6; the others do not have
  // the form 6 + 3k. Each refusal must leave the cubic definition and the solved state as they
  // were, so one surface serves for all of them.
  for (int n : {-3, 0, 3, 5, 7, 8, 10}) {
    EXPECT_EQ(surface->redefine_uniform(n, box), VK_STATUS_BAD_BSPLINE) << n;
    EXPECT_EQ(surface->bsurf.u_knots.degree, 3) << n;
    EXPECT_EQ(surface->bsurf.u_knots.count, 6) << n;
    EXPECT_EQ(surface->state, VK_STATE_SOLVED) << n;
  }
  delete surface;
}

// ---------------------------------------------------------------------------
// Solution
// ---------------------------------------------------------------------------

TEST_F(PlainSurfaceTest, SolvedSurfaceMeetsItsPositionTargets) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  add_grid(surface);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  // The grid includes the centre and the corners of the paraboloid, so the box is 3 by 3 by
  // 0.84375.
  EXPECT_NEAR(surface->size, 0.97 * std::sqrt(9.0 + 9.0 + std::pow(9.0 / 16.0 + 9.0 / 32.0, 2)),
              1e-12);
  // Position rows outweigh the fairness energy by about 1e8: the surface
  // passes the targets to well below a millionth of the model size.
  for (double u : {0.0, 1.5, 3.0}) {
    for (double v : {0.0, 1.5, 3.0}) {
      VK_VEC3_s point;
      // The evaluation uses the caller's u and v, which is possible only because the solve has
      // already returned the knots to their unstretched values.
      ASSERT_EQ(vk_bsurf_evaluate(surface->bsurf, {u, v}, 0, 0, &point), VK_STATUS_OK);
      const VK_VEC3_s target = paraboloid(u, v);
      EXPECT_NEAR(point.x, target.x, 1e-6) << u << " " << v;
      EXPECT_NEAR(point.y, target.y, 1e-6) << u << " " << v;
      EXPECT_NEAR(point.z, target.z, 1e-6) << u << " " << v;
    }
  }
  delete surface;
}

struct SolverKindCase {
  const char* name;
  int extra_flags;
  bool mixed;
};

TEST_F(PlainSurfaceTest, CouplingTermChoosesTheMixedSolver) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  // Six by six control points, the number of unknowns per coordinate.
  const int n = 36;
  const SolverKindCase cases[] = {
      {"positions", 0, false},
      {"first derivative value", VK_CST_D1, false},
      {"normal", VK_CST_NORMAL, true},
      {"first derivative direction", VK_CST_D1_DIRECTION, true},
  };
  for (const SolverKindCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    add_grid(surface);
    PointRecord extra = point_with_flags(1.0, 2.0, VK_CST_POSITION | c.extra_flags);
    // The default target (1, 2, 0) would contradict the grid. The extra point is moved onto the
    // paraboloid, where z is 0.0625 + 0.03125 = 0.09375, so the rows differ only in their extra
    // term.
    extra.position.target[0] = 1.0;
    extra.position.target[1] = 2.0;
    extra.position.target[2] = paraboloid(1.0, 2.0).z;
    add(surface, extra);
    ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK) << c.name;
    ASSERT_NE(surface->solver, nullptr) << c.name;
    // The mixed solver also answers the cast to the plain sparse type, so the presence of the
    // first pointer decides which one is in use.
    const auto* mixed = dynamic_cast<const VK_SOLVER_SPARSE_MIX_c*>(surface->solver.get());
    const auto* sparse = dynamic_cast<const VK_SOLVER_SPARSE_c*>(surface->solver.get());
    ASSERT_NE(sparse, nullptr) << c.name;
    EXPECT_EQ(mixed != nullptr, c.mixed) << c.name;
    // Uncoupled, one matrix of 36 serves three right-hand sides. Coupled, x, y and z form a single
    // system of 108 unknowns with one right-hand side. Each coordinate takes 36 values in the
    // solution either way, hence the common stride.
    EXPECT_EQ(sparse->N, c.mixed ? 3 * n : n) << c.name;
    EXPECT_EQ(sparse->nrhs, c.mixed ? 1 : 3) << c.name;
    EXPECT_EQ(sparse->solution_stride(), n) << c.name;
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, NextSolveReusesTheSolverAndItsArrays) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  add_grid(surface);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  const auto* first = dynamic_cast<const VK_SOLVER_SPARSE_c*>(surface->solver.get());
  ASSERT_NE(first, nullptr);
  const std::vector<double> net = net_of(*surface);
  // The raw addresses are kept for comparison only: unchanged pointers after the next solve mean
  // that the arrays were reused and not allocated again.
  const double* values = first->values.get();
  const int* columns = first->columns.get();
  const int* row_starts = first->row_starts.get();
  // rhs and the solution buffer trade places on every solve.
  const std::array<const double*, 2> right = {first->rhs.get(), first->solution_buffer.get()};
  EXPECT_EQ(vk_kit_statistics().releases, 0);
  // A solved surface returns at once from generate_solution(), so it has to be marked before a
  // second solve takes place.
  surface->mark_needs_solve();
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  EXPECT_EQ(surface->solver.get(), first);
  EXPECT_EQ(first->values.get(), values);
  EXPECT_EQ(first->columns.get(), columns);
  EXPECT_EQ(first->row_starts.get(), row_starts);
  EXPECT_EQ(first->rhs.get(), right[1]);
  EXPECT_EQ(first->solution_buffer.get(), right[0]);
  // The same input must give the same net to the last bit, although the domain was stretched and
  // restored in between.
  EXPECT_EQ(net_of(*surface), net);
  // The second factorisation reuses the solver's factor, so nothing is released even though two
  // factorisations were counted.
  EXPECT_EQ(vk_kit_statistics().releases, 0);
  EXPECT_EQ(vk_kit_statistics().factorisations, 2);
  // A coupling term needs the mixed solver; the plain one is kept aside and
  // serves again once the term is gone.
  add(surface, point_with_flags(1.5, 1.5, VK_CST_NORMAL));
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<const VK_SOLVER_SPARSE_MIX_c*>(surface->solver.get()), nullptr);
  // The normal constraint was added last, so back() is the one that brought in the coupling.
  surface->remove_constraint(surface->csts.back(), true);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  EXPECT_EQ(surface->solver.get(), first);
  EXPECT_EQ(first->values.get(), values);
  EXPECT_EQ(net_of(*surface), net);
  EXPECT_EQ(vk_kit_statistics().releases, 0);
  delete surface;
  // Two solvers existed, the plain and the mixed one, and each gives up its factor once when the
  // surface is deleted.
  EXPECT_EQ(vk_kit_statistics().releases, 2);
}

// Actions of the state table below. Those that return no status of their own leave the expected
// VK_STATUS_OK in place.
enum class Step { kNone, kGenerate, kAddPoint, kRemoveLast, kResetDefinition, kFailGenerate,
                  kMarkNeedsSolve };

struct StateCase {
  const char* name;
  Step step;
  int status;
  int state;
  int factorisations;  // kit factorisations so far
};

TEST_F(PlainSurfaceTest, StatesFollowSolvesEditsAndFailures) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* surface = make_surface(def);
  add(surface, position_point(0.0, 0.0, paraboloid(0.0, 0.0)));
  add(surface, position_point(3.0, 0.0, paraboloid(3.0, 0.0)));
  // The rows form one sequence on a single surface, so their order matters. The counter separates
  // real solves from early returns: "solved stays solved" and "failure is kept" leave it
  // unchanged, and a failed factorisation is not counted either.
  const StateCase steps[] = {
      {"new", Step::kNone, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 0},
      {"two points are too few", Step::kGenerate, VK_STATUS_SOLVE_FAILED, VK_STATE_NEEDS_SOLVE, 0},
      {"third point", Step::kAddPoint, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 0},
      {"solve", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 1},
      {"solved stays solved", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 1},
      {"edit", Step::kAddPoint, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 1},
      {"failed factorisation", Step::kFailGenerate, VK_STATUS_SOLVE_FAILED, VK_STATE_FAILED, 1},
      {"failure is kept", Step::kGenerate, VK_STATUS_SOLVE_FAILED, VK_STATE_FAILED, 1},
      {"marked", Step::kMarkNeedsSolve, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 1},
      {"solve again", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 2},
      {"marking a solved surface", Step::kMarkNeedsSolve, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 2},
      {"solve", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 3},
      {"remove", Step::kRemoveLast, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 3},
      {"solve", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 4},
      {"reset definition", Step::kResetDefinition, VK_STATUS_OK, VK_STATE_NEEDS_SOLVE, 4},
      {"solve", Step::kGenerate, VK_STATUS_OK, VK_STATE_SOLVED, 5},
  };
  // The two additions place points at u = 1 and u = 2 on the line v = 3. After the removal three
  // points are left, which is still enough for the solves that follow.
  double next_u = 1.0;
  for (const StateCase& s : steps) {
    int status = VK_STATUS_OK;
    switch (s.step) {
      case Step::kNone: break;
      case Step::kGenerate: status = surface->generate_solution(); break;
      case Step::kAddPoint:
        add(surface, position_point(next_u, 3.0, paraboloid(next_u, 3.0)));
        next_u += 1.0;
        break;
      case Step::kRemoveLast: surface->remove_constraint(surface->csts.back(), true); break;
      case Step::kResetDefinition: status = surface->reset_definition(&def.data); break;
      case Step::kFailGenerate:
        // The hook is armed directly before the solve it should hit, since it applies to the next
        // factorisation.
        vk_kit_test_fail_next(VK_KIT_FAIL_FACTORISATION);
        status = surface->generate_solution();
        break;
      case Step::kMarkNeedsSolve: surface->mark_needs_solve(); break;
    }
    EXPECT_EQ(status, s.status) << s.name;
    EXPECT_EQ(surface->state, s.state) << s.name;
    // The counter is cumulative, so each row states the total up to that step and not the solves
    // of the step itself.
    EXPECT_EQ(vk_kit_statistics().factorisations, s.factorisations) << s.name;
  }
  delete surface;
}

// The ways out of a solve that happen after the domain was stretched; each of them has to restore
// the caller's parameters.
enum class SolvePath { kSuccess, kFactorisationFails, kConstraintOutsideKnots };

struct UnscaleCase {
  const char* name;
  SolvePath path;
  int status;
  int state;
};

TEST_F(PlainSurfaceTest, StretchIsUndoneOnEveryPathOfTheSolve) {
  // The v range from -1 to 2 puts a negative knot and one at exactly 0 into the test; the zero
  // must return without any error.
  Definition def(cubic_six(0.0, 3.0), cubic_six(-1.0, 2.0));
  Definition narrower(cubic_six(0.0, 2.5), cubic_six(-1.0, 2.0));
  const UnscaleCase cases[] = {
      {"success", SolvePath::kSuccess, VK_STATUS_OK, VK_STATE_SOLVED},
      {"factorisation fails", SolvePath::kFactorisationFails, VK_STATUS_SOLVE_FAILED,
       VK_STATE_FAILED},
      {"constraint outside the knots", SolvePath::kConstraintOutsideKnots,
       VK_STATUS_BAD_CST_PARAMETER, VK_STATE_FAILED},
  };
  for (const UnscaleCase& c : cases) {
    VK_VSURF_c* surface = make_surface(def);
    for (double u : {0.0, 1.5, 2.9}) {
      for (double v : {-1.0, 0.5, 2.0}) add(surface, position_point(u, v, paraboloid(u, v)));
    }
    // A first solve on the wide definition provides a net to compare with and moves the surface
    // out of its initial state.
    ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK) << c.name;
    const std::vector<double> net = net_of(*surface);
    if (c.path == SolvePath::kConstraintOutsideKnots) {
      // Points at u = 2.9 now lie beyond the domain; the check ran when they
      // were added, so only the assembly finds them.
      ASSERT_EQ(surface->reset_definition(&narrower.data), VK_STATUS_OK);
    } else {
      // Without the mark the solve would return early, and nothing would be stretched or undone.
      surface->mark_needs_solve();
    }
    // The reference values are taken after reset_definition(), because it replaces the knots; the
    // constraints' u and v follow for the same comparison.
    const std::vector<double> u_knots = knots_of(surface->bsurf.u_knots);
    const std::vector<double> v_knots = knots_of(surface->bsurf.v_knots);
    std::vector<double> uv;
    for (const VK_CST_c* cst : surface->csts) {
      uv.push_back(static_cast<const VK_PT_CST_c*>(cst)->u);
      uv.push_back(static_cast<const VK_PT_CST_c*>(cst)->v);
    }
    if (c.path == SolvePath::kFactorisationFails) vk_kit_test_fail_next(VK_KIT_FAIL_FACTORISATION);

    EXPECT_EQ(surface->generate_solution(), c.status) << c.name;
    EXPECT_EQ(surface->state, c.state) << c.name;
    // The stretch did happen: the factors are far from 1.
    EXPECT_GT(std::abs(surface->scale_u - 1.0), 0.5) << c.name;
    expect_unscaled(knots_of(surface->bsurf.u_knots), u_knots, std::string(c.name) + " u");
    expect_unscaled(knots_of(surface->bsurf.v_knots), v_knots, std::string(c.name) + " v");
    std::vector<double> uv_after;
    for (const VK_CST_c* cst : surface->csts) {
      uv_after.push_back(static_cast<const VK_PT_CST_c*>(cst)->u);
      uv_after.push_back(static_cast<const VK_PT_CST_c*>(cst)->v);
    }
    expect_unscaled(uv_after, uv, std::string(c.name) + " uv");
    if (c.path == SolvePath::kFactorisationFails) {
      EXPECT_EQ(net_of(*surface), net) << c.name;  // the net is written only on success
      // The solver survives its failed factorisation and can serve the next attempt.
      EXPECT_NE(surface->solver, nullptr) << c.name;
    }
    delete surface;
  }
}

TEST_F(PlainSurfaceTest, ResetDefinitionThatCannotAllocateChangesNothing) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  Definition other(cubic_uniform(10), cubic_uniform(10));
  VK_VSURF_c* surface = make_surface(def);
  add_grid(surface);
  ASSERT_EQ(surface->generate_solution(), VK_STATUS_OK);
  const std::vector<double> net = net_of(*surface);
  // A countdown of 1 makes the very next allocation fail. The new definition must therefore be
  // built completely before the old one is given up.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(surface->reset_definition(&other.data), VK_STATUS_NO_MEMORY);
  // Disarming at once keeps the failure away from the checks and the deletion that follow.
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(surface->bsurf.u_knots.count, 6);
  EXPECT_EQ(net_of(*surface), net);
  EXPECT_EQ(surface->state, VK_STATE_SOLVED);
  delete surface;
}

// ---------------------------------------------------------------------------
// Kernel stop with surfaces the caller never freed
// ---------------------------------------------------------------------------

TEST_F(PlainSurfaceTest, StopDeletesUnfreedSurfacesAndReleasesEachFactorOnce) {
  Definition def(cubic_six(0.0, 3.0), cubic_six(0.0, 3.0));
  VK_VSURF_c* plain = make_surface(def);
  VK_VSURF_c* coupled = make_surface(def);
  add_grid(plain);
  add_grid(coupled);
  add(coupled, point_with_flags(1.5, 1.5, VK_CST_NORMAL));
  ASSERT_EQ(plain->generate_solution(), VK_STATUS_OK);
  ASSERT_EQ(coupled->generate_solution(), VK_STATUS_OK);
  ASSERT_NE(dynamic_cast<VK_SOLVER_SPARSE_MIX_c*>(coupled->solver.get()), nullptr);
  // One more position point changes the system but not the kind of solver, so the third
  // factorisation runs in the solver that is already there.
  add(plain, position_point(1.0, 2.0, paraboloid(1.0, 2.0)));
  ASSERT_EQ(plain->generate_solution(), VK_STATUS_OK);
  EXPECT_EQ(vk_kit_statistics().factorisations, 3);
  EXPECT_EQ(vk_kit_statistics().releases, 0);  // the plain surface kept its solver

  // The stop deletes both surfaces with their constraints and solvers; plain and coupled are
  // dangling pointers from here on and must not be deleted.
  vk_kernel_stop();
  EXPECT_EQ(vk_kernel, nullptr);
  // One release per solver, although the plain one factorised twice.
  EXPECT_EQ(vk_kit_statistics().releases, 2);

  // A fresh start hands out ids from 1 again.
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  VK_VSURF_c* fresh = make_surface(def);
  // This surface is left undeleted on purpose of the fixture's own stop in TearDown, which removes
  // it.
  EXPECT_EQ(fresh->id(), 1u);
}

// ---------------------------------------------------------------------------
// Exported functions: check orders and forwarding
// ---------------------------------------------------------------------------

class SurfaceExportsTest : public PlainSurfaceTest {
 protected:
  Definition def{cubic_six(0.0, 3.0), cubic_six(0.0, 3.0)};
  // The tests pass this definition to creation and to reset, and both answer
  // VK_STATUS_BAD_BSPLINE. The v direction is valid, so the u block alone causes the refusal.
  Definition bad{KnotBlock{8, {0.0, 1.0}, {9, 9}}, cubic_six(0.0, 3.0)};

  // Kernel-level shortcut that works on ids instead of pointers. The id stays 0 if the creation
  // fails.
  int create() {
    int id = 0;
    EXPECT_EQ(VK_create_vsurf(&def.data, nullptr, &id), VK_STATUS_OK);
    return id;
  }
  int add_point(int surface_id, double u, double v) {
    PointRecord record = position_point(u, v, paraboloid(u, v));
    int id = 0;
    EXPECT_EQ(VK_add_pt_cst(surface_id, record.get(), &id), VK_STATUS_OK);
    return id;
  }
  // The same nine points as add_grid(), but sent through the exported function, enough constraints
  // for a solve.
  void add_grid_points(int surface_id) {
    for (double u : {0.0, 1.5, 3.0}) {
      for (double v : {0.0, 1.5, 3.0}) add_point(surface_id, u, v);
    }
  }
};

struct CreateCase {
  const char* name;
  bool started;
  bool bad_definition;
  const VK_ENERGY_WEIGHTS_s* weights;
  int expected;
};

TEST_F(SurfaceExportsTest, CreateChecksDefinitionThenWeightsThenKernel) {
  static const VK_ENERGY_WEIGHTS_s valid = {0.1, 0.5, 0.4, 0};
  static const VK_ENERGY_WEIGHTS_s sum = {0.5, 0.5, 0.1, 0};
  static const VK_ENERGY_WEIGHTS_s reserved = {0.5, 0.5, 0.1, 1};
  static const VK_ENERGY_WEIGHTS_s nan = {kNaN, 0.7, 0.3, 0};
  // A row that breaks several rules at once shows which check comes first: the bad definition wins
  // over the weights and the missing kernel, and bad weights win over the missing kernel.
  const CreateCase cases[] = {
      {"bad definition, no kernel", false, true, &sum, VK_STATUS_BAD_BSPLINE},
      {"weights sum, no kernel", false, false, &sum, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"reserved byte, no kernel", false, false, &reserved, VK_STATUS_BAD_SIZE},
      {"NaN weight, no kernel", false, false, &nan, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"valid, no kernel", false, false, &valid, VK_STATUS_NOT_INITIALIZED},
      {"null weights, no kernel", false, false, nullptr, VK_STATUS_NOT_INITIALIZED},
      {"bad definition", true, true, nullptr, VK_STATUS_BAD_BSPLINE},
      {"NaN weight", true, false, &nan, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"valid", true, false, &valid, VK_STATUS_OK},
  };
  for (const CreateCase& c : cases) {
    // The fixture has already started a kernel, so every row stops it first. Later rows may find
    // none running, which the stop accepts.
    vk_kernel_stop();
    if (c.started) {
      ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    }
    // The 99 shows that a refusal writes 0 to the output. A success gives 1, as each started row
    // has a fresh kernel.
    int id = 99;
    EXPECT_EQ(VK_create_vsurf(c.bad_definition ? &bad.data : &def.data, c.weights, &id),
              c.expected)
        << c.name;
    EXPECT_EQ(id, c.expected == VK_STATUS_OK ? 1 : 0) << c.name;
  }
}

TEST_F(SurfaceExportsTest, CreateRefusesNullPointersAndExhaustedIds) {
  int id = 99;
  EXPECT_EQ(VK_create_vsurf(nullptr, nullptr, &id), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(id, 0);
  // A null output pointer is reported with the same status as a null definition.
  EXPECT_EQ(VK_create_vsurf(&def.data, nullptr, nullptr), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(vk_kernel->object_count(), 0u);
  // One id is left, 0xFFFFFFFF, and it is handed out as -1. A negative id is therefore valid, and
  // only 0 means that there is no object.
  vk_kernel->test_set_counter(0xFFFFFFFEu);
  EXPECT_EQ(VK_create_vsurf(&def.data, nullptr, &id), VK_STATUS_OK);
  EXPECT_EQ(id, -1);  // id 0xFFFFFFFF as an int
  EXPECT_EQ(VK_create_vsurf(&def.data, nullptr, &id), VK_STATUS_ID_EXHAUSTED);
  EXPECT_EQ(id, 0);
}

TEST_F(SurfaceExportsTest, CreateThatCannotAllocateLeavesNoObject) {
  vk_aligned_test_fail_allocation(1);
  int id = 99;
  EXPECT_EQ(VK_create_vsurf(&def.data, nullptr, &id), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(vk_kernel->object_count(), 0u);
  // The first id is still available after the failed attempt.
  EXPECT_EQ(create(), 1);  // no id was drawn
}

struct ResetCase {
  const char* name;
  bool started;
  bool null_definition;
  bool bad_definition;
  int target;  // 0 surface, 1 point constraint, 2 unknown id
  int expected;
};

TEST_F(SurfaceExportsTest, ResetChecksTheRecordBeforeTheLookup) {
  const ResetCase cases[] = {
      {"null definition, no kernel", false, true, false, 2, VK_STATUS_BAD_BSPLINE},
      {"bad definition, no kernel", false, false, true, 2, VK_STATUS_BAD_BSPLINE},
      {"valid, no kernel", false, false, false, 2, VK_STATUS_NOT_INITIALIZED},
      {"bad definition, unknown id", true, false, true, 2, VK_STATUS_BAD_BSPLINE},
      {"unknown id", true, false, false, 2, VK_STATUS_UNKNOWN_ID},
      {"point constraint", true, false, false, 1, VK_STATUS_WRONG_KIND},
      {"surface", true, false, false, 0, VK_STATUS_OK},
  };
  for (const ResetCase& c : cases) {
    vk_kernel_stop();
    // Rows without a kernel use index 2, so the zeros are never passed on. 12345 is far beyond the
    // few ids drawn in a row.
    int ids[3] = {0, 0, 12345};
    if (c.started) {
      ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
      ids[0] = create();
      // The reset is tried on a solved surface, so that the read at the end can show whether the
      // solution survived.
      add_grid_points(ids[0]);
      ids[1] = add_point(ids[0], 1.0, 1.0);
      ASSERT_EQ(VK_generate_solution(ids[0]), VK_STATUS_OK);
    }
    const VK_BSURF_DATA_s* record = c.null_definition ? nullptr
                                    : c.bad_definition ? &bad.data
                                                       : &def.data;
    EXPECT_EQ(VK_reset_bsurf(ids[c.target], record), c.expected) << c.name;
    if (c.started) {
      VK_BSURF_DATA_s out;
      // A successful reset drops the solution and the read reports that there is none; every
      // refused reset must leave it readable.
      EXPECT_EQ(VK_get_bsurf(ids[0], &out),
                c.expected == VK_STATUS_OK ? VK_STATUS_NO_SOLUTION : VK_STATUS_OK)
          << c.name;
    }
  }
}

TEST_F(SurfaceExportsTest, FreeIgnoresEverythingButModels) {
  VK_free_vsurf(1);  // no kernel object yet: nothing happens
  // With no kernel at all, both functions must return quietly, as they have no status to report
  // through.
  vk_kernel_stop();
  VK_free_vsurf(1);
  VK_free_v_object(1);
  ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
  const int surface = create();
  const int cst = add_point(surface, 1.0, 1.0);
  // The id exists but belongs to a constraint, so both calls leave it alone. The uv query below
  // confirms that the constraint is still registered.
  VK_free_vsurf(cst);
  VK_free_v_object(cst);
  VK_free_vsurf(4242);
  double uv[2];
  EXPECT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_OK);
  VK_free_v_object(surface);
  // Freeing the surface deletes the constraint it owns, so its id is now unknown, not merely
  // unusable.
  EXPECT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(vk_kernel->object_count(), 0u);
}

TEST_F(SurfaceExportsTest, SolutionAndReadBackLookTheModelUpFirst) {
  const int surface = create();
  add_grid_points(surface);
  const int cst = add_point(surface, 1.0, 2.0);
  VK_BSURF_DATA_s out;
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_NO_SOLUTION);
  // The surface is still unsolved here, yet the null output is what gets reported: the pointer is
  // checked before the solution.
  EXPECT_EQ(VK_get_bsurf(surface, nullptr), VK_STATUS_BAD_BSPLINE);
  EXPECT_EQ(VK_get_bsurf(cst, &out), VK_STATUS_WRONG_KIND);
  // Unknown id and null output together give the status of the id, so the lookup comes before both
  // other checks.
  EXPECT_EQ(VK_get_bsurf(4242, nullptr), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_generate_solution(cst), VK_STATUS_WRONG_KIND);
  EXPECT_EQ(VK_generate_solution(4242), VK_STATUS_UNKNOWN_ID);

  ASSERT_EQ(VK_generate_solution(surface), VK_STATUS_OK);
  ASSERT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_OK);
  ASSERT_EQ(out.u_distinct_count, 4);
  ASSERT_EQ(out.v_distinct_count, 4);
  for (int i = 0; i < 4; ++i) {
    // The knots went through the stretch and its undoing, so they may be off by two units of
    // rounding; the one at 0 has to match exactly.
    EXPECT_NEAR(out.u_knots[i], def.u.knots[i], 2.0 * DBL_EPSILON * def.u.knots[i]) << i;
    EXPECT_NEAR(out.v_knots[i], def.v.knots[i], 2.0 * DBL_EPSILON * def.v.knots[i]) << i;
  }
  EXPECT_EQ(out.u_count, 6);
  EXPECT_EQ(out.dimension, 3);
  EXPECT_NE(out.control_points, nullptr);
  // This function takes no arguments and gives the same answer with and without a kernel, as the
  // repeat after the stop shows.
  EXPECT_EQ(VK_reset_pt_xyz(), VK_STATUS_BAD_SIZE);

  vk_kernel_stop();
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(VK_reset_pt_xyz(), VK_STATUS_BAD_SIZE);
}

TEST_F(SurfaceExportsTest, AddPointLooksTheOwnerUpBeforeTheRecord) {
  const int surface = create();
  const int cst = add_point(surface, 1.0, 1.0);
  PointRecord valid = position_point(1.0, 2.0, {});
  PointRecord outside = position_point(4.0, 2.0, {});
  PointRecord curvature = position_point(1.0, 2.0, {});
  // The curvature bit is added to an otherwise valid record, so the different status below can
  // come from this flag only.
  curvature.flags |= VK_CST_CURVATURE;
  int id = 99;
  // The null record would be an error of its own; the status names the id, which shows that the
  // owner is looked up first. The output is cleared all the same.
  EXPECT_EQ(VK_add_pt_cst(4242, nullptr, &id), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(VK_add_pt_cst(cst, valid.get(), &id), VK_STATUS_WRONG_KIND);
  EXPECT_EQ(VK_add_pt_cst(surface, nullptr, &id), VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(VK_add_pt_cst(surface, valid.get(), nullptr), VK_STATUS_BAD_CST_DATA);
  id = 99;
  EXPECT_EQ(VK_add_pt_cst(surface, outside.get(), &id), VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(id, 0);
  EXPECT_EQ(VK_add_pt_cst(surface, curvature.get(), &id), VK_STATUS_NOT_APPLICABLE);
  EXPECT_EQ(VK_add_pt_cst(surface, valid.get(), &id), VK_STATUS_OK);
  // Ids are drawn in sequence, so the number right after cst proves that none of the refusals in
  // between used one up.
  EXPECT_EQ(id, cst + 1);  // refused records drew no id

  vk_kernel_stop();
  id = 99;
  // The missing kernel is reported ahead of the null record, and the id is still set to 0.
  EXPECT_EQ(VK_add_pt_cst(surface, nullptr, &id), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(id, 0);
}

TEST_F(SurfaceExportsTest, RemoveConstraintFindsOnlyConstraints) {
  const int surface = create();
  add_grid_points(surface);
  const int cst = add_point(surface, 1.0, 2.0);
  ASSERT_EQ(VK_generate_solution(surface), VK_STATUS_OK);
  // The id of a surface is registered, but this function answers "unknown" and not "wrong kind"
  // for anything that is no constraint.
  EXPECT_EQ(VK_remove_constraint(surface), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_remove_constraint(4242), VK_STATUS_UNKNOWN_ID);
  VK_BSURF_DATA_s out;
  // Still readable: the refused removals have not touched the solution.
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_OK);
  EXPECT_EQ(VK_remove_constraint(cst), VK_STATUS_OK);
  // The exported removal marks its surface for a new solve, unlike the class method when it is
  // called with false. Nine grid points remain, so the next solve succeeds.
  EXPECT_EQ(VK_get_bsurf(surface, &out), VK_STATUS_NO_SOLUTION);
  EXPECT_EQ(VK_remove_constraint(cst), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_generate_solution(surface), VK_STATUS_OK);

  vk_kernel_stop();
  // Without a kernel the answer is "unknown id" here, where the solve and read functions answer
  // "not initialised".
  EXPECT_EQ(VK_remove_constraint(cst), VK_STATUS_UNKNOWN_ID);
}

TEST_F(SurfaceExportsTest, UvOfAPointConstraintSurvivesTheStretch) {
  const int surface = create();
  add_grid_points(surface);
  const int cst = add_point(surface, 1.1, 2.3);
  double uv[2] = {-1.0, -1.0};
  EXPECT_EQ(VK_get_uv_from_point_cst(surface, uv), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(VK_get_uv_from_point_cst(cst, nullptr), VK_STATUS_BAD_CST_DATA);
  // The null output was refused for a valid id just above; with an unknown id the lookup answers
  // first.
  EXPECT_EQ(VK_get_uv_from_point_cst(4242, nullptr), VK_STATUS_UNKNOWN_ID);
  ASSERT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_OK);
  // Before any solve the parameters are returned exactly as given; after it they carry the
  // rounding of the stretch and its undoing.
  EXPECT_EQ(uv[0], 1.1);
  EXPECT_EQ(uv[1], 2.3);
  ASSERT_EQ(VK_generate_solution(surface), VK_STATUS_OK);
  ASSERT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_OK);
  EXPECT_NEAR(uv[0], 1.1, 2.0 * DBL_EPSILON * 1.1);
  EXPECT_NEAR(uv[1], 2.3, 2.0 * DBL_EPSILON * 2.3);

  // The test clears the active mark directly in the object. The id is still found, but the query
  // then answers "not available" instead of giving its parameters.
  static_cast<VK_CST_c*>(vk_kernel->find(vk_id_from_int(cst)))->active = 0;
  EXPECT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_NOT_AVAILABLE);

  vk_kernel_stop();
  EXPECT_EQ(VK_get_uv_from_point_cst(cst, uv), VK_STATUS_UNKNOWN_ID);
}

}  // namespace
