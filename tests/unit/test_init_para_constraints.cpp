// The constraint classes of the self-parameterising surface and the
// services its initial parameterisation gives them: uv from a flattening,
// the temporary point set, uv shoelace sums, the sampling's refinement and
// jitter, and how they meet allocation failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "init_para_fixtures.h"
#include "initialisation/curve_samples.h"
#include "initialisation/surface_point.h"
#include "surfaces/curve_fit.h"
#include "surfaces/temporary_points.h"

namespace pelkor_test {
namespace {

using InitParaConstraints = CurveTest;

// Adds a straight position constraint from p to q over [t0, t1] and returns the object the surface
// made for it, read from the back of csts. The result is null when that object is of another
// class, so callers check it before use. With the default interior of 0 the curve counts as a
// boundary curve, which decides how an unplaced curve is treated.
VS_CURVE_CST_PARA_c* add_line(VS_VSURF_INIT_PARA_c* surface, const Vec3& p, const Vec3& q,
                              int interior = 0, double t0 = 0.0, double t1 = 1.0) {
  CurveRecord record;
  line(record, p, q, t0, t1).interior(interior);
  int id = 0;
  // An EXPECT, because the ASSERT macros return without a value and cannot stand in a function
  // that returns a pointer.
  EXPECT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  return dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back());
}

// A mesh point found by the flattening (state 1) at uv, or one left out.
VS_SURF_POINT_s mesh_point(double u, double v, bool found = true) {
  VS_SURF_POINT_s p;
  p.state = found ? 1 : 0;
  // The flattening's uv is read back from the first two components of normal_sum, so a hand-made
  // mesh point has to carry it there.
  p.normal_sum[0] = u;
  p.normal_sum[1] = v;
  return p;
}

// A chain of samples at t on the x axis (x = 10 t), each linked as given.
void make_chain(const std::vector<double>& t, const std::vector<VS_SURF_POINT_s*>& links,
                VS_CURVE_SAMPLE_LIST_s* chain) {
  // links needs at least as many entries as t; a null entry stands for a sample without any mesh
  // point. A failed ASSERT leaves only this helper, not the test that called it.
  for (std::size_t i = 0; i < t.size(); ++i) {
    // With x = 10 t the samples lie on the line from (0, 0, 0) to (10, 0, 0) that the tests add as
    // their constraint.
    ASSERT_EQ(chain->append(t[i], VK_VEC3_s{10.0 * t[i], 0.0, 0.0}), VK_STATUS_OK);
    // append puts the new sample at the end of the chain, so last is the one just made.
    chain->last->link = links[i];
  }
}

// A point as a placement leaves it, compared exactly.
void expect_point(const VK_PT_POSITION_s& p, double weight, double u, double v, const Vec3& xyz) {
  // EXPECT_EQ on doubles allows no rounding at all: the placement has to hand the values over
  // unchanged.
  EXPECT_EQ(p.weight, weight);
  EXPECT_EQ(p.u, u);
  EXPECT_EQ(p.v, v);
  EXPECT_EQ(p.x, xyz[0]);
  EXPECT_EQ(p.y, xyz[1]);
  EXPECT_EQ(p.z, xyz[2]);
}

// Copies the control points out as count * dimension doubles, so they can be compared after the
// constraint's uv curve has been replaced. The constraint must already have a uv curve.
std::vector<double> control_points(const VS_CURVE_CST_PARA_c& cst) {
  const VK_BCURVE_c& c = *cst.uv_curve;
  return std::vector<double>(c.control_points,
                             c.control_points + c.knot_vector.count * c.dimension);
}

// Each constraint is added through its exported function and then looked up at the back of the
// surface's list, where a dynamic_cast tells whether the surface made its own class for it.
TEST_F(InitParaConstraints, ExportedAddsMakeTheKind3Classes) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  const int surface_id = vk_id_to_int(surface->id());

  PointTerms terms;
  terms.position.weight = 1.0;
  terms.position.enabled = 1;
  VK_PT_CST_DATA_s point{};
  point.flags = VK_CST_POSITION;
  terms.point_into(point);
  int id = 0;
  ASSERT_EQ(VK_add_pt_cst(surface_id, &point, &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts.back()), nullptr);

  CurveRecord record;
  line(record, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  ASSERT_EQ(VK_add_curve_cst(surface_id, record.data(), &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back()), nullptr);

  ASSERT_EQ(VK_create_multi_pt_cst(surface_id, 3, 0, &id), VK_STATUS_OK);
  EXPECT_NE(dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back()), nullptr);
}

// ---------------------------------------------------------------------------
// Curve constraints from a flattening
// ---------------------------------------------------------------------------

struct LooseModeCase {
  // Mode of the surface before the curve is placed.
  int mode;
  // Mode expected afterwards: a loose fit lifts 1 to 2 but leaves 3 alone, so it never lowers the
  // mode in these cases.
  int expected;
};

// Both ends link R0: a closed curve of five pairs, fitted loosely.
TEST_F(InitParaConstraints, ClosedCurveOfFivePairsIsFittedLooselyAndRaisesTheMode) {
  for (const LooseModeCase& c : {LooseModeCase{1, 2}, LooseModeCase{3, 3}}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.mode = c.mode;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
    // A second, equal constraint is fitted directly through the expected pairs, so the two uv
    // curves can be compared without tabulating control points.
    VS_CURVE_CST_PARA_c* reference = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
    ASSERT_NE(cst, nullptr);
    ASSERT_NE(reference, nullptr);

    VS_SURF_POINT_s r[4] = {mesh_point(0.0, 0.0), mesh_point(1.0, 0.0), mesh_point(1.0, 1.0),
                            mesh_point(0.0, 1.0)};
    VS_CURVE_SAMPLE_LIST_s chain;
    // The samples at 0.4 and 0.6 link the same mesh point r[2], so the second of them adds no
    // pair: six samples give five pairs. First and last both link r[0], which closes the curve.
    make_chain({0.0, 0.2, 0.4, 0.6, 0.8, 1.0}, {&r[0], &r[1], &r[2], &r[2], &r[3], &r[0]},
               &chain);
    ASSERT_EQ(cst->set_uv_curve_from_flattening(chain), VK_STATUS_OK);
    EXPECT_EQ(surface->mode, c.expected);

    // The pairs that should remain: t = 0.6 is gone, and the uv values are the corners of the unit
    // square with the first one repeated at the end.
    const double t[5] = {0.0, 0.2, 0.4, 0.8, 1.0};
    const double uv[10] = {0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0, 0.0, 0.0};
    // The loose fit is the one with 0.015, against the 0.1 of the open curve in the next test. The
    // equality below is exact, so any other weight or pair would show.
    ASSERT_EQ(reference->set_uv_curve_through_points(5, t, uv, 0.015), VK_STATUS_OK);
    ASSERT_TRUE(cst->uv_curve && reference->uv_curve);
    EXPECT_EQ(control_points(*cst), control_points(*reference));
    // A closed image still has an extent in uv and needs no temporary point to hold it, unlike an
    // image that shrinks to one point.
    EXPECT_EQ(surface->temp_points, nullptr);
  }
}

