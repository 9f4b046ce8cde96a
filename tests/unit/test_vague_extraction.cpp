// The vague extractor on hand-built triangle surfaces: no seed at all,
// regions that stop when nothing continues them, faces beside a region
// and their fold-back limit, the choice of the best region, and allocation
// failures at every step of a run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/aligned_storage.h"
#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using VagueExtraction = CurveTest;

constexpr double kPi = 3.14159265358979323846;

::testing::AssertionResult is_new_list(const SurfaceTriangleList& list) {
  if (list.count != 0 || list.coverage != 1.0 || list.covered != 0 || list.inner_reached != 0 ||
      list.score != -1.0 || list.consistent != 1 || list.normal_agreement != 1.0 ||
      list.normal_class != 0 || list.normal_level != 0)
    return ::testing::AssertionFailure() << "count " << list.count << " coverage " << list.coverage
                                         << " score " << list.score;
  return ::testing::AssertionSuccess();
}

TEST_F(VagueExtraction, OnlyCandidateWithThreeFreeEdgesGivesNoSeed) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  HandTriangleSurface h(owner, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  h.triangles({{0, 1, 2}});
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  EXPECT_EQ(vague.run(0, &h.loops), VK_STATUS_GEOMETRY_FAILED);
  for (const SurfaceTriangleList& region : vague.regions) EXPECT_TRUE(is_new_list(region));
  EXPECT_TRUE(h.cleared());
}

TEST_F(VagueExtraction, EmptySecondRegionLeavesTheThirdUntried) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // One triangle on a loop of its three points: region 0 takes it, and no
  // other candidate lies on a loop edge.
  HandTriangleSurface h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                                {1, 0, 0, VS_POINT_CHAIN},
                                {0, 1, 0, VS_POINT_CHAIN}});
  h.triangles({{0, 1, 2}});
  h.loop({{0}, {1}, {2}}, true);
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  ASSERT_EQ(vague.run(3, &h.loops), VK_STATUS_OK);
  ASSERT_EQ(vague.regions[0].count, 1);
  EXPECT_EQ(vague.regions[0].covered, 3u);
  EXPECT_TRUE(is_new_list(vague.regions[1]));
  EXPECT_TRUE(is_new_list(vague.regions[2]));
  EXPECT_EQ(vague.best_region(), 0);
  EXPECT_TRUE(h.cleared());
  // The region's triangle stays in slot 0 of the loop edges for the mesh
  // ears.
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}}) {
    EXPECT_EQ(h.edge(i, j)->region[0], &vague.regions[0][0]) << i << j;
    EXPECT_EQ(h.edge(i, j)->region[1], nullptr);
  }
}

// A triangle 0 1 2 in the plane and a second one 0 1 3 beside it across the
// loop edge 0 1, folded about that edge by the given angle (0: it continues
// the plane).
struct Beside {
  Beside(VS_VSURF_INIT_PARA_c* owner, double fold_degrees)
      : h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                  {1, 0, 0, VS_POINT_CHAIN},
                  {0.5, 1, 0},
                  {0.5, -std::cos(fold_degrees * kPi / 180.0),
                   std::sin(fold_degrees * kPi / 180.0)}}) {
    h.triangles({{0, 1, 2}, {0, 1, 3}});
    h.loop({{0}, {1}}, false);
    EXPECT_TRUE(region.reserve(1));
    region.append(h.triangle(0), 1);
    h.edge(0, 1)->region[0] = &region[0];
  }
  HandTriangleSurface h;
  SurfaceTriangleList region;
};

