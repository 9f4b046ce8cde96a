// The best-fit plane of a self-parameterising surface, the projection of
// its constraints onto that plane, and the frames of the parameter plane:
// principal axes of uv points, pinned points and the minimum-area frame.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/aligned_storage.h"
#include "init_para_fixtures.h"
#include "initialisation/curve_samples.h"
#include "initialisation/plane_fit.h"
#include "initialisation/uv_frames.h"

namespace pelkor_test {
namespace {

constexpr double PI = 3.14159265358979323846;

double radians(double degrees) { return degrees * PI / 180.0; }

VK_VEC3_s add_scaled(const VK_VEC3_s& p, double s, const VK_VEC3_s& d) {
  return VK_VEC3_s{p.x + s * d.x, p.y + s * d.y, p.z + s * d.z};
}

// Rotation by angle about the unit axis k (Rodrigues).
VK_VEC3_s rotate(const VK_VEC3_s& v, const VK_VEC3_s& k, double angle) {
  // The result is v cos + (k x v) sin + k (k . v)(1 - cos): the part of v along k is kept and the
  // rest turns about it. Neither kxv nor kv is divided by the length of k, so an axis that is not
  // of unit length would also stretch the result and spoil the scatter values built on it.
  VK_VEC3_s kxv;
  vk_cross3(k, v, &kxv);
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  const double kv = vk_dot3(k, v);
  return VK_VEC3_s{v.x * c + kxv.x * s + k.x * kv * (1.0 - c),
                   v.y * c + kxv.y * s + k.y * kv * (1.0 - c),
                   v.z * c + kxv.z * s + k.z * kv * (1.0 - c)};
}

// The rotation of the scatter cases: 40 degrees about (1, 1, 1) / sqrt 3.
VK_VEC3_s R(const VK_VEC3_s& v) {
  // Dividing by sqrt 3 gives the axis the unit length that rotate needs. R(EX) comes out at about
  // (0.844, 0.449, -0.293), so the expected principal axes are no coordinate axes, and a fit that
  // mixes up components cannot match by luck.
  const double r = 1.0 / std::sqrt(3.0);
  return rotate(v, VK_VEC3_s{r, r, r}, radians(40.0));
}

// The centre lies away from the origin, so a scatter taken about the origin instead of the
// centroid would not give the expected eigenvalues.
const VK_VEC3_s C{5.0, -2.0, 7.0};
const VK_VEC3_s EX{1.0, 0.0, 0.0};
const VK_VEC3_s EY{0.0, 1.0, 0.0};
const VK_VEC3_s EZ{0.0, 0.0, 1.0};

// c +- 3 R e_x, c +- 2 R e_y, c +- R e_z: scatter eigenvalues 18, 8, 2.
std::vector<VK_VEC3_s> box_points() {
  // The offsets come in opposite pairs and cancel, which puts the centroid at C. The scatter is a
  // plain sum, not divided by the count: 9 + 9 = 18 along R(EX), 4 + 4 = 8 along R(EY) and 1 + 1 =
  // 2 along R(EZ). The order of the points matters to the point-set test, which splits them into
  // the first three and the last three.
  return {add_scaled(C, 3.0, R(EX)), add_scaled(C, -3.0, R(EX)), add_scaled(C, 2.0, R(EY)),
          add_scaled(C, -2.0, R(EY)), add_scaled(C, 1.0, R(EZ)), add_scaled(C, -1.0, R(EZ))};
}

// Adds p as a constraint with only a position term of weight 1. The record refers to the local
// terms, so it can be used only until this helper returns. The ASSERT leaves the helper alone: a
// refused point marks the test as failed, but the caller's loop goes on.
void add_point_constraint(VS_VSURF_INIT_PARA_c* surface, const VK_VEC3_s& p) {
  PointTerms terms;
  terms.position.weight = 1.0;
  terms.position.enabled = 1;
  terms.position.target[0] = p.x;
  terms.position.target[1] = p.y;
  terms.position.target[2] = p.z;
  VK_PT_CST_DATA_s point{};
  point.flags = VK_CST_POSITION;
  terms.point_into(point);
  int id = 0;
  ASSERT_EQ(surface->add_pt_cst(&point, &id), VK_STATUS_OK);
}

// An eigenvector is fixed only up to its sign, so b is flipped as a whole when the two point
// opposite ways: a = (0, -1, 0) against b = (0, 1, 0) gives s = -1 and passes. One sign serves all
// three components, so a vector with a single component mirrored still fails.
void expect_parallel(const VK_VEC3_s& a, const VK_VEC3_s& b, double tol) {
  const double s = vk_dot3(a, b) < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(a.x, s * b.x, tol);
  EXPECT_NEAR(a.y, s * b.y, tol);
  EXPECT_NEAR(a.z, s * b.z, tol);
}

// Shared by the tests that feed the six box points in through different constraint kinds, so each
// of them has to end in the same fit. The spread is the root of the mean squared distance from the
// centroid: sqrt((18 + 8 + 2) / 6), about 2.16. The smallest eigenvalue, 2, is not negligible
// beside 18, hence the curved class.
void expect_box_fit(const VS_PLANE_FIT_s& fit, double spread) {
  EXPECT_NEAR(fit.l1, 18.0, 18.0 * 1e-12);
  EXPECT_NEAR(fit.l2, 8.0, 8.0 * 1e-12);
  EXPECT_NEAR(fit.l3, 2.0, 2.0 * 1e-12);
  EXPECT_NEAR(spread, std::sqrt(28.0 / 6.0), 1e-12);
  EXPECT_EQ(fit.count, 6);
  expect_parallel(fit.axis(0), R(EX), 1e-12);
  expect_parallel(fit.axis(1), R(EY), 1e-12);
  VK_VEC3_s normal;
  vk_cross3(fit.axis(0), fit.axis(1), &normal);
  const VK_VEC3_s n = fit.axis(2);
  // Compared without a tolerance: the third axis has to be the cross product of the first two to
  // the last bit, which also makes the frame right-handed. Only its direction is compared with
  // R(EZ) up to sign.
  EXPECT_EQ(n.x, normal.x);
  EXPECT_EQ(n.y, normal.y);
  EXPECT_EQ(n.z, normal.z);
  expect_parallel(n, R(EZ), 1e-12);
  EXPECT_EQ(fit.planarity(), VS_FIT_CURVED);
  EXPECT_FALSE(fit.is_flat());
  // Absolute coordinates: the centroid does not project to the origin.
  const VK_VEC2_s uv = fit.plane_coordinates(C);
  // The coordinates are plain dot products with the first two axes, with no centroid subtracted. C
  // . R(EX) is about 1.27, so the last check fails if the centroid were mapped to (0, 0).
  EXPECT_NEAR(uv.u, vk_dot3(C, fit.axis(0)), 1e-12);
  EXPECT_NEAR(uv.v, vk_dot3(C, fit.axis(1)), 1e-12);
  EXPECT_GT(std::fabs(uv.u), 1.0);
}

using InitParaPlaneFit = CurveTest;

TEST_F(InitParaPlaneFit, PointConstraintsGiveThePrincipalAxes) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  for (const VK_VEC3_s& p : box_points()) add_point_constraint(surface, p);
  // The table stays empty, so the point constraints are the only source of points for this fit.
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_PLANE_FIT_s fit(surface);
  double spread = 0.0;
  ASSERT_EQ(fit.fit(table, &spread), VK_STATUS_OK);
  expect_box_fit(fit, spread);
  EXPECT_NEAR(fit.centroid[0], C.x, 1e-12);
  EXPECT_NEAR(fit.centroid[1], C.y, 1e-12);
  EXPECT_NEAR(fit.centroid[2], C.z, 1e-12);
}

TEST_F(InitParaPlaneFit, OnePointSetGivesTheSameFit) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  int id = 0;
  ASSERT_EQ(surface->create_multi_pt_cst(3, 3, &id), VK_STATUS_OK);
  // The new constraint is the last in the surface's list. The cast gives null if it is of another
  // class, and the ASSERT then stops the test before it is used.
  auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back());
  ASSERT_NE(set, nullptr);
  const std::vector<VK_VEC3_s> points = box_points();
  std::vector<VK_PT_POSITION_s> positions;
  std::vector<VK_PT_POSITION_NORMAL_DATA_s> with_normals;
  // Three points go in as bare positions and three as positions with a normal. The first half
  // alone has its centroid at C + (2/3) R(EY), so the expected fit appears only if both lists are
  // read. The normals (0, 0, 1) do not lie along a principal axis, and they must not influence the
  // result.
  for (int i = 0; i < 3; ++i) {
    positions.push_back(point_position(0.0, 0.0, points[i]));
    with_normals.push_back(point_with_normal(
        0.0, 0.0, Vec3{points[i + 3].x, points[i + 3].y, points[i + 3].z}, Vec3{0.0, 0.0, 1.0}));
  }
  ASSERT_EQ(set->add_position_points(true, 3, positions.data()), VK_STATUS_OK);
  ASSERT_EQ(set->add_position_normal_points(3, with_normals.data()), VK_STATUS_OK);

  VS_CURVE_SAMPLE_TABLE_s table;
  VS_PLANE_FIT_s fit(surface);
  double spread = 0.0;
  ASSERT_EQ(fit.fit(table, &spread), VK_STATUS_OK);
  expect_box_fit(fit, spread);
}

