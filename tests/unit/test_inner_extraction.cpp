// Growth from interior points on hand-built triangle surfaces: which
// triangles touch the target type, one seed per target at half its score,
// at most min(k, 6) of them, and the state a run leaves behind.
#include <gtest/gtest.h>

#include <vector>

#include "hand_triangle_surface.h"
#include "init_para_fixtures.h"
#include "initialisation/triangle_extraction.h"

namespace pelkor_test {
namespace {

using InnerExtraction = CurveTest;

// Square fans: square i has its centre (an inner point) at x = 10 i and
// its corners, a closed loop, at half-side i + 1; four fan triangles, each
// with its right angle at the centre and circumradius i + 1.
struct Fans {
  Fans(VS_VSURF_INIT_PARA_c* owner, int squares) : h(owner, points(squares)) {
    std::vector<std::array<std::int32_t, 3>> fans;
    for (int i = 0; i < squares; ++i) {
      const std::int32_t c = 5 * i;
      for (int j = 0; j < 4; ++j) fans.push_back({c, c + 1 + j, c + 1 + (j + 1) % 4});
    }
    h.triangles(fans);
    for (int i = 0; i < squares; ++i) {
      const std::int32_t c = 5 * i;
      h.loop({{c + 1}, {c + 2}, {c + 3}, {c + 4}}, true);
    }
  }
  static std::vector<HandPoint> points(int squares) {
    std::vector<HandPoint> out;
    for (int i = 0; i < squares; ++i) {
      const double x = 10.0 * i;
      const double r = i + 1.0;
      out.push_back({x, 0, 0, VS_POINT_INNER});
      out.push_back({x + r, r, 0, VS_POINT_CHAIN_JOIN});
      out.push_back({x - r, r, 0, VS_POINT_CHAIN});
      out.push_back({x - r, -r, 0, VS_POINT_CHAIN});
      out.push_back({x + r, -r, 0, VS_POINT_CHAIN});
    }
    return out;
  }
  HandTriangleSurface h;
};

TEST_F(InnerExtraction, EachTargetGivesOneSeedAtHalfItsScoreUpToMinKSix) {
  struct Case {
    int squares;
    std::int32_t k;
    std::int64_t seeds;
  };
  for (const Case c : {Case{2, 2, 2}, Case{2, 6, 2}, Case{3, 2, 2}, Case{3, 3, 3}}) {
    VS_VSURF_INIT_PARA_c* owner = make_k3();
    ASSERT_NE(owner, nullptr);
    Fans fans(owner, c.squares);
    VS_EXTRACT_TRIANGLE_INNER_c inner(&fans.h.surface, c.k, VS_POINT_INNER);
    VS_PENDING_SET_s pending;
    ASSERT_EQ(inner.collect_target_seeds(&pending), VK_STATUS_OK);
    ASSERT_EQ(pending.size(), c.seeds) << c.squares << " " << c.k;
    // Seed scores weigh the circumradius by 0.95 / mean circumradius (the
    // third square's radius 3 is past the cap of the mean).
    const double mean_radius = fans.h.surface.mean_circumradius;
    EXPECT_NEAR(mean_radius, 1.5, 1e-12);
    for (std::int64_t i = 0; i < c.seeds; ++i) {
      const VS_EXTRACT_CANDIDATE_s seed = pending.take_first();
      // The seeds come by score: the smaller squares' first.
      EXPECT_EQ(seed.triangle->a(), fans.h.point(static_cast<std::int32_t>(5 * i)));
      EXPECT_NEAR(seed.score, 0.5 * 0.95 * (i + 1.0) / mean_radius, 1e-12);
      EXPECT_EQ(seed.priority, 0);
      EXPECT_EQ(seed.orientation, 1);
      EXPECT_EQ(seed.choices_valid, 1);
      EXPECT_EQ(seed.sequence, 1 + i);  // queued by point index
      EXPECT_NE(seed.choices[0].triangle, nullptr);
      EXPECT_NE(seed.choices[1].triangle, nullptr);
      EXPECT_EQ(seed.edge, nullptr);
    }
    EXPECT_DOUBLE_EQ(inner.w_radius, VS_EXTRACT_RADIUS_WEIGHT / fans.h.surface.mean_circumradius);
  }
}

TEST_F(InnerExtraction, TargetRunGrowsEveryFanAndClearsTheBoundarySlots) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  Fans fans(owner, 2);
  HandTriangleSurface& h = fans.h;
  VS_EXTRACT_TRIANGLE_INNER_c inner(&h.surface, 2, VS_POINT_INNER);
  EXPECT_EQ(inner.min_neighbour_cos, -0.70710678);
  ASSERT_EQ(inner.run(8, &h.loops), VK_STATUS_OK);
  EXPECT_EQ(inner.list.count, 8);
  // Every point is covered, but two separate sheets cannot be oriented as
  // one: the evaluation refuses the list.
  EXPECT_EQ(inner.list.coverage, 0.0);
  EXPECT_EQ(inner.list.score, -1.0);
  EXPECT_TRUE(h.cleared());
  for (const auto& e : h.surface.edges)
    for (const VS_SURF_TRI_s* slot : e.second.region) EXPECT_EQ(slot, nullptr);
}

TEST_F(InnerExtraction, SeedsTouchTheTargetTypeAsEachPassAsks) {
  // One triangle on a loop of its three points: nothing unmatched.
  struct Case {
    std::int32_t types[3];
    std::int32_t target;
    std::int32_t k;
    std::int64_t seeds;
  };
  const std::int32_t in = VS_POINT_INNER;
  const std::int32_t ex = VS_POINT_EXTRA;
  const std::int32_t on = VS_POINT_CHAIN;
  for (const Case c : {Case{{ex, ex, on}, ex, 1, 1}, Case{{ex, on, on}, ex, 1, 1},
                       Case{{in, in, on}, in, 1, 0}, Case{{in, on, on}, in, 1, 1},
                       Case{{ex, ex, on}, ex, 2, 0}, Case{{in, on, on}, ex, 1, 0}}) {
    VS_VSURF_INIT_PARA_c* owner = make_k3();
    ASSERT_NE(owner, nullptr);
    HandTriangleSurface h(owner, {{0, 0, 0, c.types[0]}, {1, 0, 0, c.types[1]},
                                  {0, 1, 0, c.types[2]}});
    h.triangles({{0, 1, 2}});
    h.loop({{0}, {1}, {2}}, true);
    VS_EXTRACT_TRIANGLE_INNER_c inner(&h.surface, c.k, c.target);
    VS_PENDING_SET_s pending;
    ASSERT_EQ(c.k == 1 ? inner.collect_single_seed(&pending) : inner.collect_target_seeds(&pending),
              VK_STATUS_OK);
    EXPECT_EQ(pending.size(), c.seeds) << c.types[0] << " " << c.types[1] << " " << c.target;
  }
}

TEST_F(InnerExtraction, TargetWithUnmatchedEdgesOnlyLeavesTheListUnseeded) {
  VS_VSURF_INIT_PARA_c* owner = make_k3();
  ASSERT_NE(owner, nullptr);
  // A lone triangle off any loop: three free edges without neighbours.
  HandTriangleSurface h(owner, {{0, 0, 0, VS_POINT_INNER},
                                {1, 0, 0, VS_POINT_CHAIN},
                                {0, 1, 0, VS_POINT_CHAIN}});
  h.triangles({{0, 1, 2}});
  for (const std::int32_t k : {1, 2}) {
    VS_EXTRACT_TRIANGLE_INNER_c inner(&h.surface, k, VS_POINT_INNER);
    ASSERT_EQ(inner.run(2, &h.loops), VK_STATUS_OK);
    EXPECT_EQ(inner.list.count, 0) << k;
    EXPECT_EQ(inner.list.covered, 0u);
    EXPECT_EQ(inner.list.inner_reached, 0u);
    EXPECT_EQ(inner.list.coverage, 0.0);
    EXPECT_EQ(inner.list.score, -1.0);
    EXPECT_TRUE(h.cleared());
  }
}

}  // namespace
}  // namespace pelkor_test
