// The evaluation callbacks on host curves and brep edges, and the trim
// geometry behind them.  An edge is evaluated as the curve its trim traces
// on the face's surface, so the kernel's parameter is the trim's.
#include "evaluation_callbacks.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "address_packing.h"
#include "callback_tolerance.h"

static_assert(std::is_same_v<decltype(&HostClosestParamCallback), VK_CLOSEST_PARAM_FN>);
static_assert(std::is_same_v<decltype(&HostPositionCallback), VK_EXTERNAL_EVAL_FN>);
static_assert(std::is_same_v<decltype(&HostNormalCallback), VK_EXTERNAL_EVAL_FN>);
static_assert(std::is_same_v<decltype(&HostCurvatureCallback), VK_EXTERNAL_EVAL_FN>);

namespace {

// Vectors no longer than this have no direction.
constexpr double kShortestVector = 1e-12;
// A parameter within this fraction of the domain from its start lies at
// the start.
constexpr double kAtStartFraction = 1e-12;
// Neighbouring trims meet when their surface points lie within this
// fraction of the base length.
constexpr double kMeetingFraction = 0.1;
// The coarse walk's step, a fraction of the domain: some fifty steps
// across it, just off 1/50 so that the walk does not step from knot to
// knot of an evenly split domain.
constexpr double kCoarseStepFraction = 0.0199;
// The fine walk's step, a fraction of the coarse one.
constexpr double kFineStepRatio = 0.1;
// A walk whose first step moved the parameter less than this did not move.
constexpr double kSameParameter = 1e-12;
// The cosine between C' and C - point below which the point counts as
// perpendicular to the curve: Newton has nothing left to gain.
constexpr double kPerpendicularCosine = 1e-6;
// Newton steps whose squared length along the curve is below this have
// converged.
constexpr double kLeastSquaredStep = 1e-15;
constexpr int kMostNewtonSteps = 15;
// Newton steps allowed to end farther than they began before the
// iteration is taken to be diverging.
constexpr int kMostWorseSteps = 5;
// A Newton step ends worse than it began when its distance grew by more
// than this fraction of the base length, or than the floor under it.
constexpr double kSlackFraction = 0.1;
constexpr double kLeastSlack = 1e-12;

// What a callback's context names.  surface is null for a free curve,
// edge null unless the context carries it.
struct HostContext {
  const geo::Curve* curve = nullptr;
  const geo::Surface* surface = nullptr;
  const geo::BrepEdge* edge = nullptr;
  bool runs_with_kernel = true;
  bool face_forward = true;
};

// Reads the first needed context integers and both bytes; false when n is
// smaller, an array is missing or an address is null.
bool ReadContext(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, int32_t needed,
                 HostContext& context) {
  if (n < needed || ctx_ints == nullptr || ctx_bytes == nullptr) return false;
  context.curve = UnpackAddress<geo::Curve>(ctx_ints);
  if (needed >= kTrimContext) context.surface = UnpackAddress<geo::Surface>(ctx_ints + 2);
  if (needed >= kEdgeContext) context.edge = UnpackAddress<geo::BrepEdge>(ctx_ints + 4);
  context.runs_with_kernel = ctx_bytes[0] != 0;
  context.face_forward = ctx_bytes[1] != 0;
  return context.curve != nullptr && (needed < kTrimContext || context.surface != nullptr) &&
         (needed < kEdgeContext || context.edge != nullptr);
}

// The free curve's context, or the trim's.
int32_t CurveOrTrimContext(int32_t n) { return n == kFreeCurveContext ? kFreeCurveContext : kTrimContext; }

double HostParameter(const HostContext& context, const double params[6]) {
  return context.runs_with_kernel ? params[0] : params[1];
}

// The point and der_count derivatives of curve at t in three stride-3
// slots, z = 0 for a 2-D curve.
bool EvaluateCurve(const geo::Curve& curve, double t, int der_count, double v[9]) {
  std::fill(v, v + 9, 0.0);
  return curve.Evaluate(t, der_count, 3, v);
}

// P, Su, Sv (der_count 1) and Suu, Suv, Svv (2) at (u, v) in stride-3
// slots.
bool EvaluateSurface(const geo::Surface& surface, double u, double v, int der_count, double s[18]) {
  std::fill(s, s + 18, 0.0);
  return surface.Evaluate(u, v, der_count, 3, s);
}

double Dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void Copy3(const double from[3], double to[3], double sign = 1.0) {
  for (int i = 0; i < 3; ++i) to[i] = sign * from[i];
}

void Difference(const double a[3], const double b[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] - b[i];
}

double SquaredDistance(const double a[3], const double b[3]) {
  double gap[3];
  Difference(a, b, gap);
  return Dot(gap, gap);
}

// Whether C - point, of length distance, is perpendicular to C' (whose
// squared length is speed_squared): a curve standing still is
// perpendicular to nothing.
bool IsPerpendicular(double g, double speed_squared, double distance) {
  const double scale = std::sqrt(speed_squared) * distance;
  return scale > 0.0 && std::fabs(g) / scale <= kPerpendicularCosine;
}

// The point (and first derivative, der_count 1) of the free curve or the
// trim on its surface.
bool EvaluateTarget(const HostContext& context, double t, int der_count, double value[9]) {
  if (context.surface == nullptr) return EvaluateCurve(*context.curve, t, der_count, value);
  return EvalTrimOnSurface(context.curve, context.surface, t, der_count, value);
}

// The trim of the edge's loop next to the edge's first trim, before it
// when at_start, else after it; null when there is none.
const geo::BrepTrim* NeighbourTrim(const geo::BrepEdge& edge, bool at_start) {
  const geo::BrepTrim* trim = edge.Trim(0);
  if (trim == nullptr) return nullptr;
  const geo::BrepLoop* loop = trim->Loop();
  if (loop == nullptr) return nullptr;
  const int count = loop->TrimCount();
  const int k = loop->IndexOfTrim(*trim);
  if (k < 0) return nullptr;
  const int neighbour = at_start ? (k == 0 ? count - 1 : k - 1) : (k + 1 == count ? 0 : k + 1);
  return loop->Trim(neighbour);
}

int32_t NeighbourTangent(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, const double params[6],
                         double* out) {
  HostContext context;
  if (!ReadContext(n, ctx_ints, ctx_bytes, kEdgeContext, context)) return 0;
  const double t = HostParameter(context, params);
  double here[9];
  if (!EvalTrimOnSurface(context.curve, context.surface, t, 0, here)) return 0;
  const geo::Interval domain = context.curve->Domain();
  if (!domain.IsIncreasing()) return 0;
  const bool at_start = std::fabs((domain[0] - t) / (domain[1] - domain[0])) < kAtStartFraction;

  const geo::BrepTrim* neighbour = NeighbourTrim(*context.edge, at_start);
  if (neighbour == nullptr) return 0;
  const geo::Curve* neighbour_curve = neighbour->TrimCurveOf();
  if (neighbour_curve == nullptr) return 0;
  const geo::Interval neighbour_domain = neighbour_curve->Domain();
  if (!neighbour_domain.IsValid()) return 0;
  // The neighbour before this trim ends where it starts, the one after it
  // starts where it ends.
  const double neighbour_t = at_start ? neighbour_domain[1] : neighbour_domain[0];
  double there[9];
  if (!EvalTrimOnSurface(neighbour_curve, neighbour->SurfaceOf(), neighbour_t, 1, there)) return 0;

  const double meeting = kMeetingFraction * CallbackBaseLength();
  if (SquaredDistance(there, here) > meeting * meeting) return 0;
  double tangent[3];
  Copy3(there + 3, tangent);
  if (!NormalizeVector3(tangent)) return 0;
  Copy3(tangent, out);
  return 1;
}

// The trim parameter through the surface's closest point: the trim
// curve's parameter nearest that point's (s, t) in the parameter plane.
bool ClosestParamThroughSurface(const geo::Curve& trim_curve, const geo::Surface& surface, const double point[3],
                                double* out) {
  double s = 0.0;
  double t = 0.0;
  if (!surface.GetClosestPoint(geo::Point3d(point[0], point[1], point[2]), &s, &t)) return false;
  double parameter = 0.0;
  if (!trim_curve.GetClosestPoint(geo::Point3d(s, t, 0.0), &parameter)) return false;
  if (!std::isfinite(parameter)) return false;
  *out = parameter;
  return true;
}

}  // namespace

