// After each solve of the adaptive solution: whether the deviations left are
// small enough to accept, the multipliers of the next pass's stage weights,
// and otherwise where the knots go and their insertion.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/kernel_object.h"
#include "constraints/curve_constraint.h"
#include "constraints/point_set.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf_plus.h"

namespace {

// From stage 6 a few samples just above tolerance are let through.
constexpr double VK_ACCEPT_FEW_FACTOR = 1.65;
constexpr std::int64_t VK_ACCEPT_FEW_COUNT = 3;
constexpr int VK_ACCEPT_FEW_STAGE = 6;

// Tangent samples ask for knots only a tenth past the angle tolerance.
constexpr double VK_TANGENT_SAMPLE_SLACK = 1.1;

// The strict test judges from the stage after the first staged one, and
// accepts nothing up to this stage.
constexpr int VK_STRICT_REFUSED_LAST = 4;
// With a curvature curve, a head of the last pass's class still above this
// share of the last worst has not improved enough to be judged.
constexpr double VK_STRICT_CURVATURE_STALL = 0.8;
// Nothing is accepted strictly while a deviation is above this share of
// the model's size.
constexpr double VK_STRICT_SIZE_SHARE = 0.001;
// A pass whose few samples barely dropped in count is let through: fewer
// than 5.3 K of them, K = min(cws^-12, 3) allowing more the less the
// curves weigh, and at most 3 less than the pass before.
constexpr double VK_STRICT_FEW_FACTOR = 5.3;
constexpr double VK_STRICT_FEW_POWER = -12.0;
constexpr double VK_STRICT_FEW_K_MAX = 3.0;
constexpr std::int64_t VK_STRICT_FEW_DROP = 3;
// A head of the last class passes when it stays above this share of the
// last worst: the passes have stopped improving.
constexpr double VK_STRICT_STALL = 0.65;

// Multiplier A grows from the first stage of the weight-A law, by one of
// two steps.
constexpr int VK_WEIGHT_A_FIRST_STAGE = 4;
constexpr double VK_WEIGHT_A_STEP_LARGE = 1.1;
constexpr double VK_WEIGHT_A_STEP_SMALL = 1.05;
// Tolerances the worst sample must be off to take the large and the small
// step, stages 4 to 8: the later the stage, the fewer it takes.
struct VK_WEIGHT_A_STEP_ROW_s {
  double large;
  double small;
};
constexpr VK_WEIGHT_A_STEP_ROW_s VK_WEIGHT_A_STEP_ROWS[VK_STAGE_LAST - VK_WEIGHT_A_FIRST_STAGE] = {
    {50.0, 30.0}, {15.0, 8.0}, {8.0, 3.5}, {5.0, 2.5}, {3.5, 1.5}};
// The last stage always steps: large above this many tolerances, small
// below.
constexpr double VK_WEIGHT_A_LAST_LARGE = 2.0;
// A worst sample of the last pass's class still above the row's share of
// the last worst grows A by the row's factor: the less it improved, the
// more.
struct VK_WEIGHT_A_STALL_s {
  double share;
  double factor;
};
constexpr VK_WEIGHT_A_STALL_s VK_WEIGHT_A_STALLS[3] = {{0.7, 1.15}, {0.5, 1.1}, {0.3, 1.05}};
// After a pass of fewer samples than this, a count still above the row's
// share of the last count, or within its margin of it, grows A by the
// row's factor.
constexpr std::int64_t VK_WEIGHT_A_FEW_SAMPLES = 38;
struct VK_WEIGHT_A_COUNT_STALL_s {
  double share;
  std::int64_t margin;
  double factor;
};
constexpr VK_WEIGHT_A_COUNT_STALL_s VK_WEIGHT_A_COUNT_STALLS[3] = {
    {0.7, 5, 1.15}, {0.5, 8, 1.12}, {0.3, 10, 1.08}};

// Knots one pass inserts: the scheduled passes and any stage without a row
// insert this many; stage 3 one more when its worst sample is class 0 and
// more than 20 tolerances off.
constexpr int VK_KNOT_CAP_PLAIN = 4;
constexpr double VK_KNOT_CAP_FIRST_STAGED_RATIO = 20.0;
// From stage 4 a stage inserts its base count, one more past its first
// gate, and past its last gate a count grown from the plain one by a knot
// per ratio_step tolerances of the worst sample and per samples_step
// samples, at least base + 1 and at most the cap (higher on quad-sided
// surfaces).  A gate is passed by more samples than its count, or by a
// class-0 worst sample more than its ratio of tolerances off; stages 4 and
// 5 have a single gate.
struct VK_KNOT_CAP_GATE_s {
  std::int64_t count;
  double ratio;
};
struct VK_KNOT_CAP_ROW_s {
  int base;
  int gates;
  VK_KNOT_CAP_GATE_s gate[2];
  double ratio_step;
  std::int64_t samples_step;
  int cap;
  int cap_quad;
};
constexpr int VK_KNOT_CAP_FIRST_ROW_STAGE = 4;
constexpr VK_KNOT_CAP_ROW_s VK_KNOT_CAP_ROWS[VK_STAGE_LAST - VK_KNOT_CAP_FIRST_ROW_STAGE + 1] = {
    {5, 1, {{35, 12.0}, {0, 0.0}}, 80.0, 100, 8, 10},   // stage 4
    {5, 1, {{35, 12.0}, {0, 0.0}}, 15.0, 80, 8, 10},    // stage 5
    {6, 2, {{35, 6.0}, {60, 10.0}}, 3.0, 20, 9, 12},    // stage 6
    {7, 2, {{30, 8.0}, {60, 9.0}}, 1.5, 12, 10, 15},    // stage 7
    {7, 2, {{30, 8.0}, {60, 9.0}}, 1.5, 12, 10, 15},    // stage 8
    {8, 2, {{20, 5.0}, {60, 6.0}}, 1.0, 9, 12, 18}};    // stage 9

// Every cap fits the candidate lists and stays above the row's floor.
constexpr bool vk_knot_caps_fit() {
  for (const VK_KNOT_CAP_ROW_s& row : VK_KNOT_CAP_ROWS)
    if (row.cap <= row.base || row.cap_quad < row.cap || row.cap_quad > VK_KNOT_CANDIDATE_MAX)
      return false;
  return true;
}
static_assert(vk_knot_caps_fit(), "knot caps outside the candidate lists");

// A span narrower than this share of the knot range is not split again.
constexpr double VK_SPLIT_MIN_SHARE = 0.002;
// A lone span keeps its first knots this share of the range from its ends.
constexpr double VK_SPLIT_LONE_END_SHARE = 0.27;
// Its candidates closer than that margin over 1.5 merge into one.
constexpr double VK_SPLIT_LONE_MERGE_DIVISOR = 1.5;
// Narrow spans are halved; wider ones keep their knot this share of the span
// away from both ends.
constexpr double VK_SPLIT_MIDPOINT_SHARE = 0.0069;
constexpr double VK_SPLIT_END_SHARE = 0.3;

// How much longer a span must be to be split across the sample's larger
// direction component: with r the ratio of the smaller to the larger, a
// line from the floor at r = 0.05 to r at 0.6 for tangent samples, and to
// r^2 at 0.6 for the others (so their slope is 0.36 less the floor).
constexpr double VK_SPLIT_R_LOW = 0.05;
constexpr double VK_SPLIT_R_HIGH = 0.6;
constexpr double VK_SPLIT_R_SPAN = VK_SPLIT_R_HIGH - VK_SPLIT_R_LOW;
constexpr double VK_SPLIT_TANGENT_FLOOR = 0.1;
constexpr double VK_SPLIT_TANGENT_RISE = VK_SPLIT_R_HIGH - VK_SPLIT_TANGENT_FLOOR;
constexpr double VK_SPLIT_FLOOR = 0.035;
constexpr double VK_SPLIT_TOP = VK_SPLIT_R_HIGH * VK_SPLIT_R_HIGH;
constexpr double VK_SPLIT_RISE = VK_SPLIT_TOP - VK_SPLIT_FLOOR;
// A sample measured across its curve asks for the split at once.
constexpr double VK_SPLIT_ACROSS = 0.03;

// Span lengths are compared in shares of a blend of each direction's
// extent with the longer one, so that a short direction's spans do not
// look long merely for its extent.
constexpr double VK_BLEND_LONGER_SHARE = 0.1;
constexpr double VK_BLEND_OWN_SHARE = 1.0 - VK_BLEND_LONGER_SHARE;
static_assert(VK_BLEND_OWN_SHARE == 0.9, "the blend's own share is typed as 0.9");
// From the first staged pass, samples less than this many tolerances off
// place no knot; levels 1 and 5 ask for more once two knots are placed and
// no span has been too narrow.
constexpr double VK_CANDIDATE_SLACK = 1.15;
constexpr double VK_CANDIDATE_SLACK_FULL = 1.3;
constexpr int VK_CANDIDATE_SLACK_FULL_FROM = 2;
// Where the first tangent sample came in the candidates: none yet, or one
// measured across its curve, which leaves weight B as it is.
constexpr int VK_TANGENT_NONE = -1;
constexpr int VK_TANGENT_ACROSS = -9;
// Weight B from the worst tangent deviation, in angle tolerances, and the
// share of the knots placed after it: the larger and the more, the looser.
constexpr double VK_WEIGHT_B_LARGE_DEVIATION = 6.0;
constexpr double VK_WEIGHT_B_LARGE = 1.2;
constexpr double VK_WEIGHT_B_MIDDLE_DEVIATION = 3.5;
constexpr double VK_WEIGHT_B_MIDDLE_AFTER_SHARE = 0.35;
constexpr double VK_WEIGHT_B_MIDDLE = 1.12;
constexpr double VK_WEIGHT_B_SMALL_DEVIATION = 2.0;
constexpr double VK_WEIGHT_B_SMALL_RAISED_DEVIATION = 5.0;
constexpr double VK_WEIGHT_B_SMALL_RAISED = 1.09;
constexpr double VK_WEIGHT_B_SMALL = 1.05;
constexpr double VK_WEIGHT_B_LEAST = 1.02;

// A definition of more control points than this re-derives the
// enforcement after each refused pass, so that it follows the finer net.
constexpr std::int64_t VK_REBUILD_ENFORCEMENT_POINTS = 250;
// The self-parameterising surface asked not to refine along v: a v with
// few control points still takes its knots and a looser B (less loose when
// u refines too); a finer v drops them and loosens B the more.
constexpr int VK_PARA_V_POINTS_MAX = 6;
constexpr double VK_PARA_V_B_WITH_U = 1.05;
constexpr double VK_PARA_V_B_ALONE = 1.09;
constexpr double VK_PARA_V_B_DROPPED = 1.13;

// Bound of a count from a deviation ratio: far above any cap.
constexpr int VK_RATIO_COUNT_MAX = 1000;

// A count from a deviation ratio.  A zero tolerance makes the ratio
// infinite (or NaN), which no int holds, hence the bound.
int vk_ratio_floor(double ratio) {
  const double f = std::floor(ratio);
  if (!(f > 0.0)) return 0;
  if (f > VK_RATIO_COUNT_MAX) return VK_RATIO_COUNT_MAX;
  return static_cast<int>(f);
}

// Levels 1 and 5 refine hardest: multiplier A keeps its full growth, and
// a pass asks more of a sample before it places a third knot.
bool vk_full_growth_level(int level) { return level == 1 || level == 5; }

bool vk_candidate_before(const VK_KNOT_CANDIDATE_s& a, const VK_KNOT_CANDIDATE_s& b) {
  return a.parameter < b.parameter;
}

}  // namespace

