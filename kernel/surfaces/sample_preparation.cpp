// What the adaptive solution prepares from its curve constraints as a whole:
// lengths, arc-length breakpoints and fitted reference curves before the
// solution, and on quad-sided surfaces the degree-5 layout of the final
// stages, whose knots sit where the boundary curves break.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "base/aligned_storage.h"
#include "solver/sparse_solver.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/curve_fit.h"
#include "surfaces/vsurf_plus.h"

namespace {

// Breakpoints are thinned with this share of the largest station gap of
// any curve, and the quad-sided layout merges breakpoints closer than it.
constexpr double VK_BREAKPOINT_GAP_SHARE = 0.15;
// More stations than this make breakpoints; fewer say nothing about where
// a curve bends.
constexpr int VK_MIN_BREAKPOINT_STATIONS = 3;
// The parameter array of a fit has room for at least this many values.
constexpr int VK_MIN_FIT_PARAMETERS = 100;
// A fit with a negative point weight interpolates its end points.
constexpr double VK_FIT_EXACT_ENDS = -1.0;

// Knots of the quad-sided layout keep this share of the range from the
// ends and from each other.
constexpr double VK_QUAD_KNOT_GAP_SHARE = 0.1;
// Margin past the end gap for a candidate that gave way to it, so it is
// certainly taken as the first knot beyond that gap.
constexpr double VK_QUAD_KNOT_END_MARGIN = 1e-12;
// Below this many candidates a direction with curves also gets the thirds.
constexpr std::size_t VK_QUAD_THIRDS_BELOW = 5;
// The thirds of the range in twelve digits: the layout's knots depend on
// these exact values, which are not 1/3 and 2/3.
constexpr double VK_QUAD_TWO_THIRDS = 0.666666666667;
constexpr double VK_QUAD_ONE_THIRD = 0.333333333333;

// Removes the candidates closer than reach to end; true when any went.
bool vk_knot_set_remove_near(VK_KNOT_SET_s* set, double end, double reach) {
  std::vector<double>& values = set->values;
  const auto near = [end, reach](double x) { return std::abs(x - end) < reach; };
  const auto first = std::remove_if(values.begin(), values.end(), near);
  const bool removed = first != values.end();
  values.erase(first, values.end());
  return removed;
}

}  // namespace

// ---------------------------------------------------------------------------
// Knot sets
// ---------------------------------------------------------------------------

