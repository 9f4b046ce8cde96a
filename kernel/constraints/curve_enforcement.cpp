// End conditions and normal enforcement of curve constraints.  Both read
// the current solution: the end conditions turn the cross-derivative found
// at a curve's ends into a direction or vector to keep, the enforcement
// turns the target tangent planes (and normal curvatures) along the curve
// into cross-derivative vectors, so that the solve that follows stays
// decoupled.
#include "constraints/curve_enforcement.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "base/aligned_storage.h"
#include "bspline/bsurf.h"
#include "bspline/knot_vector.h"
#include "bspline/quadrature.h"
#include "constraints/constraint.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_rows.h"
#include "constraints/curve_sampling.h"

namespace {

// Coordinates and lengths this small count as zero.
constexpr double kZeroLength = 1e-12;
// cos(60 deg): a cross-derivative further than this from the end direction
// is no evidence of where the surface should go.
constexpr double kEndCosine = 0.5;
// Tangency: |n . D| / |D| above this (about 60 degrees out of the target
// tangent plane) makes the in-plane target too long to trust.
constexpr double kSteepSine = 0.8652389375;
// Curvature: a . D / |D| below this is too far from the target direction.
constexpr double kCurvatureCosine = 0.5;
// Share of the curve's length over the end-condition vector on quad-sided
// layouts.
constexpr double kQuadVectorShare = 0.9;
// State-3 value weight law: ((1 - 0.69 e3) x 0.09 + 0.07) W.
constexpr double kBothE3Factor = 0.69;
constexpr double kBothScale = 0.09;
constexpr double kBothOffset = 0.07;
// Enforcement weight on the advanced kinds, before the stage weights.
constexpr double kEnforcementWeight = 0.1;
// Inner segments: about one per 0.85 x 0.29 = 0.2465 of the surface's size.
constexpr double kSegmentSpan = 0.2465;
// Curves shorter than this share of the reference length get no inner
// segment.
constexpr double kShortCurve = 0.03;
// Weight rules of the rows of end segments and of second derivatives.
constexpr double kEndSmallWeight = 0.01;
constexpr double kEndReduction = 0.1;
constexpr double kEndWeight = 0.001;
constexpr double kSecondWeightCap = 20.0;
constexpr double kQuadSecondFactor = 5.0;

// Process-wide segment scratch: one basis record per sample of the segment
// being assembled, and its target blocks (x, y, z at a stride of the
// segment's sample count).
VK_SAMPLE_BASIS_s* g_segment_basis = nullptr;
std::int32_t g_segment_basis_capacity[3] = {0, 0, 0};
VK_SCRATCH_BUFFER_s g_segment_targets;

VK_VEC3_s scaled(double s, const VK_VEC3_s& a) { return {s * a.x, s * a.y, s * a.z}; }

VK_VEC3_s vec3(const double* a) { return {a[0], a[1], a[2]}; }

void store3(const VK_VEC3_s& a, double* out) {
  out[0] = a.x;
  out[1] = a.y;
  out[2] = a.z;
}

// The parameter of sample k of a segment: Gauss-Legendre node k of the
// segment's order mapped onto [a, b].
double segment_parameter(const VK_CURVE_CST_SEGMENT_s& segment, const double* nodes, int k) {
  return 0.5 * (segment.a + segment.b) + 0.5 * (segment.b - segment.a) * nodes[k];
}

// The uv point of a curve at t and the direction across it there,
// (tangent_v, -tangent_u).  False, writing nothing, for a missing curve or
// a failed evaluation.
bool uv_point_across(const VK_BCURVE_c* curve, double t, double* u, double* v,
                     VK_VEC2_s* across) {
  double point[2];
  double tangent[2];
  if (curve == nullptr || curve->evaluate_point_direction(t, point, tangent) != VK_STATUS_OK)
    return false;
  *u = point[0];
  *v = point[1];
  *across = {tangent[1], -tangent[0]};
  return true;
}

// The uv point and the direction across the curve at t.
int uv_across(const VK_CURVE_CST_c& cst, double t, VK_SEGMENT_SAMPLE_s* sample) {
  VK_VEC2_s across;
  if (!uv_point_across(cst.uv_curve.get(), t, &sample->u, &sample->v, &across))
    return VK_STATUS_BAD_CST_PARAMETER;
  sample->d[0] = across.u;
  sample->d[1] = across.v;
  return VK_STATUS_OK;
}

int uv_point(const VK_CURVE_CST_c& cst, double t, VK_SEGMENT_SAMPLE_s* sample) {
  if (!cst.uv_curve) return VK_STATUS_BAD_CST_PARAMETER;
  double point[2];
  if (cst.uv_curve->evaluate_point(t, point) != VK_STATUS_OK) return VK_STATUS_BAD_CST_PARAMETER;
  sample->u = point[0];
  sample->v = point[1];
  return VK_STATUS_OK;
}

bool curvature_q(const VK_CURVE_OWNER_VIEW_s& view) {
  return view.advanced && view.quad_sided && view.single_closed_loop;
}

// The targets of a sample whose uv (and, for tangency, d) are set, from the
// owner's current solution.
int sample_targets(const VK_CURVE_CST_c& cst, bool curvature, VK_SEGMENT_SAMPLE_s* sample) {
  const VK_VEC2_s uv = {sample->u, sample->v};
  const VK_BSURF_s& surface = cst.owner->bsurf;
  if (curvature) {
    VK_VEC3_s S[6];  // S, Su, Suu, Sv, Suv, Svv
    const int status = vk_bsurf_evaluate(surface, uv, 2, 2, S);
    if (status != VK_STATUS_OK) return status;
    return vk_segment_curvature_targets(S[1], S[3], S[2], S[4], S[5],
                                        curvature_q(cst.owner->curve_owner_view()), sample);
  }
  VK_VEC3_s S[3];  // S, Su, Sv
  const int status = vk_bsurf_evaluate(surface, uv, 1, 1, S);
  if (status != VK_STATUS_OK) return status;
  return vk_segment_tangency_targets(S[1], S[2], sample);
}

// Basis records of a segment's samples in the process-wide scratch, with
// the record direction (-d_v, d_u), so that the rows differentiate along d.
int segment_basis(const VK_CURVE_CST_SEGMENT_s& segment, int order, const VK_BSURF_s& surface) {
  if (!vk_sample_basis_alloc(segment.count, order, surface.u_knots, surface.v_knots,
                             g_segment_basis_capacity, &g_segment_basis))
    return VK_STATUS_NO_MEMORY;
  for (int k = 0; k < segment.count; ++k) {
    const VK_SEGMENT_SAMPLE_s& sample = segment.samples[k];
    const int status =
        vk_fill_sample_basis(surface.u_knots, surface.v_knots, order, {sample.u, sample.v},
                             {-sample.d[1], sample.d[0]}, &g_segment_basis[k]);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// Writes the x, y, z blocks of the first (second false) or second targets
// of a segment into the scratch.
int segment_targets(const VK_CURVE_CST_SEGMENT_s& segment, bool second, const double** out) {
  const std::size_t m = static_cast<std::size_t>(segment.count);
  if (!vk_scratch_reserve(&g_segment_targets, 3 * m * sizeof(double))) return VK_STATUS_NO_MEMORY;
  auto* blocks = static_cast<double*>(g_segment_targets.data);
  for (std::size_t k = 0; k < m; ++k) {
    const double* target = second ? segment.samples[k].second : segment.samples[k].first;
    blocks[k] = target[0];
    blocks[m + k] = target[1];
    blocks[2 * m + k] = target[2];
  }
  *out = blocks;
  return VK_STATUS_OK;
}

double end_reduction(double w) { return w < kEndSmallWeight ? kEndReduction * w : kEndWeight; }

// End segments are eased on advanced owners past the coarse stages.
bool eases_end(int end_flag, const VK_CURVE_OWNER_VIEW_s& view) {
  return end_flag == 1 && view.advanced && !view.coarse_stage();
}

}  // namespace

// ---------------------------------------------------------------------------
// End conditions
// ---------------------------------------------------------------------------

VK_CURVE_CST_BOUNDARY_POINTS_c::VK_CURVE_CST_BOUNDARY_POINTS_c(VK_CURVE_CST_c* owner_cst,
                                                               VK_CST_OWNER_c* surface)
    : VK_PT_BASE_CST_c(VK_KIND_MULTI_PT_CST, surface, VK_CST_D1 | VK_CST_D1_DIRECTION),
      curve(owner_cst) {}

void VK_CURVE_CST_BOUNDARY_POINTS_c::set_end_record(int at_start, const double direction[3],
                                                    double uv[2]) {
  VK_END_RECORD_s& record = at_start == 1 ? start : end;
  (at_start == 1 ? start_present : end_present) = 1;
  int state = VK_END_OFF;
  const VK_BCURVE_c* uv_curve = curve->uv_curve.get();
  const VK_VEC3_s target = vec3(direction);

  if (owner->curve_owner_view().quad_sided) {
    // The four-sided layout's edge: a straight two-point segment.
    if (uv_curve != nullptr && uv_curve->knot_vector.count >= 2 &&
        uv_curve->control_points != nullptr) {
      const int stride = uv_curve->dimension;
      const double* first = uv_curve->control_points;
      const double* second = first + stride;
      const double* corner = at_start == 1 ? first : second;
      record.u = corner[0];
      record.v = corner[1];
      record.uv_direction = std::abs(first[1]) <= kZeroLength ? VK_VEC2_s{0.0, -1.0}
                                                               : VK_VEC2_s{0.0, 1.0};
      const double delta = std::abs(second[0] - first[0]);
      if (delta >= kZeroLength) {
        state = VK_END_BOTH;
        record.vector = scaled(kQuadVectorShare * curve->length / delta, target);
      } else {
        state = VK_END_DIRECTION;
      }
    }
  } else if (uv_curve != nullptr && !curve->has_degenerate_uv_curve()) {
    const double t = at_start == 1 ? curve->interval[0] : curve->interval[1];
    if (uv_point_across(uv_curve, t, &record.u, &record.v, &record.uv_direction))
      state = VK_END_DIRECTION;
  }

  record.direction = target;
  uv[0] = record.u;
  uv[1] = record.v;
  record.state = state;
}

int VK_CURVE_CST_BOUNDARY_POINTS_c::update_record(VK_END_RECORD_s* record, double t,
                                                  bool coarse) {
  if ((coarse || record->state == VK_END_OFF) &&
      !uv_point_across(curve->uv_curve.get(), t, &record->u, &record->v,
                       &record->uv_direction)) {
    record->state = VK_END_OFF;
    return VK_STATUS_BAD_CST_PARAMETER;
  }

  VK_VEC3_s S[3];  // S, Su, Sv
  const int status = vk_bsurf_evaluate(owner->bsurf, {record->u, record->v}, 1, 1, S);
  if (status != VK_STATUS_OK) {
    record->state = VK_END_OFF;
    return status;
  }
  VK_VEC3_s D;
  if (!vk_directional_derivative(record->uv_direction, S[1], S[2], &D)) {
    record->state = VK_END_OFF;
    return VK_STATUS_OK;
  }
  const double c = vk_dot3(D, record->direction);
  const double delta = vk_length3(D);
  // A vanishing cross-derivative says nothing about the direction (and
  // would make the vector 0/0).
  if (!(delta > kZeroLength) || !(std::abs(c) >= kEndCosine * delta)) {
    record->state = VK_END_OFF;
    return VK_STATUS_OK;
  }
  if (c < 0.0) vk_negate3(&record->direction);
  record->state = VK_END_VECTOR;
  record->vector = scaled(0.5 * (delta * delta / std::abs(c) + delta), record->direction);
  return VK_STATUS_OK;
}

int VK_CURVE_CST_BOUNDARY_POINTS_c::update() {
  const VK_CURVE_OWNER_VIEW_s view = owner->curve_owner_view();
  if (!view.quad_sided && view.stage != 1) {
    start.state = VK_END_OFF;
    end.state = VK_END_OFF;
    return VK_STATUS_OK;
  }
  const bool coarse = view.coarse_stage();
  int first_error = VK_STATUS_OK;
  if (start_present == 1) first_error = update_record(&start, curve->interval[0], coarse);
  if (end_present == 1) {
    const int status = update_record(&end, curve->interval[1], coarse);
    if (first_error == VK_STATUS_OK) first_error = status;
  }
  return first_error;
}

void VK_CURVE_CST_BOUNDARY_POINTS_c::adjust_end_magnitudes(const double m[4]) {
  for (int which = 0; which < 2; ++which) {
    VK_END_RECORD_s& record = which == 0 ? start : end;
    const std::int32_t present = which == 0 ? start_present : end_present;
    if (present != 1 || record.state != VK_END_BOTH) continue;
    const double* pair = std::abs(record.u) <= kZeroLength ? m : m + 2;
    const double a = std::abs(record.uv_direction.u) <= kZeroLength ? pair[0] : pair[1];
    if (std::abs(a) <= kZeroLength) continue;
    if (a > 0.0) record.vector = scaled(a, record.direction);
    else if (a < 0.0) record.state = VK_END_DIRECTION;
  }
}

bool VK_CURVE_CST_BOUNDARY_POINTS_c::needs_value_rows() const {
  auto wants = [](std::int32_t present, const VK_END_RECORD_s& r) {
    return present == 1 && (r.state == VK_END_VECTOR || r.state == VK_END_BOTH);
  };
  return wants(start_present, start) || wants(end_present, end);
}

bool VK_CURVE_CST_BOUNDARY_POINTS_c::needs_direction_rows() const {
  auto wants = [](std::int32_t present, const VK_END_RECORD_s& r) {
    return present == 1 && (r.state == VK_END_DIRECTION || r.state == VK_END_BOTH);
  };
  return wants(start_present, start) || wants(end_present, end);
}

double VK_CURVE_CST_BOUNDARY_POINTS_c::value_weight(int state) const {
  if (state != VK_END_BOTH) return weight;
  const double e3 = owner->get_energy_weights().third;
  return ((1.0 - kBothE3Factor * e3) * kBothScale + kBothOffset) * weight;
}

int VK_CURVE_CST_BOUNDARY_POINTS_c::assemble_values(int n, double* values, double* rhs,
                                                    const int* row_starts) {
  int status = reserve_basis_scratch();
  for (int which = 0; which < 2 && status == VK_STATUS_OK; ++which) {
    const VK_END_RECORD_s& record = which == 0 ? start : end;
    const std::int32_t present = which == 0 ? start_present : end_present;
    if (present != 1 || (record.state != VK_END_VECTOR && record.state != VK_END_BOTH)) continue;
    status = evaluate_basis(record.u, record.v, false);
    if (status != VK_STATUS_OK) break;
    VK_PT_TERM_s term;
    vk_pt_term_init(&term, this, value_weight(record.state));
    status = vk_pt_d1_value_rows(&term, record.uv_direction, record.vector, n, values, rhs,
                                 row_starts);
  }
  return status;
}

int VK_CURVE_CST_BOUNDARY_POINTS_c::assemble_directions(int n, double* values,
                                                        const int* row_starts, int* columns) {
  int status = reserve_basis_scratch();
  for (int which = 0; which < 2 && status == VK_STATUS_OK; ++which) {
    const VK_END_RECORD_s& record = which == 0 ? start : end;
    const std::int32_t present = which == 0 ? start_present : end_present;
    if (present != 1 || (record.state != VK_END_DIRECTION && record.state != VK_END_BOTH))
      continue;
    status = evaluate_basis(record.u, record.v, false);
    if (status != VK_STATUS_OK) break;
    VK_PT_TERM_s term;
    vk_pt_term_init(&term, this, weight);
    status = vk_pt_direction_rows(&term, record.uv_direction, record.direction, n, values,
                                  row_starts, columns);
  }
  return status;
}

int VK_CURVE_CST_BOUNDARY_POINTS_c::assemble(bool coupling_pass, int n, double* values,
                                             double* rhs, int* row_starts, int* columns) {
  if (coupling_pass)
    return needs_direction_rows() ? assemble_directions(n, values, row_starts, columns)
                                  : VK_STATUS_OK;
  return needs_value_rows() ? assemble_values(n, values, rhs, row_starts) : VK_STATUS_OK;
}

void VK_CURVE_CST_BOUNDARY_POINTS_c::set_stage_weights(double, double b) { weight = b; }

double VK_CURVE_CST_BOUNDARY_POINTS_c::get_weight_sum(double* largest) const {
  const double w = vk_cube_weight(weight);
  if (largest != nullptr) *largest = w;
  return w;
}

void VK_CURVE_CST_BOUNDARY_POINTS_c::scale_parameters(double s_u, double s_v) {
  start.u *= s_u;
  start.v *= s_v;
  end.u *= s_u;
  end.v *= s_v;
}

// ---------------------------------------------------------------------------
// Sample targets and row weights
// ---------------------------------------------------------------------------

int vk_segment_tangency_targets(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                VK_SEGMENT_SAMPLE_s* sample) {
  VK_VEC3_s D;
  if (!vk_directional_derivative({sample->d[0], sample->d[1]}, S_u, S_v, &D))
    return VK_STATUS_NOT_UNIT;
  const VK_VEC3_s n = vec3(sample->n);
  const double delta = vk_length3(D);
  const double c = vk_dot3(n, D);
  if (!(std::abs(c) <= kSteepSine * delta)) return VK_STATUS_DEGENERATE;
  VK_VEC3_s tangential;
  vk_sub3(D, scaled(c, n), &tangential);
  const double length = vk_length3(tangential);
  if (!(length > kZeroLength)) return VK_STATUS_DEGENERATE;
  const VK_VEC3_s t_hat = scaled(1.0 / length, tangential);
  // The in-plane vector along t_hat whose difference from D is
  // perpendicular to the chord between them.
  const double mu = delta * delta / (2.0 * vk_dot3(t_hat, D)) + 0.5 * delta;
  store3(scaled(mu, t_hat), sample->first);
  return VK_STATUS_OK;
}

int vk_segment_curvature_targets(const VK_VEC3_s& S_u, const VK_VEC3_s& S_v,
                                 const VK_VEC3_s& S_uu, const VK_VEC3_s& S_uv,
                                 const VK_VEC3_s& S_vv, bool q, VK_SEGMENT_SAMPLE_s* sample) {
  const VK_VEC3_s a = vec3(sample->a);
  const VK_VEC3_s n = vec3(sample->n);
  VK_VEC2_s d;
  if (!vk_uv_direction_of_tangent(S_u, S_v, a, &d)) return VK_STATUS_BAD_CST_PARAMETER;
  sample->d[0] = d.u;
  sample->d[1] = d.v;
  VK_VEC3_s D;
  VK_VEC3_s D2;
  if (!vk_directional_derivative(d, S_u, S_v, &D) ||
      !vk_second_directional_derivative(d, S_uu, S_uv, S_vv, &D2))
    return VK_STATUS_NOT_UNIT;
  const double delta = vk_length3(D);
  const double c = vk_dot3(a, D);
  // A vanishing cross-derivative has no length to carry over (mu would be
  // 0/0).
  if (!(delta > kZeroLength)) return VK_STATUS_DEGENERATE;
  if (!(c >= kCurvatureCosine * delta)) return VK_STATUS_DEGENERATE;
  const double mu = delta * delta / (2.0 * c) + 0.5 * delta;
  store3(scaled(mu, a), sample->first);
  // Normal curvature k along a vector of length mu needs n . D2 = mu^2 k;
  // the tangential part of the current second derivative is kept.
  VK_VEC3_s second = scaled(mu * mu * sample->k, n);
  if (!q) {
    VK_VEC3_s tangential;
    vk_sub3(D2, scaled(vk_dot3(n, D2), n), &tangential);
    vk_add3(second, tangential, &second);
  }
  store3(second, sample->second);
  return VK_STATUS_OK;
}

double vk_segment_first_weight(double W, int end_flag, const VK_CURVE_OWNER_VIEW_s& view) {
  if (eases_end(end_flag, view)) return end_reduction(W);
  return W;
}

double vk_segment_second_weight(double W, int end_flag, const VK_CURVE_OWNER_VIEW_s& view) {
  double w = W > kSecondWeightCap ? kSecondWeightCap : W;
  if (view.advanced && view.quad_sided) w *= kQuadSecondFactor;
  if (eases_end(end_flag, view)) w = end_reduction(w);
  return w;
}

// ---------------------------------------------------------------------------
// Segments
// ---------------------------------------------------------------------------

bool VK_CURVE_CST_SEGMENT_s::init(VK_CURVE_CST_c* owner_cst, int sample_capacity, double start,
                                  double stop, int end) {
  clear();
  if (sample_capacity < 1) return false;
  if (room < sample_capacity) {
    release();
    samples = vk_aligned_array<VK_SEGMENT_SAMPLE_s>(sample_capacity);
    if (samples == nullptr) return false;
    room = sample_capacity;
  }
  owner = owner_cst;
  capacity = sample_capacity;
  count = 0;
  a = start;
  b = stop;
  end_flag = end;
  return true;
}

void VK_CURVE_CST_SEGMENT_s::release() {
  samples.reset();
  room = 0;
  clear();
}

void VK_CURVE_CST_SEGMENT_s::clear() {
  owner = nullptr;
  count = 0;
  capacity = 0;
  a = 0.0;
  b = 0.0;
  end_flag = 0;
}

int VK_CURVE_CST_SEGMENT_s::append(const VK_SEGMENT_SAMPLE_s* sample) {
  if (count >= capacity) return VK_STATUS_BAD_CST_DATA;
  samples[count++] = *sample;
  return VK_STATUS_OK;
}

int VK_CURVE_CST_SEGMENT_s::fill() {
  const double* nodes = nullptr;
  int status = vk_gauss_legendre_rule(capacity, &nodes, nullptr);
  if (status != VK_STATUS_OK) return status;
  VK_CURVE_CST_c& cst = *owner;
  const bool curvature = (cst.flags & VK_CST_CURVATURE) != 0;

  for (int k = 0; k < capacity && status == VK_STATUS_OK; ++k) {
    const double t = segment_parameter(*this, nodes, k);
    VK_SEGMENT_SAMPLE_s sample = {};
    if (curvature) {
      // n (0-2), k (3), unread (4), a (5-7).
      double target[8] = {};
      status = cst.evaluate_target(t, VK_CST_CURVATURE, target);
      if (status != VK_STATUS_OK) break;
      const VK_VEC3_s n = vec3(target);
      const VK_VEC3_s across = vec3(target + 5);
      if (!vk_is_unit3(n) || !vk_is_unit3(across)) {
        status = VK_STATUS_NOT_UNIT;
        break;
      }
      store3(n, sample.n);
      sample.k = target[3];
      store3(across, sample.a);
      status = uv_point(cst, t, &sample);
    } else {
      double normal[3];
      status = cst.evaluate_target(t, VK_CST_NORMAL, normal);
      if (status != VK_STATUS_OK) break;
      if (!vk_is_unit3(vec3(normal))) {
        status = VK_STATUS_NOT_UNIT;
        break;
      }
      store3(vec3(normal), sample.n);
      status = uv_across(cst, t, &sample);
    }
    if (status == VK_STATUS_OK) status = sample_targets(cst, curvature, &sample);
    if (status == VK_STATUS_OK) status = append(&sample);
  }
  return status;
}

VK_CURVE_CST_BEHAVIOR_SEGMENTS_c::~VK_CURVE_CST_BEHAVIOR_SEGMENTS_c() {
  for (VK_CURVE_CST_SEGMENT_s& s : segment) s.release();
}

void VK_CURVE_CST_BEHAVIOR_SEGMENTS_c::reset() {
  weight = 0.0;
  owner = nullptr;
  pair_count = 0;
  evaluator.reset();
  source = 0;
  segment_count = 0;
  for (VK_CURVE_CST_SEGMENT_s& s : segment) s.clear();
}

int VK_CURVE_CST_BEHAVIOR_SEGMENTS_c::refresh() {
  VK_CURVE_CST_c& cst = *owner;
  const bool curvature = (cst.flags & VK_CST_CURVATURE) != 0;
  const bool new_uv = cst.owner->curve_owner_view().coarse_stage();
  for (int index = 0; index < segment_count; ++index) {
    VK_CURVE_CST_SEGMENT_s& s = segment[index];
    if (s.count == 0) continue;
    const double* nodes = nullptr;
    int status = vk_gauss_legendre_rule(s.capacity, &nodes, nullptr);
    if (status != VK_STATUS_OK) return status;
    for (int k = 0; k < s.count; ++k) {
      VK_SEGMENT_SAMPLE_s& sample = s.samples[k];
      if (new_uv) {
        const double t = segment_parameter(s, nodes, k);
        status = curvature ? uv_point(cst, t, &sample) : uv_across(cst, t, &sample);
        if (status != VK_STATUS_OK) return status;
      }
      status = sample_targets(cst, curvature, &sample);
      if (status != VK_STATUS_OK) return status;
    }
  }
  return VK_STATUS_OK;
}

int VK_CURVE_CST_BEHAVIOR_SEGMENTS_c::assemble(int n, double* values, double* rhs,
                                               const int* diagonal) {
  VK_CURVE_CST_c& cst = *owner;
  const VK_BSURF_s& surface = cst.owner->bsurf;
  const VK_CURVE_OWNER_VIEW_s view = cst.owner->curve_owner_view();
  const bool curvature = (cst.flags & VK_CST_CURVATURE) != 0;

  for (int index = 0; index < segment_count; ++index) {
    const VK_CURVE_CST_SEGMENT_s& s = segment[index];
    if (s.count == 0) continue;
    int status = segment_basis(s, curvature ? 2 : 1, surface);
    if (status != VK_STATUS_OK) return status;
    const double* gauss_weights = nullptr;
    status = vk_gauss_legendre_rule(s.capacity, nullptr, &gauss_weights);
    if (status != VK_STATUS_OK) return status;

    VK_CURVE_ROW_CHUNK_s chunk = vk_curve_row_chunk(surface);
    chunk.samples = s.count;
    chunk.basis = g_segment_basis;
    chunk.weights = gauss_weights;
    chunk.n = n;
    const std::size_t stride = static_cast<std::size_t>(s.count);
    const double half_range = 0.5 * (s.b - s.a);

    // First-derivative rows, then on curvature the second-derivative ones.
    for (const int code : {VK_CST_D1, VK_CST_D2}) {
      const bool second = code == VK_CST_D2;
      if (second && !curvature) break;
      const double* targets = nullptr;
      status = segment_targets(s, second, &targets);
      if (status != VK_STATUS_OK) return status;
      const double stored = second ? vk_segment_second_weight(weight, s.end_flag, view)
                                   : vk_segment_first_weight(weight, s.end_flag, view);
      status = vk_curve_value_rows(code, chunk, weight_for(code, stored) * half_range, targets,
                                   stride, values, rhs, diagonal, &pair_count);
      if (status != VK_STATUS_OK) return status;
    }
  }
  return VK_STATUS_OK;
}

void vk_curve_segments_free_scratch() {
  vk_aligned_free(g_segment_basis);
  g_segment_basis = nullptr;
  for (std::int32_t& c : g_segment_basis_capacity) c = 0;
  vk_scratch_free(&g_segment_targets);
}

// ---------------------------------------------------------------------------
// The constraint's side
// ---------------------------------------------------------------------------

int VK_CURVE_CST_c::build_normal_enforcement() {
  retire_normal_enforcement();
  // A failed update has switched its record off; the enforcement does not
  // depend on it.
  if (end_conditions != nullptr && !owner->curve_owner_view().coarse_stage())
    end_conditions->update();

  VK_LENGTH_LIST_s list;
  int status = ensure_length(&list);
  if (status != VK_STATUS_OK) return status;
  const double(&C)[2] = work_intervals[2];
  const double(&D)[2] = work_intervals[3];
  int e = 0;
  double l_start = 0.0;
  double l_end = 0.0;
  piece_length(D[0], C[0], &e, &l_start);
  piece_length(C[1], D[1], &e, &l_end);

  const double S = owner->size;
  const double b = density_factor(false, 0) * length * relative_work_length(1);
  int c = 0;
  if (b > kShortCurve * vk_curve_reference_length(*this)) {
    // Rounded count of segments of about kSegmentSpan x S, at least one and
    // leaving room for the end pieces; counted in doubles so that a huge
    // ratio cannot overflow.
    const double f = std::trunc(b / (kSegmentSpan * S) + 0.5);
    c = static_cast<int>(std::min(static_cast<double>(VK_MAX_SEGMENTS - e), std::max(f, 1.0)));
  }

  // The retired enforcement's sample arrays serve the new one.
  std::unique_ptr<VK_CURVE_CST_BEHAVIOR_SEGMENTS_c> made = std::move(spare_segments);
  if (made != nullptr)
    made->reset();
  else
    made.reset(new (std::nothrow) VK_CURVE_CST_BEHAVIOR_SEGMENTS_c());
  if (made == nullptr) return VK_STATUS_NO_MEMORY;
  VK_CURVE_CST_BEHAVIOR_SEGMENTS_c* enforcement = made.get();
  enforcement->owner = this;
  enforcement->segment_count = e + c;
  enforcement->weight = vk_cube_weight(kEnforcementWeight);
  if (owner->is_plain()) {
    const VK_CURVE_CST_BEHAVIOR_BASE_c* normal = behavior(VK_CST_NORMAL);
    if (normal != nullptr) enforcement->weight = normal->weight;
  }

  auto make = [&](int index, int capacity, double a, double b_end, int end_flag) {
    VK_CURVE_CST_SEGMENT_s& s = enforcement->segment[index];
    if (!s.init(this, capacity, a, b_end, end_flag)) return VK_STATUS_NO_MEMORY;
    return s.fill();
  };
  const double step = c > 0 ? (C[1] - C[0]) / c : 0.0;
  for (int k = 0; k < c && status == VK_STATUS_OK; ++k)
    status = make(k, piece_order(b / c, c == 1), C[0] + k * step,
                  std::min(C[1], C[0] + (k + 1) * step), 0);
  if (status == VK_STATUS_OK && l_start / S > kZeroLength)
    status = make(c, piece_order(l_start, false), D[0], C[0], 1);
  if (status == VK_STATUS_OK && l_end / S > kZeroLength)
    status = make(e + c - 1, piece_order(l_end, false), C[1], D[1], 1);

  if (status != VK_STATUS_OK) {
    spare_segments = std::move(made);
    return status;
  }
  segments = made.release();
  return VK_STATUS_OK;
}

void VK_CURVE_CST_c::retire_normal_enforcement() {
  if (segments == nullptr) return;
  spare_segments.reset(segments);
  segments = nullptr;
}

void VK_CURVE_CST_c::clear_normal_enforcement() {
  retire_normal_enforcement();
  delete_end_conditions();
}

void VK_CURVE_CST_c::delete_end_conditions() {
  delete end_conditions;
  end_conditions = nullptr;
}
