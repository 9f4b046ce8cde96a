// Point constraints through the shared library: the checks of the record
// and its terms in their order, the null pointers, and the lookups that
// tell a constraint id from a surface id.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <limits>

#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// NaN compares false with everything, itself included, so a range check that merely asks whether a
// value is too small or too large would let it through; the cases below make the library refuse it
// explicitly.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Written to out-ids before a call, to see that a failure writes 0.
constexpr int kUntouchedId = 99;
// A unit normal, direction and uv direction that pass every check.
constexpr Vec3 kUp{0, 0, 1};
constexpr Vec2 kAlongU{1, 0};

// Only the target is passed to term, so the weight and uv direction are its defaults. The tests
// rely on the result being accepted as it stands and then spoil one thing at a time.
PointConstraint position_at(double u, double v, const Vec3& target) {
  PointConstraint p{u, v};
  p.term(VK_CST_POSITION, target);
  return p;
}

// A plain bicubic surface over [0, 1]^2 (4 x 4 control points) in a
// started kernel.
class PointConstraintExports : public ::testing::Test {
 protected:
  // The stop before the start clears a kernel that an earlier test in the same process left
  // running, so ids begin afresh. Its status is ignored because there may be nothing to stop. A
  // failed ASSERT here makes gtest skip the test body.
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    definition_ = bicubic_patch().record();
    ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf(&definition_, nullptr, &surface_));
  }
  void TearDown() override { VK_terminate_kernel(); }

  // Returns the new id, which rules out ASSERT, since gtest allows that only in functions
  // returning void. A failed add is therefore reported and the test carries on with whatever id
  // holds.
  int add(const PointConstraint& constraint) {
    const VK_PT_CST_DATA_s record = constraint.record();
    int id = 0;
    EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface_, &record, &id));
    return id;
  }

  VK_BSURF_DATA_s definition_{};
  int surface_ = 0;
};

// Adds nothing to the fixture; it gives the validation tests a suite name of their own, so they
// can be filtered apart from the lookup tests.
class PointConstraintExportsValidation : public PointConstraintExports {};

