// Point sets through the shared library: creation and its check order,
// all-or-nothing appends and their faults, removal by target, the states
// they leave, the lookups that tell a point set from other ids, the solve of
// a set against the same points as separate constraints, and the kernel
// stop with sets left alive.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Written to outputs before a call, to see what a failure writes.
constexpr int kUntouched = 99;

// The plain bicubic surface over [0, 1]^2 of the checks.
const Definition kBicubic{{3, {0, 1}, {4, 4}}, {3, {0, 1}, {4, 4}}};

// The caller's definition outlives the record made from it, so whatever the record refers to is
// still there during the call. EXPECT is used because the function returns a value, so a failure
// is reported but does not stop the test.
int create_surface(const Definition& definition) {
  const VK_BSURF_DATA_s record = definition.record();
  int id = 0;
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, nullptr, &id));
  return id;
}

// The default capacities suit tests that do not care about them. A capacity is not a limit on the
// number of points: a set made for 200 positions takes 201 below.
int create_set(int surface, int positions = 200, int normals = 200) {
  int id = kUntouched;
  EXPECT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(surface, positions, normals, &id));
  return id;
}

// Both counts start at 99, which no test expects, so a query that returns OK without writing is
// noticed.
struct Counts {
  int positions = kUntouched;
  int normals = kUntouched;
};

Counts counts_of(int set) {
  Counts c;
  EXPECT_EQ(VK_STATUS_OK, VK_get_num_of_pts_from_multi_pt_cst(set, &c.positions, &c.normals));
  return c;
}

// Three points on a tilted plane spread over the domain: enough to solve.
void add_three_points(int set, double lift = 0.0) {
  // The targets lie on z = lift + 0.1x + 0.16y; the third gives 0.04 + 0.16 = 0.2 above lift. The
  // three uv points are not on one line, so they fix a linear map. The lift moves the targets and
  // leaves the parameters alone, so adding the points twice with different lifts asks for two
  // heights at the same places.
  const VK_PT_POSITION_s points[3] = {point_position(0.1, 0.1, {0, 0, lift}),
                                      point_position(0.9, 0.2, {1, 0, lift + 0.1}),
                                      point_position(0.4, 0.9, {0.4, 1, lift + 0.2})};
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 3, points));
}

// Gives each test a freshly started kernel holding one unsolved bicubic surface. Tests that need
// other owners create them beside it.
class PointSetExports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears a kernel left by an earlier test, so the ids and states a test sees come from its own
    // calls.
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    surface_ = create_surface(kBicubic);
  }
  void TearDown() override { VK_terminate_kernel(); }

  int surface_ = 0;
};

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

TEST_F(PointSetExports, CreationChecksLookupThenCapacities) {
  // A real point constraint supplies an id that exists but cannot own a set, which separates the
  // wrong-kind answer from the unknown-id one.
  PointConstraint point{0.5, 0.5};
  point.term(VK_CST_POSITION, {0, 0, 0});
  const VK_PT_CST_DATA_s point_record = point.record();
  int point_id = 0;
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface_, &point_record, &point_id));

  struct Case {
    const char* what;
    int owner;
    int positions;
    int normals;
    int expected;
  };
  // Each capacity in the overflow case is valid by itself, but 2147483647 + 1 does not fit in a
  // 32-bit int, and the answer is a lack of memory rather than bad data. The last case has a bad
  // owner and bad capacities together, and the unknown owner wins. The id 4242 is far above any
  // handed out here.
  const Case cases[] = {
      {"both capacities 0", surface_, 0, 0, VK_STATUS_BAD_CST_DATA},
      {"a negative capacity", surface_, -1, 5, VK_STATUS_BAD_CST_DATA},
      {"a negative normal capacity", surface_, 5, -1, VK_STATUS_BAD_CST_DATA},
      {"a total beyond int", surface_, std::numeric_limits<int>::max(), 1, VK_STATUS_NO_MEMORY},
      {"unknown owner", 4242, 1, 1, VK_STATUS_UNKNOWN_ID},
      {"a point constraint as owner", point_id, 1, 1, VK_STATUS_WRONG_KIND},
      {"unknown owner before the capacities", 4242, -1, -1, VK_STATUS_UNKNOWN_ID},
  };
  for (const Case& c : cases) {
    // Reset for each case, so the 0 expected afterwards must have been written by that very call.
    int id = kUntouched;
    EXPECT_EQ(c.expected, VK_create_multi_pt_cst(c.owner, c.positions, c.normals, &id)) << c.what;
    EXPECT_EQ(0, id) << c.what;
  }
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_create_multi_pt_cst(surface_, 1, 1, nullptr));

  // No failure used an id.
  int id = kUntouched;
  // One capacity may be 0 as long as the other is positive. The id follows the point constraint
  // directly, so the refused calls, the one with a null out-id among them, consumed none. The
  // counts start at 0 because a capacity only announces points.
  ASSERT_EQ(VK_STATUS_OK, VK_create_multi_pt_cst(surface_, 0, 1, &id));
  EXPECT_EQ(point_id + 1, id);
  const Counts counts = counts_of(id);
  EXPECT_EQ(0, counts.positions);
  EXPECT_EQ(0, counts.normals);
}

