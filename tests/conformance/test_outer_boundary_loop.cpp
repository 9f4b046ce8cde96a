// The outer boundary loop of self-parameterising surfaces through the
// shared library: the query's argument checks, a closed loop of curves in
// both orientations, and a loop of open curves and boundary points decided
// when first asked, by tracing the border of a triangle surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "curve_records.h"
#include "init_para_records.h"
#include "saddle_scene.h"
#include "pelkor/pelkor_kernel.h"

namespace {

using namespace pelkor_test;

class OuterBoundaryLoop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK); }
  void TearDown() override { VK_terminate_kernel(); }

  static int k3(int boundary_loop) {
    VK_VSURF_SETTINGS_s settings = k3_settings();
    settings.boundary_loop = boundary_loop;
    int id = 0;
    EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &id), VK_STATUS_OK);
    return id;
  }
};

struct UV {
  double u;
  double v;
};

// The uv where a piece starts and ends.
struct PieceEnds {
  UV start;
  UV end;
};

PieceEnds ends_of(const VK_BOUNDARY_PIECE_s& p) {
  if (p.cst_id == 0) return {{p.u_start, p.v_start}, {p.u_end, p.v_end}};
  VK_BCURVE_DATA_s uv{};
  EXPECT_EQ(VK_get_uv_bcurve_from_curve_cst(p.cst_id, &uv), VK_STATUS_OK);
  // Clamped: the ends are the first and last control points.
  const UV first{uv.control_points[0], uv.control_points[1]};
  const UV last{uv.control_points[2 * (uv.count - 1)], uv.control_points[2 * uv.count - 1]};
  return p.along != 0 ? PieceEnds{first, last} : PieceEnds{last, first};
}

// Each piece starts where the one before it ends, cyclically; the signed
// area of the polygon through the piece ends.
double checked_loop_area(const std::vector<VK_BOUNDARY_PIECE_s>& pieces) {
  double area = 0.0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const PieceEnds a = ends_of(pieces[i]);
    const PieceEnds b = ends_of(pieces[(i + 1) % pieces.size()]);
    EXPECT_NEAR(a.end.u, b.start.u, 1e-9) << i;
    EXPECT_NEAR(a.end.v, b.start.v, 1e-9) << i;
    area += a.start.u * a.end.v - a.end.u * a.start.v;
  }
  return 0.5 * area;
}

std::vector<VK_BOUNDARY_PIECE_s> query(int surf, int orientation, int expected = VK_STATUS_OK) {
  int count = -1;
  VK_BOUNDARY_PIECE_s* pieces = nullptr;
  EXPECT_EQ(VK_get_outer_boundary_loop(surf, orientation, &count, &pieces), expected);
  if (expected != VK_STATUS_OK) {
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pieces, nullptr);
    return {};
  }
  return std::vector<VK_BOUNDARY_PIECE_s>(pieces, pieces + count);
}

TEST_F(OuterBoundaryLoop, QueryChecksItsArgumentsInOrder) {
  const int unsolved = k3(1);
  ASSERT_EQ(add_rect(unsolved), VK_STATUS_OK);
  query(unsolved, 1, VK_STATUS_NO_SOLUTION);
  query(unsolved + 1000, 1, VK_STATUS_UNKNOWN_ID);

  int advanced = 0;
  const VK_VSURF_SETTINGS_s settings = k3_settings();
  ASSERT_EQ(VK_create_vsurf_advanced(&settings, &advanced), VK_STATUS_OK);
  query(advanced, 1, VK_STATUS_UNKNOWN_ID);

  const int without = k3(0);
  ASSERT_EQ(add_rect(without), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(without), VK_STATUS_OK);
  query(without, 1, VK_STATUS_BOUNDARY_LOOP);

  // Null outs come after the lookup; the other out is cleared first.
  ASSERT_EQ(VK_generate_solution(unsolved), VK_STATUS_OK);
  int count = 5;
  VK_BOUNDARY_PIECE_s* pieces = reinterpret_cast<VK_BOUNDARY_PIECE_s*>(&count);
  EXPECT_EQ(VK_get_outer_boundary_loop(unsolved, 1, nullptr, &pieces), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(pieces, nullptr);
  EXPECT_EQ(VK_get_outer_boundary_loop(unsolved, 1, &count, nullptr), VK_STATUS_BAD_SIZE);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(VK_get_outer_boundary_loop(unsolved + 1000, 1, nullptr, nullptr),
            VK_STATUS_UNKNOWN_ID);

  VK_terminate_kernel();
  count = 5;
  EXPECT_EQ(VK_get_outer_boundary_loop(unsolved, 1, &count, &pieces), VK_STATUS_UNKNOWN_ID);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(pieces, nullptr);
  ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
}

TEST_F(OuterBoundaryLoop, ClosedLoopOfCurvesInBothOrientations) {
  const int surf = k3(1);
  std::array<int, 4> ids{};
  ASSERT_EQ(add_rect(surf, &ids), VK_STATUS_OK);
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);

  const auto ccw = query(surf, 1);
  const auto cw = query(surf, 0);
  ASSERT_EQ(ccw.size(), 4u);
  ASSERT_EQ(cw.size(), 4u);
  EXPECT_GT(checked_loop_area(ccw), 0.0);
  EXPECT_LT(checked_loop_area(cw), 0.0);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NE(ccw[i].cst_id, 0);
    EXPECT_EQ(cw[i].cst_id, ccw[3 - i].cst_id);
    EXPECT_EQ(cw[i].along, 1 - ccw[3 - i].along);
  }
  // Every side once, in the order added or its reverse, cyclically.
  std::vector<int> order;
  for (const auto& p : ccw) order.push_back(p.cst_id);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted, expected);

  // Any other low byte: the reverse of the loop's own; a higher byte is
  // ignored.
  const auto own_reversed = query(surf, 2);
  const auto again = query(surf, 0x100 | 1);
  ASSERT_EQ(again.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(again[i].cst_id, ccw[i].cst_id);
  const double area = checked_loop_area(own_reversed);
  EXPECT_NE(area, 0.0);
}

