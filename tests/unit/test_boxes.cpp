// Parameter and 3-D boxes and the extreme-point tracker that yields the
// domain scale factors of plain surfaces: which points become extremes,
// which candidates become partners, and what the scales answer.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "bspline/boxes.h"

namespace {

// Feeds points one at a time to the 2-D box, the 3-D box and the extreme-point tracker and
// compares their fields with values worked out by hand. A new box or tracker starts with a nonzero
// empty flag, which the first point clears. The tracker is used in order: points are added until
// the four extremes stand, points are then offered as partners, and the scales are read last. NaN
// plays two parts here, as an input that must be ignored and as a mark for an output that was not
// written.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------
// Boxes
// ---------------------------------------------------------------------------

TEST(UvBox, FirstPointSetsBothBoundsThenPointsWidenThem) {
  VK_UV_BOX_s box;
  EXPECT_NE(0, box.empty);
  vk_uv_box_add_point(&box, {5.0, 7.0});
  EXPECT_EQ(0, box.empty);
  EXPECT_EQ(5.0, box.u_min);
  EXPECT_EQ(5.0, box.u_max);
  EXPECT_EQ(7.0, box.v_min);
  EXPECT_EQ(7.0, box.v_max);

  // (6, 4) raises u_max and lowers v_min, (2, 8) does the reverse, and (3, 5) lies inside. The NaN
  // point must leave the bounds alone, or the area of (6 - 2) * (8 - 4) = 16 below would be lost.
  const VK_VEC2_s more[] = {{6.0, 4.0}, {2.0, 8.0}, {3.0, 5.0}, {kNaN, kNaN}};
  for (const VK_VEC2_s& uv : more) vk_uv_box_add_point(&box, uv);
  EXPECT_EQ(2.0, box.u_min);
  EXPECT_EQ(6.0, box.u_max);
  EXPECT_EQ(4.0, box.v_min);
  EXPECT_EQ(8.0, box.v_max);
  EXPECT_EQ(16.0, vk_uv_box_area(box));
}

TEST(UvBox, GrowGivesTheShortSideAMarginFromTheLongSide) {
  struct Case {
    VK_UV_BOX_s box;
    double x;
    VK_UV_BOX_s grown;
    double v_margin;
  };
  // Boxes are written u_min, v_min, u_max, v_max, empty. The long side grows at each end by x
  // times its length, the short side by x times the mean of both lengths: for 2 x 1 and x = 0.1
  // that is 0.2 in u and 0.1 * (2 + 1) / 2 = 0.15 in v. The mean gives even a side of length 0 a
  // margin, as in the last row.
  const Case cases[] = {
      {{0, 0, 2, 1, 0}, 0.1, {-0.2, -0.15, 2.2, 1.15, 0}, 0.15},
      {{0, 0, 1, 2, 0}, 0.1, {-0.15, -0.2, 1.15, 2.2, 0}, 0.2},
      {{1, 1, 1, 3, 0}, 0.5, {0.5, 0, 1.5, 4, 0}, 1.0},
  };
  for (const Case& c : cases) {
    VK_UV_BOX_s box = c.box;
    // Decimal fractions are not exact in binary: compare to a few ulps.
    EXPECT_DOUBLE_EQ(c.v_margin, vk_uv_box_grow(&box, c.x));
    EXPECT_DOUBLE_EQ(c.grown.u_min, box.u_min);
    EXPECT_DOUBLE_EQ(c.grown.v_min, box.v_min);
    EXPECT_DOUBLE_EQ(c.grown.u_max, box.u_max);
    EXPECT_DOUBLE_EQ(c.grown.v_max, box.v_max);
  }
}

TEST(Box3, DiagonalSpansThePointsAddedInEveryAxis) {
  VK_BOX3_s box;
  EXPECT_NE(0, box.empty);
  vk_box3_add_point(&box, {1.0, 1.0, 1.0});
  EXPECT_EQ(0, box.empty);
  EXPECT_EQ(0.0, vk_box3_diagonal(box));

  // No single point here is a corner of the final box, so each axis has to be tracked by itself.
  // The sides end as 6, 2 and 2, which gives the root of 36 + 4 + 4.
  vk_box3_add_point(&box, {3.0, -1.0, 1.0});
  vk_box3_add_point(&box, {2.0, 1.0, 2.0});
  vk_box3_add_point(&box, {-3.0, 0.0, 0.0});
  EXPECT_EQ(-3.0, box.min.x);
  EXPECT_EQ(-1.0, box.min.y);
  EXPECT_EQ(0.0, box.min.z);
  EXPECT_EQ(3.0, box.max.x);
  EXPECT_EQ(1.0, box.max.y);
  EXPECT_EQ(2.0, box.max.z);
  EXPECT_EQ(std::sqrt(36.0 + 4.0 + 4.0), vk_box3_diagonal(box));
}

// ---------------------------------------------------------------------------
// Extreme-point tracker
// ---------------------------------------------------------------------------

// xyz.x tags which point an extreme holds.
VK_VEC3_s tag(double t) { return {t, 0.0, 0.0}; }

TEST(ExtentTracker, ExtremesFollowTheOutermostPointsAndTiesKeepTheEarlier) {
  struct Step {
    VK_VEC2_s uv;
    double smallest_u, largest_u, smallest_v, largest_v;  // expected tags
  };
  // Row i adds a point tagged i and lists the tags the four extremes must then hold. One point can
  // take several slots: (3, -1) becomes both largest u and smallest v.
  const Step steps[] = {
      {{1, 1}, 0, 0, 0, 0},
      {{0, 1}, 1, 0, 0, 0},    // v ties: the earlier point stays
      {{0, 2}, 1, 0, 0, 2},    // u ties with the smallest
      {{3, -1}, 1, 3, 3, 2},
      {{3, -1}, 1, 3, 3, 2},   // a repeat replaces nothing
      {{-1, 5}, 5, 3, 3, 5},
      {{2, 0}, 5, 3, 3, 5},    // inside
  };
  VK_UV_EXTENT_TRACKER_s tracker;
  EXPECT_NE(0, tracker.empty);
  for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
    const Step& s = steps[i];
    vk_extent_tracker_add(&tracker, s.uv, tag(i));
    EXPECT_EQ(0, tracker.empty);
    EXPECT_EQ(s.smallest_u, tracker.smallest_u.xyz.x) << "step " << i;
    EXPECT_EQ(s.largest_u, tracker.largest_u.xyz.x) << "step " << i;
    EXPECT_EQ(s.smallest_v, tracker.smallest_v.xyz.x) << "step " << i;
    EXPECT_EQ(s.largest_v, tracker.largest_v.xyz.x) << "step " << i;
  }
  EXPECT_EQ(-1.0, tracker.smallest_u.uv.u);
  EXPECT_EQ(5.0, tracker.smallest_u.uv.v);
  // The extents are differences between opposite extremes: 3 - (-1) = 4 in u and 5 - (-1) = 6 in
  // v.
  double U = 0.0;
  double V = 0.0;
  vk_extent_tracker_extents(tracker, &U, &V);
  EXPECT_EQ(4.0, U);
  EXPECT_EQ(6.0, V);
  EXPECT_TRUE(vk_extent_tracker_valid(tracker));
}

