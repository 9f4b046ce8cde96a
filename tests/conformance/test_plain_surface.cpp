// The plain variational surface as a caller of the shared library sees it:
// affine maps reproduced at the Greville points by uncoupled and coupled
// constraint sets, a failed solve remembered until an edit, constraint sets
// too small or degenerate, the checks of the creation records, the answers
// without a kernel, and ids across freeing, stop and start.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

// Drives the plain surface through the kernel's C calls: create it from a definition, add point
// constraints, solve, then read knots and control net back. Where a net is compared, its
// constraints come from a known affine map, so the expected points can be computed by hand. The
// helpers turn test definitions into the records the calls take and return ids, which link one
// call to the next. Kernel state is shared by the whole process, so the fixtures stop the kernel
// before and after a test; expected ids such as 1 rest on that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Knots and parameters come back through the domain scaling that every solve
// applies and undoes: a few ulps of rounding.
constexpr double kScaledTol = 1e-12;
// An affine map lies in the spline space and has no fairness energy, so the
// solve reproduces it; what is left is the conditioning of the system.
constexpr double kNetTol = 1e-6;
// Written to out-ids before a call, to see that a failure writes 0.
constexpr int kUntouchedId = 99;

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Bicubic over [0, 1]^2: one Bezier patch of 4 x 4 control points.

// T(u, v) = origin + u su + v sv.
struct AffineMap {
  // su and sv are the partial derivatives of the map, the same at every (u, v), and its
  // derivatives of second and higher order are zero. The coupled test builds its direction, normal
  // and vanishing-derivative conditions on that.
  Vec3 origin;
  Vec3 su;
  Vec3 sv;

  // Parameters are not limited to [0, 1]; the coupled test evaluates at (2, 1) and (0, -1). With
  // origin (0, 0, 1), su (2, 0, 0.5) and sv (0, 3, -0.25), the parameters (0.4, 0.2) give (0.8,
  // 0.6, 1.15).
  Vec3 operator()(double u, double v) const {
    Vec3 p;
    for (int c = 0; c < 3; ++c) p[c] = origin[c] + u * su[c] + v * sv[c];
    return p;
  }
};

// The target is the map's own value at (u, v), so constraints built here from one map can all be
// met at once. term() changes p in place, which is why its result can be dropped.
PointConstraint position_on(const AffineMap& map, double u, double v) {
  PointConstraint p{u, v};
  p.term(VK_CST_POSITION, map(u, v));
  return p;
}

// Needs a nonzero vector: a zero length would divide 0 by 0 and fill the target with NaN.
Vec3 unit(const Vec3& a) {
  const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
  return {a[0] / length, a[1] / length, a[2] / length};
}

// The argument order sets the sign: su (3, 1, 0.25) and sv (-1, 2, 0.75) give (0.25, -2.5, 7), and
// swapping them would turn the normal round.
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

int create_surface(const Definition& def, const VK_ENERGY_WEIGHTS_s* weights = nullptr) {
  const VK_BSURF_DATA_s record = def.record();
  int id = 0;
  // EXPECT and not ASSERT, because a fatal assertion needs a function returning void and this one
  // has to return the id. After a refused creation the test goes on with id 0, so later failures
  // may only follow from the one reported here.
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, weights, &id));
  return id;
}

int add_constraint(int surface, const PointConstraint& constraint) {
  const VK_PT_CST_DATA_s record = constraint.record();
  int id = 0;
  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface, &record, &id));
  return id;
}

// Ids come back in the order of the constraints, so ids[k] belongs to constraints[k]; the
// parameter read-back test relies on this pairing.
std::vector<int> add_constraints(int surface, const std::vector<PointConstraint>& constraints) {
  std::vector<int> ids;
  for (const PointConstraint& c : constraints) ids.push_back(add_constraint(surface, c));
  return ids;
}

