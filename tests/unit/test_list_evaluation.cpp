// The evaluation of a grown triangle list on hand-built triangle surfaces:
// coverage and its threshold, the needle penalty, the orientation gate and
// the normal check's classes; the search for the boundary edge the last
// extractor starts from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

constexpr double kPi = 3.14159265358979323846;

using ListEvaluation = CurveTest;

// The points of a circle of radius r in z = 0, starting at angle 0.
std::vector<HandPoint> circle_points(int count, double r, std::int32_t type) {
  std::vector<HandPoint> points;
  for (int i = 0; i < count; ++i) {
    const double a = 2.0 * kPi * i / count;
    points.push_back({r * std::cos(a), r * std::sin(a), 0.0, type});
  }
  return points;
}

// An extractor only for its evaluation.
struct Evaluator : VS_EXTRACT_TRIANGLE_BASE_c {
  explicit Evaluator(VS_TRIANGLE_SURF_c* s) : VS_EXTRACT_TRIANGLE_BASE_c(s, VS_EXTRACT_VAGUE) {}
};

// ---------------------------------------------------------------------------
// Coverage, score and the orientation gate
// ---------------------------------------------------------------------------

// Twenty loop points on a circle and candidates (0,1,2), (0,2,3), (0,3,4)
// and (3,4,5); no loop, so no edge is a boundary edge.
struct TwentyPoints {
  explicit TwentyPoints(VS_VSURF_INIT_PARA_c* owner)
      : hand(owner, circle_points(20, 10.0, VS_POINT_CHAIN)) {
    hand.triangles({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {3, 4, 5}});
  }
  // The list of candidates, given areas 1, 2, 3 and smallest-angle cosines
  // 0.5, 0.998, 0.9985 over a surface of mean area 2.
  void fill(const std::array<int, 3>& candidates) {
    const double areas[3] = {1.0, 2.0, 3.0};
    const double cosines[3] = {0.5, 0.998, 0.9985};
    EXPECT_TRUE(list.reserve(3));
    for (int i = 0; i < 3; ++i) {
      VS_TRI_s* t = hand.triangle(candidates[i]);
      t->area = areas[i];
      t->smallest_cos = cosines[i];
      list.append(t, 1);
    }
    hand.surface.mean_area = 2.0;
  }
  void cover(int count) {
    for (int i = 0; i < count; ++i) hand.point(i)->state = 2000;
  }
  HandTriangleSurface hand;
  SurfaceTriangleList list;
};

TEST_F(ListEvaluation, CoverageAboveTheShareIsScoredAndAtItIsNot) {
  struct Case {
    int covered;
    std::uint32_t expected_covered;
    double expected_coverage;
    double expected_score;
    int grade;
  };
  // 17/20 is the same double as 0.85: not above the share.
  const double penalised = 1.0 + 2.0 + 3.0 + 6.0 * 2.0 * (0.998 - 0.997) + 6.0 * 2.0 * (0.9985 - 0.997);
  const Case cases[] = {
      {20, 20u, 20.0, penalised, VS_GRADE_COMPLETE},
      {19, 19u, 19.0, penalised, VS_GRADE_COMPLETE},
      {18, 18u, 18.0, penalised, VS_GRADE_VALID},
      {17, 0u, 1.0, -1.0, VS_GRADE_INVALID},
      {0, 0u, 1.0, -1.0, VS_GRADE_INVALID},
  };
  for (const Case& c : cases) {
    TwentyPoints scene(make_k3());
    scene.fill({0, 1, 2});
    SurfaceTriangleList& list = scene.list;
    scene.cover(c.covered);
    Evaluator(&scene.hand.surface).evaluate_list(20, &scene.hand.loops, &list);
    EXPECT_EQ(list.covered, c.expected_covered) << c.covered;
    EXPECT_EQ(list.coverage, c.expected_coverage) << c.covered;
    EXPECT_NEAR(list.score, c.expected_score, 1e-12) << c.covered;
    EXPECT_EQ(vs_grade_list(20, list), c.grade) << c.covered;
    for (int i = 0; i < 20; ++i) EXPECT_EQ(scene.hand.point(i)->state, 0);
  }
}