TEST_F(PointSetExports, CreationOnAVariationalCurveIsTheWrongKind) {
  // The record points into these vectors, so they must live until the curve has been created. The
  // multiplicities add up to 4 + 1 + 4 = 9 knots, which is what 5 control points of degree 3 need:
  // 5 + 3 + 1.
  const std::vector<double> knots{0, 1.5, 3};
  const std::vector<std::int32_t> multiplicities{4, 1, 4};
  VK_BCURVE_DATA_s curve_record{};
  curve_record.degree = 3;
  curve_record.count = 5;
  curve_record.distinct_count = 3;
  curve_record.knots = knots.data();
  curve_record.multiplicities = multiplicities.data();
  curve_record.dimension = 2;
  int curve = 0;
  ASSERT_EQ(VK_STATUS_OK, VK_create_vcurve(&curve_record, nullptr, &curve));
  int id = kUntouched;
  // The capacities are valid, so only the kind of the owner can cause the refusal.
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_create_multi_pt_cst(curve, 200, 200, &id));
  EXPECT_EQ(0, id);
}

// A plain TEST, because the fixture would start the kernel that has to be absent here.
TEST(PointSetExportsWithoutKernel, EveryPointSetFunctionAnswersNotInitialised) {
  VK_terminate_kernel();
  int id = kUntouched;
  // Capacities of 0 and 0 would be bad data in a running kernel, so this answer shows that the
  // kernel is checked before the arguments. The out-id is still set to 0.
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_create_multi_pt_cst(1, 0, 0, &id));
  EXPECT_EQ(0, id);
  const VK_PT_POSITION_s p = point_position(0.5, 0.5, {0, 0, 0});
  const VK_PT_POSITION_NORMAL_DATA_s pn = point_with_normal(0.5, 0.5, {0, 0, 0}, {0, 0, 1});
  const double xyz[3] = {0, 0, 0};
  int positions = kUntouched;
  int normals = kUntouched;
  VK_PT_UV_POSITION_s out{};
  // A negative count and a null array are passed together, and the missing kernel is still what
  // gets reported.
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_pt_position_set_cst(1, -1, nullptr));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_pt_position_set_cst(1, 1, &p));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_pt_position_normal_set_cst(1, 1, &pn));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_remove_pt_from_multi_pt_cst(1, xyz));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_remove_all_from_multi_pt_cst(1));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED,
            VK_get_num_of_pts_from_multi_pt_cst(1, &positions, &normals));
  EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_get_uvs_from_multi_pt_cst(1, &out));
  // Unlike creation, which clears its out-id, the count query leaves its output alone when it
  // fails.
  EXPECT_EQ(kUntouched, positions);
}

// ---------------------------------------------------------------------------
// Appends
// ---------------------------------------------------------------------------

TEST_F(PointSetExports, ManyPointsInOneCallGrowTheSet) {
  const int set = create_set(surface_);
  std::vector<VK_PT_POSITION_s> points;
  // One point more than the capacity of 200. The u values run from 0/200 to 200/200, so both ends
  // of the domain are used, and x holds the index, so a lost or reordered point shows.
  for (int i = 0; i < 201; ++i) points.push_back(point_position(i / 200.0, 0.5, {i * 1.0, 0, 0}));
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 201, points.data()));
  const Counts counts = counts_of(set);
  EXPECT_EQ(201, counts.positions);
  EXPECT_EQ(0, counts.normals);
  // The uv query is given no buffer size, so the caller must provide room for all points of the
  // set, positions and normals together.
  std::vector<VK_PT_UV_POSITION_s> out(201);
  ASSERT_EQ(VK_STATUS_OK, VK_get_uvs_from_multi_pt_cst(set, out.data()));
  for (int i = 0; i < 201; ++i) ASSERT_EQ(i * 1.0, out[i].x);
}