int vk_knot_set_insert(VK_KNOT_SET_s* set, double x) {
  if (!std::isfinite(x)) return VK_STATUS_BAD_CST_PARAMETER;
  std::vector<double>& values = set->values;
  const auto at = std::lower_bound(values.begin(), values.end(), x);
  if (at != values.end() && *at == x) return VK_STATUS_OK;
  try {
    values.insert(at, x);
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
  return VK_STATUS_OK;
}

int vk_knot_set_add_if_far(double x, double tolerance, VK_KNOT_SET_s* set) {
  if (!std::isfinite(x)) return VK_STATUS_OK;
  // Far means beyond tolerance from every entry; a NaN tolerance is far
  // from nothing.
  for (const double e : set->values)
    if (!(std::abs(e - x) > tolerance)) return VK_STATUS_OK;
  return vk_knot_set_insert(set, x);
}

int vk_quad_knot_list(int enforcement, double lo, double hi, bool has_curves,
                      VK_KNOT_SET_s* set, std::vector<double>* knots) {
  knots->clear();
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return VK_STATUS_BAD_BSPLINE;
  const double g = VK_QUAD_KNOT_GAP_SHARE * (hi - lo);
  if (!std::isfinite(g)) return VK_STATUS_BAD_BSPLINE;
  int status = VK_STATUS_OK;
  if (enforcement != 0) {
    if (has_curves && set->values.size() < VK_QUAD_THIRDS_BELOW) {
      status = vk_knot_set_add_if_far(VK_QUAD_TWO_THIRDS * lo + VK_QUAD_ONE_THIRD * hi, g, set);
      if (status == VK_STATUS_OK)
        status = vk_knot_set_add_if_far(VK_QUAD_ONE_THIRD * lo + VK_QUAD_TWO_THIRDS * hi, g, set);
    } else if (!has_curves && set->values.empty()) {
      status = vk_knot_set_insert(set, (lo + hi) / 2.0);
    }
    if (status != VK_STATUS_OK) return status;
  }

  const double reach = g + VK_QUAD_KNOT_END_MARGIN;
  if (vk_knot_set_remove_near(set, lo, reach)) status = vk_knot_set_insert(set, lo + reach);
  if (status != VK_STATUS_OK) return status;
  if (vk_knot_set_remove_near(set, hi, reach)) status = vk_knot_set_insert(set, hi - reach);
  if (status != VK_STATUS_OK) return status;

  try {
    knots->reserve(set->values.size() + 2);
  } catch (const std::bad_alloc&) {
    return VK_STATUS_NO_MEMORY;
  }
  knots->push_back(lo);
  for (const double e : set->values)
    if (e - knots->back() > g) knots->push_back(e);
  knots->push_back(hi);
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// The curve constraint's part
// ---------------------------------------------------------------------------

// The target is reparameterised by arc length, so the breakpoints and the
// reference curve share one uniform-speed parameter with the samples.
int VS_CURVE_CST_PLUS_c::prepare_samples_with_fit() {
  VK_LENGTH_LIST_s list;
  int status = compute_length(nullptr, &list);
  if (status != VK_STATUS_OK) return status;
  const std::vector<VK_LENGTH_SAMPLE_s>& stations = list.samples;
  const int n = static_cast<int>(stations.size());
  const double L = length;
  if (n < 2 || !(L > 0.0) || !std::isfinite(L)) return VK_STATUS_BAD_CST_PARAMETER;

  const std::int64_t room = std::max(n, VK_MIN_FIT_PARAMETERS);
  VK_ALIGNED_ARRAY_t<double> block =
      vk_aligned_array<double>(room + 3 * static_cast<std::int64_t>(n));
  if (!block) return VK_STATUS_NO_MEMORY;
  double* t = block.get();
  double* points = block.get() + room;
  const double t0 = interval[0];
  const double t1 = interval[1];
  for (int i = 0; i < n; ++i) {
    t[i] = t0 + (t1 - t0) / L * stations[i].arc;
    points[3 * i] = stations[i].x;
    points[3 * i + 1] = stations[i].y;
    points[3 * i + 2] = stations[i].z;
  }
  t[0] = t0;
  t[n - 1] = t1;

  if (n > VK_MIN_BREAKPOINT_STATIONS) {
    if (!samples.set_breakpoints(n, t)) return VK_STATUS_NO_MEMORY;
    double gap = 0.0;
    for (int i = 1; i < n; ++i) gap = std::max(gap, stations[i].arc - stations[i - 1].arc);
    max_spacing = gap;
  }

  VC_VCURVE_PLUS_c* fitted = nullptr;
  VK_BCURVE_DATA_s reference{};
  status = vk_fit_curve(n, t, 3, points, VK_FIT_EXACT_ENDS, &fitted, &reference);
  const std::unique_ptr<VC_VCURVE_PLUS_c> owned(fitted);
  if (status != VK_STATUS_OK) return status;
  if (owned) {
    status = owned->get_bcurve(&reference);
    if (status != VK_STATUS_OK) return status;
  }
  return set_reference_curve(reference);
}

int VS_CURVE_CST_PLUS_c::add_quad_knots(double x, bool* has_u, VK_KNOT_SET_s* u_set,
                                        bool* has_v, VK_KNOT_SET_s* v_set) {
  const bool on_u = runs_along_u();
  *(on_u ? has_u : has_v) = true;
  VK_KNOT_SET_s* set = on_u ? u_set : v_set;
  const int G = samples.breakpoint_count();
  const double* b = samples.breakpoints();
  if (G <= 0 || b == nullptr) return VK_STATUS_OK;

  if (!uv_curve || uv_curve->control_points == nullptr || uv_curve->knot_vector.count < 2)
    return VK_STATUS_BAD_CST_PARAMETER;
  const double t0 = interval[0];
  const double t1 = interval[1];
  if (!(length > 0.0) || !(t1 > t0)) return VK_STATUS_BAD_CST_PARAMETER;
  // Consecutive breakpoints at least this far apart end a run.
  const double merge = (t1 - t0) * x / length;
  if (!std::isfinite(merge)) return VK_STATUS_BAD_CST_PARAMETER;
  const double* p = uv_curve->control_points;
  const int axis = on_u ? 0 : 1;
  const double start = p[axis];
  const double e = p[2 * (uv_curve->knot_vector.count - 1) + axis] - start;

  const auto add_run = [&](double first, double last) {
    const double m = (first + last) / 2.0;
    return vk_knot_set_insert(set, start + (m - t0) * e / (t1 - t0));
  };
  double run_start = b[0];
  for (int i = 1; i < G; ++i) {
    if (!(b[i] - b[i - 1] >= merge)) continue;
    const int status = add_run(run_start, b[i - 1]);
    if (status != VK_STATUS_OK) return status;
    run_start = b[i];
  }
  return add_run(run_start, b[G - 1]);
}

// ---------------------------------------------------------------------------
// The surface's part
// ---------------------------------------------------------------------------

int VS_VSURF_PLUS_c::prepare_curve_samples() {
  double a = 0.0;
  VK_LENGTH_LIST_s list;
  for (VK_CST_c* cst : csts) {
    VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst);
    if (curve == nullptr) continue;
    int status = VK_STATUS_OK;
    if (curve->length > 0.0) {
      curve->samples.free_breakpoints();
    } else if (curve->closest_param) {
      status = curve->prepare_samples_with_fit();
    } else {
      status = curve->compute_length(nullptr, &list);
    }
    if (status != VK_STATUS_OK) return status;
    a = std::max(a, curve->max_spacing);
  }
  if (!(a > 0.0) || !std::isfinite(a)) return VK_STATUS_OK;
  const double gap = VK_BREAKPOINT_GAP_SHARE * a;
  for (VK_CST_c* cst : csts) {
    VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst);
    if (curve != nullptr) curve->samples.thin_breakpoints(gap, curve->length, curve->interval);
  }
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::redefine_quad_sided(int enforcement) {
  double c = 0.0;
  for (VK_CST_c* cst : csts) {
    const VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst);
    if (curve != nullptr) c = std::max(c, curve->max_spacing);
  }
  VK_KNOT_SET_s u_set;
  VK_KNOT_SET_s v_set;
  bool has_u = false;
  bool has_v = false;
  for (VK_CST_c* cst : csts) {
    VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (curve == nullptr) continue;
    VS_CURVE_CST_PLUS_c* plus = vk_as_curve_cst_plus(cst);
    if (plus != nullptr && plus->closest_param) {
      const int status =
          plus->add_quad_knots(VK_BREAKPOINT_GAP_SHARE * c, &has_u, &u_set, &has_v, &v_set);
      if (status != VK_STATUS_OK) return status;
    } else {
      *(curve->runs_along_u() ? &has_u : &has_v) = true;
    }
  }

  VK_UV_BOX_s box;
  int status = constraint_uv_box(0.0, &box);
  if (status != VK_STATUS_OK) return status;
  std::vector<double> u_knots;
  std::vector<double> v_knots;
  status = vk_quad_knot_list(enforcement, box.u_min, box.u_max, has_u, &u_set, &u_knots);
  if (status != VK_STATUS_OK) return status;
  status = vk_quad_knot_list(enforcement, box.v_min, box.v_max, has_v, &v_set, &v_knots);
  if (status != VK_STATUS_OK) return status;
  return redefine_degree5(static_cast<int>(u_knots.size()), u_knots.data(),
                          static_cast<int>(v_knots.size()), v_knots.data());
}