// Covers both directions with one loop by pairing each u field with its v counterpart. Knots are
// compared within kScaledTol, degrees, counts and multiplicities exactly.
void expect_knots_read_back(const VK_BSURF_DATA_s& out, const Definition& def) {
  const KnotDirection* directions[2] = {&def.u, &def.v};
  const int degrees[2] = {out.u_degree, out.v_degree};
  const int counts[2] = {out.u_count, out.v_count};
  const int distinct[2] = {out.u_distinct_count, out.v_distinct_count};
  const double* knots[2] = {out.u_knots, out.v_knots};
  const int32_t* multiplicities[2] = {out.u_multiplicities, out.v_multiplicities};
  for (int d = 0; d < 2; ++d) {
    SCOPED_TRACE(d == 0 ? "u" : "v");
    const KnotDirection& expected = *directions[d];
    EXPECT_EQ(expected.degree, degrees[d]);
    EXPECT_EQ(expected.count(), counts[d]);
    // Keeps the loop below from indexing past the expected lists when the lengths differ. A fatal
    // failure leaves this helper only; the calling test carries on to the net comparison, which
    // therefore makes its own null check on control_points.
    ASSERT_EQ(static_cast<int>(expected.knots.size()), distinct[d]);
    for (int k = 0; k < distinct[d]; ++k) {
      EXPECT_NEAR(expected.knots[k], knots[d][k], kScaledTol) << "knot " << k;
      EXPECT_EQ(expected.multiplicities[k], multiplicities[d][k]) << "multiplicity " << k;
    }
  }
  // Three coordinates per point and no rational weights: the stride of 3 in expect_net_on_map
  // depends on both.
  EXPECT_EQ(3, out.dimension);
  EXPECT_EQ(0, out.rational);
  ASSERT_NE(nullptr, out.control_points);
}

// Control point (i, j) at offset (i v_count + j) 3 equals map(xi_i, eta_j):
// the affine map's B-spline coefficients are its values at the Greville
// abscissae.
void expect_net_on_map(const VK_BSURF_DATA_s& out, const AffineMap& map,
                       const std::vector<double>& xi, const std::vector<double>& eta) {
  // The abscissae also state the expected size. Leaving here on a mismatch keeps xi[i] and eta[j]
  // within their vectors.
  ASSERT_EQ(static_cast<int>(xi.size()), out.u_count);
  ASSERT_EQ(static_cast<int>(eta.size()), out.v_count);
  ASSERT_NE(nullptr, out.control_points);
  for (int i = 0; i < out.u_count; ++i) {
    for (int j = 0; j < out.v_count; ++j) {
      const Vec3 expected = map(xi[i], eta[j]);
      // v runs fastest: in a 5 x 5 net, point (2, 3) starts at (2 * 5 + 3) * 3 = 39.
      const double* point = out.control_points + (i * out.v_count + j) * 3;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], point[c], kNetTol) << "point (" << i << ", " << j << ")[" << c
                                                    << "]";
    }
  }
}

// Gives each test a fresh kernel. Stopping first drops whatever an earlier test left alive and
// lets ids count from 1 again; if the start then fails, the fatal assertion in SetUp makes
// GoogleTest skip the test body.
class KernelStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  }
  void TearDown() override { VK_terminate_kernel(); }
};

// ---------------------------------------------------------------------------
// Solutions
// ---------------------------------------------------------------------------

class PlainSurfaceApiSolution : public KernelStarted {
 protected:
  // Bicubic with an interior knot in each direction: 5 x 5 control points.
  const Definition uncoupled_def_{{3, {0, 0.2, 1}, {4, 1, 4}}, {3, {0, 0.6, 1}, {4, 1, 4}}};
  const AffineMap uncoupled_map_{{0, 0, 1}, {2, 0, 0.5}, {0, 3, -0.25}};
  // Each Greville abscissa is the mean of three consecutive knots, three being the degree. The u
  // knots 0, 0, 0, 0, 0.2, 1, 1, 1, 1 give (0 + 0 + 0.2) / 3 = 1/15, (0 + 0.2 + 1) / 3 = 0.4 and
  // (0.2 + 1 + 1) / 3 = 11/15 between the ends. These lists must be worked out again if
  // uncoupled_def_ changes.
  const std::vector<double> uncoupled_xi_{0, 1.0 / 15, 0.4, 11.0 / 15, 1};
  const std::vector<double> uncoupled_eta_{0, 0.2, 8.0 / 15, 13.0 / 15, 1};

