// The plain variational surface built from a B-spline definition, which
// owns its constraints, forces and last solver and solves them with domain
// scaling and weight normalisation; its constraints see it through the
// constraint-owner interface.
#ifndef PELKOR_VSURF_H
#define PELKOR_VSURF_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/kernel_object.h"
#include "bspline/boxes.h"
#include "bspline/bsurf.h"
#include "constraints/constraint.h"
#include "constraints/constraint_owner.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/solver_source.h"
#include "solver/sparse_solver.h"
#include "surfaces/model_base.h"
#include "surfaces/solution_statistics.h"

// Weight each point puts into the weight normalisation (times its weight
// on the advanced kinds).
constexpr double VK_POINT_WEIGHT_SHARE = 0.039;

// The model size from the box of its targets: 0.97 x the diagonal (0 for an
// empty box) into *size; VK_STATUS_SOLVE_FAILED when below 1e-12.
int vk_model_size(const VK_BOX3_s& box, double* size);

// The samples of one domain measurement.  The extent tracker keeps pointers
// to its partners, so the samples live in arrays that outlast the tracker;
// the surface keeps them, so a measurement of no more samples than the
// last allocates nothing.
struct VK_SCALE_SAMPLES_s {
  VK_ALIGNED_ARRAY_t<VK_VEC2_s> uv;
  VK_ALIGNED_ARRAY_t<VK_VEC3_s> xyz;
  std::int64_t count = 0;
  std::int64_t capacity = 0;
};

class VS_FORCE_BASE_c;
class VK_PT_CST_c;
class VK_CURVE_CST_c;
class VK_PT_MULTI_CST_c;

// The plain variational surface (kind 0), and the base of the advanced ones.
class VK_VSURF_c : public VCS_V_CRV_SURF_BASE_c, public VK_CST_OWNER_c {
 public:
  // Registered; an empty definition until init_definition or the advanced
  // surface's own redefinition.  The creating code has called
  // vk_check_id_available.
  VK_VSURF_c(int kind, const VK_ENERGY_WEIGHTS_s* weights);
  // Deletes every constraint, then every force, then the solvers, then frees
  // the definition.  Runs while the kernel object exists, so the
  // constraints leave the id map with their surface.
  ~VK_VSURF_c() override;

  // A plain surface (kind 0) over a checked record.  The definition is built
  // before the surface is constructed, so a failed allocation registers
  // nothing and draws no id: 0 with *out set, or VK_STATUS_NO_MEMORY with
  // *out null.
  static int create(const VK_BSURF_DATA_s& data, const VK_ENERGY_WEIGHTS_s* weights,
                    VK_VSURF_c** out);

  // Builds the definition from a checked record: 0 or VK_STATUS_NO_MEMORY.
  // The new definition is built aside, in the spare's arrays, so a failure
  // keeps the old one.
  int init_definition(const VK_BSURF_DATA_s& data);

  virtual int generate_solution();

  // What its constraints and forces ask of the surface.  A plain surface is
  // in no stage and has no adaptive settings.
  int solve_state() const override { return state; }
  bool places_constraints_itself() const override { return false; }
  void mark_needs_solve() override;
  int solution_stage() const override { return 0; }
  VK_CURVE_OWNER_VIEW_s curve_owner_view() const override { return VK_CURVE_OWNER_VIEW_s(); }
  VK_ENERGY_FACTORS_s get_energy_weights() const override {
    return VCS_V_CRV_SURF_BASE_c::get_energy_weights();
  }
  const VK_ADVANCED_CST_OWNER_c* advanced_owner() const override { return nullptr; }
  VK_ADVANCED_CST_OWNER_c* advanced_owner() override { return nullptr; }

  // Editing.  Each validates its record, then asks vk_check_id_available,
  // creates, appends and raises the state to 3; *id receives the new id.
  // A null record or id gives VK_STATUS_BAD_CST_DATA; a surface kind that
  // has no point-constraint class, or memory running out, VK_STATUS_NO_MEMORY.
  // The constraint comes from create_point_constraint, and likewise below.
  int add_pt_cst(const VK_PT_CST_DATA_s* data, int* id);
  // A curve constraint: VK_STATUS_BAD_CST_PARAMETER for a null record or id,
  // then vk_check_curve_cst_data for this kind, vk_check_id_available,
  // VK_STATUS_NO_MEMORY (also for a kind without a curve-constraint class).
  int add_curve_cst(const VK_CURVE_CST_DATA_s* data, int* id);
  // An empty point set with room for the given numbers of points.  A null
  // id gives VK_STATUS_BAD_CST_DATA; then vk_check_id_available (6, 15);
  // a negative capacity or a zero sum VK_STATUS_BAD_CST_DATA; a sum beyond
  // int, a kind without a point-set class or memory running out
  // VK_STATUS_NO_MEMORY, with no id drawn.
  int create_multi_pt_cst(int position_capacity, int position_normal_capacity, int* id);
  // An area pressure from its record, checked against the definition: 28
  // for a null record or id, then the record's 28 or 19, then
  // vk_check_id_available (6, 15), VK_STATUS_NO_MEMORY; *id is written only
  // on success.
  int add_area_pressure(const VK_AREA_PRESSURE_DATA_s* data, int* id);
  // Erases the first entry equal to the pointer and deletes it; a pointer not
  // in the list changes nothing.
  void remove_constraint(VK_CST_c* cst, bool set_state) override;
  // As remove_constraint, always raising the state to 3.
  void remove_force(VS_FORCE_BASE_c* force) override;
  // With a record, rebuilds the definition from it (built aside: a failed
  // allocation answers VK_STATUS_NO_MEMORY and changes nothing); then
  // invalidates every constraint and sets state 3.
  int reset_definition(const VK_BSURF_DATA_s* data);
  // 20 unless solved; else pointers into the definition.
  int get_bsurf(VK_BSURF_DATA_s* out) const;

