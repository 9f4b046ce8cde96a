// The advanced surface: created from a settings record rather than a
// B-spline definition, it chooses and refines its own knots until the
// constraints' deviations fall under the settings' tolerances.  What it keeps
// of the settings, the energy weights of its solution stages, the check of
// its tolerance classes, its outcome and the tolerance flavour the plug-in
// picks a quality level from.
#ifndef PELKOR_VSURF_PLUS_H
#define PELKOR_VSURF_PLUS_H

#include <cstdint>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf.h"

struct VK_KNOT_SET_s;
class VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c;

// Record checks of both settings forms, in the order the interface reports
// them: 22 for tolerances, angles and switches (also a null record and
// anything not finite), 13 for the control-point bound, then the weights'
// 13 or 18 and vk_check_id_available's 6 or 15.
int vk_check_vsurf_settings(const VK_VSURF_SETTINGS_s* settings);
int vk_check_vsurf_settings2(const VK_VSURF_SETTINGS2_s* settings);

// The smoothness measure x in [0.1, 0.3] of a model of this size whose
// tightest tolerance is vk_tightest_tolerance of the record.
double vk_tol_flavor_x(const double* tolerances, double size);
// The flavour from x: 4 at x = 0.1 down to 1 at x = 0.3, continuous at the
// joints 0.16 and 0.23.
double vk_tol_flavor_from_x(double x);

// The distinct knots of one direction of the quad-sided layout over
// [lo, hi], from the knot candidates the curves put in set (edited in
// place).  With the enforcement flag a direction that has curves gets the
// thirds of the range while it has fewer than 5 candidates, one without
// curves the midpoint while it has none.  Candidates within a tenth of the
// range of an end give way to one just past that tenth, and each knot lies
// more than a tenth beyond the one before: lo, ..., hi in *knots.
// VK_STATUS_BAD_BSPLINE for a range that is not finite and ascending,
// VK_STATUS_NO_MEMORY.
int vk_quad_knot_list(int enforcement, double lo, double hi, bool has_curves,
                      VK_KNOT_SET_s* set, std::vector<double>* knots);

struct VK_DEVIATION_LIST_s;
struct VK_DEVIATION_SAMPLE_s;
struct VK_DEVIATION_ARRAY_s;

// A knot a refinement pass proposes: the span it splits and where.
struct VK_KNOT_CANDIDATE_s {
  std::int32_t span = 0;
  double parameter = 0.0;
};
// Stages of the adaptive solution: 1 and 2 are the scheduled passes, the
// staged loop runs 3 to 9.
constexpr int VK_STAGE_SCHEDULE_LAST = 2;
constexpr int VK_STAGE_FIRST_STAGED = 3;
constexpr int VK_STAGE_LAST = 9;

// Most candidates one refinement pass collects in both directions together.
constexpr int VK_KNOT_CANDIDATE_MAX = 18;

// How much longer, relative to the other direction, a span must be for a
// sample whose direction has components a (the larger) and b to be split
// across a rather than b.
double vk_direction_split_factor(double a, double b, int across, bool tangent);

// Members by file: settings, resets, energy weights, the constraint owner's
// answers and creators, tolerance classes, outcome and flavour in
// vsurf_plus.cpp; the schedule, stage weights, weight normalisation and
// staged loop in adaptive_solution.cpp; the convergence test, knot
// candidates and insertion in convergence.cpp; the tolerances of deviation
// sampling and the measuring pass in deviation.cpp; curve sample
// preparation and the quad-sided definition in sample_preparation.cpp.
class VS_VSURF_PLUS_c : public VK_VSURF_c, public VK_ADVANCED_CST_OWNER_c {
 public:
  // Registered under a new id with an empty definition (state 3); the
  // creating code has checked the record, which ends in
  // vk_check_id_available.
  VS_VSURF_PLUS_c(const VK_VSURF_SETTINGS_s* settings, int kind);
  VS_VSURF_PLUS_c(const VK_VSURF_SETTINGS2_s* settings, int kind);
  ~VS_VSURF_PLUS_c() override;

  // Stages 1 and 2, and the enforcement pass (early_mix), solve with fixed
  // weights so the first knots see the shape, not the caller's fairness
  // mix; plain_energy forces pure second-derivative energy.
  VK_ENERGY_FACTORS_s get_energy_weights() const override;
  // The adaptive solution: scheduled passes that correct the constraints'
  // parameters, then a final solve (level 0) or the staged loop of growing
  // weights and knot insertion.  Runs whole on every call.  0 (state 0);
  // VK_STATUS_NOT_CONVERGED with state 3 (weight caps, control-point
  // budget) or 2 (nine passes); 3 or 22 before anything changes; the
  // error of a step, which never leaves state 0 behind.
  int generate_solution() override;
  // Re-arm the curve constraints, take the record's weights (state 3) and
  // its settings; constraints and forces stay.  The record is checked.
  virtual void reset_advanced2(const VK_VSURF_SETTINGS2_s* settings);
  virtual void reset_advanced(const VK_VSURF_SETTINGS_s* settings);
  // 0 with *out in [1, 4]; VK_STATUS_SOLVE_FAILED when the constraints span
  // no 3-D size, or the error of one that cannot give its extent.
  virtual int get_auto_enforce_tol_flavor(double* out);

