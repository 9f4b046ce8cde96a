// Chain linking, junctions and the ends of open loops on a self-
// parameterising surface: the greedy linking order, the margins a junction
// reserves, the normal checks and the end conditions of free ends.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/scratch_registry.h"
#include "constraints/curve_enforcement.h"
#include "init_para_fixtures.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"

namespace pelkor_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

// Adds the constraint and hands back the surface's newest entry, so each scene can look at the
// working intervals of exactly the curve it added. The check is an EXPECT because gtest's fatal
// ASSERT macros return without a value and so can't stand in a function that returns a pointer.
VS_CURVE_CST_PARA_c* add_curve(VS_VSURF_INIT_PARA_c* surface, CurveRecord& record) {
  int id = 0;
  EXPECT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
  return dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts.back());
}

VS_CURVE_CST_PARA_c* add_line(VS_VSURF_INIT_PARA_c* surface, const Vec3& p, const Vec3& q,
                              int interior = 0) {
  CurveRecord record;
  line(record, p, q).interior(interior);
  return add_curve(surface, record);
}

VS_CURVE_CST_PARA_c* add_normal_line(VS_VSURF_INIT_PARA_c* surface, const Vec3& p,
                                     const Vec3& q, const Vec3& n) {
  CurveRecord record;
  with_normal(line(record, p, q), n);
  return add_curve(surface, record);
}

// The arc of a parabola from (0, 0, 0) to (2, 0, 0) through (1, y, 0).
VS_CURVE_CST_PARA_c* add_arc(VS_VSURF_INIT_PARA_c* surface, double y) {
  CurveRecord record;
  unparameterised(record).curve_target(VK_CST_POSITION, 2, {0.0, 1.0}, {3, 3},
                    {0.0, 0.0, 0.0, 1.0, 2.0 * y, 0.0, 2.0, 0.0, 0.0}, 1.0);
  return add_curve(surface, record);
}

// One chain per curve constraint, in list order, each of its two ends.
void sample_ends(VS_VSURF_INIT_PARA_c* surface, VS_CURVE_SAMPLE_TABLE_s* table) {
  // Room for every constraint is reserved first, since the loop below writes to entries directly
  // and counts them itself.
  ASSERT_EQ(table->reserve(surface->csts.size()), VK_STATUS_OK);
  for (std::size_t i = 0; i < surface->csts.size(); ++i) {
    auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts[i]);
    if (cst == nullptr) continue;
    VS_CURVE_SAMPLE_LIST_s& chain = table->entries[table->count++];
    chain.cst_index = i;
    ASSERT_EQ(cst->sample_points(true, 1.0, &chain), VK_STATUS_OK);
  }
}

// The surface's curves sampled at their ends and linked with the gap
// 0.01.
constexpr double kGap = 0.01;
// Holds the table and the list together because the links name their chains by pointer. The list
// is declared last and so is destroyed first, while the chains are still there.
struct LinkedChains {
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
  void link(VS_VSURF_INIT_PARA_c* surface, bool stop_at_interior = false) {
    sample_ends(surface, &table);
    ASSERT_EQ(surface->link_chains(kGap, stop_at_interior, &table, &list), VK_STATUS_OK);
  }
};

// What a link says, with its chain named by the index of its constraint.
struct LinkView {
  std::uint64_t cst_index;
  int along;
  int kind;
  bool operator==(const LinkView& o) const {
    return cst_index == o.cst_index && along == o.along && kind == o.kind;
  }
};

std::ostream& operator<<(std::ostream& os, const LinkView& v) {
  return os << "{" << v.cst_index << ", along " << v.along << ", kind " << v.kind << "}";
}

std::vector<LinkView> view(const VS_LINK_LIST_s& list) {
  std::vector<LinkView> out;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next)
    out.push_back({node->link.chain->cst_index, node->link.along, node->link.kind});
  return out;
}

// Puts the four working intervals back to the curve's full interval. set_junction_margin moves the
// ends from where they stand, so without this the margins of successive cases would add up.
void reset_work_intervals(VS_CURVE_CST_PARA_c* cst) {
  for (double(&work)[2] : cst->work_intervals) {
    work[0] = cst->interval[0];
    work[1] = cst->interval[1];
  }
}