// Each case changes a valid position constraint at the centre.  A refused
// record leaves out_id 0 and uses no id: the accepted ones count on from the
// surface's id.
TEST_F(PointConstraintExportsValidation, RecordsAndTermsAreCheckedInOrder) {
  // The change is applied to a fresh valid constraint, so a case need only state what differs from
  // it.
  struct Case {
    const char* name;
    std::function<void(PointConstraint&)> change;
    int expected;
  };
  // Several cases come in pairs around a limit. The uv direction (0.6, 0.8) has squared length
  // 0.36 + 0.64 = 1 and passes, while (0.6, 0.81) gives 1.0161 and is refused. Weight 1e-4 is
  // accepted and 9.9e-5 is not, so the lower limit is inclusive. The last knot itself is in range,
  // but 1e-9 beyond it is not.
  const Case cases[] = {
      {"position at the last knots", [](PointConstraint& p) { p.u = p.v = 1; }, VK_STATUS_OK},
      {"u past the last knot", [](PointConstraint& p) { p.u = 1 + 1e-9; },
       VK_STATUS_BAD_CST_DATA},
      {"v before the first knot", [](PointConstraint& p) { p.v = -1e-9; },
       VK_STATUS_BAD_CST_DATA},
      {"first derivative without its term",
       [](PointConstraint& p) { p.flags |= VK_CST_D1; }, VK_STATUS_BAD_CST_DATA},
      {"first derivative along a unit uv direction",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 1.0, {0.6, 0.8}); }, VK_STATUS_OK},
      {"first derivative along the uv direction (0.6, 0.81)",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 1.0, {0.6, 0.81}); },
       VK_STATUS_NOT_UNIT},
      {"normal ignores the uv direction",
       [](PointConstraint& p) { p.term(VK_CST_NORMAL, kUp, 1.0, {5, 5}); }, VK_STATUS_OK},
      {"normal of length 1.1",
       [](PointConstraint& p) { p.term(VK_CST_NORMAL, {0, 0, 1.1}); }, VK_STATUS_NOT_UNIT},
      {"direction of length 2",
       [](PointConstraint& p) { p.term(VK_CST_D1_DIRECTION, {0, 0, 2}, 1.0, kAlongU); },
       VK_STATUS_NOT_UNIT},
      {"curvature with valid terms",
       [](PointConstraint& p) { p.flags |= VK_CST_CURVATURE; }, VK_STATUS_NOT_APPLICABLE},
      {"curvature after an invalid term",
       [](PointConstraint& p) {
         // Two faults at once show the order: the bad weight is reported rather than the curvature
         // flag, so the terms are checked before curvature is turned down.
         p.flags |= VK_CST_CURVATURE;
         p.term_of(VK_CST_POSITION).weight = 2;
       },
       VK_STATUS_BAD_CST_DATA},
      {"weight 1e-4", [](PointConstraint& p) { p.term_of(VK_CST_POSITION).weight = 1e-4; },
       VK_STATUS_OK},
      {"weight 9.9e-5", [](PointConstraint& p) { p.term_of(VK_CST_POSITION).weight = 9.9e-5; },
       VK_STATUS_BAD_CST_DATA},
      {"disabled term", [](PointConstraint& p) { p.term_of(VK_CST_POSITION).enabled = 0; },
       VK_STATUS_BAD_CST_DATA},
      {"bits above 0x100 are ignored", [](PointConstraint& p) { p.flags |= VK_CST_TANGENT; },
       VK_STATUS_OK},
      {"first derivative alone",
       [](PointConstraint& p) {
         // Starting over from an empty constraint drops the position term, which shows that a
         // first derivative is accepted without a position.
         p = PointConstraint{0.5, 0.5};
         p.term(VK_CST_D1, {1, 2, 3}, 1.0, kAlongU);
       },
       VK_STATUS_OK},
      {"u not a number", [](PointConstraint& p) { p.u = kNaN; }, VK_STATUS_BAD_CST_DATA},
      {"weight not a number",
       [](PointConstraint& p) { p.term_of(VK_CST_POSITION).weight = kNaN; },
       VK_STATUS_BAD_CST_DATA},
      {"target not a number",
       [](PointConstraint& p) { p.term_of(VK_CST_POSITION).target[1] = kNaN; },
       VK_STATUS_BAD_CST_DATA},
  };
  // Surfaces and constraints draw from one id sequence, so the first accepted constraint follows
  // the surface directly.
  int next_id = surface_ + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PointConstraint constraint = position_at(0.5, 0.5, {1, 2, 3});
    c.change(constraint);
    const VK_PT_CST_DATA_s record = constraint.record();
    int id = kUntouchedId;
    EXPECT_EQ(c.expected, VK_add_pt_cst(surface_, &record, &id));
    // With surface_ at 1, the first case gets id 2, the next three are refused and write 0, and
    // the fifth gets id 3.
    EXPECT_EQ(c.expected == VK_STATUS_OK ? next_id : 0, id);
    if (c.expected == VK_STATUS_OK) ++next_id;
  }
}

// The owner is looked up before the record is read.
TEST_F(PointConstraintExportsValidation, NullRecordOrOutIdIsRefusedAfterLookup) {
  const PointConstraint constraint = position_at(0.5, 0.5, {1, 2, 3});
  const VK_PT_CST_DATA_s record = constraint.record();
  // Far above the few ids a test hands out, so it names nothing in the kernel.
  const int unknown = surface_ + 1000;
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_cst(surface_, nullptr, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_cst(surface_, &record, nullptr));
  id = kUntouchedId;
  // Both the owner and the record are wrong here. The unknown owner is the answer, and the out-id
  // is still set to 0.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_add_pt_cst(unknown, nullptr, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_add_pt_cst(unknown, &record, nullptr));
  // The id right after surface_ shows that none of the four refused calls took one, including the
  // call with a good record but nowhere to write the id.
  EXPECT_EQ(surface_ + 1, add(position_at(0.5, 0.5, {1, 2, 3})));
}