  int solution_stage() const override { return stage; }
  VK_CURVE_OWNER_VIEW_s curve_owner_view() const override;
  const VK_ADVANCED_CST_OWNER_c* advanced_owner() const override { return this; }
  VK_ADVANCED_CST_OWNER_c* advanced_owner() override { return this; }
  void raise_mode(int at_least) override {
    if (mode < at_least) mode = at_least;
  }
  // Until the self-parameterising kind has a class of its own, this class
  // stands in for it, without constraint classes.
  bool places_constraints_itself() const override { return kind() == VK_KIND_VSURF_INIT_PARA; }
  int point_check_mode() const override { return mode; }
  const double* working_tolerances() const override { return tolerances; }

  void store_settings(const VK_VSURF_SETTINGS_s& settings);
  void store_settings(const VK_VSURF_SETTINGS2_s& settings);
  void reset_curve_constraints();
  // 1 when the classes in use fit the tolerances (and the class-ratio slot
  // holds their ratio), else 0.
  int check_tolerance_classes();
  // VK_STATUS_NO_SOLUTION unless solved; the outs are untouched then.
  int get_outcome_status(bool* exceeded, double* value) const;
  void get_curve_normal_flags(int* normal, int* curvature) const;
  // Whether a curve constraint asks for curvature.
  bool has_curvature_curve() const;
  void update_working_tolerances();
  // An angle tolerance is set: its slot is above 1e-12.
  bool has_angle_tolerance() const;
  // 0.3 x the settings' angle term + 0.7 x the current one.
  double blended_angle() const;
  // The bookkeeping a solution starts from: last count 250, class 0, worst
  // 1e10, no outcome, the caller's energy mix, stage 1.
  void reset_solution_state();
  void compute_auto_enforce_tol_flavor(double* out);
  // Appends a point (tolerance class 3, interior) with its id/state word to
  // the temporary point set, which the first call creates with room for the
  // curve constraints plus 20 points and appends to the list: 0, the id
  // check's status, VK_STATUS_NO_MEMORY, or the set's VK_STATUS_BAD_CST_DATA
  // when it is full.
  int add_temporary_point(std::uint64_t word, const VK_PT_POSITION_s& point) override;

  // Deviation sampling.  The tolerance of every closest-point search after
  // a solve: min(0.025 x the tightest tolerance, 5e-7 x size).
  double projection_tolerance() const override;
  // How far the closest point may lie from the current surface point
  // before a constraint's parameters move: 5, 25 and 80 projection
  // tolerances for classes 0 and 1, 2, and 3 (any other class counts as 3).
  double reproject_distance(int tolerance_class) const override;
  // The tolerance the convergence test holds a sample's group to.
  double accept_tolerance(const VK_DEVIATION_SAMPLE_s& sample) const;
  // The largest magnitude of a group head the convergence test accepts:
  // 1.35 (1.5 with curvature curves) accept tolerances over the curve
  // weight scale.
  double accept_bound(const VK_DEVIATION_SAMPLE_s& sample, bool curvature) const;
  // The positional tolerance of a class (1, else 0) for samples of a type:
  // normal curves are held to the their working tolerances.
  double class_tolerance(int tolerance_class, int type) const override;
  // Every constraint measured at its current parameters, then, outside
  // stage 9, the curves' intervals against the thresholds of their groups
  // (flag: normal curves 1.1 times looser), then the tangent samples when
  // enforcement runs, an angle tolerance is set and the list has room.
  // The first error ends the pass.
  int measure_all_deviations(VK_DEVIATION_LIST_s* list, int flag);

  // Sample preparation before a solution: a curve whose length is known
  // drops its breakpoints; any other gets its length and, with a
  // closest-parameter finder, its arc-length breakpoints and fitted
  // reference curve.  Then every curve thins its breakpoints with 0.15 x the
  // largest max_spacing.  The first error ends the walk.
  int prepare_curve_samples();
  // The degree-5 definition of the final stages of a quad-sided surface:
  // knots where the boundary curves break, over the constraints' uv box
  // (vk_quad_knot_list with the enforcement flag).  The first error of the
  // curves, the box (VK_STATUS_BAD_BSPLINE when empty), the lists or
  // redefine_degree5.
  int redefine_quad_sided(int enforcement);