// The counterpart of the closed case: three different mesh points, with both ends of the chain
// placed, keep all their pairs, are fitted with 0.1 and leave mode 1 as it was.
TEST_F(InitParaConstraints, PairsReachingBothEndsGiveAFitWithTheUsualWeight) {
  VK_VSURF_SETTINGS_s settings = k3_settings();
  settings.mode = 1;
  VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  VS_CURVE_CST_PARA_c* reference = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  VS_SURF_POINT_s r[3] = {mesh_point(0.0, 0.0), mesh_point(1.0, 0.5), mesh_point(2.0, 0.0)};
  VS_CURVE_SAMPLE_LIST_s chain;
  make_chain({0.0, 0.5, 1.0}, {&r[0], &r[1], &r[2]}, &chain);
  ASSERT_EQ(cst->set_uv_curve_from_flattening(chain), VK_STATUS_OK);
  EXPECT_EQ(surface->mode, 1);

  // All three samples survive as pairs, at the parameters and uv values given to the chain.
  const double t[3] = {0.0, 0.5, 1.0};
  const double uv[6] = {0.0, 0.0, 1.0, 0.5, 2.0, 0.0};
  ASSERT_EQ(reference->set_uv_curve_through_points(3, t, uv, 0.1), VK_STATUS_OK);
  EXPECT_EQ(control_points(*cst), control_points(*reference));
}

// The fit goes straight into the constraint's uv curves, the same bits as
// the variational curve's solution, and the two uv curves swap roles on
// every set, so a fill that sets them again keeps their arrays.
TEST_F(InitParaConstraints, FitThroughPointsIsTheVariationalCurveAndReusesTheSpare) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  ASSERT_NE(cst, nullptr);
  const double t[7] = {0.0, 0.1, 0.3, 0.45, 0.6, 0.8, 1.0};
  const double uv[14] = {0.0, 0.0, 0.1, 0.05, 0.3, 0.12, 0.45, 0.2,
                         0.6, 0.18, 0.8, 0.1, 1.0, 0.0};
  VC_VCURVE_PLUS_c* raw = nullptr;
  VK_BCURVE_DATA_s line{};
  ASSERT_EQ(vk_fit_bcurve_through_points(7, t, uv, 0.1, &raw, &line), VK_STATUS_OK);
  // The fit hands over a raw pointer; the unique_ptr takes it at once, so the assertions that
  // follow can leave the test without leaking the curve.
  const std::unique_ptr<VC_VCURVE_PLUS_c> curve(raw);
  ASSERT_NE(curve, nullptr);
  VK_BCURVE_DATA_s solved{};
  // The reference comes from the variational curve itself. Its control points are copied into
  // expected before the constraint's own fits run.
  ASSERT_EQ(curve->get_bcurve(&solved), VK_STATUS_OK);
  const std::vector<double> expected(
      solved.control_points, solved.control_points + solved.count * solved.dimension);

  const VK_BCURVE_c* first = nullptr;
  const VK_BCURVE_c* second = nullptr;
  // Rounds 0 and 1 record the two curve objects. Rounds 2 and 3 must then bring back first and
  // second in turn, each time with the other one as the spare.
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(cst->set_uv_curve_through_points(7, t, uv, 0.1), VK_STATUS_OK);
    ASSERT_TRUE(cst->uv_curve);
    // Checked in every round, since a reused curve must not keep anything of its earlier contents.
    EXPECT_EQ(control_points(*cst), expected) << round;
    if (round == 0) first = cst->uv_curve.get();
    if (round == 1) second = cst->uv_curve.get();
    if (round >= 2) {
      EXPECT_EQ(cst->uv_curve.get(), round % 2 == 0 ? first : second);
      EXPECT_EQ(cst->spare_uv_curve.get(), round % 2 == 0 ? second : first);
    }
  }
  // Without this the alternation would also pass if one single object were used for every round.
  EXPECT_NE(first, second);
}

// When all placed samples share one uv there is nothing to fit. The curve becomes a segment of
// length zero, and a temporary point is added to the surface to hold its place.
TEST_F(InitParaConstraints, OnePointImageBecomesADegenerateSegmentHeldByATemporaryPoint) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  ASSERT_NE(cst, nullptr);
  VS_SURF_POINT_s r = mesh_point(0.25, 0.75);
  VS_SURF_POINT_s lost = mesh_point(9.0, 9.0, false);
  VS_CURVE_SAMPLE_LIST_s chain;
  // The middle sample links a point the flattening did not find, so its uv of (9, 9) must not
  // count. What is left is (0.25, 0.75) twice.
  make_chain({0.0, 0.5, 1.0}, {&r, &lost, &r}, &chain);
  // Taken before the placement, to show that exactly one constraint joins the list.
  const std::size_t before = surface->csts.size();

  ASSERT_EQ(cst->set_uv_curve_from_flattening(chain), VK_STATUS_OK);
  ASSERT_TRUE(cst->uv_curve);
  EXPECT_EQ(cst->uv_curve->knot_vector.degree, 1);
  // Degree 1 with two control points of two coordinates each, both at the shared uv.
  EXPECT_EQ(control_points(*cst), (std::vector<double>{0.25, 0.75, 0.25, 0.75}));

  VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set = surface->temp_points;
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(surface->csts.size(), before + 1);
  EXPECT_EQ(surface->csts.back(), set);
  // Room for this point and twenty more, so later temporary points fit without another allocation.
  // A set begun by add_temporary_point has room for 20 instead.
  EXPECT_EQ(set->positions.capacity, 1 + 20);
  ASSERT_EQ(set->positions.count, 1);
  EXPECT_EQ(set->words[0], vk_temp_point_word(1, 0));
  const VK_PT_POSITION_s& p = set->positions.points[0];
  // Weight 0.3 at the shared uv; the position is that of the chain's first sample, x = 10 * 0.
  expect_point(p, 0.3, 0.25, 0.75, Vec3{0.0, 0.0, 0.0});
  EXPECT_EQ(p.tolerance_class, 3);
  EXPECT_EQ(p.interior, 1);
}

