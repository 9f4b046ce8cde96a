// Triangle surface records built by hand for tests and benchmarks of the
// triangle mesh: point records with their coordinates, the edge map,
// candidate triangles with keys, edges and normals, and the list that
// picks them, plus two shapes (a planar grid with its border on a loop,
// and separate equilateral triangles).
#ifndef PELKOR_TESTS_TRIANGLE_SURFACE_RECORDS_H
#define PELKOR_TESTS_TRIANGLE_SURFACE_RECORDS_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "bspline/vector_math.h"
#include "initialisation/surface_point.h"
#include "initialisation/triangle_list.h"
#include "initialisation/triangle_surface.h"

namespace pelkor_test {

class TriangleSurfaceRecords {
 public:
  // The point records live in one array, so key order is index order.
  explicit TriangleSurfaceRecords(const std::vector<VK_VEC3_s>& xyz)
      : coordinates(3 * xyz.size()), points(xyz.size()) {
    for (std::size_t i = 0; i < xyz.size(); ++i) {
      coordinates[3 * i] = xyz[i].x;
      coordinates[3 * i + 1] = xyz[i].y;
      coordinates[3 * i + 2] = xyz[i].z;
      points[i].coordinates = &coordinates[3 * i];
    }
    triangles.reserve(4 * xyz.size() + 8);
  }

  VK_VEC3_s at(std::size_t i) const {
    return VK_VEC3_s{coordinates[3 * i], coordinates[3 * i + 1], coordinates[3 * i + 2]};
  }

  VS_EDGE_Data_s* edge(std::size_t i, std::size_t j) { return &edges.find(key(i, j))->second; }

  // The candidate on points i, j, k (any order), with its three edges.
  VS_TRI_s* add_triangle(std::size_t i, std::size_t j, std::size_t k) {
    std::size_t v[3] = {i, j, k};
    std::sort(v, v + 3);
    VS_TRI_s t;
    const std::size_t slots[3][2] = {{v[0], v[1]}, {v[0], v[2]}, {v[1], v[2]}};
    for (int s = 0; s < 3; ++s) {
      auto it = edges.try_emplace(key(slots[s][0], slots[s][1])).first;
      it->second.length = vk_distance3(at(slots[s][0]), at(slots[s][1]));
      t.keys[s] = &it->first;
      t.edges[s] = &it->second;
    }
    t.edge_count = 3;
    VK_VEC3_s ba, cb;
    vk_sub3(at(v[1]), at(v[0]), &ba);
    vk_sub3(at(v[2]), at(v[1]), &cb);
    vk_cross3(ba, cb, &t.normal);
    vk_normalize_3d(&t.normal);
    triangles.push_back(t);
    return &triangles.back();
  }

  // Appends the triangle to the list with the orientation whose normal
  // points to +z.
  void select_upwards(VS_TRI_s* t) { list.append(t, t->normal.z > 0.0 ? 1 : 0); }

  // What the caller clears before a write.
  void clear_marks() {
    for (VS_SURF_POINT_s& p : points) p.state = 0;
    for (auto& entry : edges) entry.second.selected = 0;
  }

  std::vector<double> coordinates;
  std::vector<VS_SURF_POINT_s> points;
  // Grown edge by edge: a map keeps keys and data in place.
  std::map<VS_EDGE_KEY_s, VS_EDGE_Data_s, VS_EDGE_KEY_LESS_s> edges;
  std::vector<VS_TRI_s> triangles;  // reserved: the list keeps their addresses
  SurfaceTriangleList list;

 private:
  VS_EDGE_KEY_s key(std::size_t i, std::size_t j) {
    if (j < i) std::swap(i, j);
    return VS_EDGE_KEY_s{&points[i], &points[j]};
  }
};

inline std::vector<VK_VEC3_s> grid_points(int nx, int ny) {
  std::vector<VK_VEC3_s> xyz;
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) xyz.push_back(VK_VEC3_s{1.0 * x, 1.0 * y, 0.0});
  return xyz;
}

// A planar grid of nx x ny unit-spaced points, each cell cut along its
// rising diagonal, every triangle facing +z and the outer edges on a
// boundary loop; the list is reserved for exactly its triangles.
struct GridSurface : TriangleSurfaceRecords {
  GridSurface(int nx, int ny) : TriangleSurfaceRecords(grid_points(nx, ny)) {
    list.reserve(2 * (nx - 1) * (ny - 1));
    auto id = [nx](int x, int y) { return static_cast<std::size_t>(y * nx + x); };
    for (int y = 0; y + 1 < ny; ++y) {
      for (int x = 0; x + 1 < nx; ++x) {
        select_upwards(add_triangle(id(x, y), id(x + 1, y), id(x + 1, y + 1)));
        select_upwards(add_triangle(id(x, y), id(x + 1, y + 1), id(x, y + 1)));
      }
    }
    for (int x = 0; x + 1 < nx; ++x) {
      loop.push_back(edge(id(x, 0), id(x + 1, 0)));
      loop.push_back(edge(id(x, ny - 1), id(x + 1, ny - 1)));
    }
    for (int y = 0; y + 1 < ny; ++y) {
      loop.push_back(edge(id(0, y), id(0, y + 1)));
      loop.push_back(edge(id(nx - 1, y), id(nx - 1, y + 1)));
    }
    for (VS_EDGE_Data_s* e : loop) e->state = VS_EDGE_BOUNDARY;
  }
  std::vector<VS_EDGE_Data_s*> loop;
};

inline std::vector<VK_VEC3_s> separate_triangle_points(int n, double side) {
  std::vector<VK_VEC3_s> xyz;
  for (int i = 0; i < n; ++i) {
    const double x = 4.0 * side * i;
    xyz.push_back(VK_VEC3_s{x, 0.0, 0.0});
    xyz.push_back(VK_VEC3_s{x + side, 0.0, 0.0});
    xyz.push_back(VK_VEC3_s{x + 0.5 * side, 0.5 * std::sqrt(3.0) * side, 0.0});
  }
  return xyz;
}

// n equilateral triangles of the given side, apart from each other: every
// edge is a border edge off any loop.
struct SeparateTriangles : TriangleSurfaceRecords {
  SeparateTriangles(int n, double side)
      : TriangleSurfaceRecords(separate_triangle_points(n, side)) {
    list.reserve(n);
    for (int i = 0; i < n; ++i) select_upwards(add_triangle(3 * i, 3 * i + 1, 3 * i + 2));
  }
};

}  // namespace pelkor_test

#endif
