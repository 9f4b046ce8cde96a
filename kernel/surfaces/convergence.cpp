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

constexpr int VK_STAGE_SCHEDULE_LAST = 2;
constexpr int VK_STAGE_FIRST_STAGED = 3;
constexpr int VK_STAGE_LAST = 9;

// A span narrower than this share of the knot range is not split again.
constexpr double VK_SPLIT_MIN_SHARE = 0.002;
// A lone span keeps its first knots this share of the range from its ends.
constexpr double VK_SPLIT_LONE_END_SHARE = 0.27;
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

// A count from a deviation ratio.  A zero tolerance makes the ratio
// infinite (or NaN), which no int holds; the bound is far above any cap.
int vk_ratio_floor(double ratio) {
  const double f = std::floor(ratio);
  if (!(f > 0.0)) return 0;
  if (f > 1000.0) return 1000;
  return static_cast<int>(f);
}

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
  const double K = std::min(std::pow(curve_weight_scale, -12.0), 3.0);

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
    if (curv && (s.priority < last_class || (s.priority == last_class && h > 0.8 * last_worst)))
      continue;
    if (stage <= 4) return 0;
    if (!(h < 0.001 * size)) return 0;
    if (5.3 * K > static_cast<double>(last_count) && n + 3 >= last_count) continue;
    if (s.priority < last_class) continue;
    if (s.priority > last_class) return 0;
    if (h > 0.65 * last_worst) continue;
    return 0;
  }
  return 1;
}

void VS_VSURF_PLUS_c::adjust_weight_a(const VK_DEVIATION_SAMPLE_s& w, std::int64_t n) {
  if (stage < 4) return;
  const double h = w.magnitude;
  const double t = sample_tolerance(w);
  double& a = weight_a();

  if (stage >= VK_STAGE_LAST) {
    a *= h > 2.0 * t ? 1.1 : 1.05;
  } else {
    static const double high[5] = {50.0, 15.0, 8.0, 5.0, 3.5};
    static const double low[5] = {30.0, 8.0, 3.5, 2.5, 1.5};
    const int k = stage - 4;
    if (h > high[k] * t) {
      a *= 1.1;
    } else if (h > low[k] * t) {
      a *= 1.05;
    }
  }

  if (w.priority == last_class) {
    if (h > 0.7 * last_worst) {
      a *= 1.15;
    } else if (h > 0.5 * last_worst) {
      a *= 1.1;
    } else if (h > 0.3 * last_worst) {
      a *= 1.05;
    }
  }

  if (last_count < 38) {
    const double nd = static_cast<double>(n);
    const double lc = static_cast<double>(last_count);
    if (nd > 0.7 * lc || n + 5 > last_count) {
      a *= 1.15;
    } else if (nd > 0.5 * lc || n + 8 > last_count) {
      a *= 1.12;
    } else if (nd > 0.3 * lc || n + 10 > last_count) {
      a *= 1.08;
    }
  }

  if (level != 1 && level != 5) a = std::sqrt(a);
}

int VS_VSURF_PLUS_c::knot_candidate_cap(const VK_DEVIATION_ARRAY_s& array) const {
  if (array.count == 0) return 0;
  const VK_DEVIATION_SAMPLE_s& f = array.samples[0];
  const std::int64_t n = array.count;
  const double h = f.magnitude;
  const double t = sample_tolerance(f);
  const bool quad = quad_sided != 0;
  auto big = [&](std::int64_t count, double k) { return n > count || (h > k * t && f.priority == 0); };
  auto count_share = [&](std::int64_t divisor) { return static_cast<int>(n / divisor); };

  switch (stage) {
    case 3:
      return (h > 20.0 * t && f.priority == 0) ? 5 : 4;
    case 4:
    case 5: {
      if (!big(35, 12.0)) return 5;
      const int H = stage == 4 ? vk_ratio_floor(h / (80.0 * t)) + count_share(100) + 4
                               : vk_ratio_floor(h / (15.0 * t)) + count_share(80) + 4;
      const int cap = quad ? 10 : 8;
      return H > cap ? cap : std::max(H, 6);
    }
    case 6: {
      if (!big(35, 6.0)) return 6;
      if (!big(60, 10.0)) return 7;
      const int H = vk_ratio_floor(h / (3.0 * t)) + count_share(20) + 4;
      return std::max(std::min(quad ? 12 : 9, H), 7);
    }
    case 7:
    case 8: {
      if (!big(30, 8.0)) return 7;
      if (!big(60, 9.0)) return 8;
      const int H = vk_ratio_floor(h / (1.5 * t)) + count_share(12) + 4;
      return std::max(std::min(quad ? 15 : 10, H), 8);
    }
    case 9: {
      if (!big(20, 5.0)) return 8;
      if (!big(60, 6.0)) return 9;
      const int H = vk_ratio_floor(h / t) + count_share(9) + 4;
      return std::max(std::min(quad ? 18 : 12, H), 9);
    }
    default:
      return 4;
  }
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
    if (stage > 8 || width < VK_SPLIT_MIDPOINT_SHARE * range) {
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
  // Span lengths are compared in shares of a blend of each direction's
  // extent with the longer one.
  const double au = 1.0 / (0.1 * M + 0.9 * U);
  const double av = 1.0 / (0.1 * M + 0.9 * V);
  int skipped = 0;
  bool alternate = true;
  int g = -1;
  double dmax = tolerances[VK_TOL_ANGLE];

  for (std::int64_t i = 0; i < array.count && *nu + *nv < E; ++i) {
    const VK_DEVIATION_SAMPLE_s& r = array.samples[i];
    if (stage >= VK_STAGE_FIRST_STAGED) {
      const double k =
          (*nu + *nv >= 2 && (level == 1 || level == 5) && skipped == 0) ? 1.3 : 1.15;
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
      if (tangent && g == -1) {
        g = r.across == 1 ? -9 : *nu + *nv;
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
  if (dmax > 6.0 * e && (stage != 3 || keep_refined == 1) && after >= g) {
    b = 1.2;
  } else if (dmax > 3.5 * e && after > static_cast<int>(std::floor(0.35 * tot))) {
    b = 1.12;
  } else if ((dmax > 2.0 * e && after > 0) || after >= g) {
    b = (dmax > 5.0 * e && stage != 3) ? 1.09 : 1.05;
  } else if (stage != 3) {
    b = 1.02;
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
        static_cast<std::int64_t>(bsurf.u_knots.count) * bsurf.v_knots.count > 250) {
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
    if (bsurf.v_knots.count <= 6) {
      weight_b() *= nu > 0 ? 1.05 : 1.09;
    } else {
      weight_b() *= 1.13;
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
