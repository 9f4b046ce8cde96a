// The strategies that turn the sampled constraints of a self-parameterising
// surface into initial parameters: the projection onto the fitted plane,
// the flattening of a triangle surface spanned by the boundary, and the
// four-sided rectangle mapping.  Each holds only its surface and lives on
// the stack of the initial parameterisation, as do the working buffers of
// its uv fits.
#ifndef PELKOR_PARAMETERISATION_STRATEGIES_H
#define PELKOR_PARAMETERISATION_STRATEGIES_H

#include <cstddef>
#include <cstdint>

#include "base/work_buffer.h"
#include "bspline/vector_math.h"

class VS_VSURF_INIT_PARA_c;
struct VS_CURVE_SAMPLE_TABLE_s;
struct VS_LINK_LIST_s;
struct VS_MESH_s;
struct VS_PLANE_FIT_s;
struct VK_PT_POSITION_s;

// The two working buffers of the uv fits of a run: the curve parameters of
// a chain's samples and their uv pairs.  Grown to a chain's sample count on
// demand, freed with the run.
struct VS_PARA_BUFFERS_s {
  VS_PARA_BUFFERS_s() = default;
  VS_PARA_BUFFERS_s(const VS_PARA_BUFFERS_s&) = delete;
  VS_PARA_BUFFERS_s& operator=(const VS_PARA_BUFFERS_s&) = delete;
  ~VS_PARA_BUFFERS_s();

  // Room for n parameters and n uv pairs; false (both buffers empty) when
  // it cannot be made.
  bool reserve(std::size_t n);

  VK_WORK_BUFFER_s parameters;
  VK_WORK_BUFFER_s uv_pairs;
};

// Every constraint of the surface in list order takes its uv: curve
// constraints from the table's chains in turn, point constraints and point
// sets from their own targets (projected onto fit) or, with fit null, from
// the flattened points they are linked to.  buffers serve the projected
// curves' fits.  The first error; VK_STATUS_NOT_APPLICABLE when a curve
// constraint finds no chain.
int vs_set_constraint_uvs(VS_VSURF_INIT_PARA_c* owner, const VS_CURVE_SAMPLE_TABLE_s& table,
                          const VS_PLANE_FIT_s* fit, VS_PARA_BUFFERS_s* buffers);

// Every constraint takes its uv from the fitted plane; the uv box is then
// scaled to area 92.
class VS_PARA_SIM_PROJ_c {
 public:
  explicit VS_PARA_SIM_PROJ_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

  // Curve constraints take the table's chains in turn, point constraints
  // and point sets project their own targets, all in list order; then
  // scale_to_area.  The first error; VK_STATUS_NO_MEMORY for the buffers.
  int run(const VS_CURVE_SAMPLE_TABLE_s& table, const VS_PLANE_FIT_s& fit);
  // The whole parameter domain scaled alike in u and v so that the
  // constraints' uv box gets area 92: the box's error, or
  // VK_STATUS_GEOMETRY_FAILED for a box of no area.
  int scale_to_area();

  VS_VSURF_INIT_PARA_c* owner;  // not owning
};

// Spans the boundary with a triangle surface, fairs and flattens it and
// reads every constraint's uv off the flattened mesh.
class VS_PARA_FLATTENING_c {
 public:
  explicit VS_PARA_FLATTENING_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

  // The triangle surface's mesh around the fit's centroid (extra: null, or
  // the two points above a flat fit), the outer boundary loop traced on
  // it, refinement, fairing, flattening, set_uv_images, the temporary
  // points and the raised step scale.  The first error of a step;
  // VK_STATUS_NO_MEMORY when the refinement finds no room.
  int run(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit, const VK_VEC3_s* extra,
          const VS_LINK_LIST_s& first);
  // Every constraint's uv from the flattened points its samples or its
  // targets are linked to: the first error.
  int set_uv_images(const VS_CURVE_SAMPLE_TABLE_s& table);
  // The count temporary points the flattening handed out, the first by the
  // mesh's normal class, strengthened for the roughest normals: the first
  // error.
  int add_temporary_points(const VS_MESH_s& mesh, int count, const VK_PT_POSITION_s* temporary);

  VS_VSURF_INIT_PARA_c* owner;  // not owning
};

// Maps a four-sided boundary onto a rectangle of area 99.  Not built yet:
// it answers VK_STATUS_NOT_FOUR_SIDED.
class VS_PARA_QUAD_SURF_c {
 public:
  explicit VS_PARA_QUAD_SURF_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

  // loops and closed as count_boundary_loops gives them for the first
  // linking.
  int run(int loops, std::int32_t closed, const VS_LINK_LIST_s& first);

  VS_VSURF_INIT_PARA_c* owner;  // not owning
};

#endif