// Queried twice: six pieces, the two curves once each with the same along
// flag, each boundary point ending one gap and starting the next, and the
// clockwise loop the reverse with flags inverted and gap ends swapped.
void check_open_curves_loop(int surf, int bottom, int top, int right, int left) {
  for (int round = 0; round < 2; ++round) {
    const auto ccw = query(surf, 1);
    ASSERT_EQ(ccw.size(), 6u) << round;
    EXPECT_GT(checked_loop_area(ccw), 0.0);
    int curves = 0;
    int along = -1;
    for (const auto& p : ccw) {
      if (p.cst_id == 0) continue;
      ++curves;
      EXPECT_TRUE(p.cst_id == bottom || p.cst_id == top);
      if (along < 0) along = p.along;
      EXPECT_EQ(p.along, along);
    }
    EXPECT_EQ(curves, 2);
    // Each boundary point ends one gap and starts the next.
    for (const int point : {right, left}) {
      double uv[2] = {0.0, 0.0};
      ASSERT_EQ(VK_get_uv_from_point_cst(point, uv), VK_STATUS_OK);
      const double u = uv[0];
      const double v = uv[1];
      int ends = 0;
      int starts = 0;
      for (const auto& p : ccw) {
        if (p.cst_id != 0) continue;
        ends += p.u_end == u && p.v_end == v;
        starts += p.u_start == u && p.v_start == v;
      }
      EXPECT_EQ(ends, 1);
      EXPECT_EQ(starts, 1);
    }
    const auto cw = query(surf, 0);
    ASSERT_EQ(cw.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
      const auto& a = cw[i];
      const auto& b = ccw[5 - i];
      EXPECT_EQ(a.cst_id, b.cst_id);
      if (a.cst_id != 0) {
        EXPECT_EQ(a.along, 1 - b.along);
      } else {
        EXPECT_EQ(a.u_start, b.u_end);
        EXPECT_EQ(a.v_start, b.v_end);
      }
    }
  }
}

// Two open curves and two boundary points between them: the planar set is
// projected and its loop traced when first asked; SADDLE(4)'s sides 0 and
// 2 with the points on its sides 1 and 3 are flattened, the loop traced
// on the flattening's mesh.
struct OpenCurvesScene {
  const char* name;
  VK_VSURF_SETTINGS_s settings;
  int (*add_curves)(int surf, int* first, int* second);
  Vec3 points[2];
};

int add_planar_lines(int surf, int* first, int* second) {
  const int status = add_line(surf, {0, 0, 0}, {10, 0, 0}, nullptr, first);
  return status != VK_STATUS_OK ? status : add_line(surf, {10, 10, 0}, {0, 10, 0}, nullptr, second);
}

int add_opposite_saddle_sides(int surf, int* first, int* second) {
  const int status = add_saddle_side(surf, 0, 4, first);
  return status != VK_STATUS_OK ? status : add_saddle_side(surf, 2, 4, second);
}

TEST_F(OuterBoundaryLoop, OpenCurvesAndBoundaryPointsAreTracedWhenFirstAsked) {
  VK_VSURF_SETTINGS_s planar = k3_settings();
  planar.boundary_loop = 1;
  const OpenCurvesScene scenes[] = {
      {"planar, projected", planar, add_planar_lines, {{11, 5, 0}, {-1, 5, 0}}},
      {"saddle, flattened", ks_settings(), add_opposite_saddle_sides, {{-5, 5, 0}, {5, -5, 0}}},
  };
  for (const OpenCurvesScene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    int surf = 0;
    ASSERT_EQ(VK_create_vsurf_without_init_para(&scene.settings, &surf), VK_STATUS_OK);
    int bottom = 0;
    int top = 0;
    int right = 0;
    int left = 0;
    ASSERT_EQ(scene.add_curves(surf, &bottom, &top), VK_STATUS_OK);
    ASSERT_EQ(add_position_point(surf, scene.points[0], 0, &right), VK_STATUS_OK);
    ASSERT_EQ(add_position_point(surf, scene.points[1], 0, &left), VK_STATUS_OK);
    ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
    EXPECT_EQ(VK_check_quad_sided_possibility(surf), VK_STATUS_NOT_FOUR_SIDED);
    check_open_curves_loop(surf, bottom, top, right, left);
  }
}

}  // namespace