  // Convergence and knot insertion after a solve.  The tolerance a sample
  // must exceed to ask for a knot (the acceptance test has its own).
  double sample_tolerance(const VK_DEVIATION_SAMPLE_s& sample) const;
  // Spans of every sample's uv in both knot vectors:
  // VK_STATUS_OUTSIDE_KNOTS at the first sample outside them.
  int locate_samples(VK_DEVIATION_ARRAY_s* array);
  // 1 when the solve is accepted, else 0; *worst rises to the worst class-0
  // group head seen.  Only deviations inside their bounds pass (NaN fails).
  int is_converged(const VK_DEVIATION_ARRAY_s& array, double* worst) const;
  // Stage-weight multiplier weight_a for the next pass from the worst
  // sample and the sample count, against the previous pass's bookkeeping.
  void adjust_weight_a(const VK_DEVIATION_SAMPLE_s& worst, std::int64_t n);
  // How many knots (u and v together) this pass may add; the array is not
  // empty.
  int knot_candidate_cap(const VK_DEVIATION_ARRAY_s& array) const;
  // Up to knot_candidate_cap candidates in u and in v (each list holds
  // VK_KNOT_CANDIDATE_MAX); may set weight_b from the tangent samples.
  void collect_knot_candidates(const VK_DEVIATION_ARRAY_s& array, VK_KNOT_CANDIDATE_s* u_list,
                               int* nu, VK_KNOT_CANDIDATE_s* v_list, int* nv);
  // Appends {span, x} to list unless the span is too narrow (*skipped = 1)
  // or a nearby candidate already covers it; x is moved away from the ends.
  void add_knot_candidate(int span, double x, const VK_KNOT_VECTOR_s& knots,
                          VK_KNOT_CANDIDATE_s* list, int* count, int* skipped) const;
  // Ascending new knots of multiplicity 3 into the definition; constraints
  // invalidated, state 3.  1 for memory, or the knot vector's status.
  int insert_knots(int nu, const double* u_parameters, int nv, const double* v_parameters);
  // Acceptance (state stays solved, 0) or the next pass's weights and new
  // knots.  *nothing_inserted when no sample could place a knot.
  int refine_knots(int insertion_flag, const VK_DEVIATION_ARRAY_s& array, int* nothing_inserted);
  // Enforcement data refreshed from the current solution: curves (a curve
  // that may drop its tangency keeps its position only), then point sets'
  // tangent frames.  The first error.
  int rebuild_enforcement();
  // The adaptive solution's steps.
  // A preset's pass count, stage weights A (x d) and box margins S, with
  // S[7..10] from d; VK_STATUS_BAD_SETTINGS for a mode outside 0..5.
  int load_schedule(int* count, double A[6], double S[11], double* d) const;
  void apply_stage_weights(double a, double b);
  int normalise_weights() override;
  int first_pass(double margin, double a, double b);
  // solve_system, then state 0 on success and 2 on failure.
  int solve_and_mark();
  // State 2, and status passed on.
  int fail(int status);
  int run_schedule(int n, const double* A, const double* S, const double* T, int* converged);
  int prepare_final_stages();
  int enforcement_pass(int curves, int points);
  // *exit receives why a loop that did not converge ended.
  int run_staged_loop(int* converged, std::int32_t* exit);
  // Starting stage weights of the staged loop; answers the growth base b.
  double get_staged_start(int* g, double* A, double* B) const;
  double level1_factor() const;
  double quad_reference_length(int* g) const;
  int record_all_deviations(int final_round, VK_DEVIATION_LIST_s* list);
  void rebalance_curve_sampling();
  void finish_solution();
  double& weight_a() { return tolerances[VK_TOL_WEIGHT_A]; }
  double& weight_b() { return tolerances[VK_TOL_WEIGHT_B]; }

  std::int32_t max_control_points = 0;
  std::int32_t quad_sided = 0;
  std::int32_t single_closed_loop = 0;
  double tolerances[VK_VSURF_PLUS_TOLERANCE_COUNT] = {};
  std::int64_t last_count = 0;
  std::int32_t last_class = 0;
  double last_worst = 0.0;
  std::int32_t mode = 0;
  std::int32_t level = 0;
  std::int32_t angle_enabled = 0;
  std::int32_t keep_refined = 0;
  std::int32_t uv_flow = 0;
  std::int32_t outcome_flag = 0;
  std::int32_t strict = 0;
  std::int32_t plain_energy = 0;
  std::int32_t early_mix = 0;  // the early stages' energy mix outside them
  std::int32_t stage = 0;
  double angle_copy = 0.0;
  // The temporary point set, the last constraint of the list while it
  // exists; not owned: the list owns it.
  VK_PT_MULTI_TEMP_POSITION_CST_PLUS_c* temp_points = nullptr;

 protected:
  // The self-parameterising surface sets its temporary points aside after
  // the first scheduled pass (tag 1) and before the final stages (tag 2).
  virtual void drop_temporary_points(int) {}
  int run_solution(std::int32_t* exit) override;
  // The advanced constraint classes, which carry tolerance classes.
  int create_point_constraint(const VK_PT_CST_DATA_s& data, VK_PT_CST_c** out) override;
  int create_curve_constraint(const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_c** out) override;
  int create_point_set(VK_PT_MULTI_CST_c** out) override;

 private:
  // The deviations each pass records and refines from: one pair serves the
  // passes in turn (none outlives the next), kept so that they allocate
  // only on the surface's first solution.
  VK_DEVIATION_LIST_s deviation_list_;
  VK_DEVIATION_ARRAY_s deviation_array_;

  // What both settings forms share, and their angle.
  void store_common(std::int32_t max_points, std::int32_t settings_mode,
                    std::int32_t settings_level, std::int32_t settings_angle_enabled,
                    std::int32_t settings_keep_refined, std::int32_t settings_strict,
                    double angle);
};

#endif
