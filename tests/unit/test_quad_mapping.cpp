// The steps of the four-sided mapping on lines of a self-parameterising
// surface: the rectangle of area 99, which joints are smooth, where a side
// walk stops, how two open sides face each other, and two open sides
// mapped onto the rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "init_para_fixtures.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/parameterisation_strategies.h"

namespace pelkor_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct RectangleCase {
  double a;
  double b;
  bool made;
  double W;
  double H;
};

TEST(RectangleOfArea99, KeepsTheRatioOfItsSides) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double r99 = std::sqrt(99.0);
  const RectangleCase cases[] = {
      {2.0, 8.0, true, std::sqrt(99.0 / 4.0), 4.0 * std::sqrt(99.0 / 4.0)},
      {8.0, 2.0, true, std::sqrt(396.0), std::sqrt(396.0) / 4.0},
      {3.0, 3.0, true, r99, r99},
      {0.0, 1.0, false, 0.0, 0.0},
      {1.0, 0.0, false, 0.0, 0.0},
      {1.0, 1e-13, false, 0.0, 0.0},
      {1e3, 1e-7, false, 0.0, 0.0},  // ratio 1e-10
      {nan, 1.0, false, 0.0, 0.0},
  };
  for (const RectangleCase& c : cases) {
    double W = 0.0;
    double H = 0.0;
    EXPECT_EQ(vk_rectangle_of_area_99(c.a, c.b, &W, &H), c.made) << c.a << " " << c.b;
    if (!c.made) continue;
    EXPECT_NEAR(W, c.W, 1e-12) << c.a << " " << c.b;
    EXPECT_NEAR(H, c.H, 1e-12) << c.a << " " << c.b;
    EXPECT_NEAR(W * H, 99.0, 1e-12);
  }
}

// Lines on a K3 surface of spread 1, so that joints meet within
// min(0.001, 0.8 x 1e-3) = 8e-4; their chains sampled at the ends.
class QuadMappingSteps : public CurveTest {
 protected:
  void SetUp() override {
    CurveTest::SetUp();
    fresh();
  }

  // A new surface, table and list for the next case; the kernel deletes
  // the old surface when it stops.
  void fresh() {
    list.clear();
    table.release();
    surface = make_k3();
    ASSERT_NE(surface, nullptr);
    surface->size = 10.0;
    surface->spread = 1.0;
    surface->update_working_tolerances();
  }

  void add(const Vec3& p, const Vec3& q) {
    CurveRecord record;
    line(record, p, q);
    int id = 0;
    ASSERT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  }

  // The lines sampled, then linked in the order given: (line index, along,
  // kind).
  struct Link {
    int line;
    int along;
    std::int32_t kind;
  };
  void link(const std::vector<Link>& links) {
    ASSERT_EQ(surface->sample_curve_constraints(true, &table), VK_STATUS_OK);
    for (const Link& l : links) {
      VS_CHAIN_LINK_s link;
      link.chain = &table.entries[l.line];
      link.along = static_cast<std::uint8_t>(l.along);
      link.kind = l.kind;
      ASSERT_EQ(list.append(link), VK_STATUS_OK);
    }
  }
  const VS_LINK_NODE_s* node(int k) const {
    const VS_LINK_NODE_s* n = list.first;
    while (k-- > 0) n = n->next;
    return n;
  }

  VS_VSURF_INIT_PARA_c* surface = nullptr;
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
};

struct JointCase {
  const char* name;
  Vec3 end;       // where the second line starts; the first ends at (1, 0, 0)
  double degrees;  // the second line's turn from the first's direction
  double length;
  bool smooth;
};

