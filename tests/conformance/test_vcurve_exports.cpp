// Variational curves through the shared library: the definition checks of
// VK_create_vcurve, the point-constraint checks in their order, the state
// word seen through the solve and read-back functions, reproduction of a
// straight line, removal and freeing, and ids across a restart.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Both reach the kernel as knots, parameters and targets, and NaN also as a weight. NaN makes
// ordered comparisons false, so a range check written as "below low or above high" would let it
// through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Written to out-ids before a call, to see that a failure writes 0.
constexpr int kUntouchedId = 99;

// A curve definition without control points; the record points into it.
struct CurveDefinition {
  // The defaults satisfy the B-spline count rule that the multiplicities add up to count + degree
  // + 1: 4 + 1 + 4 = 9 = 5 + 3 + 1. A case that changes one of these fields has to adjust the
  // others, or it breaks this rule as well.
  int degree = 3;
  int count = 5;
  std::vector<double> knots{0, 1.5, 3};
  std::vector<std::int32_t> multiplicities{4, 1, 4};
  int dimension = 2;
  std::array<std::uint8_t, 2> reserved{0, 0};
  std::uint8_t rational = 0;
  const double* control_points = nullptr;
  // The two null flags hide a pointer while the vectors keep their contents, so distinct_count
  // still says 3 and the null pointer is the only thing wrong with the record.
  bool null_knots = false;
  bool null_multiplicities = false;

  // The record borrows pointers into knots and multiplicities, so one taken from a temporary would
  // dangle at the end of the statement. Deleting the rvalue overload turns that into a compile
  // error; callers keep the definition in a named variable that outlives the record.
  VK_BCURVE_DATA_s record() const&& = delete;
  VK_BCURVE_DATA_s record() const& {
    VK_BCURVE_DATA_s r{};
    r.degree = degree;
    r.count = count;
    // The length comes from knots alone. A case that changes the number of knots must resize
    // multiplicities with it, or the kernel would be told a wrong length for the second array.
    r.distinct_count = static_cast<std::int32_t>(knots.size());
    r.knots = null_knots ? nullptr : knots.data();
    r.multiplicities = null_multiplicities ? nullptr : multiplicities.data();
    r.reserved[0] = reserved[0];
    r.reserved[1] = reserved[1];
    r.rational = rational;
    r.dimension = dimension;
    r.control_points = control_points;
    return r;
  }
};

// The record of every check below: degree 3, five control points over
// [0, 3], dimension 2.
CurveDefinition curve_b() { return CurveDefinition{}; }

// A position constraint at t (the record's u) with a target.
PointConstraint position_at(double t, const Vec3& target, double weight = 1.0) {
  // The second parameter stays 0, since a curve has only t. The tests that need a faulty
  // constraint start from this one and then change it.
  PointConstraint p{t, 0.0};
  p.term(VK_CST_POSITION, target, weight);
  return p;
}

// Calls such as create_curve(curve_b()) are fine although record() refuses temporaries: the named
// parameter is an lvalue, and the temporary behind it lives until the call returns. Null weights
// are passed on as they are.
int create_curve(const CurveDefinition& definition, const VK_ENERGY_WEIGHTS_s* weights = nullptr) {
  const VK_BCURVE_DATA_s record = definition.record();
  int id = kUntouchedId;
  // A function that returns a value cannot use the fatal ASSERT macros, so a failed creation is
  // reported here and the test carries on with whatever id was written.
  EXPECT_EQ(VK_STATUS_OK, VK_create_vcurve(&record, weights, &id));
  return id;
}

// Curves and their constraints draw ids from one counter, so on a fresh kernel a curve gets 1 and
// its first constraint 2. Several tests compute expected ids from this.
int add(int owner, const PointConstraint& constraint) {
  const VK_PT_CST_DATA_s record = constraint.record();
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(owner, &record, &id));
  return id;
}

class VcurveExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stopping first makes the start below a real restart even if an earlier test left a kernel
    // running. The ids then count from 1, which tests comparing with literal ids rely on. The
    // status is ignored because there may be nothing to stop.
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  }
  void TearDown() override { VK_terminate_kernel(); }
};

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TEST_F(VcurveExports, CreateRefusesEveryFaultyDefinitionAsBadBspline) {
  // Each change is applied to a new copy of the standard definition, so the cases do not affect
  // one another and can be reordered.
  struct Case {
    const char* name;
    std::function<void(CurveDefinition&)> change;
  };
  // Static storage lets the captureless lambda below name the array. Ten values are five points of
  // dimension 2, the right amount for the record, so it is their presence that is refused and not
  // their number.
  static const double kPoints[10] = {0};
  const Case cases[] = {
      {"dimension 4", [](CurveDefinition& d) { d.dimension = 4; }},
      {"dimension 1", [](CurveDefinition& d) { d.dimension = 1; }},
      {"control points given", [](CurveDefinition& d) { d.control_points = kPoints; }},
      {"rational", [](CurveDefinition& d) { d.rational = 1; }},
      {"degree 8", [](CurveDefinition& d) {
         // The count rule is kept so that the degree is what fails: the multiplicities give 9 + 1
         // + 9 = 19, and count becomes 10, with 10 + 8 + 1 = 19.
         d.degree = 8;
         d.multiplicities = {9, 1, 9};
         d.count = 19 - 9;
       }},
      {"count 2", [](CurveDefinition& d) { d.count = 2; }},
      {"count 40001 with a matching sum", [](CurveDefinition& d) {
         // The sum balances here too, 4 + 39997 + 4 = 40005 = 40001 + 3 + 1, so a check of the sum
         // alone would not catch this definition.
         d.count = 40001;
         d.multiplicities = {4, 39997, 4};
       }},
      {"multiplicities one short of the sum", [](CurveDefinition& d) { d.multiplicities = {4, 1, 3}; }},
      {"multiplicities one past the sum", [](CurveDefinition& d) { d.multiplicities = {4, 2, 4}; }},
      {"first reserved byte set", [](CurveDefinition& d) { d.reserved[0] = 1; }},
      {"second reserved byte set", [](CurveDefinition& d) { d.reserved[1] = 1; }},
      {"multiplicities {9, -1, 1} with the right sum",
       [](CurveDefinition& d) { d.multiplicities = {9, -1, 1}; }},
      {"knots not ascending", [](CurveDefinition& d) { d.knots = {0, 3, 1.5}; }},
      {"knot not a number", [](CurveDefinition& d) { d.knots = {0, kNaN, 3}; }},
      {"infinite knot", [](CurveDefinition& d) { d.knots = {0, 1.5, kInf}; }},
      {"null knots", [](CurveDefinition& d) { d.null_knots = true; }},
      {"null multiplicities", [](CurveDefinition& d) { d.null_multiplicities = true; }},
      {"one distinct knot", [](CurveDefinition& d) {
         // A multiplicity of 9 still matches 5 + 3 + 1, but with a single knot value the domain
         // has no length.
         d.knots = {0};
         d.multiplicities = {9};
       }},
      {"degree 7 with three control points", [](CurveDefinition& d) {
         // The sum holds, 8 + 3 = 11 = 3 + 7 + 1, yet a degree 7 curve needs at least eight
         // control points.
         d.degree = 7;
         d.count = 3;
         d.knots = {0, 1};
         d.multiplicities = {8, 3};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CurveDefinition definition = curve_b();
    c.change(definition);
    // The record copies scalars and vector addresses, so it must be taken after the change;
    // assigning to a vector may move its storage.
    const VK_BCURVE_DATA_s record = definition.record();
    // Reset for each case, otherwise the 0 left by the previous refusal would hide a call that
    // never writes the id.
    int id = kUntouchedId;
    EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(&record, nullptr, &id));
    EXPECT_EQ(0, id);
  }
  // Nothing was created: the first curve takes the first id.
  EXPECT_EQ(1, create_curve(curve_b()));
}

// Shows the order of the checks by combining faults: each part is first wrong alone, then the
// definition and the weights are wrong together and the definition's status must win.
TEST_F(VcurveExports, CreateChecksWeightsAfterTheDefinition) {
  const CurveDefinition b = curve_b();
  const VK_BCURVE_DATA_s record = b.record();
  int id = kUntouchedId;
  // The three weights add up to 1.1, just over the limit of 1.
  const VK_ENERGY_WEIGHTS_s over_one{0.5, 0.5, 0.1, 0};
  EXPECT_EQ(VK_STATUS_BAD_ENERGY_WEIGHTS, VK_create_vcurve(&record, &over_one, &id));
  EXPECT_EQ(0, id);
  // These weights add up to 1, so the nonzero last field is the only fault, and it has a status of
  // its own.
  const VK_ENERGY_WEIGHTS_s reserved{0, 0.7, 0.3, 1};
  id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_BAD_SIZE, VK_create_vcurve(&record, &reserved, &id));
  EXPECT_EQ(0, id);
  CurveDefinition faulty = curve_b();
  faulty.dimension = 4;
  const VK_BCURVE_DATA_s faulty_record = faulty.record();
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(&faulty_record, &over_one, &id));
  id = kUntouchedId;
  // The refused calls before this one used up no id, so the first accepted curve still gets 1.
  // Null weights are a valid choice.
  EXPECT_EQ(VK_STATUS_OK, VK_create_vcurve(&record, nullptr, &id));
  EXPECT_EQ(1, id);
  // A sum of 0.2 + 0.5 + 0.3 = 1 is accepted, which together with the 1.1 above brackets the
  // limit.
  const VK_ENERGY_WEIGHTS_s valid{0.2, 0.5, 0.3, 0};
  EXPECT_EQ(VK_STATUS_OK, VK_create_vcurve(&record, &valid, &id));
  EXPECT_EQ(2, id);
}