// ---------------------------------------------------------------------------
// Margins and corners
// ---------------------------------------------------------------------------

using InitParaJunctionMargin = CurveTest;

// A, B, C and D stand for work_intervals[0] to [3] in that order. A and C move by 13.95 times the
// margin d, B and D by d itself.
struct MarginCase {
  int selector;
  double u;
  double A, B, C, D;  // the moved end of each working interval
};

TEST_F(InitParaJunctionMargin, ReservesMarginsAtEitherEnd) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  CurveRecord record;
  // The line is 10 long over the interval [0, 2], so a distance u becomes d = u x 2 / 10 in the
  // parameter. For u = 0.1, d is 0.02 and A and C move by 13.95 x 0.02 = 0.279. An interval equal
  // to the length would not show whether this conversion is made.
  line(record, {0.0, 0.0, 0.0}, {10.0, 0.0, 0.0}, 0.0, 2.0);
  VS_CURVE_CST_PARA_c* cst = add_curve(surface, record);
  ASSERT_NE(cst, nullptr);

  const MarginCase cases[] = {
      {VS_END_T0, 0.1, 0.279, 0.02, 0.279, 0.02},
      {VS_END_T1, 0.1, 1.721, 1.98, 1.721, 1.98},
      // d is capped at 0.033 of the interval: 0.066.
      {VS_END_T0, 5.0, 13.95 * 0.066, 0.066, 13.95 * 0.066, 0.066},
      {VS_END_T1, 5.0, 2.0 - 13.95 * 0.066, 2.0 - 0.066, 2.0 - 13.95 * 0.066, 2.0 - 0.066},
      // No margin at all.
      {VS_END_T0, 0.0, 0.0, 0.0, 0.0, 0.0},
      {VS_END_T1, 0.0, 2.0, 2.0, 2.0, 2.0},
      {VS_END_T0, 1e-13, 0.0, 0.0, 0.0, 0.0},
      {VS_END_T1, 1e-13, 2.0, 2.0, 2.0, 2.0},
  };
  for (const MarginCase& c : cases) {
    reset_work_intervals(cst);
    cst->set_junction_margin(c.selector, c.u);
    // Index of the end that should have moved: 0 for the start, 1 for the end.
    const int moved = c.selector == VS_END_T0 ? 0 : 1;
    const double expected[4] = {c.A, c.B, c.C, c.D};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(cst->work_intervals[k][moved], expected[k], 1e-12)
          << "selector " << c.selector << " u " << c.u << " interval " << k;
      // The opposite end is compared exactly, as a margin at one end must not touch the other at
      // all.
      EXPECT_EQ(cst->work_intervals[k][1 - moved], cst->interval[1 - moved]);
    }
  }
}

// Margins pile up when no reset comes between them, so a working interval could turn inside out.
// After two steps C starts at 0.9207; a third would take it to 1.38, beyond the interval's end at
// 1, and it is held there, leaving an empty interval rather than a reversed one.
TEST_F(InitParaJunctionMargin, MovedEndsStopAtTheOtherEnd) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  ASSERT_NE(cst, nullptr);
  // C moves by 13.95 x 0.033 = 0.46 a time: the third step would pass its end.
  for (int k = 0; k < 3; ++k) cst->set_junction_margin(VS_END_T0, 1.0);
  EXPECT_EQ(cst->work_intervals[2][0], 1.0);
  EXPECT_EQ(cst->work_intervals[2][1], 1.0);
  // Holds for all four, including B and D, which have moved by only 3 x 0.033 = 0.099.
  for (int k = 0; k < 4; ++k) EXPECT_LE(cst->work_intervals[k][0], cst->work_intervals[k][1]);
}

using InitParaJunctionCorner = CurveTest;

