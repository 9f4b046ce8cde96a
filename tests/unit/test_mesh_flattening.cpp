// The flattening of the triangle mesh: triangle cotangents, a planar mesh
// reproduced up to a similarity and scaled to area 92, the pins, the
// principal-axes fallback, the temporary points near the centre, a pin
// without a source record, thin triangles, and failed allocations and
// solves.
#include "initialisation/mesh_flattening.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "init_para_fixtures.h"
#include "initialisation/plane_fit.h"
#include "initialisation/triangle_mesh.h"
#include "kit/linear_algebra_kit.h"
#include "triangle_surface_records.h"

namespace pelkor_test {
namespace {

// A planar mesh has a conformal map of zero energy, its own xy: the solve
// finds it up to the rounding of a few hundred unknowns.
constexpr double kSimilarityTol = 1e-9;

// The fit of planar input in z = 0: u along x, v along y.
VS_PLANE_FIT_s xy_fit() {
  VS_PLANE_FIT_s fit(nullptr);
  fit.axes[0] = 1.0;
  fit.axes[4 + 1] = 1.0;
  fit.axes[8 + 2] = 1.0;
  return fit;
}

// A grid whose inner points are moved off the lattice, so the flattening
// must reproduce more than a square pattern.
GridSurface& jitter_inner_points(GridSurface& surface, int nx, int ny) {
  for (int y = 1; y + 1 < ny; ++y) {
    for (int x = 1; x + 1 < nx; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * nx + x);
      surface.coordinates[3 * i] += 0.21 * std::sin(1.7 * x + 0.3 * y);
      surface.coordinates[3 * i + 1] += 0.19 * std::cos(0.9 * x - 1.3 * y);
    }
  }
  return surface;
}

bool write(GridSurface& surface, VS_MESH_s* mesh, std::int64_t extra = 0) {
  surface.clear_marks();
  return mesh->write_list(surface.list, static_cast<std::int64_t>(surface.points.size()), extra);
}

VK_VEC2_s source_uv(const VS_TOPOLOGY_POINT_s& p) {
  return VK_VEC2_s{p.source->normal_sum[0], p.source->normal_sum[1]};
}

double distance2(const VK_VEC2_s& a, const VK_VEC2_s& b) {
  VK_VEC2_s d;
  vk_sub2(a, b, &d);
  return vk_length2(d);
}

double xy_distance(const VS_TOPOLOGY_POINT_s& a, const VS_TOPOLOGY_POINT_s& b) {
  return std::hypot(a.coordinates[0] - b.coordinates[0], a.coordinates[1] - b.coordinates[1]);
}

// Every pair of points with uv keeps the ratio of uv to xy distance of the
// first pair; the flattener's own array, which also holds sourceless
// points, is the reference, and every source record agrees with it.
void expect_similarity(const VS_MESH_s& mesh, const VS_FLATTEN_TRIANGLES_c& flat) {
  const VS_TOPOLOGY_POINT_s* p = mesh.points.data;
  const double ratio = distance2(flat.uv_points[0].uv, flat.uv_points[1].uv) / xy_distance(p[0], p[1]);
  for (std::int64_t i = 0; i < mesh.points.count; ++i) {
    if (p[i].source != nullptr) {
      EXPECT_EQ(source_uv(p[i]).u, flat.uv_points[i].uv.u) << i;
      EXPECT_EQ(source_uv(p[i]).v, flat.uv_points[i].uv.v) << i;
    }
    for (std::int64_t j = 0; j < i; ++j) {
      const double r = distance2(flat.uv_points[i].uv, flat.uv_points[j].uv) / xy_distance(p[i], p[j]);
      EXPECT_NEAR(r / ratio, 1.0, kSimilarityTol) << i << " " << j;
    }
  }
}

double base_box_area(const VS_MESH_s& mesh) {
  double lo_u = 1e300, lo_v = 1e300, hi_u = -1e300, hi_v = -1e300;
  for (std::uint32_t i = 0; i < mesh.base_point_count; ++i) {
    const VK_VEC2_s uv = source_uv(mesh.points.data[i]);
    lo_u = std::min(lo_u, uv.u);
    hi_u = std::max(hi_u, uv.u);
    lo_v = std::min(lo_v, uv.v);
    hi_v = std::max(hi_v, uv.v);
  }
  return (hi_u - lo_u) * (hi_v - lo_v);
}

// --- Cotangents -------------------------------------------------------------

TEST(MeshFlatteningTest, CotangentsThroughTheInradius) {
  struct Case {
    const char* name;
    double lengths[3];
    bool usable;
    double cotangents[3];
  };
  const double third = 1.0 / std::sqrt(3.0);
  const Case cases[] = {
      {"3-4-5", {3.0, 4.0, 5.0}, true, {4.0 / 3.0, 3.0 / 4.0, 0.0}},
      {"equilateral", {2.0, 2.0, 2.0}, true, {third, third, third}},
      {"flat", {1.0, 1.0, 2.0}, false, {}},
      {"zero side", {0.0, 1.0, 1.0}, false, {}},
      {"no sides", {0.0, 0.0, 0.0}, false, {}},
      {"not a number", {std::nan(""), 1.0, 1.0}, false, {}},
  };
  for (const Case& c : cases) {
    VS_TOPOLOGY_EDGE_s edges[3];
    VS_TOPOLOGY_TRIANGLE_s t;
    for (int i = 0; i < 3; ++i) {
      edges[i].length = c.lengths[i];
      t.cycle[i].edge = &edges[i];
    }
    EXPECT_EQ(t.compute_cotangents(), c.usable) << c.name;
    if (!c.usable) continue;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.cotangents[i], c.cotangents[i], 1e-15) << c.name;
  }
}

