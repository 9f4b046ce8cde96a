// The triangle mesh the flattening works on: points, edges and triangles
// with full adjacency, written from a triangle list of the triangle
// surface, refined on small meshes by splitting long edges with
// Delaunay-style flips, and read by the fairing, the flattening and the
// outer boundary loop.  The flattening keeps one with its surface and
// rewinds it for every fill.
#ifndef PELKOR_TRIANGLE_MESH_H
#define PELKOR_TRIANGLE_MESH_H

#include <cstdint>

#include "base/aligned_storage.h"
#include "base/dynamic_array.h"
#include "bspline/vector_math.h"

class VS_VSURF_INIT_PARA_c;
class SurfaceTriangleList;
struct VS_EDGE_Data_s;
struct VS_SURF_POINT_s;
struct VS_TOPOLOGY_TRIANGLE_s;

struct VS_TOPOLOGY_POINT_s {
  const double* coordinates = nullptr;  // three doubles, not owned
  VS_SURF_POINT_s* source = nullptr;    // null for extra points and midpoints
  std::int32_t fill = 0;                // entries of the incidence list filled
  std::int32_t incident = 0;            // incident triangles
  std::int32_t work = 0;
  VS_TOPOLOGY_TRIANGLE_s** incidence = nullptr;  // into the mesh's incidence array
  double work_double = -1.0;
  std::int32_t border_edges = 0;  // edges with a single triangle at the point
};

struct VS_TOPOLOGY_EDGE_s {
  VS_TOPOLOGY_POINT_s* start = nullptr;
  VS_TOPOLOGY_POINT_s* end = nullptr;
  std::int32_t boundary = 0;  // on a boundary loop of the triangle surface
  double length = 0.0;
  VS_TOPOLOGY_TRIANGLE_s* first = nullptr;
  VS_TOPOLOGY_TRIANGLE_s* second = nullptr;  // null on the mesh border
};

// One edge of a triangle's cycle; direction 1 runs from the edge's start to
// its end.
struct VS_TOPOLOGY_CYCLE_s {
  VS_TOPOLOGY_EDGE_s* edge = nullptr;
  std::int32_t direction = 1;
};

struct VS_TOPOLOGY_TRIANGLE_s {
  // The vertex the cycle leaves edge i from, and the one it reaches.
  VS_TOPOLOGY_POINT_s* from(int i) const {
    return cycle[i].direction != 0 ? cycle[i].edge->start : cycle[i].edge->end;
  }
  VS_TOPOLOGY_POINT_s* to(int i) const {
    return cycle[i].direction != 0 ? cycle[i].edge->end : cycle[i].edge->start;
  }

  // The cotangent of the angle opposite each cycle edge, from the edge
  // lengths through the inradius.  False, the cotangents then meaningless,
  // for a triangle too thin to have them: its inradius or some s - a_i not
  // above 1e-12 s, s the half perimeter.
  bool compute_cotangents();

  VS_TOPOLOGY_CYCLE_s cycle[3];
  VK_VEC3_s normal{0.0, 0.0, 0.0};  // unit, oriented with the cycle
  double cotangents[3] = {0.0, 0.0, 0.0};  // of the angle opposite cycle edge i
};

// Points the inline pool holds: extra points and refinement midpoints.
constexpr int VS_MESH_POOL_POINTS = 230;

struct VS_MESH_s {
  explicit VS_MESH_s(VS_VSURF_INIT_PARA_c* owner);
  VS_MESH_s(const VS_MESH_s&) = delete;
  VS_MESH_s& operator=(const VS_MESH_s&) = delete;
  virtual ~VS_MESH_s();

  // Room for a list of n triangles over a surface of a points, with space
  // for the refinement of small meshes; every count 0.  False when an
  // allocation fails.
  bool reserve_for(std::int64_t n, std::int64_t a);
  // Writes the list: point count a of the triangle surface including its
  // extra_count extra points.  The surface points' states and edges'
  // selected counts receive their 1-based mesh indices.  False on a failed
  // reservation or append.
  bool write_list(const SurfaceTriangleList& list, std::int64_t a, std::int64_t extra_count);
  // The same after rewind.
  bool reset_and_write(const SurfaceTriangleList& list, std::int64_t a, std::int64_t extra_count);
  // Back to the state of a new mesh of this owner (no entries, no
  // capacity, the pool and the normal fields reset), keeping every block
  // for the next list.
  void rewind();
  // The mesh edge of a surface edge, made when it has none yet; triangle
  // becomes its first or second triangle.  Null when an append fails.
  VS_TOPOLOGY_EDGE_s* mesh_edge_of(VS_EDGE_Data_s* edge, VS_SURF_POINT_s* key_a,
                                   VS_SURF_POINT_s* key_b, VS_TOPOLOGY_TRIANGLE_s* triangle);
  // The mesh point of a surface point, made once.  Null when an append
  // fails.
  VS_TOPOLOGY_POINT_s* mesh_point_of(VS_SURF_POINT_s* point);
  // Each base point's 1-based index back into its source point's state.
  void restore_point_links();

  // Splits long edges and flips where needed; h is the spread.  Meshes of
  // more than 260 triangles are left alone.  Always true.
  bool refine(double h);
  // Room for one more point, three edges, two triangles and one pool point.
  bool can_split() const;
  // Splits edge e at its midpoint unless an opposite vertex lies within
  // sqrt(t) of it (a skip counts as success); false without room.
  bool split_edge(VS_TOPOLOGY_EDGE_s* e, double t);
  // Longer edges evened out after the refinement passes.
  void equalise_edges(double h);

  // 0, or VK_STATUS_NO_MEMORY when the incidence array cannot be had.
  int build_incidence();
  // Edge lengths and border edge counts from the points, then every
  // triangle's cotangents: false when some triangle is too thin for them.
  bool prepare_for_flattening();
  void invert_edge_lengths();
  void get_points(std::int64_t* base, std::int64_t* total, VS_TOPOLOGY_POINT_s** array);
  void get_edges(std::int64_t* count, VS_TOPOLOGY_EDGE_s** array);

  VS_VSURF_INIT_PARA_c* owner;
  VK_Dynamic_Max_Size_Array_t<VS_TOPOLOGY_TRIANGLE_s> triangles;
  VK_Dynamic_Max_Size_Array_t<VS_TOPOLOGY_EDGE_s> edges;
  std::uint32_t base_point_count = 0;
  VK_Dynamic_Max_Size_Array_t<VS_TOPOLOGY_POINT_s> points;
  VK_ALIGNED_ARRAY_t<VS_TOPOLOGY_TRIANGLE_s*> incidence;
  std::int64_t incidence_room = 0;
  double pool[3 * VS_MESH_POOL_POINTS];
  double* pool_cursor = pool;
  double normal_agreement = 1.0;
  std::int32_t normal_class = 0;
  std::int32_t normal_level = 0;

  // While writing: the next slot of an extra point.
  std::int64_t next_extra_slot = 0;
};

// Flips interior edge e to join its two opposite vertices when the sphere
// on e as diameter holds both (or one, with mixed set, when the in-circle
// test agrees).  True when it flipped.
bool vs_flip_if_needed(int mixed, VS_TOPOLOGY_EDGE_s* e);

#endif