// The corner index follows from the uv position: 2 is added when u is at W and 1 when v is at H,
// so (W, 0) gives 2 and (W, H) gives 3. First the uv is handed in by the caller, then it is left
// out and has to come from the constraint's own uv curve.
TEST_F(InitParaJunctionCorner, EndsMarkTheCornerOfTheirUv) {
  const double W = 3.0;
  const double H = 2.0;
  struct Case {
    VK_VEC2_s uv;
    int corner;
  };
  const Case cases[] = {{{0.0, 0.0}, 0}, {{0.0, H}, 1}, {{W, 0.0}, 2}, {{W, H}, 3}};
  VK_VSURF_SETTINGS_s settings = k3_settings();
  settings.quad_sided = 1;
  VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* cst = add_line(surface, {1.0, 2.0, 3.0}, {4.0, 2.0, 3.0});
  ASSERT_NE(cst, nullptr);
  const VK_VEC3_s direction{0.0, 1.0, 0.0};
  for (const Case& c : cases) {
    // Fresh corners for each case, so that a mark left by the case before can't pass for one made
    // by this call.
    VS_QUAD_CORNER_s corners[4];
    cst->record_end_corner(VS_END_T1, &direction, &c.uv, corners);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(corners[k].has_point, k == c.corner ? 1 : 0) << c.corner;
      EXPECT_EQ(corners[k].has_direction, k == c.corner ? 1 : 0) << c.corner;
    }
    // The point is the 3D end of the line chosen by the selector, here T1 at x = 4, while v and
    // the direction are those passed in.
    const VS_QUAD_CORNER_s& corner = corners[c.corner];
    EXPECT_EQ(corner.v, c.uv.v);
    EXPECT_EQ(corner.point.x, 4.0);
    EXPECT_EQ(corner.direction.y, 1.0);
  }

  // Without a uv the corner comes from the uv segment's points.
  const double knots[] = {0.0, 1.0};
  const std::int32_t mults[] = {2, 2};
  // A straight uv line from (0, H) to (W, H): its start lies at corner 1 and its end at corner 3.
  const double points[] = {0.0, H, W, H};
  ASSERT_EQ(cst->set_uv_curve(curve_record(1, 2, 2, knots, mults, 2, points)), VK_STATUS_OK);
  VS_QUAD_CORNER_s corners[4];
  // Both ends write into the same array, each to its own corner. With no direction passed, the
  // point is recorded and has_direction stays 0.
  cst->record_end_corner(VS_END_T0, nullptr, nullptr, corners);
  cst->record_end_corner(VS_END_T1, nullptr, nullptr, corners);
  EXPECT_EQ(corners[1].has_point, 1);
  EXPECT_EQ(corners[1].point.x, 1.0);
  EXPECT_EQ(corners[3].has_point, 1);
  EXPECT_EQ(corners[3].point.x, 4.0);
  EXPECT_EQ(corners[1].has_direction + corners[3].has_direction, 0);
}

// Recording needs quad_sided set and single_closed_loop clear. The three cases are the other
// combinations of the two flags, and in each the call must leave all four corners empty even
// though uv (0, 0) is a valid corner.
TEST_F(InitParaJunctionCorner, RecordedOnlyOnAFourSidedSurfaceOfSeveralLoops) {
  struct Case {
    int quad_sided;
    int single_closed_loop;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{0, 1}}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.quad_sided = c.quad_sided;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    surface->single_closed_loop = c.single_closed_loop;
    VS_CURVE_CST_PARA_c* cst = add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
    ASSERT_NE(cst, nullptr);
    VS_QUAD_CORNER_s corners[4];
    const VK_VEC2_s uv{0.0, 0.0};
    const VK_VEC3_s direction{0.0, 1.0, 0.0};
    cst->record_end_corner(VS_END_T0, &direction, &uv, corners);
    for (const VS_QUAD_CORNER_s& corner : corners) EXPECT_EQ(corner.has_point, 0);
  }
}

// ---------------------------------------------------------------------------
// Linking
// ---------------------------------------------------------------------------

using InitParaLinking = CurveTest;