TEST_F(InitParaPlaneFit, TheSamplesOfAChainGiveTheSameFit) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  CurveRecord record;
  // The line itself is unrelated to the box points. The expected fit therefore shows that the
  // points are taken from the table entry and not from the curve.
  line(record, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  VS_CURVE_SAMPLE_TABLE_s table;
  ASSERT_EQ(table.reserve(1), VK_STATUS_OK);
  // The entry count is set by hand after the reservation, and cst_index 0 ties the entry to the
  // line, the surface's only constraint. Without such an entry a curve adds no points, as
  // NoPointFailsTheFit shows. The six samples get parameters rising from 0 to 1 in steps of 0.2.
  table.count = 1;
  table.entries[0].cst_index = 0;
  double t = 0.0;
  for (const VK_VEC3_s& p : box_points()) {
    ASSERT_EQ(table.entries[0].append(t, p), VK_STATUS_OK);
    t += 0.2;
  }
  VS_PLANE_FIT_s fit(surface);
  double spread = 0.0;
  ASSERT_EQ(fit.fit(table, &spread), VK_STATUS_OK);
  expect_box_fit(fit, spread);
}

struct PlanarityCase {
  const char* name;
  std::vector<VK_VEC3_s> points;
  // Class and flatness are separate expectations because they can disagree: coinciding points are
  // classed as linear and yet are not flat.
  int expected_class;
  bool flat;
};