struct UnplacedCase {
  // 1 for a curve inside the surface, 0 for one on its boundary.
  int interior;
  // Answer expected from the placement.
  int status;
  // Value of the constraint's active flag after the placement.
  int active;
};

// The surface cannot do without a boundary curve, so failing to place one is an error and the
// constraint stays active. An interior curve is switched off instead, and the call still answers
// OK.
TEST_F(InitParaConstraints, UnplacedCurvesFailOnTheBoundaryAndStepAsideInside) {
  for (const UnplacedCase& c : {UnplacedCase{0, VK_STATUS_GEOMETRY_FAILED, 1},
                                UnplacedCase{1, VK_STATUS_OK, 0}}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    VS_CURVE_CST_PARA_c* cst =
        add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, c.interior);
    ASSERT_NE(cst, nullptr);
    VS_SURF_POINT_s lost = mesh_point(1.0, 1.0, false);
    VS_CURVE_SAMPLE_LIST_s chain;
    // Both ways for a sample to be unplaced occur here: a link to a mesh point that was not found,
    // and no link at all.
    make_chain({0.0, 0.5, 1.0}, {&lost, nullptr, &lost}, &chain);
    EXPECT_EQ(cst->set_uv_curve_from_flattening(chain), c.status) << c.interior;
    EXPECT_EQ(cst->active, c.active);
    // Neither outcome may leave a uv curve behind, whether the call failed or not.
    EXPECT_FALSE(cst->uv_curve);
  }
}

// The rule for curves, applied to single points: unplaced on the boundary is an error, unplaced
// inside switches the constraint off, and a placed point takes the uv of its mesh point.
TEST_F(InitParaConstraints, UnplacedPointConstraintsFailOnTheBoundaryAndStepAsideInside) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  PointTerms terms;
  terms.position.weight = 1.0;
  terms.position.enabled = 1;
  VK_PT_CST_DATA_s record{};
  record.flags = VK_CST_POSITION;
  terms.point_into(record);
  VS_SURF_POINT_s found = mesh_point(1.5, -2.5);
  VS_SURF_POINT_s lost = mesh_point(7.0, 7.0, false);
  struct PointCase {
    int interior;
    VS_SURF_POINT_s* link;
    int status;
    int active;
  };
  // A null link must count the same as a mesh point that was not found. The last case is placed,
  // so being on the boundary does no harm there.
  const PointCase cases[] = {
      {0, &lost, VK_STATUS_GEOMETRY_FAILED, 1},
      {0, nullptr, VK_STATUS_GEOMETRY_FAILED, 1},
      {1, &lost, VK_STATUS_OK, 0},
      {0, &found, VK_STATUS_OK, 1},
  };
  for (const PointCase& c : cases) {
    record.interior = c.interior;
    int id = 0;
    ASSERT_EQ(surface->add_pt_cst(&record, &id), VK_STATUS_OK);
    auto* cst = dynamic_cast<VK_PT_CST_PARA_c*>(surface->csts.back());
    ASSERT_NE(cst, nullptr);
    // set_uv_from_flattening reads its mesh point from init_result, so the test sets it by hand in
    // place of a flattening.
    cst->init_result = c.link;
    EXPECT_EQ(cst->set_uv_from_flattening(), c.status);
    EXPECT_EQ(cst->active, c.active);
    if (c.link == &found) {
      EXPECT_EQ(cst->u, 1.5);
      EXPECT_EQ(cst->v, -2.5);
    }
  }
}

// ---------------------------------------------------------------------------
// Point sets from a flattening
// ---------------------------------------------------------------------------

VK_PT_MULTI_CST_PARA_c* add_point_set(VS_VSURF_INIT_PARA_c* surface, int positions,
                                      int normals) {
  // The set is made with room for both kinds of points but holds none yet; the tests add them.
  int id = 0;
  EXPECT_EQ(surface->create_multi_pt_cst(positions, normals, &id), VK_STATUS_OK);
  return dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back());
}

// The uv is zero and only x varies, so x still identifies a point after a removal has moved it
// within the array.
VK_PT_POSITION_s interior_point(double x) {
  VK_PT_POSITION_s p = point_position(0.0, 0.0, Vec3{x, 1.0, 2.0});
  p.interior = 1;
  return p;
}