// C starts 0.001 from the end of A, within the gap of 0.01, so it is linked straight after A
// although B stands between them in the table. B is out of reach of both and forms a loop of its
// own, which gives two open loops.
TEST_F(InitParaLinking, GrowsLoopsAtTheirEndsInTableOrder) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});    // A
  add_line(surface, {5.0, 5.0, 0.0}, {6.0, 5.0, 0.0});    // B
  add_line(surface, {1.001, 0.0, 0.0}, {2.0, 0.0, 0.0});  // C
  LinkedChains linked;
  linked.link(surface);
  const std::vector<LinkView> expected = {
      {0, 1, VS_LINK_JOINED}, {2, 1, VS_LINK_OPEN_END}, {1, 1, VS_LINK_OPEN_END}};
  EXPECT_EQ(view(linked.list), expected);
  // No loop closes here, so the output must keep whatever the caller had in it; 7 is just a
  // recognisable starting value.
  std::int32_t closed = 7;
  EXPECT_EQ(surface->count_boundary_loops(linked.list, &closed), 2);
  EXPECT_EQ(closed, 7);
  // Linking uses up the chains: each one that went into the list is no longer available.
  for (std::uint64_t i = 0; i < linked.table.count; ++i) EXPECT_EQ(linked.table.entries[i].available, 0);
}

// Both arcs run from (0, 0, 0) to (2, 0, 0), so one of them has to be walked backwards to close
// the loop. The second arc is put in front of the first: taken against its direction (along 0) it
// ends at the origin, where the first starts, and the first then ends where the second was
// entered.
TEST_F(InitParaLinking, ALensClosesOneLoop) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_arc(surface, 0.5);
  add_arc(surface, -0.5);
  LinkedChains linked;
  linked.link(surface);
  const std::vector<LinkView> expected = {{1, 0, VS_LINK_JOINED}, {0, 1, VS_LINK_CLOSED_END}};
  EXPECT_EQ(view(linked.list), expected);
  std::int32_t closed = 0;
  EXPECT_EQ(surface->count_boundary_loops(linked.list, &closed), 1);
  EXPECT_EQ(closed, 3);
}

// Both candidates start 0.004 from the end of the first line, so distance can't decide and the one
// earlier in the table wins. The loser isn't dropped but becomes a loop of its own.
TEST_F(InitParaLinking, ATieJoinsTheEarlierChain) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  add_line(surface, {1.0, 0.004, 0.0}, {1.0, 1.0, 0.0});
  add_line(surface, {1.0, -0.004, 0.0}, {1.0, -1.0, 0.0});
  LinkedChains linked;
  linked.link(surface);
  const std::vector<LinkView> expected = {
      {0, 1, VS_LINK_JOINED}, {1, 1, VS_LINK_OPEN_END}, {2, 1, VS_LINK_OPEN_END}};
  EXPECT_EQ(view(linked.list), expected);
}

// The boundary line comes second in the table yet leads the list. It ends exactly where the first
// interior line starts, and still they aren't joined: the boundary loop stays open there. With
// stop set the interior chains aren't linked at all; without it they follow as separate loops,
// which count_boundary_loops leaves out of its count.
TEST_F(InitParaLinking, BoundaryChainsComeFirstAndInteriorOnesMayStop) {
  for (const bool stop : {false, true}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    add_line(surface, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, 1);  // interior, touching
    add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
    add_line(surface, {5.0, 0.0, 0.0}, {6.0, 0.0, 0.0}, 1);  // interior, alone
    LinkedChains linked;
    linked.link(surface, stop);
    std::vector<LinkView> expected = {{1, 1, VS_LINK_OPEN_END}};
    if (!stop) {
      expected.push_back({0, 1, VS_LINK_OPEN_END});
      expected.push_back({2, 1, VS_LINK_OPEN_END});
    }
    EXPECT_EQ(view(linked.list), expected) << "stop " << stop;
    EXPECT_EQ(surface->count_boundary_loops(linked.list, nullptr), 1);
  }
}