TEST_F(ListEvaluation, NeedlesPayInProportionToTheMeanArea) {
  TwentyPoints scene(make_k3());
  scene.fill({0, 1, 2});
  SurfaceTriangleList& list = scene.list;
  scene.cover(20);
  Evaluator(&scene.hand.surface).evaluate_list(20, &scene.hand.loops, &list);
  EXPECT_NEAR(list.score, 6.03, 1e-12);
  EXPECT_EQ(list.consistent, 1);
  EXPECT_EQ(list.normal_agreement, 1.0);
  EXPECT_EQ(list.normal_class, 0);
}

TEST_F(ListEvaluation, AListJoinedOnlyAtAVertexCannotBeOrientedAndIsInvalid) {
  TwentyPoints scene(make_k3());
  scene.fill({0, 1, 3});
  SurfaceTriangleList& list = scene.list;
  scene.cover(20);
  Evaluator(&scene.hand.surface).evaluate_list(20, &scene.hand.loops, &list);
  EXPECT_EQ(list.covered, 0u);
  EXPECT_EQ(list.inner_reached, 0u);
  EXPECT_EQ(list.coverage, 0.0);
  EXPECT_EQ(list.score, -1.0);
  EXPECT_EQ(vs_grade_list(20, list), VS_GRADE_INVALID);
  // The orientation's scratch is gone again.
  for (const auto& e : scene.hand.surface.edges)
    for (VS_SURF_TRI_s* slot : e.second.region) EXPECT_EQ(slot, nullptr);
}

TEST_F(ListEvaluation, PointsCountAsCoveredOrReachedByStateAndType) {
  struct Case {
    std::int32_t type;
    std::int32_t state;
    std::int32_t inner_state;
    std::uint32_t covered;
    std::uint32_t inner_reached;
  };
  const Case cases[] = {
      {VS_POINT_CHAIN, 2000, 0, 20u, 0u},
      {VS_POINT_CHAIN_END, 1001, 0, 20u, 0u},
      {VS_POINT_CHAIN, 1001, 0, 19u, 0u},
      {VS_POINT_LONE_BOUNDARY, 2, 0, 20u, 0u},
      {VS_POINT_CHAIN, 2, 0, 19u, 0u},
      {VS_POINT_CHAIN, 0, -1, 19u, 1u},
      {VS_POINT_CHAIN, 0, 2000, 20u, 0u},
  };
  for (const Case& c : cases) {
    std::vector<HandPoint> points = circle_points(20, 10.0, VS_POINT_CHAIN);
    points[19].type = c.type;
    points.push_back({0.0, 0.0, 1.0, VS_POINT_INNER});
    HandTriangleSurface hand(make_k3(), points);
    hand.triangles({{0, 1, 2}});
    for (int i = 0; i < 19; ++i) hand.point(i)->state = 2000;
    hand.point(19)->state = c.state;
    hand.point(20)->state = c.inner_state;
    SurfaceTriangleList list;
    ASSERT_TRUE(list.reserve(1));
    list.append(hand.triangle(0), 1);
    Evaluator(&hand.surface).evaluate_list(20, &hand.loops, &list);
    EXPECT_EQ(list.covered, c.covered) << c.type << " " << c.state;
    EXPECT_EQ(list.inner_reached, c.inner_reached) << c.type << " " << c.state;
    EXPECT_EQ(list.coverage, 0.2 * c.inner_reached + c.covered);
    for (int i = 0; i < 21; ++i) EXPECT_EQ(hand.point(i)->state, 0);
  }
}

// ---------------------------------------------------------------------------
// The normal check
// ---------------------------------------------------------------------------