TEST_F(PointSetExports, FaultyAppendsAppendNothing) {
  const int set = create_set(surface_);
  // The set starts with three points so that the final count can tell an untouched set from one
  // that a failed append emptied.
  add_three_points(set);
  // Everything but the weight and the normal is valid, so each use below has just the fault it
  // names.
  const auto one_normal = [](double weight, const Vec3& n) {
    return point_with_normal(0.5, 0.5, {0, 0, 0}, n, weight);
  };
  // The length is off by only 1e-7 and is still refused, so the tolerance on unit normals is
  // tighter than that.
  const VK_PT_POSITION_NORMAL_DATA_s long_normal = one_normal(1.0, {0, 0, 1.0000001});
  EXPECT_EQ(VK_STATUS_NOT_UNIT, VK_add_pt_position_normal_set_cst(set, 1, &long_normal));
  const VK_PT_POSITION_NORMAL_DATA_s zero_weight = one_normal(0.0, {0, 0, 1});
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_normal_set_cst(set, 1, &zero_weight));
  // A NaN component counts as bad data, not as a normal of the wrong length.
  const VK_PT_POSITION_NORMAL_DATA_s nan_normal = one_normal(1.0, {kNaN, 0, 1});
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_normal_set_cst(set, 1, &nan_normal));
  // The first point has a normal of length 2 and the second, after the next line, a u outside the
  // domain. Bad data is the answer although the bad normal comes first, so bad data later in the
  // array outranks an earlier normal that is not unit.
  VK_PT_POSITION_NORMAL_DATA_s pair[2] = {one_normal(1.0, {0, 0, 2}), one_normal(1.0, {0, 0, 1})};
  pair[1].position.u = 1.5;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_normal_set_cst(set, 2, pair));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_normal_set_cst(set, 1, nullptr));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_normal_set_cst(set, -1, pair));

  VK_PT_POSITION_s p = point_position(0.5, 0.5, {1, 1, 1});
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_set_cst(set, -1, &p));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_set_cst(set, 1, nullptr));
  // A count of 0 is a valid append that adds nothing, whereas a negative count is refused.
  EXPECT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 0, &p));
  p.weight = kNaN;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_set_cst(set, 1, &p));
  // Each field is put back before the next one is spoiled; otherwise the old fault would hide
  // whether the new one is detected.
  p.weight = 1.0;
  p.z = kNaN;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_set_cst(set, 1, &p));
  p.z = 1.0;
  p.v = 1.0 + 1e-9;
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_add_pt_position_set_cst(set, 1, &p));

  const Counts counts = counts_of(set);
  EXPECT_EQ(3, counts.positions);
  EXPECT_EQ(0, counts.normals);
}

TEST_F(PointSetExports, UvsListPositionPointsFirst) {
  const int set = create_set(surface_);
  // Appended first but expected last, so the order read back cannot simply be the order of
  // insertion.
  const VK_PT_POSITION_NORMAL_DATA_s normal = point_with_normal(0.7, 0.8, {7, 8, 9}, {0, 1, 0});
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_normal_set_cst(set, 1, &normal));
  const VK_PT_POSITION_s points[2] = {point_position(0.1, 0.2, {1, 2, 3}),
                                      point_position(0.3, 0.4, {4, 5, 6})};
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 2, points));
  VK_PT_UV_POSITION_s out[3]{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_uvs_from_multi_pt_cst(set, out));
  // Each row is u, v, x, y, z. Position points keep their order of insertion and the normal point
  // follows them. Exact comparison works because nothing has been solved yet and the values come
  // back as given.
  const double expected[3][5] = {{0.1, 0.2, 1, 2, 3}, {0.3, 0.4, 4, 5, 6}, {0.7, 0.8, 7, 8, 9}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], out[i].u);
    EXPECT_EQ(expected[i][1], out[i].v);
    EXPECT_EQ(expected[i][2], out[i].x);
    EXPECT_EQ(expected[i][3], out[i].y);
    EXPECT_EQ(expected[i][4], out[i].z);
  }
}

