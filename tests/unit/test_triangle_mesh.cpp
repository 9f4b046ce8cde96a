// The triangle mesh: the room it reserves, writing a triangle list with
// its adjacency and numbering, the surgery of the refinement (splits and
// flips), the refinement of a planar grid, the incidence lists, and
// allocation failures.
#include "initialisation/triangle_mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "base/aligned_storage.h"
#include "triangle_surface_records.h"

namespace pelkor_test {
namespace {

// Lengths written from the stored doubles and their halves: exact up to
// the rounding of one square root.
constexpr double kLengthTol = 1e-12;

std::int64_t index_of(const VS_MESH_s& mesh, const VS_TOPOLOGY_POINT_s* p) {
  return p - mesh.points.data;
}

bool holds(const VS_TOPOLOGY_TRIANGLE_s* t, const VS_TOPOLOGY_EDGE_s* e, std::int32_t* direction) {
  for (const VS_TOPOLOGY_CYCLE_s& c : t->cycle) {
    if (c.edge == e) {
      *direction = c.direction;
      return true;
    }
  }
  return false;
}

// Closed cycles, edges that name exactly the triangles that run them (two
// of them in opposite directions), and every end a point of the mesh.
void expect_consistent(const VS_MESH_s& mesh) {
  for (const VS_TOPOLOGY_TRIANGLE_s& t : mesh.triangles) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.to(i), t.from((i + 1) % 3)) << "triangle " << (&t - mesh.triangles.data);
      const VS_TOPOLOGY_EDGE_s* e = t.cycle[i].edge;
      EXPECT_TRUE(e->first == &t || e->second == &t);
    }
  }
  for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges) {
    const std::int64_t k = &e - mesh.edges.data;
    for (const VS_TOPOLOGY_POINT_s* p : {e.start, e.end}) {
      EXPECT_GE(index_of(mesh, p), 0) << "edge " << k;
      EXPECT_LT(index_of(mesh, p), mesh.points.count) << "edge " << k;
    }
    std::int32_t d1 = -1, d2 = -1;
    ASSERT_NE(e.first, nullptr) << "edge " << k;
    EXPECT_TRUE(holds(e.first, &e, &d1)) << "edge " << k;
    if (e.second != nullptr) {
      EXPECT_TRUE(holds(e.second, &e, &d2)) << "edge " << k;
      EXPECT_NE(d1, d2) << "edge " << k;
    }
  }
}

VK_VEC3_s at(const VS_TOPOLOGY_POINT_s* p) {
  return VK_VEC3_s{p->coordinates[0], p->coordinates[1], p->coordinates[2]};
}

std::int64_t pool_points_used(const VS_MESH_s& mesh) { return (mesh.pool_cursor - mesh.pool) / 3; }

// --- Reservation ------------------------------------------------------------

TEST(TriangleMeshTest, ReserveLeavesRoomForRefinementOfSmallMeshesOnly) {
  struct Case {
    std::int64_t n, a, triangles, edges, points;
  };
  const Case cases[] = {{1, 10, 60, 90, 50},
                        {100, 80, 473, 799, 290},
                        {260, 150, 633, 1119, 360},
                        {261, 150, 261, 783, 150}};
  for (const Case& c : cases) {
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(mesh.reserve_for(c.n, c.a));
    mesh.triangles.count = mesh.edges.count = mesh.points.count = 1;
    ASSERT_TRUE(mesh.reserve_for(c.n, c.a));
    EXPECT_EQ(mesh.triangles.capacity, c.triangles) << c.n;
    EXPECT_EQ(mesh.edges.capacity, c.edges) << c.n;
    EXPECT_EQ(mesh.points.capacity, c.points) << c.n;
    EXPECT_EQ(mesh.triangles.count + mesh.edges.count + mesh.points.count, 0);
  }
}

// --- Writing ----------------------------------------------------------------