TEST_F(InitParaPlaneFit, PlanarityClassifiesTheScatter) {
  const VK_VEC3_s d = R(EX);
  // In the flat case the scatter is 18, 8 and 0, and the two extra points at C raise the count
  // without adding scatter. In the line case the offsets -1, 0, 2.5 and 4 have the mean 1.375 and
  // leave one eigenvalue of about 15.69 and two near zero.
  const PlanarityCase cases[] = {
      {"flat",
       {add_scaled(C, 3.0, R(EX)), add_scaled(C, -3.0, R(EX)), add_scaled(C, 2.0, R(EY)),
        add_scaled(C, -2.0, R(EY)), C, C},
       VS_FIT_PLANAR,
       true},
      {"line", {add_scaled(C, -1.0, d), C, add_scaled(C, 2.5, d), add_scaled(C, 4.0, d)},
       VS_FIT_LINEAR,
       true},
      // No scatter at all: nothing is below a zero largest eigenvalue.
      {"all equal", {C, C, C}, VS_FIT_LINEAR, false},
  };
  for (const PlanarityCase& c : cases) {
    // A new surface for each case keeps the points of one case out of the next fit.
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    for (const VK_VEC3_s& p : c.points) add_point_constraint(surface, p);
    VS_CURVE_SAMPLE_TABLE_s table;
    VS_PLANE_FIT_s fit(surface);
    double spread = 0.0;
    ASSERT_EQ(fit.fit(table, &spread), VK_STATUS_OK) << c.name;
    EXPECT_EQ(fit.planarity(), c.expected_class) << c.name;
    EXPECT_EQ(fit.is_flat(), c.flat) << c.name;
    // Only a planar scatter fixes the third axis. For points on a line each direction across it
    // serves equally well as a normal, so there is nothing to compare with.
    if (c.expected_class == VS_FIT_PLANAR) expect_parallel(fit.axis(2), R(EZ), 1e-12);
  }
}