TEST_F(VagueExtraction, FaceFoldingBackBeyondOneHundredFiftyDegreesIsNoRegionSeed) {
  struct Case {
    double fold_degrees;
    bool found;
  };
  for (const Case c : {Case{0.0, true}, Case{90.0, true}, Case{149.0, true}, Case{151.0, false},
                       Case{170.0, false}}) {
    VS_VSURF_INIT_PARA_c* owner = make_k3();
    ASSERT_NE(owner, nullptr);
    Beside beside(owner, c.fold_degrees);
    VS_EXTRACT_TRIANGLE_VAGUE_c vague(&beside.h.surface);
    vague.set_weights(0.05, 0.55, 0.4);
    VS_TRI_s* face = nullptr;
    std::int32_t orientation = -1;
    double value = 0.0;
    ASSERT_EQ(vague.best_face_beside(beside.h.edge(0, 1), &face, &orientation, &value), c.found)
        << c.fold_degrees;
    if (!c.found) continue;
    const VS_TRI_s* d = beside.h.triangle(1);
    EXPECT_EQ(face, d);
    // It runs the shared edge against the region triangle.
    EXPECT_EQ(vs_side_on_slot(orientation, 0), 1 - vs_side_on_slot(1, 0));
    const double k = std::cos(c.fold_degrees * kPi / 180.0);
    const double expected = ((d->smallest_cos - 0.5) * 0.25 + (1.0 - k) * 0.75) * 0.4 +
                            0.55 / beside.h.surface.mean_circumradius * d->circumradius;
    EXPECT_NEAR(value, expected, 1e-12);
  }
}

TEST_F(VagueExtraction, FaceBesideMustFitTheRegionsOnItsOtherLoopEdges) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  Beside beside(owner, 0.0);
  HandTriangleSurface& h = beside.h;
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  vague.set_default_weights();
  VS_TRI_s* face = nullptr;
  std::int32_t orientation = -1;
  double value = 0.0;
  // Its other edge 1 3 on a loop, holding the face itself: refused.
  VS_EDGE_Data_s* other = h.edge(1, 3);
  other->state = VS_EDGE_BOUNDARY;
  SurfaceTriangleList own;
  ASSERT_TRUE(own.reserve(1));
  own.append(h.triangle(1), 1);
  other->region[1] = &own[0];
  EXPECT_FALSE(vague.best_face_beside(h.edge(0, 1), &face, &orientation, &value));
  // Holding nothing: taken.
  other->region[1] = nullptr;
  EXPECT_TRUE(vague.best_face_beside(h.edge(0, 1), &face, &orientation, &value));
  // An empty edge has no face beside any region.
  EXPECT_FALSE(vague.best_face_beside(h.edge(1, 2), &face, &orientation, &value));
}

TEST_F(VagueExtraction, FreeFaceIsTheSmallestCircumradius) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // Three faces on the edge 0 1, the second the roundest.
  HandTriangleSurface h(owner, {{0, 0, 0}, {1, 0, 0}, {0.5, 3, 0}, {0.5, -0.6, 0}, {0.5, 0, 2}});
  h.triangles({{0, 1, 2}, {0, 1, 3}, {0, 1, 4}});
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  vague.set_weights(0.2, 0.8, 0.0);
  VS_TRI_s* face = nullptr;
  double value = 0.0;
  ASSERT_TRUE(vague.best_free_face(h.edge(0, 1), &face, &value));
  EXPECT_EQ(face, h.triangle(1));
  EXPECT_DOUBLE_EQ(value, 0.8 / h.surface.mean_circumradius * h.triangle(1)->circumradius);
}

// Region 0 on the loop 0 1 2; across the loop edge 0 1 the face 0 1 3
// continues it outwards, with neighbours across both its other edges, so
// that it seeds region 1.  Being a little larger, it does not seed region 0.
struct TwoRegions {
  explicit TwoRegions(VS_VSURF_INIT_PARA_c* owner)
      : h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                  {1, 0, 0, VS_POINT_CHAIN},
                  {0.5, 0.8, 0, VS_POINT_CHAIN},
                  {0.5, -0.9, 0},
                  {-0.5, -0.9, 0},
                  {1.5, -0.9, 0}}) {
    h.triangles({{0, 1, 2}, {0, 1, 3}, {0, 3, 4}, {1, 3, 5}});
    h.loop({{0}, {1}, {2}}, true);
  }
  HandTriangleSurface h;
};