  // Nine positions on the map, a 3 x 3 grid spread over the domain.
  std::vector<PointConstraint> uncoupled_grid() const {
    // Nine positions cannot fix 25 control points by themselves. The fairness energy settles the
    // rest, and since it vanishes on the affine map, the map is the solution to expect.
    std::vector<PointConstraint> grid;
    for (const double u : {0.1, 0.5, 0.9})
      for (const double v : {0.15, 0.5, 0.85}) grid.push_back(position_on(uncoupled_map_, u, v));
    return grid;
  }
};

TEST_F(PlainSurfaceApiSolution, AffineMapIsReproducedAtGrevillePoints) {
  const int surface = create_surface(uncoupled_def_);
  VK_BSURF_DATA_s out{};
  // Asked before the first solve, to pin that an unsolved surface answers with a status of its
  // own.
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  add_constraints(surface, uncoupled_grid());

  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  expect_knots_read_back(out, uncoupled_def_);
  expect_net_on_map(out, uncoupled_map_, uncoupled_xi_, uncoupled_eta_);
}

TEST_F(PlainSurfaceApiSolution, ConstraintParametersReadBackAfterSolve) {
  const int surface = create_surface(uncoupled_def_);
  const std::vector<PointConstraint> grid = uncoupled_grid();
  const std::vector<int> ids = add_constraints(surface, grid);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  for (std::size_t k = 0; k < ids.size(); ++k) {
    // A NaN fails EXPECT_NEAR, so a coordinate the call left unwritten would show up.
    double uv[2] = {kNaN, kNaN};
    ASSERT_EQ(VK_STATUS_OK, VK_get_uv_from_point_cst(ids[k], uv));
    EXPECT_NEAR(grid[k].u, uv[0], kScaledTol) << "constraint " << k;
    EXPECT_NEAR(grid[k].v, uv[1], kScaledTol) << "constraint " << k;
  }
}

TEST_F(PlainSurfaceApiSolution, ExplicitDefaultWeightsGiveBitwiseIdenticalNet) {
  // Passing null for the weights has to mean exactly these values, which is what the comparison
  // below establishes.
  const VK_ENERGY_WEIGHTS_s defaults{0.0, 0.7, 0.3, 0};
  const int implicit_surface = create_surface(uncoupled_def_, nullptr);
  const int explicit_surface = create_surface(uncoupled_def_, &defaults);
  add_constraints(implicit_surface, uncoupled_grid());
  add_constraints(explicit_surface, uncoupled_grid());
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(implicit_surface));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(explicit_surface));

  VK_BSURF_DATA_s implicit_out{}, explicit_out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(implicit_surface, &implicit_out));
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(explicit_surface, &explicit_out));
  // Must come before memcmp, which reads 25 * 3 = 75 doubles from each net and would run past the
  // end of a smaller one.
  ASSERT_EQ(25, implicit_out.u_count * implicit_out.v_count);
  ASSERT_EQ(25, explicit_out.u_count * explicit_out.v_count);
  // Stricter than a tolerance: a difference in the last bit, or a zero of the other sign, fails.
  // Both surfaces have to pass through the same arithmetic in the same order, hence the identical
  // grids.
  EXPECT_EQ(0, std::memcmp(implicit_out.control_points, explicit_out.control_points,
                           25 * 3 * sizeof(double)));
}

TEST_F(PlainSurfaceApiSolution, NewConstraintWithdrawsTheSolution) {
  const int surface = create_surface(uncoupled_def_);
  add_constraints(surface, uncoupled_grid());
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));

  // The new position lies on the same map, so solving again would lead to the same net. The
  // solution is withdrawn because the constraint set changed, whether or not the result would.
  add_constraint(surface, position_on(uncoupled_map_, 0.3, 0.3));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
}

