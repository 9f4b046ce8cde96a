// Where two curves of a boundary loop meet: their normals must agree within
// 15 degrees, and the gap and kink between them reserve parameter margins
// on both curves so the solution need not fit them exactly there.  Also the
// end conditions at the free ends of open loops, which steer the uv flow.
#include <algorithm>
#include <cmath>

#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"

namespace {

// Normals further apart than 15 degrees (its cosine) fail the junction.
constexpr double kCos15 = 0.965925826289;
// Closer than this the normals agree outright.
constexpr double kCosAgree = 0.999999999999;
// Below about 0.7 degrees the power law of the deviation factor turns into
// a square root.
constexpr double kCosSmallDeviation = 0.999925;
constexpr double kDeviationScale = 13333.3;
constexpr double kDeviationPower = 0.395;
// Share of the size one unit of the deviation factor reserves.
constexpr double kSizeShare = 0.009;
// Working interval C gives way this many times as far as D.
constexpr double kCShare = 3.9;
// The gap measure u from the gap l and its part e off the tangent plane.
constexpr double kGapShare = 0.31;
constexpr double kOffPlaneShare = 0.69;
constexpr double kGapScale = 1.95;
// Squared lengths below this count as zero.
constexpr double kZero = 1e-12;
// The working angle rises by this share of the deviation's sine, the rest
// from the tolerance.
constexpr double kDeviationShare = 0.3;
// A neighbour's tangent is used for the end direction when it lies within
// about 51 degrees (its cosine) of the direction across the curve.
constexpr double kNeighbourCos = 0.62932;
// Side magnitudes: a corner direction leading along the side by less than
// this share of its length sets nothing.
constexpr double kAlongShare = 0.39;
// The magnitude factor is capped at 1.3; the square-root branch takes over
// where both agree.
constexpr double kMagnitudeCap = 1.3;
constexpr double kMagnitudeJoin = kMagnitudeCap * kMagnitudeCap;
// On a four-sided surface the factor eases towards 1 with the surface's
// third-derivative energy weight.
constexpr double kThirdShare = 0.59;

// The deviation factor of a cosine c: a power law, turned into a square
// root for small deviations, where the power would vanish too fast.
double vs_normal_deviation_factor(double c) {
  const double x = (1.0 - c) * kDeviationScale;
  return c < kCosSmallDeviation ? std::pow(x, kDeviationPower) : std::sqrt(x);
}

bool vs_has_normal(const VK_CST_c& cst) { return (cst.flags & VK_CST_NORMAL) != 0; }

bool vs_evaluate3(VS_CURVE_CST_PARA_c* cst, double t, int request, VK_VEC3_s* out) {
  double value[3];
  if (cst->evaluate_target(t, request, value) != VK_STATUS_OK) return false;
  *out = VK_VEC3_s{value[0], value[1], value[2]};
  return true;
}

double vs_end_parameter(const VS_CURVE_CST_PARA_c& cst, int selector) {
  return selector == VS_END_T0 ? cst.interval[0] : cst.interval[1];
}

}  // namespace

// ---------------------------------------------------------------------------
// Junctions
// ---------------------------------------------------------------------------

int VS_VSURF_INIT_PARA_c::analyse_junctions(bool check_only, const VS_LINK_LIST_s& list) {
  const VS_LINK_NODE_s* loop_first = nullptr;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (loop_first == nullptr)
      loop_first = node;
    else if (!analyse_junction(check_only, node->prev->link, node->link))
      return VK_STATUS_INCONSISTENT;
    if (node->link.kind == VS_LINK_CLOSED_END &&
        !analyse_junction(check_only, node->link, loop_first->link))
      return VK_STATUS_INCONSISTENT;
    if (node->link.kind == VS_LINK_OPEN_END || node->link.kind == VS_LINK_CLOSED_END)
      loop_first = nullptr;
  }
  return VK_STATUS_OK;
}

// A callback may hand its normal on at any length, so it is normalised
// here; the tangent keeps its length (check_end_normal divides it out).
bool VS_VSURF_INIT_PARA_c::chain_end_data(const VS_CHAIN_LINK_s& link, int selector,
                                          VK_VEC3_s* point, VK_VEC3_s* tangent,
                                          VK_VEC3_s* normal) {
  const VK_CURVE_SAMPLE_s* sample = selector == VS_END_T0 ? link.chain->first : link.chain->last;
  VS_CURVE_CST_PARA_c* cst = chain_constraint(*link.chain);
  if (sample == nullptr || cst == nullptr) return false;
  *point = sample->point;
  if (normal != nullptr && vs_has_normal(*cst) &&
      !(vs_evaluate3(cst, sample->t, VK_CST_NORMAL, normal) && vk_normalize_3d(normal)))
    return false;
  return tangent == nullptr || vs_evaluate3(cst, sample->t, VK_CST_TANGENT, tangent);
}