// A fan of five triangles around an inner point at the origin, its rim a
// closed loop running counter-clockwise seen from +z; the list's first
// entry faces +z, so every list triangle runs the loop along its
// direction.
struct Fan {
  Fan(VS_VSURF_INIT_PARA_c* owner, const std::vector<VK_VEC3_s>& normals, bool normal_flag,
      bool reversed)
      : hand(owner, points()) {
    hand.triangles({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}});
    std::vector<HandLoopEntry> entries;
    for (int i = 0; i < 5; ++i) {
      HandLoopEntry e{reversed ? 5 - i : i + 1};
      if (i < static_cast<int>(normals.size())) {
        e.has_normal = 1;
        e.normal = normals[i];
      }
      entries.push_back(e);
    }
    hand.loop(entries, true, normal_flag);
    if (normal_flag) hand.surface.flags |= VS_TSURF_NORMAL_BOUNDARY;
    for (int i = 1; i <= 5; ++i) hand.point(i)->state = 2000;
    hand.point(0)->state = -1;
    EXPECT_TRUE(list.reserve(5));
    for (int i = 0; i < 5; ++i) list.append(hand.triangle(i), 1);
  }
  static std::vector<HandPoint> points() {
    std::vector<HandPoint> p{{0.0, 0.0, 0.0, VS_POINT_INNER}};
    for (int i = 1; i <= 5; ++i) {
      const double a = 2.0 * kPi * i / 5;
      p.push_back({std::cos(a), std::sin(a), 0.0, VS_POINT_CHAIN});
    }
    return p;
  }
  HandTriangleSurface hand;
  SurfaceTriangleList list;
};

// A unit normal whose dot with +z is z.
VK_VEC3_s tilted(double z) { return VK_VEC3_s{std::sqrt(1.0 - z * z), 0.0, z}; }

TEST_F(ListEvaluation, NormalCheckSortsTheMeasuredNormalsIntoClassesAndLevels) {
  struct Case {
    const char* name;
    std::vector<double> nz;  // the curve normal's z, per loop entry with one
    bool flag;
    bool reversed;
    double agreement;
    std::int32_t normal_class;
    std::int32_t level;
    std::int32_t consistent;
  };
  const Case cases[] = {
      {"four against", {-0.6, -0.6, -0.6, -0.6}, true, false, 0.6, 0, 0, 1},
      {"five against", {-0.6, -0.6, -0.6, -0.6, -0.6}, true, false, 0.6, 3, 20, 1},
      {"five agreeing", {1.0, 1.0, 1.0, 1.0, 1.0}, true, false, 0.88, 0, 0, 1},
      {"five opposing", {-1.0, -1.0, -1.0, -1.0, -1.0}, true, false, 0.88, 0, 0, 0},
      {"opposing, loop the other way", {-1.0, -1.0, -1.0, -1.0, -1.0}, true, true, 0.88, 0, 0, 1},
      {"no curve normal", {-1.0, -1.0, -1.0, -1.0, -1.0}, false, false, 1.0, 0, 0, 1},
      {"five mild", {0.6, 0.6, 0.6, 0.6, 0.6}, true, false, 0.6, 1, 1, 1},
      {"five neutral", {0.45, 0.45, -0.45, 0.45, 0.45}, true, false, 0.45, 2, 6, 1},
      {"weak mean", {0.0, 0.0, 0.0, 0.0, 0.0}, true, false, 0.0, 3, 6, 1},
      {"none measured", {}, true, false, 1.0, 0, 0, 1},
  };
  double plain_score = 0.0;
  for (const Case& c : cases) {
    std::vector<VK_VEC3_s> normals;
    for (double z : c.nz) normals.push_back(tilted(z));
    Fan fan(make_k3(), normals, c.flag, c.reversed);
    Evaluator(&fan.hand.surface).evaluate_list(5, &fan.hand.loops, &fan.list);
    EXPECT_EQ(fan.list.covered, 5u) << c.name;
    EXPECT_EQ(fan.list.inner_reached, 1u) << c.name;
    EXPECT_NEAR(fan.list.normal_agreement, c.agreement, 1e-15) << c.name;
    EXPECT_EQ(fan.list.normal_class, c.normal_class) << c.name;
    EXPECT_EQ(fan.list.normal_level, c.level) << c.name;
    EXPECT_EQ(fan.list.consistent, c.consistent) << c.name;
    // Every list entry faces +z after the orientation.
    for (const VS_SURF_TRI_s& e : fan.list)
      EXPECT_EQ(vs_oriented_normal(*e.triangle, e.orientation).z, 1.0) << c.name;
    if (plain_score == 0.0) plain_score = fan.list.score;
    EXPECT_NEAR(fan.list.score, c.consistent != 0 ? plain_score : 1.3 * plain_score, 1e-12)
        << c.name;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(fan.hand.point(i)->state, 0) << c.name;
  }
  EXPECT_NEAR(plain_score, 5.0 * 0.5 * std::sin(2.0 * kPi / 5), 1e-12);
}