// Two positions, derivative directions, a normal, a vanishing second
// derivative and a third-derivative direction: every condition holds for
// the affine map, and the direction and normal terms tie x, y and z.
TEST_F(PlainSurfaceApiSolution, CoupledConditionsReproduceAffineMap) {
  // Degrees and domains differ between the directions, [0, 2] against [-1, 1], so swapping u and v
  // or scaling a domain wrongly would move the net. The double knot at -0.2 adds to the count: 4 +
  // 2 + 4 - 3 - 1 = 6 points in v, and 5 + 1 + 5 - 4 - 1 = 6 in u.
  const Definition def{{4, {0, 0.7, 2}, {5, 1, 5}}, {3, {-1, -0.2, 1}, {4, 2, 4}}};
  const AffineMap map{{1, 2, -0.5}, {3, 1, 0.25}, {-1, 2, 0.75}};
  const Vec3 normal = unit(cross(map.su, map.sv));
  const int surface = create_surface(def);

  std::vector<PointConstraint> conditions;
  // Two opposite corners of the domain fix where the surface lies; the conditions after them speak
  // only of derivatives and the normal.
  conditions.push_back(position_on(map, 0, -1));
  conditions.push_back(position_on(map, 2, 1));
  // The closing pair is the parameter direction of the derivative: {1, 0} goes with su here and
  // {0, 1} with sv below.
  conditions.push_back(PointConstraint{0.5, 0.3}.term(VK_CST_D1_DIRECTION, unit(map.su), 1.0,
                                                       {1, 0}));
  conditions.push_back(PointConstraint{1.5, -0.5}.term(VK_CST_D1_DIRECTION, unit(map.sv), 0.8,
                                                        {0, 1}));
  conditions.push_back(PointConstraint{1, 0}.term(VK_CST_NORMAL, normal));
  conditions.push_back(PointConstraint{0.3, 0.9}.term(VK_CST_D2, {0, 0, 0}, 0.7, {0.6, 0.8}));
  // The map's third derivative is zero and so has no component across any direction; (1, 1, 1) is
  // an arbitrary choice that the map still satisfies.
  conditions.push_back(
      PointConstraint{1.8, -0.9}.term(VK_CST_D3_DIRECTION, unit({1, 1, 1}), 1.0, {0.8, -0.6}));
  add_constraints(surface, conditions);

  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  expect_knots_read_back(out, def);
  // Means of four knots in u, such as (0 + 0 + 0 + 0.7) / 4 = 0.175, and of three in v, where the
  // double knot counts twice: (-1 - 0.2 - 0.2) / 3 = -7/15.
  expect_net_on_map(out, map, {0, 0.175, 0.675, 1.175, 1.675, 2},
                    {-1, -11.0 / 15, -7.0 / 15, 0.2, 0.6, 1});
}