// --- The flattened shape ----------------------------------------------------

TEST(MeshFlatteningTest, PlanarMeshFlattensToASimilarityOfItsXyWithBoxArea92) {
  GridSurface surface(7, 5);
  jitter_inner_points(surface, 7, 5);
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(write(surface, &mesh));
  VS_FLATTEN_TRIANGLES_c flat(nullptr);
  int count = -1;
  ASSERT_EQ(flat.run(xy_fit(), nullptr, &mesh, &count, nullptr), VK_STATUS_OK);
  EXPECT_EQ(count, 0);
  expect_similarity(mesh, flat);
  EXPECT_NEAR(base_box_area(mesh), 92.0, 1e-9);
}

// The surface keeps its flattening between fills: a second run on a mesh
// of the same size works in the first run's arrays and solver handle and
// gives the same uv.
TEST(MeshFlatteningTest, KeptFlatteningReusesItsArraysAndRepeatsItsResult) {
  GridSurface surface(7, 5);
  jitter_inner_points(surface, 7, 5);
  VS_FLATTEN_TRIANGLES_c flat(nullptr);
  const auto uv_of = [&flat] {
    std::vector<double> out;
    for (std::int64_t i = 0; i < flat.point_count; ++i)
      out.insert(out.end(), {flat.uv_points[i].uv.u, flat.uv_points[i].uv.v});
    return out;
  };
  VS_MESH_s first(nullptr);
  ASSERT_TRUE(write(surface, &first));
  ASSERT_EQ(flat.run(xy_fit(), nullptr, &first, nullptr, nullptr), VK_STATUS_OK);
  const std::vector<double> uv = uv_of();
  const VS_UV_PIN_POINT_s* points = flat.uv_points.get();
  const double* values = flat.values.get();
  const VS_UV_POLYLINE_POINT_s* hull = flat.hull.get();
  const void* solver = flat.handle.state;
  ASSERT_NE(solver, nullptr);
  VS_MESH_s second(nullptr);
  ASSERT_TRUE(write(surface, &second));
  vk_kit_reset_statistics();
  ASSERT_EQ(flat.run(xy_fit(), nullptr, &second, nullptr, nullptr), VK_STATUS_OK);
  EXPECT_EQ(flat.uv_points.get(), points);
  EXPECT_EQ(flat.values.get(), values);
  EXPECT_EQ(flat.hull.get(), hull);
  EXPECT_EQ(flat.handle.state, solver);
  EXPECT_EQ(vk_kit_statistics().releases, 0);
  EXPECT_EQ(uv_of(), uv);
}

TEST(MeshFlatteningTest, CoincidentPinsAreGeometryFailed) {
  GridSurface surface(2, 2);
  for (std::size_t i = 0; i < surface.points.size(); ++i) {
    surface.coordinates[3 * i] = 1.5;
    surface.coordinates[3 * i + 1] = -2.0;
  }
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(write(surface, &mesh));
  VS_FLATTEN_TRIANGLES_c flat(nullptr);
  EXPECT_EQ(flat.run(xy_fit(), nullptr, &mesh, nullptr, nullptr), VK_STATUS_GEOMETRY_FAILED);
}

