// What the junctions and the free loop ends leave on a curve constraint of
// a self-parameterising surface: parameter margins at its ends, its end
// conditions, and the corners of the four-sided layout its ends mark.
#include <algorithm>
#include <cmath>

#include "base/kernel_object.h"
#include "constraints/curve_enforcement.h"
#include "initialisation/chain_linking.h"
#include "initialisation/init_para_constraints.h"

namespace {

// A margin never exceeds this share of the curve's length.
constexpr double kMarginCap = 0.033;
// Working intervals A and C give way this many times as far as B and D.
constexpr double kOuterShare = 13.95;
// Margins and uv coordinates below this count as zero.
constexpr double kZero = 1e-12;

// The corner of the rectangle [0, W] x [0, H] a uv end lies on.
int vs_corner_index(const VK_VEC2_s& uv) {
  const bool u_zero = std::abs(uv.u) <= kZero;
  const bool v_zero = std::abs(uv.v) <= kZero;
  if (u_zero) return v_zero ? 0 : 1;
  return v_zero ? 2 : 3;
}

}  // namespace

bool vs_para_curve_length(VS_CURVE_CST_PARA_c* cst, double* length) {
  VK_LENGTH_LIST_s lengths;
  if (cst->ensure_length(&lengths) != VK_STATUS_OK || !(cst->length > 0.0)) return false;
  *length = cst->length;
  return true;
}

void VS_CURVE_CST_PARA_c::set_junction_margin(int selector, double u) {
  if (u == 0.0) return;
  double L = 0.0;
  if (!vs_para_curve_length(this, &L)) return;
  const double t0 = interval[0];
  const double t1 = interval[1];
  const double d = std::min(u / L, kMarginCap) * (t1 - t0);
  if (!(d >= kZero)) return;
  const double outer = kOuterShare * d;
  double(&A)[2] = work_intervals[0];
  double(&B)[2] = work_intervals[1];
  double(&C)[2] = work_intervals[2];
  double(&D)[2] = work_intervals[3];
  if (selector == VS_END_T0) {
    vs_move_work_start(A, t0 + outer);
    vs_move_work_start(B, t0 + d);
    vs_move_work_start(C, C[0] + outer);
    vs_move_work_start(D, std::max(D[0], t0 + d));
  } else {
    vs_move_work_end(A, t1 - outer);
    vs_move_work_end(B, t1 - d);
    vs_move_work_end(C, C[1] - outer);
    vs_move_work_end(D, std::min(D[1], t1 - d));
  }
}

// The end conditions draw an id like every constraint but stay out of the
// surface's list; a surface out of ids or memory simply gets none.
void VS_CURVE_CST_PARA_c::set_end_condition(int selector, const VK_VEC3_s& direction,
                                            VS_QUAD_CORNER_s* corners) {
  if (end_conditions == nullptr) {
    if (vk_check_id_available() != VK_STATUS_OK) return;
    end_conditions = vk_new_registered<VK_CURVE_CST_BOUNDARY_POINTS_c>(this, owner);
    if (end_conditions == nullptr) return;
  }
  const double along[3] = {direction.x, direction.y, direction.z};
  double uv[2] = {0.0, 0.0};
  end_conditions->set_end_record(selector == VS_END_T0 ? 1 : 0, along, uv);
  const VK_VEC2_s at{uv[0], uv[1]};
  record_end_corner(selector, &direction, &at, corners);
}

void VS_CURVE_CST_PARA_c::record_end_corner(int selector, const VK_VEC3_s* direction,
                                            const VK_VEC2_s* uv, VS_QUAD_CORNER_s* corners) {
  const VK_CURVE_OWNER_VIEW_s view = owner->curve_owner_view();
  if (corners == nullptr || !view.quad_sided || view.single_closed_loop) return;
  VK_VEC2_s at{0.0, 0.0};
  if (uv != nullptr) {
    at = *uv;
  } else {
    // The four-sided layout's edge: a straight two-point segment.
    if (!uv_curve || uv_curve->knot_vector.count < 2 || uv_curve->control_points == nullptr)
      return;
    const double* point = uv_curve->control_points + (selector == VS_END_T0 ? 0 : uv_curve->dimension);
    at = VK_VEC2_s{point[0], point[1]};
  }
  double p[3];
  const double t = selector == VS_END_T0 ? interval[0] : interval[1];
  if (evaluate_target(t, VK_CST_POSITION, p) != VK_STATUS_OK) return;
  VS_QUAD_CORNER_s& corner = corners[vs_corner_index(at)];
  corner.point = VK_VEC3_s{p[0], p[1], p[2]};
  corner.v = at.v;
  corner.has_point = 1;
  if (direction != nullptr) {
    corner.direction = *direction;
    corner.has_direction = 1;
  }
}

void VS_CURVE_CST_PARA_c::set_end_reference_directions(const double magnitudes[4]) {
  if (end_conditions != nullptr) end_conditions->adjust_end_magnitudes(magnitudes);
}