// A solve that fails on a constraint outside the new knots is remembered:
// the next call answers 3 without solving, until removing the constraint
// raises the surface to be solved again.
TEST_F(PlainSurfaceApiSolution, ConstraintOutsideNewKnotsFailsUntilRemoved) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  const int surface = create_surface(bicubic_patch());
  // These four stay within [0, 0.5] in both directions, so they remain solvable on the smaller
  // domain set below. The constraint at 0.8 is the one that does not, although the first solve
  // over [0, 1] accepts it.
  add_constraints(surface, {position_on(map, 0.1, 0.1), position_on(map, 0.4, 0.1),
                            position_on(map, 0.1, 0.4), position_on(map, 0.45, 0.45)});
  const int outside = add_constraint(surface, position_on(map, 0.8, 0.8));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));

  const Definition half{{3, {0, 0.5}, {4, 4}}, {3, {0, 0.5}, {4, 4}}};
  const VK_BSURF_DATA_s half_record = half.record();
  ASSERT_EQ(VK_STATUS_OK, VK_reset_bsurf(surface, &half_record));
  VK_BSURF_DATA_s out{};
  // Replacing the definition withdraws the solution but keeps the constraints, which is how the
  // one at 0.8 comes to lie outside the knots.
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));

  double uv[2] = {kNaN, kNaN};
  // The failed solve leaves the constraint as it was entered: 0.8 comes back neither clamped to
  // 0.5 nor in scaled units.
  ASSERT_EQ(VK_STATUS_OK, VK_get_uv_from_point_cst(outside, uv));
  EXPECT_NEAR(0.8, uv[0], kScaledTol);
  EXPECT_NEAR(0.8, uv[1], kScaledTol);

  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(outside));
  // The first removal already forgot the id, so a repeat is refused and not silently accepted.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(outside));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  expect_knots_read_back(out, half);
  // Knots 0 and 0.5, four times each, give (0 + 0 + 0.5) / 3 = 1/6 and (0 + 0.5 + 0.5) / 3 = 1/3.
  // The map itself is not rescaled; the net covers a smaller piece of the same plane.
  const std::vector<double> greville{0, 1.0 / 6, 1.0 / 3, 0.5};
  expect_net_on_map(out, map, greville, greville);
}

TEST_F(PlainSurfaceApiSolution, TwoConstraintsAreTooFew) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  const int surface = create_surface(bicubic_patch());
  add_constraints(surface, {position_on(map, 0.2, 0.5), position_on(map, 0.8, 0.5)});
  // Here the first failure and the repeat give the same status, unlike a constraint outside the
  // knots, where the first call names the cause and the next reports only that the solve failed.
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
}

TEST_F(PlainSurfaceApiSolution, ParametersOnOneLineSpanNoAreaUntilOneLeavesIt) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  const int surface = create_surface(bicubic_patch());
  // Three constraints are enough in number, but all have v = 0.5, so their parameters lie on one
  // line. That gets a different status from having too few.
  add_constraints(surface, {position_on(map, 0.2, 0.5), position_on(map, 0.8, 0.5),
                            position_on(map, 0.5, 0.5)});
  EXPECT_EQ(VK_STATUS_NOT_AVAILABLE, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));

  // At v = 0.9 this one leaves the line. It also shows that the earlier failure does not stick
  // once the set has been edited.
  add_constraint(surface, position_on(map, 0.5, 0.9));
  EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
}

TEST_F(PlainSurfaceApiSolution, TargetsAtOnePointSpanNoArea) {
  const int surface = create_surface(bicubic_patch());
  // The counterpart of the previous test: these parameters do span a triangle, of area (0.6 * 0.7
  // - 0.2 * 0.1) / 2 = 0.2, but the targets coincide. Spread is needed in space as well as in the
  // parameters.
  for (const Vec2& uv : {Vec2{0.2, 0.2}, Vec2{0.8, 0.3}, Vec2{0.4, 0.9}}) {
    PointConstraint p{uv[0], uv[1]};
    add_constraint(surface, p.term(VK_CST_POSITION, {1, 2, 3}));
  }
  EXPECT_EQ(VK_STATUS_NOT_AVAILABLE, VK_generate_solution(surface));
}

// ---------------------------------------------------------------------------
// Creation records and null pointers
// ---------------------------------------------------------------------------

class PlainSurfaceApiRecords : public KernelStarted {};