TEST_F(InitParaPlaneFit, AllEqualPointsHaveNoScatter) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  for (int i = 0; i < 4; ++i) add_point_constraint(surface, C);
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_PLANE_FIT_s fit(surface);
  // The start value -1 shows that the fit writes the spread. The eigenvalue may keep a trace of
  // rounding and is held only below 1e-10, while the spread has to be exactly zero.
  double spread = -1.0;
  ASSERT_EQ(fit.fit(table, &spread), VK_STATUS_OK);
  EXPECT_LT(fit.l1, 1e-10);
  EXPECT_EQ(spread, 0.0);
  EXPECT_EQ(fit.planarity(), VS_FIT_LINEAR);
}

TEST_F(InitParaPlaneFit, NoPointFailsTheFit) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_SAMPLE_TABLE_s table;
  // The value 7 marks the output as untouched. It is checked once at the end, after both failing
  // fits, so neither of them may write it.
  double spread = 7.0;
  VS_PLANE_FIT_s empty(surface);
  EXPECT_EQ(empty.fit(table, &spread), VK_STATUS_SOLVE_FAILED);
  // An empty point set and a curve constraint without a table entry add
  // nothing either.
  int id = 0;
  ASSERT_EQ(surface->create_multi_pt_cst(2, 2, &id), VK_STATUS_OK);
  CurveRecord record;
  line(record, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  VS_PLANE_FIT_s fit(surface);
  EXPECT_EQ(fit.fit(table, &spread), VK_STATUS_SOLVE_FAILED);
  EXPECT_EQ(spread, 7.0);
}

struct DominantCase {
  VK_VEC3_s a;
  int expected;
};

TEST_F(InitParaPlaneFit, DominantAxisTiesToTheLowerIndex) {
  // The component with the largest absolute value wins, and on a tie the lower index: (0.2, -0.9,
  // 0.9) gives 1 although index 2 is as large. The zero vector is a three-way tie and gives 0.
  const DominantCase cases[] = {
      {{1.0, -1.0, 0.5}, 0}, {{0.2, -0.9, 0.9}, 1}, {{0.1, 0.2, -0.3}, 2},
      {{0.0, 0.0, 0.0}, 0},  {{-2.0, 1.0, 2.0}, 0},
  };
  for (const DominantCase& c : cases)
    EXPECT_EQ(vk_dominant_axis(c.a), c.expected) << c.a.x << " " << c.a.y << " " << c.a.z;
}

// ---------------------------------------------------------------------------
// Projection
// ---------------------------------------------------------------------------

// A fit whose plane coordinates are the given two coordinates of a point.
VS_PLANE_FIT_s axis_fit(VS_VSURF_INIT_PARA_c* surface, const VK_VEC3_s& first,
                        const VK_VEC3_s& second) {
  VS_PLANE_FIT_s fit(surface);
  const VK_VEC3_s axes[2] = {first, second};
  for (int k = 0; k < 2; ++k) {
    // Axes are stored four numbers apart, so the first fills slots 0 to 2 and the second slots 4
    // to 6. The third axis and the centroid are not set here, since plane coordinates need only
    // the first two axes.
    fit.axes[4 * k] = axes[k].x;
    fit.axes[4 * k + 1] = axes[k].y;
    fit.axes[4 * k + 2] = axes[k].z;
  }
  return fit;
}

// LINE (1, 1, 0) -> (9, 3, 0) on K3, sampled at step 1 into chain; null,
// with a test failure, when it cannot be made.
VS_CURVE_CST_PARA_c* sampled_line(VS_VSURF_INIT_PARA_c* surface, bool ends_only,
                                  VS_CURVE_SAMPLE_LIST_s* chain) {
  CurveRecord record;
  line(record, {1.0, 1.0, 0.0}, {9.0, 3.0, 0.0});
  int id = 0;
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the null return tells the caller to stop. The cast is tested first in the condition below, so
  // nothing is sampled through a null pointer.
  EXPECT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back());
  if (cst == nullptr || cst->sample_points(ends_only, 1.0, chain) != VK_STATUS_OK) {
    ADD_FAILURE() << "no sampled line";
    return nullptr;
  }
  return cst;
}

using InitParaPlaneFitProjection = CurveTest;

