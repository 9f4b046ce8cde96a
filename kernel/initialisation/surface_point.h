// A distinct point of the triangle surface that the initial parameterisation
// builds from the sampled constraints.  Samples and point constraints link
// to it; after the flattening it carries the point's uv.
#ifndef PELKOR_SURFACE_POINT_H
#define PELKOR_SURFACE_POINT_H

#include <cstdint>

#include "bspline/vector_math.h"

// Point type codes.
constexpr std::int32_t VS_POINT_INNER = 100;  // every sampled point when created
constexpr std::int32_t VS_POINT_EXTRA = 101;  // a point the build adds itself

struct VS_SURF_POINT_s {
  const double* coordinates = nullptr;  // three doubles, not owned
  // Nonzero once the point made it into the mesh (found); then its 1-based
  // mesh point index.
  std::int32_t state = 0;
  std::int32_t type = VS_POINT_INNER;
  // Sum of the oriented normals of the triangles around the point.  After
  // the flattening its first two words hold the point's uv; the first word
  // also serves the outer-boundary tracing as a link.
  double normal_sum[3] = {0.0, 0.0, 0.0};
};

inline VK_VEC3_s vs_point_xyz(const VS_SURF_POINT_s& p) {
  return VK_VEC3_s{p.coordinates[0], p.coordinates[1], p.coordinates[2]};
}

#endif
