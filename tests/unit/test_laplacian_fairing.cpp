// The Laplacian fairing of the triangle mesh: a mesh of base points only
// is left alone, free points without fixed points inside end at the
// weighted mean of their neighbours, a fixed inner point makes the system
// biharmonic, boundary curves with a normal close their fans with ghost
// points on an arc, and degenerate input, failed allocations and a failed
// factorisation give their codes.
#include "initialisation/laplacian_fairing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_storage.h"
#include "init_para_fixtures.h"
#include "initialisation/curve_samples.h"
#include "initialisation/triangle_mesh.h"
#include "kit/linear_algebra_kit.h"
#include "fairing_meshes.h"

namespace pelkor_test {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Solved by one LU of a small well-conditioned system: residuals stay
// many orders below this.
constexpr double kResidualTol = 1e-9;

VK_VEC3_s at(const VS_TOPOLOGY_POINT_s& p) {
  return VK_VEC3_s{p.coordinates[0], p.coordinates[1], p.coordinates[2]};
}

// After a run the edges hold their inverse lengths: the distance of p from
// the mean of its neighbours under those weights.
double mean_residual(const VS_MESH_s& mesh, const VS_TOPOLOGY_POINT_s* p) {
  VK_VEC3_s sum{0.0, 0.0, 0.0};
  double w_sum = 0.0;
  for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges) {
    if (e.start != p && e.end != p) continue;
    const VK_VEC3_s x = at(*(e.start == p ? e.end : e.start));
    sum = VK_VEC3_s{sum.x + e.length * x.x, sum.y + e.length * x.y, sum.z + e.length * x.z};
    w_sum += e.length;
  }
  const VK_VEC3_s mean{sum.x / w_sum, sum.y / w_sum, sum.z / w_sum};
  return vk_distance3(mean, at(*p));
}

TEST(LaplacianFairingTest, BasePointsOnlyChangeNothing) {
  FairingGrid grid(4, 3, [](int, int) { return false; }, saddle);
  ASSERT_TRUE(grid.written);
  std::vector<double> lengths;
  for (const VS_TOPOLOGY_EDGE_s& e : grid.mesh.edges) lengths.push_back(e.length);
  const std::vector<double> before = grid.surface.coordinates;
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  EXPECT_EQ(fairing.run(table, &grid.mesh), VK_STATUS_OK);
  EXPECT_EQ(fairing.n, 0);
  EXPECT_EQ(grid.surface.coordinates, before);
  for (std::int64_t k = 0; k < grid.mesh.edges.count; ++k)
    EXPECT_EQ(grid.mesh.edges[k].length, lengths[static_cast<std::size_t>(k)]);
}

// Two edges are neighbours in a fan when one triangle holds both.
bool share_triangle(const VS_TOPOLOGY_EDGE_s* a, const VS_TOPOLOGY_EDGE_s* b) {
  for (const VS_TOPOLOGY_TRIANGLE_s* t : {a->first, a->second})
    if (t != nullptr && (t == b->first || t == b->second)) return true;
  return false;
}

TEST(LaplacianFairingTest, FanListsTheEdgesAroundAPointInOrder) {
  struct Case {
    int x, y;
    int edges;
    bool open;
  };
  // Cells cut along their rising diagonal: six edges inside, three at the
  // corners on that diagonal, two at the others, four along a side.
  const Case cases[] = {{1, 1, 6, false}, {0, 0, 3, true}, {2, 0, 2, true},
                        {1, 0, 4, true},  {2, 2, 3, true}, {0, 1, 4, true}};
  FairingGrid grid(3, 3, [](int x, int y) { return inner(x, y, 3, 3); });
  ASSERT_TRUE(grid.written);
  ASSERT_EQ(grid.mesh.build_incidence(), VK_STATUS_OK);
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  ASSERT_TRUE(fairing.number_free_points(&grid.mesh));
  ASSERT_EQ(fairing.allocate(), VK_STATUS_OK);
  for (const Case& c : cases) {
    const VS_TOPOLOGY_POINT_s* p = &grid.point(c.x, c.y);
    VS_FAN_s fan;
    fairing.collect_fan(p, &fan);
    EXPECT_EQ(fan.count, c.edges) << c.x << ", " << c.y;
    EXPECT_EQ(fan.open, c.open) << c.x << ", " << c.y;
    for (std::int32_t j = 0; j < fan.count; ++j) {
      EXPECT_TRUE(fan.edges[j]->start == p || fan.edges[j]->end == p);
      if (j > 0) {
        EXPECT_TRUE(share_triangle(fan.edges[j - 1], fan.edges[j])) << j;
      }
    }
    if (c.open) {
      EXPECT_EQ(fan.edges[0]->second, nullptr) << c.x << ", " << c.y;
      EXPECT_EQ(fan.edges[fan.count - 1]->second, nullptr) << c.x << ", " << c.y;
    } else {
      EXPECT_TRUE(share_triangle(fan.edges[fan.count - 1], fan.edges[0]));
    }
  }
}

