// The self-parameterising surface (kind 3): an advanced surface whose
// constraints come without surface parameters.  Before its adaptive
// solution it computes an initial (u, v) parameterisation of every
// constraint: it samples the curves into chains, fits a plane, links the
// chains into boundary loops and checks their junctions, then projects,
// flattens or maps the constraints onto the parameter plane.
//
// Members by file: construction, options, creators, the sample table
// services and temporary points in init_para_surface.cpp; the solution,
// setting constraints aside and putting them back in init_para_solution.cpp;
// the tolerance flavour and the boundary checks in boundary_checks.cpp;
// chain linking in chain_linking.cpp; junction analysis and open-loop end
// conditions in junctions.cpp; the initial parameterisation in
// initial_parameterisation.cpp, its strategies in
// parameterisation_strategies.cpp (the projection), flattening_strategy.cpp
// and quad_mapping.cpp; the outer boundary loop in outer_boundary_loop.cpp.
#ifndef PELKOR_INIT_PARA_SURFACE_H
#define PELKOR_INIT_PARA_SURFACE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bspline/vector_math.h"
#include "initialisation/outer_boundary_loop.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf_plus.h"

struct VS_CURVE_SAMPLE_LIST_s;
struct VS_CURVE_SAMPLE_TABLE_s;
class VS_FLATTEN_TRIANGLES_c;
class VS_LAPLACIAN_FAIRING_c;
struct VS_MESH_s;
class VS_TRIANGLE_SURF_c;
struct VS_PLANE_FIT_s;
class VS_CURVE_CST_PARA_c;

// ---------------------------------------------------------------------------
// Chain linking
// ---------------------------------------------------------------------------

// Link kinds.
constexpr std::int32_t VS_LINK_UNDECIDED = 0;
// The chain's loop-forward end meets the next link's chain.
constexpr std::int32_t VS_LINK_JOINED = 1;
// The last link of an open loop.
constexpr std::int32_t VS_LINK_OPEN_END = 2;
// The last link of a closed loop, whose end meets the loop's first link.
constexpr std::int32_t VS_LINK_CLOSED_END = 3;

// One linked chain.  Its loop-backward end is its first sample when along
// is 1, else its last.
struct VS_CHAIN_LINK_s {
  VS_CURVE_SAMPLE_LIST_s* chain = nullptr;
  std::uint8_t along = 1;
  std::int32_t kind = VS_LINK_UNDECIDED;
};

// The linking list: the loops one after another, each in traversal order.
struct VS_LINK_LIST_s;

// What the end conditions note at a corner of the rectangle [0, W] x
// [0, H]: 0 (0, 0), 1 (0, H), 2 (W, 0), 3 (W, H).
struct VS_QUAD_CORNER_s {
  double v = 0.0;
  std::int32_t has_point = 0;
  VK_VEC3_s point{0.0, 0.0, 0.0};
  std::int32_t has_direction = 0;
  VK_VEC3_s direction{0.0, 0.0, 0.0};
};

// ---------------------------------------------------------------------------
// The surface
// ---------------------------------------------------------------------------

class VS_VSURF_INIT_PARA_c : public VS_VSURF_PLUS_c {
 public:
  // Registered (kind 3) from a checked record, then set_init_options from
  // the same record.
  explicit VS_VSURF_INIT_PARA_c(const VK_VSURF_SETTINGS_s* settings);
  explicit VS_VSURF_INIT_PARA_c(const VK_VSURF_SETTINGS2_s* settings);
  // Deletes the switched-off constraints only the snapshot holds, then the
  // advanced surface deletes its list.
  ~VS_VSURF_INIT_PARA_c() override;

  // Stores the options, clears the warnings; quad-sided forces mode 0;
  // then mode 0 becomes 1 without quad-sided and modes 4 and 5 become 3;
  // normal_axis 0 and spread 1.
  void set_init_options(std::int32_t loop_option, std::int32_t projection_fallback,
                        std::int32_t flow, std::int32_t quad);
  void reset_advanced(const VK_VSURF_SETTINGS_s* settings) override;
  void reset_advanced2(const VK_VSURF_SETTINGS2_s* settings) override;

  // Solution and its undoing.
  // Solved: the flavour at once, from the stored size.  Otherwise 3 or 22
  // for the constraint set, then the size of the constraints' box, the ends
  // of the curves linked and their junctions checked (warnings cleared
  // first, the working angle raised), and the flavour; the first error.
  int get_auto_enforce_tol_flavor(double* out) override;
  // After a solution: the constraints set aside back in the list, active,
  // and the points the point sets removed back in them (state 3 when
  // anything came back).  Edits call it whatever the state, since a
  // pressure raises the state without putting anything back.
  void revert_initial_parameterisation() override;
  // The list, every constraint and every point set as the caller built
  // them: true when anything came back (state 3 then).
  bool restore_constraints();
  // Takes the constraints the parameterisation switched off out of the
  // list, the snapshot keeping the whole list without the temporary set: 0
  // or VK_STATUS_NO_MEMORY (nothing set aside).
  int set_aside_inactive_constraints();
  // The temporary point set leaves the list and is deleted; the state stays.
  void remove_temporary_points();
  // A point set of the list holds points the parameterisation removed.
  bool holds_saved_points() const;

