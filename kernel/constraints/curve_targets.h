// Targets of curve constraints: the objects that hold a caller's callbacks
// or a 3-D target curve, the per-sample target caches they keep in step
// with the sample store, the projection of curve parameters through the
// caller's closest-parameter callback, and the curvature callback.
//
// Callbacks are called synchronously on the caller's thread, always with n
// and pointers into the kernel's own context copy.
#ifndef PELKOR_CURVE_TARGETS_H
#define PELKOR_CURVE_TARGETS_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bspline/bcurve.h"
#include "constraints/curve_constraint_check.h"
#include "pelkor/pelkor_kernel.h"

class VK_CURVE_CST_c;

// Length at or below which a cached direction has none: the callback failed
// to give one (VK_STATUS_EVAL_FAILED).
constexpr double VK_TARGET_MIN_DIRECTION = 1e-12;
// Parameters within this of t0 or t1 are never projected.
constexpr double VK_PROJECTION_END_GAP = 1e-12;

// Request bits whose targets are unit vectors (cached as m triples); the
// value bits 0x1, 0x2, 0x10, 0x80 are cached as x, y and z blocks of m.
constexpr int VK_DIRECTION_TARGET_BITS =
    VK_CST_D1_DIRECTION | VK_CST_NORMAL | VK_CST_D2_DIRECTION | VK_CST_D3_DIRECTION;
inline bool vk_is_direction_target(int bit) { return (bit & VK_DIRECTION_TARGET_BITS) != 0; }

// The six parameters handed to a callback at t: {t, t0 + t1 - t, 0, 0, 0, 0},
// then, when cst has a closest-parameter finder with a reference curve and
// t lies more than 1e-12 from both ends, both parameters replaced by the
// projected one (a failed projection keeps them).  Sample calls fill
// params[2..5] themselves.
void vk_target_params(const VK_CURVE_CST_c& cst, double t, double params[6]);

// What every evaluator shares: the cache capacity (samples) and which
// collection of the sample store its caches match.  A cache one collection
// behind whose size is the previous sample count is moved along the change
// runs; any other cache (two or more collections behind, or sized for
// another count) is evaluated afresh at every sample.
class VK_CURVE_CST_EVAL_RHS_BASE_c {
 public:
  virtual ~VK_CURVE_CST_EVAL_RHS_BASE_c();

  std::size_t cache_capacity = 0;  // samples the caches can hold
  std::uint64_t cache_serial = 0;  // store serial the caches match; 0: none
  std::size_t cache_count = 0;     // samples the caches hold
  VK_CURVE_CST_c* cst = nullptr;   // owner constraint, set when it adopts this
};

// The own evaluator of one term (source 2 or 3), with a cache of its
// targets at the store's samples.
class VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c : public VK_CURVE_CST_EVAL_RHS_BASE_c {
 public:
  ~VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c() override;

  // Brings the cache in step with the sample store of cst and answers it:
  // for a value bit three blocks x, y, z at stride m, for a direction bit m
  // unit triples (m the store's sample count).  request is the one bit of
  // the behaviour served.  New samples are evaluated last first with
  // params {t, t0 + t1 - t, u, v, du, dv} ((du, dv) only when the
  // constraint's derivative order is above 0, else 0; projected as
  // vk_target_params does); kept samples are moved, never evaluated again.
  // VK_STATUS_NO_MEMORY when the cache cannot grow (old contents kept),
  // the evaluation's error (9 for a failed callback or a direction no
  // longer than 1e-12, 7 outside a curve's knots).  After an error the
  // cache matches no collection, so the next call evaluates every sample.
  int get_targets(int request, const double** out);
  // One evaluation at the given parameters, writing 3 doubles per request
  // bit (8 for VK_CST_CURVATURE).
  virtual int evaluate(const double params[6], int request, double* out) = 0;

  double* values = nullptr;  // owned cache, 16-byte aligned

 protected:
  // The target written into a cache entry for one sample: three doubles.
  virtual int evaluate_sample(const double params[6], int request, double* out) = 0;

 private:
  double* spare_ = nullptr;         // the refresh writes here, then the two swap
  std::size_t spare_capacity_ = 0;  // samples the spare can hold
  int cache_request_ = 0;           // the bit the cache holds
};

// A term's own callback (source 2).
class VK_CURVE_CST_EVAL_RHS_EXTERNAL_c : public VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c {
 public:
  // From a record that passed vk_check_external_eval.
  explicit VK_CURVE_CST_EVAL_RHS_EXTERNAL_c(const VK_EXTERNAL_EVAL_s& eval);
  // One callback call; VK_STATUS_EVAL_FAILED when it answers 0 or writes a
  // value that is not finite.
  int evaluate(const double params[6], int request, double* out) override;