struct HarmonicCase {
  const char* name;
  int nx, ny;
  bool lifted;
  VK_VEC3_s shift;  // of the extra points before the fairing
  double refine;    // spread of a refinement after the write, 0 for none
};

TEST(LaplacianFairingTest, FreePointsEndAtTheWeightedMeanOfTheirNeighbours) {
  const HarmonicCase cases[] = {
      {"planar, extras raised", 5, 5, false, {0.3, -0.2, 1.0}, 0.0},
      {"saddle, extras sunk", 6, 4, true, {0.0, 0.1, -2.0}, 0.0},
      {"saddle, extras and refined midpoints", 5, 4, true, {0.0, 0.0, 0.5}, 0.5},
  };
  for (const HarmonicCase& c : cases) {
    FairingGrid grid(
        c.nx, c.ny, [&](int x, int y) { return inner(x, y, c.nx, c.ny); },
        c.lifted ? FairingGrid::Lift(saddle) : nullptr, c.shift);
    ASSERT_TRUE(grid.written);
    if (c.refine > 0.0) {
      grid.mesh.refine(c.refine);
      EXPECT_GT(grid.mesh.points.count - grid.mesh.base_point_count, grid.extra_count) << c.name;
    }
    ASSERT_GT(grid.mesh.points.count, grid.mesh.base_point_count) << c.name;
    VS_CURVE_SAMPLE_TABLE_s table;
    VS_LAPLACIAN_FAIRING_c fairing(nullptr);
    ASSERT_EQ(fairing.run(table, &grid.mesh), VK_STATUS_OK) << c.name;
    EXPECT_EQ(fairing.treated, 0) << c.name;
    EXPECT_EQ(fairing.n, grid.mesh.points.count - grid.mesh.base_point_count) << c.name;
    for (std::int64_t k = grid.mesh.base_point_count; k < grid.mesh.points.count; ++k)
      EXPECT_LT(mean_residual(grid.mesh, &grid.mesh.points[k]), kResidualTol)
          << c.name << " point " << k;
  }
}