TEST_F(PointSetExports, NullOutputsAnswerBadDataAndWriteNothing) {
  const int set = create_set(surface_);
  add_three_points(set);
  int positions = kUntouched;
  int normals = kUntouched;
  // Each query has one good pointer, and the checks below find it still at 99, so both pointers
  // are examined before either output is written.
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_get_num_of_pts_from_multi_pt_cst(set, &positions, nullptr));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_get_num_of_pts_from_multi_pt_cst(set, nullptr, &normals));
  EXPECT_EQ(kUntouched, positions);
  EXPECT_EQ(kUntouched, normals);
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_get_uvs_from_multi_pt_cst(set, nullptr));
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_remove_pt_from_multi_pt_cst(set, nullptr));
  EXPECT_EQ(3, counts_of(set).positions);
}

// ---------------------------------------------------------------------------
// Removal and states
// ---------------------------------------------------------------------------

TEST_F(PointSetExports, RemovalMatchesTargetsWithinOneE12) {
  const int set = create_set(surface_);
  // The targets differ only in z, so removal has to compare all three coordinates to pick the
  // right point.
  const VK_PT_POSITION_s points[2] = {point_position(0.2, 0.2, {0.25, 1, 2}),
                                      point_position(0.6, 0.6, {0.25, 1, 3})};
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 2, points));
  // Here x is off by 2e-12 and nothing matches. The 5e-13 offset below falls within the tolerance
  // and removes the first point.
  const double far[3] = {0.25 + 2e-12, 1, 2};
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_remove_pt_from_multi_pt_cst(set, far));
  const double near[3] = {0.25 + 5e-13, 1, 2};
  EXPECT_EQ(VK_STATUS_OK, VK_remove_pt_from_multi_pt_cst(set, near));
  EXPECT_EQ(1, counts_of(set).positions);
  // The match is already gone, and the remaining point is 1 away in z, so the same call now finds
  // nothing and answers bad data.
  EXPECT_EQ(VK_STATUS_BAD_CST_DATA, VK_remove_pt_from_multi_pt_cst(set, near));
  VK_PT_UV_POSITION_s left{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_uvs_from_multi_pt_cst(set, &left));
  EXPECT_EQ(3.0, left.z);
}

TEST_F(PointSetExports, EditsOfASolvedSurfaceAskForANewSolve) {
  VK_BSURF_DATA_s out{};
  const int set = create_set(surface_);
  add_three_points(set);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));

  // Emptying an empty set changes nothing.
  const int empty = create_set(surface_);
  // Solving again after the empty set was created means that the check below sees the effect of
  // the removal alone, whatever creating a set does to a solution.
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_all_from_multi_pt_cst(empty));
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface_, &out));

  // Removing real points discards the solution. The set itself survives, and its id is used again
  // below for the refill.
  EXPECT_EQ(VK_STATUS_OK, VK_remove_all_from_multi_pt_cst(set));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
  EXPECT_EQ(0, counts_of(set).positions);

  add_three_points(set);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));
  const VK_PT_POSITION_s extra = point_position(0.5, 0.5, {0.5, 0.5, 0.1});
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 1, &extra));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));
  // Repeats the target of the extra point. Removal goes by the target, not by the uv parameters,
  // even though u and v are 0.5 here too.
  const double xyz[3] = {0.5, 0.5, 0.1};
  ASSERT_EQ(VK_STATUS_OK, VK_remove_pt_from_multi_pt_cst(set, xyz));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
}

