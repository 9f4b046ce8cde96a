// The constraint classes of the advanced surface (kind 1): a point
// constraint, a curve constraint and a point set that carry tolerance
// classes, take the stage weights of the adaptive solution, bound the
// parameter region the knots must cover, and after each solve move their
// parameters onto the surface and report what still misses its tolerance.
#ifndef PELKOR_CONSTRAINT_PLUS_H
#define PELKOR_CONSTRAINT_PLUS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "bspline/bcurve.h"
#include "bspline/vector_math.h"
#include "constraints/curve_constraint.h"
#include "constraints/point_constraint.h"
#include "constraints/point_set.h"
#include "pelkor/pelkor_kernel.h"

struct VK_DEVIATION_LIST_s;

// The stage weight of a constraint's leading term and the factor f of its
// other terms (their weight f x b), from the owner's stage and class ratio.
struct VK_STAGE_WEIGHTS_s {
  double position = 0.0;  // before cubing
  double factor = 1.0;
};
// normal_law: the term follows the law of normal terms (reduced a in stages
// 1 and 2).  A surface that is not advanced counts as stage 0, ratio 1.
VK_STAGE_WEIGHTS_s vk_constraint_stage_weights(const VK_CST_OWNER_c* owner, int tolerance_class,
                                               bool normal_law, double a);
// Flags whose stage weight follows the normal law: VK_CST_NORMAL, VK_CST_D1
// or VK_CST_D1_DIRECTION.
bool vk_stage_normal_law(int flags);

// An ordered set of knot candidates: ascending, without repeats, finite.
struct VK_KNOT_SET_s {
  std::vector<double> values;
};
// Inserts x unless it is already there: 0, VK_STATUS_BAD_CST_PARAMETER for
// an x that is not finite (the set unchanged), VK_STATUS_NO_MEMORY.
int vk_knot_set_insert(VK_KNOT_SET_s* set, double x);
// Inserts x only when no entry lies within tolerance of it (a value that is
// not finite is never added): 0 or VK_STATUS_NO_MEMORY.
int vk_knot_set_add_if_far(double x, double tolerance, VK_KNOT_SET_s* set);

// ---------------------------------------------------------------------------
// Point constraint
// ---------------------------------------------------------------------------

// Members by file: deviation recording and measuring in
// deviation_record.cpp, the rest in constraint_plus.cpp.
class VK_PT_CST_PLUS_c : public VK_PT_CST_c {
 public:
  // The record passed vk_check_pt_cst_record for the owner's kind and mode.
  VK_PT_CST_PLUS_c(VK_CST_OWNER_c* owner, const VK_PT_CST_DATA_s* data);

  // Position term (w(a))^3, every other term (f b)^3; invalidated, owner
  // marked.
  void set_stage_weights(double a, double b) override;
  // Adds (u, v); 0.
  int extend_uv_box(VK_UV_BOX_s* box) override;
  // Class 0 sets has_class0, class 1 has_class1.
  void note_tolerance_classes(int* has_class0, int* has_class1) const override;
  // Deviation recording and measuring (deviation sampling).
  int record_deviations(int final_round, VK_DEVIATION_LIST_s* list) override;
  int measure_deviations(VK_DEVIATION_LIST_s* list) override;

  // Moves the constraint to uv, invalidates it and marks the owner; 0.
  int set_uv(const VK_VEC2_s& uv);

  std::int32_t tol_class = 0;
};

// ---------------------------------------------------------------------------
// Curve constraint
// ---------------------------------------------------------------------------