// Follows a set through the whole cycle: ask for the links, fill them, take over uv while dropping
// unplaced interior points, then bring the dropped points back for the next fill.
TEST_F(InitParaConstraints, PointSetKeepsItsPlacedPointsAndRestoresTheOthers) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, 3, 1);
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_s points[3] = {interior_point(0.0), interior_point(1.0),
                                      interior_point(2.0)};
  ASSERT_EQ(set->add_position_points(true, 3, points), VK_STATUS_OK);
  const VK_PT_POSITION_NORMAL_DATA_s normal =
      point_with_normal(0.0, 0.0, Vec3{9.0, 9.0, 9.0}, Vec3{0.0, 0.0, 1.0});
  ASSERT_EQ(set->add_position_normal_points(1, &normal), VK_STATUS_OK);

  // Only r[1] is not found, so the position point with x = 1 is the one that has to go.
  VS_SURF_POINT_s r[4] = {mesh_point(1.0, 2.0), mesh_point(0.0, 0.0, false),
                          mesh_point(3.0, 4.0), mesh_point(5.0, 6.0)};
  std::int32_t count = 0;
  VK_PT_POSITION_s* position_points = nullptr;
  VS_SURF_POINT_s** links = nullptr;
  ASSERT_EQ(set->get_position_links(&count, &position_points, &links), VK_STATUS_OK);
  ASSERT_EQ(count, 3);
  // The call hands out the set's own array, not a copy, so a point and its link share one index.
  EXPECT_EQ(position_points, set->positions.points);
  for (int i = 0; i < 3; ++i) links[i] = &r[i];
  VK_PT_POSITION_NORMAL_s* normal_points = nullptr;
  ASSERT_EQ(set->get_position_normal_links(&count, &normal_points, &links), VK_STATUS_OK);
  ASSERT_EQ(count, 1);
  // Both kinds of points share one link table: the three position links come first and the normal
  // points' links start right behind them. Filling the second part must not disturb the first.
  EXPECT_EQ(links, set->links + 3);
  links[0] = &r[3];
  // Three position points and one point with a normal.
  EXPECT_EQ(set->link_capacity, 4);

  // Set by hand, so that the change to NEEDS_SOLVE can be seen: moved or removed points make an
  // earlier solution stale.
  surface->state = VK_STATE_SOLVED;
  ASSERT_EQ(set->set_uv_from_flattening(), VK_STATUS_OK);
  EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
  ASSERT_EQ(set->positions.count, 2);
  // The remaining points close up in their old order. Former points 0 and 2, with x = 0 and x = 2,
  // now stand at 0 and 1 and carry the uv of r[0] and r[2].
  expect_point(set->positions.points[0], 1.0, 1.0, 2.0, Vec3{0.0, 1.0, 2.0});
  expect_point(set->positions.points[1], 1.0, 3.0, 4.0, Vec3{2.0, 1.0, 2.0});
  ASSERT_EQ(set->position_normals.count, 1);
  expect_point(set->position_normals.points[0].data.position, 1.0, 5.0, 6.0,
               Vec3{9.0, 9.0, 9.0});
  // Nothing was taken from the points with normals, so no copy of that array was saved.
  EXPECT_EQ(set->saved_position_normals, nullptr);

  // Restoring uses up the saved copy: the first call brings back all three points and clears it,
  // and the second finds nothing and answers false.
  EXPECT_TRUE(set->restore_saved_points());
  ASSERT_EQ(set->positions.count, 3);
  EXPECT_EQ(set->positions.points[1].x, 1.0);
  EXPECT_EQ(set->saved_positions, nullptr);
  EXPECT_FALSE(set->restore_saved_points());
}

// The two interior points come before the boundary point and are unplaced as well. Removing points
// while walking the array would have dropped them before the error was met, so the count must
// still be 3.
TEST_F(InitParaConstraints, UnfoundBoundaryPointFailsBeforeAnythingIsRemoved) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, 3, 0);
  ASSERT_NE(set, nullptr);
  VK_PT_POSITION_s points[3] = {interior_point(0.0), interior_point(1.0), interior_point(2.0)};
  points[2].interior = 0;
  ASSERT_EQ(set->add_position_points(true, 3, points), VK_STATUS_OK);
  VS_SURF_POINT_s lost = mesh_point(0.0, 0.0, false);
  std::int32_t count = 0;
  VK_PT_POSITION_s* position_points = nullptr;
  VS_SURF_POINT_s** links = nullptr;
  ASSERT_EQ(set->get_position_links(&count, &position_points, &links), VK_STATUS_OK);
  for (int i = 0; i < 3; ++i) links[i] = &lost;

  EXPECT_EQ(set->set_uv_from_flattening(), VK_STATUS_GEOMETRY_FAILED);
  EXPECT_EQ(set->positions.count, 3);
  EXPECT_EQ(set->saved_positions, nullptr);
}

struct SavedLimitCase {
  // Number of position points in the set; one of them is not placed.
  int points;
  // Whether restore_saved_points can bring that one back.
  bool restored;
};

TEST_F(InitParaConstraints, OnlyArraysBelowAThousandPointsGetTheirRemovedPointsBack) {
  // The two sizes on either side of the limit: with 999 points the array is saved before the
  // removal, with 1000 it is not.
  for (const SavedLimitCase& c : {SavedLimitCase{999, true}, SavedLimitCase{1000, false}}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, c.points, 0);
    ASSERT_NE(set, nullptr);
    std::vector<VK_PT_POSITION_s> points;
    for (int i = 0; i < c.points; ++i) points.push_back(interior_point(i));
    ASSERT_EQ(set->add_position_points(true, c.points, points.data()), VK_STATUS_OK);
    VS_SURF_POINT_s found = mesh_point(0.5, 0.5);
    VS_SURF_POINT_s lost = mesh_point(0.0, 0.0, false);
    std::int32_t count = 0;
    VK_PT_POSITION_s* position_points = nullptr;
    VS_SURF_POINT_s** links = nullptr;
    ASSERT_EQ(set->get_position_links(&count, &position_points, &links), VK_STATUS_OK);
    for (int i = 0; i < c.points; ++i) links[i] = &found;
    // The unplaced point sits in the middle, at index 499 or 500, so points behind it have to move
    // up.
    links[c.points / 2] = &lost;

    ASSERT_EQ(set->set_uv_from_flattening(), VK_STATUS_OK);
    // The removal happens at either size; only the way back differs.
    EXPECT_EQ(set->positions.count, c.points - 1) << c.points;
    EXPECT_EQ(set->restore_saved_points(), c.restored) << c.points;
    // After a restore that answered false the shortened array stays as it is, with 999 of its 1000
    // points.
    EXPECT_EQ(set->positions.count, c.restored ? c.points : c.points - 1) << c.points;
  }
}