TEST_F(PointSetExports, LookupsTellPointSetsFromOtherIds) {
  const int set = create_set(surface_);
  add_three_points(set);
  PointConstraint point{0.5, 0.5};
  point.term(VK_CST_POSITION, {0, 0, 0});
  const VK_PT_CST_DATA_s point_record = point.record();
  int point_id = kUntouched;
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface_, &point_record, &point_id));

  int positions = kUntouched;
  int normals = kUntouched;
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_num_of_pts_from_multi_pt_cst(point_id, &positions, &normals));
  // This query calls a surface id the wrong kind, so it does recognise surfaces; unknown is kept
  // for ids that name nothing.
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_get_num_of_pts_from_multi_pt_cst(surface_, &positions, &normals));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_num_of_pts_from_multi_pt_cst(4242, &positions, &normals));
  EXPECT_EQ(kUntouched, positions);
  int id = kUntouched;
  // A point set cannot own constraints, although it is itself owned by a surface.
  EXPECT_EQ(VK_STATUS_WRONG_KIND, VK_add_pt_cst(set, &point_record, &id));
  EXPECT_EQ(0, id);

  // Solved first, so that the missing solution below can be put down to the removal of the set.
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(set));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface_, &out));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_num_of_pts_from_multi_pt_cst(set, &positions, &normals));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(set));
}

// ---------------------------------------------------------------------------
// Solutions
// ---------------------------------------------------------------------------

// Degree 3 x 3 with one inner knot in each direction: 5 x 5 control points.
const Definition kNinePointSurface{{3, {0, 0.2, 1}, {4, 1, 4}}, {3, {0, 0.6, 1}, {4, 1, 4}}};

// Each coordinate is linear in u and v, with a constant added to z. At (0.4, 0.2) the result is
// (0.8, 0.6, 0.2 - 0.05 + 1 = 1.15).
Vec3 linear_target(double u, double v) { return {2 * u, 3 * v, 0.5 * u - 0.25 * v + 1}; }

// Copies the net as x, y, z triples, so a 5 x 5 net gives 75 numbers. A null net gives an empty
// vector, which fails the size checks of the callers before anything is indexed.
std::vector<double> solved_net(int surface) {
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  if (out.control_points == nullptr) return {};
  return std::vector<double>(out.control_points,
                             out.control_points + 3 * out.u_count * out.v_count);
}

TEST_F(PointSetExports, NinePointSetSolvesLikeNinePointConstraints) {
  const double us[3] = {0.1, 0.5, 0.9};
  const double vs[3] = {0.15, 0.5, 0.85};

  const int with_set = create_surface(kNinePointSurface);
  const int set = create_set(with_set);
  // Filled with u in the outer loop and v in the inner one, so point k has us[k / 3] and vs[k %
  // 3]; the check of the parameters at the end depends on this order.
  std::vector<VK_PT_POSITION_s> points;
  for (double u : us)
    for (double v : vs) points.push_back(point_position(u, v, linear_target(u, v)));
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 9, points.data()));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(with_set));

  const int with_points = create_surface(kNinePointSurface);
  for (double u : us) {
    for (double v : vs) {
      // The same parameters, targets and order as in the set, so the two problems differ only in
      // how the points were handed over.
      PointConstraint point{u, v};
      point.term(VK_CST_POSITION, linear_target(u, v));
      const VK_PT_CST_DATA_s record = point.record();
      int id = 0;
      ASSERT_EQ(VK_STATUS_OK, VK_add_pt_cst(with_points, &record, &id));
    }
  }
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(with_points));

  const std::vector<double> a = solved_net(with_set);
  const std::vector<double> b = solved_net(with_points);
  ASSERT_EQ(75u, a.size());
  ASSERT_EQ(a.size(), b.size());
  // The two solves have to agree far more closely than either has to match the exact map, for
  // which 1e-6 is enough below.
  for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(b[k], a[k], 1e-12) << k;

  // The energy vanishes on a linear map and the points pin it: the net is
  // the map at the Greville abscissae, up to the solver's accuracy.
  const double xi[5] = {0, 1.0 / 15, 0.4, 11.0 / 15, 1};
  const double eta[5] = {0, 0.2, 8.0 / 15, 13.0 / 15, 1};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      // The net is stored with v running fastest. For i = 2 and j = 1 the triple starts at 3 * (2
      // * 5 + 1) = 33, and its z, at 35, should be near 1.15, the target at (0.4, 0.2).
      const Vec3 expected = linear_target(xi[i], eta[j]);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], a[3 * (i * 5 + j) + c], 1e-6) << i << " " << j << " " << c;
    }
  }

  std::vector<VK_PT_UV_POSITION_s> uvs(9);
  ASSERT_EQ(VK_STATUS_OK, VK_get_uvs_from_multi_pt_cst(set, uvs.data()));
  for (int k = 0; k < 9; ++k) {
    // Solving must leave the parameters where they were given. Point 5, for example, is still at u
    // = us[1] = 0.5 and v = vs[2] = 0.85.
    EXPECT_NEAR(us[k / 3], uvs[k].u, 1e-12) << k;
    EXPECT_NEAR(vs[k % 3], uvs[k].v, 1e-12) << k;
  }
}

