// The adaptive solution of the advanced surface.  Scheduled passes on
// coarse definitions correct the constraints' parameters by re-projection;
// the final stages start again from a small patch over the constraints'
// uv box and either solve once or run the staged loop, in which the stage
// weights grow, deviations are measured and knots are inserted where they
// stay above tolerance.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/kernel_object.h"
#include "constraints/area_pressure.h"
#include "constraints/curve_constraint.h"
#include "constraints/point_set.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/deviation.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/vsurf_plus.h"

namespace {

// One preset schedule: passes, stage weight A and uv-box margin of each.
struct VK_SCHEDULE_PRESET_s {
  std::int32_t count;
  double first[6];
  double second[6];
};

// Selected by modes 1 to 5; mode 0 has no scheduled pass.
constexpr VK_SCHEDULE_PRESET_s vk_schedule_presets[5] = {
    {1, {0.021, 0.025, 1, 1, 1, 1}, {0.04, 0.0075, 0.0075, 0.0075, 0.0075, 0.0075}},
    {2, {0.0095, 0.021, 0.025, 1, 1, 1}, {0.09, 0.02, 0.01, 0.0075, 0.0075, 0.0075}},
    {3, {0.007, 0.01, 0.021, 0.025, 1, 1}, {0.12, 0.03, 0.015, 0.01, 0.0075, 0.0075}},
    {4, {0.002, 0.005, 0.01, 0.022, 0.025, 1}, {0.28, 0.04, 0.03, 0.015, 0.01, 0.0075}},
    {4, {0.001, 0.005, 0.01, 0.022, 0.007, 1}, {0.35, 0.04, 0.03, 0.015, 0.04, 0.0075}},
};
constexpr int VK_MODE_MAX = 5;
// Modes 1 to 5 select a preset; 0 has none; any other is refused.
bool vk_known_mode(int mode) { return mode >= 0 && mode <= VK_MODE_MAX; }
// The schedule's S: margins of up to seven passes, then the four stage
// weights B that the last passes take from its end.
constexpr int VK_SCHEDULE_MARGINS = 11;
constexpr int VK_SCHEDULE_B_FIRST = 7;
constexpr int VK_SCHEDULE_B_COUNT = VK_SCHEDULE_MARGINS - VK_SCHEDULE_B_FIRST;

// A model large against its tolerance stiffens the early stage weights by
// the fourth root of their ratio, by at most this.
constexpr double VK_SCHEDULE_SIZE_SHARE = 5e-6;
constexpr double VK_SCHEDULE_STIFFEN_ROOT = 0.25;
constexpr double VK_SCHEDULE_STIFFEN_MAX = 1.7;
// Margin of the passes past the preset's, and stage weight B of the last
// four passes (x beta).
constexpr double VK_SCHEDULE_MIDDLE_MARGIN = 0.015;
constexpr double VK_SCHEDULE_B[VK_SCHEDULE_B_COUNT] = {0.018, 0.026, 0.032, 0.04};

// Weight normalisation of the advanced kinds: curves of the loose classes
// count less.
constexpr double VK_LOOSE_CURVE_COUNT = 0.3;

// Stage weights of the fixed steps.
constexpr double VK_OPENING_WEIGHT = 0.02;
constexpr double VK_FINAL_WEIGHT = 0.2;
constexpr double VK_ENFORCEMENT_PASS_A = 0.07;
constexpr double VK_ENFORCEMENT_PASS_B = 0.09;
constexpr double VK_ENFORCED_SOLVE_A = 0.11;
constexpr double VK_ENFORCED_SOLVE_B = 0.13;
constexpr double VK_QUAD_LEVEL0_WEIGHT = 0.01;
constexpr double VK_QUAD_LEVEL0_WEIGHT_KEPT = 0.03;

// Control points per direction of the definitions the solution builds.
constexpr int VK_FIRST_PASS_POINTS = 9;
constexpr int VK_SCHEDULE_POINTS_SMALL = 6;
constexpr int VK_SCHEDULE_POINTS = 9;
constexpr int VK_SCHEDULE_POINTS_EXTRA = 3;
constexpr double VK_SCHEDULE_HEAVY_START = 0.015;
constexpr int VK_ENFORCEMENT_POINTS = 12;
constexpr int VK_FINAL_POINTS = 6;
constexpr double VK_FINAL_MARGIN = 0.005;

// Reference length of a quad-sided surface: the size shortened by the
// extent across its normal curves, blended back towards the size (more
// when curves run across u).
constexpr double VK_QUAD_LENGTH_ACROSS = 0.91;
constexpr double VK_QUAD_SIZE_ACROSS = 0.09;
constexpr double VK_QUAD_LENGTH_ALONG = 0.99;
constexpr double VK_QUAD_SIZE_ALONG = 0.01;

// Starting stage weight A of the staged loop by level: levels 1 to 4 take
// the smoothness x of the flavour of that number (level 5 computes it);
// level 0 never runs the loop.
constexpr double VK_STAGED_START_A[5] = {0.2, 0.3, 0.23, 0.16, 0.1};
// Quad-sided surfaces start flatter: a share of A plus an offset, raised
// again once the definition is past its first 6 x 6 patch.
constexpr double VK_QUAD_START_SHARE = 0.3;
constexpr double VK_QUAD_START_OFFSET = 0.0295;
constexpr double VK_QUAD_START_REFINED = 1.195;
constexpr std::int32_t VK_QUAD_FIRST_POINTS = 6;
// A model large against its tolerance stiffens A by the fourth root of the
// flavour measure past its low joint, by at most this.
constexpr double VK_STAGED_SIZE_SHARE = 1.2e-5;
constexpr double VK_STAGED_R_OFFSET = 0.05;
constexpr double VK_STAGED_STIFFEN_ROOT = 0.25;
constexpr double VK_STAGED_STIFFEN_MAX = 2.0;
// The angle the B law assumes without an angle tolerance: sin 3 degrees,
// to nine digits.
constexpr double VK_STAGED_DEFAULT_ANGLE = 0.052335956;
// q compares the tightest tolerance with the offset the angle makes over a
// tenth of the reference length (sqrt(0.01)), of which a tenth counts.
constexpr double VK_STAGED_Q_TOLERANCE_SHARE = 0.95;
constexpr double VK_STAGED_Q_ARM_SQUARE = 0.01;
constexpr double VK_STAGED_Q_ANGLE_SHARE = 0.1;
// The B / A law in q: a square root below the low joint, q^0.59 damped by
// q^2 up to 1, a fourth root up to the high joint, flat beyond.  Each piece
// meets the next: 0.7763 is 0.06^0.09 and 1.033 is 3.75^(1/4) less the
// offset, to the digits written; the offset is exact at q = 1.
constexpr double VK_B_LAW_LOW_Q = 0.06;
constexpr double VK_B_LAW_HIGH_Q = 3.75;
constexpr double VK_B_LAW_LOW_FACTOR = 0.7763;
constexpr double VK_B_LAW_MID_POWER = 0.59;
constexpr double VK_B_LAW_MID_DAMPING = 0.36;
constexpr double VK_B_LAW_MID_FLOOR = VK_B_LAW_LOW_Q * VK_B_LAW_LOW_Q;
constexpr double VK_B_LAW_HIGH_ROOT = 0.25;
constexpr double VK_B_LAW_HIGH_OFFSET = (1.0 - VK_B_LAW_MID_FLOOR) * VK_B_LAW_MID_DAMPING;
constexpr double VK_B_LAW_FLAT = 1.033;
// Quad-sided surfaces: a kept refinement with a large q grows B with q's
// fourth root past the high joint (capped); otherwise a fixed boost, smaller
// for a single closed loop of curves.
constexpr double VK_QUAD_B_ROOT = 0.25;
constexpr double VK_QUAD_B_GROWTH_MAX = 1.59;
constexpr double VK_QUAD_B_SINGLE_LOOP = 1.06;
constexpr double VK_QUAD_B_BOOST = 1.095;
// Other surfaces scale a B well below A by the step scale.
constexpr double VK_STEP_SCALED_BELOW = 0.8;
// B stays within [max(0.05 A, 0.039), 0.7].
constexpr double VK_STAGED_B_MIN_SHARE = 0.05;
constexpr double VK_STAGED_B_MIN = 0.039;
constexpr double VK_STAGED_B_MAX = 0.7;
// A definition past this many control points starts both weights higher.
constexpr std::int64_t VK_LARGE_DEFINITION = 100;
constexpr double VK_LARGE_DEFINITION_BOOST = 1.5;
// The growth base is the fourth root of the stiffening.
constexpr double VK_GROWTH_BASE_ROOT = 0.25;

// Level 1 slows the growth for models small against their tolerance: by
// the 16th root of the size over 60000 tolerances, at least 0.03^(1/16).
constexpr double VK_LEVEL1_TOLERANCES = 60000.0;
constexpr double VK_LEVEL1_X_LOW = 0.03;
constexpr double VK_LEVEL1_FACTOR_LOW = 0.8031933;
constexpr double VK_LEVEL1_ROOT = 1.0 / 16.0;

// Staged loop.
constexpr int VK_STAGED_PASSES = 9;
constexpr double VK_STAGE_A_MAX = 16.0;
constexpr double VK_PLAIN_ENERGY_FROM = 5.0;
// B is capped at 16 B / A of the start, within [1, 9].
constexpr double VK_STAGE_B_CAP_RATIO = 16.0;
constexpr double VK_STAGE_B_CAP_MIN = 1.0;
constexpr double VK_STAGE_B_CAP_MAX = 9.0;
// B's multiplier drops back to 1 once B passes this share of A (quad-sided
// surfaces: more with curves across u).
constexpr double VK_B_RESET_SHARE = 0.9;
constexpr double VK_B_RESET_SHARE_QUAD_ACROSS = 1.3;
constexpr double VK_B_RESET_SHARE_QUAD = 1.9;
// Once A is past 1, its multiplier starts a pass at most at this.
constexpr double VK_A_MULTIPLIER_CAP = 1.25;
// Growth of the multipliers per pass: the first pass grows both alike, the
// early passes faster than the late ones.  Typed as the products the
// factors gave, which no shorter expression rounds to everywhere.
constexpr double VK_GROWTH_FIRST = 1.7658000000000003;
constexpr double VK_GROWTH_B_EARLY = 1.6236000000000002;
constexpr double VK_GROWTH_A_EARLY = 1.6500000000000001;
constexpr double VK_GROWTH_B_LATE = 1.4949999999999999;
constexpr double VK_GROWTH_A_LATE = 1.56;
constexpr int VK_GROWTH_EARLY_LAST = 3;
// Quad-sided surfaces damp the early growth, but never below this floor.
constexpr double VK_QUAD_GROWTH_DAMPING = 0.79;
constexpr double VK_QUAD_GROWTH_FLOOR = 1.1;
// The curves' sampling is rebalanced once the weights have grown: early on
// a large definition (this many points in one direction or in total) with
// A past 1, later when A passes 2 after pass 2 or 1.5 after pass 3, and
// after pass 4 always.  Quad-sided surfaces rebalance a large definition
// at once.
constexpr std::int64_t VK_REBALANCE_DIRECTION_POINTS = 26;
constexpr std::int64_t VK_REBALANCE_TOTAL_POINTS = 500;
constexpr double VK_REBALANCE_LARGE_A = 1.0;
constexpr int VK_REBALANCE_MID_PASS = 2;
constexpr double VK_REBALANCE_MID_A = 2.0;
constexpr int VK_REBALANCE_LATE_PASS = 3;
constexpr double VK_REBALANCE_LATE_A = 1.5;
constexpr int VK_REBALANCE_ALWAYS_PAST = 4;

bool vk_rebalance_due(int pass, double A, bool quad_sided, std::int64_t n_u, std::int64_t n_v) {
  const bool large = n_u > VK_REBALANCE_DIRECTION_POINTS || n_v > VK_REBALANCE_DIRECTION_POINTS ||
                     n_u * n_v > VK_REBALANCE_TOTAL_POINTS;
  return ((quad_sided || (pass >= 1 && A > VK_REBALANCE_LARGE_A)) && large) ||
         (pass > VK_REBALANCE_MID_PASS && A > VK_REBALANCE_MID_A) ||
         (pass > VK_REBALANCE_LATE_PASS && A > VK_REBALANCE_LATE_A) ||
         pass > VK_REBALANCE_ALWAYS_PAST;
}

std::int64_t vk_control_points(const VK_BSURF_s& bsurf) {
  return static_cast<std::int64_t>(bsurf.u_knots.count) * bsurf.v_knots.count;
}

}  // namespace