TEST(TriangleMeshTest, WritesOneTriangleInEitherOrientation) {
  // Points a, b, c are records 0, 1, 2; edges named by their end records.
  struct Case {
    int orientation;
    int edge_ends[3][2];  // mesh edges 0, 1, 2
    int directions[3];    // the cycle runs mesh edges 0, 1, 2 in this order
    double normal_z;
  };
  const Case cases[] = {{1, {{0, 1}, {1, 2}, {0, 2}}, {1, 1, 0}, 1.0},
                        {0, {{0, 1}, {0, 2}, {1, 2}}, {0, 1, 0}, -1.0}};
  for (const Case& c : cases) {
    TriangleSurfaceRecords surface({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}});
    ASSERT_TRUE(surface.list.reserve(1));
    surface.list.append(surface.add_triangle(0, 1, 2), c.orientation);
    surface.list.normal_agreement = 0.25;
    surface.list.normal_class = 2;
    surface.list.normal_level = 3;
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(mesh.write_list(surface.list, 3, 0));

    // Made in the order b, a, c: the first edge's second key point first.
    EXPECT_EQ(surface.points[0].state, 2);
    EXPECT_EQ(surface.points[1].state, 1);
    EXPECT_EQ(surface.points[2].state, 3);
    ASSERT_EQ(mesh.points.count, 3);
    EXPECT_EQ(mesh.base_point_count, 3u);
    for (int i = 0; i < 3; ++i) {
      const VS_SURF_POINT_s& p = surface.points[i];
      EXPECT_EQ(mesh.points[p.state - 1].source, &p);
      EXPECT_EQ(mesh.points[p.state - 1].coordinates, p.coordinates);
    }
    ASSERT_EQ(mesh.edges.count, 3);
    ASSERT_EQ(mesh.triangles.count, 1);
    const VS_TOPOLOGY_TRIANGLE_s& t = mesh.triangles[0];
    for (int k = 0; k < 3; ++k) {
      const VS_TOPOLOGY_EDGE_s& e = mesh.edges[k];
      const int a = c.edge_ends[k][0], b = c.edge_ends[k][1];
      EXPECT_EQ(e.start->source, &surface.points[a]) << c.orientation << " edge " << k;
      EXPECT_EQ(e.end->source, &surface.points[b]) << c.orientation << " edge " << k;
      EXPECT_EQ(surface.edge(a, b)->selected, k + 1);
      EXPECT_EQ(e.first, &t);
      EXPECT_EQ(e.second, nullptr);
      EXPECT_EQ(e.boundary, 0);
      EXPECT_NEAR(e.length, surface.edge(a, b)->length, 0.0);
      EXPECT_EQ(t.cycle[k].edge, &e);
      EXPECT_EQ(t.cycle[k].direction, c.directions[k]) << c.orientation << " edge " << k;
    }
    EXPECT_EQ(t.normal.x, 0.0);
    EXPECT_EQ(t.normal.y, 0.0);
    EXPECT_EQ(t.normal.z, c.normal_z);
    EXPECT_EQ(mesh.normal_agreement, 0.25);
    EXPECT_EQ(mesh.normal_class, 2);
    EXPECT_EQ(mesh.normal_level, 3);
    EXPECT_EQ(mesh.pool_cursor, mesh.pool);
    expect_consistent(mesh);
  }
}

TEST(TriangleMeshTest, SharedEdgeTakesItsSecondTriangleAndKeepsOneIndex) {
  GridSurface surface(2, 2);
  surface.loop.front()->state = VS_EDGE_FREE;  // one border edge off the loop
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(mesh.write_list(surface.list, 4, 0));
  EXPECT_EQ(mesh.points.count, 4);
  EXPECT_EQ(mesh.edges.count, 5);
  ASSERT_EQ(mesh.triangles.count, 2);
  const VS_TOPOLOGY_EDGE_s& diagonal = mesh.edges[surface.edge(0, 3)->selected - 1];
  EXPECT_EQ(diagonal.first, &mesh.triangles[0]);
  EXPECT_EQ(diagonal.second, &mesh.triangles[1]);
  int loop_edges = 0;
  for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges) loop_edges += e.boundary;
  EXPECT_EQ(loop_edges, 3);
  EXPECT_EQ(mesh.edges[surface.loop.front()->selected - 1].boundary, 0);
  expect_consistent(mesh);
}

