// Targets of curve constraints: the caller's callbacks and 3-D target
// curves behind each term, the per-sample target caches kept in step with
// the sample store's change runs, the projection of parameters through the
// caller's closest-parameter callback, and the target at one parameter.
#include "constraints/curve_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

#include "base/aligned_storage.h"
#include "base/kernel_object.h"
#include "constraints/curve_behaviors.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_sampling.h"

namespace {

// Bits that have a per-sample cache, in the order a shared callback writes
// them; the curvature and the curve tangents are asked one parameter at a
// time only.
constexpr int VK_CACHED_TARGET_BITS[] = {VK_CST_POSITION, VK_CST_D1,          VK_CST_D1_DIRECTION,
                                         VK_CST_NORMAL,   VK_CST_D2,          VK_CST_D2_DIRECTION,
                                         VK_CST_D3,       VK_CST_D3_DIRECTION};
constexpr int VK_CACHED_TARGET_MASK = VK_CST_POSITION | VK_CST_D1 | VK_CST_D1_DIRECTION |
                                      VK_CST_NORMAL | VK_CST_D2 | VK_CST_D2_DIRECTION | VK_CST_D3 |
                                      VK_CST_D3_DIRECTION;
// Doubles a callback writes for the curvature request: normal (3),
// curvature across, one unread value, direction across (3).
constexpr int VK_CURVATURE_VALUES = 8;
// Most doubles one shared call can write for the cached bits.
constexpr int VK_MAX_SHARED_VALUES = 3 * 8;

bool is_cached_bit(int bit) {
  return bit != 0 && (bit & (bit - 1)) == 0 && (bit & VK_CACHED_TARGET_MASK) != 0;
}

// Slot of a bit in the shared evaluator's arrays, in the order of its
// record: 0x1, 0x2, 0x4, 0x20, 0x8, 0x10, 0x80, 0x100.
int shared_slot(int bit) {
  switch (bit) {
    case VK_CST_POSITION:
      return 0;
    case VK_CST_D1:
      return 1;
    case VK_CST_D1_DIRECTION:
      return 2;
    case VK_CST_D2_DIRECTION:
      return 3;
    case VK_CST_NORMAL:
      return 4;
    case VK_CST_D2:
      return 5;
    case VK_CST_D3:
      return 6;
    case VK_CST_D3_DIRECTION:
      return 7;
    default:
      return -1;
  }
}

// Doubles a callback writes for a request: 3 per bit, 8 for the curvature.
int output_count(int request) {
  int count = 0;
  for (int bit = 1; bit <= VK_CST_NEIGHBOR_TANGENT; bit <<= 1)
    if (request & bit) count += bit == VK_CST_CURVATURE ? VK_CURVATURE_VALUES : 3;
  return count;
}

// Slot of the eight curvature values that the kernel does not read.
constexpr int VK_CURVATURE_UNREAD_SLOT = 4;

// One call of a caller's evaluation callback with the kernel's context copy.
// A non-finite value is as much a failure as a 0 answer: it would otherwise
// end up in the rows as a NaN net reported as solved.
int call_external(const VK_EXTERNAL_EVAL_COPY_s& copy, const double params[6], int request,
                  double* out) {
  if (copy.fn == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  int answer = 0;
  {
    const VK_CALLBACK_SCOPE_c in_callback;
    answer = copy.fn(copy.n, copy.ctx_ints, copy.ctx_bytes, params, request, out);
  }
  if (answer == 0) return VK_STATUS_EVAL_FAILED;
  const int count = output_count(request);
  for (int i = 0; i < count; ++i) {
    // The fifth curvature value is the caller's own: never read, never judged.
    if (request == VK_CST_CURVATURE && i == VK_CURVATURE_UNREAD_SLOT) continue;
    if (!std::isfinite(out[i])) return VK_STATUS_EVAL_FAILED;
  }
  return VK_STATUS_OK;
}

// Scaled before squaring so that large finite components cannot overflow
// the length.
int normalise_direction(double v[3]) {
  const double scale = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
  if (!(scale > 0.0) || !std::isfinite(scale)) return VK_STATUS_EVAL_FAILED;
  const double x = v[0] / scale, y = v[1] / scale, z = v[2] / scale;
  const double reduced = std::sqrt(x * x + y * y + z * z);
  if (!(reduced * scale > VK_TARGET_MIN_DIRECTION)) return VK_STATUS_EVAL_FAILED;
  v[0] = x / reduced;
  v[1] = y / reduced;
  v[2] = z / reduced;
  return VK_STATUS_OK;
}

// Entry k of a cache of m samples: value targets as x, y, z blocks at
// stride m, directions as consecutive triples.
void store_entry(double* cache, std::size_t m, std::size_t k, bool direction,
                 const double value[3]) {
  if (direction) {
    cache[3 * k] = value[0];
    cache[3 * k + 1] = value[1];
    cache[3 * k + 2] = value[2];
  } else {
    cache[k] = value[0];
    cache[m + k] = value[1];
    cache[2 * m + k] = value[2];
  }
}

// Moves count kept entries from read on in the old cache to write on in the
// new one: contiguous in each block, so a run moves as whole ranges.
void move_run(const double* from, std::size_t old_m, std::size_t read, double* to, std::size_t m,
              std::size_t write, std::size_t count, bool direction) {
  if (direction) {
    std::copy(from + 3 * read, from + 3 * (read + count), to + 3 * write);
    return;
  }
  for (int c = 0; c < 3; ++c)
    std::copy(from + c * old_m + read, from + c * old_m + read + count, to + c * m + write);
}

// The callback parameters of sample k: the projected (t, t0 + t1 - t), the
// uv point, and the unit uv tangent when the constraint has derivative
// terms.
void sample_params(const VK_CURVE_CST_c& cst, std::size_t k, bool with_tangent, double params[6]) {
  vk_target_params(cst, cst.samples.parameters()[k], params);
  const VK_SAMPLE_BASIS_s* basis = cst.samples.basis();
  if (basis == nullptr) return;
  params[2] = basis[k].u;
  params[3] = basis[k].v;
  if (with_tangent) {
    params[4] = basis[k].du;
    params[5] = basis[k].dv;
  }
}

// Whether a cache holding old_count entries of the previous collection can
// be moved along the latest runs: kept plus removed must be what it holds,
// kept plus new what the store holds now.
bool runs_fit(const VK_CURVE_CST_SAMPLING_c& store, std::size_t old_count) {
  const VK_SAMPLE_RUN_s* runs = store.runs();
  if (runs == nullptr && store.run_count() > 0) return false;
  std::size_t before = 0, after = 0;
  for (std::size_t r = 0; r < store.run_count(); ++r) {
    if (runs[r].count < 0) return false;
    const auto count = static_cast<std::size_t>(runs[r].count);
    switch (runs[r].kind) {
      case VK_RUN_NEW:
        after += count;
        break;
      case VK_RUN_KEPT:
        before += count;
        after += count;
        break;
      case VK_RUN_REMOVED:
        before += count;
        break;
      default:
        return false;
    }
  }
  return before == old_count && after == store.sample_count();
}

// How a cache catches up with the store.
enum class CacheCatchUp {
  CURRENT,  // it matches the latest collection
  RELABEL,  // one collection behind, every sample kept in place
  MOVE,     // one collection behind: walk the runs
  EVALUATE  // anything else: every sample afresh
};

CacheCatchUp catch_up(const VK_CURVE_CST_EVAL_RHS_BASE_c& cache, int request, int cache_request,
                      const VK_CURVE_CST_SAMPLING_c& store) {
  const std::uint64_t serial = store.serial();
  if (cache.cache_serial == 0 || request != cache_request) return CacheCatchUp::EVALUATE;
  if (cache.cache_serial == serial) return CacheCatchUp::CURRENT;
  if (cache.cache_serial + 1 != serial || cache.cache_count != store.previous_count() ||
      !runs_fit(store, cache.cache_count))
    return CacheCatchUp::EVALUATE;
  if (!store.changed() && cache.cache_count == store.sample_count()) return CacheCatchUp::RELABEL;
  return CacheCatchUp::MOVE;
}

// Fills a new cache of the store's samples: every sample evaluated (last
// first) or, when moving, the runs walked from the last to the first with
// new samples evaluated last first and kept runs moved from the old cache
// (move(read, write, count)).
template <typename Evaluate, typename Move>
int fill_cache(const VK_CURVE_CST_SAMPLING_c& store, std::size_t old_count, bool moving,
               Evaluate evaluate, Move move) {
  std::size_t write = store.sample_count();
  if (!moving) {
    while (write > 0) {
      const int status = evaluate(--write);
      if (status != VK_STATUS_OK) return status;
    }
    return VK_STATUS_OK;
  }
  std::size_t read = old_count;
  const VK_SAMPLE_RUN_s* runs = store.runs();
  for (std::size_t r = store.run_count(); r-- > 0;) {
    const auto count = static_cast<std::size_t>(runs[r].count);
    if (runs[r].kind == VK_RUN_NEW) {
      for (std::size_t i = 0; i < count; ++i) {
        const int status = evaluate(--write);
        if (status != VK_STATUS_OK) return status;
      }
    } else if (runs[r].kind == VK_RUN_KEPT) {
      read -= count;
      write -= count;
      move(read, write, count);
    } else {
      read -= count;
    }
  }
  return VK_STATUS_OK;
}

// Samples a cache allocated now should hold: the store's array capacity the
// first time, so that later collections rarely grow it.
std::size_t cache_target_capacity(bool first_use, std::size_t held,
                                  const VK_CURVE_CST_SAMPLING_c& store) {
  std::size_t target = std::max(store.sample_count(), held);
  if (first_use) target = std::max(target, store.capacity());
  return target;
}

// A spare buffer of three doubles per sample for at least `samples`;
// replaced (its contents are never needed) when too small.
bool reserve_spare(std::size_t samples, std::size_t target, double** spare, std::size_t* capacity) {
  if (*capacity >= samples && (*spare != nullptr || samples == 0)) return true;
  if (target > UINT64_MAX / (3 * sizeof(double))) return false;
  auto* grown = static_cast<double*>(vk_aligned_alloc(3 * sizeof(double) * target));
  if (grown == nullptr) return false;
  vk_aligned_free(*spare);
  *spare = grown;
  *capacity = target;
  return true;
}

}  // namespace

void vk_target_params(const VK_CURVE_CST_c& cst, double t, double params[6]) {
  const double t0 = cst.interval[0];
  const double t1 = cst.interval[1];
  params[0] = t;
  params[1] = t0 + t1 - t;
  params[2] = params[3] = params[4] = params[5] = 0.0;
  const VK_CURVE_CST_CLOSEST_PARAM_c* finder = cst.closest_param.get();
  if (finder == nullptr || !finder->has_reference_curve()) return;
  // The ends are the caller's curve ends already; projecting them could
  // only move them off.
  if (!(std::fabs(t - t0) > VK_PROJECTION_END_GAP && std::fabs(t - t1) > VK_PROJECTION_END_GAP))
    return;
  double projected = 0.0;
  if (finder->project(t, &projected) == VK_STATUS_OK) params[0] = params[1] = projected;
}

VK_CURVE_CST_EVAL_RHS_BASE_c::~VK_CURVE_CST_EVAL_RHS_BASE_c() = default;

// ---------------------------------------------------------------------------
// Own evaluators of a term.

VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c::~VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c() {
  vk_aligned_free(values);
  vk_aligned_free(spare_);
}

int VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c::get_targets(int request, const double** out) {
  *out = nullptr;
  if (cst == nullptr || !is_cached_bit(request)) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  const CacheCatchUp how = catch_up(*this, request, cache_request_, store);
  if (how == CacheCatchUp::CURRENT) {
    *out = values;
    return VK_STATUS_OK;
  }
  if (how == CacheCatchUp::RELABEL) {
    cache_serial = store.serial();
    *out = values;
    return VK_STATUS_OK;
  }

  const std::size_t m = store.sample_count();
  const std::size_t old_m = cache_count;
  cache_serial = 0;
  const bool first_use = values == nullptr && spare_ == nullptr;
  if (!reserve_spare(m, cache_target_capacity(first_use, cache_capacity, store), &spare_,
                     &spare_capacity_))
    return VK_STATUS_NO_MEMORY;

  const bool direction = vk_is_direction_target(request);
  const bool with_tangent = cst->derivative_order() > 0;
  const double* old_values = values;
  double* fresh = spare_;
  const VK_CURVE_CST_c& owner = *cst;
  const int status = fill_cache(
      store, old_m, how == CacheCatchUp::MOVE,
      [&](std::size_t k) {
        double params[6];
        sample_params(owner, k, with_tangent, params);
        double target[3];
        int result = evaluate_sample(params, request, target);
        if (result == VK_STATUS_OK && direction) result = normalise_direction(target);
        if (result == VK_STATUS_OK) store_entry(fresh, m, k, direction, target);
        return result;
      },
      [&](std::size_t read, std::size_t write, std::size_t count) {
        move_run(old_values, old_m, read, fresh, m, write, count, direction);
      });
  if (status != VK_STATUS_OK) return status;

  std::swap(values, spare_);
  std::swap(cache_capacity, spare_capacity_);
  cache_serial = store.serial();
  cache_count = m;
  cache_request_ = request;
  *out = values;
  return VK_STATUS_OK;
}

VK_CURVE_CST_EVAL_RHS_EXTERNAL_c::VK_CURVE_CST_EVAL_RHS_EXTERNAL_c(const VK_EXTERNAL_EVAL_s& eval) {
  vk_copy_external_eval(eval, &copy);
}

int VK_CURVE_CST_EVAL_RHS_EXTERNAL_c::evaluate(const double params[6], int request, double* out) {
  return call_external(copy, params, request, out);
}

int VK_CURVE_CST_EVAL_RHS_EXTERNAL_c::evaluate_sample(const double params[6], int request,
                                                      double* out) {
  return call_external(copy, params, request, out);
}

int VK_CURVE_CST_EVAL_RHS_INTERNAL_c::init(const VK_BCURVE_DATA_s& data) {
  return curve.init_from_record(data, VK_CONTROL_POINTS_REQUIRED);
}

int VK_CURVE_CST_EVAL_RHS_INTERNAL_c::evaluate(const double params[6], int request, double* out) {
  int status = VK_STATUS_BAD_CST_PARAMETER;
  if (request == VK_CST_POSITION) {
    status = curve.evaluate_point(params[0], out);
  } else if (request == VK_CST_TANGENT) {
    VK_VEC3_s point, derivative;
    status = curve.evaluate_point_and_derivative(params[0], &point, &derivative);
    if (status == VK_STATUS_OK) {
      out[0] = derivative.x;
      out[1] = derivative.y;
      out[2] = derivative.z;
    }
  }
  return status == VK_STATUS_OUT_OF_DOMAIN ? VK_STATUS_BAD_CST_PARAMETER : status;
}

// Every term that takes its targets from a curve caches the curve points;
// the direction terms get them normalised by the refresh.
int VK_CURVE_CST_EVAL_RHS_INTERNAL_c::evaluate_sample(const double params[6], int, double* out) {
  return evaluate(params, VK_CST_POSITION, out);
}

// ---------------------------------------------------------------------------
// The shared callback.

VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c::VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c(
    const VK_EXTERNAL_EVAL_s& eval, int global_mask)
    : mask(global_mask) {
  vk_copy_external_eval(eval, &copy);
}

VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c::~VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c() {
  for (int i = 0; i < 8; ++i) {
    vk_aligned_free(arrays_[i]);
    vk_aligned_free(spares_[i]);
  }
}

int VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c::call(const double params[6], int request,
                                                  double* out) {
  return call_external(copy, params, request, out);
}

const double* VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c::array_for_bit(int bit) const {
  const int slot = shared_slot(bit);
  return slot < 0 ? nullptr : arrays_[slot];
}

int VK_CURVE_CST_EVAL_RHS_GLOBAL_EXTERNAL_c::refresh() {
  const int request = mask & VK_CACHED_TARGET_MASK;
  if (request == 0) return VK_STATUS_OK;
  if (cst == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_CURVE_CST_SAMPLING_c& store = cst->samples;
  const CacheCatchUp how = catch_up(*this, request, cache_request_, store);
  if (how == CacheCatchUp::CURRENT) return VK_STATUS_OK;
  if (how == CacheCatchUp::RELABEL) {
    cache_serial = store.serial();
    return VK_STATUS_OK;
  }

  const std::size_t m = store.sample_count();
  const std::size_t old_m = cache_count;
  cache_serial = 0;

  // The requested bits in the order the callback writes them.
  int slots[8];
  bool directions[8];
  int served = 0;
  for (int bit : VK_CACHED_TARGET_BITS) {
    if (!(request & bit)) continue;
    slots[served] = shared_slot(bit);
    directions[served] = vk_is_direction_target(bit);
    ++served;
  }

  // All spares or none, so that a failure leaves every array as it was.
  VK_ALIGNED_ARRAY_t<double> grown[8];
  std::size_t grown_capacity[8] = {};
  bool reserved = true;
  for (int i = 0; i < served && reserved; ++i) {
    const int slot = slots[i];
    const bool first_use = arrays_[slot] == nullptr && spares_[slot] == nullptr;
    if (spare_capacity_[slot] >= m && (spares_[slot] != nullptr || m == 0)) continue;
    double* block = nullptr;
    reserved = reserve_spare(m, cache_target_capacity(first_use, array_capacity_[slot], store),
                             &block, &grown_capacity[slot]);
    grown[slot].reset(block);
  }
  if (!reserved) return VK_STATUS_NO_MEMORY;
  for (int slot = 0; slot < 8; ++slot) {
    if (grown[slot] == nullptr) continue;
    vk_aligned_free(spares_[slot]);
    spares_[slot] = grown[slot].release();
    spare_capacity_[slot] = grown_capacity[slot];
  }

  const bool with_tangent = cst->derivative_order() > 0;
  const VK_CURVE_CST_c& owner = *cst;
  const int status = fill_cache(
      store, old_m, how == CacheCatchUp::MOVE,
      [&](std::size_t k) {
        double params[6];
        sample_params(owner, k, with_tangent, params);
        double written[VK_MAX_SHARED_VALUES];
        int result = call(params, request, written);
        for (int i = 0; i < served && result == VK_STATUS_OK; ++i) {
          double* value = written + 3 * i;
          if (directions[i]) result = normalise_direction(value);
          if (result == VK_STATUS_OK) store_entry(spares_[slots[i]], m, k, directions[i], value);
        }
        return result;
      },
      [&](std::size_t read, std::size_t write, std::size_t count) {
        for (int i = 0; i < served; ++i)
          move_run(arrays_[slots[i]], old_m, read, spares_[slots[i]], m, write, count,
                   directions[i]);
      });
  if (status != VK_STATUS_OK) return status;

  cache_capacity = m;
  for (int i = 0; i < served; ++i) {
    const int slot = slots[i];
    std::swap(arrays_[slot], spares_[slot]);
    std::swap(array_capacity_[slot], spare_capacity_[slot]);
    cache_capacity = std::min(cache_capacity, array_capacity_[slot]);
  }
  cache_serial = store.serial();
  cache_count = m;
  cache_request_ = request;
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Projection and curvature.

VK_CURVE_CST_CLOSEST_PARAM_c::VK_CURVE_CST_CLOSEST_PARAM_c(VK_CLOSEST_PARAM_FN fn,
                                                           const VK_EXTERNAL_EVAL_s& context) {
  vk_copy_closest_param(fn, context, &copy);
}

int VK_CURVE_CST_CLOSEST_PARAM_c::set_reference_curve(const VK_BCURVE_DATA_s& data) {
  reference_.reset();
  if (data.dimension != 3) return VK_STATUS_NOT_APPLICABLE;
  std::unique_ptr<VK_BCURVE_c> made(new (std::nothrow) VK_BCURVE_c);
  if (!made) return VK_STATUS_NO_MEMORY;
  const int status = made->init_from_record(data, VK_CONTROL_POINTS_REQUIRED);
  if (status != VK_STATUS_OK) return status;
  // A NaN reference point would reach the caller's projection as data.
  if (!vk_bcurve_points_finite(data)) return VK_STATUS_BAD_BSPLINE;
  reference_ = std::move(made);
  return VK_STATUS_OK;
}

void VK_CURVE_CST_CLOSEST_PARAM_c::drop_reference_curve() { reference_.reset(); }

int VK_CURVE_CST_CLOSEST_PARAM_c::project(double t, double* t_out) const {
  if (reference_ == nullptr || cst == nullptr || copy.fn == nullptr)
    return VK_STATUS_BAD_CST_PARAMETER;
  double point[3];
  const int status = reference_->evaluate_point(t, point);
  if (status == VK_STATUS_OUT_OF_DOMAIN) return VK_STATUS_BAD_CST_PARAMETER;
  if (status != VK_STATUS_OK) return status;
  const double params[6] = {t, cst->interval[0] + cst->interval[1] - t, 0.0, 0.0, 0.0, 0.0};
  double projected = 0.0;
  int answer = 0;
  {
    const VK_CALLBACK_SCOPE_c in_callback;
    answer = copy.fn(copy.n, copy.ctx_ints, copy.ctx_bytes, params, point, &projected);
  }
  if (answer == 0 || !std::isfinite(projected)) return VK_STATUS_EVAL_FAILED;
  *t_out = projected;
  return VK_STATUS_OK;
}

VK_CURVE_CST_CURVATURE_EVAL_c::VK_CURVE_CST_CURVATURE_EVAL_c(const VK_EXTERNAL_EVAL_s& eval) {
  has_callback = vk_copy_external_eval(eval, &copy) == VK_STATUS_OK;
}

int VK_CURVE_CST_CURVATURE_EVAL_c::evaluate(const double params[6], double* out) const {
  if (!has_callback) return VK_STATUS_OK;
  return call_external(copy, params, VK_CST_CURVATURE, out);
}

// ---------------------------------------------------------------------------
// The constraint's targets.

int VK_CURVE_CST_c::evaluate_target(double t, int request, double* out) {
  if ((request & ~flags) != 0) return VK_STATUS_BAD_CST_PARAMETER;
  const int shared = request & global_mask;
  const int own = request & ~shared;

  // Every part of the request finds its evaluator before the first call, so
  // that a request nobody answers calls nothing.
  if (shared != 0 && global_eval == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  if (own & ~(VK_CST_POSITION | VK_CST_TANGENT | VK_CST_NEIGHBOR_TANGENT | VK_CST_NORMAL |
              VK_CST_CURVATURE))
    return VK_STATUS_BAD_CST_PARAMETER;
  const int position_code = (own & VK_CST_POSITION)           ? VK_CST_POSITION
                            : (own & VK_CST_TANGENT)          ? VK_CST_TANGENT
                            : (own & VK_CST_NEIGHBOR_TANGENT) ? VK_CST_NEIGHBOR_TANGENT
                                                              : 0;
  VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c* position = nullptr;
  if (position_code != 0) {
    const VK_CURVE_CST_BEHAVIOR_BASE_c* behaviour = behavior(VK_CST_POSITION);
    if (behaviour != nullptr) position = behaviour->evaluator.get();
    // A shared position term has no evaluator of its own for the curve
    // tangents: the shared callback answers them, alone.
    if (position == nullptr && (position_code == VK_CST_POSITION || global_eval == nullptr))
      return VK_STATUS_BAD_CST_PARAMETER;
  }
  VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c* normal = nullptr;
  if (own & VK_CST_NORMAL) {
    const VK_CURVE_CST_BEHAVIOR_BASE_c* behaviour = behavior(VK_CST_NORMAL);
    if (behaviour != nullptr) normal = behaviour->evaluator.get();
    if (normal == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  }
  if ((own & VK_CST_CURVATURE) && curvature == nullptr) return VK_STATUS_BAD_CST_PARAMETER;

  double params[6];
  vk_target_params(*this, t, params);
  const std::size_t after_position = (request & VK_CST_POSITION) ? 3 : 0;
  int status = VK_STATUS_OK;
  if (shared != 0) {
    const bool behind_position = (request & VK_CST_POSITION) && !(shared & VK_CST_POSITION);
    status = global_eval->call(params, shared, out + (behind_position ? 3 : 0));
    if (status != VK_STATUS_OK) return status;
  }
  if (position_code != 0) {
    status = position != nullptr ? position->evaluate(params, position_code, out)
                                 : global_eval->call(params, position_code, out);
    if (status != VK_STATUS_OK) return status;
  }
  if (normal != nullptr) {
    status = normal->evaluate(params, VK_CST_NORMAL, out + after_position);
    if (status != VK_STATUS_OK) return status;
  }
  if (own & VK_CST_CURVATURE) status = curvature->evaluate(params, out + after_position);
  return status;
}

int VK_CURVE_CST_c::targets_for_bit(int bit, const double** out) const {
  *out = nullptr;
  if (global_eval == nullptr || !(global_mask & bit) || !is_cached_bit(bit))
    return VK_STATUS_BAD_CST_PARAMETER;
  *out = global_eval->array_for_bit(bit);
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_BAD_CST_PARAMETER;
}

int VK_CURVE_CST_c::position_targets(const double** out) const {
  *out = nullptr;
  if (global_mask & VK_CST_POSITION) return targets_for_bit(VK_CST_POSITION, out);
  const VK_CURVE_CST_BEHAVIOR_BASE_c* behaviour = behavior(VK_CST_POSITION);
  if (behaviour == nullptr || behaviour->evaluator == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  *out = behaviour->evaluator->values;
  return *out != nullptr ? VK_STATUS_OK : VK_STATUS_BAD_CST_PARAMETER;
}