// A null out-id is reported with the same status as a null record. The curve created at the end
// gets id 1, so the call that had nowhere to write its id did not use one up either.
TEST_F(VcurveExports, CreateRefusesNullRecordAndNullOutId) {
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(nullptr, nullptr, &id));
  EXPECT_EQ(0, id);
  const CurveDefinition b = curve_b();
  const VK_BCURVE_DATA_s record = b.record();
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(&record, nullptr, nullptr));
  EXPECT_EQ(1, create_curve(b));
}

// A plain TEST, because the fixture would start the kernel. It needs a separate suite name, as
// googletest does not allow TEST and TEST_F in one suite.
TEST(VcurveExportsWithoutKernel, DefinitionErrorsComeBeforeTheMissingKernel) {
  // Another test in the same process may have left a kernel running, so the stopped state is set
  // up here and not assumed.
  VK_terminate_kernel();
  const CurveDefinition b = curve_b();
  const VK_BCURVE_DATA_s record = b.record();
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_create_vcurve(&record, nullptr, &id));
  EXPECT_EQ(0, id);
  CurveDefinition faulty = curve_b();
  faulty.dimension = 4;
  const VK_BCURVE_DATA_s faulty_record = faulty.record();
  id = kUntouchedId;
  // The same stopped kernel now answers with the definition's fault, so the definition is checked
  // before the kernel's state.
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vcurve(&faulty_record, nullptr, &id));
  EXPECT_EQ(0, id);
  VK_BCURVE_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_get_bcurve(1, &out));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_generate_solution(1));
  const PointConstraint p = position_at(1, {0, 0, 0});
  const VK_PT_CST_DATA_s cst = p.record();
  id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_pt_cst(1, &cst, &id));
  EXPECT_EQ(0, id);
  // Removal differs from the calls above: without a kernel it reports an unknown id, not a missing
  // kernel. The free call after it has no status to check and only has to return.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(2));
  VK_free_v_object(1);
}

// ---------------------------------------------------------------------------
// Point constraints
// ---------------------------------------------------------------------------