// Records 0, 1, 2 base points, 9 an extra point of a surface of 10 points;
// 3 to 8 are not in the list.
struct ExtraPointSurface : TriangleSurfaceRecords {
  ExtraPointSurface()
      : TriangleSurfaceRecords({{0.0, 0.0, 0.0},
                                {2.0, 0.0, 0.0},
                                {2.0, 2.0, 0.0},
                                {5.0, 5.0, 5.0},
                                {6.0, 5.0, 5.0},
                                {7.0, 5.0, 5.0},
                                {8.0, 5.0, 5.0},
                                {9.0, 5.0, 5.0},
                                {10.0, 5.0, 5.0},
                                {1.5, 0.5, 0.0}}) {
    points[9].type = VS_POINT_EXTRA;
    list.reserve(2);
    select_upwards(add_triangle(0, 1, 9));
    select_upwards(add_triangle(1, 2, 9));
  }
};

void expect_extra_point_moved(const VS_MESH_s& mesh) {
  ASSERT_EQ(mesh.points.count, 4);
  EXPECT_EQ(mesh.base_point_count, 3u);
  const VS_TOPOLOGY_POINT_s& extra = mesh.points[3];
  EXPECT_EQ(extra.source, nullptr);
  EXPECT_EQ(extra.coordinates, mesh.pool);
  EXPECT_EQ(mesh.pool_cursor, mesh.pool + 3);
  EXPECT_EQ(extra.coordinates[0], 1.5);
  EXPECT_EQ(extra.coordinates[1], 0.5);
  EXPECT_EQ(extra.coordinates[2], 0.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(mesh.points[i].source, nullptr);
    EXPECT_EQ(mesh.points[i].coordinates, mesh.points[i].source->coordinates);
  }
  int ends_at_extra = 0;
  for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges)
    ends_at_extra += (e.start == &extra) + (e.end == &extra);
  EXPECT_EQ(ends_at_extra, 3);
  EXPECT_EQ(mesh.edges.count, 5);
  expect_consistent(mesh);
}

TEST(TriangleMeshTest, ExtraPointFollowsTheBasePointsWithItsCoordinatesInThePool) {
  ExtraPointSurface surface;
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(mesh.write_list(surface.list, 10, 1));
  expect_extra_point_moved(mesh);
  // The extra point's state names its mesh point after the move.
  EXPECT_EQ(surface.points[9].state, 4);

  // The states of the base points are what restoring writes.
  std::vector<std::int32_t> written;
  for (const VS_SURF_POINT_s& p : surface.points) written.push_back(p.state);
  for (int i = 0; i < 3; ++i) surface.points[i].state = 0;
  mesh.restore_point_links();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(surface.points[i].state, written[i]) << i;
  for (int i = 3; i < 9; ++i) EXPECT_EQ(surface.points[i].state, 0) << i;

  // Writing again with reset starts over in the pool and the fields.
  surface.clear_marks();
  mesh.normal_agreement = 0.5;
  mesh.normal_class = 4;
  mesh.normal_level = 5;
  ASSERT_TRUE(mesh.reset_and_write(surface.list, 10, 1));
  expect_extra_point_moved(mesh);
  EXPECT_EQ(mesh.normal_agreement, 1.0);
  EXPECT_EQ(mesh.normal_class, 0);
  EXPECT_EQ(mesh.normal_level, 0);
}

TEST(TriangleMeshTest, ResetKeepsTheBlocksAndResetsTheFieldsBeforeWriting) {
  ExtraPointSurface surface;
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(mesh.write_list(surface.list, 10, 1));
  const std::int64_t triangle_capacity = mesh.triangles.capacity;
  mesh.normal_agreement = 0.5;
  mesh.normal_class = 4;
  mesh.normal_level = 5;
  surface.clear_marks();
  // The blocks in hand serve the second write: it asks for none.
  vk_aligned_test_fail_allocation(1);
  const bool written = mesh.reset_and_write(surface.list, 10, 1);
  vk_aligned_test_fail_allocation(0);
  ASSERT_TRUE(written);
  EXPECT_EQ(mesh.triangles.capacity, triangle_capacity);
  expect_extra_point_moved(mesh);
  EXPECT_EQ(mesh.normal_agreement, 1.0);
  EXPECT_EQ(mesh.normal_class, 0);
  EXPECT_EQ(mesh.normal_level, 0);
}