bool VS_VSURF_INIT_PARA_c::analyse_junction(bool check_only, const VS_CHAIN_LINK_s& a,
                                            const VS_CHAIN_LINK_s& b) {
  VS_CURVE_CST_PARA_c* cst_a = chain_constraint(*a.chain);
  VS_CURVE_CST_PARA_c* cst_b = chain_constraint(*b.chain);
  if (cst_a == nullptr || cst_b == nullptr) return false;
  const int end_a = a.along == 1 ? VS_END_T1 : VS_END_T0;
  const int end_b = b.along == 1 ? VS_END_T0 : VS_END_T1;
  const bool normal_a = vs_has_normal(*cst_a);
  const bool normal_b = vs_has_normal(*cst_b);

  VK_VEC3_s PA{}, PB{}, tA{}, tB{}, nA{}, nB{};
  if (!chain_end_data(a, end_a, &PA, &tA, &nA) || !chain_end_data(b, end_b, &PB, &tB, &nB))
    return false;

  VK_VEC3_s D;
  vk_sub3(PB, PA, &D);
  const double l = vk_length3(D);
  double e = 0.0;
  double sin2 = 0.0;
  VK_VEC3_s n{};
  if (vk_unit_cross3(tA, tB, &sin2, &n)) {
    e = std::abs(vk_dot3(D, n));
  } else {
    double e2 = 0.0;
    if (!vk_point_line_dist2(PA, PB, tB, &e2)) return false;
    e = std::sqrt(e2);
  }

  if (normal_a && !check_end_normal(check_only, nA, normal_b ? &nB : nullptr, tB, end_a, cst_a))
    return false;
  if (normal_b && !check_end_normal(check_only, nB, normal_a ? &nA : nullptr, tA, end_b, cst_b))
    return false;
  if (check_only) return true;

  double u = (kGapShare * l + kOffPlaneShare * e) * kGapScale;
  if (normal_a || normal_b) {
    const double v = tolerances[VK_TOL_ANGLE];
    if (v > kZero && u > kZero && (warning_bits & VK_WARNING_TANGENT) == 0) {
      const double w = std::sqrt(1.0 - v * v);
      if (u > vs_normal_deviation_factor(w) * kSizeShare * size)
        warning_bits |= VK_WARNING_TANGENT;
    }
  } else {
    const double tolerance = tolerances[VK_TOL_POSITION_0];
    if (l * l > tolerance * tolerance) warning_bits |= VK_WARNING_POSITION;
    u /= 2.0;
  }
  cst_a->set_junction_margin(end_a, u);
  cst_b->set_junction_margin(end_b, u);
  return true;
}

// The normals' cosine is clamped to [0, 1] so that rounding cannot carry it
// past 1 into the roots below.
bool VS_VSURF_INIT_PARA_c::check_end_normal(bool check_only, const VK_VEC3_s& n,
                                            const VK_VEC3_s* other, const VK_VEC3_s& T,
                                            int selector, VS_CURVE_CST_PARA_c* cst) {
  double c = other != nullptr ? std::min(std::abs(vk_dot3(n, *other)), 1.0) : 1.0;
  const double T2 = vk_dot3(T, T);
  if (T2 > kZero) {
    const double nT = vk_dot3(n, T);
    c = std::min(c, std::sqrt(std::max(0.0, 1.0 - nT * nT / T2)));
  }
  if (!(c >= kCos15)) return false;
  if (c >= kCosAgree) return true;
  note_normal_deviation(c);
  if (check_only) return true;

  double L = 0.0;
  if (!vs_para_curve_length(cst, &L)) return true;
  const double t0 = cst->interval[0];
  const double t1 = cst->interval[1];
  const double f = vs_normal_deviation_factor(c) * (t1 - t0) * kSizeShare * size / L;
  double(&C)[2] = cst->work_intervals[2];
  double(&Dw)[2] = cst->work_intervals[3];
  if (selector == VS_END_T0) {
    vs_move_work_start(Dw, t0 + f);
    vs_move_work_start(C, t0 + kCShare * f);
  } else {
    vs_move_work_end(Dw, t1 - f);
    vs_move_work_end(C, t1 - kCShare * f);
  }
  return true;
}

void VS_VSURF_INIT_PARA_c::note_normal_deviation(double c) {
  const double v = tolerances[VK_TOL_ANGLE];
  const double sin2 = 1.0 - c * c;
  if (v > kZero && sin2 > v * v) {
    angle_copy = std::max(angle_copy, kDeviationShare * std::sqrt(sin2) +
                                          (1.0 - kDeviationShare) * v);
    warning_bits |= VK_WARNING_TANGENT;
  }
}