TEST_F(InitParaPlaneFitProjection, ALineGetsItsPlaneCoordinatesAsUvCurve) {
  for (const bool ends_only : {false, true}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    VS_CURVE_SAMPLE_LIST_s chain;
    VS_CURVE_CST_PARA_c* cst = sampled_line(surface, ends_only, &chain);
    ASSERT_NE(cst, nullptr);
    const VS_PLANE_FIT_s fit = axis_fit(surface, EX, EY);
    // The state is set to solved first, so the later check proves that the projection itself asks
    // for a new solve.
    surface->state = VK_STATE_SOLVED;
    ASSERT_EQ(cst->set_uv_curve_by_plane_projection(chain, fit), VK_STATUS_OK);
    ASSERT_NE(cst->uv_curve, nullptr);
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
    for (int k = 0; k <= 20; ++k) {
      // With EX and EY as axes, u = x and v = y. The uv curve has to follow the line at the same
      // parameter: t = 0.5 gives (5, 2), halfway from (1, 1) to (9, 3). This holds for chains with
      // inner samples and for those sampled with ends_only alike.
      const double t = k / 20.0;
      double uv[2];
      ASSERT_EQ(cst->uv_curve->evaluate_point(t, uv), VK_STATUS_OK);
      EXPECT_NEAR(uv[0], 1.0 + 8.0 * t, 1e-9) << ends_only << " " << t;
      EXPECT_NEAR(uv[1], 1.0 + 2.0 * t, 1e-9) << ends_only << " " << t;
    }
  }
}

TEST_F(InitParaPlaneFitProjection, AFailedFitKeepsTheOldUvCurve) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_SAMPLE_LIST_s chain;
  VS_CURVE_CST_PARA_c* cst = sampled_line(surface, false, &chain);
  ASSERT_NE(cst, nullptr);
  const VS_PLANE_FIT_s fit = axis_fit(surface, EX, EY);
  ASSERT_EQ(cst->set_uv_curve_by_plane_projection(chain, fit), VK_STATUS_OK);
  const VK_BCURVE_c* kept = cst->uv_curve.get();

  // A single sample cannot define a curve. The refusal has to leave the curve of the earlier
  // projection in place, which the comparison of pointers shows.
  VS_CURVE_SAMPLE_LIST_s lone;
  ASSERT_EQ(lone.append(0.0, VK_VEC3_s{1.0, 1.0, 0.0}), VK_STATUS_OK);
  EXPECT_EQ(cst->set_uv_curve_by_plane_projection(lone, fit), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(cst->uv_curve.get(), kept);

  // Every allocation of the projection and its fit failing in turn: no
  // memory, the old curve kept, nothing leaked.
  int status = VK_STATUS_NO_MEMORY;
  int countdown = 1;
  // Each pass makes a later allocation fail, until the countdown exceeds the number of allocations
  // and the call succeeds. The old pointer is compared only after failures, since a success may
  // replace the curve. The limit of 500 ends the loop if success never comes.
  for (; status != VK_STATUS_OK && countdown < 500; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = cst->set_uv_curve_by_plane_projection(chain, fit);
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_OK) {
      EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
      EXPECT_EQ(cst->uv_curve.get(), kept) << countdown;
    }
  }
  EXPECT_EQ(status, VK_STATUS_OK);
  // The loop also counts up after the successful pass, so success at the first try would leave 2.
  // A value above 2 proves that at least one failure was seen.
  EXPECT_GT(countdown, 2);
}

TEST_F(InitParaPlaneFitProjection, PointsGetThePlaneCoordinatesOfTheirTargets) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_point_constraint(surface, VK_VEC3_s{1.0, 2.0, 3.0});
  auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts.back());
  ASSERT_NE(point, nullptr);
  int id = 0;
  ASSERT_EQ(surface->create_multi_pt_cst(1, 1, &id), VK_STATUS_OK);
  auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back());
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_s position = point_position(0.0, 0.0, Vec3{4.0, 5.0, 6.0});
  const VK_PT_POSITION_NORMAL_DATA_s with_normal =
      point_with_normal(0.0, 0.0, Vec3{7.0, 8.0, 9.0}, Vec3{1.0, 0.0, 0.0});
  ASSERT_EQ(set->add_position_points(true, 1, &position), VK_STATUS_OK);
  ASSERT_EQ(set->add_position_normal_points(1, &with_normal), VK_STATUS_OK);

  // u = y, v = z.
  const VS_PLANE_FIT_s fit = axis_fit(surface, EY, EZ);
  surface->state = VK_STATE_SOLVED;
  // Taking y and z as plane coordinates turns (1, 2, 3) into (2, 3), so reading x by mistake would
  // show. The comparisons are exact because the axes hold only zeros and ones. The state is set to
  // solved again before the point set is projected, so each call is tested by itself.
  EXPECT_EQ(point->set_uv_by_plane_projection(fit), VK_STATUS_OK);
  EXPECT_EQ(point->u, 2.0);
  EXPECT_EQ(point->v, 3.0);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);

  surface->state = VK_STATE_SOLVED;
  EXPECT_EQ(set->set_uv_by_plane_projection(fit), VK_STATUS_OK);
  EXPECT_EQ(set->positions.points[0].u, 5.0);
  EXPECT_EQ(set->positions.points[0].v, 6.0);
  EXPECT_EQ(set->position_normals.points[0].data.position.u, 8.0);
  EXPECT_EQ(set->position_normals.points[0].data.position.v, 9.0);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
}