// Everything of a mesh that its users read, by index, so that meshes at
// different addresses compare.
void expect_same_mesh(const VS_MESH_s& a, const VS_MESH_s& b) {
  ASSERT_EQ(a.triangles.count, b.triangles.count);
  ASSERT_EQ(a.edges.count, b.edges.count);
  ASSERT_EQ(a.points.count, b.points.count);
  EXPECT_EQ(a.triangles.capacity, b.triangles.capacity);
  EXPECT_EQ(a.edges.capacity, b.edges.capacity);
  EXPECT_EQ(a.points.capacity, b.points.capacity);
  EXPECT_EQ(a.base_point_count, b.base_point_count);
  EXPECT_EQ(a.pool_cursor - a.pool, b.pool_cursor - b.pool);
  for (std::int64_t i = 0; i < a.points.count; ++i) {
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(a.points[i].coordinates[k], b.points[i].coordinates[k]) << "point " << i;
    EXPECT_EQ(a.points[i].source == nullptr, b.points[i].source == nullptr) << "point " << i;
  }
  const auto edge_index = [](const VS_MESH_s& m, const VS_TOPOLOGY_EDGE_s* e) {
    return e - m.edges.data;
  };
  const auto triangle_index = [](const VS_MESH_s& m, const VS_TOPOLOGY_TRIANGLE_s* t) {
    return t == nullptr ? -1 : t - m.triangles.data;
  };
  for (std::int64_t i = 0; i < a.edges.count; ++i) {
    const VS_TOPOLOGY_EDGE_s& x = a.edges[i];
    const VS_TOPOLOGY_EDGE_s& y = b.edges[i];
    EXPECT_EQ(index_of(a, x.start), index_of(b, y.start)) << "edge " << i;
    EXPECT_EQ(index_of(a, x.end), index_of(b, y.end)) << "edge " << i;
    EXPECT_EQ(x.boundary, y.boundary) << "edge " << i;
    EXPECT_EQ(x.length, y.length) << "edge " << i;
    EXPECT_EQ(triangle_index(a, x.first), triangle_index(b, y.first)) << "edge " << i;
    EXPECT_EQ(triangle_index(a, x.second), triangle_index(b, y.second)) << "edge " << i;
  }
  for (std::int64_t i = 0; i < a.triangles.count; ++i) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(edge_index(a, a.triangles[i].cycle[k].edge),
                edge_index(b, b.triangles[i].cycle[k].edge))
          << "triangle " << i;
      EXPECT_EQ(a.triangles[i].cycle[k].direction, b.triangles[i].cycle[k].direction)
          << "triangle " << i;
    }
    EXPECT_EQ(a.triangles[i].normal.z, b.triangles[i].normal.z) << "triangle " << i;
  }
}

// The refinement splits as long as the capacities let it: a mesh rewound
// after a larger one must take the smaller list's capacities, not keep its
// own, and refine exactly as a new mesh does.
TEST(TriangleMeshTest, RewoundMeshWritesAndRefinesAsANewMesh) {
  // Short enough that every pass wants more splits than there is room for.
  constexpr double h = 0.3;
  GridSurface large(6, 6);
  VS_MESH_s reused(nullptr);
  ASSERT_TRUE(reused.write_list(large.list, 36, 0));
  ASSERT_TRUE(reused.refine(h));
  reused.rewind();

  GridSurface small(3, 3);
  vk_aligned_test_fail_allocation(1);
  const bool written = reused.write_list(small.list, 9, 0);
  vk_aligned_test_fail_allocation(0);
  ASSERT_TRUE(written);
  ASSERT_TRUE(reused.refine(h));

  GridSurface same(3, 3);
  VS_MESH_s fresh(nullptr);
  ASSERT_TRUE(fresh.write_list(same.list, 9, 0));
  ASSERT_TRUE(fresh.refine(h));
  EXPECT_GT(fresh.points.count, 9);
  expect_same_mesh(reused, fresh);
  expect_consistent(reused);
}

// --- Surgery ----------------------------------------------------------------

