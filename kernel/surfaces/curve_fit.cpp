// The curve through points: knot picking, the weighted fit on a
// second-derivative energy, and the straight-line record of two points.
#include "surfaces/curve_fit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "base/scratch_registry.h"
#include "base/aligned_storage.h"
#include "bspline/knot_vector.h"
#include "constraints/constraint.h"

VK_WORK_BUFFER_s vk_fit_knots;
VK_WORK_BUFFER_s vk_fit_points;

namespace {

// What a fit keeps between calls, grown to the largest fit seen: the
// definition it solves on, the band and right-hand sides, and the net
// written out.  Each fit rewrites every value it reads.
struct VK_FIT_CONTEXT_s {
  std::unique_ptr<VK_BCURVE_c> definition;
  VK_WORK_BUFFER_s band;
  VK_WORK_BUFFER_s rhs;
  VK_WORK_BUFFER_s net;
};

VK_FIT_CONTEXT_s vk_fit_context;

}  // namespace

void vk_free_fit_buffers() {
  vk_buffer_free(&vk_fit_knots);
  vk_buffer_free(&vk_fit_points);
  vk_fit_context.definition.reset();
  vk_buffer_free(&vk_fit_context.band);
  vk_buffer_free(&vk_fit_context.rhs);
  vk_buffer_free(&vk_fit_context.net);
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
// Fits solve on quintics and lines.
constexpr int VK_FIT_MAX_DEGREE = 5;

double vk_fit_point_weight(int i, int a, const double* weights, double w) {
  const bool end = i == 0 || i == a - 1;
  if (weights != nullptr) return end ? VK_FIT_WEIGHTED_END : std::cbrt(weights[i]);
  if (w > 0.0) return w;
  return end ? VK_FIT_DEFAULT_END : VK_FIT_DEFAULT_INTERIOR;
}

double vk_fit_stiffness(int a, double s) {
  return std::min(std::sqrt(VK_FIT_STIFFNESS_PER_POINT * a), VK_FIT_MAX_STIFFNESS_BASE) * s;
}

// The position record of fit point i, its target borrowed from points.
VK_PT_CST_DATA_s vk_fit_point_record(int i, int d, int a, const double* t, const double* weights,
                                     double w, const double* points, VK_CST_TERM_s* term) {
  *term = VK_CST_TERM_s{};
  term->weight = vk_fit_point_weight(i, a, weights, w);
  term->enabled = 1;
  for (int c = 0; c < d; ++c) term->target[c] = points[static_cast<std::int64_t>(i) * d + c];
  VK_PT_CST_DATA_s data{};
  data.u = t[i];
  data.flags = VK_CST_POSITION;
  data.position = term;
  return data;
}

// The definition of a layout in the context: the checks and statuses of
// the variational curve's definition.
int vk_fit_definition(const VK_FIT_LAYOUT_s& layout, int d, VK_BCURVE_c* definition) {
  if (layout.multiplicities == nullptr) {
    if (d != 2 && d != 3) return VK_STATUS_NOT_APPLICABLE;
    return definition->assign_default(layout.distinct_count, layout.knots, d);
  }
  VK_BCURVE_DATA_s record{};
  record.degree = layout.degree;
  record.distinct_count = layout.distinct_count;
  record.knots = layout.knots;
  record.multiplicities = layout.multiplicities;
  record.dimension = d;
  for (int i = 0; i < layout.distinct_count; ++i) record.count += layout.multiplicities[i];
  record.count -= layout.degree + 1;
  return definition->assign_from_record(record, VK_CONTROL_POINTS_OPTIONAL);
}

// Every point's record passes the curve's point checks; the kernel has an
// id to give, as a curve adding point constraints asks after the first.
int vk_check_fit_points(const VK_KNOT_VECTOR_s& kv, int d, int a, const double* t,
                        const double* weights, double w, const double* points) {
  for (int i = 0; i < a; ++i) {
    VK_CST_TERM_s term;
    const VK_PT_CST_DATA_s data = vk_fit_point_record(i, d, a, t, weights, w, points, &term);
    int status = vc_check_pt_record(kv, d, data);
    if (status == VK_STATUS_OK && i == 0) status = vk_check_id_available();
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// Each point adds its position term in point order, as the curve's point
// constraints do in list order.
int vk_assemble_fit_points(const VK_KNOT_VECTOR_s& kv, int d, int a, const double* t,
                           const double* weights, double w, const double* points,
                           double stiffness, int ldab, double* band, int ldb, double* rhs) {
  const int p = kv.degree;
  const double scale = vc_parameter_scale(kv);
  double basis[VK_FIT_MAX_DEGREE + 1];
  for (int i = 0; i < a; ++i) {
    double at = t[i];
    const int span = vk_knot_find_span(kv, &at);
    if (span == 0) return VK_STATUS_BAD_CST_PARAMETER;
    vc_point_basis(kv, span, at, 0, basis);
    VK_CST_TERM_s term;
    vk_fit_point_record(i, d, a, t, weights, w, points, &term);
    const double weight =
        vc_term_weight(scale, stiffness, VK_CST_POSITION, vk_cube_weight(term.weight));
    vc_add_term_rows(span, p, basis, weight, term.target, d, ldab, band, ldb, rhs);
  }
  return VK_STATUS_OK;
}


}  // namespace

int vk_add_fit_points(VC_VCURVE_c* curve, int d, int a, const double* t,
                      const double* weights, double w, const double* points) {
  for (int i = 0; i < a; ++i) {
    VK_CST_TERM_s term;
    const VK_PT_CST_DATA_s data = vk_fit_point_record(i, d, a, t, weights, w, points, &term);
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
  if (s > 0.0) curve->stiffness = vk_fit_stiffness(a, s);

  status = vk_add_fit_points(curve.get(), d, a, t, weights, w, points);
  if (status == VK_STATUS_OK) status = curve->generate_solution();
  if (status != VK_STATUS_OK) return status;
  if (w < 0.0) curve->bcurve->set_end_points(points, points + static_cast<std::int64_t>(a - 1) * d);
  *out = curve.release();
  return VK_STATUS_OK;
}

int vk_fit_points_on_layout(const VK_FIT_LAYOUT_s& layout, int d, int a, const double* t,
                            double s, const double* weights, double w, const double* points,
                            VK_BCURVE_c* out) {
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  if (t == nullptr || points == nullptr || layout.knots == nullptr) return VK_STATUS_BAD_CST_DATA;
  VK_FIT_CONTEXT_s& fit = vk_fit_context;
  if (fit.definition == nullptr) fit.definition.reset(new (std::nothrow) VK_BCURVE_c());
  if (fit.definition == nullptr) return VK_STATUS_NO_MEMORY;
  int status = vk_fit_definition(layout, d, fit.definition.get());
  if (status != VK_STATUS_OK) return status;
  const VK_KNOT_VECTOR_s& kv = fit.definition->knot_vector;
  if (kv.degree > VK_FIT_MAX_DEGREE) return VK_STATUS_NOT_APPLICABLE;
  status = vk_check_fit_points(kv, d, a, t, weights, w, points);
  if (status != VK_STATUS_OK) return status;

  const int n = kv.count;
  const int p = kv.degree;
  const std::int64_t ldab = vk_padded_size(p + 1, sizeof(double));
  const std::int64_t ldb = vk_padded_size(n, sizeof(double));
  if (ldab < 0 || ldb < 0) return VK_STATUS_NO_MEMORY;
  const auto band_values = static_cast<std::size_t>(n * ldab);
  const auto rhs_values = static_cast<std::size_t>(ldb * d);
  const auto net_values = static_cast<std::size_t>(n) * d;
  if (!vk_buffer_reserve_doubles(&fit.band, band_values) ||
      !vk_buffer_reserve_doubles(&fit.rhs, rhs_values) ||
      !vk_buffer_reserve_doubles(&fit.net, net_values))
    return VK_STATUS_NO_MEMORY;
  std::memset(fit.band.items, 0, band_values * sizeof(double));
  std::memset(fit.rhs.items, 0, rhs_values * sizeof(double));

  double energy_weights[3];
  vk_energy_weights_of(layout.energy, energy_weights);
  const double stiffness = s > 0.0 ? vk_fit_stiffness(a, s) : vc_stiffness_of_count(n);
  status = vc_assemble_band_energy(kv, vk_energy_factors(1.0, energy_weights),
                                   vc_parameter_scale(kv), static_cast<int>(ldab), fit.band.items);
  if (status == VK_STATUS_OK)
    status = vk_assemble_fit_points(kv, d, a, t, weights, w, points, stiffness,
                                    static_cast<int>(ldab), fit.band.items,
                                    static_cast<int>(ldb), fit.rhs.items);
  if (status == VK_STATUS_OK)
    status = vc_band_factor_and_solve(n, p, d, fit.band.items, static_cast<int>(ldab),
                                      fit.rhs.items, static_cast<int>(ldb));
  if (status != VK_STATUS_OK) return status;

  double* net = fit.net.items;
  for (int j = 0; j < n; ++j)
    for (int c = 0; c < d; ++c) net[static_cast<std::int64_t>(j) * d + c] = fit.rhs.items[c * ldb + j];
  if (w < 0.0) {
    const double* last = points + static_cast<std::int64_t>(a - 1) * d;
    for (int c = 0; c < d; ++c) {
      net[c] = points[c];
      net[static_cast<std::int64_t>(n - 1) * d + c] = last[c];
    }
  }
  VK_BCURVE_DATA_s record;
  fit.definition->get_data(&record, net);
  return out->assign_from_record(record, VK_CONTROL_POINTS_REQUIRED);
}

int vk_fit_points_into(int d, int a, const double* t, double s, const double* weights, double w,
                       const double* points, VK_BCURVE_c* out) {
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  if (t == nullptr || points == nullptr) return VK_STATUS_BAD_CST_DATA;
  const int status = vk_pick_fit_knots(a, t);
  if (status != VK_STATUS_OK) return status;
  return vk_fit_points_on_knots_into(d, a, t, static_cast<int>(vk_fit_knots.count),
                                     vk_fit_knots.items, s, weights, w, points, out);
}

int vk_fit_points_on_knots_into(int d, int a, const double* t, int k, const double* knots,
                                double s, const double* weights, double w, const double* points,
                                VK_BCURVE_c* out) {
  VK_FIT_LAYOUT_s layout;
  layout.distinct_count = k;
  layout.knots = knots;
  layout.energy = &VK_FIT_ENERGY_WEIGHTS;
  return vk_fit_points_on_layout(layout, d, a, t, s, weights, w, points, out);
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