// Border points on one line in uv have a hull without area: the frame is
// the principal axes, the line's direction (the larger spread) second.
TEST(MeshFlatteningTest, HullOfZeroAreaTakesThePrincipalAxes) {
  GridSurface surface(3, 2);
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(write(surface, &mesh));
  mesh.prepare_for_flattening();
  VS_FLATTEN_TRIANGLES_c flat(nullptr);
  flat.mesh = &mesh;
  flat.point_count = mesh.points.count;
  flat.uv_points = vk_aligned_array<VS_UV_PIN_POINT_s>(flat.point_count);
  ASSERT_NE(flat.uv_points, nullptr);
  const VK_VEC2_s line{0.6, 0.8};
  for (std::int64_t i = 0; i < flat.point_count; ++i) {
    const double t = 0.5 * static_cast<double>(i);
    flat.uv_points[i] = VS_UV_PIN_POINT_s{};
    flat.uv_points[i].uv = VK_VEC2_s{t * line.u, t * line.v};
    flat.uv_points[i].free_index = static_cast<std::int32_t>(i);
  }
  flat.uv_points[0].free_index = VS_UV_PINNED;
  flat.uv_points[2].free_index = VS_UV_PINNED;
  flat.pin = flat.uv_points[2].uv;

  VK_MAT2_s frame{};
  EXPECT_EQ(flat.hull_frame(&frame), VK_STATUS_NOT_AVAILABLE);
  ASSERT_EQ(flat.find_frame(&frame), VK_STATUS_OK);
  VK_MAT2_s axes{};
  ASSERT_EQ(flat.principal_axes_frame(&axes), VK_STATUS_OK);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(frame.m[k], axes.m[k]);
  EXPECT_NEAR(std::fabs(frame.m[2] * line.u + frame.m[3] * line.v), 1.0, 1e-12);
  EXPECT_NEAR(frame.m[0] * line.u + frame.m[1] * line.v, 0.0, 1e-12);
}

// --- Temporary points -------------------------------------------------------

using MeshFlatteningSurfaceTest = CurveTest;

// 10 of the 16 inner points of a 6 x 6 grid are extra points; a surface
// whose boundary curves carry normals and no interior constraint asks for
// the mesh's normal_level points nearest to the centre.
TEST_F(MeshFlatteningSurfaceTest, NormalLevelSixKeepsTheSixNearestExtraPoints) {
  VS_VSURF_INIT_PARA_c* surface = make_k3();
  ASSERT_NE(surface, nullptr);
  const Vec3 up{0.0, 0.0, 1.0};
  ASSERT_EQ(add_rect(vk_id_to_int(surface->id()), nullptr, &up), VK_STATUS_OK);

  struct Case {
    std::int32_t normal_class, level;
    int expected;
  };
  const Case cases[] = {{1, 6, 6}, {1, 25, 10}, {0, 6, 0}, {2, 0, 0}};
  for (const Case& c : cases) {
    GridSurface grid(6, 6);
    jitter_inner_points(grid, 6, 6);
    int extra = 0;
    for (int y = 1; y < 5; ++y)
      for (int x = 1; x < 5 && extra < 10; ++x, ++extra)
        grid.points[static_cast<std::size_t>(y * 6 + x)].type = VS_POINT_EXTRA;
    VS_MESH_s mesh(surface);
    ASSERT_TRUE(write(grid, &mesh, extra));
    ASSERT_EQ(mesh.points.count - mesh.base_point_count, 10);
    mesh.normal_class = c.normal_class;
    mesh.normal_level = c.level;

    VS_FLATTEN_TRIANGLES_c flat(surface);
    VK_PT_POSITION_s table[VS_FLATTEN_TEMPORARY_POINTS] = {};
    int count = -1;
    ASSERT_EQ(flat.run(xy_fit(), nullptr, &mesh, &count, table), VK_STATUS_OK);
    ASSERT_EQ(count, c.expected) << c.level;

    // Both pins are base points here, so the centre is the base points'
    // mean, which the frame and the scale carry along.
    VK_VEC2_s centre{0.0, 0.0};
    for (std::uint32_t i = 0; i < mesh.base_point_count; ++i) {
      centre.u += flat.uv_points[i].uv.u / mesh.base_point_count;
      centre.v += flat.uv_points[i].uv.v / mesh.base_point_count;
    }
    std::vector<std::int64_t> extras;
    for (std::int64_t i = mesh.base_point_count; i < mesh.points.count; ++i) extras.push_back(i);
    std::stable_sort(extras.begin(), extras.end(), [&](std::int64_t a, std::int64_t b) {
      return distance2(flat.uv_points[a].uv, centre) < distance2(flat.uv_points[b].uv, centre);
    });
    for (int j = 0; j < count; ++j) {
      const std::int64_t i = extras[static_cast<std::size_t>(j)];
      EXPECT_NEAR(table[j].u, flat.uv_points[i].uv.u, 1e-12) << j;
      EXPECT_NEAR(table[j].v, flat.uv_points[i].uv.v, 1e-12) << j;
      EXPECT_EQ(table[j].x, mesh.points.data[i].coordinates[0]) << j;
      EXPECT_EQ(table[j].y, mesh.points.data[i].coordinates[1]) << j;
      EXPECT_EQ(table[j].z, mesh.points.data[i].coordinates[2]) << j;
    }
  }
}