  // Steps of the solution, also used by the adaptive solution.
  // More than two constraints, a curve constraint, or more than two points.
  bool has_enough_constraints() const;
  int count_curve_constraints() const;
  int extend_xyz_box_by_constraints(VK_BOX3_s* box);
  // Every constraint's parameter extent added to box, in list order; the
  // first error ends the walk.
  int extend_uv_box_by_constraints(VK_UV_BOX_s* box);
  bool any_coupling() const;
  // Stretch factors scale_u and scale_v that make one parameter unit span
  // the same 3-D length in u and v and give the domain an area of 100 (92
  // for the sampled region of the advanced kinds); size_out, when given,
  // receives 0.97 x the diagonal of the targets' box.  0;
  // VK_STATUS_NOT_AVAILABLE when the samples span no area of the parameter
  // plane or no 3-D length; VK_STATUS_SOLVE_FAILED for a size below 1e-12.
  int measure_domain(double* size_out);
  // Knots by a in u and b in v, then every constraint's parameters and the
  // forces' own parameters; undone with (1 / a, 1 / b).
  void scale_parameter_domain(double a, double b);
  // weight_scale from the points and curve lengths, curve_weight_scale from
  // the number of curves.  VK_STATUS_SOLVE_FAILED when there is nothing to
  // weigh.  The advanced surfaces weigh by their own law.
  virtual int normalise_weights();
  // sum_points + sum_lengths / (0.76 size), the lengths' share taken only
  // when above 1e-12: the weight of the constraint set.  False when there
  // is no constraint or neither sum reaches 1e-12.
  bool weighed_sum(double sum_points, double sum_lengths, double* sum) const;
  // The curve weight scale for this many curves (loose ones may count
  // less): sqrt(1 / (0.02 curves + 1)), never below 0.707.
  static double curve_weight_scale_for(double curves);
  // Whether the enforcement pre-pass builds linear data for curve normals
  // (curves) and point-set normals (points).
  void get_enforce_flags(int* curves, int* points) const;
  // Degree-5 definition with n x n control points over box (n / 3 distinct
  // knots per direction, multiplicities 6, 3, ..., 3, 6), applied by
  // reset_definition.  VK_STATUS_BAD_BSPLINE when no such definition exists.
  int redefine_uniform(int n, const VK_UV_BOX_s& box);
  // Degree-5 definition over nu distinct u knots and nv distinct v knots
  // (multiplicities 6, 3, ..., 3, 6: 3 nu x 3 nv control points), applied
  // by reset_definition.  VK_STATUS_BAD_BSPLINE when the knots make no
  // valid definition, VK_STATUS_NO_MEMORY; the definition is unchanged then.
  int redefine_degree5(int nu, const double* u_knots, int nv, const double* v_knots);
  // The constraints' uv box grown by margin (when above 1e-12): the first
  // error of the constraints, VK_STATUS_BAD_BSPLINE when they give no box.
  int constraint_uv_box(double margin, VK_UV_BOX_s* box);
  // The knot range of each direction moved onto constraint_uv_box(margin):
  // its error, or VK_STATUS_GEOMETRY_FAILED when the ranges do not overlap
  // (the u range may then be moved already).  Every constraint is
  // invalidated and the state is 3 on every path past the box.
  int fit_knots_to_box(double margin);
  // redefine_uniform (n) over constraint_uv_box(margin).
  int redefine_to_box(int n, double margin);
  // Runs the solver (coupled when any constraint couples the coordinates),
  // the one kept from an earlier solve of that kind when there is one; the
  // control net is written only on success (a solution that is not finite
  // answers VK_STATUS_SOLVE_FAILED).  Solvers stay with the surface, one of
  // each kind, so their factors do too.  Every call is entered in the
  // statistics.
  int solve_system();
  // The enforcement pre-pass: a coarse 15 x 15 degree-5 solve over the
  // definition's domain from which the constraints with normals build
  // linear enforcement data (point sets: tangent frames), so the main solve
  // needs no coupled system for them.  The definition is restored on every
  // path and the state ends at VK_STATE_NEEDS_SOLVE.  0, or the coarse
  // definition's, solve's or enforcement's error.
  int enforce_prepass(int curves, int points);
  // Moves the definition into taken, leaving the surface an empty one.
  void take_definition(VK_BSURF_s* taken);
  // Keeps the surface's definition as the spare (freeing the spare held),
  // moves taken back and invalidates every constraint (state 3).
  void restore_definition(VK_BSURF_s* taken);
  // Walks the constraints in list order and builds their enforcement from
  // the current (coarse) solution.  A point set that cannot build its frames
  // abandons the walk: the data built so far is cleared and the answer is 0
  // on a plain surface (the main solve keeps the coupled conditions) and
  // VK_STATUS_INCONSISTENT on the advanced kinds.  Sets auto_enforce.
  int build_enforcement(int curves, int points);
  // Drops what build_enforcement built, when auto_enforce is set.
  void clear_enforcement();
  // Empties the sample store of every curve constraint.
  void release_curve_samples();

