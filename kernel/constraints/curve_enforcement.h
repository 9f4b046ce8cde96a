// Linear enforcement of a curve constraint's tangency and curvature: once a
// first solution exists, the cross-derivatives that would put the surface in
// the target tangent plane (with the target normal curvature) are computed
// from it and prescribed as value rows, so the main solve needs no coupled
// system.  Also the end conditions at the two ends of a boundary curve,
// which ask the cross-derivative there to follow a known 3-D direction or
// vector.
#ifndef PELKOR_CURVE_ENFORCEMENT_H
#define PELKOR_CURVE_ENFORCEMENT_H

#include <cstdint>

#include "base/aligned_storage.h"
#include "bspline/vector_math.h"
#include "constraints/curve_behaviors.h"
#include "constraints/point_constraint.h"

class VK_CURVE_CST_c;
struct VK_CURVE_OWNER_VIEW_s;

// ---------------------------------------------------------------------------
// End conditions
// ---------------------------------------------------------------------------

// States of an end record.
enum VK_END_STATE {
  VK_END_OFF = 0,
  VK_END_DIRECTION = 1,  // coupled rows: cross-derivative parallel to direction
  VK_END_VECTOR = 2,     // value rows: cross-derivative equal to vector
  VK_END_BOTH = 3        // both, the value rows with a reduced weight
};

struct VK_END_RECORD_s {
  double u = 0.0, v = 0.0;        // end of the uv curve
  VK_VEC2_s uv_direction{0.0, 0.0};  // unit, across the curve
  VK_VEC3_s direction{0.0, 0.0, 0.0};
  VK_VEC3_s vector{0.0, 0.0, 0.0};
  std::int32_t state = VK_END_OFF;
};

// Registers with kind VK_KIND_MULTI_PT_CST and flags D1 | D1_DIRECTION like
// every constraint, but is not in its surface's list and its id is never
// handed out; the point-set lookups refuse it by class.
class VK_CURVE_CST_BOUNDARY_POINTS_c : public VK_PT_BASE_CST_c {
 public:
  // W = 0.01, both records off.  The caller has called
  // vk_check_id_available.
  VK_CURVE_CST_BOUNDARY_POINTS_c(VK_CURVE_CST_c* owner, VK_CST_OWNER_c* surface);

  // Sets the start (start = 1) or end record from the initial
  // parameterisation and writes its (u, v) to uv.
  void set_end_record(int start, const double direction[3], double uv[2]);
  // Refreshes both present records from the current solution: on a
  // quad-sided owner or in stage 1 each is updated, otherwise both are
  // switched off.  The first failure is answered (the record is off then).
  int update();
  // Resets the vectors of records in state 3 from four magnitudes.
  void adjust_end_magnitudes(const double m[4]);
  bool needs_value_rows() const;
  bool needs_direction_rows() const;
  // Weight of the value term of a record in this state (before cubing):
  // W, reduced in state 3 by the owner surface's third-derivative energy
  // weight e3 to ((1 - 0.69 e3) x 0.09 + 0.07) W.
  double value_weight(int state) const;
  int assemble_values(int n, double* values, double* rhs, const int* row_starts);
  int assemble_directions(int n, double* values, const int* row_starts, int* columns);

  // Constraint interface: the surface never calls these on an end-condition
  // object, but they answer sensibly: the rows of the pass, W^3 as sum and
  // largest, both records' (u, v) scaled.
  int assemble(bool coupling_pass, int n, double* values, double* rhs, int* row_starts,
               int* columns) override;
  void set_stage_weights(double a, double b) override;  // W = b
  double get_weight_sum(double* largest) const override;
  void scale_parameters(double s_u, double s_v) override;
  int extend_xyz_box(VK_BOX3_s*) override { return VK_STATUS_OK; }

  VK_CURVE_CST_c* curve = nullptr;  // the constraint holding this
  double weight = 0.01;
  std::int32_t start_present = 0;
  VK_END_RECORD_s start;
  std::int32_t end_present = 0;
  VK_END_RECORD_s end;

 private:
  // One record from the current solution at parameter t; coarse takes
  // its uv anew from the uv curve.
  int update_record(VK_END_RECORD_s* record, double t, bool coarse);
};