int VS_VSURF_PLUS_c::load_schedule(int* count, double A[6], double S[VK_SCHEDULE_MARGINS],
                                   double* d) const {
  if (!vk_known_mode(mode)) return VK_STATUS_BAD_SETTINGS;
  *count = 0;
  if (mode > 0) {
    const VK_SCHEDULE_PRESET_s& preset = vk_schedule_presets[mode - 1];
    *count = preset.count;
    for (int i = 0; i < preset.count; ++i) {
      A[i] = preset.first[i];
      S[i] = preset.second[i];
    }
  }
  const double m = vk_tightest_tolerance(tolerances);
  const double r = size * VK_SCHEDULE_SIZE_SHARE / m;
  *d = 1.0;
  if (r > 1.0) {
    *d = std::min(std::pow(r, VK_SCHEDULE_STIFFEN_ROOT), VK_SCHEDULE_STIFFEN_MAX);
    for (int i = 0; i < *count; ++i) A[i] *= *d;
  }
  for (int i = *count; i < VK_SCHEDULE_B_FIRST; ++i) S[i] = VK_SCHEDULE_MIDDLE_MARGIN;
  const double beta = std::sqrt(*d * tolerances[VK_TOL_STEP_SCALE]);
  for (int i = 0; i < VK_SCHEDULE_B_COUNT; ++i)
    S[VK_SCHEDULE_B_FIRST + i] = VK_SCHEDULE_B[i] * beta;
  return VK_STATUS_OK;
}

