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
#include <vector>

#include "base/work_buffer.h"
#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"

class VS_VSURF_INIT_PARA_c;
struct VS_CHAIN_LINK_s;
struct VS_CURVE_SAMPLE_TABLE_s;
struct VS_LINK_LIST_s;
struct VS_LINK_NODE_s;
struct VS_MESH_s;
struct VS_PLANE_FIT_s;
class VS_TRIANGLE_SURF_c;
struct VK_PT_POSITION_s;

// The two working buffers of the uv fits: the curve parameters of a
// chain's samples and their uv pairs.  Grown to a chain's sample count on
// demand.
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

// The buffers every uv fit of the initial parameterisation uses, kept
// between fills and freed at kernel stop.
extern VS_PARA_BUFFERS_s vs_para_buffers;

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
  // The steps of run on a rewound surface and mesh.
  int run_on(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit, const VK_VEC3_s* extra,
             const VS_LINK_LIST_s& first, VS_TRIANGLE_SURF_c* surface, VS_MESH_s* mesh);
  // Every constraint's uv from the flattened points its samples or its
  // targets are linked to: the first error.
  int set_uv_images(const VS_CURVE_SAMPLE_TABLE_s& table);
  // The count temporary points the flattening handed out, the first by the
  // mesh's normal class, strengthened for the roughest normals: the first
  // error.
  int add_temporary_points(const VS_MESH_s& mesh, int count, const VK_PT_POSITION_s* temporary);

  VS_VSURF_INIT_PARA_c* owner;  // not owning
};

// One side of the four-sided layout: the links from first up to stop (null
// for the end of the list), and the sum of their curves' 3-D lengths.
struct VS_QUAD_SIDE_s {
  const VS_LINK_NODE_s* first = nullptr;
  const VS_LINK_NODE_s* stop = nullptr;
  double length = 0.0;
};

// Maps a four-sided boundary onto a rectangle of area 99: two open loops
// facing each other, or one closed loop of four smooth sides.  Every curve
// takes a straight uv segment on its side, and the rectangle's rim becomes
// the outer boundary loop.
class VS_PARA_QUAD_SURF_c {
 public:
  explicit VS_PARA_QUAD_SURF_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

  // loops and closed as count_boundary_loops gives them for the first
  // linking.  0, VK_STATUS_NO_MEMORY, or VK_STATUS_NOT_FOUR_SIDED for any
  // other failure.
  int run(int loops, std::int32_t closed, const VS_LINK_LIST_s& first);

  // Two loops, neither closed, or one closed loop; and nothing but boundary
  // curve constraints on the surface.
  bool accepts(int loops, std::int32_t closed) const;
  // The side from start: it stops at a link whose joint with the one before
  // it is a corner (the joint at start itself is never tested), or after
  // the last link of a loop.  True when it stopped short of the end of the
  // list (end_required false) or exactly at it (end_required true).
  bool walk_side(const VS_LINK_NODE_s* start, bool end_required, VS_QUAD_SIDE_s* side) const;
  // Where a's loop-forward end meets b's loop-backward end: the points
  // within the position tolerance and the target tangents parallel or
  // antiparallel (squared cosine above 0.996), whatever their lengths.
  bool is_smooth_joint(const VS_CHAIN_LINK_s& a, const VS_CHAIN_LINK_s& b) const;
  // Whether two sides run the same way (*o 0) or against each other (*o 1),
  // from their ends and the points at 30% and 70% of their lengths, and
  // their mean distance *m that way.
  bool orient_sides(const VS_QUAD_SIDE_s& a, const VS_QUAD_SIDE_s& b, int* o, double* m) const;
  // The target point at arc length x along the side, each curve taken as
  // parametrised by arc length; false beyond the side.
  bool point_at_arc_length(const VS_QUAD_SIDE_s& side, double x, VK_VEC3_s* point) const;
  // Each curve of the side becomes the straight uv segment of its share of
  // the extent, at the constant other coordinate; the side runs from 0 to
  // extent, or back when reversed, along u, or along v.
  bool map_side(const VS_QUAD_SIDE_s& side, bool along_v, bool reversed, double extent,
                double constant) const;
  // The loop of two sides mapped with orientation o onto [0, W] x [0, H]:
  // side 1, a gap up at u = W, side 2 back, a gap down at u = 0.  0 or
  // VK_STATUS_NO_MEMORY.
  int loop_of_two_sides(const VS_QUAD_SIDE_s& side1, const VS_QUAD_SIDE_s& side2, int o,
                        double W, double H);
  // The loop of four sides in order, without gaps.  0 or VK_STATUS_NO_MEMORY.
  int loop_of_four_sides(const VS_QUAD_SIDE_s (&sides)[4]);

  VS_VSURF_INIT_PARA_c* owner;  // not owning

 private:
  int run_two_open_loops(const VS_LINK_LIST_s& first);
  int run_closed_loop(const VS_LINK_LIST_s& first);
  // The side's pieces in running order, or reversed with every along flag
  // inverted, appended to pieces.
  void append_pieces(const VS_QUAD_SIDE_s& side, bool reversed,
                     std::vector<VK_BOUNDARY_PIECE_s>* pieces) const;
  // The pieces become the surface's built boundary loop.
  int store_loop(const std::vector<VK_BOUNDARY_PIECE_s>& pieces);
};

// The rectangle of area 99 whose sides keep the ratio of a to b: false when
// either is below 1e-12 or b / a below 1e-9.
bool vk_rectangle_of_area_99(double a, double b, double* W, double* H);

#endif