  VK_EXTERNAL_EVAL_COPY_s copy;

 protected:
  int evaluate_sample(const double params[6], int request, double* out) override;
};

// A term's 3-D target curve (source 3).  Every term using a curve caches the
// curve points (normalised for direction terms).
class VK_CURVE_CST_EVAL_RHS_INTERNAL_c : public VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c {
 public:
  // Empty; init copies the curve.
  VK_CURVE_CST_EVAL_RHS_INTERNAL_c() = default;
  // From a record that passed the term check: 0 or VK_STATUS_NO_MEMORY.
  int init(const VK_BCURVE_DATA_s& curve);
  // Request 0x1 the point at params[0], 0x200 the first derivative;
  // VK_STATUS_BAD_CST_PARAMETER for any other request or a parameter
  // outside the curve's knots.
  int evaluate(const double params[6], int request, double* out) override;

  VK_BCURVE_c curve;

 protected:
  int evaluate_sample(const double params[6], int request, double* out) override;
};

// The shared callback of a constraint (source 1), with one cache per bit it
// serves.
class VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c : public VK_CURVE_CST_EVAL_RHS_BASE_c {
 public:
  // From a record that passed vk_check_external_eval; mask is the record's
  // global mask.
  VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c(const VK_EXTERNAL_EVAL_s& eval, int mask);
  ~VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c() override;

  // Brings the arrays of the mask's bits (0x40, 0x200 and 0x400 aside) in
  // step with the sample store: one call per new sample with the combined
  // request, its output split 3 doubles per bit in ascending bit order,
  // direction bits normalised.  Status as get_targets.
  int refresh();
  // One call of the callback: 0, or VK_STATUS_EVAL_FAILED when it answers 0
  // or writes a value that is not finite (3 per bit, 8 for 0x40).
  int call(const double params[6], int request, double* out);
  // The array of one of the bits 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x80,
  // 0x100 (null for any other bit or before the first refresh).
  const double* array_for_bit(int bit) const;

  VK_EXTERNAL_EVAL_COPY_s copy;
  int mask = 0;

 private:
  // Order: 0x1, 0x2, 0x4, 0x20, 0x8, 0x10, 0x80, 0x100.
  double* arrays_[8] = {};
  double* spares_[8] = {};
  std::size_t array_capacity_[8] = {};  // samples each array can hold
  std::size_t spare_capacity_[8] = {};
  int cache_request_ = 0;  // the combined request the arrays hold
};

// Projection of constraint parameters onto the caller's curve.
class VK_CURVE_CST_CLOSEST_PARAM_c {
 public:
  // From the callback and the context of an evaluation record that passed
  // vk_check_external_eval.
  VK_CURVE_CST_CLOSEST_PARAM_c(VK_CLOSEST_PARAM_FN fn, const VK_EXTERNAL_EVAL_s& context);

  // Replaces the reference curve with a copy of a 3-D curve record (its
  // control points required): 0, or VK_STATUS_NO_MEMORY / the copy's error
  // (VK_STATUS_NOT_APPLICABLE for a dimension other than 3,
  // VK_STATUS_BAD_BSPLINE for a control point that is not finite), with the
  // old curve dropped.
  int set_reference_curve(const VK_BCURVE_DATA_s& curve);
  void drop_reference_curve();
  bool has_reference_curve() const { return reference_ != nullptr; }
  // The reference curve's point at t, then the callback with
  // {t, t0 + t1 - t, 0, 0, 0, 0} and that point.  VK_STATUS_BAD_CST_PARAMETER
  // without a reference curve or for a t outside it, VK_STATUS_EVAL_FAILED
  // when the callback answers 0 or a parameter that is not finite.
  int project(double t, double* t_out) const;

  VK_CURVE_CST_c* cst = nullptr;  // owner constraint, set when it adopts this
  VK_CLOSEST_PARAM_COPY_s copy;

 private:
  std::unique_ptr<VK_BCURVE_c> reference_;
};

// The curvature term's callback (request 0x40, eight doubles); not cached.
class VK_CURVE_CST_CURVATURE_EVAL_c {
 public:
  // Without a callback (source other than 2) evaluate answers 0.
  VK_CURVE_CST_CURVATURE_EVAL_c() = default;
  explicit VK_CURVE_CST_CURVATURE_EVAL_c(const VK_EXTERNAL_EVAL_s& eval);

  // 0 (eight doubles written), or VK_STATUS_EVAL_FAILED when the callback
  // answers 0 or writes a value that is not finite; 0 without a callback.
  int evaluate(const double params[6], double* out) const;

  VK_CURVE_CST_c* cst = nullptr;  // owner constraint, set when it adopts this
  bool has_callback = false;
  VK_EXTERNAL_EVAL_COPY_s copy;
};

#endif