TEST_F(PointSetExports, NormalPointTiltsASmallSurface) {
  const int set = create_set(surface_);
  // The centre is left out of the grid because it is added afterwards with its normal; the other 8
  // targets lie flat at z = 0.
  std::vector<VK_PT_POSITION_s> points;
  for (double u : {0.1, 0.5, 0.9})
    for (double v : {0.1, 0.5, 0.9})
      if (u != 0.5 || v != 0.5) points.push_back(point_position(u, v, {u, v, 0}));
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_set_cst(set, 8, points.data()));
  // Ten degrees in radians. The sine and cosine form a unit normal up to rounding, which the
  // append requires.
  const double a = 10.0 * 3.14159265358979323846 / 180.0;
  const VK_PT_POSITION_NORMAL_DATA_s centre =
      point_with_normal(0.5, 0.5, {0.5, 0.5, 0}, {std::sin(a), 0, std::cos(a)});
  ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_normal_set_cst(set, 1, &centre));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface_));
  // The flat net would keep the z of every control point at 0: the normal
  // makes it lean along x.
  const std::vector<double> net = solved_net(surface_);
  ASSERT_EQ(48u, net.size());
  // A normal leaning towards +x makes the surface fall along x at the centre. To meet z = 0 again
  // near u = 0.1 and u = 0.9, a cubic must bend back, ending below zero at u = 0 and above it at u
  // = 1. The comparison takes the z of control points (0, 1) and (3, 1), at indices 5 and 41.
  EXPECT_LT(net[3 * (0 * 4 + 1) + 2], net[3 * (3 * 4 + 1) + 2]);
}

// ---------------------------------------------------------------------------
// Kernel stop
// ---------------------------------------------------------------------------

// A variational curve of degree 3 over [0, 3] in the plane with two
// position constraints, solved, extended and solved again; its ids go to
// old_ids.
void solve_and_extend_curve(double lift, std::vector<int>* old_ids) {
  // These vectors back the pointers in the record and must stay alive through the creation call.
  const std::vector<double> knots{0, 1.5, 3};
  const std::vector<std::int32_t> multiplicities{4, 1, 4};
  VK_BCURVE_DATA_s record{};
  record.degree = 3;
  record.count = 5;
  record.distinct_count = 3;
  record.knots = knots.data();
  record.multiplicities = multiplicities.data();
  record.dimension = 2;
  int curve = 0;
  ASSERT_EQ(VK_STATUS_OK, VK_create_vcurve(&record, nullptr, &curve));
  old_ids->push_back(curve);
  // The curve parameter goes in as u, with 0 in the unused second place, and the target is (t, y)
  // with a zero third coordinate because the curve is planar. Each id is recorded, so the caller
  // can later check that it was forgotten.
  auto add = [curve, old_ids](double t, double y) {
    PointConstraint point{t, 0.0};
    point.term(VK_CST_POSITION, {t, y, 0});
    const VK_PT_CST_DATA_s data = point.record();
    int id = 0;
    EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(curve, &data, &id));
    old_ids->push_back(id);
  };
  add(0.0, lift);
  add(3.0, lift);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
  // Added after a solve, so the second solve has to take in a constraint that the first did not
  // know, and the curve is left at the kernel stop with a history of both.
  add(1.5, lift + 1.0);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(curve));
}