double vk_direction_split_factor(double a, double b, int across, bool tangent) {
  const double r = b / a;
  if (tangent) {
    if (r < VK_SPLIT_R_LOW) return VK_SPLIT_TANGENT_FLOOR;
    if (r < VK_SPLIT_R_HIGH)
      return VK_SPLIT_R_HIGH - (VK_SPLIT_R_HIGH - r) * VK_SPLIT_TANGENT_RISE / VK_SPLIT_R_SPAN;
    return r;
  }
  if (across != 0) return VK_SPLIT_ACROSS;
  if (r > VK_SPLIT_R_HIGH) return r * r;
  if (r > VK_SPLIT_R_LOW)
    return VK_SPLIT_TOP - (VK_SPLIT_R_HIGH - r) * VK_SPLIT_RISE / VK_SPLIT_R_SPAN;
  return VK_SPLIT_FLOOR;
}

double VS_VSURF_PLUS_c::sample_tolerance(const VK_DEVIATION_SAMPLE_s& sample) const {
  if (sample.priority == 1 && sample.type < VK_DEVIATION_POINT)
    return VK_TANGENT_SAMPLE_SLACK * tolerances[VK_TOL_ANGLE];
  return class_tolerance(sample.priority, sample.type);
}

int VS_VSURF_PLUS_c::locate_samples(VK_DEVIATION_ARRAY_s* array) {
  if (array->count == 0) return VK_STATUS_OK;
  if (!vk_bsurf_has_definition(bsurf)) return VK_STATUS_OUTSIDE_KNOTS;
  for (std::int64_t i = 0; i < array->count; ++i) {
    VK_DEVIATION_SAMPLE_s& s = array->samples[i];
    const int span_u = vk_knot_find_span(bsurf.u_knots, &s.uv.u);
    if (span_u == 0) return VK_STATUS_OUTSIDE_KNOTS;
    const int span_v = vk_knot_find_span(bsurf.v_knots, &s.uv.v);
    if (span_v == 0) return VK_STATUS_OUTSIDE_KNOTS;
    s.span_u = span_u;
    s.span_v = span_v;
  }
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::is_converged(const VK_DEVIATION_ARRAY_s& array, double* worst) const {
  const std::int64_t n = array.count;
  if (n == 0) return 1;
  if (stage <= VK_STAGE_SCHEDULE_LAST) return 0;
  const bool curv = has_curvature_curve();
  const double K = std::min(std::pow(curve_weight_scale, VK_STRICT_FEW_POWER), VK_STRICT_FEW_K_MAX);

  for (std::int64_t i = 0; i < n; ++i) {
    const VK_DEVIATION_SAMPLE_s& s = array.samples[i];
    // Only the head of each group, its worst sample, is judged.
    if (!vk_deviation_group_head(array.samples, static_cast<std::size_t>(i))) continue;
    const double h = s.magnitude;
    const double t = accept_tolerance(s);
    if (s.priority == 0 && h > *worst) *worst = h;
    if (!(h <= accept_bound(s, curv))) {
      const bool few_near = n <= VK_ACCEPT_FEW_COUNT && h < VK_ACCEPT_FEW_FACTOR * t &&
                            stage >= VK_ACCEPT_FEW_STAGE;
      if (!few_near) return 0;
    }
    if (strict == 0 || stage <= VK_STAGE_FIRST_STAGED) continue;
    // The strict test accepts only once a pass stops improving on the one
    // before.
    if (curv && (s.priority < last_class ||
                 (s.priority == last_class && h > VK_STRICT_CURVATURE_STALL * last_worst)))
      continue;
    if (stage <= VK_STRICT_REFUSED_LAST) return 0;
    if (!(h < VK_STRICT_SIZE_SHARE * size)) return 0;
    if (VK_STRICT_FEW_FACTOR * K > static_cast<double>(last_count) &&
        n + VK_STRICT_FEW_DROP >= last_count)
      continue;
    if (s.priority < last_class) continue;
    if (s.priority > last_class) return 0;
    if (h > VK_STRICT_STALL * last_worst) continue;
    return 0;
  }
  return 1;
}

void VS_VSURF_PLUS_c::adjust_weight_a(const VK_DEVIATION_SAMPLE_s& w, std::int64_t n) {
  if (stage < VK_WEIGHT_A_FIRST_STAGE) return;
  const double h = w.magnitude;
  const double t = sample_tolerance(w);
  double& a = weight_a();

  if (stage >= VK_STAGE_LAST) {
    a *= h > VK_WEIGHT_A_LAST_LARGE * t ? VK_WEIGHT_A_STEP_LARGE : VK_WEIGHT_A_STEP_SMALL;
  } else {
    const VK_WEIGHT_A_STEP_ROW_s& row = VK_WEIGHT_A_STEP_ROWS[stage - VK_WEIGHT_A_FIRST_STAGE];
    if (h > row.large * t) {
      a *= VK_WEIGHT_A_STEP_LARGE;
    } else if (h > row.small * t) {
      a *= VK_WEIGHT_A_STEP_SMALL;
    }
  }

  if (w.priority == last_class) {
    for (const VK_WEIGHT_A_STALL_s& row : VK_WEIGHT_A_STALLS) {
      if (h > row.share * last_worst) {
        a *= row.factor;
        break;
      }
    }
  }

  if (last_count < VK_WEIGHT_A_FEW_SAMPLES) {
    const double nd = static_cast<double>(n);
    const double lc = static_cast<double>(last_count);
    for (const VK_WEIGHT_A_COUNT_STALL_s& row : VK_WEIGHT_A_COUNT_STALLS) {
      if (nd > row.share * lc || n + row.margin > last_count) {
        a *= row.factor;
        break;
      }
    }
  }

  if (!vk_full_growth_level(level)) a = std::sqrt(a);
}

int VS_VSURF_PLUS_c::knot_candidate_cap(const VK_DEVIATION_ARRAY_s& array) const {
  if (array.count == 0) return 0;
  const VK_DEVIATION_SAMPLE_s& f = array.samples[0];
  const std::int64_t n = array.count;
  const double h = f.magnitude;
  const double t = sample_tolerance(f);
  if (stage == VK_STAGE_FIRST_STAGED)
    return (h > VK_KNOT_CAP_FIRST_STAGED_RATIO * t && f.priority == 0) ? VK_KNOT_CAP_PLAIN + 1
                                                                       : VK_KNOT_CAP_PLAIN;
  if (stage < VK_KNOT_CAP_FIRST_ROW_STAGE || stage > VK_STAGE_LAST) return VK_KNOT_CAP_PLAIN;

  const VK_KNOT_CAP_ROW_s& row = VK_KNOT_CAP_ROWS[stage - VK_KNOT_CAP_FIRST_ROW_STAGE];
  for (int i = 0; i < row.gates; ++i) {
    const VK_KNOT_CAP_GATE_s& gate = row.gate[i];
    const bool passed = n > gate.count || (h > gate.ratio * t && f.priority == 0);
    if (!passed) return row.base + i;
  }
  const int grown = vk_ratio_floor(h / (row.ratio_step * t)) +
                    static_cast<int>(n / row.samples_step) + VK_KNOT_CAP_PLAIN;
  return std::max(std::min(quad_sided != 0 ? row.cap_quad : row.cap, grown), row.base + 1);
}

void VS_VSURF_PLUS_c::add_knot_candidate(int span, double x, const VK_KNOT_VECTOR_s& knots,
                                         VK_KNOT_CANDIDATE_s* list, int* count,
                                         int* skipped) const {
  const double lo = vk_knot_domain_min(knots);
  const double hi = vk_knot_domain_max(knots);
  const double range = hi - lo;
  const double t0 = knots.knots[span];
  const double t1 = knots.knots[span + 1];
  const double width = t1 - t0;
  if (!(width >= VK_SPLIT_MIN_SHARE * range)) {
    *skipped = 1;
    return;
  }
  if (*count >= VK_KNOT_CANDIDATE_MAX) return;

  if (std::fabs(t0 - lo) < VK_KNOT_TOLERANCE && std::fabs(t1 - hi) < VK_KNOT_TOLERANCE) {
    const double m = VK_SPLIT_LONE_END_SHARE * range;
    if (x - lo < m) {
      x = lo + m;
    } else if (hi - x < m) {
      x = hi - m;
    }
    for (int i = 0; i < *count; ++i)
      if (std::fabs(list[i].parameter - x) < m / VK_SPLIT_LONE_MERGE_DIVISOR) return;
  } else {
    for (int i = 0; i < *count; ++i)
      if (list[i].span == span) return;
    if (stage >= VK_STAGE_LAST || width < VK_SPLIT_MIDPOINT_SHARE * range) {
      x = 0.5 * (t0 + t1);
    } else if (x < t0 + VK_SPLIT_END_SHARE * width) {
      x = t0 + VK_SPLIT_END_SHARE * width;
    } else if (x > t1 - VK_SPLIT_END_SHARE * width) {
      x = t1 - VK_SPLIT_END_SHARE * width;
    }
  }
  list[*count].span = span;
  list[*count].parameter = x;
  ++*count;
}

void VS_VSURF_PLUS_c::collect_knot_candidates(const VK_DEVIATION_ARRAY_s& array,
                                              VK_KNOT_CANDIDATE_s* u_list, int* nu,
                                              VK_KNOT_CANDIDATE_s* v_list, int* nv) {
  *nu = 0;
  *nv = 0;
  if (array.count == 0) return;
  const int E = knot_candidate_cap(array);
  const VK_KNOT_VECTOR_s& uk = bsurf.u_knots;
  const VK_KNOT_VECTOR_s& vk = bsurf.v_knots;
  const double U = vk_knot_domain_max(uk) - vk_knot_domain_min(uk);
  const double V = vk_knot_domain_max(vk) - vk_knot_domain_min(vk);
  const double M = std::max(U, V);
  const double au = 1.0 / (VK_BLEND_LONGER_SHARE * M + VK_BLEND_OWN_SHARE * U);
  const double av = 1.0 / (VK_BLEND_LONGER_SHARE * M + VK_BLEND_OWN_SHARE * V);
  int skipped = 0;
  bool alternate = true;
  int g = VK_TANGENT_NONE;
  double dmax = tolerances[VK_TOL_ANGLE];

  for (std::int64_t i = 0; i < array.count && *nu + *nv < E; ++i) {
    const VK_DEVIATION_SAMPLE_s& r = array.samples[i];
    if (stage >= VK_STAGE_FIRST_STAGED) {
      const double k =
          (*nu + *nv >= VK_CANDIDATE_SLACK_FULL_FROM && vk_full_growth_level(level) && skipped == 0)
              ? VK_CANDIDATE_SLACK_FULL
              : VK_CANDIDATE_SLACK;
      if (r.magnitude < k * sample_tolerance(r)) continue;
    }
    const double du = uk.knots[r.span_u + 1] - uk.knots[r.span_u];
    const double dv = vk.knots[r.span_v + 1] - vk.knots[r.span_v];
    bool in_u;
    if (r.type == VK_DEVIATION_POINT) {
      if (du > dv) {
        in_u = true;
      } else if (du < dv) {
        in_u = false;
      } else {
        in_u = !alternate;
        alternate = !alternate;
      }
    } else {
      const bool tangent = r.type < VK_DEVIATION_POINT;
      if (tangent && g == VK_TANGENT_NONE) {
        g = r.across == 1 ? VK_TANGENT_ACROSS : *nu + *nv;
        dmax = r.magnitude;
      }
      const double eu = std::fabs(r.direction.u);
      const double ev = std::fabs(r.direction.v);
      if (eu > ev) {
        const double k = vk_direction_split_factor(eu, ev, r.across, tangent);
        in_u = du * au > k * dv * av;
      } else {
        const double k = vk_direction_split_factor(ev, eu, r.across, tangent);
        in_u = !(dv * av > k * du * au);
      }
    }
    if (in_u) {
      add_knot_candidate(r.span_u, r.uv.u, uk, u_list, nu, &skipped);
    } else {
      add_knot_candidate(r.span_v, r.uv.v, vk, v_list, nv, &skipped);
    }
  }

  if (g < 0) return;
  // Knots placed for a tangent deviation loosen the next pass's B weight
  // the more, the more of them came after it.
  const int tot = *nu + *nv;
  const double e = tolerances[VK_TOL_ANGLE];
  const int after = tot - g;
  double& b = weight_b();
  const bool first_staged = stage == VK_STAGE_FIRST_STAGED;
  if (dmax > VK_WEIGHT_B_LARGE_DEVIATION * e && (!first_staged || keep_refined == 1) &&
      after >= g) {
    b = VK_WEIGHT_B_LARGE;
  } else if (dmax > VK_WEIGHT_B_MIDDLE_DEVIATION * e &&
             after > static_cast<int>(std::floor(VK_WEIGHT_B_MIDDLE_AFTER_SHARE * tot))) {
    b = VK_WEIGHT_B_MIDDLE;
  } else if ((dmax > VK_WEIGHT_B_SMALL_DEVIATION * e && after > 0) || after >= g) {
    b = (dmax > VK_WEIGHT_B_SMALL_RAISED_DEVIATION * e && !first_staged) ? VK_WEIGHT_B_SMALL_RAISED
                                                                          : VK_WEIGHT_B_SMALL;
  } else if (!first_staged) {
    b = VK_WEIGHT_B_LEAST;
  }
}

int VS_VSURF_PLUS_c::insert_knots(int nu, const double* u_parameters, int nv,
                                  const double* v_parameters) {
  const int status = vk_bsurf_insert_knots(&bsurf, nu, u_parameters, nv, v_parameters);
  // A failed v insertion may leave the u knots inserted, so the
  // constraints' data about the definition is dropped on every path.
  for (VK_CST_c* cst : csts) cst->invalidate();
  if (status != VK_STATUS_OK) return status;
  state = VK_STATE_NEEDS_SOLVE;
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::rebuild_enforcement() {
  for (VK_CST_c* cst : csts) {
    if (VS_CURVE_CST_PLUS_c* curve = vk_as_curve_cst_plus(cst)) {
      const int status = curve->update_enforcement();
      if (status != VK_STATUS_OK && !curve->reduce_to_position()) return status;
    } else if (VK_PT_MULTI_CST_c* set = vk_as_point_set(cst)) {
      if (set->position_normal_count() == 0) continue;
      const int status = set->build_tangent_frames();
      if (status != VK_STATUS_OK) return status;
    }
  }
  return VK_STATUS_OK;
}

int VS_VSURF_PLUS_c::refine_knots(int insertion_flag, const VK_DEVIATION_ARRAY_s& array,
                                  int* nothing_inserted) {
  *nothing_inserted = 0;
  double worst = tolerances[VK_TOL_POSITION_0];
  const int ok = is_converged(array, &worst);
  const bool scheduled = stage <= VK_STAGE_SCHEDULE_LAST;

  if (ok != 0) {
    if (!scheduled && array.count > 0 && array.samples[0].priority == 0 &&
        array.samples[0].magnitude > tolerances[VK_TOL_POSITION_0]) {
      outcome_flag = 1;
      last_worst = array.samples[0].magnitude;
    }
    return VK_STATUS_OK;
  }

  if (!scheduled) {
    const VK_DEVIATION_SAMPLE_s& first = array.samples[0];
    adjust_weight_a(first, array.count);
    last_count = array.count;
    last_class = first.priority;
    last_worst = first.magnitude;
    if (auto_enforce != 0 &&
        static_cast<std::int64_t>(bsurf.u_knots.count) * bsurf.v_knots.count >
            VK_REBUILD_ENFORCEMENT_POINTS) {
      const int status = rebuild_enforcement();
      if (status != VK_STATUS_OK) return status;
    }
  }

  VK_KNOT_CANDIDATE_s u_list[VK_KNOT_CANDIDATE_MAX];
  VK_KNOT_CANDIDATE_s v_list[VK_KNOT_CANDIDATE_MAX];
  int nu = 0;
  int nv = 0;
  collect_knot_candidates(array, u_list, &nu, v_list, &nv);
  if (nu + nv == 0) {
    state = VK_STATE_NEEDS_SOLVE;
    *nothing_inserted = 1;
    return VK_STATUS_OK;
  }

  if (insertion_flag != 0 && nv > 0 && kind() == VK_KIND_VSURF_INIT_PARA) {
    if (bsurf.v_knots.count <= VK_PARA_V_POINTS_MAX) {
      weight_b() *= nu > 0 ? VK_PARA_V_B_WITH_U : VK_PARA_V_B_ALONE;
    } else {
      weight_b() *= VK_PARA_V_B_DROPPED;
      nv = 0;
    }
  }

  std::sort(u_list, u_list + nu, vk_candidate_before);
  std::sort(v_list, v_list + nv, vk_candidate_before);
  double u_parameters[VK_KNOT_CANDIDATE_MAX];
  double v_parameters[VK_KNOT_CANDIDATE_MAX];
  for (int i = 0; i < nu; ++i) u_parameters[i] = u_list[i].parameter;
  for (int i = 0; i < nv; ++i) v_parameters[i] = v_list[i].parameter;
  return insert_knots(nu, u_parameters, nv, v_parameters);
}