// The surface keeps its fairing between fills: a second run on the same
// mesh works in the first run's arrays and faires it to the same bits.
TEST(LaplacianFairingTest, KeptFairingReusesItsArraysAndRepeatsItsResult) {
  const auto make_grid = [] {
    return std::make_unique<FairingGrid>(
        6, 4, [](int x, int y) { return inner(x, y, 6, 4); }, FairingGrid::Lift(saddle),
        VK_VEC3_s{0.0, 0.1, -2.0});
  };
  const auto coordinates = [](const VS_MESH_s& mesh) {
    std::vector<double> out;
    for (std::int64_t k = 0; k < mesh.points.count; ++k) {
      const VK_VEC3_s p = at(mesh.points[k]);
      out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
  };
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  const auto first = make_grid();
  ASSERT_TRUE(first->written);
  ASSERT_EQ(fairing.run(table, &first->mesh), VK_STATUS_OK);
  const double* matrix = fairing.matrix.get();
  const VS_UMBRELLA_ENTRY_s* umbrella = fairing.umbrella.get();
  const auto second = make_grid();
  ASSERT_EQ(fairing.run(table, &second->mesh), VK_STATUS_OK);
  EXPECT_EQ(fairing.matrix.get(), matrix);
  EXPECT_EQ(fairing.umbrella.get(), umbrella);
  EXPECT_EQ(coordinates(second->mesh), coordinates(first->mesh));
}

// Every cell is cut along its rising diagonal, so the grid is symmetric
// under the half turn about its centre, and so must the faired bump be.
TEST(LaplacianFairingTest, FixedInnerPointMakesTheSystemBiharmonic) {
  const int size = 7;
  const int centre = size / 2;
  FairingGrid grid(
      size, size,
      [&](int x, int y) { return inner(x, y, size, size) && !(x == centre && y == centre); },
      [&](double x, double y) { return x == centre && y == centre ? 1.0 : 0.0; });
  ASSERT_TRUE(grid.written);
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  ASSERT_EQ(fairing.run(table, &grid.mesh), VK_STATUS_OK);
  EXPECT_EQ(fairing.treated, 1);
  EXPECT_EQ(grid.point(centre, centre).incident, VS_FAIRING_TREATED);
  for (int y = 1; y + 1 < size; ++y) {
    for (int x = 1; x + 1 < size; ++x) {
      const VK_VEC3_s p = at(grid.point(x, y));
      const VK_VEC3_s q = at(grid.point(size - 1 - x, size - 1 - y));
      EXPECT_NEAR(p.z, q.z, kResidualTol) << x << ", " << y;
      EXPECT_NEAR(p.x + q.x, size - 1.0, kResidualTol) << x << ", " << y;
      EXPECT_GT(p.z, 0.0) << x << ", " << y;
      EXPECT_LE(p.z, 1.0) << x << ", " << y;
    }
  }
  // A biharmonic bump is not the harmonic one: a neighbour of the centre
  // is not the mean of its neighbours.
  EXPECT_GT(mean_residual(grid.mesh, &grid.point(centre + 1, centre)), 1e-3);
}

TEST(LaplacianFairingTest, StraightBoundaryGhostsFillAHalfDiscOfRadiusD) {
  const VK_VEC3_s p{2.0, 0.0, 0.0};
  const VK_VEC3_s along{1.0, 0.0, 0.0};
  const VK_VEC3_s n{0.0, 0.0, 1.0};
  const double d = 0.75;
  for (const int fan_edges : {1, 4, 10, 14}) {
    VK_VEC3_s ghosts[VS_FAIRING_MAX_GHOSTS];
    const int c = vs_place_ghost_points(p, along, along, n, d, fan_edges, ghosts);
    EXPECT_EQ(c, std::min(fan_edges, VS_FAIRING_MAX_GHOSTS));
    for (int k = 0; k < c; ++k) {
      VK_VEC3_s r;
      vk_sub3(ghosts[k], p, &r);
      EXPECT_NEAR(vk_length3(r), d, 1e-15) << fan_edges << " ghost " << k;
      EXPECT_EQ(r.z, 0.0) << "in the tangent plane";
      // Outside the boundary (the surface lies at y > 0), at the angle
      // k pi / (c + 1) from the incoming direction.
      EXPECT_LT(r.y, 0.0);
      const double alpha = std::atan2(-r.y, -r.x);
      EXPECT_NEAR(alpha, (k + 1) * kPi / (c + 1), 1e-12);
    }
  }
  VK_VEC3_s ghosts[VS_FAIRING_MAX_GHOSTS];
  // Turning back on itself leaves no direction across the boundary.
  const VK_VEC3_s back{-1.0, 0.0, 0.0};
  EXPECT_EQ(vs_place_ghost_points(p, along, back, n, d, 4, ghosts), 0);
}

// A failing normal callback.
std::int32_t no_normal(std::int32_t, const std::int32_t*, const char*, const double*,
                       std::int32_t, double*) {
  return 0;
}

using LaplacianFairingBoundary = CurveTest;

// A 5 x 3 grid whose bottom row lies on a line with a normal, linked to its
// samples; the other border points are fixed, the inner ones free.
struct NormalBoundaryScene {
  explicit NormalBoundaryScene(bool failing_normal)
      : grid(5, 3, [](int x, int y) { return inner(x, y, 5, 3); }) {
    surface = make_k3();
    if (surface == nullptr) return;
    CurveRecord record;
    line(record, {0.0, 0.0, 0.0}, {4.0, 0.0, 0.0});
    if (failing_normal)
      record.own_callback(VK_CST_NORMAL, no_normal, {0}, {0}, 0.5);
    else
      with_normal(record, {0.0, 0.0, 1.0});
    int id = 0;
    EXPECT_EQ(surface->add_curve_cst(record.data(), &id), VK_STATUS_OK);
    EXPECT_EQ(table.reserve(1), VK_STATUS_OK);
    VS_CURVE_SAMPLE_LIST_s& chain = table.entries[table.count++];
    chain.cst_index = 0;
    // Two samples on the first point: one run, treated once.
    EXPECT_EQ(chain.append(0.0, VK_VEC3_s{0.0, 0.0, 0.0}), VK_STATUS_OK);
    chain.last->link = &grid.surface.points[grid.id(0, 0)];
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(chain.append(0.25 * x + (x == 0 ? 0.01 : 0.0), VK_VEC3_s{1.0 * x, 0.0, 0.0}),
                VK_STATUS_OK);
      chain.last->link = &grid.surface.points[grid.id(x, 0)];
    }
  }
  FairingGrid grid;
  VS_VSURF_INIT_PARA_c* surface = nullptr;
  VS_CURVE_SAMPLE_TABLE_s table;
};