TEST_F(ListEvaluation, NormalCheckMeasuresAtTheEdgeBeforeElseAtTheEdgeAfter) {
  // The first entry has no edge before it, also in a closed loop: it is
  // measured at its own edge; an entry whose edges carry no list triangle
  // is not measured.  Only the triangle (0, 1, 2) is in the list: the loop
  // edge (1, 2) serves entries 1 (own edge) and 2 (edge before).
  Fan fan(make_k3(), {tilted(-0.6), tilted(-0.2), tilted(1.0), tilted(1.0), tilted(1.0)}, true,
          false);
  fan.list.count = 1;
  Evaluator(&fan.hand.surface).evaluate_list(5, &fan.hand.loops, &fan.list);
  ASSERT_EQ(vs_grade_list(5, fan.list), VS_GRADE_COMPLETE);
  EXPECT_NEAR(fan.list.normal_agreement, 0.4, 1e-15);
  EXPECT_EQ(fan.list.normal_class, 3);
  EXPECT_EQ(fan.list.normal_level, 6);
}

// ---------------------------------------------------------------------------
// The boundary edge the one-boundary-edge extractor starts from
// ---------------------------------------------------------------------------

TEST_F(ListEvaluation, FewestFaceSearchStopsAtTheFirstEdgeWithFewerThanFour) {
  struct Case {
    std::array<int, 4> faces;  // candidates on loop edges (0,1), (1,2), (2,3), (3,0)
    int expected;              // the loop edge found
  };
  const Case cases[] = {
      {{5, 4, 3, 2}, 2},  // 3 ends the search before the 2 behind it
      {{5, 6, 4, 5}, 2},  // strictly fewer replaces
      {{4, 4, 5, 4}, 0},  // a tie keeps the earlier edge
      {{3, 1, 1, 1}, 0},  // the very first edge already ends it
      {{6, 5, 5, 4}, 3},
  };
  for (const Case& c : cases) {
    std::vector<HandPoint> points = {{0, 0, 0, VS_POINT_CHAIN},
                                     {4, 0, 0, VS_POINT_CHAIN},
                                     {4, 4, 0, VS_POINT_CHAIN},
                                     {0, 4, 0, VS_POINT_CHAIN}};
    std::vector<std::array<std::int32_t, 3>> triangles;
    for (int edge = 0; edge < 4; ++edge) {
      for (int f = 0; f < c.faces[edge]; ++f) {
        const HandPoint& p = points[edge];
        const HandPoint& q = points[(edge + 1) % 4];
        points.push_back({0.5 * (p.x + q.x), 0.5 * (p.y + q.y), 1.0 + f});
        triangles.push_back({edge, (edge + 1) % 4, static_cast<std::int32_t>(points.size() - 1)});
      }
    }
    HandTriangleSurface hand(make_k3(), points);
    hand.triangles(triangles);
    hand.loop({{0}, {1}, {2}, {3}}, true);
    const VS_EDGE_Data_s* expected = hand.edge(c.expected, (c.expected + 1) % 4);
    EXPECT_EQ(vs_fewest_face_boundary_edge(&hand.loops), expected) << c.expected;
  }
}

