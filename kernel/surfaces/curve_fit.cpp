// The curve through points: knot picking, the weighted fit on a
// second-derivative energy, and the straight-line record of two points.
#include "surfaces/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/scratch_registry.h"
#include "bspline/knot_vector.h"

VK_WORK_BUFFER_s vk_fit_knots;
VK_WORK_BUFFER_s vk_fit_points;

void vk_free_fit_buffers() {
  vk_buffer_free(&vk_fit_knots);
  vk_buffer_free(&vk_fit_points);
}

namespace {

const VK_SCRATCH_RELEASE_REGISTRAR vk_fit_registrar(VK_SCRATCH_FIT, vk_free_fit_buffers);

// Multiplicities of every line record: a degree-1 segment has its two ends
// as double knots.
constexpr std::int32_t VK_LINE_MULTIPLICITIES[2] = {2, 2};

// Fairness of a fitted curve: bending only, so straight runs of points stay
// straight whatever their spacing.
constexpr VK_ENERGY_WEIGHTS_s VK_FIT_ENERGY_WEIGHTS = {0.0, 1.0, 0.0, 0};

// Point weights of a fit.  The ends weigh more than the interior, so the
// curve does not drift off where only one side holds it.
constexpr double VK_FIT_WEIGHTED_END = 0.8;
constexpr double VK_FIT_DEFAULT_END = 0.9;
constexpr double VK_FIT_DEFAULT_INTERIOR = 0.65;
// A given stiffness factor scales min(sqrt(0.3 a), 5): more points tolerate
// a stiffer curve, up to a cap.
constexpr double VK_FIT_STIFFNESS_PER_POINT = 0.3;
constexpr double VK_FIT_MAX_STIFFNESS_BASE = 5.0;
// Room kept in vk_fit_knots beyond half the point count.
constexpr int VK_FIT_KNOT_ROOM = 5;

double vk_fit_point_weight(int i, int a, const double* weights, double w) {
  const bool end = i == 0 || i == a - 1;
  if (weights != nullptr) return end ? VK_FIT_WEIGHTED_END : std::cbrt(weights[i]);
  if (w > 0.0) return w;
  return end ? VK_FIT_DEFAULT_END : VK_FIT_DEFAULT_INTERIOR;
}


}  // namespace

