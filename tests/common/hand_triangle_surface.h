// Triangle surfaces built by hand for the extraction's tests: explicit
// points with their types, candidate triangles, edge states and boundary
// loops, without sampling or TetGen.  The surface's measures are taken as
// a build takes them.
#ifndef PELKOR_TESTS_HAND_TRIANGLE_SURFACE_H
#define PELKOR_TESTS_HAND_TRIANGLE_SURFACE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "initialisation/triangle_surface.h"
#include "pelkor/pelkor_kernel.h"

namespace pelkor_test {

struct HandPoint {
  double x, y, z;
  std::int32_t type = VS_POINT_INNER;
};

// One loop point: its point, whether the loop edge to the next point
// exists, and the normal the curve prescribes there (has_normal 0: none).
struct HandLoopEntry {
  std::int32_t point;
  bool edge_to_next = true;
  std::int32_t has_normal = 0;
  VK_VEC3_s normal{0.0, 0.0, 0.0};
};

class HandTriangleSurface {
 public:
  // owner: a kind-3 surface (its spread, normally 1, scales the measures).
  HandTriangleSurface(VS_VSURF_INIT_PARA_c* owner, const std::vector<HandPoint>& points)
      : surface(owner) {
    EXPECT_EQ(surface.reserve_points(static_cast<std::int64_t>(points.size()) + 6), VK_STATUS_OK);
    surface.duplicate_tolerance = 0.0;
    for (const HandPoint& p : points) {
      VS_SURF_POINT_s* record = surface.add_point(VK_VEC3_s{p.x, p.y, p.z});
      record->type = p.type;
    }
    EXPECT_EQ(surface.point_count, static_cast<std::int64_t>(points.size()));
  }

  // The candidates on these point triples (any order within a triple), in
  // this order; then the measures.
  void triangles(std::vector<std::array<std::int32_t, 3>> vertices) {
    for (auto& v : vertices) std::sort(v.begin(), v.end());
    ASSERT_EQ(surface.set_candidates(vertices), VK_STATUS_OK);
    surface.measure_edges();
    surface.measure_triangles();
  }

  VS_EDGE_Data_s* edge(std::int32_t i, std::int32_t j) {
    if (j < i) std::swap(i, j);
    auto found = surface.edges.find(VS_EDGE_KEY_s{&surface.points[i], &surface.points[j]});
    EXPECT_NE(found, surface.edges.end()) << i << "-" << j;
    return found == surface.edges.end() ? nullptr : &found->second;
  }
  const VS_EDGE_KEY_s* key(std::int32_t i, std::int32_t j) {
    if (j < i) std::swap(i, j);
    auto found = surface.edges.find(VS_EDGE_KEY_s{&surface.points[i], &surface.points[j]});
    return found == surface.edges.end() ? nullptr : &found->first;
  }
  VS_TRI_s* triangle(std::int64_t i) { return &surface.triangles[i]; }
  VS_SURF_POINT_s* point(std::int32_t i) { return &surface.points[i]; }

  // A loop through the entries in order; the edges to the next entry (and
  // from the last to the first when closed) become boundary edges.  Point
  // types are left as given.
  void loop(const std::vector<HandLoopEntry>& entries, bool closed, bool normal_flag = false) {
    VS_BDR_LOOP_s loop;
    loop.closed = closed ? 1 : 0;
    loop.normal = normal_flag ? 1 : 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const HandLoopEntry& h = entries[i];
      VS_BDR_LOOP_ENTRY_s e;
      e.point = point(h.point);
      e.has_normal = h.has_normal;
      e.normal = h.normal;
      const bool last = i + 1 == entries.size();
      if (h.edge_to_next && (!last || closed)) {
        const std::int32_t next = entries[last ? 0 : i + 1].point;
        e.edge_key = key(h.point, next);
        e.edge = edge(h.point, next);
        if (e.edge != nullptr) e.edge->state = VS_EDGE_BOUNDARY;
      }
      loop.entries.push_back(e);
    }
    loops.loops.push_back(loop);
    loops.count = static_cast<std::int64_t>(loops.loops.size());
  }

  // Every edge off the boundary whose ends are both lone boundary points
  // becomes a lone edge, as a build marks them.
  void mark_lone_edges() { surface.mark_lone_edges(); }

  // The state a run must leave: point states, selected counts and in-list
  // marks at 0.
  ::testing::AssertionResult cleared() const {
    for (std::int64_t i = 0; i < surface.point_count; ++i)
      if (surface.points[i].state != 0)
        return ::testing::AssertionFailure() << "point " << i << " state " << surface.points[i].state;
    for (const auto& e : surface.edges)
      if (e.second.selected != 0) return ::testing::AssertionFailure() << "edge selected";
    for (const VS_TRI_s& t : surface.triangles)
      if (t.in_list != 0) return ::testing::AssertionFailure() << "triangle marked";
    return ::testing::AssertionSuccess();
  }

  VS_TRIANGLE_SURF_c surface;
  VS_BDR_LOOPS_s loops;
};

}  // namespace pelkor_test

#endif