TEST(TriangleMeshTest, SplitsTheDiagonalUnlessAnOppositeVertexIsNearTheMidpoint) {
  // The opposite corners lie sqrt(0.5) from the diagonal's midpoint.
  struct Case {
    double t;
    std::int64_t points, edges, triangles;
  };
  const Case cases[] = {{0.6, 4, 5, 2}, {0.4, 5, 8, 4}};
  for (const Case& c : cases) {
    GridSurface surface(2, 2);
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(mesh.write_list(surface.list, 4, 0));
    VS_TOPOLOGY_EDGE_s* diagonal = &mesh.edges[surface.edge(0, 3)->selected - 1];
    ASSERT_TRUE(mesh.split_edge(diagonal, c.t));
    EXPECT_EQ(mesh.points.count, c.points) << c.t;
    EXPECT_EQ(mesh.edges.count, c.edges) << c.t;
    EXPECT_EQ(mesh.triangles.count, c.triangles) << c.t;
    EXPECT_EQ(pool_points_used(mesh), c.points - 4) << c.t;
    expect_consistent(mesh);
    if (c.points == 4) continue;
    const VS_TOPOLOGY_POINT_s* mid = &mesh.points[4];
    EXPECT_EQ(mid->source, nullptr);
    EXPECT_EQ(mid->coordinates, mesh.pool);
    EXPECT_EQ(mid->coordinates[0], 0.5);
    EXPECT_EQ(mid->coordinates[1], 0.5);
    int at_mid = 0;
    for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges) {
      if (e.start != mid && e.end != mid) continue;
      ++at_mid;
      EXPECT_NEAR(e.length, std::sqrt(0.5), kLengthTol);
      EXPECT_NE(e.second, nullptr);
    }
    EXPECT_EQ(at_mid, 4);
    for (const VS_TOPOLOGY_TRIANGLE_s& t : mesh.triangles) EXPECT_EQ(t.normal.z, 1.0);
  }
}

// Two triangles on the edge P = (0,0,0), Q = (2,0,0) with opposite vertices
// o1 (record 2, above) and o2 (record 3), running it in opposite directions.
TEST(TriangleMeshTest, FlipsByTheDiametralTestAndTheInCircleTestInTheMixedCase) {
  struct Case {
    double o1_y, o2_y;
    int mixed;
    bool flipped;
    double length;
  };
  const Case cases[] = {{0.5, -0.5, 0, true, 1.0},
                        {1.5, -1.5, 1, false, 2.0},
                        {0.5, -1.5, 0, false, 2.0},
                        {0.5, -1.5, 1, true, 2.0},
                        {1.5, -0.5, 1, true, 2.0}};
  for (const Case& c : cases) {
    TriangleSurfaceRecords surface(
        {{0.0, 0.0, 0.0}, {2.0, 0.0, 0.0}, {1.0, c.o1_y, 0.0}, {1.0, c.o2_y, 0.0}});
    surface.list.reserve(2);
    surface.select_upwards(surface.add_triangle(0, 1, 2));
    surface.select_upwards(surface.add_triangle(0, 1, 3));
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(mesh.write_list(surface.list, 4, 0));
    VS_TOPOLOGY_EDGE_s* e = &mesh.edges[surface.edge(0, 1)->selected - 1];
    EXPECT_EQ(vs_flip_if_needed(c.mixed, e), c.flipped)
        << c.o1_y << " " << c.o2_y << " " << c.mixed;
    EXPECT_NEAR(e->length, c.length, kLengthTol);
    const VS_TOPOLOGY_POINT_s* o1 = &mesh.points[surface.points[2].state - 1];
    const VS_TOPOLOGY_POINT_s* o2 = &mesh.points[surface.points[3].state - 1];
    EXPECT_EQ((e->start == o1 && e->end == o2) || (e->start == o2 && e->end == o1), c.flipped);
    expect_consistent(mesh);
  }
}