int32_t HostClosestParamCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                                 const double params[6], const double point[3], double* out) {
  if (params == nullptr || point == nullptr || out == nullptr) return 0;
  HostContext context;
  if (!ReadContext(n, ctx_ints, ctx_bytes, CurveOrTrimContext(n), context)) return 0;
  double parameter = 0.0;
  if (context.surface == nullptr) {
    if (!context.curve->GetClosestPoint(geo::Point3d(point[0], point[1], point[2]), &parameter)) return 0;
  } else if (!TrimClosestParam(context.curve, context.surface, point, HostParameter(context, params),
                               &parameter)) {
    return 0;
  }
  if (!std::isfinite(parameter)) return 0;
  out[0] = parameter;
  return 1;
}

int32_t HostPositionCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, const double params[6],
                             int32_t request, double* out) {
  if (params == nullptr || out == nullptr) return 0;
  if (request == VK_CST_NEIGHBOR_TANGENT) return NeighbourTangent(n, ctx_ints, ctx_bytes, params, out);
  HostContext context;
  if (!ReadContext(n, ctx_ints, ctx_bytes, CurveOrTrimContext(n), context)) return 0;
  const bool wants_point = request == VK_CST_POSITION;
  double value[9];
  if (!EvaluateTarget(context, HostParameter(context, params), wants_point ? 0 : 1, value)) return 0;
  if (wants_point) {
    Copy3(value, out);
  } else {
    // Against the trim the kernel's parameter runs backwards: a tangent
    // turns round with it.
    const bool turns = request == VK_CST_TANGENT && !context.runs_with_kernel;
    Copy3(value + 3, out, turns ? -1.0 : 1.0);
  }
  return 1;
}