  // Boundary checks (boundary_checks.cpp).
  // 0 when the set is at least two curve constraints, none interior; else
  // VK_STATUS_NOT_FOUR_SIDED, after 3 or 22 for the constraint set.
  int check_quad_sided_possibility();
  // *out := 1 when an open boundary loop ends on a curve with a normal, at
  // its first chain or its last.  20 before any solution, 3 or 22 for the
  // constraint set, the error of the size, the sampling or the linking.
  int check_open_boundary_difference(char* out);
  // 3 without enough constraints, 22 when the tolerance classes do not fit.
  int check_constraint_set();
  // The size from the constraints' box, then the curves sampled at their
  // ends only and linked a second time, stopping at the first interior
  // chain, with the gap of the queries.  The first error.
  int link_curve_ends(VS_CURVE_SAMPLE_TABLE_s* table, VS_LINK_LIST_s* list);

  // Services of the initial parameterisation.
  // One table entry per curve constraint, sampled with the step 0.0805 x
  // size (two samples each with ends_only), working intervals reset to the
  // interval; without ends_only the samples are refined.  The first error.
  int sample_curve_constraints(bool ends_only, VS_CURVE_SAMPLE_TABLE_s* table);
  void strengthen_temporary_points();
  // True when a boundary curve constraint has VK_CST_NORMAL; *interior is 1
  // when any interior constraint exists.
  bool find_boundary_normal_curve(int* interior) const;

  // Chain linking, junctions and open-loop end conditions.
  // Greedy nearest-end linking of the available chains with gap g, appended
  // to list; with stop_at_interior the first interior chain ends it.  0 or
  // VK_STATUS_NO_MEMORY (list and table then as they were).
  int link_chains(double g, bool stop_at_interior, VS_CURVE_SAMPLE_TABLE_s* table,
                  VS_LINK_LIST_s* list);
  // The first available chain of the lowest interior flag, now unavailable;
  // null when none is left.
  VS_CURVE_SAMPLE_LIST_s* take_next_chain(VS_CURVE_SAMPLE_TABLE_s* table);
  // Loops before the first interior chain; *closed (when given) set to 3
  // when one of them is closed.
  int count_boundary_loops(const VS_LINK_LIST_s& list, std::int32_t* closed) const;
  // 0 or VK_STATUS_INCONSISTENT.
  int analyse_junctions(bool check_only, const VS_LINK_LIST_s& list);
  // Where a's loop-forward end meets b's loop-backward end: false when the
  // normals disagree or an end cannot be evaluated.
  bool analyse_junction(bool check_only, const VS_CHAIN_LINK_s& a, const VS_CHAIN_LINK_s& b);
  // The sample point of one end (VS_END_T0 or VS_END_T1) of a link's chain,
  // the target's tangent there and, when normal is given and the constraint
  // has one, its unit normal.  False when an evaluation fails or the normal
  // has no length.
  bool chain_end_data(const VS_CHAIN_LINK_s& link, int selector, VK_VEC3_s* point,
                      VK_VEC3_s* tangent, VK_VEC3_s* normal);
  // The unit normal n at one end of cst against the other curve's normal
  // (null when it has none) and tangent T: false when they differ by more
  // than 15 degrees; else the deviation is noted and, unless check_only,
  // working intervals C and D give way at that end.
  bool check_end_normal(bool check_only, const VK_VEC3_s& n, const VK_VEC3_s* other,
                        const VK_VEC3_s& T, int selector, VS_CURVE_CST_PARA_c* cst);
  // Raises the working angle and warns when the cosine c lies beyond the
  // angle tolerance.
  void note_normal_deviation(double c);
  void set_open_loop_end_conditions(const VS_LINK_LIST_s& list);
  // The end condition at one free end of a loop, or its corner only.
  void set_end_condition_at(const VS_CHAIN_LINK_s& link, int selector,
                            VS_QUAD_CORNER_s corners[4]);
  // Reference magnitudes of the two ends of one side of the four-sided
  // layout, from its corners a and b: m[0] := -1, m[1] kept unless known.
  void side_magnitudes(const VS_QUAD_CORNER_s& a, const VS_QUAD_CORNER_s& b, double m[2]) const;
  // The magnitude at one corner of a side D of 3-D length e and uv length
  // d_uv; *value is left as it is when the corner's direction does not
  // lead along the side.
  void corner_magnitude(const VS_QUAD_CORNER_s& corner, const VK_VEC3_s& D, bool negate,
                        double e, double d_uv, double* value) const;

