// Ears at the corners of hand-built boundary loops: which corners seed, the
// ear score, normal and mesh ears, the asked flag of a corner without a
// normal, and the state a run leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using EarExtraction = CurveTest;

constexpr double kPi = 3.14159265358979323846;
const VK_VEC3_s kUp{0.0, 0.0, 1.0};

// How many seeds an extractor queues on the surface's loops.
template <typename Extractor>
std::int64_t seed_count(Extractor* ears, HandTriangleSurface* h) {
  VS_PENDING_SET_s pending;
  EXPECT_EQ(ears->create_ear_seeds(&h->loops, &pending), VK_STATUS_OK);
  return pending.size();
}

TEST_F(EarExtraction, OnlyCornersTurningMoreThanTwentyDegreesSeed) {
  struct Case {
    double turn_degrees;
    std::int64_t seeds;
  };
  for (const Case c : {Case{0.0, 0}, Case{19.0, 0}, Case{21.0, 1}, Case{90.0, 1}}) {
    VS_VSURF_INIT_PARA_c* owner = make_k3();
    ASSERT_NE(owner, nullptr);
    // An open loop 0 1 2 3, straight through 1 and turning at 2; 4 gives
    // the first loop edge a candidate.
    const double turn = c.turn_degrees * kPi / 180.0;
    HandTriangleSurface h(owner, {{-1, 0, 0, VS_POINT_CHAIN_END},
                                  {0, 0, 0, VS_POINT_CHAIN},
                                  {1, 0, 0, VS_POINT_CHAIN},
                                  {1 + std::cos(turn), std::sin(turn), 0, VS_POINT_CHAIN_END},
                                  {0, -1, 0}});
    h.triangles({{0, 1, 4}, {1, 2, 3}});
    h.loop({{0, true, 1, kUp}, {1, true, 1, kUp}, {2, true, 1, kUp}, {3, true, 1, kUp}}, false,
           true);
    VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
    EXPECT_EQ(seed_count(&ears, &h), c.seeds) << c.turn_degrees;
    EXPECT_EQ(ears.asked, 0);
  }
}

TEST_F(EarExtraction, StraightBoundaryRunEndsWithoutSeedOrCoverage) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  HandTriangleSurface h(owner, {{-1, 0, 0, VS_POINT_CHAIN_END},
                                {0, 0, 0, VS_POINT_CHAIN},
                                {1, 0, 0, VS_POINT_CHAIN_END},
                                {0, -1, 0}});
  h.triangles({{0, 1, 3}, {1, 2, 3}});
  h.loop({{0, true, 1, kUp}, {1, true, 1, kUp}, {2, true, 1, kUp}}, false, true);
  VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
  EXPECT_EQ(ears.run(3, &h.loops), VK_STATUS_OK);
  EXPECT_EQ(ears.list.count, 0);
  EXPECT_EQ(ears.list.covered, 0u);
  EXPECT_EQ(ears.list.inner_reached, 0u);
  EXPECT_EQ(ears.list.coverage, 0.0);
  EXPECT_EQ(ears.list.score, -1.0);
  EXPECT_TRUE(h.cleared());
}

// The loop 0 1 2 round one equilateral candidate, every corner with the
// normal n.
struct ThreeLoop {
  ThreeLoop(VS_VSURF_INIT_PARA_c* owner, const VK_VEC3_s& n)
      : h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                  {1, 0, 0, VS_POINT_CHAIN},
                  {0.5, std::sqrt(0.75), 0, VS_POINT_CHAIN}}) {
    h.triangles({{0, 1, 2}});
    h.loop({{0, true, 1, n}, {1, true, 1, n}, {2, true, 1, n}}, true, true);
  }
  HandTriangleSurface h;
};

TEST_F(EarExtraction, EveryCornerOfAThreeLoopFindsTheSameEarWithItsScore) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // Leaning 36.87 degrees from the triangle's normal: d = 0.8 (1 - 0.8).
  ThreeLoop three(owner, VK_VEC3_s{0.0, 0.6, 0.8});
  VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&three.h.surface);
  VS_PENDING_SET_s pending;
  ASSERT_EQ(ears.create_ear_seeds(&three.h.loops, &pending), VK_STATUS_OK);
  ASSERT_EQ(pending.size(), 3);
  // (0.5 - 0.5 + 0.16) x 0.4 + 0.5 x R / mean R, R the mean.
  const double score = 0.16 * 0.4 + 0.5;
  for (std::int32_t sequence = 1; sequence <= 3; ++sequence) {
    const VS_EXTRACT_CANDIDATE_s c = pending.take_first();
    EXPECT_EQ(c.triangle, three.h.triangle(0));
    EXPECT_EQ(c.orientation, 1);
    EXPECT_EQ(c.priority, 0);  // every edge on the loop: none unmatched
    EXPECT_EQ(c.sequence, sequence);
    EXPECT_NEAR(c.score, score, 1e-12);
    EXPECT_EQ(c.edge, nullptr);
  }
  // The seeding weights are gone again.
  EXPECT_DOUBLE_EQ(ears.w_normal, VS_EXTRACT_NORMAL_WEIGHT);
}