// ---------------------------------------------------------------------------
// End conditions of open loops
// ---------------------------------------------------------------------------

void VS_VSURF_INIT_PARA_c::set_open_loop_end_conditions(const VS_LINK_LIST_s& list) {
  if (uv_flow == 0) return;
  VS_QUAD_CORNER_s corners[4];
  const VS_LINK_NODE_s* loop_first = nullptr;
  for (const VS_LINK_NODE_s* node = list.first; node != nullptr; node = node->next) {
    const VS_CURVE_CST_PARA_c* cst = chain_constraint(*node->link.chain);
    if (cst == nullptr || cst->interior == 1) break;
    if (loop_first == nullptr) loop_first = node;
    if (node->link.kind == VS_LINK_OPEN_END) {
      set_end_condition_at(loop_first->link, loop_first->link.along == 1 ? VS_END_T0 : VS_END_T1,
                           corners);
      set_end_condition_at(node->link, node->link.along == 1 ? VS_END_T1 : VS_END_T0, corners);
    }
    if (node->link.kind == VS_LINK_OPEN_END || node->link.kind == VS_LINK_CLOSED_END)
      loop_first = nullptr;
  }
  if (quad_sided == 0 || single_closed_loop != 0) return;
  double m[4] = {-1.0, -1.0, -1.0, -1.0};
  side_magnitudes(corners[0], corners[1], m);
  side_magnitudes(corners[2], corners[3], m + 2);
  for (VK_CST_c* cst : csts) {
    auto* curve = dynamic_cast<VS_CURVE_CST_PARA_c*>(cst);
    if (curve != nullptr) curve->set_end_reference_directions(m);
  }
}

// The direction leaves the curve across it in the target's tangent plane,
// or along the neighbouring curve when that lies near enough.
void VS_VSURF_INIT_PARA_c::set_end_condition_at(const VS_CHAIN_LINK_s& link, int selector,
                                                VS_QUAD_CORNER_s corners[4]) {
  VS_CURVE_CST_PARA_c* cst = chain_constraint(*link.chain);
  if (cst == nullptr) return;
  if (!vs_has_normal(*cst)) {
    cst->record_end_corner(selector, nullptr, nullptr, corners);
    return;
  }
  const double t = vs_end_parameter(*cst, selector);
  VK_VEC3_s p;
  const bool has_p = uv_flow == 2 && quad_sided != 0 &&
                     vs_evaluate3(cst, t, VK_CST_NEIGHBOR_TANGENT, &p) && vk_is_unit3(p);
  VK_VEC3_s n, T;
  if (!vs_evaluate3(cst, t, VK_CST_NORMAL, &n) || !vs_evaluate3(cst, t, VK_CST_TANGENT, &T))
    return;
  VK_VEC3_s q;
  vk_cross3(T, n, &q);
  if (!vk_normalize_3d(&q)) return;
  VK_VEC3_s direction = q;
  if (has_p) {
    if (vk_dot3(p, q) < 0.0) vk_negate3(&p);
    if (vk_dot3(p, q) > kNeighbourCos) direction = p;
  }
  cst->set_end_condition(selector, direction, corners);
}

void VS_VSURF_INIT_PARA_c::side_magnitudes(const VS_QUAD_CORNER_s& a, const VS_QUAD_CORNER_s& b,
                                           double m[2]) const {
  m[0] = -1.0;
  if (a.has_point == 0 || b.has_point == 0) return;
  if (a.has_direction == 0 && b.has_direction == 0) return;
  const double d_uv = std::abs(a.v - b.v);
  if (d_uv < kZero) return;
  VK_VEC3_s D;
  vk_sub3(b.point, a.point, &D);
  const double e = vk_length3(D);
  corner_magnitude(a, D, true, e, d_uv, &m[0]);
  corner_magnitude(b, D, false, e, d_uv, &m[1]);
  if (m[0] > 0.0 && m[1] > 0.0) m[0] = m[1] = 0.5 * (m[0] + m[1]);
}

// A side of no length leads nowhere: nothing, rather than 0 / 0.
void VS_VSURF_INIT_PARA_c::corner_magnitude(const VS_QUAD_CORNER_s& corner, const VK_VEC3_s& D,
                                            bool negate, double e, double d_uv,
                                            double* value) const {
  if (corner.has_direction == 0) return;
  double c = vk_dot3(corner.direction, D);
  if (negate) c = -c;
  if (!(c >= kAlongShare * e) || !(c > 0.0)) return;
  double d = e > kMagnitudeJoin * c ? kMagnitudeCap : std::sqrt(e / c);
  if (quad_sided != 0) d -= (d - 1.0) * kThirdShare * get_energy_weights().third;
  *value = d * e / d_uv;
}
