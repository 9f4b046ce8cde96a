// Clouds TetGen cannot take never reach it through the interface: too few
// points, coincident, collinear or coplanar points, and coordinates whose
// squares or box diagonal overflow, given to a self-parameterising
// surface's solution and to the loop its first boundary query traces.
// Each answers a status, TetGen is called only for a solid cloud, and the
// process lives on.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/kernel_object.h"
#include "constraints/point_constraint.h"
#include "init_para_records.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/tetrahedralisation.h"
#include "pelkor/pelkor_kernel.h"
#include "started_kernel.h"
#include "surface_records.h"

namespace pelkor_test {
namespace {

// Coordinates whose squares overflow, and whose box diagonal does too.
constexpr double kHuge = 1e200;
constexpr double kNearMax = DBL_MAX / 2.0;

// A cloud of boundary points, what the solution answers for it, and what
// the first boundary query answers once a solved surface's points are
// replaced by it.  A solution that the plane projection finishes calls no
// TetGen; a query adds two points above a flat cloud's plane, and three or
// more points with those two are a solid cloud TetGen takes.
struct CloudRow {
  const char* name;
  std::vector<Vec3> points;
  int solution;
  int query;
  int query_runs;  // TetGen runs of the query
};

const std::vector<CloudRow>& cloud_rows() {
  static const std::vector<CloudRow> rows = {
      {"no point", {}, VK_STATUS_SOLVE_FAILED, VK_STATUS_SOLVE_FAILED, 0},
      {"one point", {{1, 2, 3}}, VK_STATUS_SOLVE_FAILED, VK_STATUS_BOUNDARY_LOOP, 0},
      {"two points", {{0, 0, 0}, {1, 0, 0}}, VK_STATUS_SOLVE_FAILED, VK_STATUS_BOUNDARY_LOOP, 0},
      {"three points", {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}}, VK_STATUS_OK, VK_STATUS_OK, 1},
      {"four coincident points",
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       VK_STATUS_SOLVE_FAILED,
       VK_STATUS_BOUNDARY_LOOP,
       0},
      {"four collinear points",
       {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}},
       VK_STATUS_SOLVE_FAILED,
       VK_STATUS_BOUNDARY_LOOP,
       0},
      {"five coplanar points",
       {{0, 0, 5}, {4, 0, 5}, {4, 3, 5}, {0, 3, 5}, {2, 1, 5}},
       VK_STATUS_OK,
       VK_STATUS_OK,
       1},
      {"squares overflow",
       {{kHuge, 0, 0}, {0, kHuge, 0}, {0, 0, kHuge}, {kHuge, kHuge, kHuge}, {-kHuge, 0, 0}},
       VK_STATUS_SOLVE_FAILED,
       VK_STATUS_SOLVE_FAILED,
       0},
      {"box diagonal overflows",
       {{kNearMax, 0, 0}, {-kNearMax, 0, 0}, {0, kNearMax, 0}, {0, -kNearMax, 0}, {0, 0, kNearMax}},
       VK_STATUS_SOLVE_FAILED,
       VK_STATUS_SOLVE_FAILED,
       0},
  };
  return rows;
}

// K3's settings with the boundary loop kept, so that it can be queried.
VK_VSURF_SETTINGS_s loop_settings() {
  VK_VSURF_SETTINGS_s s = k3_settings();
  s.boundary_loop = 1;
  return s;
}

// A self-parameterising surface holding the points as boundary point
// constraints.
int surface_of(const std::vector<Vec3>& points) {
  const VK_VSURF_SETTINGS_s settings = loop_settings();
  int surf = 0;
  EXPECT_EQ(VK_create_vsurf_without_init_para(&settings, &surf), VK_STATUS_OK);
  for (const Vec3& p : points) EXPECT_EQ(add_position_point(surf, p, 0), VK_STATUS_OK);
  return surf;
}

using InterfaceTetgenGuard = StartedKernelTest;

TEST_F(InterfaceTetgenGuard, SolutionOfADegenerateCloudAnswersWithoutTetGen) {
  for (const CloudRow& row : cloud_rows()) {
    SCOPED_TRACE(row.name);
    const int surf = surface_of(row.points);
    const std::int64_t runs = vs_tetgen_test_run_count();
    EXPECT_EQ(VK_generate_solution(surf), row.solution);
    EXPECT_EQ(vs_tetgen_test_run_count(), runs);
    VK_free_vsurf(surf);
  }
}