TEST(ExtentTracker, ValidOnlyWhenPointsSpreadInBothDirections) {
  struct Case {
    const char* name;
    VK_VEC2_s points[2];
    int count;
    bool valid;
  };
  // Both directions need a real spread, since the partner test and the scales work relative to it.
  // A spread of 1e-12 counts as none, while 1e-6 is enough.
  const Case cases[] = {
      {"no point", {}, 0, false},
      {"single point", {{1, 2}}, 1, false},
      {"spread in u only", {{0, 0}, {1, 0}}, 2, false},
      {"spread in v only", {{0, 0}, {0, 1}}, 2, false},
      {"spread by 1e-12", {{0, 0}, {1e-12, 1e-12}}, 2, false},
      {"spread in both", {{0, 0}, {1, 1e-6}}, 2, true},
  };
  for (const Case& c : cases) {
    VK_UV_EXTENT_TRACKER_s tracker;
    for (int i = 0; i < c.count; ++i) {
      vk_extent_tracker_add(&tracker, c.points[i], tag(i));
    }
    EXPECT_EQ(c.valid, vk_extent_tracker_valid(tracker)) << c.name;
  }
}

// The smallest-u extreme (0, 0) with U = 1 is offered candidates in turn.
TEST(ExtentTracker, PartnerIsTheFarEnoughCandidateWithTheLowestScore) {
  struct Offer {
    const char* name;
    int expected_partner;  // index into uvs, -1 for none
  };
  // The scores quoted below fit |du| + 2 |dv| / |du| at U = V = 1: (0.5, 0.25) gives 0.5 + 1 = 1.5
  // and (0.8, 0.5) gives 0.8 + 1.25 = 2.05. A candidate must lie more than a tenth of U away, and
  // only a strictly lower score replaces the partner, so the equal score of (0.5, -0.25) changes
  // nothing.
  const VK_VEC2_s uvs[] = {{0.1, 0.0}, {0.05, 0.0}, {0.5, kNaN}, {0.5, 0.25},
                           {0.5, -0.25}, {0.8, 0.5}, {0.5, 0.0}};
  const Offer offers[] = {
      {"a tenth of U away", -1},
      {"closer than a tenth", -1},
      {"NaN v", -1},
      {"first acceptable, score 1.5", 3},
      {"equal score", 3},
      {"worse score 2.05", 3},
      {"aligned, score 0.5", 6},
  };
  // The tracker keeps pointers to the offered points, not copies, so both arrays must stay in
  // place for as long as partners are read.
  VK_VEC3_s xyzs[std::size(uvs)];
  VK_UV_EXTENT_TRACKER_s tracker;
  vk_extent_tracker_add(&tracker, {0.0, 0.0}, tag(10));
  vk_extent_tracker_add(&tracker, {1.0, 1.0}, tag(11));
  for (int i = 0; i < static_cast<int>(std::size(offers)); ++i) {
    xyzs[i] = tag(i);
    vk_extent_tracker_find_partners(&tracker, &uvs[i], &xyzs[i]);
    const int expected = offers[i].expected_partner;
    const VK_UV_EXTREME_s& extreme = tracker.smallest_u;
    if (expected < 0) {
      EXPECT_EQ(nullptr, extreme.partner_uv) << offers[i].name;
      EXPECT_EQ(nullptr, extreme.partner_xyz) << offers[i].name;
    } else {
      EXPECT_EQ(&uvs[expected], extreme.partner_uv) << offers[i].name;
      EXPECT_EQ(&xyzs[expected], extreme.partner_xyz) << offers[i].name;
    }
  }
  EXPECT_EQ(0.5, tracker.smallest_u.partner_score);

  // A new extreme keeps its slot's partner: only uv and xyz are replaced.
  vk_extent_tracker_add(&tracker, {-1.0, 0.0}, tag(12));
  EXPECT_EQ(&uvs[6], tracker.smallest_u.partner_uv);
}