// ---------------------------------------------------------------------------
// Parameter-plane frames
// ---------------------------------------------------------------------------

using InitParaPlaneFitUv = ::testing::Test;

struct PinCase {
  const char* name;
  std::vector<VK_VEC2_s> projected;
  int first;   // index of the point pinned at (0, 0)
  int second;  // index of the point pinned at unit distance
  VK_VEC2_s second_uv;
};

TEST_F(InitParaPlaneFitUv, PinsTheFartherExtremePair) {
  // In the first case the points reach 4 apart in u and 3 in v, so the u pair is pinned: the
  // lowest u at (0, 0) and the highest at (0, 1). In the second case the v pair wins by 4 to 2,
  // and its far end goes to (1, 0).
  const PinCase cases[] = {
      {"u pair", {{0.0, 0.0}, {4.0, 0.0}, {1.0, 1.0}, {1.0, -2.0}}, 0, 1, {0.0, 1.0}},
      {"v pair", {{0.0, 0.0}, {2.0, 0.0}, {0.5, -1.0}, {0.5, 3.0}}, 2, 3, {1.0, 0.0}},
  };
  for (const PinCase& c : cases) {
    // Sized before the loop and never resized, because the extremes are given the addresses of
    // these points and pinning writes through them. The fillers 9 and 5 reveal a write to a point
    // that should have stayed free.
    std::vector<VS_UV_PIN_POINT_s> points(c.projected.size());
    VS_UV_EXTREMES_s extremes;
    for (std::size_t i = 0; i < points.size(); ++i) {
      points[i].projected = c.projected[i];
      points[i].uv = VK_VEC2_s{9.0, 9.0};
      points[i].free_index = 5;
      extremes.add(&points[i]);
    }
    VK_VEC2_s pin{-1.0, -1.0};
    ASSERT_TRUE(extremes.pin_two_points(&pin)) << c.name;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const VS_UV_PIN_POINT_s& p = points[i];
      if (static_cast<int>(i) == c.first) {
        EXPECT_EQ(p.uv.u, 0.0) << c.name;
        EXPECT_EQ(p.uv.v, 0.0) << c.name;
        EXPECT_EQ(p.free_index, VS_UV_PINNED) << c.name;
      } else if (static_cast<int>(i) == c.second) {
        EXPECT_EQ(p.uv.u, c.second_uv.u) << c.name;
        EXPECT_EQ(p.uv.v, c.second_uv.v) << c.name;
        EXPECT_EQ(p.free_index, VS_UV_PINNED) << c.name;
      } else {
        EXPECT_EQ(p.uv.u, 9.0) << c.name;
        EXPECT_EQ(p.free_index, 5) << c.name;
      }
    }
    EXPECT_EQ(pin.u, c.second_uv.u) << c.name;
    EXPECT_EQ(pin.v, c.second_uv.v) << c.name;
  }
}

TEST_F(InitParaPlaneFitUv, NoPinsWithoutTwoDistinctExtremes) {
  VS_UV_EXTREMES_s none;
  VK_VEC2_s pin{-1.0, -1.0};
  EXPECT_FALSE(none.pin_two_points(&pin));
  std::vector<VS_UV_PIN_POINT_s> points(3);
  VS_UV_EXTREMES_s equal;
  for (VS_UV_PIN_POINT_s& p : points) {
    // With the points in one place, no pair can span a distance. The call then returns false and
    // leaves both the pin and the free indices as they were.
    p.projected = VK_VEC2_s{1.5, -2.0};
    p.free_index = 4;
    equal.add(&p);
  }
  EXPECT_FALSE(equal.pin_two_points(&pin));
  EXPECT_EQ(pin.u, -1.0);
  for (const VS_UV_PIN_POINT_s& p : points) EXPECT_EQ(p.free_index, 4);
}