// Fails the first, second and so on up to the last allocation of a linking in turn. Wherever it
// breaks off, the list must come back empty and every chain available again, whether its links
// would have formed open loops or a closed one.
TEST_F(InitParaLinking, AllocationFailureTakesBackTheLinksItMade) {
  struct Scene {
    bool lens;
    int links;
  };
  for (const Scene scene : {Scene{false, 3}, Scene{true, 2}}) {
    VS_VSURF_INIT_PARA_c* surface = make_k3();
    ASSERT_NE(surface, nullptr);
    if (scene.lens) {
      add_arc(surface, 0.5);
      add_arc(surface, -0.5);
    } else {
      add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
      add_line(surface, {5.0, 5.0, 0.0}, {6.0, 5.0, 0.0});
      add_line(surface, {1.001, 0.0, 0.0}, {2.0, 0.0, 0.0});
    }
    VS_CURVE_SAMPLE_TABLE_s table;
    // Sampled once, before any failure is armed, and reused by every attempt. This works only
    // because a failed linking restores the table.
    sample_ends(surface, &table);
    for (int countdown = 1; countdown <= scene.links; ++countdown) {
      // Nodes freed by an earlier linking would serve this one: with the
      // kept blocks released, every link is a new block that can fail.
      vk_release_all_scratch();
      VS_LINK_LIST_s list;
      vk_aligned_test_fail_allocation(countdown);
      EXPECT_EQ(surface->link_chains(kGap, false, &table, &list), VK_STATUS_NO_MEMORY);
      // Disarms the failure, so that later allocations in the test succeed.
      vk_aligned_test_fail_allocation(0);
      EXPECT_EQ(list.count, 0);
      EXPECT_EQ(list.first, nullptr);
      for (std::uint64_t i = 0; i < table.count; ++i) EXPECT_EQ(table.entries[i].available, 1);
    }
    // The same table must still give the full list after all those failures, which shows that
    // nothing was left half linked.
    VS_LINK_LIST_s list;
    ASSERT_EQ(surface->link_chains(kGap, false, &table, &list), VK_STATUS_OK);
    EXPECT_EQ(list.count, scene.links);
  }
}

// ---------------------------------------------------------------------------
// Junctions
// ---------------------------------------------------------------------------

using InitParaJunction = CurveTest;

// p2 and q2 are the ends of the second line, u is the expected margin as a length and bits the
// expected warnings. The lines have length 1 over an interval of 1, so here u is also the margin
// in the parameter, well below the cap of 0.033.
struct GapCase {
  Vec3 p2, q2;
  double tolerance;
  double u;
  int bits;
};

// Two unit lines without normals: the first ends where the second starts,
// up to a gap; B.end of the first and B.start of the second lie u inside.
TEST_F(InitParaJunction, GapsReserveMarginsOnBothCurves) {
  // The first two cases differ only in the tolerance: a gap of 0.003 warns at 1e-3 and not at
  // 5e-3, while the margins stay the same. The tolerance thus decides the warning, not the size of
  // the margin.
  const GapCase cases[] = {
      {{1.003, 0.0, 0.0}, {1.003, 1.0, 0.0}, 1e-3, 0.00090675, VK_WARNING_POSITION},
      {{1.003, 0.0, 0.0}, {1.003, 1.0, 0.0}, 5e-3, 0.00090675, 0},
      // Parallel tangents: e is the distance from the second line, 0.004.
      {{1.003, 0.004, 0.0}, {2.003, 0.004, 0.0}, 1e-3, 0.00420225, VK_WARNING_POSITION},
  };
  for (const GapCase& c : cases) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.tolerance = c.tolerance;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    VS_CURVE_CST_PARA_c* first = add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
    VS_CURVE_CST_PARA_c* second = add_line(surface, c.p2, c.q2);
    ASSERT_NE(second, nullptr);
    LinkedChains linked;
    linked.link(surface);
    // The gaps of 0.003 and, in the last case, 0.005 lie within the linking gap of 0.01, so the
    // two lines form one loop whose only junction is between them.
    ASSERT_EQ(linked.list.count, 2);
    ASSERT_EQ(surface->analyse_junctions(false, linked.list), VK_STATUS_OK);
    EXPECT_EQ(surface->warning_bits, c.bits) << c.tolerance;
    const double outer = 13.95 * c.u;
    const double first_end[4] = {1.0 - outer, 1.0 - c.u, 1.0 - outer, 1.0 - c.u};
    const double second_start[4] = {outer, c.u, outer, c.u};
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(first->work_intervals[k][1], first_end[k], 1e-12) << k;
      // The outer ends of an open loop meet no other curve, so no margin is taken there.
      EXPECT_EQ(first->work_intervals[k][0], 0.0);
      EXPECT_NEAR(second->work_intervals[k][0], second_start[k], 1e-12) << k;
      EXPECT_EQ(second->work_intervals[k][1], 1.0);
    }
  }
}