// Covers the queries on an empty set and on one with points in both arrays; each query has to look
// at positions and points with normals alike.
TEST_F(InitParaConstraints, PointSetQueriesReadBothArrays) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, 2, 2);
  ASSERT_NE(set, nullptr);
  EXPECT_FALSE(set->has_interior_points());
  EXPECT_EQ(set->count_boundary_points(), 0);

  const VK_PT_POSITION_s boundary = point_position(0.5, 1.5, Vec3{1.0, 2.0, 3.0});
  ASSERT_EQ(set->add_position_points(true, 1, &boundary), VK_STATUS_OK);
  // The second of these has the same position as the boundary point above but another uv, so the
  // lookup shows which array is searched first.
  VK_PT_POSITION_NORMAL_DATA_s normals[2] = {
      point_with_normal(2.5, 3.5, Vec3{4.0, 5.0, 6.0}, Vec3{0.0, 0.0, 1.0}),
      point_with_normal(7.0, 8.0, Vec3{1.0, 2.0, 3.0}, Vec3{0.0, 0.0, 1.0})};
  normals[0].position.interior = 1;
  ASSERT_EQ(set->add_position_normal_points(2, normals), VK_STATUS_OK);
  EXPECT_TRUE(set->has_interior_points());
  // The position point and the second point with a normal; the first one was marked interior.
  EXPECT_EQ(set->count_boundary_points(), 2);

  struct FindCase {
    double xyz[3];
    bool found;
    double u;
    double v;
  };
  // The lookup accepts a coordinate that is off by 1e-13 and refuses one that is off by 1e-11. For
  // (1, 2, 3) both arrays match, and the uv (0.5, 1.5) of the position point wins over (7, 8).
  const FindCase cases[] = {
      {{1.0, 2.0, 3.0 + 1e-13}, true, 0.5, 1.5},  // position points first
      {{4.0, 5.0, 6.0}, true, 2.5, 3.5},
      {{4.0, 5.0, 6.0 + 1e-11}, false, 0.0, 0.0},
  };
  for (const FindCase& c : cases) {
    VK_VEC2_s uv{-1.0, -1.0};
    EXPECT_EQ(set->find_point_uv(c.xyz, &uv), c.found);
    if (c.found) {
      EXPECT_EQ(uv.u, c.u);
      EXPECT_EQ(uv.v, c.v);
    }
  }
}

// ---------------------------------------------------------------------------
// Temporary points
// ---------------------------------------------------------------------------

// The temporary set of a K3 surface with room for n points, owned by its
// list.
VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* add_temporary_set(VS_VSURF_INIT_PARA_c* surface, int n) {
  auto* set = vk_new_registered<VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c>(surface);
  EXPECT_NE(set, nullptr);
  // The EXPECT above only records the failure, so the null pointer still has to be kept out of the
  // list.
  if (set == nullptr) return nullptr;
  surface->csts.push_back(set);
  EXPECT_EQ(set->reserve_points(n), VK_STATUS_OK);
  return set;
}

// A point with weight 0.3 and tolerance class 3, the values a placement gives its own temporary
// point; x tells the points apart.
VK_PT_POSITION_s temporary_point(double x) {
  return point_position(0.0, 0.0, Vec3{x, 0.0, 0.0}, 0.3, 3);
}

TEST_F(InitParaConstraints, TemporarySetRefusesPointsBeyondItsRoom) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set = add_temporary_set(surface, 3);
  ASSERT_NE(set, nullptr);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(set->add_point(vk_temp_point_word(1, 0), temporary_point(i)), VK_STATUS_OK);
  // A full set answers an error rather than growing, so count and capacity both stay at 3.
  EXPECT_EQ(set->add_point(vk_temp_point_word(1, 0), temporary_point(3.0)),
            VK_STATUS_BAD_CST_DATA);
  EXPECT_EQ(set->positions.count, 3);
  EXPECT_EQ(set->positions.capacity, 3);
}

struct StageWeightCase {
  // Stage of the surface when the weights are set.
  int stage;
  // Whether strengthen_temporary_points is called beforehand.
  bool strengthened;
  // Weights expected for the words (1, 0), (1, 1) and (2, 2), in that order.
  std::vector<double> weights;
};

TEST_F(InitParaConstraints, TemporaryWeightsFollowWordAndStage) {
  // In stage 1 the points of id 1 weigh 0.3 and the one of id 2 weighs 0.2, which strengthening
  // lifts to 0.3. In stage 3 only the word (1, 1) changes, falling to 0.018, so the second part of
  // the word matters as well as the id.
  const StageWeightCase cases[] = {
      {1, false, {0.3, 0.3, 0.2}},
      {1, true, {0.3, 0.3, 0.3}},
      {3, false, {0.3, 0.018, 0.2}},
  };
  for (const StageWeightCase& c : cases) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set = add_temporary_set(surface, 3);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->add_point(vk_temp_point_word(1, 0), temporary_point(0.0)), VK_STATUS_OK);
    ASSERT_EQ(set->add_point(vk_temp_point_word(1, 1), temporary_point(1.0)), VK_STATUS_OK);
    ASSERT_EQ(set->add_point(vk_temp_point_word(2, 2), temporary_point(2.0)), VK_STATUS_OK);
    // add_temporary_set only puts the set on the constraint list; the surface learns which one is
    // its temporary set here.
    surface->temp_points = set;
    if (c.strengthened) surface->strengthen_temporary_points();
    surface->stage = c.stage;
    surface->state = VK_STATE_SOLVED;
    // The weights depend on the surface's stage and on the strengthening, so both have to be in
    // place before this call. It also marks the solved surface for a new solve.
    set->set_stage_weights(0.5, 0.0);
    EXPECT_EQ(surface->state, VK_STATE_NEEDS_SOLVE);
    for (int i = 0; i < 3; ++i)
      EXPECT_DOUBLE_EQ(set->positions.points[i].weight, c.weights[i]) << c.stage << " " << i;
  }
}