TEST_F(QuadMappingSteps, SmoothJointsMeetWithinTheToleranceAndRunParallel) {
  const JointCase cases[] = {
      {"straight on", {1, 0, 0}, 0.0, 1.0, true},
      {"straight on, ten times longer", {1, 0, 0}, 0.0, 10.0, true},
      {"turned 3 degrees", {1, 0, 0}, 3.0, 1.0, true},
      {"turned 5 degrees", {1, 0, 0}, 5.0, 1.0, false},
      {"right angle", {1, 0, 0}, 90.0, 1.0, false},
      // The squared cosine does not see the tangents' sense.
      {"cusp", {1, 0, 0}, 180.0, 1.0, true},
      {"gap within 8e-4", {1.0007, 0, 0}, 0.0, 1.0, true},
      {"gap of 9e-4", {1, 0, 0.0009}, 0.0, 1.0, false},
  };
  for (const JointCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    add({0, 0, 0}, {1, 0, 0});
    const double a = c.degrees * kPi / 180.0;
    add(c.end, {c.end[0] + c.length * std::cos(a), c.end[1] + c.length * std::sin(a), c.end[2]});
    link({{0, 1, VS_LINK_JOINED}, {1, 1, VS_LINK_OPEN_END}});
    VS_PARA_QUAD_SURF_c quad(surface);
    EXPECT_EQ(quad.is_smooth_joint(node(0)->link, node(1)->link), c.smooth);
    // Run the other way round, the joint is the same.
    VS_CHAIN_LINK_s back0 = node(1)->link;
    VS_CHAIN_LINK_s back1 = node(0)->link;
    back0.along = 0;
    back1.along = 0;
    EXPECT_EQ(quad.is_smooth_joint(back0, back1), c.smooth);
  }
}

// A closed loop round the 8 x 2 rectangle whose bottom is two lines.
TEST_F(QuadMappingSteps, SideWalksStopAtCornersAndLoopEnds) {
  add({0, 0, 0}, {4, 0, 0});
  add({4, 0, 0}, {8, 0, 0});
  add({8, 0, 0}, {8, 2, 0});
  add({0, 2, 0}, {8, 2, 0});  // run backwards in the loop
  add({0, 2, 0}, {0, 0, 0});
  link({{0, 1, VS_LINK_JOINED},
        {1, 1, VS_LINK_JOINED},
        {2, 1, VS_LINK_JOINED},
        {3, 0, VS_LINK_JOINED},
        {4, 1, VS_LINK_CLOSED_END}});
  VS_PARA_QUAD_SURF_c quad(surface);
  struct WalkCase {
    int start;
    bool end_required;
    bool holds;
    int stop;  // -1: the end of the list
    double length;
  };
  // The walk from a corner link does not stop at once: the joint at its
  // start is never tested.
  const WalkCase cases[] = {
      {0, false, true, 2, 8.0},  {2, false, true, 3, 2.0},  {3, false, true, 4, 8.0},
      {4, true, true, -1, 2.0},  {4, false, false, -1, 2.0}, {1, true, false, 2, 4.0},
  };
  for (const WalkCase& c : cases) {
    VS_QUAD_SIDE_s side;
    EXPECT_EQ(quad.walk_side(node(c.start), c.end_required, &side), c.holds) << c.start;
    EXPECT_EQ(side.stop, c.stop < 0 ? nullptr : node(c.stop)) << c.start;
    EXPECT_NEAR(side.length, c.length, 1e-12) << c.start;
  }
  VS_QUAD_SIDE_s side;
  EXPECT_FALSE(quad.walk_side(nullptr, false, &side));
}

TEST_F(QuadMappingSteps, OpenLoopWalkStopsAfterItsEnd) {
  add({0, 0, 0}, {5, 0, 0});
  add({5, 0, 0}, {10, 0, 0});
  add({0, 4, 0}, {10, 4, 0});
  link({{0, 1, VS_LINK_JOINED}, {1, 1, VS_LINK_OPEN_END}, {2, 1, VS_LINK_OPEN_END}});
  VS_PARA_QUAD_SURF_c quad(surface);
  VS_QUAD_SIDE_s side1;
  VS_QUAD_SIDE_s side2;
  ASSERT_TRUE(quad.walk_side(node(0), false, &side1));
  EXPECT_EQ(side1.stop, node(2));
  EXPECT_NEAR(side1.length, 10.0, 1e-12);
  EXPECT_FALSE(quad.walk_side(side1.stop, false, &side2));
  ASSERT_TRUE(quad.walk_side(side1.stop, true, &side2));
  EXPECT_EQ(side2.stop, nullptr);
}