// Checks the same margins against written-out numbers instead of the formula: 13.95 x 0.00090675 =
// 0.0126491625 at the start of the second line, and 1 minus that, 0.9873508375, at the end of the
// first.
TEST_F(InitParaJunction, TheFirstCaseGivesTheListedMargins) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  VS_CURVE_CST_PARA_c* first = add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  VS_CURVE_CST_PARA_c* second = add_line(surface, {1.003, 0.0, 0.0}, {1.003, 1.0, 0.0});
  ASSERT_NE(second, nullptr);
  LinkedChains linked;
  linked.link(surface);
  ASSERT_EQ(surface->analyse_junctions(false, linked.list), VK_STATUS_OK);
  const double first_end[4] = {0.9873508375, 0.99909325, 0.9873508375, 0.99909325};
  const double second_start[4] = {0.0126491625, 0.00090675, 0.0126491625, 0.00090675};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(first->work_intervals[k][1], first_end[k], 1e-12);
    EXPECT_NEAR(second->work_intervals[k][0], second_start[k], 1e-12);
  }
}

// The scene is the one that moves the ends in the test above. With the first argument true, the
// same analysis may return a status but must not set warnings or change a working interval.
TEST_F(InitParaJunction, CheckOnlyLeavesEverythingAsItIs) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  add_line(surface, {1.003, 0.0, 0.0}, {1.003, 1.0, 0.0});
  LinkedChains linked;
  linked.link(surface);
  ASSERT_EQ(surface->analyse_junctions(true, linked.list), VK_STATUS_OK);
  EXPECT_EQ(surface->warning_bits, 0);
  for (VK_CST_c* cst : surface->csts) {
    auto* curve = dynamic_cast<VS_CURVE_CST_PARA_c*>(cst);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(curve->work_intervals[k][0], curve->interval[0]);
      EXPECT_EQ(curve->work_intervals[k][1], curve->interval[1]);
    }
  }
}

struct AngleCase {
  double degrees;  // of the second normal from the first
  double scale;    // of both normals
  int status;
};