TEST_F(VagueExtraction, SecondRegionContinuesTheFirstAcrossItsLoopEdge) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  TwoRegions two(owner);
  HandTriangleSurface& h = two.h;
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  ASSERT_EQ(vague.run(3, &h.loops), VK_STATUS_OK);
  ASSERT_EQ(vague.regions[0].count, 1);
  EXPECT_EQ(vague.regions[0][0].triangle, h.triangle(0));
  ASSERT_EQ(vague.regions[1].count, 3);
  EXPECT_EQ(vague.regions[1][0].triangle, h.triangle(1));
  EXPECT_EQ(vague.regions[2].count, 0);  // nothing beside either region
  EXPECT_TRUE(h.cleared());
  EXPECT_EQ(h.edge(0, 1)->region[0], &vague.regions[0][0]);
  EXPECT_EQ(h.edge(0, 1)->region[1], &vague.regions[1][0]);
  EXPECT_EQ(h.edge(1, 2)->region[1], nullptr);
}

// Regions with given quality on a surface of ten points.
struct Scored {
  double coverage;
  double score;
};
int best_of(VS_VSURF_INIT_PARA_c* owner, const Scored (&regions)[3]) {
  std::vector<HandPoint> points;
  for (int i = 0; i < 10; ++i) points.push_back({static_cast<double>(i), 0, 0});
  HandTriangleSurface h(owner, points);
  VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
  for (int i = 0; i < 3; ++i) {
    vague.regions[i].coverage = regions[i].coverage;
    vague.regions[i].score = regions[i].score;
  }
  return vague.best_region();
}

TEST_F(VagueExtraction, BestRegionPairsTheScoredRegionsInTurn) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  struct Case {
    Scored regions[3];
    int best;
  };
  const Case cases[] = {
      // One scored region is the answer.
      {{{1.0, -1.0}, {1.0, -1.0}, {4.0, 2.0}}, 2},
      // Two: the better of the pair, ties to the later one.
      {{{5.0, 3.0}, {1.0, -1.0}, {5.0, 2.0}}, 2},
      {{{5.0, 2.0}, {1.0, -1.0}, {5.0, 3.0}}, 0},
      {{{5.0, 2.0}, {5.0, 2.0}, {1.0, -1.0}}, 1},
      // Three: (0, 1), then its loser with 2, then the two winners.  With 0
      // and 1 alike, 1 wins the first pair, 0 beats 2 and then ties to 0.
      {{{5.0, 2.0}, {5.0, 2.0}, {5.0, 3.0}}, 0},
      {{{5.0, 2.0}, {5.0, 2.0}, {5.0, 2.0}}, 2},
      {{{5.0, 3.0}, {5.0, 4.0}, {5.0, 2.0}}, 2},
      // More coverage wins unless the smaller list is far cheaper per point.
      {{{5.0, 3.0}, {6.0, 4.0}, {5.0, 2.0}}, 1},
      // None scored: region 0 unless another covers more than 70% of the
      // ten points.
      {{{1.0, -1.0}, {7.0, -1.0}, {0.0, -1.0}}, 0},
      {{{1.0, -1.0}, {7.5, -1.0}, {7.5, -1.0}}, 1},
      {{{0.0, -1.0}, {1.0, -1.0}, {8.0, -1.0}}, 2},
      {{{1.0, -1.0}, {1.0, -1.0}, {1.0, -1.0}}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(best_of(owner, c.regions), c.best)
        << c.regions[0].score << " " << c.regions[1].score << " " << c.regions[2].score << " / "
        << c.regions[1].coverage;
  }
}

TEST_F(VagueExtraction, EveryAllocationFailureAnswersNoMemoryAndLeavesTheSurfaceCleared) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  TwoRegions two(owner);
  HandTriangleSurface& h = two.h;
  int failures = 0;
  for (int countdown = 1; countdown < 1000; ++countdown) {
    VS_EXTRACT_TRIANGLE_VAGUE_c vague(&h.surface);
    vk_aligned_test_fail_allocation(countdown);
    const int status = vague.run(3, &h.loops);
    const bool failed = vk_aligned_test_countdown() == 0;
    vk_aligned_test_fail_allocation(0);
    EXPECT_TRUE(h.cleared()) << countdown;
    h.surface.clear_region_slots(1);
    if (!failed) {
      EXPECT_EQ(status, VK_STATUS_OK);
      EXPECT_EQ(vague.regions[1].count, 3);
      break;
    }
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << countdown;
    ++failures;
  }
  // Two pending sets and two region lists at least.
  EXPECT_GE(failures, 4);
}

}  // namespace
}  // namespace pelkor_test
