// The outer boundary loop of a self-parameterising surface: the boundary
// curves' uv images, run along or against their parameter, joined by
// straight gaps through point constraints and point-set points.  Built from
// the first linking when it is one closed loop, else traced along the
// border of the flattening's mesh, or decided when first asked; emitted in
// the orientation a caller asks for, to trim the solved surface with.
#ifndef PELKOR_OUTER_BOUNDARY_LOOP_H
#define PELKOR_OUTER_BOUNDARY_LOOP_H

#include <cstdint>
#include <vector>

#include "bspline/vector_math.h"
#include "pelkor/pelkor_kernel.h"

class VS_VSURF_INIT_PARA_c;
struct VS_LINK_LIST_s;
struct VS_MESH_s;

// Loop states.
constexpr std::int32_t VS_LOOP_NOT_BUILT = 0;
constexpr std::int32_t VS_LOOP_FAILED = 1;     // queries answer VK_STATUS_BOUNDARY_LOOP
constexpr std::int32_t VS_LOOP_UNDECIDED = 2;  // traced when first asked
constexpr std::int32_t VS_LOOP_BUILT = 3;

// One end of a gap: the constraint that owns it (by id), and which end of
// a curve (1 its t0 end, 0 its t1 end) or which point of a point set (its
// target).  Resolved to uv when the loop is emitted.
struct VS_GAP_END_s {
  std::int32_t cst_id = 0;
  std::int32_t t0_end = 0;
  VK_VEC3_s xyz{0.0, 0.0, 0.0};
};

struct VS_BOUNDARY_SEGMENT_s {
  std::int32_t cst_id = 0;  // 0 for a gap
  std::int32_t along = 1;
  VS_GAP_END_s start;  // gaps only
  VS_GAP_END_s end;
};

struct VS_BOUNDARY_LOOP_s {
  explicit VS_BOUNDARY_LOOP_s(VS_VSURF_INIT_PARA_c* surface) : owner(surface) {}

  // From the first linking: one closed loop as it is; otherwise traced on
  // the mesh when there is one, or left to be decided when asked
  // (decide_later).  0, VK_STATUS_NO_MEMORY or VK_STATUS_BOUNDARY_LOOP.
  int build(const VS_LINK_LIST_s& list, bool decide_later, VS_MESH_s* mesh);
  // The deferred tracing: state 3 with segments, else 1.
  int decide(int loops, const VS_LINK_LIST_s& list, VS_MESH_s* mesh);
  // The segments along the mesh border: 0, VK_STATUS_NO_MEMORY or
  // VK_STATUS_BOUNDARY_LOOP (no segments then).
  int trace(const VS_LINK_LIST_s& list, VS_MESH_s* mesh);
  // *ccw := 1 when the loop runs counter-clockwise in uv.
  int is_counter_clockwise(std::int32_t* ccw) const;
  // The pieces in the asked orientation: 1 counter-clockwise, 0 clockwise,
  // anything else the reverse of the loop's own.
  int emit(std::int32_t orientation, int* count, VK_BOUNDARY_PIECE_s** pieces);
  // The stored pieces of a four-sided surface (counter-clockwise when
  // stored), turned to the asked orientation: 1, or 0 for any other.
  int emit_four_sided(std::int32_t orientation, int* count, VK_BOUNDARY_PIECE_s** pieces);
  // A four-sided mapping's loop, stored as output pieces: 0 or
  // VK_STATUS_NO_MEMORY.
  int store_pieces(const VK_BOUNDARY_PIECE_s* array, int count);
  // No segments, no pieces, state 0.
  void reset();

  VS_VSURF_INIT_PARA_c* owner;
  std::int32_t state = VS_LOOP_NOT_BUILT;
  std::vector<VS_BOUNDARY_SEGMENT_s> segments;
  std::size_t segment_capacity = 0;
  std::vector<VK_BOUNDARY_PIECE_s> pieces;
  std::int32_t orientation = 1;

 private:
  // The uv of a gap end, false when it cannot be had.
  bool resolve(const VS_GAP_END_s& end, VK_VEC2_s* uv) const;
  // The uv where a curve segment starts.
  bool segment_start(const VS_BOUNDARY_SEGMENT_s& s, VK_VEC2_s* uv) const;
};

#endif