TEST_F(ListEvaluation, FewestFaceSearchWithoutBoundaryEdgesFindsNone) {
  HandTriangleSurface hand(make_k3(), circle_points(3, 1.0, VS_POINT_LONE_BOUNDARY));
  hand.triangles({{0, 1, 2}});
  hand.loop({{0, false}, {1, false}, {2, false}}, true);
  EXPECT_EQ(vs_fewest_face_boundary_edge(&hand.loops), nullptr);
  VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c one_edge(&hand.surface);
  EXPECT_EQ(one_edge.run(3, &hand.loops), VK_STATUS_OK);
  EXPECT_EQ(one_edge.list.count, 0);
  EXPECT_EQ(one_edge.list.score, -1.0);
  EXPECT_EQ(one_edge.list.coverage, 1.0);
}

// The unit square 0 (0,0), 1 (1,0), 2 (1,1), 3 (0,1) as a closed loop with
// both of its diagonal splits as candidates: each loop edge has two faces.
struct SplitSquare {
  SplitSquare(VS_VSURF_INIT_PARA_c* owner, bool opposed_normals)
      : hand(owner, {{0, 0, 0, VS_POINT_CHAIN},
                     {1, 0, 0, VS_POINT_CHAIN},
                     {1, 1, 0, VS_POINT_CHAIN},
                     {0, 1, 0, VS_POINT_CHAIN}}) {
    hand.triangles({{0, 1, 2}, {0, 2, 3}, {0, 1, 3}, {1, 2, 3}});
    const VK_VEC3_s down{0.0, 0.0, -1.0};
    const std::int32_t with = opposed_normals ? 1 : 0;
    hand.loop({{0, true, with, down}, {1, true, with, down}, {2, true, with, down},
               {3, true, with, down}},
              true, opposed_normals);
    if (opposed_normals) hand.surface.flags |= VS_TSURF_NORMAL_BOUNDARY;
  }
  HandTriangleSurface hand;
};

TEST_F(ListEvaluation, OneBoundaryEdgeKeepsTheFirstCompleteConsistentTrial) {
  SplitSquare square(make_k3(), false);
  VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c one_edge(&square.hand.surface);
  ASSERT_EQ(one_edge.run(4, &square.hand.loops), VK_STATUS_OK);
  EXPECT_TRUE(square.hand.cleared());
  ASSERT_EQ(one_edge.list.count, 2);
  // The first face of edge (0, 1) and its neighbour across (0, 2).
  EXPECT_EQ(one_edge.list[0].triangle, square.hand.triangle(0));
  EXPECT_EQ(one_edge.list[1].triangle, square.hand.triangle(1));
  EXPECT_EQ(one_edge.list.covered, 4u);
  EXPECT_EQ(one_edge.list.consistent, 1);
  EXPECT_NEAR(one_edge.list.score, 1.0, 1e-15);
}

TEST_F(ListEvaluation, OneBoundaryEdgeTriesEveryFaceWhileNoneIsConsistent) {
  // Curve normals against every list: both trials are complete and
  // inconsistent with equal scores, and the later one wins the tie.
  SplitSquare square(make_k3(), true);
  VS_EXTRACT_FROM_ONE_BOUNDARY_EDGE_c one_edge(&square.hand.surface);
  ASSERT_EQ(one_edge.run(4, &square.hand.loops), VK_STATUS_OK);
  EXPECT_TRUE(square.hand.cleared());
  ASSERT_EQ(one_edge.list.count, 2);
  EXPECT_EQ(one_edge.list[0].triangle, square.hand.triangle(2));
  EXPECT_EQ(one_edge.list[1].triangle, square.hand.triangle(3));
  EXPECT_EQ(one_edge.list.consistent, 0);
  EXPECT_NEAR(one_edge.list.score, 1.3, 1e-15);
}

}  // namespace
}  // namespace pelkor_test