TEST_F(PointSetExports, SetsAndCurvesLeftAtStopAreFreedAndForgotten) {
  // Gathers the ids handed out before the stop, so they can be tried again in the next kernel.
  std::vector<int> old_ids = {surface_};
  solve_and_extend_curve(0.0, &old_ids);
  solve_and_extend_curve(1.0, &old_ids);
  const int second = create_surface(kBicubic);
  old_ids.push_back(second);
  for (const int surface : {surface_, second}) {
    const int set = create_set(surface);
    old_ids.push_back(set);
    add_three_points(set);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    // The same three parameters again with targets 0.5 higher, so the set holds contradictory
    // positions that the next solve has to balance rather than meet exactly.
    add_three_points(set, 0.5);
    const VK_PT_POSITION_NORMAL_DATA_s normal =
        point_with_normal(0.5, 0.5, {0.5, 0.5, 0.3}, {0, 0, 1});
    ASSERT_EQ(VK_STATUS_OK, VK_add_pt_position_normal_set_cst(set, 1, &normal));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  }
  // Nothing has been freed by hand: the curves, surfaces, sets and constraints are all still
  // alive, and the stop must nevertheless succeed.
  ASSERT_EQ(VK_STATUS_OK, VK_terminate_kernel());
  ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
  // Ids start again from 1 in a new kernel, so an old id could name a new object.
  EXPECT_EQ(1, create_surface(kBicubic));
  for (const int id : old_ids) {
    // Id 1 now belongs to the surface just created, so it is no longer a stale id. The others must
    // be unknown to every query, not merely of the wrong kind.
    if (id == 1) continue;
    SCOPED_TRACE(id);
    int positions = kUntouched;
    int normals = kUntouched;
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_num_of_pts_from_multi_pt_cst(id, &positions, &normals));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_generate_solution(id));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(id));
  }
}

}  // namespace

// An advanced surface weighs its points by stage and class, overwriting the
// weights the caller gave before anything reads them: weights the plain
// surface would refuse are taken, and the solved net does not change.
TEST(AdvancedPointSetWeights, AreTakenUncheckedAndLeaveTheNetAsItIs) {
  struct Weights {
    double weight;
    double normal_weight;
  };
  // The ordinary first pair produces the reference net. The rest put NaN, infinity, zero or a
  // negative number in one weight or the other, which would spoil the solve if either were used.
  const Weights cases[] = {{0.5, 0.5},
                           {std::numeric_limits<double>::quiet_NaN(), -5.0},
                           {std::numeric_limits<double>::infinity(), 0.0},
                           {-1.0, std::numeric_limits<double>::quiet_NaN()}};
  std::vector<double> first_net;
  for (const Weights& w : cases) {
    SCOPED_TRACE(w.weight);
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
    const VK_VSURF_SETTINGS_s settings = pelkor_scene_settings(1e-3);
    int surf = 0;
    ASSERT_EQ(VK_create_vsurf_advanced(&settings, &surf), VK_STATUS_OK);
    int ids[5];
    ASSERT_EQ(pelkor_scene_build(surf, 0, ids), VK_STATUS_OK);
    int set = 0;
    ASSERT_EQ(VK_create_multi_pt_cst(surf, 1, 1, &set), VK_STATUS_OK);
    VK_PT_POSITION_s p{};
    p.weight = w.weight;
    p.u = 0.3;
    p.v = 0.3;
    pelkor_scene_target(p.u, p.v, &p.x);
    EXPECT_EQ(VK_add_pt_position_set_cst(set, 1, &p), VK_STATUS_OK);
    VK_PT_POSITION_NORMAL_DATA_s q{};
    // The copy brings the weight under test along with the parameters and target of p. Both u and
    // v are then replaced, and the target has to be computed again, or the point would ask for the
    // position that belongs to (0.3, 0.3).
    q.position = p;
    q.position.u = 0.7;
    q.position.v = 0.6;
    pelkor_scene_target(q.position.u, q.position.v, &q.position.x);
    q.normal_weight = w.normal_weight;
    pelkor_scene_target_normal(q.position.u, q.position.v, q.normal);
    EXPECT_EQ(VK_add_pt_position_normal_set_cst(set, 1, &q), VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
    VK_BSURF_DATA_s solved;
    ASSERT_EQ(VK_get_bsurf(surf, &solved), VK_STATUS_OK);
    // A copy is needed because the nets are compared across passes, and the kernel is stopped at
    // the end of each one.
    const std::vector<double> net(solved.control_points,
                                  solved.control_points + 3 * solved.u_count * solved.v_count);
    if (first_net.empty()) first_net = net;
    // The comparison is exact, without a tolerance. Since NaN is unequal to itself, a NaN in the
    // net would fail even in the first pass, where the net is compared with its own copy.
    EXPECT_EQ(net, first_net);
    VK_terminate_kernel();
  }
}