// LINE (0,0,0) -> (2,0,0) with normal (0, 0, 1) meets LINE (2,0,0) ->
// (2,3,0) with a normal tilted about y, under an angle tolerance of 5
// degrees.  Normals a callback hands on at length 2 answer as unit ones.
TEST_F(InitParaJunction, NormalsApartWarnOrFail) {
  // At 5 degrees of tolerance, 10 degrees between the normals is accepted with a warning and 20
  // fails the analysis. Each angle is tried with unit normals and with normals of length 2,
  // because a dot product of unscaled ones would come out four times too large and hide the angle.
  const AngleCase cases[] = {
      {10.0, 1.0, VK_STATUS_OK},
      {10.0, 2.0, VK_STATUS_OK},
      {20.0, 1.0, VK_STATUS_INCONSISTENT},
      {20.0, 2.0, VK_STATUS_INCONSISTENT},
  };
  for (const AngleCase& c : cases) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.angle = 5.0;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    const double a = c.degrees * kDegree;
    VS_CURVE_CST_PARA_c* first =
        add_normal_line(surface, {0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, 0.0, c.scale});
    VS_CURVE_CST_PARA_c* second =
        add_normal_line(surface, {2.0, 0.0, 0.0}, {2.0, 3.0, 0.0},
                        {c.scale * std::sin(a), 0.0, c.scale * std::cos(a)});
    ASSERT_NE(second, nullptr);
    LinkedChains linked;
    linked.link(surface);
    EXPECT_EQ(surface->analyse_junctions(false, linked.list), c.status);
    // A failed analysis has no margins to check.
    if (c.status != VK_STATUS_OK) continue;

    EXPECT_EQ(surface->warning_bits, VK_WARNING_TANGENT);
    EXPECT_NEAR(surface->angle_copy, 0.1131034732, 1e-9);
    // For 10 degrees, 1 - cos(a) is 0.01519, times 13333.3 about 202.6, to the power 0.395 about
    // 8.15, times 0.009 about 0.0733. The margin is that share of the surface size, as a length;
    // dividing by each line's length turns it into a parameter, so the longer line gives up less
    // of its interval.
    const double factor = std::pow((1.0 - std::cos(a)) * 13333.3, 0.395) * 0.009 * surface->size;
    const double f_first = factor * 1.0 / 2.0;   // interval 1, length 2
    const double f_second = factor * 1.0 / 3.0;  // interval 1, length 3
    // The angle moves D by the margin and C by 3.9 times as much, unlike a gap, which uses 13.95.
    EXPECT_NEAR(first->work_intervals[3][1], 1.0 - f_first, 1e-12);
    EXPECT_NEAR(first->work_intervals[2][1], 1.0 - 3.9 * f_first, 1e-12);
    EXPECT_NEAR(second->work_intervals[3][0], f_second, 1e-12);
    EXPECT_NEAR(second->work_intervals[2][0], 3.9 * f_second, 1e-12);
    // The free ends and A, B stay: the gap is 0.
    EXPECT_EQ(first->work_intervals[2][0], 0.0);
    EXPECT_EQ(first->work_intervals[3][0], 0.0);
    EXPECT_EQ(second->work_intervals[2][1], 1.0);
    EXPECT_EQ(second->work_intervals[3][1], 1.0);
    for (VS_CURVE_CST_PARA_c* cst : {first, second})
      for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(cst->work_intervals[k][0], 0.0);
        EXPECT_EQ(cst->work_intervals[k][1], 1.0);
      }
  }
}

// A normal of length 1e-13 can't be scaled to a unit one, so the junction fails even though the
// second line has no normal to compare it with.
TEST_F(InitParaJunction, ANormalOfNoLengthFailsTheJunction) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  add_normal_line(surface, {0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {0.0, 0.0, 1e-13});
  add_line(surface, {2.0, 0.0, 0.0}, {2.0, 3.0, 0.0});
  LinkedChains linked;
  linked.link(surface);
  EXPECT_EQ(surface->analyse_junctions(false, linked.list), VK_STATUS_INCONSISTENT);
}

// ---------------------------------------------------------------------------
// End conditions of open loops
// ---------------------------------------------------------------------------

using InitParaJunctionEnds = CurveTest;

// With uv_flow set, both free ends of the single line get a direction across it. The line runs
// along x and its normal is z, so tangent x normal gives (0, -1, 0), and in uv the line along u
// gives (0, -1) likewise. With uv_flow clear no end conditions are made.
TEST_F(InitParaJunctionEnds, FreeEndsOfAnOpenLoopGetEndConditions) {
  for (const int flow : {1, 0}) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.uv_flow = flow;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    VS_CURVE_CST_PARA_c* cst =
        add_normal_line(surface, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
    ASSERT_NE(cst, nullptr);
    const double knots[] = {0.0, 1.0};
    const std::int32_t mults[] = {2, 2};
    const double points[] = {0.0, 0.0, 1.0, 0.0};
    // The uv line runs along u from (0, 0) to (1, 0), matching the 3D line, so the uv direction
    // expected below can be read off directly.
    ASSERT_EQ(cst->set_uv_curve(curve_record(1, 2, 2, knots, mults, 2, points)), VK_STATUS_OK);
    LinkedChains linked;
    linked.link(surface);
    surface->set_open_loop_end_conditions(linked.list);
    if (flow == 0) {
      EXPECT_EQ(cst->end_conditions, nullptr);
      continue;
    }
    const VK_CURVE_CST_BOUNDARY_POINTS_c* ends = cst->end_conditions;
    ASSERT_NE(ends, nullptr);
    EXPECT_EQ(ends->kind(), VK_KIND_MULTI_PT_CST);
    EXPECT_NE(ends->id(), 0u);
    EXPECT_EQ(ends->start_present, 1);
    EXPECT_EQ(ends->end_present, 1);
    // Both ends get the same direction: it depends on the line's tangent and normal, not on which
    // end is free.
    for (const VK_END_RECORD_s* record : {&ends->start, &ends->end}) {
      EXPECT_EQ(record->state, VK_END_DIRECTION);
      EXPECT_NEAR(record->direction.x, 0.0, 1e-15);
      EXPECT_NEAR(record->direction.y, -1.0, 1e-15);
      EXPECT_NEAR(record->direction.z, 0.0, 1e-15);
      EXPECT_NEAR(record->uv_direction.u, 0.0, 1e-15);
      EXPECT_NEAR(record->uv_direction.v, -1.0, 1e-15);
    }
  }
}

