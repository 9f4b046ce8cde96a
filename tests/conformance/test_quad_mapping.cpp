// The four-sided mapping of quad-sided self-parameterising surfaces through
// the shared library: a planar rectangle solved end to end, its curves laid
// on the rim of a rectangle of area 99 as straight uv segments, and the
// outer boundary loop that rim gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "pelkor/pelkor_kernel.h"

namespace {

using namespace pelkor_test;

// The rectangle of area 99 with the 8 x 2 rectangle's side ratio:
// sqrt(99 / 4) and four times that.
constexpr double kShortSide = 4.97493718553;
constexpr double kLongSide = 19.8997487421;
// Uv ends are set as exact segment ends; only the rectangle's roots round.
constexpr double kUvTolerance = 1e-9;

struct UV {
  double u;
  double v;
};

// A curve constraint's uv image: a degree-1 segment from its t0 end to its
// t1 end.
struct Segment {
  UV t0;
  UV t1;
};

Segment uv_segment(int cst_id) {
  VK_BCURVE_DATA_s uv{};
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(cst_id, &uv), VK_STATUS_OK);
  EXPECT_EQ(uv.degree, 1) << cst_id;
  EXPECT_EQ(uv.count, 2) << cst_id;
  if (uv.count != 2 || uv.control_points == nullptr) return {};
  return {{uv.control_points[0], uv.control_points[1]},
          {uv.control_points[2], uv.control_points[3]}};
}

double distance(const UV& a, const UV& b) { return std::hypot(a.u - b.u, a.v - b.v); }

class QuadMapping : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  // KS, quad-sided, at level 1.
  static int quad_surface() {
    VK_VSURF_SETTINGS_s s = k3_settings();
    s.level = 1;
    s.quad_sided = 1;
    s.boundary_loop = 1;
    s.tolerance = 0.01;
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&s, &id), VK_STATUS_OK);
    return id;
  }

  // The 8 x 2 rectangle's sides in loop order from the origin, each cut
  // into lines at the given shares of its length (running direction): the
  // ids side by side.
  static std::vector<std::vector<int>> add_rectangle(int surf, const std::vector<double>& cuts) {
    const std::array<Vec3, 5> c{Vec3{0, 0, 0}, Vec3{8, 0, 0}, Vec3{8, 2, 0}, Vec3{0, 2, 0},
                                Vec3{0, 0, 0}};
    std::vector<std::vector<int>> sides;
    for (int k = 0; k < 4; ++k) {
      std::vector<double> shares = cuts;
      shares.insert(shares.begin(), 0.0);
      shares.push_back(1.0);
      std::vector<int> ids;
      for (std::size_t i = 0; i + 1 < shares.size(); ++i) {
        const auto at = [&](double s) {
          return Vec3{c[k][0] + s * (c[k + 1][0] - c[k][0]), c[k][1] + s * (c[k + 1][1] - c[k][1]),
                      0.0};
        };
        int id = 0;
        EXPECT_EQ(add_line(surf, at(shares[i]), at(shares[i + 1]), nullptr, &id), VK_STATUS_OK);
        ids.push_back(id);
      }
      sides.push_back(ids);
    }
    return sides;
  }
};

std::vector<VK_BOUNDARY_PIECE_s> loop_of(int surf, int orientation) {
  int count = 0;
  VK_BOUNDARY_PIECE_s* pieces = nullptr;
  EXPECT_EQ(VK_get_outer_boundary_loop(surf, orientation, &count, &pieces), VK_STATUS_OK);
  return std::vector<VK_BOUNDARY_PIECE_s>(pieces, pieces + count);
}

// Each curve piece starts where the one before it ends, cyclically; the
// signed area of the polygon through the piece ends.
double checked_area(const std::vector<VK_BOUNDARY_PIECE_s>& pieces) {
  const auto start = [](const VK_BOUNDARY_PIECE_s& p) {
    const Segment s = uv_segment(p.cst_id);
    return p.along != 0 ? s.t0 : s.t1;
  };
  double area = 0.0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const UV a = start(pieces[i]);
    const UV b = start(pieces[(i + 1) % pieces.size()]);
    const Segment s = uv_segment(pieces[i].cst_id);
    const UV end = pieces[i].along != 0 ? s.t1 : s.t0;
    EXPECT_NEAR(end.u, b.u, kUvTolerance) << i;
    EXPECT_NEAR(end.v, b.v, kUvTolerance) << i;
    area += a.u * b.v - b.u * a.v;
  }
  return 0.5 * area;
}

// Every side of the rectangle is one straight run of its curves from
// corner to corner: the long (8) sides span kLongSide, the short ones
// kShortSide, each curve its share of it, every control point on a corner
// or the rim.
void expect_rectangle(const std::vector<std::vector<int>>& sides,
                      const std::vector<double>& cuts) {
  for (std::size_t k = 0; k < sides.size(); ++k) {
    const double extent = k % 2 == 0 ? kLongSide : kShortSide;
    std::vector<double> shares = cuts;
    shares.push_back(1.0);
    const Segment first = uv_segment(sides[k].front());
    const Segment last = uv_segment(sides[k].back());
    EXPECT_NEAR(distance(first.t0, last.t1), extent, kUvTolerance) << k;
    // Which of u and v the long sides run along depends on where the
    // linking starts the loop.
    const auto on_rim = [](double x) {
      return std::fabs(x) < kUvTolerance || std::fabs(x - kShortSide) < kUvTolerance ||
             std::fabs(x - kLongSide) < kUvTolerance;
    };
    for (const UV& p : {first.t0, last.t1}) {
      EXPECT_TRUE(on_rim(p.u)) << k << " " << p.u;
      EXPECT_TRUE(on_rim(p.v)) << k << " " << p.v;
    }
    for (std::size_t i = 0; i < sides[k].size(); ++i) {
      const Segment s = uv_segment(sides[k][i]);
      EXPECT_NEAR(distance(first.t0, s.t1), shares[i] * extent, kUvTolerance) << k << " " << i;
      // Straight on the side: along u or along v only.
      EXPECT_TRUE(std::fabs(s.t0.u - s.t1.u) < kUvTolerance ||
                  std::fabs(s.t0.v - s.t1.v) < kUvTolerance)
          << k << " " << i;
    }
  }
}