// An id other than 1 and 2 gets 0.35 in stage 2, more than the 0.3 and 0.2 seen for those ids in
// stage 1 with the same arguments.
TEST_F(InitParaConstraints, OtherIdsWeighMoreInTheEarlyStages) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set = add_temporary_set(surface, 1);
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->add_point(vk_temp_point_word(3, 1), temporary_point(0.0)), VK_STATUS_OK);
  surface->stage = 2;
  set->set_stage_weights(0.5, 0.0);
  EXPECT_DOUBLE_EQ(set->positions.points[0].weight, 0.35);
}

// The adaptive solution's hook, reached from outside.
class K3Probe : public VS_VSURF_INIT_PARA_c {
 public:
  using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;
  using VS_VSURF_INIT_PARA_c::drop_temporary_points;
};

TEST_F(InitParaConstraints, DroppingAnIdKeepsTheOtherPointsWithTheirWords) {
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  auto* surface = new (std::nothrow) K3Probe(&settings);
  ASSERT_NE(surface, nullptr);
  surface->drop_temporary_points(1);  // no set yet: nothing happens

  // The ids alternate 1, 2, 1, 2 and point i has x = i, so dropping id 1 must take out indices 0
  // and 2.
  const std::uint64_t words[4] = {vk_temp_point_word(1, 0), vk_temp_point_word(2, 2),
                                  vk_temp_point_word(1, 1), vk_temp_point_word(2, 1)};
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(surface->add_temporary_point(words[i], temporary_point(i)), VK_STATUS_OK);
  VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* set = surface->temp_points;
  ASSERT_NE(set, nullptr);
  // The first of the four adds created the set, with room for 20.
  EXPECT_EQ(set->positions.capacity, 20);

  surface->drop_temporary_points(1);
  // Words and points are parallel arrays and have to close up together. The points with x = 1 and
  // x = 3 move to indices 0 and 1, each with its own word.
  ASSERT_EQ(set->positions.count, 2);
  EXPECT_EQ(set->words[0], vk_temp_point_word(2, 2));
  EXPECT_EQ(set->positions.points[0].x, 1.0);
  EXPECT_EQ(set->words[1], vk_temp_point_word(2, 1));
  EXPECT_EQ(set->positions.points[1].x, 3.0);
  // Removing the last id empties the set but does not delete it, so the pointer can still be read.
  set->remove_points_by_id(2);
  EXPECT_EQ(set->positions.count, 0);
}

// Lets a later allocation fail in each round until the call gets through. Every failed round must
// undo the whole creation: no set on the surface, no entry in the list and no object left in the
// kernel.
TEST_F(InitParaConstraints, FailedTemporarySetLeavesTheSurfaceAsItWas) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  const std::size_t objects = vk_kernel->object_count();
  int failures = 0;
  int status = VK_STATUS_NO_MEMORY;
  // The upper bound only keeps the loop finite; it normally ends at the first round in which
  // nothing fails.
  for (int countdown = 1; countdown < 20; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = surface->add_temporary_point(vk_temp_point_word(1, 0), temporary_point(0.0));
    // Switched off before anything is checked, so an allocation failure still pending cannot hit
    // later code.
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_NO_MEMORY) break;
    ++failures;
    EXPECT_EQ(surface->temp_points, nullptr);
    EXPECT_TRUE(surface->csts.empty());
    EXPECT_EQ(vk_kernel->object_count(), objects);
  }
  EXPECT_GE(failures, 2);  // the word table and the point array
  // The same surface succeeds after all the failed rounds, which shows they left nothing in its
  // way.
  ASSERT_EQ(status, VK_STATUS_OK);
  ASSERT_NE(surface->temp_points, nullptr);
  EXPECT_EQ(surface->temp_points->positions.count, 1);
}

// ---------------------------------------------------------------------------
// Shoelace sums over uv control polygons
// ---------------------------------------------------------------------------

TEST_F(InitParaConstraints, UnitSquareOfUvSegmentsGivesTwiceItsSignedArea) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  // The corners run anticlockwise, and the fifth repeats the first so that side i goes from corner
  // i to corner i + 1.
  const VK_VEC2_s corners[5] = {{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}, {0.0, 0.0}};
  std::vector<VS_CURVE_CST_PARA_c*> sides;
  for (int i = 0; i < 4; ++i) {
    // The sides are parameterised over [2, 3]; the sum works on control points and must not depend
    // on that interval.
    VS_CURVE_CST_PARA_c* cst =
        add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, 0, 2.0, 3.0);
    ASSERT_NE(cst, nullptr);
    ASSERT_EQ(cst->set_uv_segment(corners[i], corners[i + 1]), VK_STATUS_OK);
    sides.push_back(cst);
  }
  // running carries the end of one side into the next and has to start at the first corner, (0,
  // 0). The terms u0 * v1 - u1 * v0 of the four sides are 0, 1, 1 and 0, which gives 2, twice the
  // unit area.
  VK_VEC2_s running{0.0, 0.0};
  double sum = 0.0;
  for (VS_CURVE_CST_PARA_c* cst : sides)
    ASSERT_EQ(cst->add_uv_polygon_area(1, &running, &sum), VK_STATUS_OK);
  EXPECT_EQ(sum, 2.0);

  // Sides taken from last to first, each read backwards because of the 0, go round clockwise. They
  // start at (0, 0) as well and give the same sum with the opposite sign.
  running = VK_VEC2_s{0.0, 0.0};
  sum = 0.0;
  for (auto it = sides.rbegin(); it != sides.rend(); ++it)
    ASSERT_EQ((*it)->add_uv_polygon_area(0, &running, &sum), VK_STATUS_OK);
  EXPECT_EQ(sum, -2.0);

  // A constraint without a uv curve has no polygon to read: the call fails and leaves the sum
  // untouched.
  VS_CURVE_CST_PARA_c* bare = add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  EXPECT_EQ(bare->add_uv_polygon_area(1, &running, &sum), VK_STATUS_BAD_CST_PARAMETER);
  EXPECT_EQ(sum, -2.0);
}

// ---------------------------------------------------------------------------
// Sampling: refinement and jitter
// ---------------------------------------------------------------------------

