// Meshes for tests and benchmarks of the Laplacian fairing: a lifted grid
// whose chosen points are extra points of the triangle surface, written
// into a mesh after the base points, so the fairing frees them.
#ifndef PELKOR_TESTS_FAIRING_MESHES_H
#define PELKOR_TESTS_FAIRING_MESHES_H

#include <cstdint>
#include <functional>

#include "initialisation/triangle_mesh.h"
#include "triangle_surface_records.h"

namespace pelkor_test {

// A grid of nx x ny points, lifted by lift(x, y), whose points chosen by
// is_extra become extra points of the surface (written after the base
// points and free in the fairing), moved by shift before the write.
struct FairingGrid {
  using Lift = std::function<double(double, double)>;
  using Pick = std::function<bool(int, int)>;

  FairingGrid(int nx_, int ny_, const Pick& is_extra, const Lift& lift = nullptr,
              const VK_VEC3_s& shift = VK_VEC3_s{0.0, 0.0, 0.0})
      : nx(nx_), ny(ny_), surface(nx_, ny_) {
    std::int64_t extra = 0;
    for (int y = 0; y < ny; ++y) {
      for (int x = 0; x < nx; ++x) {
        double* xyz = &surface.coordinates[3 * id(x, y)];
        if (lift) xyz[2] = lift(xyz[0], xyz[1]);
        if (!is_extra(x, y)) continue;
        surface.points[id(x, y)].type = VS_POINT_EXTRA;
        xyz[0] += shift.x;
        xyz[1] += shift.y;
        xyz[2] += shift.z;
        ++extra;
      }
    }
    for (auto& entry : surface.edges)
      entry.second.length =
          vk_distance3(vs_point_xyz(*entry.first.a), vs_point_xyz(*entry.first.b));
    extra_count = extra;
    written = write();
  }

  // The list written again from the records, as the fairing found it.
  bool write() {
    surface.clear_marks();
    return mesh.reset_and_write(surface.list, static_cast<std::int64_t>(surface.points.size()),
                                extra_count);
  }

  std::size_t id(int x, int y) const { return static_cast<std::size_t>(y * nx + x); }
  VS_TOPOLOGY_POINT_s& point(int x, int y) {
    return mesh.points[surface.points[id(x, y)].state - 1];
  }

  int nx, ny;
  std::int64_t extra_count = 0;
  bool written = false;
  GridSurface surface;
  VS_MESH_s mesh{nullptr};
};

// The points off the grid's border.
inline bool inner(int x, int y, int nx, int ny) {
  return x > 0 && y > 0 && x + 1 < nx && y + 1 < ny;
}

inline double saddle(double x, double y) { return (x * x - y * y) / 20.0; }

}  // namespace pelkor_test

#endif