// Every refused creation leaves out_id 0 and uses no id: the successful
// creations count 1, 2, 3 ... whatever failed between them.
TEST_F(PlainSurfaceApiRecords, CreationChecksDefinitionThenWeights) {
  const Definition& good = bicubic_patch();
  // Multiplicities of 9 suit a degree of 8 at both ends, so the degree itself is what gets this
  // definition refused.
  const Definition degree_8{{8, {0, 1}, {9, 9}}, {3, {0, 1}, {4, 4}}};
  // 9 + -1 = 8 is the same total as 4 + 4, so a check of the sum alone would let this through;
  // each multiplicity has to be looked at.
  const Definition negative_multiplicity{{3, {0, 1}, {9, -1}}, {3, {0, 1}, {4, 4}}};
  const VK_ENERGY_WEIGHTS_s sums_to_one{0.1, 0.5, 0.4, 0};
  const VK_ENERGY_WEIGHTS_s sums_above_one{0.5, 0.5, 0.1, 0};
  // Sums to 1, so the refusal can only come from the sign.
  const VK_ENERGY_WEIGHTS_s negative{-0.1, 0.6, 0.5, 0};
  // Wrong in two ways, a sum of 1.1 and a nonzero last field. The status expected below tells
  // which check runs first.
  const VK_ENERGY_WEIGHTS_s reserved_set{0.5, 0.5, 0.1, 1};
  const VK_ENERGY_WEIGHTS_s not_a_number{kNaN, 0.7, 0.3, 0};
  struct Case {
    const char* name;
    const Definition* def;
    const VK_ENERGY_WEIGHTS_s* weights;
    int expected;
  };
  const Case cases[] = {
      {"default weights", &good, nullptr, VK_STATUS_OK},
      {"weights 0.1, 0.5, 0.4", &good, &sums_to_one, VK_STATUS_OK},
      {"weights summing to 1.1", &good, &sums_above_one, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"negative weight", &good, &negative, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"reserved byte before the sum", &good, &reserved_set, VK_STATUS_BAD_SIZE},
      {"NaN weight", &good, &not_a_number, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"degree 8", &degree_8, nullptr, VK_STATUS_BAD_BSPLINE},
      {"degree 8 before the weights", &degree_8, &reserved_set, VK_STATUS_BAD_BSPLINE},
      {"multiplicities 9 and -1 summing right", &negative_multiplicity, nullptr,
       VK_STATUS_BAD_BSPLINE},
      {"null definition", nullptr, nullptr, VK_STATUS_BAD_BSPLINE},
      {"default weights again", &good, nullptr, VK_STATUS_OK},
  };
  // Advances on success only. Three of the cases succeed, so the last one must receive id 3; an id
  // spent on any refused case would break the count.
  int next_id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VK_BSURF_DATA_s record{};
    if (c.def != nullptr) record = c.def->record();
    // Starts from a value that is neither 0 nor an expected id, so both a missing write and a
    // missing reset are noticed.
    int id = kUntouchedId;
    EXPECT_EQ(c.expected, VK_create_vsurf(c.def != nullptr ? &record : nullptr, c.weights, &id));
    EXPECT_EQ(c.expected == VK_STATUS_OK ? next_id : 0, id);
    if (c.expected == VK_STATUS_OK) ++next_id;
  }
}

TEST_F(PlainSurfaceApiRecords, CreationRefusesNullOutIdAndUsesNoId) {
  const Definition& def = bicubic_patch();
  const VK_BSURF_DATA_s record = def.record();
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_create_vsurf(&record, nullptr, nullptr));
  int id = 0;
  // Receiving 1 here shows that the refused call above did not consume an id.
  ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, nullptr, &id));
  EXPECT_EQ(1, id);
}

// The definition is checked before the id is looked up.
TEST_F(PlainSurfaceApiRecords, ResetChecksDefinitionBeforeId) {
  const Definition bad_def{{3, {0, 1}, {9, -1}}, {3, {0, 1}, {4, 4}}};
  const VK_BSURF_DATA_s bad = bad_def.record();
  const Definition& good_def = bicubic_patch();
  const VK_BSURF_DATA_s good = good_def.record();
  const int surface = create_surface(good_def);
  // Only one surface has been created since the kernel started, so this id belongs to nothing.
  const int unknown = surface + 1000;
  struct Case {
    const char* name;
    int id;
    const VK_BSURF_DATA_s* def;
    int expected;
  };
  // The third case carries both errors, and its status fixes the order of the checks. The valid
  // reset comes last, showing that the refusals before it left the surface usable.
  const Case cases[] = {
      {"bad multiplicities", surface, &bad, VK_STATUS_BAD_BSPLINE},
      {"null definition", surface, nullptr, VK_STATUS_BAD_BSPLINE},
      {"null definition, unknown id", unknown, nullptr, VK_STATUS_BAD_BSPLINE},
      {"unknown id", unknown, &good, VK_STATUS_UNKNOWN_ID},
      {"valid", surface, &good, VK_STATUS_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, VK_reset_bsurf(c.id, c.def));
  }
}