TEST_F(InitParaPlaneFitUv, PrincipalAxesOfUvPoints) {
  const double c = std::cos(radians(30.0));
  const double s = std::sin(radians(30.0));
  // Two points lie 2 away from the origin along the 30 degree direction and two lie 0.5 away
  // across it, which gives a scatter of 8 against 0.5. The checks below expect the larger axis in
  // axes[2] and axes[3] and the smaller one in axes[0] and axes[1], each up to its sign.
  const VK_VEC2_s points[] = {{2.0 * c, 2.0 * s}, {-2.0 * c, -2.0 * s},
                              {-0.5 * -s, -0.5 * c}, {0.5 * -s, 0.5 * c}};
  VS_PLANE_FIT_s fit(nullptr);
  for (const VK_VEC2_s& p : points) vk_uv_add_scatter_point(&fit, p);
  double axes[4] = {};
  ASSERT_EQ(vk_uv_principal_axes(&fit, axes), VK_STATUS_OK);
  const double sign2 = axes[2] * c + axes[3] * s < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(axes[2], sign2 * c, 1e-12);
  EXPECT_NEAR(axes[3], sign2 * s, 1e-12);
  const double sign1 = -axes[0] * s + axes[1] * c < 0.0 ? -1.0 : 1.0;
  EXPECT_NEAR(axes[0], -sign1 * s, 1e-12);
  EXPECT_NEAR(axes[1], sign1 * c, 1e-12);
}

// A closed polyline through the given counter-clockwise vertices, starting
// at vertex start.
std::vector<VS_UV_POLYLINE_POINT_s> closed_polyline(const std::vector<VK_VEC2_s>& vertices,
                                                    std::size_t start) {
  std::vector<VS_UV_POLYLINE_POINT_s> p;
  // The loop runs one step past the last vertex, and the modulo brings it back to the start: four
  // vertices from start 1 give 1, 2, 3, 0, 1. The vertex list must not be empty.
  for (std::size_t i = 0; i <= vertices.size(); ++i) {
    VS_UV_POLYLINE_POINT_s q;
    q.uv = vertices[(start + i) % vertices.size()];
    p.push_back(q);
  }
  return p;
}

// |a . side| is 1 or 0: the axis runs along a side or across it.
void expect_along_side(const VK_VEC2_s& a, const VK_VEC2_s& side, const char* name) {
  const double c = std::fabs(vk_dot2(a, side));
  EXPECT_TRUE(std::fabs(c - 1.0) < 1e-12 || c < 1e-12) << name << " " << a.u << " " << a.v;
}

struct FrameCase {
  const char* name;
  std::vector<VK_VEC2_s> vertices;
  VK_VEC2_s side;
  double area;
};

TEST_F(InitParaPlaneFitUv, MinimumAreaFrameFollowsTheSides) {
  const double c = std::cos(radians(30.0));
  const double s = std::sin(radians(30.0));
  const VK_VEC2_s e1{c, s};
  const VK_VEC2_s e2{-s, c};
  const VK_VEC2_s o{0.3, -0.7};
  // Maps coordinates of the turned rectangle into uv: x along e1, y along e2, measured from the
  // corner o.
  const auto at = [&](double x, double y) {
    return VK_VEC2_s{o.u + x * e1.u + y * e2.u, o.v + x * e1.v + y * e2.v};
  };
  const FrameCase cases[] = {
      {"unit square", {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}}, {1.0, 0.0}, 1.0},
      {"rotated rectangle", {at(0.0, 0.0), at(4.0, 0.0), at(4.0, 1.0), at(0.0, 1.0)}, e1, 4.0},
      // The first edge cuts a corner at 45 degrees: the calipers must turn.
      {"cut corner",
       {{0.0, 0.9}, {0.0, 0.0}, {4.0, 0.0}, {4.0, 1.0}, {0.1, 1.0}},
       {1.0, 0.0},
       4.0},
  };
  for (const FrameCase& f : cases) {
    // The frame must not depend on where the polyline begins, so each vertex takes a turn as the
    // start. In the cut-corner case start 4 puts the slanted edge first. A box along that edge has
    // an area of 5 x 4.9 / 2 = 12.25, against 4 along the sides.
    for (std::size_t start = 0; start < f.vertices.size(); ++start) {
      std::vector<VS_UV_POLYLINE_POINT_s> p = closed_polyline(f.vertices, start);
      VS_UV_FRAME_s best;
      ASSERT_EQ(vk_uv_min_area_frame(p.data(), static_cast<int>(p.size()), f.area, nullptr, 0,
                                     &best),
                VK_STATUS_OK)
          << f.name << " " << start;
      EXPECT_NEAR(best.area, f.area, 1e-12) << f.name << " " << start;
      // No direction weights are passed, so the score is only the area divided by the given scale.
      // The zero tolerance on b below demands exactly a turned by a quarter turn.
      EXPECT_NEAR(best.score, best.area / f.area, 1e-15) << f.name << " " << start;
      expect_along_side(best.a, f.side, f.name);
      EXPECT_NEAR(best.b.u, -best.a.v, 0.0);
      EXPECT_NEAR(best.b.v, best.a.u, 0.0);
    }
  }
}