TEST_F(EarExtraction, ThreeLoopEarIsAddedOnceAndKeptInTheSlots) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  ThreeLoop three(owner, kUp);
  HandTriangleSurface& h = three.h;
  VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
  ASSERT_EQ(ears.run(3, &h.loops), VK_STATUS_OK);
  ASSERT_EQ(ears.list.count, 1);
  EXPECT_EQ(ears.list[0].triangle, h.triangle(0));
  EXPECT_EQ(ears.list[0].orientation, 1);
  EXPECT_EQ(ears.list.covered, 3u);
  EXPECT_GT(ears.list.score, 0.0);
  EXPECT_TRUE(h.cleared());
  // A boundary run leaves its triangles in slot 0 for the mesh-and-boundary
  // run.
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}})
    EXPECT_EQ(h.edge(i, j)->region[0], &ears.list[0]) << i << j;
}

TEST_F(EarExtraction, EarsAgainstTheNormalOrTooThinAreRefused) {
  struct Case {
    VK_VEC3_s normal;
    double top_y;  // height of the third point over the edge 0 1
    std::int64_t seeds;
  };
  const double tilt = std::cos(61.0 * kPi / 180.0);
  const double lean = std::sin(61.0 * kPi / 180.0);
  for (const Case c : {Case{kUp, std::sqrt(0.75), 3},
                       Case{VK_VEC3_s{0.0, 0.0, -1.0}, std::sqrt(0.75), 0},
                       Case{VK_VEC3_s{0.0, lean, tilt}, std::sqrt(0.75), 0},
                       // Smallest angle below 5 degrees: cosine above cos 5.
                       Case{kUp, 0.04, 0}}) {
    VS_VSURF_INIT_PARA_c* owner = make_k3();
    ASSERT_NE(owner, nullptr);
    HandTriangleSurface h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                                  {1, 0, 0, VS_POINT_CHAIN},
                                  {0.5, c.top_y, 0, VS_POINT_CHAIN}});
    h.triangles({{0, 1, 2}});
    h.loop({{0, true, 1, c.normal}, {1, true, 1, c.normal}, {2, true, 1, c.normal}}, true, true);
    VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
    EXPECT_EQ(seed_count(&ears, &h), c.seeds) << c.normal.z << " " << c.top_y;
  }
}

// The square 0 1 2 3 split along 0 2; normals at the corners 0 and 1 only,
// unless all is set.
struct Square {
  Square(VS_VSURF_INIT_PARA_c* owner, bool loop_normal)
      : h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                  {1, 0, 0, VS_POINT_CHAIN},
                  {1, 1, 0, VS_POINT_CHAIN},
                  {0, 1, 0, VS_POINT_CHAIN}}) {
    h.triangles({{0, 1, 2}, {0, 2, 3}});
    h.loop({{0, true, 1, kUp}, {1, true, 1, kUp}, {2, true, 0, {}}, {3, true, 0, {}}}, true,
           loop_normal);
  }
  HandTriangleSurface h;
};