  // bsurf, size, weight_scale and curve_weight_scale live in the owner
  // interface, where the constraints read them.
  std::vector<VK_CST_c*> csts;           // owned, in the order added
  std::vector<VS_FORCE_BASE_c*> forces;  // owned, in the order added
  double scale_u = 1.0;
  double scale_v = 1.0;
  std::uint8_t auto_enforce = 0;
  std::unique_ptr<VK_SOLVER_c> solver;  // of the last solve, kept for the next
  bool solver_coupled_ = false;          // solver is the mixed one
  VK_SOLUTION_STATISTICS_s statistics;  // of the last solution

 protected:
  // Runs run_solution with a fresh statistics record, times it and records
  // how it ended; a failure never leaves the state solved.
  int recorded_solution();
  // The solution itself: one solve, or the adaptive kinds' staged solution,
  // which writes why a solution that did not converge ended to *exit.
  virtual int run_solution(std::int32_t* exit);

  // The constraint classes of this surface kind, each built from a checked
  // record once room is made in the list.  A failure registers nothing and
  // draws no id: VK_STATUS_NO_MEMORY, or the curve parts' error, with *out
  // null.  The plain surface builds the plain classes.
  virtual int create_point_constraint(const VK_PT_CST_DATA_s& data, VK_PT_CST_c** out);
  virtual int create_curve_constraint(const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_c** out);
  // An empty point set; the caller hands it its storage.
  virtual int create_point_set(VK_PT_MULTI_CST_c** out);

 private:
  // What the solvers read of this surface.
  class SOLVER_SOURCE_c : public VK_SOLVER_SOURCE_c {
   public:
    explicit SOLVER_SOURCE_c(VK_VSURF_c* surface) : surface_(surface) {}
    const VK_KNOT_VECTOR_s& u_knots() const override;
    const VK_KNOT_VECTOR_s& v_knots() const override;
    VK_ENERGY_TERMS_s energy_weights() const override;
    VK_RELAXATION_CONTEXT_s relaxation_context() const override;
    int constraint_count() const override;
    int assemble_constraint(int index, bool coupling_pass, int n, double* values, double* rhs,
                            int* row_starts, int* columns) override;
    void invalidate_constraint(int index) override;
    int extend_xyz_box_by_constraints(VK_BOX3_s* box) override;
    int force_count() const override;
    int add_force_load(int index, double size, int stride, VK_KNOT_GRAM_s* u_gram,
                       VK_KNOT_GRAM_s* v_gram, double* rhs) override;

   private:
    VK_VSURF_c* surface_;
  };
  SOLVER_SOURCE_c solver_source_{this};
  // The kept solver of the other kind than solver, or null.
  std::unique_ptr<VK_SOLVER_c> other_solver_;
  // The definition the last redefinition replaced: the next one is built
  // in its arrays.
  VK_BSURF_s spare_bsurf_;
  VK_SCALE_SAMPLES_s scale_samples_;
  // Knots and multiplicities of the uniform degree-5 layouts the solution
  // redefines the surface with, kept so that a redefinition of no larger
  // a net allocates nothing for them.
  struct VK_UNIFORM_LAYOUT_s {
    VK_ALIGNED_ARRAY_t<double> u_knots;
    VK_ALIGNED_ARRAY_t<double> v_knots;
    VK_ALIGNED_ARRAY_t<int> u_multiplicities;
    VK_ALIGNED_ARRAY_t<int> v_multiplicities;
    std::int64_t u_knot_capacity = 0;
    std::int64_t v_knot_capacity = 0;
    std::int64_t u_multiplicity_capacity = 0;
    std::int64_t v_multiplicity_capacity = 0;
  } uniform_layout_;

  // Takes over a built definition, freeing the one held; definition is left
  // empty.
  void adopt_definition(VK_BSURF_s* definition);
  void delete_forces();
};

// Undoes a self-parameterising surface's initial parameterisation before an
// edit; nothing to undo on the other kinds.  Constraint edits reach the
// surface as their owner.
void vk_revert_initial_parameterisation(VK_CST_OWNER_c* surface);

#endif