TEST_F(PlainSurfaceApiRecords, GetBsurfRefusesNullOutAfterLookup) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  const int surface = create_surface(bicubic_patch());
  // Three positions off a common line are enough for a solve. With a solution present, the null
  // pointer is the only thing wrong in the first call below.
  add_constraints(surface, {position_on(map, 0.1, 0.1), position_on(map, 0.9, 0.2),
                            position_on(map, 0.5, 0.8)});
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_get_bsurf(surface, nullptr));
  // With an unknown id and a null pointer together, the id is reported, so the lookup comes first.
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_bsurf(surface + 1000, nullptr));
}

TEST_F(PlainSurfaceApiRecords, ResetPtXyzIsNotOffered) {
  // Takes no arguments and gives the same answer when no kernel is running, as the test without a
  // kernel confirms.
  EXPECT_EQ(VK_STATUS_BAD_SIZE, VK_reset_pt_xyz());
}

// ---------------------------------------------------------------------------
// Without a kernel
// ---------------------------------------------------------------------------

class PlainSurfaceApiWithoutKernel : public ::testing::Test {
 protected:
  // Does not derive from KernelStarted because the tests need the kernel absent. The stop in
  // TearDown still matters, since one of them starts a kernel partway through.
  void SetUp() override { VK_terminate_kernel(); }
  void TearDown() override { VK_terminate_kernel(); }
};

// The record checks still answer first; everything else needs the kernel
// object (6), except the lookups of constraints, which cannot tell a missing
// kernel from a missing constraint (16).
TEST_F(PlainSurfaceApiWithoutKernel, RecordChecksComeFirstThenNotInitialised) {
  const Definition& good_def = bicubic_patch();
  const Definition bad_def{{8, {0, 1}, {9, 9}}, {3, {0, 1}, {4, 4}}};
  const VK_BSURF_DATA_s good = good_def.record();
  const VK_BSURF_DATA_s bad = bad_def.record();
  const VK_ENERGY_WEIGHTS_s sums_above_one{0.5, 0.5, 0.1, 0};
  // Sums to 1, so unlike the set of the same name in the creation test, only the last field is
  // wrong.
  const VK_ENERGY_WEIGHTS_s reserved_set{0.0, 0.7, 0.3, 1};

  struct Case {
    const char* name;
    const VK_BSURF_DATA_s* def;
    const VK_ENERGY_WEIGHTS_s* weights;
    int expected;
  };
  const Case cases[] = {
      {"valid", &good, nullptr, VK_STATUS_NOT_INITIALIZED},
      {"bad definition", &bad, nullptr, VK_STATUS_BAD_BSPLINE},
      {"bad weights", &good, &sums_above_one, VK_STATUS_BAD_ENERGY_WEIGHTS},
      {"reserved byte", &good, &reserved_set, VK_STATUS_BAD_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = kUntouchedId;
    EXPECT_EQ(c.expected, VK_create_vsurf(c.def, c.weights, &id));
    // The out-id is cleared in every case, whether the record check or the absent kernel caused
    // the refusal.
    EXPECT_EQ(0, id);
  }

  // The same id with a bad and then a good definition: the definition is judged before the kernel
  // is needed.
  EXPECT_EQ(VK_STATUS_BAD_BSPLINE, VK_reset_bsurf(1, &bad));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_reset_bsurf(1, &good));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_generate_solution(1));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_get_bsurf(1, &out));

  PointConstraint p{0.5, 0.5};
  const VK_PT_CST_DATA_s constraint = p.term(VK_CST_POSITION, {0, 0, 0}).record();
  int cst = kUntouchedId;
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_pt_cst(1, &constraint, &cst));
  EXPECT_EQ(0, cst);
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(2));
  double uv[2] = {0, 0};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(2, uv));
  EXPECT_EQ(VK_STATUS_BAD_SIZE, VK_reset_pt_xyz());
}