TEST_F(EarExtraction, BoundaryRunSeedsOnlyCornersWithNormalsAndAsks) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  Square square(owner, true);
  HandTriangleSurface& h = square.h;
  {
    // Corner 1 has its ear 0 1 2; corner 0 has a normal but no ear; the ear
    // 0 2 3 at corner 3 lacks a normal.
    VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
    VS_PENDING_SET_s pending;
    ASSERT_EQ(ears.create_ear_seeds(&h.loops, &pending), VK_STATUS_OK);
    ASSERT_EQ(pending.size(), 1);
    EXPECT_EQ(pending.take_first().triangle, h.triangle(0));
    EXPECT_EQ(ears.asked, 1);
  }
  VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&h.surface);
  ASSERT_EQ(ears.run(4, &h.loops), VK_STATUS_OK);
  EXPECT_EQ(ears.asked, 1);
  ASSERT_EQ(ears.list.count, 2);
  EXPECT_EQ(ears.list.covered, 4u);
  EXPECT_TRUE(h.cleared());
  EXPECT_EQ(h.edge(0, 1)->region[0], &ears.list[0]);
  EXPECT_EQ(h.edge(2, 3)->region[0], &ears.list[1]);

  // The mesh-and-boundary run finds corner 3's ear through slot 0 (both
  // loop edges there hold the same entry); corner 2's loop edges hold two
  // entries and no third candidate joins them.
  VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c both(&h.surface);
  VS_PENDING_SET_s pending;
  ASSERT_EQ(both.create_ear_seeds(&h.loops, &pending), VK_STATUS_OK);
  ASSERT_EQ(pending.size(), 2);
  EXPECT_EQ(pending.take_first().triangle, h.triangle(0));
  const VS_EXTRACT_CANDIDATE_s from_mesh = pending.take_first();
  EXPECT_EQ(from_mesh.triangle, h.triangle(1));
  EXPECT_EQ(from_mesh.orientation, ears.list[1].orientation);
  EXPECT_EQ(both.asked, 0);

  // Its run clears the slots it read and writes its own.
  ASSERT_EQ(both.run(4, &h.loops), VK_STATUS_OK);
  ASSERT_EQ(both.list.count, 2);
  EXPECT_TRUE(h.cleared());
  for (const auto& [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{2, 3}, std::pair{0, 3}}) {
    const VS_SURF_TRI_s* slot = h.edge(i, j)->region[0];
    EXPECT_TRUE(slot == &both.list[0] || slot == &both.list[1]) << i << j;
  }
}

TEST_F(EarExtraction, BoundaryRunSkipsLoopsWithoutTheNormalFlag) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  Square square(owner, false);
  VS_EXTRACT_EAR_FROM_BOUNDARY_c ears(&square.h.surface);
  EXPECT_EQ(seed_count(&ears, &square.h), 0);
  EXPECT_EQ(ears.asked, 0);
  // Without the flag no corner's normal counts: the mesh-and-boundary run
  // looks at every corner through slot 0, empty here.
  VS_EXTRACT_EAR_FROM_MESH_AND_BDR_c both(&square.h.surface);
  EXPECT_EQ(seed_count(&both, &square.h), 0);
}

TEST_F(EarExtraction, MeshEarsFollowTheRegionSlot) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // Corner 1 of the path 0 1 2, the region triangles 0 1 3 and 1 2 3 inside
  // it, and the ear 0 1 2.  Point 3 raised to height 2 tilts the region so
  // that the ear leans more than 72 degrees from its mean normal.
  struct Case {
    double height;  // of point 3
    int slot;       // the slot the region's entries are in
    bool ear;
  };
  for (const Case c : {Case{0.0, 2, true}, Case{0.0, 0, false}, Case{1.0, 2, true},
                       Case{2.0, 2, false}}) {
    HandTriangleSurface h(owner, {{0, 0, 0, VS_POINT_CHAIN_JOIN},
                                  {1, 0, 0, VS_POINT_CHAIN},
                                  {1, 1, 0, VS_POINT_CHAIN},
                                  {0.7, 0.3, c.height}});
    h.triangles({{0, 1, 3}, {1, 2, 3}, {0, 1, 2}});
    SurfaceTriangleList region;
    ASSERT_TRUE(region.reserve(2));
    region.append(h.triangle(0), 1);
    region.append(h.triangle(1), 1);
    h.edge(0, 1)->region[c.slot] = &region[0];
    h.edge(1, 2)->region[c.slot] = &region[1];
    VS_EXTRACT_EAR_FROM_MESH_c ears(&h.surface, 2);
    VS_TRI_s* ear = nullptr;
    std::int32_t o = -1;
    EXPECT_EQ(ears.mesh_ear(h.edge(0, 1), h.edge(1, 2), &ear, &o), c.ear)
        << c.height << " " << c.slot;
    if (c.ear) {
      EXPECT_EQ(ear, h.triangle(2));
      // It runs along 0 1 as the region triangle does.
      EXPECT_EQ(vs_side_on_slot(o, 0), vs_side_on_slot(region[0].orientation, 0));
    }
    // The same entry on both edges is the ear itself.
    h.edge(1, 2)->region[c.slot] = &region[0];
    ear = nullptr;
    EXPECT_EQ(ears.mesh_ear(h.edge(0, 1), h.edge(1, 2), &ear, &o), c.slot == 2);
    if (c.slot == 2) {
      EXPECT_EQ(ear, h.triangle(0));
    }
  }
}

}  // namespace
}  // namespace pelkor_test