TEST_F(VcurveExports, PointConstraintChecksRunInOrder) {
  // One curve serves the whole table and is never solved. Accepted constraints pile up on it,
  // which matters only for the ids they take.
  const int curve = create_curve(curve_b());
  struct Case {
    const char* name;
    std::function<void(PointConstraint&)> change;
    int expected;
  };
  // The domain ends are exact, with no tolerance: 3 and 0 are accepted, 3 + 0.5e-12 and -1e-300
  // are not. The weights bracket their range from both sides: 1e-4 and 1.5 pass, 5e-5 and 1.6
  // fail. Where a case carries two faults, the expected status tells which check runs first.
  const Case cases[] = {
      {"t just past the domain end", [](PointConstraint& p) { p.u = 3 + 0.5e-12; },
       VK_STATUS_BAD_CST_DATA},
      {"t at the domain end", [](PointConstraint& p) { p.u = 3; }, VK_STATUS_OK},
      {"t at the domain start", [](PointConstraint& p) { p.u = 0; }, VK_STATUS_OK},
      {"t just before the domain start", [](PointConstraint& p) { p.u = -1e-300; },
       VK_STATUS_BAD_CST_DATA},
      {"t not a number", [](PointConstraint& p) { p.u = kNaN; }, VK_STATUS_BAD_CST_DATA},
      {"t infinite", [](PointConstraint& p) { p.u = kInf; }, VK_STATUS_BAD_CST_DATA},
      {"position bit without its term",
       [](PointConstraint& p) { p = PointConstraint{1, 0}; p.flags = VK_CST_POSITION; },
       VK_STATUS_BAD_CST_DATA},
      {"first derivative of weight 1.5",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 1.5); }, VK_STATUS_OK},
      {"first derivative of weight 1.6",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 1.6); },
       VK_STATUS_BAD_CST_PARAMETER},
      {"first derivative of weight 5e-5",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 5e-5); },
       VK_STATUS_BAD_CST_PARAMETER},
      {"first derivative of weight 1e-4",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, 1e-4); }, VK_STATUS_OK},
      {"first derivative of weight NaN",
       [](PointConstraint& p) { p.term(VK_CST_D1, {1, 0, 0}, kNaN); },
       VK_STATUS_BAD_CST_PARAMETER},
      {"position weight 1.6", [](PointConstraint& p) { p.term_of(VK_CST_POSITION).weight = 1.6; },
       VK_STATUS_BAD_CST_PARAMETER},
      {"disabled term", [](PointConstraint& p) { p.term_of(VK_CST_POSITION).enabled = 0; },
       VK_STATUS_BAD_CST_DATA},
      {"weight checked before the enabled byte",
       [](PointConstraint& p) {
         // A disabled term alone gives VK_STATUS_BAD_CST_DATA, as in the case above. With a weight
         // of 2 added the status changes, so the weight is looked at first.
         p.term_of(VK_CST_POSITION).enabled = 0;
         p.term_of(VK_CST_POSITION).weight = 2;
       },
       VK_STATUS_BAD_CST_PARAMETER},
      {"target not a number",
       [](PointConstraint& p) { p.term_of(VK_CST_POSITION).target[1] = kNaN; },
       VK_STATUS_BAD_CST_DATA},
      {"infinite derivative target",
       [](PointConstraint& p) { p.term(VK_CST_D2, {kInf, 0, 0}, 1.0); }, VK_STATUS_BAD_CST_DATA},
      {"third target value unread on a planar curve",
       [](PointConstraint& p) { p.term_of(VK_CST_POSITION).target[2] = kNaN; }, VK_STATUS_OK},
      {"position and normal", [](PointConstraint& p) { p.term(VK_CST_NORMAL, {0, 0, 1}); },
       VK_STATUS_NOT_APPLICABLE},
      {"position bit without its term and normal",
       [](PointConstraint& p) {
         // Two faults again: a normal does not apply to a curve, and the position bit has no term
         // behind it. The missing term must be reported, so it is checked before applicability.
         p = PointConstraint{1, 0};
         p.term(VK_CST_NORMAL, {0, 0, 1});
         p.flags |= VK_CST_POSITION;
       },
       VK_STATUS_BAD_CST_DATA},
      {"curvature alone", [](PointConstraint& p) { p = PointConstraint{1, 0}; p.flags = VK_CST_CURVATURE; },
       VK_STATUS_NOT_APPLICABLE},
      {"first derivative direction",
       [](PointConstraint& p) { p.term(VK_CST_D1_DIRECTION, {1, 0, 0}); }, VK_STATUS_NOT_APPLICABLE},
      {"second derivative direction",
       [](PointConstraint& p) { p.term(VK_CST_D2_DIRECTION, {1, 0, 0}); }, VK_STATUS_NOT_APPLICABLE},
      {"third derivative direction",
       [](PointConstraint& p) { p.term(VK_CST_D3_DIRECTION, {1, 0, 0}); }, VK_STATUS_NOT_APPLICABLE},
      {"tangent bit is ignored", [](PointConstraint& p) { p.flags |= VK_CST_TANGENT; },
       VK_STATUS_OK},
      {"all four terms",
       [](PointConstraint& p) {
         // These three join the position term set by position_at. The zero target of the third
         // derivative is valid, as a derivative may vanish.
         p.term(VK_CST_D1, {1, 0, 0}).term(VK_CST_D2, {0, 1, 0}).term(VK_CST_D3, {0, 0, 0});
       },
       VK_STATUS_OK},
  };
  // Follows the id the kernel should hand out next. Refused calls must leave no gap, so it moves
  // on only after accepted cases.
  int next_id = curve + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base constraint is valid by itself: t = 1 lies inside [0, 3] and the weight is 1. The
    // third target value goes unread because the curve has dimension 2.
    PointConstraint constraint = position_at(1.0, {1, 2, 3});
    c.change(constraint);
    const VK_PT_CST_DATA_s record = constraint.record();
    int id = kUntouchedId;
    EXPECT_EQ(c.expected, VK_add_pt_cst(curve, &record, &id));
    EXPECT_EQ(c.expected == VK_STATUS_OK ? next_id : 0, id);
    // This follows the expected status, not the actual one. If the kernel accepts a case that
    // should fail, the ids of later accepted cases are off by one too; look at the first failure.
    if (c.expected == VK_STATUS_OK) ++next_id;
  }
}

