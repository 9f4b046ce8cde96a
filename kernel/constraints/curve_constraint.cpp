// The curve constraint: the parts it builds from a caller's record (aside,
// so that a failed allocation changes nothing), its modification and
// release, the 3-D length of its target by adaptive chords, the small
// queries of the surface and the assembly driver.
#include "constraints/curve_constraint.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/kernel_object.h"
#include "base/scratch_registry.h"
#include "bspline/boxes.h"
#include "bspline/vector_math.h"
#include "constraints/curve_enforcement.h"
#include "constraints/curve_rows.h"

namespace {

// Normal-weight floor of plain surfaces: weights below the knee are scaled
// up in proportion, weights between the knee and the floor are raised to it.
constexpr double VK_PLAIN_NORMAL_KNEE = 0.0075;
constexpr double VK_PLAIN_NORMAL_FLOOR = 0.035;

// Chord tolerance of the length: a fraction of the model size; on the
// advanced kinds bounded by the tightest tolerance, more closely on
// quad-sided owners, and never far below it.
constexpr double VK_LENGTH_CHORD_SHARE = 6e-4;
constexpr double VK_LENGTH_TOL_FACTOR_QUAD = 30.0;
constexpr double VK_LENGTH_TOL_FACTOR = 150.0;
constexpr double VK_LENGTH_TOL_FLOOR = 3.0;
constexpr double VK_LENGTH_FLOOR_SHARE = 0.0065;
// Lengths at or below this are no curve.
constexpr double VK_LENGTH_MIN = 1e-12;

// uv coordinates closer than this are the same.
constexpr double VK_UV_SAME = 1e-12;

// Samples of the domain measurement and the box: both ends and the thirds.
constexpr int VK_THIRDS = 3;

// Being a namespace-scope object, it passes the slot and the release function to its constructor
// without any call from the constraint code.
const VK_SCRATCH_RELEASE_REGISTRAR vk_curve_cst_registrar(VK_SCRATCH_CURVE_CST,
                                                          vk_curve_cst_free_scratch);

// The behaviour class of a flag bit (the curvature bit has none).
std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c> vk_new_behavior(int bit) {
  // The class chosen here must agree with vk_assemble_directions, which casts the behaviour of a
  // direction or normal bit to the mixed class without a check. A new bit that writes coupled rows
  // needs its own case, or it would fall to the plain value class.
  switch (bit) {
    case VK_CST_D1_DIRECTION:
    case VK_CST_D2_DIRECTION:
    case VK_CST_D3_DIRECTION:
      return std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c>(
          new (std::nothrow) VK_CURVE_CST_BEHAVIOR_MIX_BASE_c());
    case VK_CST_NORMAL:
      return std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c>(
          new (std::nothrow) VK_CURVE_CST_BEHAVIOR_NORMAL_c());
    default:
      return std::unique_ptr<VK_CURVE_CST_BEHAVIOR_BASE_c>(
          new (std::nothrow) VK_CURVE_CST_BEHAVIOR_BASE_c());
  }
}

// The curvature bit is served by the shared evaluator when its source is 1;
// otherwise by a curvature object, with a callback copy for source 2.
int vk_build_curvature(const VK_CURVE_CST_TERM_s& term,
                       std::unique_ptr<VK_CURVE_CST_CURVATURE_EVAL_c>* out) {
  // Success with *out still null: a set curvature bit without a curvature object means that the
  // shared evaluator serves it.
  if (term.source == VK_TERM_SOURCE_GLOBAL) return VK_STATUS_OK;
  if (term.source == VK_TERM_SOURCE_CALLBACK)
    out->reset(new (std::nothrow) VK_CURVE_CST_CURVATURE_EVAL_c(*term.eval));
  else
    out->reset(new (std::nothrow) VK_CURVE_CST_CURVATURE_EVAL_c());
  return *out ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// One index serves flags, terms and behaviors alike: bit 0x8 is index 3, so terms[3] becomes
// behaviors[3]. Each set bit must have a non-null term, which is dereferenced untested, so the
// record has to be checked beforehand. The curvature bit leaves its behaviour slot empty.
int vk_build_behaviors(const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_PARTS_s* parts) {
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index) {
    const int bit = 1 << index;
    if ((data.flags & bit) == 0) continue;
    const VK_CURVE_CST_TERM_s& term = *data.terms[index];
    int status = VK_STATUS_OK;
    if (bit == VK_CST_CURVATURE) {
      status = vk_build_curvature(term, &parts->curvature);
    } else {
      parts->behaviors[index] = vk_new_behavior(bit);
      status = parts->behaviors[index] ? parts->behaviors[index]->init(term) : VK_STATUS_NO_MEMORY;
    }
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int vk_build_parts(int kind, const VK_CURVE_CST_DATA_s& data, VK_CURVE_CST_PARTS_s* parts) {
  parts->flags = data.flags;
  parts->global_mask = data.global_mask;
  parts->interval[0] = data.t0;
  parts->interval[1] = data.t1;
  // Other kinds get no uv curve, which is why the queries further down test the pointer before
  // using it.
  if (kind == VK_KIND_VSURF || kind == VK_KIND_VSURF_PLUS) {
    parts->uv_curve.reset(new (std::nothrow) VK_BCURVE_c());
    if (!parts->uv_curve) return VK_STATUS_NO_MEMORY;
    const int status =
        parts->uv_curve->init_from_record(*data.uv_curve, VK_CONTROL_POINTS_REQUIRED);
    if (status != VK_STATUS_OK) return status;
  }
  // The closest-parameter callback needs a context from the position term: its own evaluator when
  // it has a callback source, otherwise the shared one. This relies on terms[0] being present
  // whenever an advanced kind supplies the callback.
  if (data.closest_param != nullptr && vk_is_advanced_kind(kind)) {
    const VK_CURVE_CST_TERM_s* position = data.terms[0];
    const VK_EXTERNAL_EVAL_s& context =
        position->source == VK_TERM_SOURCE_CALLBACK ? *position->eval : *data.global_eval;
    parts->closest_param.reset(new (std::nothrow)
                                   VK_CURVE_CST_CLOSEST_PARAM_c(data.closest_param, context));
    if (!parts->closest_param) return VK_STATUS_NO_MEMORY;
  }
  if (data.global_mask != 0) {
    parts->global_eval.reset(new (std::nothrow) VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c(
        *data.global_eval, data.global_mask));
    if (!parts->global_eval) return VK_STATUS_NO_MEMORY;
  }
  const int status = vk_build_behaviors(data, parts);
  if (status != VK_STATUS_OK) return status;
  const int normal = vk_curve_term_index(VK_CST_NORMAL);
  // This has to follow vk_build_behaviors, whose init has stored the cube of the unraised weight.
  // The raise works on the record's weight and is cubed afterwards; applied to the stored cube it
  // would compare against the wrong scale.
  if (kind == VK_KIND_VSURF && parts->behaviors[normal]) {
    const double w = vk_plain_normal_weight(data.terms[normal]->weight);
    parts->behaviors[normal]->weight = vk_cube_weight(w);
  }
  return VK_STATUS_OK;
}

// Squared distance between p and the midpoint of a and b.  Halves are
// added so that far-apart coordinates do not overflow into the midpoint.
double vk_midpoint_distance2(const VK_LENGTH_SAMPLE_s& a, const VK_LENGTH_SAMPLE_s& b,
                             const double p[3]) {
  // The distance is taken to the chord's midpoint, not to the chord. On a straight target from x =
  // 0 to 4 whose middle parameter lands at x = 1, the result is 1 although the point lies on the
  // chord, so uneven parameterisation also leads to splitting.
  const double dx = p[0] - (0.5 * a.x + 0.5 * b.x);
  const double dy = p[1] - (0.5 * a.y + 0.5 * b.y);
  const double dz = p[2] - (0.5 * a.z + 0.5 * b.z);
  return dx * dx + dy * dy + dz * dz;
}

double vk_chord(const VK_LENGTH_SAMPLE_s& a, const VK_LENGTH_SAMPLE_s& b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  const double dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// A weight of 0.003 becomes 0.014, both 0.0075 and 0.02 become 0.035, and 0.5 stays. The two
// branches meet at the knee, so the result never falls as w grows. It takes the record weight,
// before cubing.
double vk_plain_normal_weight(double w) {
  if (w < VK_PLAIN_NORMAL_KNEE) return w * VK_PLAIN_NORMAL_FLOOR / VK_PLAIN_NORMAL_KNEE;
  if (w < VK_PLAIN_NORMAL_FLOOR) return VK_PLAIN_NORMAL_FLOOR;
  return w;
}

int vk_build_curve_cst_parts(const VK_CST_OWNER_c& owner, const VK_CURVE_CST_DATA_s& data,
                             VK_CURVE_CST_PARTS_s* parts) {
  *parts = VK_CURVE_CST_PARTS_s();
  const int status = vk_build_parts(owner.surface_kind(), data, parts);
  // The build may stop half-way; the reset frees what was finished, so the caller holds either a
  // full set or an empty one.
  if (status != VK_STATUS_OK) *parts = VK_CURVE_CST_PARTS_s();
  return status;
}

// Null for a constraint of another class and for a null pointer, so the result doubles as a type
// test.
VK_CURVE_CST_c* vk_as_curve_cst(VK_CST_c* cst) { return dynamic_cast<VK_CURVE_CST_c*>(cst); }
const VK_CURVE_CST_c* vk_as_curve_cst(const VK_CST_c* cst) {
  return dynamic_cast<const VK_CURVE_CST_c*>(cst);
}

// ---------------------------------------------------------------------------
// Construction, modification and release
// ---------------------------------------------------------------------------

int VK_CURVE_CST_c::create(VK_CST_OWNER_c* owner, const VK_CURVE_CST_DATA_s& data,
                           VK_CURVE_CST_c** out) {
  *out = nullptr;
  VK_CURVE_CST_PARTS_s parts;
  const int status = vk_build_curve_cst_parts(*owner, data, &parts);
  if (status != VK_STATUS_OK) return status;
  // Room for the id is reserved before the object exists, because the constructor registers it and
  // has no status with which to report a failure.
  if (!vk_reserve_id_entry()) return VK_STATUS_NO_MEMORY;
  *out = new (std::nothrow) VK_CURVE_CST_c(owner, &parts);
  // If the allocation failed, the constructor never ran and the local parts still own everything,
  // so they free it on return.
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
}

// The pieces are moved out of parts, which stays the caller's object and is left without them.
VK_CURVE_CST_c::VK_CURVE_CST_c(VK_CST_OWNER_c* cst_owner, VK_CURVE_CST_PARTS_s* parts)
    : VK_CST_c(VK_KIND_CURVE_CST, cst_owner, parts->flags) {
  adopt(parts);
}

// Going through release gives destruction the same order of steps as a modification, including the
// clearing of the normal enforcement.
VK_CURVE_CST_c::~VK_CURVE_CST_c() { release(); }

// Takes ownership by moving pointers, so nothing here can fail after modify has released the old
// state. The parts were built without knowing their constraint; each back pointer has to be set
// here before anything is evaluated.
void VK_CURVE_CST_c::adopt(VK_CURVE_CST_PARTS_s* parts) {
  flags = parts->flags;
  interval[0] = parts->interval[0];
  interval[1] = parts->interval[1];
  for (double(&work)[2] : work_intervals) {
    // Each working interval starts as the whole interval, so relative_work_length answers 1 until
    // one is narrowed.
    work[0] = interval[0];
    work[1] = interval[1];
  }
  global_mask = parts->global_mask;
  uv_curve = std::move(parts->uv_curve);
  closest_param = std::move(parts->closest_param);
  if (closest_param) closest_param->cst = this;
  global_eval = std::move(parts->global_eval);
  if (global_eval) global_eval->cst = this;
  curvature = std::move(parts->curvature);
  if (curvature) curvature->cst = this;
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index) {
    behaviors[index] = std::move(parts->behaviors[index]);
    if (!behaviors[index]) continue;
    behaviors[index]->owner = this;
    // The evaluator inside a behaviour has a back pointer of its own, separate from the
    // behaviour's owner.
    if (behaviors[index]->evaluator) behaviors[index]->evaluator->cst = this;
  }
}

// The record is checked and the new parts are built before release, so a bad record or a failed
// allocation leaves the constraint as it was. Past release there is no error return.
int VK_CURVE_CST_c::modify(const VK_CURVE_CST_DATA_s& data) {
  int status = vk_check_curve_cst_data(&data, owner->surface_kind());
  if (status != VK_STATUS_OK) return status;
  VK_CURVE_CST_PARTS_s parts;
  status = vk_build_curve_cst_parts(*owner, data, &parts);
  if (status != VK_STATUS_OK) return status;
  release();
  // A constraint that had been taken out of the solve takes part again with its new data.
  active = 1;
  // A negative length means not computed; without this, ensure_length would go on answering with
  // the length of the former target.
  length = -1.0;
  adopt(&parts);
  owner->mark_needs_solve();
  return VK_STATUS_OK;
}

// Afterwards the constraint holds no part and no sample; adopt may follow.
void VK_CURVE_CST_c::release() {
  uv_curve.reset();
  closest_param.reset();
  samples.clear();
  behaviors[vk_curve_term_index(VK_CST_POSITION)].reset();
  behaviors[vk_curve_term_index(VK_CST_D1)].reset();
  // The enforcement is cleared while the normal's behaviour still exists; that behaviour goes in
  // the loop below, which starts at the first direction bit and covers the remaining terms.
  clear_normal_enforcement();
  for (int index = vk_curve_term_index(VK_CST_D1_DIRECTION); index < VK_CURVE_CST_TERM_COUNT;
       ++index)
    behaviors[index].reset();
  curvature.reset();
  global_eval.reset();
}

// ---------------------------------------------------------------------------
// Length
// ---------------------------------------------------------------------------

double VK_CURVE_CST_c::chord_tolerance() const {
  const double size = owner->size;
  // A model of size 100 starts from 0.06, and a plain surface keeps that value.
  double e = VK_LENGTH_CHORD_SHARE * size;
  const VK_CURVE_OWNER_VIEW_s view = owner->curve_owner_view();
  if (view.advanced && view.tolerances != nullptr) {
    const double m = view.tightest_tolerance();
    const double f = view.quad_sided ? VK_LENGTH_TOL_FACTOR_QUAD : VK_LENGTH_TOL_FACTOR;
    // With size 100 and a tightest tolerance of 0.001, the quad-sided limit is 0.03 and cuts 0.06
    // to it, while the ordinary limit of 0.15 leaves it alone.
    if (e > f * m) e = f * m;
    // Both limits above lie over three tolerances, so this acts on small models and only raises e.
    // With m = 0.001, size 1 gives 0.0006, raised to 0.003; size 0.1 gives 0.00006, raised to
    // 0.00065 by the size share.
    if (e < VK_LENGTH_TOL_FLOOR * m)
      e = std::min(VK_LENGTH_FLOOR_SHARE * size, VK_LENGTH_TOL_FLOOR * m);
  }
  return e;
}

// The list walk of adaptive chords, with the chord ends still to be reached
// on a stack: a midpoint that misses the chord becomes the nearer end, and
// the finished samples are appended in parameter order.  The same midpoints
// are inserted in the same order as a walk over a linked list would, without
// its cost of inserting into the middle.
int VK_CURVE_CST_c::compute_length(const VK_LENGTH_LIST_s* source, VK_LENGTH_LIST_s* out) {
  // The vectors may throw as they grow, and the catch below turns that into a status. The member
  // length is written at the very end, so a failed run leaves the former value in place.
  try {
    std::vector<VK_LENGTH_SAMPLE_s>& done = out->samples;
    std::vector<VK_LENGTH_SAMPLE_s>& pending = out->pending;
    done.clear();
    pending.clear();
    if (source != nullptr) {
      // Reversed, so that the first sample is on top of the stack. The source must be a different
      // list from out, whose samples have just been cleared.
      pending.assign(source->samples.rbegin(), source->samples.rend());
    } else {
      VK_LENGTH_SAMPLE_s ends[2];
      for (int k = 0; k < 2; ++k) {
        double p[3];
        const int status = evaluate_target(interval[k], VK_CST_POSITION, p);
        if (status != VK_STATUS_OK) return status;
        ends[k] = VK_LENGTH_SAMPLE_s{interval[k], 0.0, p[0], p[1], p[2]};
      }
      // The end goes in first, so that the start is popped first.
      pending.push_back(ends[1]);
      pending.push_back(ends[0]);
    }
    // Reached when a caller's list holds no samples.
    if (pending.empty()) return VK_STATUS_BAD_CST_PARAMETER;

    const double e = chord_tolerance();
    const double e2 = e * e;
    const double min_gap = VK_LENGTH_MIN_RELATIVE_CHORD * (interval[1] - interval[0]);
    done.push_back(pending.back());
    pending.pop_back();
    // A sample taken from a caller's list may carry an old arc value; the walk rewrites each arc
    // from zero.
    done.back().arc = 0.0;
    double sum = 0.0;
    while (!pending.empty()) {
      // Both references point into the vectors, so they must not be used after their own vector
      // has grown or shrunk.
      const VK_LENGTH_SAMPLE_s& s = done.back();
      const VK_LENGTH_SAMPLE_s& n = pending.back();
      const bool may_split =
          n.t - s.t >= min_gap && done.size() + pending.size() < VK_LENGTH_MAX_SAMPLES;
      // These two limits make the walk end: each split halves the gap, and the total of finished
      // and waiting samples is bounded. When either limit is hit, the chord is accepted however
      // far its midpoint misses.
      if (may_split) {
        const double t = 0.5 * (s.t + n.t);
        double p[3];
        // A midpoint that cannot be evaluated is no error: the chord is taken as it is.
        if (evaluate_target(t, VK_CST_POSITION, p) == VK_STATUS_OK &&
            vk_midpoint_distance2(s, n, p) > e2) {
          // On [0, 1] a miss at 0.5 leaves 1 and 0.5 waiting, so the next round tests 0 to 0.5 at
          // 0.25. Progress in s happens when a chord is accepted.
          pending.push_back(VK_LENGTH_SAMPLE_s{t, 0.0, p[0], p[1], p[2]});
          continue;
        }
      }
      // Copied before the pop, which ends the life of the element n refers to.
      VK_LENGTH_SAMPLE_s next = n;
      pending.pop_back();
      sum += vk_chord(s, next);
      next.arc = sum;
      done.push_back(next);
    }
    // Written as a negated comparison so that NaN fails too; an infinite sum is caught by the
    // second test.
    if (!(sum > VK_LENGTH_MIN) || !std::isfinite(sum)) return VK_STATUS_BAD_CST_PARAMETER;
    length = sum;
    return VK_STATUS_OK;
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
}

// When the length is already known, out is left untouched, so a caller that needs the samples
// themselves has to use compute_length.
int VK_CURVE_CST_c::ensure_length(VK_LENGTH_LIST_s* out) {
  if (length >= 0.0) return VK_STATUS_OK;
  return compute_length(nullptr, out);
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

namespace {

// t0 + k (t1 - t0) / 3, the last exactly t1.
double vk_third(const double interval[2], int k) {
  // The last sample returns t1 itself, and the minimum below keeps rounding from passing it, so no
  // sample leaves the interval. On [2, 5] the values are 2, 3, 4 and 5.
  if (k == VK_THIRDS) return interval[1];
  return std::min(interval[0] + k * (interval[1] - interval[0]) / VK_THIRDS, interval[1]);
}

}  // namespace

// Pairs the uv point with the target point at the same t, so that parameter distances can be set
// against model distances. On an error the entries before the failing sample have already been
// written.
int VK_CURVE_CST_c::get_scale_samples(VK_CURVE_SCALE_SAMPLE_s out[VK_CURVE_SCALE_SAMPLE_COUNT]) {
  if (!uv_curve) return VK_STATUS_NOT_AVAILABLE;
  for (int k = 0; k < VK_CURVE_SCALE_SAMPLE_COUNT; ++k) {
    const double t = vk_third(interval, k);
    double uv[2];
    int status = uv_curve->evaluate_point(t, uv);
    // A uv curve that does not cover the constraint's interval is reported as a fault of the
    // constraint's data, not as a plain evaluation error.
    if (status == VK_STATUS_OUT_OF_DOMAIN) return VK_STATUS_BAD_CST_PARAMETER;
    if (status != VK_STATUS_OK) return status;
    double p[3];
    status = evaluate_target(t, VK_CST_POSITION, p);
    if (status != VK_STATUS_OK) return status;
    out[k].uv = VK_VEC2_s{uv[0], uv[1]};
    out[k].xyz = VK_VEC3_s{p[0], p[1], p[2]};
  }
  return VK_STATUS_OK;
}

double VK_CURVE_CST_c::relative_work_length(int which) const {
  // Any value of which other than 0 selects the last working interval. With an interval of [0, 4]
  // and a working one of [1, 3] the answer is 0.5.
  const double(&work)[2] = work_intervals[which == 0 ? 0 : 2];
  return (work[1] - work[0]) / (interval[1] - interval[0]);
}

int VK_CURVE_CST_c::iso_direction(int* along_u) const {
  *along_u = 0;
  if (!uv_curve || uv_curve->knot_vector.degree != 1 || uv_curve->knot_vector.count != 2 ||
      uv_curve->control_points == nullptr)
    return 0;
  // The two control points lie as u0, v0, u1, v1. From (0, 0.5) to (1, 0.5) v is constant, so the
  // curve runs along u; from (0.5, 0) to (0.5, 1) the return is 1 with along_u 0. If both points
  // coincide, the first test wins.
  const double* p = uv_curve->control_points;
  if (std::abs(p[1] - p[3]) <= VK_UV_SAME) {
    *along_u = 1;
    return 1;
  }
  return std::abs(p[0] - p[2]) <= VK_UV_SAME ? 1 : 0;
}

bool VK_CURVE_CST_c::runs_along_u() const {
  int along_u = 0;
  iso_direction(&along_u);
  // False covers two cases, a curve of constant u and one that follows neither direction;
  // iso_direction's return value tells them apart.
  return along_u != 0;
}

bool VK_CURVE_CST_c::has_degenerate_uv_curve() const {
  // Having no uv curve does not count as degenerate, otherwise assemble would refuse or skip the
  // kinds that carry none.
  if (!uv_curve || uv_curve->control_points == nullptr) return false;
  const double* p = uv_curve->control_points;
  // Neighbours are compared in pairs. A B-spline curve stays within the hull of its control
  // points, so coinciding points collapse it to one uv point.
  for (int i = 0; i + 1 < uv_curve->knot_vector.count; ++i) {
    const VK_VEC2_s a{p[2 * i], p[2 * i + 1]};
    const VK_VEC2_s b{p[2 * i + 2], p[2 * i + 3]};
    if (!vk_equal2(a, b)) return false;
  }
  return true;
}

int VK_CURVE_CST_c::prepare() {
  bool current = false;
  // The samples are brought up to date first, so that the shared evaluator then refreshes against
  // the collection in use.
  const int status = samples.update(this, &current);
  if (status != VK_STATUS_OK) return status;
  // Refreshed even when the samples were current: after a failed refresh
  // the arrays match no collection, and a current cache costs nothing.
  if (global_eval) return global_eval->refresh();
  return VK_STATUS_OK;
}

// Null means that the term was not asked for. The curvature bit also gives null, since its object
// is kept in curvature instead.
VK_CURVE_CST_BEHAVIOR_BASE_c* VK_CURVE_CST_c::behavior(int bit) const {
  const int index = vk_curve_term_index(bit);
  return index >= 0 ? behaviors[index].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Constraint interface
// ---------------------------------------------------------------------------

bool VK_CURVE_CST_c::couples_coordinates() const {
  if (flags & (VK_CST_D1_DIRECTION | VK_CST_D2_DIRECTION | VK_CST_D3_DIRECTION)) return true;
  // This must match assemble: with segments in place the coupling pass skips the normal's rows and
  // the value pass writes the enforcement instead, so the normal no longer needs a coupled system.
  return (flags & VK_CST_NORMAL) != 0 && segments == nullptr;
}

void VK_CURVE_CST_c::invalidate() {
  // The uv curve and the evaluators are not touched here; the behaviours drop pair counts, and the
  // mixed ones their component marks as well.
  samples.clear_counts();
  for (const auto& behavior : behaviors)
    if (behavior) behavior->invalidate();
  if (segments != nullptr) segments->invalidate();
}

namespace {

int vk_assemble_values(VK_CURVE_CST_BEHAVIOR_BASE_c* behavior, int code, int n, double* values,
                       double* rhs, const int* diagonal) {
  // An absent term adds no rows and counts as success, so assemble can run through its codes
  // without looking at the flags.
  if (behavior == nullptr) return VK_STATUS_OK;
  return behavior->assemble_values(code, n, values, rhs, diagonal);
}

int vk_assemble_directions(VK_CURVE_CST_BEHAVIOR_BASE_c* behavior, int code, int n,
                           double* values, const int* row_starts, int* columns) {
  if (behavior == nullptr) return VK_STATUS_OK;
  // The cast holds because vk_new_behavior creates the mixed class, or the normal class derived
  // from it, for each bit passed in here.
  return static_cast<VK_CURVE_CST_BEHAVIOR_MIX_BASE_c*>(behavior)->assemble_directions(
      code, n, values, row_starts, columns);
}

}  // namespace

// Rows of the coupled pass: the normal (unless its enforcement replaces
// it), the end conditions' directions, then the direction terms; of the
// value pass: position and first derivative, the normal enforcement, the
// end conditions' vectors, then the higher derivatives.
int VK_CURVE_CST_c::assemble(bool coupling_pass, int n, double* values, double* rhs,
                             int* row_starts, int* columns) {
  // The coarse stages skip a degenerate curve.
  if (has_degenerate_uv_curve())
    return owner->curve_owner_view().coarse_stage() ? VK_STATUS_OK : VK_STATUS_BAD_CST_PARAMETER;
  // Both passes prepare, so neither depends on the other having run first.
  int status = prepare();
  if (status != VK_STATUS_OK) return status;
  if (coupling_pass) {
    // In this pass row_starts gives the first slot of each of the 3n rows and columns is filled
    // in. No right-hand side is passed on, since these terms penalise components of a derivative
    // instead of pulling towards a value.
    if (segments == nullptr) {
      status = vk_assemble_directions(behavior(VK_CST_NORMAL), VK_CST_NORMAL, n, values,
                                      row_starts, columns);
      if (status != VK_STATUS_OK) return status;
    }
    if (end_conditions != nullptr && end_conditions->needs_direction_rows()) {
      status = end_conditions->assemble_directions(n, values, row_starts, columns);
      if (status != VK_STATUS_OK) return status;
    }
    for (const int code : {VK_CST_D1_DIRECTION, VK_CST_D2_DIRECTION, VK_CST_D3_DIRECTION}) {
      status = vk_assemble_directions(behavior(code), code, n, values, row_starts, columns);
      if (status != VK_STATUS_OK) return status;
    }
    return VK_STATUS_OK;
  }
  // Here the same row_starts argument gives the position of each row's diagonal entry, and columns
  // is not used.
  for (const int code : {VK_CST_POSITION, VK_CST_D1}) {
    status = vk_assemble_values(behavior(code), code, n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  // Stands in for the normal rows left out of the coupling pass.
  if (segments != nullptr) {
    status = segments->assemble(n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  if (end_conditions != nullptr && end_conditions->needs_value_rows()) {
    status = end_conditions->assemble_values(n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  // The curvature bit is in neither pass's list, so it writes no rows of its own here.
  for (const int code : {VK_CST_D2, VK_CST_D3}) {
    status = vk_assemble_values(behavior(code), code, n, values, rhs, row_starts);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

double VK_CURVE_CST_c::get_weight_sum(double* largest) const {
  // The position term alone is counted, with its cubed weight: a record weight of 0.5 reports
  // 0.125 as both sum and largest. Without a position term both are 0.
  const VK_CURVE_CST_BEHAVIOR_BASE_c* position = behavior(VK_CST_POSITION);
  const double w = position != nullptr ? position->weight : 0.0;
  *largest = w;
  return w;
}

void VK_CURVE_CST_c::scale_parameters(double s_u, double s_v) {
  if (!uv_curve || uv_curve->control_points == nullptr) return;
  double* p = uv_curve->control_points;
  // Scaling the control points scales the whole curve, because a B-spline follows a linear map of
  // its points. Knots and interval stay, so each t still pairs the same target with its moved uv
  // point: with s_u = 2, (0.25, 0.5) moves to (0.5, 0.5) if s_v is 1.
  for (int i = 0; i < uv_curve->knot_vector.count; ++i) {
    p[2 * i] *= s_u;
    p[2 * i + 1] *= s_v;
  }
}

int VK_CURVE_CST_c::extend_xyz_box(VK_BOX3_s* box) {
  // The box grows by sampled target points, so a curve that bulges between them may reach outside
  // it. On a failure the points before it have already been added.
  for (int k = 0; k < VK_CURVE_SCALE_SAMPLE_COUNT; ++k) {
    double p[3];
    const int status = evaluate_target(vk_third(interval, k), VK_CST_POSITION, p);
    if (status != VK_STATUS_OK) return status;
    vk_box3_add_point(box, VK_VEC3_s{p[0], p[1], p[2]});
  }
  return VK_STATUS_OK;
}

// The registrar near the top is given this function, so scratch kept by a further part of the
// curve constraint has to be released from here as well.
void vk_curve_cst_free_scratch() {
  vk_curve_sampling_free_scratch();
  vk_curve_rows_free_scratch();
  vk_curve_segments_free_scratch();
}