void VS_VSURF_PLUS_c::apply_stage_weights(double a, double b) {
  for (VK_CST_c* cst : csts) cst->set_stage_weights(a, b);
  for (VS_FORCE_BASE_c* force : forces) force->set_stage_weight(a);
}

// Points weigh by count, curves by their length against the model's size;
// the largest single weight sets the scale.
int VS_VSURF_PLUS_c::normalise_weights() {
  double largest = 0.0;
  double sum_points = 0.0;
  double sum_lengths = 0.0;
  double n_curves = 0.0;
  VK_LENGTH_LIST_s length_list;
  for (VK_CST_c* cst : csts) {
    double wmax = 0.0;
    const double w = cst->get_weight_sum(&wmax);
    largest = std::max(largest, wmax);
    if (cst->kind() == VK_KIND_PT_CST || cst->kind() == VK_KIND_MULTI_PT_CST) {
      sum_points += VK_POINT_WEIGHT_SHARE * w;
    } else if (VK_CURVE_CST_c* curve = vk_as_curve_cst(cst)) {
      const int status = curve->ensure_length(&length_list);
      if (status != VK_STATUS_OK) return status;
      sum_lengths += w * curve->length;
      n_curves += curve->tolerance_class() <= 1 ? 1.0 : VK_LOOSE_CURVE_COUNT;
    }
  }
  double sum = 0.0;
  if (!weighed_sum(sum_points, sum_lengths, &sum)) return VK_STATUS_SOLVE_FAILED;
  const double s = sum / largest;
  weight_scale = s < 1.0 ? 1.0 : 1.0 / s;
  curve_weight_scale = curve_weight_scale_for(n_curves);
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::first_pass(double margin, double a, double b) {
  const int status = redefine_to_box(VK_FIRST_PASS_POINTS, margin);
  if (status != VK_STATUS_OK) return status;
  apply_stage_weights(a, b);
  return solve_and_mark();
}

int VS_VSURF_PLUS_c::fail(int status) {
  state = VK_STATE_FAILED;
  return status;
}

int VS_VSURF_PLUS_c::solve_and_mark() {
  const int status = solve_system();
  state = status == VK_STATUS_OK ? VK_STATE_SOLVED : VK_STATE_FAILED;
  return status;
}

int VS_VSURF_PLUS_c::record_all_deviations(int final_round, VK_DEVIATION_LIST_s* list) {
  VK_SCOPED_TIMER_c timer(&statistics.deviation_seconds);
  for (VK_CST_c* cst : csts) {
    const int status = cst->record_deviations(final_round, list);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::run_schedule(int n, const double* A, const double* S, const double* T,
                                  int* converged) {
  *converged = 0;
  int curves = 0;
  int points = 0;
  get_enforce_flags(&curves, &points);
  VK_DEVIATION_LIST_s& list = deviation_list_;
  VK_DEVIATION_ARRAY_s& array = deviation_array_;
  if (!list.reserve(VK_DEVIATION_SCHEDULED_CAPACITY) ||
      !array.reserve(VK_DEVIATION_SCHEDULED_CAPACITY))
    return VK_STATUS_NO_MEMORY;

  for (int i = 0; i < n; ++i) {
    const bool last = i == n - 1;
    if (last) stage = 2;
    if (i == 0) {
      int k = (mode == 1 || mode == 2 || curves != 0 || points != 0) ? VK_SCHEDULE_POINTS
                                                                   : VK_SCHEDULE_POINTS_SMALL;
      if (A[0] > VK_SCHEDULE_HEAVY_START) k += VK_SCHEDULE_POINTS_EXTRA;
      const int status = redefine_to_box(k, S[0]);
      if (status != VK_STATUS_OK) return status;
    }
    apply_stage_weights(A[i], T[i]);
    int status = solve_and_mark();
    if (status != VK_STATUS_OK) return status;
    if (i == 0) drop_temporary_points(1);

    list.clear();
    status = record_all_deviations(stage == 2 ? 1 : 0, last ? nullptr : &list);
    if (status != VK_STATUS_OK) return fail(status);
    if (!list.copy_to_array(&array)) return VK_STATUS_NO_MEMORY;
    if (i == 0 && (curves != 0 || points != 0)) {
      status = build_enforcement(curves, points);
      if (status != VK_STATUS_OK) return fail(status);
    }
    if (stage == 2) continue;

    VK_SCOPED_TIMER_c timer(&statistics.knot_insertion_seconds);
    status = fit_knots_to_box(S[i + 1]);
    if (status != VK_STATUS_OK) return status;
    status = locate_samples(&array);
    if (status != VK_STATUS_OK) return status;
    int nothing_inserted = 0;
    status = refine_knots(0, array, &nothing_inserted);
    if (status != VK_STATUS_OK) return fail(status);
    if (state == VK_STATE_SOLVED) {
      *converged = 1;
      return VK_STATUS_OK;
    }
  }
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::enforcement_pass(int curves, int points) {
  int status = VK_STATUS_OK;
  if (auto_enforce != 0) {
    status = fit_knots_to_box(VK_FINAL_MARGIN);
  } else if (quad_sided != 0) {
    status = redefine_quad_sided(1);
  } else {
    status = redefine_to_box(VK_ENFORCEMENT_POINTS, VK_FINAL_MARGIN);
  }
  if (status != VK_STATUS_OK) return status;
  apply_stage_weights(VK_ENFORCEMENT_PASS_A, VK_ENFORCEMENT_PASS_B);
  status = solve_and_mark();
  if (status != VK_STATUS_OK) return status;
  return auto_enforce != 0 ? rebuild_enforcement() : build_enforcement(curves, points);
}

int VS_VSURF_PLUS_c::prepare_final_stages() {
  int curves = 0;
  int points = 0;
  get_enforce_flags(&curves, &points);
  const bool reopen = keep_refined == 0 && (level == 0 || level == 1 || level == 5);
  if (mode == 0 && (curves != 0 || points != 0)) {
    // The enforcement data is derived from a surface solved with the
    // early stages' fixed fairness mix.
    early_mix =
        (single_closed_loop != 0 && quad_sided != 0) || (quad_sided != 0 && uv_flow != 0) ? 0 : 1;
    int status = enforcement_pass(curves, points);
    early_mix = 0;
    if (status != VK_STATUS_OK) return fail(status);
    VK_DEVIATION_LIST_s& list = deviation_list_;
    if (!list.reserve(VK_DEVIATION_CAPACITY)) return VK_STATUS_NO_MEMORY;
    {
      VK_SCOPED_TIMER_c timer(&statistics.deviation_seconds);
      status = measure_all_deviations(&list, 1);
    }
    if (status != VK_STATUS_OK) return fail(status);
    if (!list.is_empty()) {
      VK_DEVIATION_ARRAY_s& array = deviation_array_;
      if (!array.reserve(VK_DEVIATION_CAPACITY) || !list.copy_to_array(&array))
        return VK_STATUS_NO_MEMORY;
      VK_SCOPED_TIMER_c timer(&statistics.knot_insertion_seconds);
      stage = 2;
      int nothing_inserted = 0;
      status = refine_knots(0, array, &nothing_inserted);
      stage = 3;
      if (status != VK_STATUS_OK) return fail(status);
    }
    apply_stage_weights(VK_ENFORCED_SOLVE_A, VK_ENFORCED_SOLVE_B);
    status = solve_and_mark();
    if (status != VK_STATUS_OK) return status;
    status = rebuild_enforcement();
    if (status != VK_STATUS_OK) return fail(status);
    if (!reopen) return VK_STATUS_OK;
    return redefine_to_box(VK_FINAL_POINTS, quad_sided != 0 ? 0.0 : VK_FINAL_MARGIN);
  }
  if (quad_sided != 0)
    return reopen ? redefine_to_box(VK_FINAL_POINTS, 0.0) : redefine_quad_sided(0);
  if (mode != 0 && keep_refined != 0) return fit_knots_to_box(VK_FINAL_MARGIN);
  return redefine_to_box(VK_FINAL_POINTS, VK_FINAL_MARGIN);
}

double VS_VSURF_PLUS_c::quad_reference_length(int* g) const {
  *g = 0;
  if (quad_sided == 0 || kind() != VK_KIND_VSURF_INIT_PARA) return size;
  bool normal_along_u = false;
  bool normal_across = false;
  for (const VK_CST_c* cst : csts) {
    const VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (curve == nullptr) continue;
    const bool along_u = curve->runs_along_u();
    if ((curve->flags & VK_CST_NORMAL) != 0) {
      if (along_u) {
        normal_along_u = true;
      } else {
        *g = 1;
        normal_across = true;
      }
    } else if (!along_u) {
      *g = 1;
    }
  }
  VK_UV_BOX_s domain;
  vk_bsurf_domain(bsurf, &domain);
  const double U = domain.u_max - domain.u_min;
  const double V = domain.v_max - domain.v_min;
  const double D = std::sqrt(U * U + V * V);
  double L0 = normal_along_u ? size * V / D : size;
  if (normal_across) L0 = std::min(L0, size * U / D);
  return *g != 0 ? L0 * VK_QUAD_LENGTH_ACROSS + size * VK_QUAD_SIZE_ACROSS
                 : L0 * VK_QUAD_LENGTH_ALONG + size * VK_QUAD_SIZE_ALONG;
}

double VS_VSURF_PLUS_c::get_staged_start(int* g, double* A, double* B) const {
  *A = level == 5 ? vk_tol_flavor_x(tolerances, size)
                  : VK_STAGED_START_A[level >= 1 && level <= 4 ? level : 0];
  const bool first_patch =
      bsurf.u_knots.count == VK_QUAD_FIRST_POINTS && bsurf.v_knots.count == VK_QUAD_FIRST_POINTS;
  if (quad_sided != 0) {
    *A = VK_QUAD_START_SHARE * *A + VK_QUAD_START_OFFSET;
    if (!first_patch) *A *= VK_QUAD_START_REFINED;
  }
  const double m = vk_tightest_tolerance(tolerances);
  const double r = size * VK_STAGED_SIZE_SHARE / m - VK_STAGED_R_OFFSET;
  double s = 1.0;
  if (r > 1.0) {
    s = std::min(std::pow(r, VK_STAGED_STIFFEN_ROOT), VK_STAGED_STIFFEN_MAX);
    *A *= s;
  }
  const double g_ang = has_angle_tolerance() ? blended_angle() : VK_STAGED_DEFAULT_ANGLE;
  const double L = quad_reference_length(g);
  const double q = VK_STAGED_Q_TOLERANCE_SHARE * m /
                   (L * std::sqrt(VK_STAGED_Q_ARM_SQUARE) * g_ang * VK_STAGED_Q_ANGLE_SHARE);
  if (q < VK_B_LAW_LOW_Q) {
    *B = *A * (std::sqrt(q) * VK_B_LAW_LOW_FACTOR);
  } else if (q < 1.0) {
    *B = *A *
         (std::pow(q, VK_B_LAW_MID_POWER) - (q * q - VK_B_LAW_MID_FLOOR) * VK_B_LAW_MID_DAMPING);
  } else if (q < VK_B_LAW_HIGH_Q) {
    *B = *A * (std::pow(q, VK_B_LAW_HIGH_ROOT) - VK_B_LAW_HIGH_OFFSET);
  } else {
    *B = *A * VK_B_LAW_FLAT;
  }
  if (quad_sided != 0) {
    if (keep_refined == 1 && q > VK_B_LAW_HIGH_Q) {
      *B *= std::min(std::pow(q + 1.0 - VK_B_LAW_HIGH_Q, VK_QUAD_B_ROOT), VK_QUAD_B_GROWTH_MAX);
    } else {
      *B *= single_closed_loop != 0 ? VK_QUAD_B_SINGLE_LOOP : VK_QUAD_B_BOOST;
    }
  } else if (*B < VK_STEP_SCALED_BELOW * *A) {
    *B *= tolerances[VK_TOL_STEP_SCALE];
  }
  *B = std::min(std::max(std::max(*B, VK_STAGED_B_MIN_SHARE * *A), VK_STAGED_B_MIN),
                VK_STAGED_B_MAX);
  if (vk_control_points(bsurf) > VK_LARGE_DEFINITION) {
    *A *= VK_LARGE_DEFINITION_BOOST;
    *B *= VK_LARGE_DEFINITION_BOOST;
  }
  return std::pow(s, VK_GROWTH_BASE_ROOT);
}

double VS_VSURF_PLUS_c::level1_factor() const {
  if (level != 1) return 1.0;
  const double x = size / (tolerances[VK_TOL_POSITION_0] * VK_LEVEL1_TOLERANCES);
  if (x >= 1.0) return 1.0;
  if (x <= VK_LEVEL1_X_LOW) return VK_LEVEL1_FACTOR_LOW;
  return std::pow(x, VK_LEVEL1_ROOT);
}

void VS_VSURF_PLUS_c::rebalance_curve_sampling() {
  std::int64_t N = 0;
  double Lsum = 0.0;
  for (VK_CST_c* cst : csts) {
    const VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (curve == nullptr || curve->tolerance_class() > 1) continue;
    // The knot insertion just before has emptied the collected samples;
    // the chains still hold the nodes the next collection takes.
    N += static_cast<std::int64_t>(curve->samples.node_count());
    Lsum += curve->length;
  }
  const double spacing = N == 0 ? 1.0 : Lsum / static_cast<double>(N);
  for (VK_CST_c* cst : csts) {
    VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (curve == nullptr || curve->tolerance_class() > 1) continue;
    curve->samples.refine(spacing);
  }
}

int VS_VSURF_PLUS_c::run_staged_loop(int* converged, std::int32_t* exit) {
  *converged = 0;
  VK_DEVIATION_LIST_s& list = deviation_list_;
  VK_DEVIATION_ARRAY_s& array = deviation_array_;
  if (!list.reserve(VK_DEVIATION_CAPACITY) || !array.reserve(VK_DEVIATION_CAPACITY))
    return VK_STATUS_NO_MEMORY;
  weight_a() = 1.0;
  weight_b() = 1.0;
  double A = 0.5;
  double B = 0.3;
  int g = 0;
  const double b = get_staged_start(&g, &A, &B);
  const double c = level1_factor();
  const double F =
      std::min(std::max(VK_STAGE_B_CAP_RATIO * B / A, VK_STAGE_B_CAP_MIN), VK_STAGE_B_CAP_MAX);
  const double k = quad_sided == 0
                       ? VK_B_RESET_SHARE
                       : (g != 0 ? VK_B_RESET_SHARE_QUAD_ACROSS : VK_B_RESET_SHARE_QUAD);

  for (int i = 0; i < VK_STAGED_PASSES; ++i) {
    if (i >= 1) {
      stage = std::min(VK_STAGE_FIRST_STAGED + i, VK_STAGE_LAST);
      double& wa = weight_a();
      double& wb = weight_b();
      if (A > 1.0 && wa > VK_A_MULTIPLIER_CAP) wa = VK_A_MULTIPLIER_CAP;
      if (B > k * A) wb = 1.0;
      if (i == 1) {
        const double l = b * VK_GROWTH_FIRST * c;
        wb = l * wb;
        wa = l * wa;
      } else if (i <= VK_GROWTH_EARLY_LAST) {
        wb = b * VK_GROWTH_B_EARLY * c * wa * wb;
        wa = b * VK_GROWTH_A_EARLY * c * wa;
      } else {
        wb = b * VK_GROWTH_B_LATE * c * wa * wb;
        wa = b * VK_GROWTH_A_LATE * c * wa;
      }
      if (i <= VK_GROWTH_EARLY_LAST && quad_sided != 0) {
        wa = std::max(VK_QUAD_GROWTH_DAMPING * wa, VK_QUAD_GROWTH_FLOOR);
        wb = std::max(VK_QUAD_GROWTH_DAMPING * wb, VK_QUAD_GROWTH_FLOOR);
      }
      A *= wa;
      B *= wb;
      wa = 1.0;
      wb = 1.0;
    }
    A = std::min(A, VK_STAGE_A_MAX);
    B = std::min(B, F);
    if (A > VK_PLAIN_ENERGY_FROM) plain_energy = 1;

    apply_stage_weights(A, B);
    int status = solve_and_mark();
    if (status != VK_STATUS_OK) return status;

    list.clear();
    {
      VK_SCOPED_TIMER_c timer(&statistics.deviation_seconds);
      status = measure_all_deviations(&list, 0);
    }
    if (status != VK_STATUS_OK) return fail(status);
    if (!list.copy_to_array(&array)) return VK_STATUS_NO_MEMORY;
    int nothing_inserted = 0;
    {
      VK_SCOPED_TIMER_c timer(&statistics.knot_insertion_seconds);
      status = refine_knots(g == 0 && quad_sided != 0 ? 1 : 0, array, &nothing_inserted);
    }
    if (status != VK_STATUS_OK) return fail(status);
    // Exact comparisons: the caps are assigned, not computed.
    if (nothing_inserted != 0 && A == VK_STAGE_A_MAX && B == F) {
      *exit = VK_EXIT_WEIGHT_CAPS;
      return VK_STATUS_NOT_CONVERGED;
    }
    if (state == VK_STATE_SOLVED) {
      *converged = 1;
      return VK_STATUS_OK;
    }
    const std::int64_t n_u = bsurf.u_knots.count;
    const std::int64_t n_v = bsurf.v_knots.count;
    if (n_u * n_v > max_control_points) {
      *exit = VK_EXIT_BUDGET;
      return VK_STATUS_NOT_CONVERGED;
    }
    if (vk_rebalance_due(i, A, quad_sided != 0, n_u, n_v)) rebalance_curve_sampling();
  }
  *exit = VK_EXIT_PASS_LIMIT;
  return VK_STATUS_OK;
}

void VS_VSURF_PLUS_c::finish_solution() {
  if (auto_enforce != 0) {
    clear_enforcement();
  } else if (kind() == VK_KIND_VSURF_INIT_PARA) {
    for (VK_CST_c* cst : csts) {
      VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
      if (curve != nullptr && (curve->flags & VK_CST_NORMAL) != 0) curve->delete_end_conditions();
    }
  }
  release_curve_samples();
}

int VS_VSURF_PLUS_c::generate_solution() { return recorded_solution(); }

int VS_VSURF_PLUS_c::run_solution(std::int32_t* exit) {
  const bool advanced = kind() == VK_KIND_VSURF_PLUS;
  if (advanced) {
    if (!has_enough_constraints()) return VK_STATUS_SOLVE_FAILED;
    if (check_tolerance_classes() == 0) return VK_STATUS_BAD_SETTINGS;
  }
  if (!vk_known_mode(mode)) return VK_STATUS_BAD_SETTINGS;
  // The schedule reads the size and the working tolerances, so they are
  // measured first.
  if (advanced) {
    int status = measure_domain(&size);
    if (status != VK_STATUS_OK) return status;
    scale_parameter_domain(scale_u, scale_v);
    update_working_tolerances();
    {
      VK_SCOPED_TIMER_c timer(&statistics.sample_preparation_seconds);
      status = prepare_curve_samples();
    }
    if (status != VK_STATUS_OK) return status;
    single_closed_loop = 0;
  }
  int count = 0;
  double A[6] = {};
  double S[VK_SCHEDULE_MARGINS] = {};
  double d = 1.0;
  load_schedule(&count, A, S, &d);
  const double* T = S + (VK_SCHEDULE_MARGINS - count);

  reset_solution_state();

  // From here every exit finishes the solution, except those of the first
  // pass of modes 4 and 5 and of its deviation record, which return as
  // they stand.
  const auto finish = [this](int status) {
    finish_solution();
    return status;
  };
  apply_stage_weights(VK_OPENING_WEIGHT, VK_OPENING_WEIGHT);
  int status = normalise_weights();
  if (status != VK_STATUS_OK) return finish(status);

  int converged = 0;
  if (mode == 4 || mode == 5) {
    // The first pass only corrects the parameters: its errors end the
    // solution as they stand.
    status = first_pass(S[0], A[0], T[0]);
    if (status != VK_STATUS_OK) return status;
    VK_DEVIATION_LIST_s& list = deviation_list_;
    if (!list.reserve(VK_DEVIATION_CAPACITY)) return VK_STATUS_NO_MEMORY;
    status = record_all_deviations(0, &list);
    if (status != VK_STATUS_OK) return fail(status);
    status = run_schedule(count - 1, A + 1, S + 1, T + 1, &converged);
  } else if (mode != 0) {
    status = run_schedule(count, A, S, T, &converged);
  }
  if (status != VK_STATUS_OK) return finish(status);
  if (converged != 0 && keep_refined != 0) return finish(VK_STATUS_OK);

  drop_temporary_points(2);
  release_curve_samples();
  stage = 3;
  status = prepare_final_stages();
  if (status != VK_STATUS_OK) return finish(status);
  apply_stage_weights(VK_FINAL_WEIGHT, VK_FINAL_WEIGHT);
  status = normalise_weights();
  if (status != VK_STATUS_OK) return finish(status);

  if (level == 0) {
    double a_last = count > 0 ? A[count - 1] : S[VK_SCHEDULE_MARGINS - 1];
    double b_last = count > 0 ? T[count - 1] : S[VK_SCHEDULE_MARGINS - 1];
    if (quad_sided != 0) {
      a_last = keep_refined != 0 ? VK_QUAD_LEVEL0_WEIGHT_KEPT : VK_QUAD_LEVEL0_WEIGHT;
      b_last = a_last;
    }
    apply_stage_weights(a_last, b_last);
    status = solve_and_mark();
    finish_solution();
    return status;
  }

  status = run_staged_loop(&converged, exit);
  if (mode == 0 && quad_sided == 0) scale_parameter_domain(1.0 / scale_u, 1.0 / scale_v);
  finish_solution();
  if (status != VK_STATUS_OK) return status;
  return converged != 0 ? VK_STATUS_OK : fail(VK_STATUS_NOT_CONVERGED);
}