TEST(TriangleMeshTest, DoesNotFlipOntoAnEdgeThatAlreadyJoinsTheOppositeVertices) {
  // A closed tetrahedron: both opposite vertices of P Q lie in its
  // diametral sphere, but they are joined already.
  TriangleSurfaceRecords surface(
      {{-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 0.3, 0.1}, {0.0, -0.3, 0.1}});
  surface.list.reserve(4);
  const VK_VEC3_s centre{0.0, 0.0, 0.05};
  const int faces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
  for (const auto& f : faces) {
    VS_TRI_s* t = surface.add_triangle(f[0], f[1], f[2]);
    VK_VEC3_s outward;
    vk_sub3(surface.at(f[0]), centre, &outward);
    surface.list.append(t, vk_dot3(outward, t->normal) > 0.0 ? 1 : 0);
  }
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(mesh.write_list(surface.list, 4, 0));
  expect_consistent(mesh);
  VS_TOPOLOGY_EDGE_s* e = &mesh.edges[surface.edge(0, 1)->selected - 1];
  EXPECT_FALSE(vs_flip_if_needed(1, e));
  EXPECT_EQ(e->start->source, &surface.points[0]);
  EXPECT_EQ(e->end->source, &surface.points[1]);
}

// --- Refinement -------------------------------------------------------------