// Members by file: creation, modify, reset, reduction, uv-curve edits, stage
// weights, uv extent and tolerance classes in constraint_plus.cpp; the
// recording, projection, uv refitting and measuring of deviations in
// deviation_record.cpp; prepare_samples_with_fit and add_quad_knots in
// sample_preparation.cpp.
class VS_CURVE_CST_PLUS_c : public VK_CURVE_CST_c {
 public:
  // As VK_CURVE_CST_c::create for a record that passed
  // vk_check_curve_cst_data with the owner's kind: the parts are built
  // first, so a failure registers nothing and draws no id.
  static int create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data,
                    VS_CURVE_CST_PLUS_c** out);

  int tolerance_class() const override { return tol_class; }

  // The base modify (its error changes nothing here either), then
  // max_spacing 0 and the record's class.
  int modify(const VK_CURVE_CST_DATA_s& data) override;
  // Active again, length forgotten, samples released, max_spacing 0, owner
  // marked.  The parts stay.
  void reset();
  // Classes 2 and 3 only: every condition but the position is dropped
  // (behaviours, curvature evaluator, normal enforcement, end conditions;
  // the shared evaluator keeps the position bit or goes when nothing is
  // left for it).  False, nothing changed, on classes 0 and 1.
  bool reduce_to_position() override;
  // Normal enforcement recomputed from the current solution (its error
  // answered), then the end conditions refreshed; an end record that cannot
  // be refreshed is switched off, which is not an error.
  int update_enforcement();
  // A parameter-plane curve record (knot block valid, dimension 2, control
  // points given and finite, not rational) replaces the uv curve:
  // VK_STATUS_BAD_BSPLINE otherwise, VK_STATUS_NO_MEMORY when it cannot be
  // copied; the old curve then stays.  Invalidated, owner marked.
  int set_uv_curve(const VK_BCURVE_DATA_s& curve);
  // Takes over a built uv curve (not null), keeping the old one as the
  // spare: invalidated, owner marked.
  void replace_uv_curve(std::unique_ptr<VK_BCURVE_c> curve);
  // The spare uv curve, made when there is none: null only when that
  // fails.  A new uv curve is written into it and then handed to
  // replace_uv_curve, so that uv curves swap arrays instead of allocating.
  VK_BCURVE_c* spare_curve();
  // A 3-D curve record (knot block valid, control points given, finite,
  // not rational) becomes the reference curve of the closest-parameter
  // finder: VK_STATUS_BAD_BSPLINE for a record that fails those checks, the
  // old reference kept; VK_STATUS_NOT_APPLICABLE for a constraint without a
  // finder, which is the only reader of a reference curve;
  // VK_STATUS_NO_MEMORY with no reference left.
  int set_reference_curve(const VK_BCURVE_DATA_s& curve);

  // Position behaviour (w(a))^3, every other behaviour (f b)^3, end
  // conditions (a, f b); invalidated (samples released), owner marked.
  void set_stage_weights(double a, double b) override;
  // The uv control points of the spans the interval uses: VK_STATUS_BAD_CST_PARAMETER
  // when an end leaves the uv curve's knots or there is no uv curve.
  int extend_uv_box(VK_UV_BOX_s* box) override;
  void note_tolerance_classes(int* has_class0, int* has_class1) const override;

  // Deviation recording and measuring (deviation sampling).
  int record_deviations(int final_round, VK_DEVIATION_LIST_s* list) override;
  int measure_deviations(VK_DEVIATION_LIST_s* list) override;
  // Tangent samples through the normal enforcement, when there is one.
  int measure_tangents(VK_DEVIATION_LIST_s* list);
  // Every interval of the sample store measured against threshold (0.9 x
  // with VK_CST_NORMAL); a missing interval grows.
  int measure_intervals(double threshold, VK_DEVIATION_LIST_s* list);
  // Projection of the samples and, when the surface moved away, a new uv
  // curve fitted into spare_uv_curve: *refitted tells, and record_deviations
  // then hands it to replace_uv_curve.
  int record_curve_deviations(int final_round, VK_DEVIATION_LIST_s* list, bool* refitted);
  // Projects every sample of the store into the fit scratch and notes the
  // deviations of classes 0 and 1; *refit is set when the surface moved
  // farther than the reprojection distance at any sample.
  int project_samples(bool* refit);
  // The straight uv curve of a coupling curve: four projected points at
  // t0 .. t1 fitted by an unregistered degree-1 curve with 2 control points.
  int fit_coupled_uv_line(VK_BCURVE_c* out);
  // One round of refinement of a fitted uv curve: missed intervals grow,
  // their midpoints join the fit's knots and the fit is redone into *curve.
  int refine_uv_fit(VK_BCURVE_c* curve);

  // The length and arc-length stations s_i of the target; parameters
  // t0 + (t1 - t0) / L x s_i with exact ends.  More than three stations
  // become the store's breakpoints and set max_spacing to the largest
  // station gap.  A 3-D curve fitted through the stations at those
  // parameters (a line for two) becomes the reference curve.  The first
  // error of the length, VK_STATUS_NO_MEMORY, the fit's or the reference's.
  int prepare_samples_with_fit();
  // Knot candidates of the quad-sided layout: the uv image's direction sets
  // *has_u (u set) or *has_v (v set); then each run of breakpoints closer
  // than (t1 - t0) x / L gives its midpoint, mapped onto the uv segment's
  // coordinate in that direction.  VK_STATUS_BAD_CST_PARAMETER when there
  // are breakpoints but no uv curve or no usable length; VK_STATUS_NO_MEMORY.
  int add_quad_knots(double x, bool* has_u, VK_KNOT_SET_s* u_set, bool* has_v,
                     VK_KNOT_SET_s* v_set);

  std::int32_t tol_class = 0;
  double max_spacing = 0.0;
  // The uv curve the last refit replaced, or null: the next refit is
  // written into it, so that refits reuse its arrays.
  std::unique_ptr<VK_BCURVE_c> spare_uv_curve;

 protected:
  VS_CURVE_CST_PLUS_c(VK_CST_OWNER_c* owner, VK_CURVE_CST_PARTS_s* parts, int tolerance_class);
};