  // The curve constraint behind a chain.
  VS_CURVE_CST_PARA_c* chain_constraint(const VS_CURVE_SAMPLE_LIST_s& chain) const;

  // The initial-parameterisation driver.
  // Every constraint active again, then the size, the refined samples, the
  // plane fit (spread, normal_axis), the two linkings, the loop count, the
  // junctions and the strategy, and on success the end conditions of the
  // open loops.  Statuses, first one wins: VK_STATUS_SOLVE_FAILED (no size),
  // VK_STATUS_NO_MEMORY, the targets', the fit's, VK_STATUS_BOUNDARY_LOOP
  // (several loops, one closed), VK_STATUS_INCONSISTENT (junctions), the
  // strategy's (VK_STATUS_SOLVE_FAILED for points on a line).  The table,
  // the lists and the fit live on its stack.
  int compute_initial_parameterisation();
  // The flattening with extra points (null or two); on success mode 3
  // becomes 2; on failure with projection_fallback the projection, then the
  // boundary loop decided at once, whose status replaces the flattening's.
  int run_flattening(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                     const VK_VEC3_s* extra, const VS_LINK_LIST_s& first);
  // When the fit is flat, the two points 0.01 and 0.06 spreads above the
  // centroid along the fitted normal, written to points and returned;
  // otherwise null.
  const VK_VEC3_s* make_normal_points(const VS_PLANE_FIT_s& fit, VK_VEC3_s points[2]) const;
  // Raises the adaptive solution's step scale after a flattening from how
  // well the mesh normals agree (agreement, a cosine) and their class and
  // level.
  void raise_step_scale(int normal_class, int normal_level, double agreement);
  // The outer boundary loop from the first linking (and the mesh, when
  // there is one) when boundary_loop_option is set; else 0.
  int build_boundary_loop(const VS_LINK_LIST_s& first, bool decide_later, VS_MESH_s* mesh);
  // The outer boundary loop in the asked orientation (1 counter-clockwise,
  // 0 clockwise, else the reverse of its own): VK_STATUS_NO_SOLUTION before
  // a solution, VK_STATUS_BOUNDARY_LOOP without the option or a loop; a
  // loop left undecided is traced now.  The pieces stay the surface's.
  int get_outer_boundary_loop(std::int32_t orientation, int* count, VK_BOUNDARY_PIECE_s** pieces);

  // Snapshot of the constraint list taken when the parameterisation switched
  // constraints off; owns the switched-off ones only it holds.
  std::vector<VK_CST_c*> saved_csts;
  std::int32_t warning_bits = 0;
  std::int32_t normal_axis = 0;
  double spread = 1.0;
  std::int32_t boundary_loop_option = 0;
  VS_BOUNDARY_LOOP_s boundary_loop{this};
  std::int32_t projection_fallback = 0;
  // The fairing and the flattening of the flattening strategy's meshes,
  // kept with their arrays: every fill flattens anew.  Made at first use.
  std::unique_ptr<VS_LAPLACIAN_FAIRING_c> fairing;
  std::unique_ptr<VS_FLATTEN_TRIANGLES_c> flattening;
  // The sample table of the initial parameterisation and the triangle
  // surface and mesh of the flattening, kept with their storage and
  // rewound for every fill: a re-solve finds its room in place.  Made at
  // first use.
  std::unique_ptr<VS_CURVE_SAMPLE_TABLE_s> sample_table;
  std::unique_ptr<VS_TRIANGLE_SURF_c> triangle_surface;
  std::unique_ptr<VS_MESH_s> flattening_mesh;

 protected:
  int create_point_constraint(const VK_PT_CST_DATA_s& data, VK_PT_CST_c** out) override;
  int create_curve_constraint(const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_c** out) override;
  int create_point_set(VK_PT_MULTI_CST_c** out) override;
  // Steps of the solution around the adaptive one: the state is 0 after
  // success and 2 after any other answer, the mode is the settings' again
  // and no temporary set is left on every path.
  int run_solution(std::int32_t* exit) override;
  // The temporary points of this tag leave the set.
  void drop_temporary_points(int tag) override;
  // The strategy step of the initial parameterisation, given the first
  // linking's loop count and closed flag: the four-sided mapping on a
  // quad-sided surface, else by the fit's planarity the flattening or the
  // projection (VK_STATUS_SOLVE_FAILED for points on a line).  The
  // flattening strategy itself, as run_flattening runs it.  Both virtual
  // only so that tests can put a strategy of their own in their place.
  virtual int run_strategy(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                           const VS_LINK_LIST_s& first, int loops, std::int32_t closed);
  virtual int flatten(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s& fit,
                      const VK_VEC3_s* extra, const VS_LINK_LIST_s& first);
};

#endif