int32_t HostNormalCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes, const double params[6],
                           int32_t /*request*/, double* out) {
  if (params == nullptr || out == nullptr) return 0;
  HostContext context;
  if (!ReadContext(n, ctx_ints, ctx_bytes, kTrimContext, context)) return 0;
  double uv[9];
  if (!EvaluateCurve(*context.curve, HostParameter(context, params), 0, uv)) return 0;
  geo::Vector3d normal;
  if (!context.surface->EvNormal(uv[0], uv[1], normal)) return 0;
  const double unit_normal[3] = {normal.x, normal.y, normal.z};
  Copy3(unit_normal, out, context.face_forward ? 1.0 : -1.0);
  return 1;
}

int32_t HostCurvatureCallback(int32_t n, const int32_t* ctx_ints, const char* ctx_bytes,
                              const double params[6], int32_t /*request*/, double* out) {
  if (params == nullptr || out == nullptr) return 0;
  HostContext context;
  if (!ReadContext(n, ctx_ints, ctx_bytes, kTrimContext, context)) return 0;
  double uv[9];
  if (!EvaluateCurve(*context.curve, HostParameter(context, params), 1, uv)) return 0;
  double direction[3] = {uv[3], uv[4], 0.0};
  if (!NormalizeVector3(direction)) return 0;
  double s[18];
  if (!EvaluateSurface(*context.surface, uv[0], uv[1], 2, s)) return 0;
  double normal[3];
  double curvature = 0.0;
  double across[3];
  if (VK_Calc_perpendicular_curvature(direction, s + 3, s + 6, s + 9, s + 12, s + 15, normal, &curvature,
                                      across) != VK_STATUS_OK)
    return 0;
  Copy3(normal, out);
  out[3] = curvature;
  out[4] = context.face_forward ? 1.0 : 0.0;
  Copy3(across, out + 5);
  return 1;
}

bool EvalTrimOnSurface(const geo::Curve* trim_curve, const geo::Surface* surface, double t, int derivative_count,
                       double out[9]) {
  if (trim_curve == nullptr || surface == nullptr || derivative_count < 0 || derivative_count > 2) return false;
  double uv[9];
  if (!EvaluateCurve(*trim_curve, t, derivative_count, uv)) return false;
  double s[18];
  if (!EvaluateSurface(*surface, uv[0], uv[1], derivative_count, s)) return false;
  Copy3(s, out);
  if (derivative_count >= 1)
    for (int i = 0; i < 3; ++i) out[3 + i] = uv[3] * s[3 + i] + uv[4] * s[6 + i];
  if (derivative_count == 2) SurfaceCurveSecondDerivative(uv + 3, s + 3, s + 6, s + 9, s + 12, s + 15, out + 6);
  return true;
}

void SurfaceCurveSecondDerivative(const double uv_derivatives[6], const double Su[3], const double Sv[3],
                                  const double Suu[3], const double Suv[3], const double Svv[3], double out[3]) {
  const double du = uv_derivatives[0];
  const double dv = uv_derivatives[1];
  const double ddu = uv_derivatives[3];
  const double ddv = uv_derivatives[4];
  for (int i = 0; i < 3; ++i)
    out[i] = Su[i] * ddu + Sv[i] * ddv + du * du * Suu[i] + 2.0 * du * dv * Suv[i] + dv * dv * Svv[i];
}