TEST_F(InitParaPlaneFitUv, DegeneratePolylinesHaveNoFrame) {
  VS_UV_FRAME_s best;
  best.area = 42.0;
  std::vector<VS_UV_POLYLINE_POINT_s> one = closed_polyline({{1.0, 2.0}}, 0);
  // One vertex gives two equal points, because the polyline closes on itself. Cutting the list to
  // one leaves no edge at all.
  one.resize(1);
  EXPECT_EQ(vk_uv_min_area_frame(one.data(), 0, 1.0, nullptr, 0, &best), VK_STATUS_DEGENERATE);
  EXPECT_EQ(vk_uv_min_area_frame(one.data(), 1, 1.0, nullptr, 0, &best), VK_STATUS_DEGENERATE);
  EXPECT_EQ(vk_uv_min_area_frame(nullptr, 0, 1.0, nullptr, 0, &best), VK_STATUS_DEGENERATE);
  // p(n-2) repeats p0: the first edge has no length.
  std::vector<VS_UV_POLYLINE_POINT_s> repeat =
      closed_polyline({{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 0.0}}, 0);
  EXPECT_EQ(vk_uv_min_area_frame(repeat.data(), static_cast<int>(repeat.size()), 1.0, nullptr, 0,
                                 &best),
            VK_STATUS_DEGENERATE);
  // None of the failing calls may touch the output, so the marker 42 is still there.
  EXPECT_EQ(best.area, 42.0);
}

struct ScoreCase {
  double direction_degrees;
  double expected_extra;  // what the weight adds to area / scale
};

TEST_F(InitParaPlaneFitUv, ScoreWeighsDirectionsAgainstTheNearerAxis) {
  const double half = 0.7071067811865476;
  // The expected extra is cos 45 degrees minus the smaller of |d . a| and |d . b|. At 0 degrees a
  // is nearer and |d . b| = sin 10 is used, giving about 0.533. At 70 degrees b is nearer and |d .
  // a| = cos 60 is used, giving about 0.207. A direction along an axis gives the full 0.707.
  const ScoreCase cases[] = {
      // (1, 0) is nearer to a: scored against b.
      {0.0, half - std::sin(radians(10.0))},
      {10.0, half},
      {70.0, half - std::cos(radians(60.0))},
      {100.0, half},
  };
  VS_UV_FRAME_s frame;
  frame.a = VK_VEC2_s{std::cos(radians(10.0)), std::sin(radians(10.0))};
  frame.b = VK_VEC2_s{-frame.a.v, frame.a.u};
  frame.area = 3.0;
  for (const ScoreCase& c : cases) {
    const VS_UV_DIRECTION_WEIGHT_s weight{
        {std::cos(radians(c.direction_degrees)), std::sin(radians(c.direction_degrees))}, 1.0};
    // The area 3 over the scale 2 gives the base of 1.5. The halved weight below scales only the
    // extra and not the base: 1.5 + 0.5 x 0.533.
    EXPECT_NEAR(frame.compute_score(2.0, &weight, 1), 1.5 + c.expected_extra, 1e-14)
        << c.direction_degrees;
  }
  const VS_UV_DIRECTION_WEIGHT_s halved{{1.0, 0.0}, 0.5};
  EXPECT_NEAR(frame.compute_score(2.0, &halved, 1),
              1.5 + 0.5 * (half - std::sin(radians(10.0))), 1e-14);
}

}  // namespace
}  // namespace pelkor_test