std::vector<VK_VEC3_s> points_of(const VS_CURVE_SAMPLE_LIST_s& chain) {
  // Walks the linked samples in order and copies their positions, so a chain can be checked by
  // index.
  std::vector<VK_VEC3_s> out;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next) out.push_back(s->point);
  return out;
}

// Chains of 3, 2 and 4 samples on the x axis: the jitter's coordinate runs
// x for the first chain's one interior sample, skips the two-sample chain,
// then y and z.
TEST_F(InitParaConstraints, JitterSkipsTwoSampleChainsWithoutAdvancing) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  // The size is set by hand, so the tolerances derived from it have to be brought up to date
  // before sampling.
  surface->size = 1.0;
  surface->update_working_tolerances();
  // With a step of 0.0805, the lengths 0.1, 0.01 and 0.2 need 2, 1 and 3 intervals, hence 3, 2 and
  // 4 samples.
  add_line(surface, {0.0, 0.0, 0.0}, {0.1, 0.0, 0.0});
  add_line(surface, {0.0, 0.0, 0.0}, {0.01, 0.0, 0.0});
  add_line(surface, {0.0, 0.0, 0.0}, {0.2, 0.0, 0.0});
  VS_CURVE_SAMPLE_TABLE_s table;
  ASSERT_EQ(surface->sample_curve_constraints(false, &table), VK_STATUS_OK);
  ASSERT_EQ(table.count, 3u);
  const double jitter = 1e-7;

  const std::vector<VK_VEC3_s> a = points_of(table.entries[0]);
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0].x, 0.0);
  // The middle of a line of length 0.1, moved along x. The sum may round, hence the comparison
  // within a few units in the last place.
  EXPECT_DOUBLE_EQ(a[1].x, 0.05 + jitter);
  EXPECT_EQ(a[1].y, 0.0);
  // End samples are never moved here: they are compared exactly in all three chains, as
  // neighbouring curves have to meet there.
  EXPECT_EQ(a[2].x, 0.1);

  const std::vector<VK_VEC3_s> b = points_of(table.entries[1]);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].x, 0.0);
  EXPECT_EQ(b[1].x, 0.01);

  const std::vector<VK_VEC3_s> c = points_of(table.entries[2]);
  ASSERT_EQ(c.size(), 4u);
  // The turn passes from x straight to y. Had the two-sample chain counted, its turn would have
  // used up y and this sample would have moved in z.
  EXPECT_EQ(c[1].y, jitter);
  EXPECT_EQ(c[1].z, 0.0);
  EXPECT_EQ(c[2].y, 0.0);
  EXPECT_EQ(c[2].z, jitter);
  EXPECT_EQ(c[3].x, 0.2);
  EXPECT_EQ(c[3].y, 0.0);
  EXPECT_EQ(c[3].z, 0.0);

  for (std::uint64_t i = 0; i < table.count; ++i) {
    // Each chain leads back to the constraint it samples, whose working intervals span the whole
    // parameter range [0, 1].
    const auto* cst = surface->chain_constraint(table.entries[i]);
    ASSERT_NE(cst, nullptr);
    EXPECT_EQ(table.entries[i].available, 1);
    for (const auto& w : cst->work_intervals) {
      EXPECT_EQ(w[0], 0.0);
      EXPECT_EQ(w[1], 1.0);
    }
  }
}

// x = 5 t + 5 t^2 on [0, 1] with size 1: 126 samples at t_k = k / 125,
// x(t_k+1) - x(t_k) = (5 + (2k + 1) / 25) / 125, so the 62 pairs with
// k >= 63 lie farther apart than the step 0.0805 and get a midpoint.  The
// chord misses the curve by 1.6e-4 only, far below a tenth of a step.
TEST_F(InitParaConstraints, RefinementSplitsPairsFartherApartThanAStep) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  surface->size = 1.0;
  surface->update_working_tolerances();
  CurveRecord record;
  // A quadratic with control values 0, 2.5 and 10 in x: 2 * 2.5 t (1 - t) + 10 t^2 = 5 t + 5 t^2.
  unparameterised(record).curve_target(VK_CST_POSITION, 2, {0.0, 1.0}, {3, 3},
                    {0.0, 0.0, 0.0, 2.5, 0.0, 0.0, 10.0, 0.0, 0.0}, 1.0);
  int id = 0;
  ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  VS_CURVE_SAMPLE_TABLE_s table;
  // With true only the two end samples are taken. The same table is then filled again with false,
  // which must replace the first chain rather than extend it.
  ASSERT_EQ(surface->sample_curve_constraints(true, &table), VK_STATUS_OK);
  EXPECT_EQ(table.entries[0].count, 2);
  ASSERT_EQ(surface->sample_curve_constraints(false, &table), VK_STATUS_OK);
  const VS_CURVE_SAMPLE_LIST_s& chain = table.entries[0];
  // The length 10 divided by 0.0805 is 124.2, so 125 intervals and 126 samples; the pairs k = 63
  // to 124 add 62 midpoints.
  EXPECT_EQ(chain.count, 126 + 62);
  // Below the first parameter 0, so the first sample passes too. The strict comparison shows that
  // each midpoint was linked between its two neighbours and none was doubled.
  double previous = -1.0;
  for (const VK_CURVE_SAMPLE_s* s = chain.first; s != nullptr; s = s->next) {
    EXPECT_GT(s->t, previous);
    previous = s->t;
  }
}

struct ReferenceLengthCase {
  double length;  // the constraint's recorded 3-D length
  // Samples expected in the chain, both ends included.
  std::int64_t samples;
};

// The recorded length decides: below the reference length 0.017 (size 1)
// the two end samples of a line of length 10 stay alone, above it the
// pair gets its midpoint.
TEST_F(InitParaConstraints, CurveShorterThanItsReferenceLengthGetsNoMidpoints) {
  for (const ReferenceLengthCase& c : {ReferenceLengthCase{0.01, 2}, ReferenceLengthCase{0.05, 3}}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    surface->size = 1.0;
  surface->update_working_tolerances();
    VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
    ASSERT_NE(cst, nullptr);
    // Overwrites the recorded length only; the line itself stays 10 long. Both lengths are below
    // one step and start with the two ends, and at 0.05 that wide pair is split once, not over and
    // over, which gives 3.
    cst->length = c.length;
    VS_CURVE_SAMPLE_TABLE_s table;
    ASSERT_EQ(surface->sample_curve_constraints(false, &table), VK_STATUS_OK);
    EXPECT_EQ(table.entries[0].count, c.samples) << c.length;
  }
}