int vk_add_fit_points(VC_VCURVE_c* curve, int d, int a, const double* t,
                      const double* weights, double w, const double* points) {
  for (int i = 0; i < a; ++i) {
    VK_CST_TERM_s term{};
    term.weight = vk_fit_point_weight(i, a, weights, w);
    term.enabled = 1;
    for (int c = 0; c < d; ++c) term.target[c] = points[static_cast<std::int64_t>(i) * d + c];
    VK_PT_CST_DATA_s data{};
    data.u = t[i];
    data.flags = VK_CST_POSITION;
    data.position = &term;
    int id = 0;
    const int status = curve->add_pt_cst(&data, &id, 0);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int vk_pick_fit_knots(int a, const double* t) {
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  if (!vk_buffer_reserve_doubles(&vk_fit_knots, static_cast<std::size_t>(a / 2 + VK_FIT_KNOT_ROOM)))
    return VK_STATUS_NO_MEMORY;
  double* knots = vk_fit_knots.items;
  int k = 0;
  int h = a / 2;
  if (a % 2 == 0) --h;
  // Every third parameter from the front up to the middle...
  int i = 0;
  for (; i < h; i += 3) knots[k++] = t[i];
  // ... a join at the middle that mirrors the front onto the back ...
  const int d = i - h;
  int next = 0;
  if (a % 2 == 0) {
    if (d == 0) {
      knots[k++] = t[h - 1];
      knots[k++] = t[h + 2];
      next = h + 4;
    } else if (d == 1) {
      knots[k++] = 0.5 * (t[h] + t[h + 1]);
      next = h + 3;
    } else {
      next = h + 2;
    }
  } else {
    if (d == 0) {
      knots[k++] = t[h];
      next = h + 3;
    } else if (d == 1) {
      knots[k++] = t[h];
      next = h + 2;
    } else {
      next = h + 1;
    }
  }
  // ... and every third parameter from there to the end.
  for (int c = next; c < a; c += 3) knots[k++] = t[c];
  vk_fit_knots.count = k;
  return VK_STATUS_OK;
}

void vk_make_line_bcurve(int d, const double* points, const double* t, VK_BCURVE_DATA_s* out) {
  *out = VK_BCURVE_DATA_s{};
  out->degree = 1;
  out->count = 2;
  out->distinct_count = 2;
  out->knots = t;
  out->multiplicities = VK_LINE_MULTIPLICITIES;
  out->dimension = d;
  out->control_points = points;
}

int vk_fit_vcurve_through_points(int d, int a, const double* t, double s, const double* weights,
                                 double w, const double* points, VC_VCURVE_PLUS_c** out) {
  *out = nullptr;
  // Two points are the line record's business; fewer have no curve.
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  if (t == nullptr || points == nullptr) return VK_STATUS_BAD_CST_DATA;
  const int status = vk_pick_fit_knots(a, t);
  if (status != VK_STATUS_OK) return status;
  return vk_fit_vcurve_on_knots(d, a, t, static_cast<int>(vk_fit_knots.count), vk_fit_knots.items,
                                s, weights, w, points, out);
}

int vk_fit_vcurve_on_knots(int d, int a, const double* t, int k, const double* knots, double s,
                           const double* weights, double w, const double* points,
                           VC_VCURVE_PLUS_c** out) {
  *out = nullptr;
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  if (t == nullptr || points == nullptr || knots == nullptr) return VK_STATUS_BAD_CST_DATA;
  std::unique_ptr<VC_BCURVE_c> definition;
  int status = vc_make_default_definition(k, knots, d, &definition);
  if (status != VK_STATUS_OK) return status;
  std::unique_ptr<VC_VCURVE_PLUS_c> curve(
      new (std::nothrow) VC_VCURVE_PLUS_c(std::move(definition), &VK_FIT_ENERGY_WEIGHTS, 0));
  if (curve == nullptr) return VK_STATUS_NO_MEMORY;
  if (s > 0.0)
    curve->stiffness =
        std::min(std::sqrt(VK_FIT_STIFFNESS_PER_POINT * a), VK_FIT_MAX_STIFFNESS_BASE) * s;

  status = vk_add_fit_points(curve.get(), d, a, t, weights, w, points);
  if (status == VK_STATUS_OK) status = curve->generate_solution();
  if (status != VK_STATUS_OK) return status;
  if (w < 0.0) curve->bcurve->set_end_points(points, points + static_cast<std::int64_t>(a - 1) * d);
  *out = curve.release();
  return VK_STATUS_OK;
}

int vk_fit_curve(int a, const double* t, int d, const double* points, double w,
                 VC_VCURVE_PLUS_c** out, VK_BCURVE_DATA_s* line) {
  if (a < 2) return VK_STATUS_BAD_CST_PARAMETER;
  if (a == 2) {
    if (t == nullptr || points == nullptr) return VK_STATUS_BAD_CST_DATA;
    vk_make_line_bcurve(d, points, t, line);
    return VK_STATUS_OK;
  }
  return vk_fit_vcurve_through_points(d, a, t, -1.0, nullptr, w, points, out);
}

int vk_fit_bcurve_through_points(int a, const double* t, const double* points, double w,
                                 VC_VCURVE_PLUS_c** out, VK_BCURVE_DATA_s* line) {
  if (a < 2) return VK_STATUS_BAD_CST_PARAMETER;
  if (points == nullptr) return VK_STATUS_BAD_CST_DATA;
  const std::size_t values = 2 * static_cast<std::size_t>(a);
  if (!vk_buffer_reserve_doubles(&vk_fit_points, values)) return VK_STATUS_NO_MEMORY;
  std::memcpy(vk_fit_points.items, points, values * sizeof(double));
  vk_fit_points.count = static_cast<std::int64_t>(values);
  return vk_fit_curve(a, t, 2, vk_fit_points.items, w, out, line);
}