// ---------------------------------------------------------------------------
// Normal enforcement
// ---------------------------------------------------------------------------

constexpr int VK_MAX_SEGMENTS = 11;

// One sample of a segment (17 doubles): uv, d, n, k, a, first target,
// second target.
struct VK_SEGMENT_SAMPLE_s {
  double u, v;
  double d[2];        // unit uv direction across the curve
  double n[3];        // target unit normal
  double k;           // target normal curvature across the curve
  double a[3];        // target unit direction across the curve (3-D)
  double first[3];    // target first cross-derivative
  double second[3];   // target second cross-derivative
};
static_assert(sizeof(VK_SEGMENT_SAMPLE_s) == 17 * sizeof(double), "seventeen doubles");

struct VK_CURVE_CST_SEGMENT_s {
  // Makes room for the samples unless the array has it (false when that
  // fails) and stores the range.
  bool init(VK_CURVE_CST_c* owner, int capacity, double a, double b, int end_flag);
  // Computes the samples at the Gauss-Legendre nodes of order capacity
  // mapped to [a, b]; the first error ends the fill.
  int fill();
  // VK_STATUS_BAD_CST_DATA when full, else 0.
  int append(const VK_SEGMENT_SAMPLE_s* sample);
  // Frees the samples and clears.
  void release();
  // Every field back to an unmade segment's, the sample array kept.
  void clear();

  VK_CURVE_CST_c* owner = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 0;
  VK_ALIGNED_ARRAY_t<VK_SEGMENT_SAMPLE_s> samples;  // 16-byte aligned
  std::int32_t room = 0;  // samples the array holds
  double a = 0.0, b = 0.0;
  std::int32_t end_flag = 0;  // 1 for the pieces beyond working interval C
};

class VK_CURVE_CST_BEHAVIOR_SEGMENTS_c : public VK_CURVE_CST_BEHAVIOR_BASE_c {
 public:
  ~VK_CURVE_CST_BEHAVIOR_SEGMENTS_c() override;

  // Back to a new enforcement's state, every segment's sample array kept.
  void reset();

  // Recomputes every segment's targets from the current solution.
  int refresh();
  // Value rows of every segment.
  int assemble(int n, double* values, double* rhs, const int* diagonal);

  std::int32_t segment_count = 0;
  VK_CURVE_CST_SEGMENT_s segment[VK_MAX_SEGMENTS];
};

// Targets of one sample from the surface's derivatives at its (u, v).
// Tangency: from S_u, S_v and the sample's d and n, the first target, a
// vector of the target tangent plane across the curve.  0; VK_STATUS_NOT_UNIT
// when d is not unit; VK_STATUS_DEGENERATE when the cross-derivative makes
// more than about 60 degrees with the target tangent plane or has no part
// in it.
int vk_segment_tangency_targets(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                VK_SEGMENT_SAMPLE_s* sample);
// Curvature: from S_u, S_v, S_uu, S_uv, S_vv and the sample's n, k and a,
// its d and both targets; q drops the tangential part of the current second
// derivative.  0; VK_STATUS_BAD_CST_PARAMETER when no uv direction maps onto
// a; VK_STATUS_NOT_UNIT; VK_STATUS_DEGENERATE when the cross-derivative is
// no longer than 1e-12 or more than 60 degrees off a.
int vk_segment_curvature_targets(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                 const VK_VEC3_s& S_uu, const VK_VEC3_s& S_uv,
                                 const VK_VEC3_s& S_vv, bool q, VK_SEGMENT_SAMPLE_s* sample);

// Weights of a segment's rows from the enforcement weight W.  First
// derivatives: W; on an end segment of an advanced owner outside stages 1
// and 2, 0.1 W below 0.01 and 0.001 otherwise.  Second derivatives:
// min(W, 20), five times that on a quad-sided advanced owner, then the same
// end-segment reduction.
double vk_segment_first_weight(double W, int end_flag, const VK_CURVE_OWNER_VIEW_s& view);
double vk_segment_second_weight(double W, int end_flag, const VK_CURVE_OWNER_VIEW_s& view);

// Frees the segment scratch (basis records, target blocks).  Part of
// vk_curve_cst_free_scratch.
void vk_curve_segments_free_scratch();

#endif