// ---------------------------------------------------------------------------
// Allocation failures
// ---------------------------------------------------------------------------

TEST_F(InitParaConstraints, FailedLinkTableLeavesNoTable) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, 2, 1);
  ASSERT_NE(set, nullptr);
  // Not zero at the start, so the check below shows that the failed call wrote 0 itself.
  std::int32_t count = -1;
  VK_PT_POSITION_s* points = nullptr;
  VS_SURF_POINT_s** links = nullptr;
  // The next allocation is the link table, the first thing this call needs. After the failure
  // neither the set nor the caller may hold a pointer or a capacity for a table that does not
  // exist.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(set->get_position_links(&count, &points, &links), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(set->link_capacity, 0);
  EXPECT_EQ(set->links, nullptr);
  EXPECT_EQ(links, nullptr);
  EXPECT_EQ(count, 0);

  ASSERT_EQ(set->get_position_links(&count, &points, &links), VK_STATUS_OK);
  // One table for both kinds of points: 2 positions and 1 point with a normal.
  EXPECT_EQ(set->link_capacity, 3);
  // A larger set makes the table grow; a failure then drops the old one.
  ASSERT_EQ(set->allocate_points(4, 1), VK_STATUS_OK);
  VK_PT_POSITION_NORMAL_s* normals = nullptr;
  // Armed only after allocate_points has made its own allocations, so the one that fails is the
  // larger link table, for 5 entries instead of 3.
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(set->get_position_normal_links(&count, &normals, &links), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(set->link_capacity, 0);
  EXPECT_EQ(set->links, nullptr);
}

TEST_F(InitParaConstraints, FailedSavedCopyRemovesNothing) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VK_PT_MULTI_CST_PARA_c* set = add_point_set(surface, 2, 0);
  ASSERT_NE(set, nullptr);
  const VK_PT_POSITION_s points[2] = {interior_point(0.0), interior_point(1.0)};
  ASSERT_EQ(set->add_position_points(true, 2, points), VK_STATUS_OK);
  std::int32_t count = 0;
  VK_PT_POSITION_s* position_points = nullptr;
  VS_SURF_POINT_s** links = nullptr;
  ASSERT_EQ(set->get_position_links(&count, &position_points, &links), VK_STATUS_OK);
  VS_SURF_POINT_s found = mesh_point(1.0, 1.0);
  // Only point 1 gets a place. Point 0 would have to be removed, and the set must first save its
  // points for that.
  links[1] = &found;

  vk_aligned_test_fail_allocation(1);
  // The copy is made before the first removal, so when it fails both points are still there and
  // there is nothing to restore.
  EXPECT_EQ(set->set_uv_from_flattening(), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(set->positions.count, 2);
  EXPECT_EQ(set->saved_positions, nullptr);
  EXPECT_FALSE(set->restore_saved_points());
}

TEST_F(InitParaConstraints, FailedSampleTableOrSampleAnswersNoMemory) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  surface->size = 1.0;
  surface->update_working_tolerances();
  add_line(surface, {0.0, 0.0, 0.0}, {0.3, 0.0, 0.0});
  add_line(surface, {0.3, 0.0, 0.0}, {0.3, 0.3, 0.0});
  int failures = 0;
  int status = VK_STATUS_NO_MEMORY;
  for (int countdown = 1; countdown < 100; ++countdown) {
    // A new table in each round, so no storage from an earlier round can spare the call an
    // allocation.
    VS_CURVE_SAMPLE_TABLE_s table;
    vk_aligned_test_fail_allocation(countdown);
    status = surface->sample_curve_constraints(false, &table);
    vk_aligned_test_fail_allocation(0);
    if (status != VK_STATUS_NO_MEMORY) break;
    ++failures;
  }
  EXPECT_GE(failures, 3);  // the table and at least the first samples
  EXPECT_EQ(status, VK_STATUS_OK);
}

// A new fit takes the place of the old uv curve only when it is complete. Until then every failed
// attempt leaves the constraint with the very curve object it had.
TEST_F(InitParaConstraints, FailedFlatteningFitKeepsTheOldUvCurve) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0});
  ASSERT_NE(cst, nullptr);
  // Gives the constraint a uv curve to lose, made while no failure is armed.
  ASSERT_EQ(cst->set_uv_segment({0.0, 0.0}, {1.0, 0.0}), VK_STATUS_OK);
  const VK_BCURVE_c* old = cst->uv_curve.get();
  VS_SURF_POINT_s r[3] = {mesh_point(0.0, 0.0), mesh_point(1.0, 0.5), mesh_point(2.0, 0.0)};
  VS_CURVE_SAMPLE_LIST_s chain;
  make_chain({0.0, 0.5, 1.0}, {&r[0], &r[1], &r[2]}, &chain);
  int failures = 0;
  int status = VK_STATUS_NO_MEMORY;
  for (int countdown = 1; countdown < 200; ++countdown) {
    vk_aligned_test_fail_allocation(countdown);
    status = cst->set_uv_curve_from_flattening(chain);
    vk_aligned_test_fail_allocation(0);
    // Ends on success only, so any status other than OK or NO_MEMORY is caught by the check below.
    if (status == VK_STATUS_OK) break;
    ++failures;
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY);
    EXPECT_EQ(cst->uv_curve.get(), old);
  }
  EXPECT_GE(failures, 2);  // the pair buffers
  EXPECT_EQ(status, VK_STATUS_OK);
  // The finished fit is in another object than the old curve, in line with the two uv curves
  // swapping roles on every set.
  EXPECT_NE(cst->uv_curve.get(), old);
}

}  // namespace
}  // namespace pelkor_test
