// The Laplacian fairing of the triangle mesh: the points the triangle
// surface added itself (extra points, refinement midpoints) move to a fair
// position before the flattening, by one dense solve of umbrella equations
// with inverse-length weights, harmonic or biharmonic by the boundary.
#ifndef PELKOR_LAPLACIAN_FAIRING_H
#define PELKOR_LAPLACIAN_FAIRING_H

#include <cstdint>

#include "base/aligned_storage.h"
#include "bspline/vector_math.h"

class VS_CURVE_CST_PARA_c;
class VS_VSURF_INIT_PARA_c;
struct VS_CURVE_SAMPLE_LIST_s;
struct VS_CURVE_SAMPLE_TABLE_s;
struct VS_MESH_s;
struct VS_TOPOLOGY_EDGE_s;
struct VS_TOPOLOGY_POINT_s;

// Free indices of the mesh points below 0 (kept in their incident field
// while the fairing runs).
constexpr std::int32_t VS_FAIRING_FIXED = -1;
constexpr std::int32_t VS_FAIRING_TREATED = -2;  // a fixed point that spread its umbrella

// Most ghost points closing the fan of one boundary point.
constexpr int VS_FAIRING_MAX_GHOSTS = 10;

// One free entry of an umbrella: the free point, its index and
// coefficient, and the inverse length of the edge that reaches it (0 for
// the centre itself).
struct VS_UMBRELLA_ENTRY_s {
  VS_TOPOLOGY_POINT_s* point = nullptr;
  std::int32_t index = 0;
  double coefficient = 0.0;
  double w = 0.0;
};

// The umbrella U(P) = weight(P) sum_j w_j X_j - P of one point: its free
// entries and its known side (fixed points, ghosts, the border term).
struct VS_UMBRELLA_s {
  std::int32_t count = 0;
  VS_UMBRELLA_ENTRY_s* entries = nullptr;  // the fairing's scratch
  VK_VEC3_s known{0.0, 0.0, 0.0};
};

// One point's fan: the edges at it, walk by walk, in order around it.
struct VS_FAN_s {
  std::int32_t count = 0;
  VS_TOPOLOGY_EDGE_s** edges = nullptr;  // the fairing's scratch
  bool open = false;                     // a walk reached the mesh border
};

class VS_LAPLACIAN_FAIRING_c {
 public:
  explicit VS_LAPLACIAN_FAIRING_c(VS_VSURF_INIT_PARA_c* init_para);
  VS_LAPLACIAN_FAIRING_c(const VS_LAPLACIAN_FAIRING_c&) = delete;
  VS_LAPLACIAN_FAIRING_c& operator=(const VS_LAPLACIAN_FAIRING_c&) = delete;
  virtual ~VS_LAPLACIAN_FAIRING_c();

  // Fairs the points after the mesh's base points: 0 (also when there are
  // none), VK_STATUS_NO_MEMORY, VK_STATUS_SOLVE_FAILED (a singular system or
  // a coordinate that is not finite, the mesh then unchanged) or the status
  // of a boundary curve's normal or position.  The table's chains name the
  // boundary curves; without an owner they are not read.
  int run(const VS_CURVE_SAMPLE_TABLE_s& table, VS_MESH_s* mesh);

  // Steps of run, in its order.
  // Base points fixed, every later point with a triangle the next free
  // index, weights unset (-1); n and m set.  False when nothing is free.
  bool number_free_points(VS_MESH_s* mesh);
  // The system, the pivots and the fan scratch for n and m, zeroed, in the
  // arrays of the last run where they have room: 0 or VK_STATUS_NO_MEMORY.
  int allocate();
  // Steps A to C into matrix and rhs: 0 or an evaluation status.
  int assemble(const VS_CURVE_SAMPLE_TABLE_s& table, VS_MESH_s* mesh);
  // LU with partial pivoting; the rows are stored as columns, so the
  // transposed solve.  0 or VK_STATUS_SOLVE_FAILED.
  int solve();
  // The solved coordinates into the free points: VK_STATUS_SOLVE_FAILED,
  // nothing written, when one is not finite.
  int write_back(VS_MESH_s* mesh);

  // The edges around p and whether a walk met the border.
  void collect_fan(const VS_TOPOLOGY_POINT_s* p, VS_FAN_s* fan) const;
  // U(p) over its fan with the given weight; ghosts are not part of it,
  // and an open fan adds the border term.
  void form_umbrella(VS_TOPOLOGY_POINT_s* p, const VS_FAN_s& fan, double weight,
                     VS_UMBRELLA_s* u) const;
  // Step C: U(p) spread into the rows of its free entries.
  void spread(const VS_TOPOLOGY_POINT_s* p, const VS_UMBRELLA_s& u);
  // Adds factor x the coefficients of u to row k; its right-hand sides
  // lose factor x the known side.
  void add_to_row(std::int32_t k, double factor, const VS_UMBRELLA_s& u);
  // Step A.1 along one chain: each run of samples linked to one mesh point
  // treated once, at the parameter of its first sample.
  int treat_normal_boundary(const VS_CURVE_SAMPLE_LIST_s& chain, VS_CURVE_CST_PARA_c* cst,
                            VS_MESH_s* mesh);
  // Step A.1 for one mesh point of a boundary curve with a normal, at curve
  // parameter t with its neighbours along the curve (either may be null).
  // 0 or the status of the curve's evaluation.
  int treat_normal_boundary_point(VS_TOPOLOGY_POINT_s* p, double t,
                                  const VS_TOPOLOGY_POINT_s* previous,
                                  const VS_TOPOLOGY_POINT_s* next, VS_CURVE_CST_PARA_c* cst);

  VS_VSURF_INIT_PARA_c* owner;  // not owned
  std::int32_t n = 0;           // free points
  std::int32_t ld = 0;          // n padded for doubles
  std::int32_t m = 0;           // most triangles at one point
  VK_ALIGNED_ARRAY_t<double> matrix;  // n x ld, equation k in column k
  VK_ALIGNED_ARRAY_t<double> rhs;     // 3 x ld: x, y, z
  VK_ALIGNED_ARRAY_t<VS_TOPOLOGY_EDGE_s*> fan;  // 2 x m
  VK_ALIGNED_ARRAY_t<int> pivots;               // n
  VK_ALIGNED_ARRAY_t<VS_UMBRELLA_ENTRY_s> umbrella;  // 2 x m + 1
  // Elements each array holds.
  std::int64_t matrix_room = 0;
  std::int64_t rhs_room = 0;
  std::int64_t fan_room = 0;
  std::int64_t pivots_room = 0;
  std::int64_t umbrella_room = 0;
  // Fixed points that spread their umbrella in step A.
  std::int32_t treated = 0;
  // Ghost points placed in step A.
  std::int32_t ghost_points = 0;
};

// The ghost points of a boundary point p whose boundary arrives along unit
// a and leaves along unit b, for the unit target normal n: c of them
// (at most VS_FAIRING_MAX_GHOSTS) on the arc of radius d around p in the
// tangent plane that spans the turning angle outside the boundary.  Their
// count, 0 when a + b gives no direction across the boundary.
int vs_place_ghost_points(const VK_VEC3_s& p, const VK_VEC3_s& a, const VK_VEC3_s& b,
                          const VK_VEC3_s& n, double d, int c, VK_VEC3_s* ghosts);

#endif