// A null record on a known curve is bad data, but the same null record on an unknown owner gives
// the unknown id, which shows that the owner is looked up first. The last line proves that no
// refusal used up an id.
TEST_F(VcurveExports, NullRecordOrOutIdIsRefusedAfterLookup) {
  const int curve = create_curve(curve_b());
  const PointConstraint p = position_at(1, {0, 0, 0});
  const VK_PT_CST_DATA_s record = p.record();
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_cst(curve, nullptr, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_cst(curve, &record, nullptr));
  id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_add_pt_cst(curve + 100, nullptr, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(curve + 1, add(curve, p));
}

TEST_F(VcurveExports, CurveConstraintIdIsNeitherOwnerNorModel) {
  const int curve = create_curve(curve_b());
  const int cst = add(curve, position_at(1, {0, 0, 0}));
  // Valid in itself, at t = 2 inside the domain, so the refusal below can only come from the owner
  // id.
  const PointConstraint p = position_at(2, {1, 1, 0});
  const VK_PT_CST_DATA_s record = p.record();
  int id = kUntouchedId;
  // The id exists but names a constraint, hence the wrong kind and not an unknown id.
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_pt_cst(cst, &record, &id));
  EXPECT_EQ(0, id);
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_generate_solution(cst));
  VK_BCURVE_DATA_s out{};
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_bcurve(cst, &out));
  VK_free_v_object(cst);
  // Freeing ignored the constraint: removing it still works, once.
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(cst));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(cst));
  // The reverse mix-up is answered differently: a live curve's id passed to the removal call
  // counts as unknown, not as the wrong kind.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(curve));
}

// ---------------------------------------------------------------------------
// States
// ---------------------------------------------------------------------------

class VcurveExportsStates : public VcurveExports {
 protected:
  void SetUp() override {
    // The base must run first, since it restarts the kernel; a curve created before that would be
    // lost with the old one.
    VcurveExports::SetUp();
    curve_ = create_curve(curve_b());
  }
  int curve_ = 0;
};