// Spread 1 splits until the mesh is full; spread 2.5 splits only the
// diagonals in the second pass and leaves room for the evening out.
TEST(TriangleMeshTest, RefinesAGridKeepingTheLoopAndAValidDisc) {
  for (const double h : {1.0, 2.5}) {
    SCOPED_TRACE(h);
    GridSurface surface(8, 7);
    ASSERT_EQ(surface.list.count, 84);
    VS_MESH_s mesh(nullptr);
    ASSERT_TRUE(mesh.write_list(surface.list, 56, 0));
    std::vector<VS_TOPOLOGY_EDGE_s> loop_before;
    for (const VS_EDGE_Data_s* e : surface.loop) loop_before.push_back(mesh.edges[e->selected - 1]);

    ASSERT_TRUE(mesh.refine(h));
    EXPECT_GT(mesh.points.count, 56);
    EXPECT_EQ(mesh.points.count - 56, pool_points_used(mesh));
    EXPECT_EQ(mesh.points.count - mesh.edges.count + mesh.triangles.count, 1);
    expect_consistent(mesh);
    // Flips happened in convex quads only: every cycle still runs
    // counterclockwise, and the areas add up to the grid's.
    double area = 0.0;
    for (const VS_TOPOLOGY_TRIANGLE_s& t : mesh.triangles) {
      VK_VEC3_s u, v, n;
      vk_sub3(at(t.from(1)), at(t.from(0)), &u);
      vk_sub3(at(t.from(2)), at(t.from(0)), &v);
      vk_cross3(u, v, &n);
      EXPECT_GT(n.z, 0.0) << "triangle " << (&t - mesh.triangles.data);
      area += 0.5 * n.z;
    }
    EXPECT_NEAR(area, 42.0, 1e-9);
    std::int64_t border = 0;
    for (const VS_TOPOLOGY_EDGE_s& e : mesh.edges) border += e.second == nullptr;
    EXPECT_EQ(border, static_cast<std::int64_t>(surface.loop.size()));
    for (std::size_t i = 0; i < surface.loop.size(); ++i) {
      const VS_TOPOLOGY_EDGE_s& now = mesh.edges[surface.loop[i]->selected - 1];
      EXPECT_EQ(now.boundary, 1);
      EXPECT_EQ(now.start, loop_before[i].start);
      EXPECT_EQ(now.end, loop_before[i].end);
      EXPECT_EQ(now.length, loop_before[i].length);
    }

    // Every point lists the triangles that have it as a vertex, in order.
    ASSERT_EQ(mesh.build_incidence(), 0);
    std::int64_t listed = 0;
    for (const VS_TOPOLOGY_POINT_s& p : mesh.points) {
      listed += p.incident;
      EXPECT_EQ(p.fill, p.incident);
      std::vector<const VS_TOPOLOGY_TRIANGLE_s*> expected;
      for (const VS_TOPOLOGY_TRIANGLE_s& t : mesh.triangles)
        if (t.from(0) == &p || t.from(1) == &p || t.from(2) == &p) expected.push_back(&t);
      ASSERT_EQ(static_cast<std::size_t>(p.incident), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(p.incidence[k], expected[k]);
    }
    EXPECT_EQ(listed, 3 * mesh.triangles.count);

    // Lengths from the geometry, borders counted at both ends.
    mesh.prepare_for_flattening();
    std::int64_t border_ends = 0;
    for (const VS_TOPOLOGY_POINT_s& p : mesh.points) border_ends += p.border_edges;
    EXPECT_EQ(border_ends, 2 * border);
    EXPECT_EQ(mesh.points[surface.points[0].state - 1].border_edges, 2);
    std::int64_t count = 0;
    VS_TOPOLOGY_EDGE_s* array = nullptr;
    mesh.get_edges(&count, &array);
    EXPECT_EQ(count, mesh.edges.count);
    const double before = array[0].length;
    mesh.invert_edge_lengths();
    EXPECT_EQ(array[0].length, 1.0 / before);
  }
}

TEST(TriangleMeshTest, LeavesMeshesOfMoreThan260TrianglesAloneInExactArrays) {
  SeparateTriangles surface(261, 1.0);
  VS_MESH_s mesh(nullptr);
  ASSERT_TRUE(mesh.write_list(surface.list, 783, 0));
  ASSERT_TRUE(mesh.refine(1.0));
  EXPECT_EQ(mesh.triangles.capacity, 261);
  EXPECT_EQ(mesh.edges.capacity, 783);
  EXPECT_EQ(mesh.points.capacity, 783);
  EXPECT_EQ(mesh.triangles.count, 261);
  EXPECT_EQ(mesh.edges.count, 783);
  EXPECT_EQ(mesh.points.count, 783);
  EXPECT_EQ(mesh.pool_cursor, mesh.pool);
  std::int64_t base = 0, total = 0;
  VS_TOPOLOGY_POINT_s* array = nullptr;
  mesh.get_points(&base, &total, &array);
  EXPECT_EQ(base, 783);
  EXPECT_EQ(total, 783);
  EXPECT_EQ(array, mesh.points.data);
}

// Separate triangles whose edges are all long enough for one pass: side 1
// for the first pass (0.92 h), 0.6 for the second only (0.46 h).  Each pass
// splits its visited edges in order until the mesh is out of room, so an
// edge of the write is split exactly when it lies on the stride among the
// first visited.
TEST(TriangleMeshTest, VisitsEveryEdgeOfSmallMeshesAndEverySecondThenThirdOfLarger) {
  struct Case {
    int triangles;
    double side;
    std::int64_t stride;
  };
  const Case cases[] = {{100, 1.0, 1}, {100, 0.6, 1}, {260, 1.0, 2}, {260, 0.6, 3}};
  for (const Case& c : cases) {
    SeparateTriangles surface(c.triangles, c.side);
    VS_MESH_s mesh(nullptr);
    const std::int64_t written = 3 * c.triangles;
    ASSERT_TRUE(mesh.write_list(surface.list, written, 0));
    ASSERT_TRUE(mesh.refine(1.0));
    const std::int64_t added = mesh.points.count - written;
    EXPECT_GT(added, 100) << c.triangles << " " << c.side;
    EXPECT_FALSE(mesh.can_split());
    for (std::int64_t k = 0; k < written; ++k) {
      const bool split = mesh.edges[k].end->source == nullptr;
      EXPECT_EQ(split, k % c.stride == 0 && k / c.stride < added)
          << c.triangles << " " << c.side << " edge " << k;
    }
    expect_consistent(mesh);
  }
}

// --- Allocation failures ----------------------------------------------------

TEST(TriangleMeshTest, EveryFailedAllocationAnswersFailureAndLeaksNothing) {
  GridSurface surface(3, 3);
  for (int countdown = 1; countdown <= 3; ++countdown) {
    VS_MESH_s reserved(nullptr);
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_FALSE(reserved.reserve_for(8, 9)) << countdown;
    VS_MESH_s written(nullptr);
    vk_aligned_test_fail_allocation(countdown);
    surface.clear_marks();
    EXPECT_FALSE(written.write_list(surface.list, 9, 0)) << countdown;
    vk_aligned_test_fail_allocation(0);
  }
  VS_MESH_s mesh(nullptr);
  surface.clear_marks();
  ASSERT_TRUE(mesh.write_list(surface.list, 9, 0));
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(mesh.build_incidence(), 1);
  vk_aligned_test_fail_allocation(0);
  ASSERT_EQ(mesh.build_incidence(), 0);
  ASSERT_EQ(mesh.build_incidence(), 0);  // a second build replaces the first
}

}  // namespace
}  // namespace pelkor_test