// The advanced curve constraint behind a constraint, or null.
VS_CURVE_CST_PLUS_c* vk_as_curve_cst_plus(VK_CST_c* cst);

// ---------------------------------------------------------------------------
// Point set
// ---------------------------------------------------------------------------

// Members by file: measure_tangents in deviation_record.cpp, the rest in
// constraint_plus.cpp.
class VK_PT_MULTI_CST_PLUS_c : public VK_PT_MULTI_CST_c {
 public:
  using VK_PT_MULTI_CST_c::VK_PT_MULTI_CST_c;

  // Points with normal: weight w(true, a) and normal weight f b; position
  // points: w(false, a); f of each point's class.  Owner marked.
  void set_stage_weights(double a, double b) override;
  // (u, v) of every point with normal, then of every position point; 0.
  int extend_uv_box(VK_UV_BOX_s* box) override;
  // Walks the points with normal, then the position points, until both
  // classes were met.
  void note_tolerance_classes(int* has_class0, int* has_class1) const override;
  // Every point re-projected (points with normal first), the first failure
  // answered; then the frames rebuilt when they were built.
  int record_deviations(int final_round, VK_DEVIATION_LIST_s* list) override;
  // Every point of class 0 or 1 measured at its (u, v).
  int measure_deviations(VK_DEVIATION_LIST_s* list) override;
  // Tangent samples of the points with normal (deviation sampling).
  int measure_tangents(VK_DEVIATION_LIST_s* list);

  // One point (its leading 56 bytes) moved to the closest point of its
  // target when the surface lies farther than the class's reprojection
  // distance; classes 0 and 1 push |T - S0| or |T - S1| above tolerance
  // when a list is given.  A failed search answers its status on classes 0
  // and 1; on classes 2 and 3 the point stays and the owner is marked.
  // plus is the owner's advanced part, looked up once per walk.
  int reproject_point(const VK_ADVANCED_CST_OWNER_c& plus, double tolerance,
                      VK_PT_POSITION_s* point, VK_DEVIATION_LIST_s* list);
  // |T - S(u, v)| pushed when above the class tolerance (classes 0 and 1).
  int measure_point(const VK_ADVANCED_CST_OWNER_c& plus, const VK_PT_POSITION_s& point,
                    VK_DEVIATION_LIST_s* list);

 protected:
  // The advanced surface's mode.
  int check_mode() const override;
};

#endif