// Walks one curve through its states: unsolvable with no or one constraint, solved with two,
// unsolved again after a removal, and unknown once freed. The order of the calls is the test, so
// steps cannot be moved independently.
TEST_F(VcurveExportsStates, OneConstraintCannotBeSolvedTwoCan) {
  VK_BCURVE_DATA_s out{};
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(curve_));
  const int first = add(curve_, position_at(0, {0, 0, 0}));
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(curve_));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bcurve(curve_, &out));
  add(curve_, position_at(3, {3, 1, 0}));
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(curve_));
  EXPECT_EQ(VK_STATUS_OK, VK_get_bcurve(curve_, &out));
  // Solving again with nothing changed must succeed and keep the solution readable.
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(curve_));
  EXPECT_EQ(VK_STATUS_OK, VK_get_bcurve(curve_, &out));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(first));
  // Removing a constraint withdraws the solution at once, before any new solve is tried.
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bcurve(curve_, &out));
  // One constraint left: the state stays 3.
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(curve_));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bcurve(curve_, &out));
  VK_free_v_object(curve_);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(curve_));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bcurve(curve_, &out));
}

TEST_F(VcurveExportsStates, AddedConstraintAsksForANewSolve) {
  add(curve_, position_at(0, {0, 0, 0}));
  add(curve_, position_at(3, {3, 0, 0}));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve_));
  // The first two constraints lie on y = 0, so the straight solution runs along it. This one asks
  // for height 1 at mid-domain, which the old solution cannot meet, so a stale result would be
  // noticed.
  add(curve_, position_at(1.5, {1.5, 1, 0}));
  VK_BCURVE_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bcurve(curve_, &out));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve_));
  // The solution has to be read again after the new solve. Points are packed two values each, so
  // the index 2 * 2 + 1 used below is the y of the third of five control points.
  ASSERT_EQ(VK_STATUS_OK, VK_get_bcurve(curve_, &out));
  // The middle point lifted the curve.
  EXPECT_GT(out.control_points[2 * 2 + 1], 0.1);
}

// The curve is never solved here, so the statuses also show an order: a wrong kind and a null
// out-record are both reported ahead of the missing solution.
TEST_F(VcurveExportsStates, SurfaceAndCurveGettersRefuseEachOther) {
  const VK_BSURF_DATA_s def = bicubic_patch().record();
  int surface = 0;
  ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf(&def, nullptr, &surface));
  VK_BSURF_DATA_s surface_out{};
  VK_BCURVE_DATA_s curve_out{};
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_bsurf(curve_, &surface_out));
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_bcurve(surface, &curve_out));
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_get_bcurve(curve_, nullptr));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bcurve(curve_ + 100, &curve_out));
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

// A straight line has no bending energy and meets every position term, so
// the curve reproduces it exactly: its control points are the line at the
// Greville abscissae of the knot vector.
TEST_F(VcurveExports, StraightLineIsReproduced) {
  // Multiplicities 5 + 2 + 5 = 12 match 7 + 4 + 1. The double inner knot at 1 and the uneven spans
  // make the expected abscissae unevenly spaced, so a mistake in the knot handling would show.
  CurveDefinition definition;
  definition.degree = 4;
  definition.count = 7;
  definition.knots = {0, 1, 4};
  definition.multiplicities = {5, 2, 5};
  definition.dimension = 3;
  const int curve = create_curve(definition);
  // The coordinates have different slopes and offsets, so swapped or mixed-up components cannot
  // pass unnoticed.
  const auto line = [](double t) { return Vec3{t, 1 - 2 * t, 0.5 * t + 3}; };
  for (double t : {0.0, 1.0, 4.0}) add(curve, position_at(t, line(t)));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
  VK_BCURVE_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bcurve(curve, &out));
  EXPECT_EQ(4, out.degree);
  EXPECT_EQ(7, out.count);
  EXPECT_EQ(3, out.distinct_count);
  EXPECT_EQ(3, out.dimension);
  EXPECT_EQ(0, out.rational);
  // Fatal checks, because the loop below reads through both pointers.
  ASSERT_NE(nullptr, out.knots);
  ASSERT_NE(nullptr, out.multiplicities);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(definition.knots[k], out.knots[k]);
    EXPECT_EQ(definition.multiplicities[k], out.multiplicities[k]);
  }
  // Each entry is the mean of four neighbouring knots, the degree, taken from 0 five times, 1
  // twice and 4 five times. The second is (0 + 0 + 0 + 1) / 4 = 0.25 and the fourth (0 + 1 + 1 +
  // 4) / 4 = 1.5.
  const double greville[7] = {0, 0.25, 0.5, 1.5, 2.5, 3.25, 4};
  ASSERT_NE(nullptr, out.control_points);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const Vec3 expected = line(greville[i]);
    // The system's condition number leaves about 1e-6 of the position
    // weight's scale; 1e-5 is what the layout promises.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[c], out.control_points[3 * i + c], 1e-5);
  }
}