// On the plane xyz = (2u, 3v, 0) aligned partners measure 2 along u and 3
// along v.
TEST(ExtentTracker, ScalesOfAlignedPartnersOnAPlane) {
  // The first four points become smallest u, largest u, smallest v and largest v in that order;
  // the other three are inside and can only be partners. Partners are offered in a second pass,
  // once the extremes and extents are final.
  const VK_VEC2_s uvs[] = {{0, 0.5}, {2, 0.5}, {1, 0},   {1, 1},
                           {0.1, 0.5}, {1, 0.5}, {1.5, 0.6}};
  VK_VEC3_s xyzs[std::size(uvs)];
  VK_UV_EXTENT_TRACKER_s tracker;
  for (int i = 0; i < static_cast<int>(std::size(uvs)); ++i) {
    xyzs[i] = {2.0 * uvs[i].u, 3.0 * uvs[i].v, 0.0};
    vk_extent_tracker_add(&tracker, uvs[i], xyzs[i]);
  }
  for (int i = 0; i < static_cast<int>(std::size(uvs)); ++i) {
    vk_extent_tracker_find_partners(&tracker, &uvs[i], &xyzs[i]);
  }
  // (1, 0.5) lies on the centre lines: the best partner of all four.
  EXPECT_EQ(&uvs[5], tracker.smallest_u.partner_uv);
  EXPECT_EQ(&uvs[5], tracker.largest_u.partner_uv);
  EXPECT_EQ(&uvs[5], tracker.smallest_v.partner_uv);
  EXPECT_EQ(&uvs[5], tracker.largest_v.partner_uv);

  double s_u = 0.0;
  double s_v = 0.0;
  // From (0, 0.5) to its partner (1, 0.5) the distance is 2 in space and 1 in u, a ratio of 2.
  // From (1, 0) it is 1.5 over 0.5, a ratio of 3.
  ASSERT_TRUE(vk_extent_tracker_scales(tracker, &s_u, &s_v));
  EXPECT_EQ(2.0, s_u);
  EXPECT_EQ(3.0, s_v);
}

