// The curve constraint: a curve in the surface's parameter plane along which
// the surface follows targets (position, cross-derivatives, tangent-plane
// normal, curvature).  What it copies of the caller's record, its set-up,
// modification and release, its 3-D length, the target at one parameter,
// and its answers to the constraint interface.
#ifndef PELKOR_CURVE_CONSTRAINT_H
#define PELKOR_CURVE_CONSTRAINT_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bspline/bcurve.h"
#include "constraints/constraint.h"
#include "constraints/curve_behaviors.h"
#include "constraints/curve_constraint_check.h"
#include "constraints/curve_sampling.h"
#include "constraints/curve_targets.h"
#include "pelkor/pelkor_kernel.h"

class VK_CURVE_CST_BEHAVIOR_SEGMENTS_c;
class VK_CURVE_CST_BOUNDARY_POINTS_c;

// One sample of the length computation: parameter, arc length from t0, point.
struct VK_LENGTH_SAMPLE_s {
  double t;
  double arc;
  double x, y, z;
};

// Samples of a length computation, in parameter order.  Grow-only; the
// computation reuses the capacity.
struct VK_LENGTH_LIST_s {
  std::vector<VK_LENGTH_SAMPLE_s> samples;
  // Chord ends still to be walked, nearest on top; kept for its capacity.
  std::vector<VK_LENGTH_SAMPLE_s> pending;
};

// Bounds of the adaptive chords: a chord shorter than this fraction of
// t1 - t0 is not split, and a list stops growing at this many samples, so a
// target with a jump ends instead of subdividing forever.
constexpr double VK_LENGTH_MIN_RELATIVE_CHORD = 1e-10;
constexpr std::size_t VK_LENGTH_MAX_SAMPLES = 65536;

// A uv and 3-D sample of the domain measurement.
struct VK_CURVE_SCALE_SAMPLE_s {
  VK_VEC2_s uv;
  VK_VEC3_s xyz;
};
constexpr int VK_CURVE_SCALE_SAMPLE_COUNT = 4;

// What set-up builds from a record, before the constraint takes it over:
// built aside so that a failed allocation changes nothing.
struct VK_CURVE_CST_PARTS_s {
  std::unique_ptr<VK_BCURVE_c> uv_curve;
  std::unique_ptr<VK_CURVE_CST_CLOSEST_PARAM_c> closest_param;
  std::unique_ptr<VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c> global_eval;
  // Indexed by vk_curve_term_index; the curvature slot (0x40) stays null.
  std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c> behaviors[VK_CURVE_CST_TERM_COUNT];
  std::unique_ptr<VK_CURVE_CST_CURVATURE_EVAL_c> curvature;
  int flags = 0;
  int global_mask = 0;
  double interval[2] = {0.0, 0.0};
};

// Builds the parts of a record that passed vk_check_curve_cst_data for the
// owner's kind: the uv curve on kinds 0 and 1; the closest-parameter finder
// on kinds 1 and 3 when the record gives one (context: the position term's
// own callback for source 2, else the shared one); the shared evaluator
// when the global mask is nonzero; a behaviour per flag bit (the curvature
// bit gets a curvature evaluator unless its source is 1); on kind 0 the
// normal weight floor.  0 or VK_STATUS_NO_MEMORY (parts emptied).
int vk_build_curve_cst_parts(const VK_CST_OWNER_c& owner, const VK_CURVE_CST_DATA_s& data,
                             VK_CURVE_CST_PARTS_s* parts);

// Normal-weight floor of plain surfaces: below 0.0075 the weight is scaled
// by 0.035 / 0.0075, up to 0.035 it is raised to 0.035.
double vk_plain_normal_weight(double w);

