// Deviation recording and measuring of the advanced constraints: after a
// solve a point constraint moves its (u, v) to the closest point of its
// target and a curve constraint refits its uv curve through the closest
// points of its samples; both report what still misses its tolerance.  Also
// the curve's interval measuring and the tangent samplers of curves (through
// their normal enforcement) and of point sets.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bspline/bsurf.h"
#include "bspline/knot_vector.h"
#include "bspline/quadrature.h"
#include "bspline/vector_math.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_enforcement.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/curve_fit.h"
#include "surfaces/deviation.h"
#include "surfaces/vcurve.h"

namespace {

// Tangent samples are reported with this priority whatever the class.
constexpr int VK_TANGENT_PRIORITY = 1;
// Along the curve the tangent plane may turn this much more than across it.
constexpr double VK_ALONG_ANGLE_FACTOR = 1.5;
// Tangent samples near the ends of the working interval C are skipped when
// the sampled interval A was narrowed: this share of the narrowing.
constexpr double VK_TANGENT_END_SHARE = 0.595;

// A refined fit must meet the targets at this share of the class tolerance
// between the Gauss nodes.
constexpr double VK_REFINE_TOLERANCE_SHARE = 0.36;
// Interval measuring: a normal curve is held 10 % tighter; intervals
// shorter than a tenth of the initial interval are not measured.
constexpr double VK_NORMAL_INTERVAL_FACTOR = 0.9;
constexpr double VK_SHORT_INTERVAL_SHARE = 0.1;
// Intervals of more than this many nodes are measured without their end
// nodes, where the neighbours' samples hold the surface anyway.
constexpr int VK_INTERVAL_ALL_NODES = 4;

// Fit of a coupling curve's uv line: points at the ends and the thirds,
// first- and second-derivative fairness, position weight 0.6.
constexpr int VK_COUPLED_LINE_POINTS = 4;
constexpr VK_ENERGY_WEIGHTS_s VK_COUPLED_LINE_ENERGY = {0.4, 0.6, 0.0, 0};
constexpr double VK_COUPLED_LINE_WEIGHT = 0.6;
constexpr std::int32_t VK_LINE_MULTIPLICITY[2] = {2, 2};

// Smoothing of a refitted uv curve by the curve's share of the model size:
// short curves are fitted as given, long ones stiffer, up to a cap.
constexpr double VK_SMOOTHING_SIZE_SHARE = 0.85;
constexpr double VK_SMOOTHING_SHORT = 0.05;
constexpr double VK_SMOOTHING_SLOPE = 20.0;
constexpr double VK_SMOOTHING_MAX = 25.0;

// Extra knots closer than this to a picked knot add nothing.
constexpr double VK_KNOT_SAME = 1e-12;


int vk_curve_sample_type(const VK_CURVE_CST_c& cst) {
  return (cst.flags & VK_CST_NORMAL) != 0 ? VK_DEVIATION_CURVE_NORMAL : VK_DEVIATION_CURVE;
}

// Spans of uv in the definition (snapped within 1e-12); false outside.
bool vk_uv_spans(const VK_BSURF_s& surface, VK_VEC2_s uv, int* span_u, int* span_v) {
  *span_u = vk_knot_find_span(surface.u_knots, &uv.u);
  *span_v = vk_knot_find_span(surface.v_knots, &uv.v);
  return *span_u != 0 && *span_v != 0;
}

VK_VEC3_s vk_target_at(const double* targets, std::size_t m, std::size_t k) {
  return VK_VEC3_s{targets[k], targets[m + k], targets[2 * m + k]};
}

// The surface at a sample through the basis values of its record.
VK_VEC3_s vk_sample_point(const VK_BSURF_s& surface, const VK_SAMPLE_BASIS_s& basis) {
  VK_VEC3_s S;
  vk_bsurf_combine(surface, basis.u_span, basis.u_table, basis.v_span, basis.v_table, &S);
  return S;
}

// A node k of the Gauss rule of order count, mapped onto [a, b].
double vk_mapped_node(double a, double b, const double* nodes, int k) {
  return a + (b - a) * (nodes[k] + 1.0) / 2.0;
}

// The samples of a constraint current and their position targets (x, y and
// z blocks of the sample count).
int vk_prepare_samples(VK_CURVE_CST_c* cst, const double** targets) {
  *targets = nullptr;
  VK_LENGTH_LIST_s lengths;
  int status = cst->ensure_length(&lengths);
  if (status != VK_STATUS_OK) return status;
  status = cst->prepare();
  if (status != VK_STATUS_OK) return status;
  VK_CURVE_CST_BEHAVIOR_BASE_c* position = cst->behavior(VK_CST_POSITION);
  if (position == nullptr) return VK_STATUS_BAD_CST_PARAMETER;
  return position->targets(VK_CST_POSITION, targets);
}

// The closest point of the position target at t, searched from the point
// of curve at t: VK_STATUS_BAD_CST_PARAMETER when the curve cannot be
// evaluated there, else the target's or the search's status.
int vk_project_target_at(VK_CURVE_CST_c* cst, const VK_BCURVE_c& curve, double t, double tol,
                         VK_VEC2_s* uv_star) {
  double uv[2];
  if (curve.evaluate_point(t, uv) != VK_STATUS_OK) return VK_STATUS_BAD_CST_PARAMETER;
  double target[3];
  const int status = cst->evaluate_target(t, VK_CST_POSITION, target);
  if (status != VK_STATUS_OK) return status;
  VK_VEC3_s S0;
  VK_VEC3_s S1;
  return vk_bsurf_closest_point(cst->owner->bsurf, VK_VEC2_s{uv[0], uv[1]},
                                VK_VEC3_s{target[0], target[1], target[2]}, tol, &S0, uv_star,
                                &S1);
}

// The knots vk_pick_fit_knots picks for the points, joined by the extra
// knots strictly inside them and distinct from them, into vk_fit_scratch's
// knot array.  The count is written out.
int vk_merge_fit_knots(int a, const double* t, int extra_count, const double* extra, int* k) {
  const int status = vk_pick_fit_knots(a, t);
  if (status != VK_STATUS_OK) return status;
  const double* picked = vk_fit_knots.items;
  const int p = static_cast<int>(vk_fit_knots.count);
  // At most fifteen: sorted by insertion.
  double sorted[VK_FIT_EXTRA_KNOTS];
  const int e = std::min(extra_count, VK_FIT_EXTRA_KNOTS);
  for (int i = 0; i < e; ++i) {
    int at = i;
    for (; at > 0 && sorted[at - 1] > extra[i]; --at) sorted[at] = sorted[at - 1];
    sorted[at] = extra[i];
  }
  double* out = vk_fit_scratch.knots;
  int n = 0;
  int j = 0;
  for (int i = 0; i < p; ++i) {
    // Extras before the first knot or after the last are outside; the
    // others keep clear of both neighbours.
    for (; j < e && sorted[j] < picked[i]; ++j) {
      if (i > 0 && sorted[j] > out[n - 1] + VK_KNOT_SAME && sorted[j] < picked[i] - VK_KNOT_SAME)
        out[n++] = sorted[j];
    }
    out[n++] = picked[i];
  }
  *k = n;
  return VK_STATUS_OK;
}

// The uv curve through a points at ascending parameters t, with the
// smoothing factor s and extra interior knots; ends interpolated exactly.
// Written into *out.
int vk_fit_uv_curve(int a, const double* t, const double* points, double s, int extra_count,
                    const double* extra, VK_BCURVE_c* out) {
  if (extra_count == 0) return vk_fit_points_into(2, a, t, s, nullptr, -1.0, points, out);
  if (a < 3) return VK_STATUS_BAD_CST_PARAMETER;
  int k = 0;
  const int status = vk_merge_fit_knots(a, t, extra_count, extra, &k);
  if (status != VK_STATUS_OK) return status;
  return vk_fit_points_on_knots_into(2, a, t, k, vk_fit_scratch.knots, s, nullptr, -1.0, points,
                                     out);
}

// Smoothing of the refit: 1 for curves short against the model, growing
// with their length up to 25.
double vk_fit_smoothing_factor(const VK_CURVE_CST_c& cst) {
  const double r = cst.length / (VK_SMOOTHING_SIZE_SHARE * cst.owner->size);
  if (r < VK_SMOOTHING_SHORT) return 1.0;
  return std::min(VK_SMOOTHING_SLOPE * r, VK_SMOOTHING_MAX);
}

// The stage factor of the end samples' deviations: from stage 5 on the
// ends, where the neighbouring curves meet, count less and less.
double vk_end_sample_factor(int stage) {
  switch (stage) {
    case 5: return 0.9;
    case 6: return 0.8;
    case 7: return 0.65;
    case 8: return 0.5;
    case 9: return 0.35;
    default: return 1.0;
  }
}

// Samples skipped at each end of a segment of m samples when measuring its
// tangent deviations: the end samples sit where the next segment takes
// over.
int vk_segment_skip(int m, int stage) {
  if (m > 16) {
    if (m < 40) return 2;
    if (m < 60) return 3;
    return 4;
  }
  return stage >= 7 && m >= 14 ? 2 : 1;
}

// The first and last node an interval of count nodes is measured between:
// intervals of more than four nodes leave out their end nodes.
void vk_measured_nodes(int count, int* first, int* last) {
  const bool inner = count > VK_INTERVAL_ALL_NODES;
  *first = inner ? 1 : 0;
  *last = inner ? count - 2 : count - 1;
}

// The midpoint between Gauss-Legendre nodes j and j + 1 of an interval.
double vk_node_midpoint(const VK_CURVE_CST_INTERVAL_s& piece, const double* nodes, int j) {
  return 0.5 * (vk_mapped_node(piece.a, piece.b, nodes, j) +
                vk_mapped_node(piece.a, piece.b, nodes, j + 1));
}

// Whether the fitted uv curve misses the targets by more than b between
// two consecutive Gauss-Legendre nodes of the interval.
int vk_interval_misses(VK_CURVE_CST_c* cst, const VK_BCURVE_c& curve,
                       const VK_CURVE_CST_INTERVAL_s& piece, double b, bool* miss) {
  *miss = false;
  const double* nodes = nullptr;
  int status = vk_gauss_legendre_rule(piece.count, &nodes, nullptr);
  if (status != VK_STATUS_OK) return status;
  int first = 0;
  int last = 0;
  vk_measured_nodes(piece.count, &first, &last);
  for (int j = first; j < last; ++j) {
    const double t = vk_node_midpoint(piece, nodes, j);
    double uv[2];
    if (curve.evaluate_point(t, uv) != VK_STATUS_OK) return VK_STATUS_BAD_CST_PARAMETER;
    double target[3];
    status = cst->evaluate_target(t, VK_CST_POSITION, target);
    if (status != VK_STATUS_OK) return status;
    VK_VEC3_s S;
    status = vk_bsurf_evaluate(cst->owner->bsurf, VK_VEC2_s{uv[0], uv[1]}, 0, 0, &S);
    if (status != VK_STATUS_OK) return status;
    if (vk_distance3(VK_VEC3_s{target[0], target[1], target[2]}, S) > b) {
      *miss = true;
      return VK_STATUS_OK;
    }
  }
  return VK_STATUS_OK;
}

// One midpoint of the interval measuring: a sample is pushed when the
// surface misses the target at t by more than the threshold.
int vk_measure_point(VS_CURVE_CST_PLUS_c* cst, double t, double threshold,
                     VK_DEVIATION_LIST_s* list, bool* miss) {
  *miss = false;
  double target[3];
  int status = cst->evaluate_target(t, VK_CST_POSITION, target);
  if (status != VK_STATUS_OK) return status;
  double uv[2];
  double direction[2];
  if (cst->uv_curve == nullptr ||
      cst->uv_curve->evaluate_point_direction(t, uv, direction) != VK_STATUS_OK)
    return VK_STATUS_BAD_CST_PARAMETER;
  const VK_BSURF_s& surface = cst->owner->bsurf;
  int span_u = 0;
  int span_v = 0;
  if (!vk_uv_spans(surface, VK_VEC2_s{uv[0], uv[1]}, &span_u, &span_v))
    return VK_STATUS_OUTSIDE_KNOTS;
  VK_VEC3_s S;
  status = vk_bsurf_evaluate(surface, VK_VEC2_s{uv[0], uv[1]}, 0, 0, &S);
  if (status != VK_STATUS_OK) return status;
  const double d = vk_distance3(VK_VEC3_s{target[0], target[1], target[2]}, S);
  if (!(d > threshold)) return VK_STATUS_OK;
  *miss = true;
  int along_u = 0;
  const int across = cst->iso_direction(&along_u);
  list->push(vk_make_deviation_sample(d, across, span_u, span_v, VK_VEC2_s{uv[0], uv[1]},
                                      VK_VEC2_s{direction[0], direction[1]}, cst->tol_class,
                                      vk_curve_sample_type(*cst)));
  return VK_STATUS_OK;
}

// The midpoints between consecutive Gauss-Legendre nodes of one interval,
// in order, up to the first miss.
int vk_measure_interval(VS_CURVE_CST_PLUS_c* cst, const VK_CURVE_CST_INTERVAL_s& piece,
                        double threshold, VK_DEVIATION_LIST_s* list, bool* miss) {
  *miss = false;
  const double* nodes = nullptr;
  int status = vk_gauss_legendre_rule(piece.count, &nodes, nullptr);
  if (status != VK_STATUS_OK) return status;
  int first = 0;
  int last = 0;
  vk_measured_nodes(piece.count, &first, &last);
  for (int j = first; j < last && !*miss; ++j) {
    const double t = vk_node_midpoint(piece, nodes, j);
    status = vk_measure_point(cst, t, threshold, list, miss);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// Point constraint
// ---------------------------------------------------------------------------

int VK_PT_CST_PLUS_c::record_deviations(int final_round, VK_DEVIATION_LIST_s* list) {
  const VK_VEC3_s* target = position_target();
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if ((flags & VK_CST_POSITION) == 0 || target == nullptr || surface == nullptr)
    return VK_STATUS_OK;
  const VK_VEC2_s uv{u, v};
  VK_VEC3_s P;
  VK_VEC2_s uv_star;
  VK_VEC3_s P_star;
  const int status = vk_bsurf_closest_point(owner->bsurf, uv, *target,
                                            surface->projection_tolerance(), &P, &uv_star,
                                            &P_star);
  if (status != VK_STATUS_OK) {
    if (vk_tight_class(tol_class)) return status;
    invalidate();
    owner->mark_needs_solve();
    return VK_STATUS_OK;
  }
  const double h = vk_distance3(P_star, P);
  const bool moves = h > surface->reproject_distance(tol_class);
  if (final_round == 0 && list != nullptr && vk_tight_class(tol_class)) {
    const double e = moves ? vk_distance3(*target, P) : vk_distance3(P_star, *target);
    if (e > surface->working_tolerances()[tol_class])
      list->push(vk_make_deviation_sample(e, 0, 0, 0, moves ? uv_star : uv, VK_VEC2_s{0.0, 0.0},
                                          tol_class, VK_DEVIATION_POINT));
  }
  return moves ? set_uv(uv_star) : VK_STATUS_OK;
}

int VK_PT_CST_PLUS_c::measure_deviations(VK_DEVIATION_LIST_s* list) {
  const VK_VEC3_s* target = position_target();
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (!vk_tight_class(tol_class) || (flags & VK_CST_POSITION) == 0 || target == nullptr ||
      surface == nullptr || list == nullptr)
    return VK_STATUS_OK;
  const VK_VEC2_s uv{u, v};
  int span_u = 0;
  int span_v = 0;
  if (!vk_uv_spans(owner->bsurf, uv, &span_u, &span_v)) return VK_STATUS_OUTSIDE_KNOTS;
  VK_VEC3_s S;
  const int status = vk_bsurf_evaluate(owner->bsurf, uv, 0, 0, &S);
  if (status != VK_STATUS_OK) return status;
  const double g = vk_distance3(S, *target);
  if (g > surface->working_tolerances()[tol_class])
    list->push(vk_make_deviation_sample(g, 0, span_u, span_v, uv, VK_VEC2_s{0.0, 0.0}, tol_class,
                                        VK_DEVIATION_POINT));
  return VK_STATUS_OK;
}

// ---------------------------------------------------------------------------
// Curve constraint: recording
// ---------------------------------------------------------------------------

int VS_CURVE_CST_PLUS_c::record_deviations(int final_round, VK_DEVIATION_LIST_s* list) {
  bool refitted = false;
  const int status = record_curve_deviations(final_round, list, &refitted);
  if (status != VK_STATUS_OK) {
    // A loose curve that cannot follow the surface only stops counting.
    if (vk_tight_class(tol_class)) return status;
    invalidate();
    owner->mark_needs_solve();
    return VK_STATUS_OK;
  }
  if (refitted) replace_uv_curve(std::move(spare_uv_curve));
  if (segments != nullptr || end_conditions != nullptr) return update_enforcement();
  return VK_STATUS_OK;
}

int VS_CURVE_CST_PLUS_c::record_curve_deviations(int final_round, VK_DEVIATION_LIST_s* list,
                                                 bool* refitted) {
  *refitted = false;
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (surface == nullptr) return VK_STATUS_NOT_APPLICABLE;
  // A refit goes into the curve that the last refit replaced: its arrays
  // have room, so refits stop allocating.  Made at the first refit, so that
  // a round without one allocates nothing.
  // A coupling curve keeps a straight uv image: its tangency rows assume
  // one, and they are rebuilt from scratch anyway.
  if (couples_coordinates()) {
    VK_BCURVE_c* line = spare_curve();
    if (line == nullptr) return VK_STATUS_NO_MEMORY;
    const int status = fit_coupled_uv_line(line);
    *refitted = status == VK_STATUS_OK;
    return status;
  }

  bool refit = false;
  int status = project_samples(&refit);
  if (status != VK_STATUS_OK) return status;
  VK_BCURVE_c* new_curve = nullptr;
  if (refit) {
    new_curve = spare_curve();
    if (new_curve == nullptr) return VK_STATUS_NO_MEMORY;
    const VK_FIT_SCRATCH_s& fit = vk_fit_scratch;
    status = vk_fit_uv_curve(static_cast<int>(fit.count), fit.parameters, fit.points,
                             vk_fit_smoothing_factor(*this), 0, nullptr, new_curve);
    if (status != VK_STATUS_OK) return status;
    if (vk_tight_class(tol_class) && length >= vk_curve_reference_length(*this)) {
      status = refine_uv_fit(new_curve);
      if (status != VK_STATUS_OK) return status;
    }
    *refitted = true;
  }
  if (final_round != 0 || list == nullptr || !vk_tight_class(tol_class)) return VK_STATUS_OK;

  // After a refit the deviations at the old uv points stand, placed on the
  // new curve; otherwise those at the closest points, where they are.
  const int type = vk_curve_sample_type(*this);
  int along_u = 0;
  const int iso = iso_direction(&along_u);
  const VK_DEVIATION_SCRATCH_s& notes = vk_deviation_scratch;
  for (std::int64_t i = 0; i < notes.count; ++i) {
    const VK_DEVIATION_NOTE_s& note = notes.notes[i];
    if (refit != (note.kind == VK_NOTE_AT_CURRENT)) continue;
    if (!refit) {
      list->push(vk_make_deviation_sample(note.magnitude, iso, 0, 0, note.uv, note.direction,
                                          tol_class, type));
      continue;
    }
    double uv[2];
    double direction[2] = {0.0, 0.0};
    const int evaluated = new_curve->evaluate_point_direction(note.t, uv, direction);
    if (evaluated != VK_STATUS_OK && evaluated != VK_STATUS_ZERO_TANGENT)
      return VK_STATUS_BAD_CST_PARAMETER;
    // The iso direction is the constraint's as it stands when the sample is
    // taken: the refitted curve replaces the old one only afterwards.
    list->push(vk_make_deviation_sample(note.magnitude, iso, 0, 0, VK_VEC2_s{uv[0], uv[1]},
                                        VK_VEC2_s{direction[0], direction[1]}, tol_class, type));
  }
  return VK_STATUS_OK;
}

// The store holds the chain's samples, then the start zone's and the end
// zone's; the fit wants them by ascending parameter: start zone, chain,
// end zone.
int VS_CURVE_CST_PLUS_c::project_samples(bool* refit) {
  *refit = false;
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (surface == nullptr) return VK_STATUS_NOT_APPLICABLE;
  const double* targets = nullptr;
  int status = vk_prepare_samples(this, &targets);
  if (status != VK_STATUS_OK) return status;
  const std::size_t m = samples.sample_count();
  const auto start = static_cast<std::size_t>(samples.start_zone().count);
  const auto end = static_cast<std::size_t>(samples.end_zone().count);
  if (m < start + end) return VK_STATUS_BAD_CST_PARAMETER;
  const std::size_t chain = m - start - end;
  if (!vk_fit_scratch_reserve(static_cast<std::int64_t>(m)) ||
      !vk_deviation_scratch_reserve(2 * static_cast<std::int64_t>(chain)))
    return VK_STATUS_NO_MEMORY;
  vk_fit_scratch.count = 0;

  const double tol = surface->projection_tolerance();
  const double limit = surface->reproject_distance(tol_class);
  const bool noting = vk_tight_class(tol_class);
  const double g = surface->class_tolerance(tol_class, vk_curve_sample_type(*this));
  const VK_BSURF_s& bsurf = owner->bsurf;
  const double* parameters = samples.parameters();
  const VK_SAMPLE_BASIS_s* basis = samples.basis();
  for (std::size_t k = 0; k < m; ++k) {
    const VK_VEC3_s T = vk_target_at(targets, m, k);
    const VK_VEC2_s uv{basis[k].u, basis[k].v};
    VK_VEC3_s S0;
    VK_VEC2_s uv_star;
    VK_VEC3_s S1;
    status = vk_bsurf_closest_point(bsurf, uv, T, tol, &S0, &uv_star, &S1);
    if (status != VK_STATUS_OK) return status;
    const std::size_t at = k < chain ? start + k : (k < chain + start ? k - chain : k);
    vk_fit_scratch.parameters[at] = parameters[k];
    vk_fit_scratch.points[2 * at] = uv_star.u;
    vk_fit_scratch.points[2 * at + 1] = uv_star.v;
    if (k >= chain) continue;
    if (!*refit && vk_distance3(S1, S0) > limit) *refit = true;
    if (!noting) continue;
    const double D = vk_distance3(T, S0);
    if (D > g) {
      VK_DEVIATION_NOTE_s note;
      note.kind = VK_NOTE_AT_CURRENT;
      note.magnitude = D;
      note.t = parameters[k];
      vk_deviation_scratch_append(note);
    }
    if (*refit) continue;
    const double E = vk_distance3(T, S1);
    if (E > g) {
      VK_DEVIATION_NOTE_s note;
      note.kind = VK_NOTE_AT_CLOSEST;
      note.magnitude = E;
      note.t = parameters[k];
      note.uv = uv;
      note.direction = VK_VEC2_s{basis[k].du, basis[k].dv};
      vk_deviation_scratch_append(note);
    }
  }
  vk_fit_scratch.count = static_cast<std::int64_t>(m);
  return VK_STATUS_OK;
}

int VS_CURVE_CST_PLUS_c::fit_coupled_uv_line(VK_BCURVE_c* out) {
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (surface == nullptr || uv_curve == nullptr) return VK_STATUS_NOT_APPLICABLE;
  const double t0 = interval[0];
  const double t1 = interval[1];
  const double tol = surface->projection_tolerance();
  double t[VK_COUPLED_LINE_POINTS];
  double points[2 * VK_COUPLED_LINE_POINTS];
  for (int k = 0; k < VK_COUPLED_LINE_POINTS; ++k) {
    const int last = VK_COUPLED_LINE_POINTS - 1;
    t[k] = k == last ? t1 : std::min(t0 + k * (t1 - t0) / last, t1);
    VK_VEC2_s uv_star;
    const int status = vk_project_target_at(this, *uv_curve, t[k], tol, &uv_star);
    if (status != VK_STATUS_OK) return status;
    points[2 * k] = uv_star.u;
    points[2 * k + 1] = uv_star.v;
  }

  // A degree-1 curve of two control points over [t0, t1]: the line itself.
  const double knots[2] = {t0, t1};
  VK_FIT_LAYOUT_s layout;
  layout.degree = 1;
  layout.distinct_count = 2;
  layout.knots = knots;
  layout.multiplicities = VK_LINE_MULTIPLICITY;
  layout.energy = &VK_COUPLED_LINE_ENERGY;
  return vk_fit_points_on_layout(layout, 2, VK_COUPLED_LINE_POINTS, t, -1.0, nullptr,
                                 VK_COUPLED_LINE_WEIGHT, points, out);
}

// The grown intervals take new samples; the rest keep their projections.
// The new set is built beside the current one in vk_fit_scratch, following
// the intervals' states the way a collection does: an unchanged interval
// keeps its samples, a resampled one drops -state of them and, like a new
// one, projects its nodes from the fitted curve.
int VS_CURVE_CST_PLUS_c::refine_uv_fit(VK_BCURVE_c* curve) {
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (surface == nullptr || curve == nullptr) return VK_STATUS_NOT_APPLICABLE;
  const double b =
      VK_REFINE_TOLERANCE_SHARE * surface->class_tolerance(tol_class, vk_curve_sample_type(*this));

  double extra[VK_FIT_EXTRA_KNOTS];
  int extra_count = 0;
  bool missed = false;
  std::vector<VK_CURVE_CST_INTERVAL_s>& chain = samples.intervals();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const VK_CURVE_CST_INTERVAL_s piece = chain[i];
    bool miss = false;
    int status = vk_interval_misses(this, *curve, piece, b, &miss);
    if (status != VK_STATUS_OK) return status;
    if (!miss) continue;
    missed = true;
    if (extra_count < VK_FIT_EXTRA_KNOTS) extra[extra_count++] = 0.5 * (piece.a + piece.b);
    const std::size_t before = chain.size();
    if (!samples.grow_interval(i)) return VK_STATUS_NO_MEMORY;
    // A split leaves the interval one place later.
    if (chain.size() > before) ++i;
  }
  if (!missed) return VK_STATUS_OK;

  std::size_t chain_count = 0;
  for (const VK_CURVE_CST_INTERVAL_s& piece : chain)
    chain_count += static_cast<std::size_t>(piece.count);
  const auto start = static_cast<std::size_t>(samples.start_zone().count);
  const auto end = static_cast<std::size_t>(samples.end_zone().count);
  const std::size_t old_count = static_cast<std::size_t>(vk_fit_scratch.count);
  const std::size_t count = start + chain_count + end;
  if (!vk_fit_scratch_reserve(static_cast<std::int64_t>(count))) return VK_STATUS_NO_MEMORY;
  VK_FIT_SCRATCH_s& fit = vk_fit_scratch;
  const double tol = surface->projection_tolerance();
  const auto copy_old = [&](std::size_t from, std::size_t to, std::size_t n) {
    std::memcpy(fit.spare_parameters + to, fit.parameters + from, n * sizeof(double));
    std::memcpy(fit.spare_points + 2 * to, fit.points + 2 * from, 2 * n * sizeof(double));
  };

  copy_old(0, 0, start);
  std::size_t from = start;
  std::size_t to = start;
  for (const VK_CURVE_CST_INTERVAL_s& piece : chain) {
    if (piece.state == 0) {
      copy_old(from, to, static_cast<std::size_t>(piece.count));
      from += static_cast<std::size_t>(piece.count);
      to += static_cast<std::size_t>(piece.count);
      continue;
    }
    if (piece.state < 0) from += static_cast<std::size_t>(-piece.state);
    // The shared tables are read at once: the next selection replaces them.
    const double* table = nullptr;
    vk_select_quadrature_table(piece.rule, piece.count, &table, nullptr);
    double nodes[VK_QUADRATURE_TABLE_SIZE];
    std::memcpy(nodes, table, static_cast<std::size_t>(piece.count) * sizeof(double));
    for (int k = 0; k < piece.count; ++k, ++to) {
      const double t = vk_mapped_node(piece.a, piece.b, nodes, k);
      VK_VEC2_s uv_star;
      const int status = vk_project_target_at(this, *curve, t, tol, &uv_star);
      if (status != VK_STATUS_OK) return status;
      fit.spare_parameters[to] = t;
      fit.spare_points[2 * to] = uv_star.u;
      fit.spare_points[2 * to + 1] = uv_star.v;
    }
  }
  if (from + end != old_count || to + end != count) return VK_STATUS_BAD_CST_PARAMETER;
  copy_old(from, to, end);
  // The range's ends exactly, as the collection places them.
  double range[2];
  samples.sampled_range(range);
  fit.spare_parameters[start] = range[0];
  fit.spare_parameters[start + chain_count - 1] = range[1];
  std::swap(fit.parameters, fit.spare_parameters);
  std::swap(fit.points, fit.spare_points);
  fit.count = static_cast<std::int64_t>(count);

  return vk_fit_uv_curve(static_cast<int>(count), fit.parameters, fit.points,
                         vk_fit_smoothing_factor(*this), extra_count, extra, curve);
}

// ---------------------------------------------------------------------------
// Curve constraint: measuring
// ---------------------------------------------------------------------------

int VS_CURVE_CST_PLUS_c::measure_deviations(VK_DEVIATION_LIST_s* list) {
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (!vk_tight_class(tol_class) || surface == nullptr || list == nullptr) return VK_STATUS_OK;
  if (!(length >= vk_curve_reference_length(*this))) return VK_STATUS_OK;
  const double* targets = nullptr;
  const int status = vk_prepare_samples(this, &targets);
  if (status != VK_STATUS_OK) return status;
  const std::size_t m = samples.sample_count();
  const auto zones =
      static_cast<std::size_t>(samples.start_zone().count + samples.end_zone().count);
  if (m < zones) return VK_STATUS_BAD_CST_PARAMETER;
  const std::size_t last = m - zones - 1;
  double range[2];
  samples.sampled_range(range);
  const double end_factor = vk_end_sample_factor(owner->solution_stage());
  const double g = surface->class_tolerance(tol_class, vk_curve_sample_type(*this));
  const int type = vk_curve_sample_type(*this);
  int along_u = 0;
  const int across = iso_direction(&along_u);
  const double* parameters = samples.parameters();
  const VK_SAMPLE_BASIS_s* basis = samples.basis();
  for (std::size_t k = 0; k < m; ++k) {
    const double t = parameters[k];
    if (!(t >= range[0] && t <= range[1])) continue;
    double w = vk_distance3(vk_target_at(targets, m, k), vk_sample_point(owner->bsurf, basis[k]));
    if (k == 0 || k == last) w *= end_factor;
    if (w > g)
      list->push(vk_make_deviation_sample(w, across, basis[k].u_span, basis[k].v_span,
                                          VK_VEC2_s{basis[k].u, basis[k].v},
                                          VK_VEC2_s{basis[k].du, basis[k].dv}, tol_class, type));
  }
  return VK_STATUS_OK;
}

int VS_CURVE_CST_PLUS_c::measure_intervals(double threshold, VK_DEVIATION_LIST_s* list) {
  if (!vk_tight_class(tol_class) || list == nullptr || samples.owner() == nullptr)
    return VK_STATUS_OK;
  if (!(length >= vk_curve_reference_length(*this))) return VK_STATUS_OK;
  if ((flags & VK_CST_NORMAL) != 0) threshold *= VK_NORMAL_INTERVAL_FACTOR;
  const double shortest = VK_SHORT_INTERVAL_SHARE * samples.nominal_length();
  std::vector<VK_CURVE_CST_INTERVAL_s>& chain = samples.intervals();
  for (std::size_t i = 0; i < chain.size(); ++i) {
    const VK_CURVE_CST_INTERVAL_s piece = chain[i];
    if (piece.b - piece.a < shortest) continue;
    bool miss = false;
    const int status = vk_measure_interval(this, piece, threshold, list, &miss);
    if (status != VK_STATUS_OK) return status;
    if (!miss) continue;
    const std::size_t before = chain.size();
    if (!samples.grow_interval(i)) return VK_STATUS_NO_MEMORY;
    if (chain.size() > before) ++i;
  }
  return VK_STATUS_OK;
}

int VS_CURVE_CST_PLUS_c::measure_tangents(VK_DEVIATION_LIST_s* list) {
  if (segments == nullptr) return VK_STATUS_OK;
  return sample_tangent_deviations(list);
}

// ---------------------------------------------------------------------------
// Tangent samplers
// ---------------------------------------------------------------------------

int VK_CURVE_CST_c::sample_tangent_deviations(VK_DEVIATION_LIST_s* list) {
  if (segments == nullptr || list == nullptr) return VK_STATUS_OK;
  if (!(length >= vk_curve_reference_length(*this))) return VK_STATUS_OK;
  const int k = tolerance_class();
  if (k == 2 || k == 3) return VK_STATUS_OK;
  const VK_CURVE_OWNER_VIEW_s view = owner->curve_owner_view();
  if (view.tolerances == nullptr) return VK_STATUS_OK;
  const double alpha = view.tolerances[VK_TOL_ANGLE];
  const double* A = work_intervals[0];
  const double* C = work_intervals[2];
  const double lo = C[0] + VK_TANGENT_END_SHARE * (A[0] - interval[0]);
  const double hi = C[1] - VK_TANGENT_END_SHARE * (interval[1] - A[1]);
  const VK_BSURF_s& surface = owner->bsurf;

  for (int index = 0; index < segments->segment_count; ++index) {
    const VK_CURVE_CST_SEGMENT_s& s = segments->segment[index];
    if (s.end_flag != 0 || s.count == 0) continue;
    const double* nodes = nullptr;
    int status = vk_gauss_legendre_rule(s.capacity, &nodes, nullptr);
    if (status != VK_STATUS_OK) return status;
    const int skip = vk_segment_skip(s.count, view.stage);
    for (int j = skip; j < s.count - skip; ++j) {
      const double t = vk_mapped_node(s.a, s.b, nodes, j);
      if (t < lo || t > hi) continue;
      const VK_SEGMENT_SAMPLE_s& sample = s.samples[j];
      const VK_VEC2_s uv{sample.u, sample.v};
      int span_u = 0;
      int span_v = 0;
      if (!vk_uv_spans(surface, uv, &span_u, &span_v)) return VK_STATUS_OUTSIDE_KNOTS;
      VK_VEC3_s derivatives[3];
      status = vk_bsurf_evaluate(surface, uv, 1, 1, derivatives);
      if (status != VK_STATUS_OK) return status;
      const VK_VEC3_s n{sample.n[0], sample.n[1], sample.n[2]};
      const VK_VEC2_s d{sample.d[0], sample.d[1]};
      const VK_VEC2_s e{sample.d[1], -sample.d[0]};
      VK_VEC3_s D;
      VK_VEC3_s D_along;
      if (!vk_directional_derivative(d, derivatives[1], derivatives[2], &D) ||
          !vk_directional_derivative(e, derivatives[1], derivatives[2], &D_along))
        return VK_STATUS_NOT_UNIT;
      const double across = std::abs(vk_dot3(n, D));
      const double length_across = vk_length3(D);
      if (across > alpha * length_across)
        list->push(vk_make_deviation_sample(across / length_across, 0, span_u, span_v, uv, d,
                                            VK_TANGENT_PRIORITY, VK_DEVIATION_TANGENT));
      const double along = std::abs(vk_dot3(n, D_along));
      const double length_along = vk_length3(D_along);
      if (along > VK_ALONG_ANGLE_FACTOR * alpha * length_along)
        list->push(vk_make_deviation_sample(along / length_along, 1, span_u, span_v, uv, e,
                                            VK_TANGENT_PRIORITY, VK_DEVIATION_TANGENT));
    }
  }
  return VK_STATUS_OK;
}

int VK_PT_MULTI_CST_PLUS_c::measure_tangents(VK_DEVIATION_LIST_s* list) {
  const VK_ADVANCED_CST_OWNER_c* surface = owner->advanced_owner();
  if (surface == nullptr || list == nullptr) return VK_STATUS_OK;
  const double a = surface->working_tolerances()[VK_TOL_ANGLE];
  const VK_BSURF_s& bsurf = owner->bsurf;
  for (std::int32_t i = 0; i < position_normals.count; ++i) {
    const VK_PT_POSITION_NORMAL_DATA_s& point = position_normals.points[i].data;
    if (!vk_tight_class(point.position.tolerance_class)) continue;
    const VK_VEC2_s uv{point.position.u, point.position.v};
    int span_u = 0;
    int span_v = 0;
    if (!vk_uv_spans(bsurf, uv, &span_u, &span_v)) return VK_STATUS_OUTSIDE_KNOTS;
    VK_VEC3_s derivatives[3];
    const int status = vk_bsurf_evaluate(bsurf, uv, 1, 1, derivatives);
    if (status != VK_STATUS_OK) {
      frames_ready = 0;
      return status;
    }
    const VK_VEC3_s n{point.normal[0], point.normal[1], point.normal[2]};
    const VK_VEC2_s directions[2] = {{1.0, 0.0}, {0.0, 1.0}};
    for (int k = 0; k < 2; ++k) {
      const VK_VEC3_s& tangent = derivatives[1 + k];
      const double off = std::abs(vk_dot3(n, tangent));
      const double length = vk_length3(tangent);
      if (off > a * length)
        list->push(vk_make_deviation_sample(off / length, 0, span_u, span_v, uv, directions[k],
                                            VK_TANGENT_PRIORITY, VK_DEVIATION_TANGENT));
    }
  }
  return VK_STATUS_OK;
}