// Each scale averages both extremes' ratios, 0 standing for a missing
// partner; s_v is left alone when s_u already fails.
TEST(ExtentTracker, ScalesFailWithoutPartnersAndWriteEachFactorFirst) {
  const VK_VEC2_s partner_uv = {1.0, 1.0};
  const VK_VEC3_s partner_xyz = {0.0, 0.0, 0.0};
  // Ratios to the shared partner: 2, 4, 1, 3.
  const VK_VEC2_s extreme_uv[4] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}};
  const VK_VEC3_s extreme_xyz[4] = {{2, 0, 0}, {0, 4, 0}, {0, 0, 1}, {3, 0, 0}};
  struct Case {
    const char* name;
    bool has_partner[4];  // smallest u, largest u, smallest v, largest v
    bool ok;
    double s_u;
    double s_v;  // kNaN: not written
  };
  // With all partners s_u = (2 + 4) / 2 = 3 and s_v = (1 + 3) / 2 = 2. With one partner each, the
  // missing ratio still counts in the mean: (0 + 4) / 2 = 2 and (1 + 0) / 2 = 0.5. A factor of 0
  // makes the call fail, but that 0 is written first.
  const Case cases[] = {
      {"no partner", {false, false, false, false}, false, 0.0, kNaN},
      {"v partners only", {false, false, true, true}, false, 0.0, kNaN},
      {"u partners only", {true, true, false, false}, false, 3.0, 0.0},
      {"one partner each", {false, true, true, false}, true, 2.0, 0.5},
      {"all partners", {true, true, true, true}, true, 3.0, 2.0},
  };
  for (const Case& c : cases) {
    VK_UV_EXTENT_TRACKER_s tracker;
    // The slots are filled by hand below, without the add call that would clear this flag.
    tracker.empty = 0;
    VK_UV_EXTREME_s* extremes[4] = {&tracker.smallest_u, &tracker.largest_u,
                                    &tracker.smallest_v, &tracker.largest_v};
    for (int i = 0; i < 4; ++i) {
      extremes[i]->uv = extreme_uv[i];
      extremes[i]->xyz = extreme_xyz[i];
      if (c.has_partner[i]) {
        extremes[i]->partner_uv = &partner_uv;
        extremes[i]->partner_xyz = &partner_xyz;
      }
    }
    double s_u = kNaN;
    double s_v = kNaN;
    EXPECT_EQ(c.ok, vk_extent_tracker_scales(tracker, &s_u, &s_v)) << c.name;
    EXPECT_EQ(c.s_u, s_u) << c.name;
    if (std::isnan(c.s_v)) {
      EXPECT_TRUE(std::isnan(s_v)) << c.name;
    } else {
      EXPECT_EQ(c.s_v, s_v) << c.name;
    }
  }
}

}  // namespace