// Members by file: creation, modify, release, length, scale samples, work
// intervals and the constraint interface in curve_constraint.cpp; the
// normal enforcement and end conditions in curve_enforcement.cpp; the
// sampling density laws and release_samples in curve_sampling.cpp; target
// evaluation in curve_targets.cpp; sample_tangent_deviations, which fills
// the advanced surface's deviation list, in surfaces/deviation_record.cpp.
class VK_CURVE_CST_c : public VK_CST_c {
 public:
  // A new constraint of the owner from a record that passed
  // vk_check_curve_cst_data for the owner's kind.  Its parts are built
  // before it is constructed, so a failed allocation registers nothing and
  // draws no id: 0 with *out set, or VK_STATUS_NO_MEMORY with *out null.
  // The caller appends it to the owner's list.
  static int create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_c** out);
  ~VK_CURVE_CST_c() override;

  // Rebuilds the constraint from a record: vk_check_curve_cst_data with the
  // owner's kind first (its error changes nothing); then the id stays,
  // active 1, length -1, empty sample store, owner state 3.  The new parts
  // are built before the old ones go: VK_STATUS_NO_MEMORY leaves the
  // constraint as it was.  The advanced variant adds its own fields.
  virtual int modify(const VK_CURVE_CST_DATA_s& data);
  // Frees everything set-up and later work made (in the order the parts
  // depend on each other); the constraint is then empty.
  void release();

  // 3-D length of the target over [t0, t1] by adaptive chords, from the
  // samples of source (copied) or from t0 and t1.  0 when the length
  // exceeds 1e-12; VK_STATUS_BAD_CST_PARAMETER for a shorter or non-finite
  // length; the target's error (9, 7) as it comes; VK_STATUS_NO_MEMORY when
  // the list cannot grow.
  int compute_length(const VK_LENGTH_LIST_s* source, VK_LENGTH_LIST_s* out);
  // compute_length without a source while the length is below 0; else 0.
  int ensure_length(VK_LENGTH_LIST_s* out);
  // Largest distance between a chord's midpoint and the target's midpoint
  // that the length accepts: 6e-4 x the owner's size, on the advanced kinds
  // bounded by the tightest tolerance (m): at most 30 m on
  // quad-sided owners, else 150 m, and below 3 m raised to
  // min(0.0065 x size, 3 m).
  double chord_tolerance() const;
  // The uv-curve point and the target point (request 1) at t0 + k (t1 - t0)
  // / 3, k = 0..3, the last at t1.  VK_STATUS_BAD_CST_PARAMETER when the uv
  // curve leaves its domain; else the first error.
  int get_scale_samples(VK_CURVE_SCALE_SAMPLE_s out[VK_CURVE_SCALE_SAMPLE_COUNT]);
  // (end - start) / (t1 - t0) of working interval A (which 0) or C (1).
  double relative_work_length(int which) const;
  // 1 when the uv curve is a straight segment parallel to an axis, with
  // *along_u 1 when its v coordinates agree within 1e-12 (tested first), 0
  // when its u coordinates do; 0 otherwise, with *along_u 0.
  int iso_direction(int* along_u) const;
  // The uv image is a straight segment along u.
  bool runs_along_u() const;
  // The cached position targets of the current samples (x, y, z blocks).
  int position_targets(const double** out) const;
  // The shared evaluator's array of one bit.
  int targets_for_bit(int bit, const double** out) const;
  // Every uv control point equals the next within 1e-12 in u and v.
  bool has_degenerate_uv_curve() const;
  // Brings the samples up to date and, when they changed, the shared
  // evaluator's arrays.
  int prepare();
  // The target at t (the request a subset of flags, else
  // VK_STATUS_BAD_CST_PARAMETER before any call): shared bits through the
  // shared callback (at out, or out + 3 when the request has the position
  // and the shared bits do not); 0x1, 0x200 or 0x400 through the position
  // behaviour's evaluator at out; 0x8 through the normal behaviour's and
  // 0x40 through the curvature evaluator, at out + 3 when the request has
  // the position, else at out.  The first error ends the call.
  int evaluate_target(double t, int request, double* out);

  // Density and length laws of the sampling.
  // 1 on plain surfaces or when has_normal is nonzero; else from the
  // surface's size and class-0 tolerance.
  double density_factor(bool coarse, int has_normal) const;
  int piece_order(double x, bool single) const;
  void piece_length(double a, double b, int* count, double* length) const;
  // 0 here; the advanced variant answers its record's class.
  virtual int tolerance_class() const { return 0; }
  // Drops every condition but the position when the constraint may do
  // without its tangency (the advanced variant's loose classes): true when
  // it did.  A plain constraint keeps what it was given.
  virtual bool reduce_to_position() { return false; }

  // Empties the sample store (intervals gone, owner null); arrays kept.
  void release_samples();

  // Normal enforcement from the current solution (built aside: a failure
  // leaves the constraint without one), and its removal together with the
  // end conditions.
  int build_normal_enforcement();
  void clear_normal_enforcement();
  void delete_end_conditions();
  // segments becomes the spare, null after.
  void retire_normal_enforcement();
  // Tangent deviations measured through the normal enforcement, pushed as
  // priority-1 tangent samples: across the curve where the surface leaves
  // the target tangent plane by more than the angle tolerance, along it
  // beyond 1.5 times that.  Nothing without an enforcement, on a curve
  // shorter than the reference length or of a loose class.
  // VK_STATUS_OUTSIDE_KNOTS, VK_STATUS_NOT_UNIT or the evaluation's error.
  int sample_tangent_deviations(VK_DEVIATION_LIST_s* list);

  // Constraint interface.
  bool couples_coordinates() const override;
  void invalidate() override;
  // Step 1: a uv curve whose control points all coincide adds nothing in
  // stages 1 and 2 of an advanced owner and answers
  // VK_STATUS_BAD_CST_PARAMETER otherwise.  Then prepare; then the rows of
  // the pass in a fixed order of terms.  The first error ends the call.
  int assemble(bool coupling_pass, int n, double* values, double* rhs, int* row_starts,
               int* columns) override;
  void set_stage_weights(double, double) override {}
  double get_weight_sum(double* largest) const override;
  void scale_parameters(double s_u, double s_v) override;
  int extend_uv_box(VK_UV_BOX_s*) override { return VK_STATUS_OK; }
  int extend_xyz_box(VK_BOX3_s* box) override;
  int record_deviations(int, VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }
  int measure_deviations(VK_DEVIATION_LIST_s*) override { return VK_STATUS_OK; }

  // The behaviour of a flag bit (null when absent or for 0x40).
  VK_CURVE_CST_BEHAVIOR_BASE_c* behavior(int bit) const;

  std::unique_ptr<VK_BCURVE_c> uv_curve;  // null on kind 3 until parameterised
  std::unique_ptr<VK_CURVE_CST_CLOSEST_PARAM_c> closest_param;
  VK_CURVE_CST_SAMPLING_c samples;
  double length = -1.0;
  double interval[2] = {0.0, 0.0};
  // Working copies A, B, C, D of the interval (see relative_work_length).
  double work_intervals[4][2] = {};
  std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c> behaviors[VK_CURVE_CST_TERM_COUNT];
  std::unique_ptr<VK_CURVE_CST_CURVATURE_EVAL_c> curvature;
  VK_CURVE_CST_BEHAVIOR_SEGMENTS_c* segments = nullptr;       // owned; normal enforcement
  // The enforcement the last build or clear retired, whose arrays the next
  // build reuses: every solution builds the enforcement anew.
  std::unique_ptr<VK_CURVE_CST_BEHAVIOR_SEGMENTS_c> spare_segments;
  VK_CURVE_CST_BOUNDARY_POINTS_c* end_conditions = nullptr;   // owned; end conditions
  std::int32_t global_mask = 0;
  std::unique_ptr<VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c> global_eval;

 protected:
  // Registers (kind 7) with the parts' flags and takes them over.
  VK_CURVE_CST_c(VK_CST_OWNER_c* owner, VK_CURVE_CST_PARTS_s* parts);
  // Takes over built parts: interval and working intervals, mask, every
  // part, their owner pointers set to this.
  void adopt(VK_CURVE_CST_PARTS_s* parts);
};

// The curve constraint behind a constraint of kind 7, or null: other
// objects may borrow the kind.
VK_CURVE_CST_c* vk_as_curve_cst(VK_CST_c* cst);
const VK_CURVE_CST_c* vk_as_curve_cst(const VK_CST_c* cst);

// 0.017 x the owner's size; on the advanced kinds at most 8000 x the
// tightest tolerance.
double vk_curve_reference_length(const VK_CURVE_CST_c& cst);

// Frees the process-wide scratch of curve constraints (sampling refinement,
// row assembly, segment assembly) and sets their capacities to 0.  Runs
// first at kernel stop.
void vk_curve_cst_free_scratch();

#endif