bool TrimClosestParam(const geo::Curve* trim_curve, const geo::Surface* surface, const double point[3],
                      double start, double* out) {
  if (trim_curve == nullptr || surface == nullptr || point == nullptr || out == nullptr) return false;
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(point[i])) return false;
  const geo::Interval domain = trim_curve->Domain();
  if (!domain.IsValid()) return false;
  // A start that is no number leaves nothing to walk from: only the
  // global search can answer.
  if (std::isfinite(start)) {
    const double lo = domain.Min();
    const double hi = domain.Max();
    const double step = kCoarseStepFraction * (hi - lo);
    double coarse = start;
    double fine = start;
    WalkTrimParam(trim_curve, surface, lo, hi, step, point, start, &coarse);
    WalkTrimParam(trim_curve, surface, lo, hi, step * kFineStepRatio, point, coarse, &fine);
    if (RefineTrimParam(trim_curve, surface, point, fine, out)) return true;
  }
  return ClosestParamThroughSurface(*trim_curve, *surface, point, out);
}

void WalkTrimParam(const geo::Curve* trim_curve, const geo::Surface* surface, double lo, double hi, double step,
                   const double point[3], double start, double* out) {
  *out = start;
  double value[9];
  if (!EvalTrimOnSurface(trim_curve, surface, start, 0, value)) return;
  const double best = SquaredDistance(value, point);
  WalkTrimParamOneWay(trim_curve, step, best, surface, lo, hi, point, start, out);
  if (std::fabs(*out - start) < kSameParameter)
    WalkTrimParamOneWay(trim_curve, -step, best, surface, lo, hi, point, start, out);
}

void WalkTrimParamOneWay(const geo::Curve* trim_curve, double step, double best_squared_distance,
                         const geo::Surface* surface, double lo, double hi, const double point[3], double start,
                         double* out) {
  *out = start;
  double t = start;
  for (;;) {
    t += step;
    // Also ends a walk whose parameter is no number.
    if (!(t >= lo && t <= hi)) return;
    double value[9];
    if (!EvalTrimOnSurface(trim_curve, surface, t, 0, value)) return;
    const double squared_distance = SquaredDistance(value, point);
    if (!(squared_distance < best_squared_distance)) return;
    best_squared_distance = squared_distance;
    *out = t;
  }
}

bool RefineTrimParam(const geo::Curve* trim_curve, const geo::Surface* surface, const double point[3],
                     double start, double* out) {
  if (trim_curve == nullptr || surface == nullptr || point == nullptr || out == nullptr) return false;
  const double base_length = CallbackBaseLength();
  double t = start;
  double c[9];
  if (!EvalTrimOnSurface(trim_curve, surface, t, 2, c)) return false;
  double gap[3];
  Difference(c, point, gap);
  const double d0 = std::sqrt(Dot(gap, gap));
  double g = Dot(c + 3, gap);
  double speed_squared = Dot(c + 3, c + 3);
  if (d0 <= base_length || IsPerpendicular(g, speed_squared, d0)) {
    *out = t;
    return true;
  }

  const geo::Interval domain = trim_curve->Domain();
  if (!domain.IsValid()) return false;
  const double lo = domain.Min();
  const double hi = domain.Max();
  const double slack = std::max(kSlackFraction * base_length, kLeastSlack);
  double d_prev = d0;
  double d = d0;
  int worse = 0;
  for (int step = 0;; ++step) {
    if (step == kMostNewtonSteps) return false;
    // f'(t) = C'' . (C - point) + |C'|^2.  Where the trim's image stands
    // still (a collapsed side) it is 0 with f, and no step follows.
    const double slope = Dot(c + 6, gap) + speed_squared;
    const double delta = g / slope;
    if (slope == 0.0 || !std::isfinite(delta)) return false;
    t = std::clamp(t - delta, lo, hi);
    if (!EvalTrimOnSurface(trim_curve, surface, t, 2, c)) return false;
    Difference(c, point, gap);
    d = std::sqrt(Dot(gap, gap));
    if (d >= d_prev + slack && ++worse > kMostWorseSteps) return false;
    d_prev = d;
    if (d <= base_length) break;
    g = Dot(c + 3, gap);
    speed_squared = Dot(c + 3, c + 3);
    if (IsPerpendicular(g, speed_squared, d) || delta * delta * speed_squared <= kLeastSquaredStep) break;
  }
  if (d > d0 + slack) return false;
  *out = t;
  return true;
}

bool NormalizeVector3(double v[3]) {
  const double length = std::sqrt(Dot(v, v));
  if (!(length > kShortestVector && std::isfinite(length))) return false;
  for (int i = 0; i < 3; ++i) v[i] /= length;
  return true;
}
