// The flattening of the faired triangle mesh into the parameter plane: a
// conformal (cotangent) energy with two pinned border points, solved as one
// sparse symmetric positive definite system through the kit, then turned
// square to its boundary and scaled to a uv box of area 92.
#ifndef PELKOR_MESH_FLATTENING_H
#define PELKOR_MESH_FLATTENING_H

#include <cstdint>

#include "base/aligned_storage.h"
#include "bspline/vector_math.h"
#include "initialisation/uv_frames.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"

class VS_VSURF_INIT_PARA_c;
struct VS_CURVE_SAMPLE_TABLE_s;
struct VS_MESH_s;
struct VS_PLANE_FIT_s;
struct VS_TOPOLOGY_POINT_s;

// Most temporary points one flattening hands out.
constexpr int VS_FLATTEN_TEMPORARY_POINTS = 20;

// Kept by its surface between fills, so that a run works in the arrays of
// the last one where they have room, and in the kit's handle of the last
// solve (a mesh of the same pattern keeps its analysis); the handle is
// released after a failed solve and by the destructor.
class VS_FLATTEN_TRIANGLES_c {
 public:
  // owner may be null: no direction weights and no temporary points then.
  explicit VS_FLATTEN_TRIANGLES_c(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}
  VS_FLATTEN_TRIANGLES_c(const VS_FLATTEN_TRIANGLES_c&) = delete;
  VS_FLATTEN_TRIANGLES_c& operator=(const VS_FLATTEN_TRIANGLES_c&) = delete;
  virtual ~VS_FLATTEN_TRIANGLES_c();

  // Flattens the mesh: every mesh point's uv into uv_points, and into the
  // source record of every point that has one.  table (may be null) gives
  // the chains of the direction weights; temporary (room for
  // VS_FLATTEN_TEMPORARY_POINTS records, weight preset by the caller)
  // receives *count temporary points near the centre.  0,
  // VK_STATUS_NO_MEMORY, VK_STATUS_SOLVE_FAILED (a triangle too thin for
  // cotangents, or a failed solve), VK_STATUS_GEOMETRY_FAILED (no two
  // distinct pins) or VK_STATUS_NOT_AVAILABLE (no frame, or a uv box below
  // 1e-9).
  int run(const VS_PLANE_FIT_s& fit, const VS_CURVE_SAMPLE_TABLE_s* table, VS_MESH_s* mesh,
          int* count, VK_PT_POSITION_s* temporary);

  // Steps of the run, in order.
  // The plane coordinates of every border point into its record, which
  // goes to the extremes; two of them pinned.
  int pin_border_points(const VS_PLANE_FIT_s& fit);
  // Free indices in point order for the points with a triangle, and the
  // arrays of the system.
  int number_and_allocate();
  // The upper triangle: all u rows, then all v rows.
  int assemble();
  // One factor-and-solve through the kit; the solved uv into the records.
  int solve();
  // The mean uv of the base points (both pins added, over the base count).
  VK_VEC2_s centre() const;
  // The rows of the frame: the hull's minimum-area frame, else the
  // principal axes.  VK_STATUS_NOT_AVAILABLE when neither is had.
  int find_frame(VK_MAT2_s* frame);
  int hull_frame(VK_MAT2_s* frame);
  int principal_axes_frame(VK_MAT2_s* frame) const;
  // The weighted uv directions of the steps where a boundary curve bends
  // across itself, into weights; *weight_count receives their number.
  int direction_weights(int* weight_count);
  // Every uv := scale x (frame x uv), scale giving the base points' uv box
  // area 92; source records written.  VK_STATUS_NOT_AVAILABLE for a box
  // below 1e-9.
  int apply_frame(const VK_MAT2_s& frame, double* scale);
  // The temporary points: the mesh's normal_level points after the base
  // points nearest to c in the solved uv, nearest first, uv in the
  // solved frame.  Returns their number.
  int nearest_extra_points(const VK_VEC2_s& c, VK_PT_POSITION_s* temporary) const;

  VS_VSURF_INIT_PARA_c* owner;  // not owning
  VS_MESH_s* mesh = nullptr;    // not owning, during run
  const VS_CURVE_SAMPLE_TABLE_s* samples = nullptr;  // not owning, during run

  // One record per mesh point, in point order.
  VK_ALIGNED_ARRAY_t<VS_UV_PIN_POINT_s> uv_points;
  std::int64_t point_count = 0;

  // The system: 2n rows, the upper triangle in 1-based compressed rows.
  std::int32_t n = 0;
  std::int64_t capacity = 0;
  VK_ALIGNED_ARRAY_t<double> values;
  VK_ALIGNED_ARRAY_t<int> columns;
  VK_ALIGNED_ARRAY_t<int> row_starts;
  VK_ALIGNED_ARRAY_t<double> rhs;
  VK_ALIGNED_ARRAY_t<double> solution;
  VK_VEC2_s pin{0.0, 0.0};  // the second pin's uv; the first sits at (0, 0)
  VK_KIT_SPARSE_s handle;

  // Scratch of the assembly (a fan's free points and their terms) and of
  // the hull frame (the border points and the hull).
  VK_ALIGNED_ARRAY_t<VS_TOPOLOGY_POINT_s*> locals;
  VK_ALIGNED_ARRAY_t<double> u_terms;
  VK_ALIGNED_ARRAY_t<double> v_terms;
  VK_ALIGNED_ARRAY_t<VK_VEC2_s> border;
  VK_ALIGNED_ARRAY_t<VS_UV_POLYLINE_POINT_s> hull;
  VK_ALIGNED_ARRAY_t<VS_UV_DIRECTION_WEIGHT_s> weights;

  // Elements each array holds.
  std::int64_t uv_room = 0;
  std::int64_t values_room = 0;
  std::int64_t columns_room = 0;
  std::int64_t row_starts_room = 0;
  std::int64_t rhs_room = 0;
  std::int64_t solution_room = 0;
  std::int64_t locals_room = 0;
  std::int64_t u_terms_room = 0;
  std::int64_t v_terms_room = 0;
  std::int64_t border_room = 0;
  std::int64_t hull_room = 0;
  std::int64_t weights_room = 0;
};

#endif