// The solved base: five boundary points in z = 0, placed by the plane
// projection, which leaves the loop to the first query.
const std::vector<Vec3>& base_cloud() {
  static const std::vector<Vec3> points = {
      {0, 0, 0}, {10, 0, 0}, {10, 4, 0}, {0, 4, 0}, {5, 1, 0}};
  return points;
}

// Lays the row's cloud into the solved surface's point constraints behind
// the interface's back, so that only the query's own trace sees it: the
// first constraints take the row's targets, the others stop giving a
// position.
void lay_cloud(int surf, const std::vector<Vec3>& points) {
  auto* surface = static_cast<VS_VSURF_INIT_PARA_c*>(
      vk_find_object_by_selector(vk_id_from_int(surf), VK_FIND_VSURF_INIT_PARA));
  ASSERT_NE(surface, nullptr);
  std::size_t k = 0;
  for (VK_CST_c* cst : surface->csts) {
    auto* point = dynamic_cast<VK_PT_CST_PARA_c*>(cst);
    ASSERT_NE(point, nullptr);
    if (k < points.size()) {
      const Vec3& p = points[k];
      point->terms[VK_PT_TERM_POSITION].target = VK_VEC3_s{p[0], p[1], p[2]};
    } else {
      point->flags &= ~VK_CST_POSITION;
    }
    ++k;
  }
}

// What the first boundary query of a surface solved from the base cloud
// answers once the cloud is laid in, and the TetGen runs it made.
struct QueryRun {
  int status = -1;
  std::int64_t tetgen_runs = 0;
  int count = -1;
  VK_BOUNDARY_PIECE_s* pieces = nullptr;
};

void query_laid_cloud(const std::vector<Vec3>& cloud, QueryRun* run) {
  ASSERT_LE(cloud.size(), base_cloud().size());
  const int surf = surface_of(base_cloud());
  ASSERT_EQ(VK_generate_solution(surf), VK_STATUS_OK);
  lay_cloud(surf, cloud);
  const std::int64_t runs = vs_tetgen_test_run_count();
  run->status = VK_get_outer_boundary_loop(surf, 1, &run->count, &run->pieces);
  run->tetgen_runs = vs_tetgen_test_run_count() - runs;
  VK_free_vsurf(surf);
}

TEST_F(InterfaceTetgenGuard, QueryTimeLoopOfADegenerateCloudAnswersWithoutTetGen) {
  for (const CloudRow& row : cloud_rows()) {
    SCOPED_TRACE(row.name);
    QueryRun run;
    query_laid_cloud(row.points, &run);
    EXPECT_EQ(run.status, row.query);
    EXPECT_EQ(run.tetgen_runs, row.query_runs);
    if (row.query != VK_STATUS_OK) {
      EXPECT_EQ(run.count, 0);
      EXPECT_EQ(run.pieces, nullptr);
    }
  }
}

// Targets the interface refuses to take (10) can only reach the query's
// trace from inside: one coordinate of the solved cloud made non-finite.
// The query's plane fit refuses the cloud first.
TEST_F(InterfaceTetgenGuard, QueryTimeLoopOfANonFiniteCloudAnswersWithoutTetGen) {
  struct NonFiniteRow {
    const char* name;
    double value;
  };
  const NonFiniteRow rows[] = {
      {"NaN", std::numeric_limits<double>::quiet_NaN()},
      {"+inf", std::numeric_limits<double>::infinity()},
      {"-inf", -std::numeric_limits<double>::infinity()},
  };
  for (const NonFiniteRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Vec3> cloud = base_cloud();
    cloud[4][2] = row.value;
    QueryRun run;
    query_laid_cloud(cloud, &run);
    EXPECT_EQ(run.status, VK_STATUS_SOLVE_FAILED);
    EXPECT_EQ(run.tetgen_runs, 0);
    EXPECT_EQ(run.count, 0);
    EXPECT_EQ(run.pieces, nullptr);
  }
}

}  // namespace
}  // namespace pelkor_test