TEST_F(LaplacianFairingBoundary, NormalBoundaryPointsCloseTheirFansWithGhosts) {
  NormalBoundaryScene scene(false);
  ASSERT_TRUE(scene.grid.written);
  ASSERT_NE(scene.surface, nullptr);
  VS_LAPLACIAN_FAIRING_c fairing(scene.surface);
  ASSERT_EQ(fairing.run(scene.table, &scene.grid.mesh), VK_STATUS_OK);
  // The corner (0, 0) turns a right angle with three fan edges; (1, 0) to
  // (3, 0) run straight with four; the corner (4, 0) touches no free point.
  EXPECT_EQ(fairing.treated, 4);
  EXPECT_EQ(fairing.ghost_points, 3 + 3 * 4);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(scene.grid.point(x, 0).incident, VS_FAIRING_TREATED);
  EXPECT_EQ(scene.grid.point(4, 0).incident, VS_FAIRING_FIXED);
  // The normal and the ghosts hold the plane; free points stay in it and
  // between the fixed rows.
  for (int x = 1; x < 4; ++x) {
    const VK_VEC3_s p = at(scene.grid.point(x, 1));
    EXPECT_NEAR(p.z, 0.0, 1e-12) << x;
    EXPECT_GT(p.y, 0.0) << x;
    EXPECT_LT(p.y, 2.0) << x;
  }
}

TEST_F(LaplacianFairingBoundary, NormalEvaluationErrorEndsTheRun) {
  NormalBoundaryScene scene(true);
  ASSERT_TRUE(scene.grid.written);
  ASSERT_NE(scene.surface, nullptr);
  auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(scene.surface->csts[0]);
  ASSERT_NE(cst, nullptr);
  double normal[3];
  const int expected = cst->evaluate_target(0.0, VK_CST_NORMAL, normal);
  ASSERT_NE(expected, VK_STATUS_OK);
  VS_LAPLACIAN_FAIRING_c fairing(scene.surface);
  EXPECT_EQ(fairing.run(scene.table, &scene.grid.mesh), expected);
}

TEST(LaplacianFairingTest, CoincidentFreePointAnswersSolveFailedAndWritesNothing) {
  // The free centre of a 3 x 3 grid moved onto its neighbour (1, 0): an
  // edge of no length and an infinite weight.
  FairingGrid grid(3, 3, [](int x, int y) { return inner(x, y, 3, 3); }, nullptr,
                   VK_VEC3_s{0.0, -1.0, 0.0});
  ASSERT_TRUE(grid.written);
  const VK_VEC3_s before = at(grid.point(1, 1));
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  EXPECT_EQ(fairing.run(table, &grid.mesh), VK_STATUS_SOLVE_FAILED);
  EXPECT_TRUE(vk_equal3(at(grid.point(1, 1)), before));
}

TEST(LaplacianFairingTest, FailedFactorisationAnswersSolveFailed) {
  FairingGrid grid(4, 4, [](int x, int y) { return inner(x, y, 4, 4); }, saddle);
  ASSERT_TRUE(grid.written);
  const VK_VEC3_s before = at(grid.point(1, 1));
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LAPLACIAN_FAIRING_c fairing(nullptr);
  vk_kit_test_fail_next(VK_KIT_FAIL_DENSE_FACTORISATION);
  EXPECT_EQ(fairing.run(table, &grid.mesh), VK_STATUS_SOLVE_FAILED);
  vk_kit_test_fail_next(0);
  EXPECT_TRUE(vk_equal3(at(grid.point(1, 1)), before));
}

TEST(LaplacianFairingTest, EveryFailedAllocationAnswersNoMemory) {
  int failures = 0;
  for (int countdown = 1; countdown < 20; ++countdown) {
    FairingGrid grid(4, 4, [](int x, int y) { return inner(x, y, 4, 4); }, saddle,
                     VK_VEC3_s{0.0, 0.0, 1.0});
    ASSERT_TRUE(grid.written);
    const VK_VEC3_s before = at(grid.point(1, 1));
    VS_CURVE_SAMPLE_TABLE_s table;
    VS_LAPLACIAN_FAIRING_c fairing(nullptr);
    vk_aligned_test_fail_allocation(countdown);
    const int status = fairing.run(table, &grid.mesh);
    const bool failed = vk_aligned_test_countdown() == 0;
    vk_aligned_test_fail_allocation(0);
    if (!failed) {
      EXPECT_EQ(status, VK_STATUS_OK);
      break;
    }
    ++failures;
    EXPECT_EQ(status, VK_STATUS_NO_MEMORY) << "allocation " << countdown;
    EXPECT_TRUE(vk_equal3(at(grid.point(1, 1)), before)) << "allocation " << countdown;
  }
  // The incidence lists, the matrix, the right-hand sides, the fan, the
  // pivots and the umbrella.
  EXPECT_EQ(failures, 6);
}

}  // namespace
}  // namespace pelkor_test