// value is the expected result, or the -1 it started with where the call is to write nothing.
struct MagnitudeCase {
  int quad_sided;
  double degrees;  // of the corner's direction from D
  double value;
};

TEST_F(InitParaJunctionEnds, CornerMagnitudeFollowsTheDirectionAlongTheSide) {
  // The magnitude grows as the corner's direction turns away from the side, up to 60 degrees; at
  // 70 the output is left alone. On a four-sided surface the growth is a little smaller, 2.4938
  // against 2.6 at 60 degrees.
  const MagnitudeCase cases[] = {
      {0, 30.0, 2.1491398636}, {0, 60.0, 2.6},    {0, 70.0, -1.0},
      {1, 30.0, 2.1227421078}, {1, 60.0, 2.4938}, {1, 70.0, -1.0},
  };
  for (const MagnitudeCase& c : cases) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.quad_sided = c.quad_sided;
    VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
    ASSERT_NE(surface, nullptr);
    VS_QUAD_CORNER_s corner;
    corner.has_direction = 1;
    corner.direction = VK_VEC3_s{std::cos(c.degrees * kDegree), std::sin(c.degrees * kDegree), 0.0};
    double value = -1.0;
    surface->corner_magnitude(corner, VK_VEC3_s{4.0, 0.0, 0.0}, false, 4.0, 2.0, &value);
    EXPECT_NEAR(value, c.value, 1e-9) << c.quad_sided << " " << c.degrees;
  }
}

TEST_F(InitParaJunctionEnds, SideMagnitudesMeetInTheirMean) {
  VK_VSURF_SETTINGS_s settings = k3_settings();
  VS_VSURF_INIT_PARA_c* surface = make_k3(settings);
  ASSERT_NE(surface, nullptr);
  VS_QUAD_CORNER_s a, b;
  a.has_point = b.has_point = 1;
  a.point = VK_VEC3_s{0.0, 0.0, 0.0};
  b.point = VK_VEC3_s{4.0, 0.0, 0.0};
  a.v = 0.0;
  b.v = 2.0;
  // a leaves along -D (negated: along the side), b along +D at 60 degrees.
  a.has_direction = b.has_direction = 1;
  a.direction = VK_VEC3_s{-1.0, 0.0, 0.0};
  b.direction = VK_VEC3_s{0.5, std::sqrt(0.75), 0.0};
  // Different starting values, so that an end which isn't written shows up in the result.
  double m[2] = {5.0, -1.0};
  surface->side_magnitudes(a, b, m);
  // a: c = 4 = e, d = 1, value 2; b: 2.6; both become 2.3.
  EXPECT_NEAR(m[0], 2.3, 1e-12);
  EXPECT_NEAR(m[1], 2.3, 1e-12);

  // Without a point at one corner the side has no magnitude, and the entry must go back to -1
  // instead of keeping the 5.0 it held.
  b.has_point = 0;
  m[0] = 5.0;
  surface->side_magnitudes(a, b, m);
  EXPECT_EQ(m[0], -1.0);
}

}  // namespace
}  // namespace pelkor_test