void expect_planar_net(int surf) {
  VK_BSURF_DATA_s net{};
  ASSERT_EQ(VK_get_bsurf(surf, &net), VK_STATUS_OK);
  ASSERT_NE(net.control_points, nullptr);
  const int n = net.u_count * net.v_count;
  for (int i = 0; i < n; ++i) EXPECT_LE(std::fabs(net.control_points[3 * i + 2]), 1e-9) << i;
}

struct RectangleCase {
  const char* name;
  std::vector<double> cuts;  // shares along each side where it is cut
};

TEST_F(QuadMapping, RectangleSolvesOnTheRectangleOfArea99) {
  const std::vector<RectangleCase> cases = {{"one curve a side", {}},
                                            {"sides cut at 3/8", {0.375}}};
  for (const RectangleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int surf = quad_surface();
    const auto sides = add_rectangle(surf, c.cuts);
    ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
    expect_planar_net(surf);
    expect_rectangle(sides, c.cuts);

    std::vector<int> ids;
    for (const auto& side : sides) ids.insert(ids.end(), side.begin(), side.end());
    const auto ccw = loop_of(surf, 1);
    ASSERT_EQ(ccw.size(), ids.size());
    std::vector<int> listed;
    for (const auto& p : ccw) listed.push_back(p.cst_id);
    std::sort(listed.begin(), listed.end());
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(listed, ids);
    EXPECT_NEAR(checked_area(ccw), 99.0, 1e-9);
  }
}

// A request of 2 turns the counter-clockwise loop round; a later 0 must not
// turn it back, and 1 restores it.
TEST_F(QuadMapping, LoopTurnsOnlyBetweenItsTwoOrientations) {
  const int surf = quad_surface();
  add_rectangle(surf, {});
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  const auto ccw = loop_of(surf, 1);
  ASSERT_EQ(ccw.size(), 4u);
  const auto cw = loop_of(surf, 0);
  ASSERT_EQ(cw.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(cw[i].cst_id, ccw[3 - i].cst_id);
    EXPECT_EQ(cw[i].along, 1 - ccw[3 - i].along);
  }
  const struct {
    int orientation;
    double area;
  } sequence[] = {{2, -99.0}, {0, -99.0}, {1, 99.0}};
  for (const auto& step : sequence)
    EXPECT_NEAR(checked_area(loop_of(surf, step.orientation)), step.area, 1e-9)
        << step.orientation;
}

struct PolygonCase {
  const char* name;
  std::vector<Vec3> corners;  // a closed loop of lines through them
};

// A closed loop needs exactly four corners.
TEST_F(QuadMapping, ClosedLoopsOfOtherCornerCountsAreNotFourSided) {
  const std::vector<PolygonCase> cases = {
      {"triangle", {{0, 0, 0}, {8, 0, 0}, {4, 3, 0}}},
      {"pentagon", {{0, 0, 0}, {8, 0, 0}, {8, 2, 0}, {4, 3, 0}, {0, 2, 0}}},
      {"rectangle with a straight side cut", {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}, {8, 2, 0}}},
  };
  for (const PolygonCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int surf = quad_surface();
    const std::size_t n = c.corners.size();
    for (std::size_t k = 0; k < n; ++k)
      ASSERT_EQ(add_line(surf, c.corners[k], c.corners[(k + 1) % n]), VK_STATUS_OK);
    EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_NOT_FOUR_SIDED);
  }
}

// Two open sides facing each other: the loop closes across the rectangle
// with two straight gaps.
TEST_F(QuadMapping, TwoOpenSidesAreJoinedByGaps) {
  const int surf = quad_surface();
  int bottom = 0;
  int top = 0;
  ASSERT_EQ(add_line(surf, {0, 0, 0}, {10, 0, 0}, nullptr, &bottom), VK_STATUS_OK);
  ASSERT_EQ(add_line(surf, {10, 4, 0}, {0, 4, 0}, nullptr, &top), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  expect_planar_net(surf);
  const auto ccw = loop_of(surf, 1);
  ASSERT_EQ(ccw.size(), 4u);
  int gaps = 0;
  double area = 0.0;
  for (const auto& p : ccw) {
    if (p.cst_id != 0) continue;
    ++gaps;
    // Each gap crosses the rectangle along v at u = 0 or u = W.
    EXPECT_EQ(p.u_start, p.u_end);
    area += p.u_start * (p.v_end - p.v_start);
  }
  EXPECT_EQ(gaps, 2);
  EXPECT_NEAR(area, 99.0, 1e-9);
}

TEST_F(QuadMapping, InteriorCurveIsNotFourSided) {
  const int surf = quad_surface();
  add_rectangle(surf, {});
  CurveRecord record;
  line(record, {2, 1, 0}, {6, 1, 0}).interior(1);
  int id = 0;
  ASSERT_EQ(VK_add_curve_cst(surf, record.data(), &id), VK_STATUS_OK);
  EXPECT_EQ(VK_check_quad_sided_possibility(surf), VK_STATUS_NOT_FOUR_SIDED);
  EXPECT_EQ(VK_generate_solution(surf), VK_STATUS_NOT_FOUR_SIDED);
}

}  // namespace
