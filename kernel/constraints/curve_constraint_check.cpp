// Checks of curve-constraint records and the kernel's copies of callback
// records.
#include "constraints/curve_constraint_check.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "bspline/bcurve.h"

namespace {

const VK_CURVE_CST_TERM_s* term_of(const VK_CURVE_CST_DATA_s& data, int bit) {
  const int slot = vk_curve_term_index(bit);
  return slot >= 0 ? data.terms[slot] : nullptr;
}

// Written as "inside" tests so that NaN, which fails every comparison, is
// refused rather than slipping past "below" and "above".
bool weight_in_range(double weight) {
  return weight >= VK_CURVE_CST_MIN_WEIGHT && weight <= VK_CURVE_CST_MAX_WEIGHT;
}

bool interval_usable(double t0, double t1) {
  if (!std::isfinite(t0) || !std::isfinite(t1)) return false;
  // Finite ends can still be ~2e308 apart; sampling divides by the width.
  const double width = t1 - t0;
  return std::isfinite(width) && width >= VK_CURVE_CST_MIN_INTERVAL;
}

// Padding included, so that copies of one record compare equal as bytes.
template <typename Fn>
void clear_copy(VK_CALLBACK_COPY_s<Fn>* out) {
  std::memset(static_cast<void*>(out), 0, sizeof *out);
}

// Reads exactly n integers and n bytes of the caller's arrays, never more:
// the caller only promised n of each.
template <typename Fn>
void copy_context(const VK_EXTERNAL_EVAL_s& eval, Fn fn, VK_CALLBACK_COPY_s<Fn>* out) {
  clear_copy(out);
  out->n = eval.n;
  const std::size_t n = static_cast<std::size_t>(eval.n);
  std::memcpy(out->ctx_ints, eval.ctx_ints, n * sizeof(std::int32_t));
  std::memcpy(out->ctx_bytes, eval.ctx_bytes, n);
  out->fn = fn;
}

}  // namespace

bool vk_bcurve_record_usable(const VK_BCURVE_DATA_s* curve, int dimension) {
  return curve != nullptr && vk_check_bcurve_knots(*curve) == 0 && curve->dimension == dimension &&
         curve->control_points != nullptr && vk_bcurve_points_finite(*curve);
}

int vk_curve_term_index(int bit) {
  for (int index = 0; index < VK_CURVE_CST_TERM_COUNT; ++index)
    if (bit == (1 << index)) return index;
  return -1;
}

bool vk_bcurve_points_finite(const VK_BCURVE_DATA_s& data) {
  if (data.control_points == nullptr || data.count < 1 || data.dimension < 1) return false;
  const std::int64_t values = static_cast<std::int64_t>(data.count) * data.dimension;
  for (std::int64_t i = 0; i < values; ++i)
    if (!std::isfinite(data.control_points[i])) return false;
  return true;
}