TEST_F(PlainSurfaceApiWithoutKernel, FreeFunctionsDoNothing) {
  // With no kernel, the ids 1, 0 and -1 must all be harmless to free. The functions return
  // nothing, so the check is that the start and the first creation afterwards behave as usual and
  // hand out id 1.
  VK_free_vsurf(1);
  VK_free_v_object(1);
  VK_free_vsurf(0);
  VK_free_v_object(-1);
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  int id = 0;
  const Definition& def = bicubic_patch();
  const VK_BSURF_DATA_s record = def.record();
  ASSERT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, nullptr, &id));
  EXPECT_EQ(1, id);
}

// ---------------------------------------------------------------------------
// Ids across freeing, stop and start
// ---------------------------------------------------------------------------

class SurfaceLifecycle : public KernelStarted {};

TEST_F(SurfaceLifecycle, FreeingASurfaceForgetsItsConstraints) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  void (*const free_functions[])(int) = {VK_free_vsurf, VK_free_v_object};
  // Both free functions must have the same effect, so each gets a surface and a constraint of its
  // own.
  for (void (*const free_model)(int) : free_functions) {
    const int surface = create_surface(bicubic_patch());
    const int cst = add_constraint(surface, position_on(map, 0.5, 0.5));
    double uv[2] = {0, 0};
    // Shows the constraint is known before the free, so that the unknown-id answers afterwards are
    // the work of the free.
    ASSERT_EQ(VK_STATUS_OK, VK_get_uv_from_point_cst(cst, uv));

    free_model(surface);
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(surface));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(cst, uv));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(cst));
  }
}

// Stop frees what is still alive (the sanitizer build catches leaks); the
// next start counts ids from 1 again and knows none of the old ones.
TEST_F(SurfaceLifecycle, StopFreesLiveSurfacesAndIdsRestartAtOne) {
  const AffineMap map{{0, 0, 0.5}, {1, 3, 1}, {2, -1, 0}};
  // Gathers the constraint ids of both surfaces, eight in all, to be tried again after the
  // restart.
  std::vector<int> old_constraints;

  const int plain = create_surface(bicubic_patch());
  EXPECT_EQ(1, plain);
  for (const int id : add_constraints(plain, {position_on(map, 0.1, 0.1),
                                              position_on(map, 0.9, 0.2),
                                              position_on(map, 0.5, 0.8)}))
    old_constraints.push_back(id);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(plain));

  const int coupled = create_surface(bicubic_patch());
  for (const int id : add_constraints(coupled, {position_on(map, 0.1, 0.1),
                                                position_on(map, 0.9, 0.2),
                                                position_on(map, 0.5, 0.8)}))
    old_constraints.push_back(id);
  // The normal ties x, y and z together, so the two surfaces alive at the stop differ in the kind
  // of system they solved.
  PointConstraint normal{0.5, 0.5};
  old_constraints.push_back(
      add_constraint(coupled, normal.term(VK_CST_NORMAL, unit(cross(map.su, map.sv)))));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(coupled));

  // Editing and solving a surface that already had a solution means the stop also meets one whose
  // first result was replaced.
  old_constraints.push_back(add_constraint(plain, position_on(map, 0.3, 0.6)));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(plain));
  const int old_surfaces[] = {plain, coupled};

  EXPECT_EQ(VK_STATUS_OK, VK_terminate_kernel());
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  // Has to run before the next creation: ids restart at 1, so the new surface takes the number
  // that plain held and that id would then be known again.
  for (const int id : old_surfaces) EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(id));
  for (const int id : old_constraints) {
    double uv[2] = {0, 0};
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_from_point_cst(id, uv));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(id));
  }
  EXPECT_EQ(1, create_surface(bicubic_patch()));
}

}  // namespace