struct OrientCase {
  const char* name;
  Vec3 p;
  Vec3 q;
  int along;
  int o;
  double m;
};

// The bottom (0,0,0) -> (10,0,0) against a top line at height 4, given
// either way and run along or against its parameter.
TEST_F(QuadMappingSteps, SidesFaceEachOtherTheWayTheyAreCloser) {
  const OrientCase cases[] = {
      {"same way", {0, 4, 0}, {10, 4, 0}, 1, 0, 4.0},
      {"drawn back", {10, 4, 0}, {0, 4, 0}, 1, 1, 4.0},
      {"drawn back, run against it", {10, 4, 0}, {0, 4, 0}, 0, 0, 4.0},
      {"shifted by 3", {3, 4, 0}, {13, 4, 0}, 1, 0, 5.0},
  };
  for (const OrientCase& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    add({0, 0, 0}, {10, 0, 0});
    add(c.p, c.q);
    link({{0, 1, VS_LINK_OPEN_END}, {1, c.along, VS_LINK_OPEN_END}});
    VS_PARA_QUAD_SURF_c quad(surface);
    VS_QUAD_SIDE_s a{node(0), node(1), 10.0};
    VS_QUAD_SIDE_s b{node(1), nullptr, 10.0};
    int o = -1;
    double m = 0.0;
    ASSERT_TRUE(quad.orient_sides(a, b, &o, &m));
    EXPECT_EQ(o, c.o);
    EXPECT_NEAR(m, c.m, 1e-12);
    VK_VEC3_s point{};
    EXPECT_FALSE(quad.point_at_arc_length(b, 10.5, &point));
  }
}

TEST_F(QuadMappingSteps, TwoOpenSidesSpanTheRectangleBetweenThem) {
  add({0, 0, 0}, {10, 0, 0});
  add({10, 4, 0}, {0, 4, 0});
  link({{0, 1, VS_LINK_OPEN_END}, {1, 1, VS_LINK_OPEN_END}});
  ASSERT_EQ(VS_PARA_QUAD_SURF_c(surface).run(2, 0, list), VK_STATUS_OK);
  // Mean length 10, distance 4.
  const double W = std::sqrt(99.0 / 0.4);
  const double H = 0.4 * W;
  const double expected[2][4] = {{0.0, 0.0, W, 0.0}, {W, H, 0.0, H}};
  for (int k = 0; k < 2; ++k) {
    auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts[k]);
    ASSERT_NE(cst, nullptr);
    ASSERT_NE(cst->uv_curve, nullptr);
    VK_BCURVE_DATA_s uv{};
    cst->uv_curve->get_data(&uv);
    ASSERT_EQ(uv.count, 2);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(uv.control_points[i], expected[k][i], 1e-12) << k;
  }
  const VS_BOUNDARY_LOOP_s& loop = surface->boundary_loop;
  EXPECT_EQ(loop.state, VS_LOOP_BUILT);
  ASSERT_EQ(loop.pieces.size(), 4u);
  EXPECT_EQ(loop.pieces[0].cst_id, surface->csts[0]->id());
  EXPECT_EQ(loop.pieces[2].cst_id, surface->csts[1]->id());
  EXPECT_EQ(loop.pieces[2].along, 1);
  EXPECT_EQ(loop.pieces[1].cst_id, 0);
  EXPECT_EQ(loop.pieces[1].u_start, W);
  EXPECT_EQ(loop.pieces[1].v_end, H);
  EXPECT_EQ(loop.pieces[3].u_start, 0.0);
  EXPECT_EQ(loop.pieces[3].v_start, H);
}

}  // namespace
}  // namespace pelkor_test