int vk_check_external_eval(const VK_EXTERNAL_EVAL_s* eval) {
  if (eval == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  if (eval->n < 1 || eval->n > VK_EXTERNAL_EVAL_MAX_CONTEXT) return VK_STATUS_BAD_CST_PARAMETER;
  if (eval->ctx_ints == nullptr || eval->ctx_bytes == nullptr || eval->fn == nullptr)
    return VK_STATUS_BAD_CST_PARAMETER;
  return 0;
}

int vk_check_curve_cst_term(const VK_CURVE_CST_TERM_s* term, int bit, int flags,
                            int global_mask, int /*surface_kind*/) {
  if ((flags & bit) == 0) return 0;
  if (term == nullptr || !weight_in_range(term->weight)) return VK_STATUS_BAD_CST_PARAMETER;
  const bool shared = (global_mask & bit) != 0;
  switch (term->source) {
    case VK_TERM_SOURCE_GLOBAL:
      return shared ? 0 : VK_STATUS_BAD_CST_PARAMETER;
    case VK_TERM_SOURCE_CALLBACK:
      return !shared && vk_check_external_eval(term->eval) == 0 ? 0
                                                                  : VK_STATUS_BAD_CST_PARAMETER;
    case VK_TERM_SOURCE_CURVE:
      return !shared && vk_bcurve_record_usable(term->curve, 3) ? 0 : VK_STATUS_BAD_CST_PARAMETER;
    default:
      return VK_STATUS_BAD_CST_PARAMETER;
  }
}

int vk_check_curve_cst_data(const VK_CURVE_CST_DATA_s* data, int surface_kind) {
  if (data == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  const VK_CURVE_CST_DATA_s& d = *data;
  const bool uv_read = surface_kind == VK_KIND_VSURF || surface_kind == VK_KIND_VSURF_PLUS;
  const bool advanced =
      surface_kind == VK_KIND_VSURF_PLUS || surface_kind == VK_KIND_VSURF_INIT_PARA;

  if (uv_read && !vk_bcurve_record_usable(d.uv_curve, 2)) return VK_STATUS_BAD_BSPLINE;
  if (!interval_usable(d.t0, d.t1)) return VK_STATUS_BAD_BSPLINE;

  // The closest-parameter finder projects onto the caller's curve through a
  // callback context; a 3-D curve target offers none.  Kind 0 never makes a
  // finder, so it may carry the pointer unused.
  const VK_CURVE_CST_TERM_s* position =
      (d.flags & VK_CST_POSITION) != 0 ? d.terms[0] : nullptr;
  if (d.closest_param != nullptr && surface_kind != VK_KIND_VSURF && position != nullptr &&
      position->source == VK_TERM_SOURCE_CURVE)
    return VK_STATUS_BAD_CST_PARAMETER;

  if ((d.flags & VK_CST_POSITION) == 0 || (d.flags & VK_CST_TANGENT) == 0)
    return VK_STATUS_BAD_CST_PARAMETER;
  if ((d.global_mask & ~d.flags) != 0) return VK_STATUS_BAD_CST_PARAMETER;
  if (d.global_mask != 0 && vk_check_external_eval(d.global_eval) != 0)
    return VK_STATUS_BAD_CST_PARAMETER;

  static constexpr int kFirstTerms[] = {VK_CST_POSITION, VK_CST_D1,     VK_CST_D1_DIRECTION,
                                        VK_CST_D2,       VK_CST_NORMAL, VK_CST_D2_DIRECTION};
  for (int bit : kFirstTerms)
    if (vk_check_curve_cst_term(term_of(d, bit), bit, d.flags, d.global_mask, surface_kind) != 0)
      return VK_STATUS_BAD_CST_PARAMETER;

  // Curvature targets are normal curvatures across the curve: they need the
  // normal term beside them and a callback; a 3-D curve has no normal.
  if ((d.flags & VK_CST_CURVATURE) != 0) {
    const VK_CURVE_CST_TERM_s* curvature = term_of(d, VK_CST_CURVATURE);
    if ((d.flags & VK_CST_NORMAL) == 0 || curvature == nullptr ||
        curvature->source == VK_TERM_SOURCE_CURVE)
      return VK_STATUS_BAD_CST_PARAMETER;
  }

  static constexpr int kLastTerms[] = {VK_CST_CURVATURE, VK_CST_D3, VK_CST_D3_DIRECTION};
  for (int bit : kLastTerms)
    if (vk_check_curve_cst_term(term_of(d, bit), bit, d.flags, d.global_mask, surface_kind) != 0)
      return VK_STATUS_BAD_CST_PARAMETER;

  // The advanced variants index per-class tolerance tables with the class.
  if (advanced && (d.tol_class < 0 || d.tol_class > 3)) return VK_STATUS_BAD_CST_PARAMETER;
  return 0;
}

int vk_copy_external_eval(const VK_EXTERNAL_EVAL_s& eval, VK_EXTERNAL_EVAL_COPY_s* out) {
  if (vk_check_external_eval(&eval) != 0) {
    clear_copy(out);
    return VK_STATUS_BAD_CST_PARAMETER;
  }
  copy_context(eval, eval.fn, out);
  return 0;
}

int vk_copy_closest_param(VK_CLOSEST_PARAM_FN fn, const VK_EXTERNAL_EVAL_s& context,
                          VK_CLOSEST_PARAM_COPY_s* out) {
  if (fn == nullptr || vk_check_external_eval(&context) != 0) {
    clear_copy(out);
    return VK_STATUS_BAD_CST_PARAMETER;
  }
  copy_context(context, fn, out);
  return 0;
}