class PointConstraintExportsLookup : public PointConstraintExports {};

TEST_F(PointConstraintExportsLookup, ParametersReadBackBeforeSolve) {
  const int cst = add(position_at(0.25, 0.75, {1, 2, 3}));
  // An output left at NaN fails any equality check, so a call that returns OK without writing is
  // caught. The two parameters differ, so swapped values would show as well, and both are exact in
  // binary, which permits exact comparison.
  double uv[2] = {kNaN, kNaN};
  ASSERT_EQ(VK_STATUS_OK, VK_get_uv_from_point_cst(cst, uv));
  EXPECT_EQ(0.25, uv[0]);
  EXPECT_EQ(0.75, uv[1]);
}

// A point-constraint id is refused by every function that wants a surface,
// and the free functions leave it alone.
TEST_F(PointConstraintExportsLookup, ConstraintIdIsNotASurface) {
  const int cst = add(position_at(0.5, 0.5, {1, 2, 3}));
  // A valid constraint, so the refusal below can come only from the kind of the id.
  const PointConstraint other = position_at(0.2, 0.2, {0, 0, 0});
  const VK_PT_CST_DATA_s record = other.record();
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_pt_cst(cst, &record, &id));
  EXPECT_EQ(0, id);
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_bsurf(cst, &out));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_generate_solution(cst));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_reset_bsurf(cst, &definition_));

  VK_free_vsurf(cst);
  VK_free_v_object(cst);
  double uv[2] = {0, 0};
  // The constraint still answers, so neither free call released it. The surface also survives: it
  // reports a missing solution, not an unknown id.
  EXPECT_EQ(VK_STATUS_OK, VK_get_uv_from_point_cst(cst, uv));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
}

TEST_F(PointConstraintExportsLookup, SurfaceIdIsNotAConstraint) {
  double uv[2] = {0, 0};
  // The answer is not symmetric: a constraint id given as a surface is the wrong kind, but a
  // surface id given as a constraint is simply unknown.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(surface_));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(surface_, uv));
  VK_BSURF_DATA_s out{};
  // No solution, rather than unknown id, proves that the refused removal did not delete the
  // surface.
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
}

TEST_F(PointConstraintExportsLookup, UnknownIdsAnswerUnknown) {
  const int unknown = surface_ + 1000;
  const PointConstraint constraint = position_at(0.5, 0.5, {1, 2, 3});
  const VK_PT_CST_DATA_s record = constraint.record();
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_add_pt_cst(unknown, &record, &id));
  EXPECT_EQ(0, id);
  // The record is the one that created the surface, leaving the id as the reason for refusal.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_reset_bsurf(unknown, &definition_));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(unknown));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(unknown, &out));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(unknown));
  double uv[2] = {0, 0};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(unknown, uv));
}

TEST_F(PointConstraintExportsLookup, RemovedConstraintIsForgotten) {
  const int cst = add(position_at(0.5, 0.5, {1, 2, 3}));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(cst));
  // A second removal finds nothing, so the id is not kept as a removed entry that could be removed
  // again.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(cst));
  double uv[2] = {0, 0};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(cst, uv));
}

// The constraint is looked up before the output is checked.
TEST_F(PointConstraintExportsLookup, UvQueryRefusesNullOutAfterLookup) {
  const int cst = add(position_at(0.5, 0.5, {1, 2, 3}));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_get_uv_from_point_cst(cst, nullptr));
  // The id and the pointer are both bad in these two calls, and the id decides the answer; a
  // surface id counts as unknown here too.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(cst + 1000, nullptr));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(surface_, nullptr));
}

}  // namespace