TEST_F(VcurveExports, ReadBackPointersStayValidUntilTheCurveChanges) {
  const int curve = create_curve(curve_b());
  add(curve, position_at(0, {0, 0, 0}));
  add(curve, position_at(3, {3, 3, 0}));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
  VK_BCURVE_DATA_s first{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bcurve(curve, &first));
  // A copy of the ten values, five points of dimension 2, because first only borrows the kernel's
  // array and would show any change to it on both sides of the comparison.
  std::vector<double> net(first.control_points, first.control_points + 10);
  // Another curve solving does not touch this one's arrays.
  const int other = create_curve(curve_b());
  add(other, position_at(0, {5, 5, 0}));
  add(other, position_at(3, {9, 1, 0}));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(other));
  // Compared exactly: the array must not have been touched at all, so no tolerance applies.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(net[i], first.control_points[i]);
  VK_BCURVE_DATA_s again{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bcurve(curve, &again));
  // Reading an unchanged curve twice returns the same addresses, so a second read does not
  // invalidate pointers from the first.
  EXPECT_EQ(first.control_points, again.control_points);
  EXPECT_EQ(first.knots, again.knots);
}

// ---------------------------------------------------------------------------
// Lifetime
// ---------------------------------------------------------------------------

TEST_F(VcurveExports, FreeingACurveTakesItsConstraints) {
  const int curve = create_curve(curve_b());
  const int a = add(curve, position_at(0, {0, 0, 0}));
  const int b = add(curve, position_at(3, {1, 0, 0}));
  VK_free_v_object(curve);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(a));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(b));
  // Freeing an id that is already gone, through either function, must be harmless and must not
  // disturb the id counter checked below.
  VK_free_v_object(curve);
  VK_free_vsurf(curve);
  // Ids are not reused.
  EXPECT_EQ(b + 1, create_curve(curve_b()));
}

// The surface's free function accepts a curve id as well, and the curve is really gone afterwards,
// not merely ignored.
TEST_F(VcurveExports, FreeVsurfAlsoFreesCurves) {
  const int curve = create_curve(curve_b());
  VK_free_vsurf(curve);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(curve));
}

// The kernel stop frees what the caller left; a restart counts ids from 1
// again and knows none of the old ones.
TEST_F(VcurveExports, CurvesLeftAtStopAreFreedAndForgotten) {
  // Collects ids 1 to 8: each of the two curves takes one id for itself and three for its
  // constraints.
  std::vector<int> old_ids;
  for (double c : {0.0, 1.0}) {
    const int curve = create_curve(curve_b());
    old_ids.push_back(curve);
    old_ids.push_back(add(curve, position_at(0, {0, c, 0})));
    old_ids.push_back(add(curve, position_at(3, {3, c, 0})));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
    // Adding after a solve and then solving again leaves each curve at the stop with a replaced
    // solution, not just a first one.
    old_ids.push_back(add(curve, position_at(1.5, {1.5, c + 1.0, 0})));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
  }
  // The stop must succeed with both curves still alive; callers need not free them first.
  ASSERT_EQ(VK_STATUS_OK, VK_terminate_kernel());
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  EXPECT_EQ(1, create_curve(curve_b()));
  for (int id : old_ids) {
    // Id 1 now names the curve created just above, so it is known again. The old ids 2 to 8 have
    // no new holder and must all be unknown.
    if (id == 1) continue;
    SCOPED_TRACE(id);
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(id));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(id));
  }
}

}  // namespace