// --- Faults -----------------------------------------------------------------

// A border edge split and its midpoint moved outwards: the midpoint, which
// has no source record, becomes the first pin; its uv stays in the
// flattener's array and the result is still the similarity.
TEST(MeshFlatteningTest, PinWithoutSourceRecordKeepsItsUvInTheFlattener) {
  GridSurface surface(3, 2);
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(write(surface, &mesh));
  VS_TOPOLOGY_EDGE_s* left = nullptr;
  for (VS_TOPOLOGY_EDGE_s& e : mesh.edges)
    if (e.start->coordinates[0] == 0.0 && e.end->coordinates[0] == 0.0) left = &e;
  ASSERT_NE(left, nullptr);
  const std::int64_t before = mesh.points.count;
  ASSERT_TRUE(mesh.split_edge(left, 0.0));
  ASSERT_EQ(mesh.points.count, before + 1);
  VS_TOPOLOGY_POINT_s& midpoint = mesh.points.data[before];
  ASSERT_EQ(midpoint.source, nullptr);
  const_cast<double*>(midpoint.coordinates)[0] = -0.5;

  VS_FLATTEN_TRIANGLES_c flat(nullptr);
  ASSERT_EQ(flat.run(xy_fit(), nullptr, &mesh, nullptr, nullptr), VK_STATUS_OK);
  EXPECT_EQ(flat.uv_points[before].free_index, VS_UV_PINNED);
  expect_similarity(mesh, flat);
}

// A triangle collapsed onto a line or a point has no cotangents: 3 before
// the kit sees any system.
TEST(MeshFlatteningTest, CollapsedTriangleIsSolveFailedBeforeAssembly) {
  struct Case {
    const char* name;
    std::size_t moved;
    VK_VEC3_s to;
  };
  const Case cases[] = {{"vertex onto vertex", 4, {0.0, 0.0, 0.0}},
                        {"vertex onto the opposite edge", 1, {0.5, 0.5, 0.0}}};
  for (const Case& c : cases) {
    GridSurface surface(3, 3);
    surface.coordinates[3 * c.moved] = c.to.x;
    surface.coordinates[3 * c.moved + 1] = c.to.y;
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(write(surface, &mesh));
    vk_kit_reset_statistics();
    VS_FLATTEN_TRIANGLES_c flat(nullptr);
    EXPECT_EQ(flat.run(xy_fit(), nullptr, &mesh, nullptr, nullptr), VK_STATUS_SOLVE_FAILED)
        << c.name;
    EXPECT_EQ(flat.n, 0) << c.name;
    EXPECT_EQ(vk_kit_statistics().analyses, 0) << c.name;
  }
}

// --- Failures ---------------------------------------------------------------

TEST(MeshFlatteningTest, FailedAllocationsAnswerNoMemory) {
  GridSurface surface(5, 4);
  for (int countdown = 1;; ++countdown) {
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(write(surface, &mesh));
    VS_FLATTEN_TRIANGLES_c flat(nullptr);
    vk_aligned_test_fail_allocation(countdown);
    const int status = flat.run(xy_fit(), nullptr, &mesh, nullptr, nullptr);
    const bool failed = vk_aligned_test_countdown() == 0;
    vk_aligned_test_fail_allocation(0);
    if (!failed) {
      EXPECT_EQ(status, VK_STATUS_OK) << countdown;
      EXPECT_GT(countdown, 5);
      break;
    }
    EXPECT_TRUE(status == VK_STATUS_NO_MEMORY || status == VK_STATUS_SOLVE_FAILED)
        << countdown << ": " << status;
  }
}

TEST(MeshFlatteningTest, FailedKitPhasesAnswerSolveFailed) {
  for (const unsigned phase : {VK_KIT_FAIL_ANALYSIS, VK_KIT_FAIL_FACTORISATION}) {
    GridSurface surface(5, 4);
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(write(surface, &mesh));
    VS_FLATTEN_TRIANGLES_c flat(nullptr);
    vk_kit_test_fail_next(phase);
    EXPECT_EQ(flat.run(xy_fit(), nullptr, &mesh, nullptr, nullptr), VK_STATUS_SOLVE_FAILED)
        << phase;
    EXPECT_EQ(flat.handle.state, nullptr) << phase;
  }
}

}  // namespace
}  // namespace pelkor_test
