// Curve constraints through the shared library: planes and a twisted dome
// reproduced exactly from their boundary curves and an interior arc; a
// dome's boundary met in position, tangency and normal curvature, by the
// coupled solve and through the coarse enforcement pass (and on which side
// of 350 control points that pass starts); how the targets reach the kernel
// (curves, own and shared callbacks, how often each is asked); what the
// solution must not depend on; the failures that a caller's curves and
// callbacks cause and the states they leave; and the add, modify and query
// functions with their check order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "reference_basis.h"
#include "surface_records.h"

namespace {

using namespace pelkor_test;

constexpr double kPi = 3.14159265358979323846;
// Knots and uv control points come back through the domain scaling that
// every solve applies and undoes: a few ulps of rounding.
constexpr double kScaledTol = 1e-12;
// A plane lies in the spline space and has no fairness energy: what is left
// is the conditioning of the system.
constexpr double kNetTol = 1e-6;
// Two solves of the same conditions whose inputs differ by rounding only
// (targets from a curve or a formula, knots that went through an earlier
// solve's stretch, another interval): the stiff penalty systems amplify the
// ulps to about 1e-9 on nets of size 10.
constexpr double kSameNetTol = 1e-8;
// The edges are checked at t = k / kEdgeSteps.
constexpr int kEdgeSteps = 20;
// Written to outputs before a call, to see that a failure writes nothing.
constexpr int kUntouchedId = 99;
constexpr double kUntouched = -777.0;

// ---------------------------------------------------------------------------
// Small vector algebra
// ---------------------------------------------------------------------------

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(double s, const Vec3& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }
Vec3 unit(const Vec3& a) { return scale(1.0 / norm(a), a); }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double angle_degrees(const Vec3& a, const Vec3& b) {
  return std::atan2(norm(cross(a, b)), dot(a, b)) * 180.0 / kPi;
}
void write3(const Vec3& a, double* out) {
  for (int c = 0; c < 3; ++c) out[c] = a[c];
}

// ---------------------------------------------------------------------------
// Shapes over the unit square, all graphs over (10u, 10v): the plane z = 0,
// a tilted plane, the dome D(u, v) = (10u, 10v, 2 - (2u - 1)^2 -
// (2v - 1)^2), the graph of h(x, y) = 2 - ((x - 5)^2 + (y - 5)^2) / 25, and
// a twisted dome.  Their heights are at most quadratic, so polyharmonic:
// each is the fairest surface that meets its own boundary values and
// cross-derivatives.
// ---------------------------------------------------------------------------

enum Shape { kPlane = 0, kTiltedPlane = 1, kDome = 2, kTwistedDome = 3 };

struct ShapeDerivatives {
  Vec3 S, S_u, S_v, S_uu, S_uv, S_vv;
};

ShapeDerivatives shape_at(int shape, double u, double v) {
  ShapeDerivatives d{};
  d.S = {10 * u, 10 * v, 0};
  d.S_u = {10, 0, 0};
  d.S_v = {0, 10, 0};
  if (shape == kTiltedPlane) {
    d.S[2] = 2 * u + 3 * v;
    d.S_u[2] = 2;
    d.S_v[2] = 3;
  } else if (shape == kDome) {
    d.S[2] = 2 - (2 * u - 1) * (2 * u - 1) - (2 * v - 1) * (2 * v - 1);
    d.S_u[2] = -4 * (2 * u - 1);
    d.S_v[2] = -4 * (2 * v - 1);
    d.S_uu[2] = -8;
    d.S_vv[2] = -8;
  } else if (shape == kTwistedDome) {
    // z = 2 - U^2 - V^2 + U V + 4/3 (U + V), U = 2u - 1, V = 2v - 1: a
    // mixed second derivative, and the rise from each corner along the
    // edges balanced so that the solve stretches u and v alike.
    const double U = 2 * u - 1;
    const double V = 2 * v - 1;
    d.S[2] = 2 - U * U - V * V + U * V + 4.0 / 3 * (U + V);
    d.S_u[2] = 2 * (-2 * U + V + 4.0 / 3);
    d.S_v[2] = 2 * (-2 * V + U + 4.0 / 3);
    d.S_uu[2] = -8;
    d.S_uv[2] = 4;
    d.S_vv[2] = -8;
  }
  return d;
}

Vec3 shape_point(int shape, const Vec2& uv) { return shape_at(shape, uv[0], uv[1]).S; }

// The upward unit normal.
Vec3 shape_normal(int shape, const Vec2& uv) {
  const ShapeDerivatives d = shape_at(shape, uv[0], uv[1]);
  return unit(cross(d.S_u, d.S_v));
}

// ---------------------------------------------------------------------------
// Paths in the unit square, each run over s in [0, 1]: the four edges and
// an arc of radius 0.3 around the centre (a quadratic B-spline over seven
// control points on the circle, three quarters of a turn).
// ---------------------------------------------------------------------------

enum Path { kBottom = 0, kRight = 1, kTop = 2, kLeft = 3, kArc = 4 };
constexpr int kEdges[] = {kBottom, kRight, kTop, kLeft};
const char* const kPathNames[] = {"bottom", "right", "top", "left", "arc"};

const Vec2 kEdgeStart[] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
const Vec2 kEdgeEnd[] = {{1, 0}, {1, 1}, {0, 1}, {0, 1}};

struct ArcCurve {
  static constexpr int kDegree = 2;
  static constexpr int kCount = 7;
  std::vector<double> knots{0, 0.2, 0.4, 0.6, 0.8, 1};
  std::vector<std::int32_t> multiplicities{3, 1, 1, 1, 1, 3};
  std::vector<double> points;  // u, v per control point
  ReferenceBasis basis{knots.data(), multiplicities.data(), 6, kDegree, kCount};

  ArcCurve() {
    for (int k = 0; k < kCount; ++k) {
      points.push_back(0.5 + 0.3 * std::cos(k * kPi / 4));
      points.push_back(0.5 + 0.3 * std::sin(k * kPi / 4));
    }
  }
  // Derivative of the given order at s.
  Vec2 evaluate(double s, int order) const {
    Vec2 uv{0, 0};
    for (int k = 0; k < kCount; ++k) {
      const double N = basis.derivative(k, order, s);
      uv[0] += N * points[2 * k];
      uv[1] += N * points[2 * k + 1];
    }
    return uv;
  }
};
const ArcCurve kArcCurve;

Vec2 path_uv(int path, double s) {
  if (path == kArc) return kArcCurve.evaluate(s, 0);
  const Vec2& a = kEdgeStart[path];
  const Vec2& b = kEdgeEnd[path];
  return {a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1])};
}

// The uv derivative along the path; unit on the edges.
Vec2 path_tangent(int path, double s) {
  if (path == kArc) return kArcCurve.evaluate(s, 1);
  return {kEdgeEnd[path][0] - kEdgeStart[path][0], kEdgeEnd[path][1] - kEdgeStart[path][1]};
}

// The dome's edges as quadratic Bezier targets.
const Vec3 kDomeEdgePoints[4][3] = {{{0, 0, 0}, {5, 0, 2}, {10, 0, 0}},
                                    {{10, 0, 0}, {10, 5, 2}, {10, 10, 0}},
                                    {{10, 10, 0}, {5, 10, 2}, {0, 10, 0}},
                                    {{0, 0, 0}, {0, 5, 2}, {0, 10, 0}}};

// The curvature data of a shape across a path: the unit normal n, the unit
// tangent-plane direction a across the path (tangent x n) and the normal
// curvature k along a: n . (al^2 S_uu + 2 al be S_uv + be^2 S_vv) for
// a = al S_u + be S_v.  On the dome this is
// k = -0.08 (a_x^2 + a_y^2) / sqrt(1 + h_x^2 + h_y^2).
struct AcrossData {
  Vec3 n;
  Vec3 a;
  double k;
};

AcrossData shape_across(int shape, int path, double s) {
  const Vec2 uv = path_uv(path, s);
  const Vec2 tau = path_tangent(path, s);
  const ShapeDerivatives d = shape_at(shape, uv[0], uv[1]);
  AcrossData data;
  data.n = unit(cross(d.S_u, d.S_v));
  data.a = unit(cross(add(scale(tau[0], d.S_u), scale(tau[1], d.S_v)), data.n));
  // Every shape has S_u = (10, 0, .) and S_v = (0, 10, .).
  const double al = data.a[0] / 10;
  const double be = data.a[1] / 10;
  data.k = dot(
      data.n, add(add(scale(al * al, d.S_uu), scale(2 * al * be, d.S_uv)), scale(be * be, d.S_vv)));
  return data;
}

// ---------------------------------------------------------------------------
// Callbacks: ctx_ints holds the path, a variant (a shape, or one of the
// faults below) and the interval [t0, t1] the path is run over; they
// compute from params[0] only and count their calls.
// ---------------------------------------------------------------------------

// Faulty answers on the dome: a normal of length 1e-13, and curvature data
// whose normal is (0, 0, 2).  And the dome seen from below: its normal and
// across direction reversed, so its normal curvature changes sign.
constexpr int kTinyNormal = 10;
constexpr int kLongNormal = 11;
constexpr int kDomeFromBelow = 12;

struct CallLog {
  int position = 0;
  int normal = 0;
  int normal_other_request = 0;
  int normal_outside_samples = 0;  // params[2..5] all 0: asked for one parameter
  int curvature = 0;
  int curvature_other_request = 0;
  std::set<int> shape_requests;  // every request shape_eval was asked
};
CallLog g_calls;

bool outside_samples(const double params[6]) {
  return params[2] == 0 && params[3] == 0 && params[4] == 0 && params[5] == 0;
}

// The path parameter s in [0, 1] of the constraint parameter params[0].
double path_parameter(const std::int32_t* ints, const double params[6]) {
  return (params[0] - ints[2]) / (ints[3] - ints[2]);
}

int shape_of(std::int32_t variant) { return variant >= kTinyNormal ? kDome : variant; }

std::int32_t position_eval(std::int32_t, const std::int32_t* ints, const char*,
                           const double params[6], std::int32_t request, double* out) {
  ++g_calls.position;
  if (request != VK_CST_POSITION) return 0;
  write3(shape_point(shape_of(ints[1]), path_uv(ints[0], path_parameter(ints, params))), out);
  return 1;
}

std::int32_t normal_eval(std::int32_t, const std::int32_t* ints, const char*,
                         const double params[6], std::int32_t request, double* out) {
  ++g_calls.normal;
  if (outside_samples(params)) ++g_calls.normal_outside_samples;
  if (request != VK_CST_NORMAL) {
    ++g_calls.normal_other_request;
    return 0;
  }
  const Vec2 uv = path_uv(ints[0], path_parameter(ints, params));
  Vec3 normal = shape_normal(shape_of(ints[1]), uv);
  if (ints[1] == kTinyNormal) normal = {0, 0, 1e-13};
  if (ints[1] == kDomeFromBelow) normal = scale(-1, normal);
  write3(normal, out);
  return 1;
}

std::int32_t curvature_eval(std::int32_t, const std::int32_t* ints, const char*,
                            const double params[6], std::int32_t request, double* out) {
  ++g_calls.curvature;
  if (request != VK_CST_CURVATURE) {
    ++g_calls.curvature_other_request;
    return 0;
  }
  AcrossData data = shape_across(shape_of(ints[1]), ints[0], path_parameter(ints, params));
  if (ints[1] == kLongNormal) data.n = {0, 0, 2};
  if (ints[1] == kDomeFromBelow) data = {scale(-1, data.n), scale(-1, data.a), -data.k};
  write3(data.n, out);
  out[3] = data.k;
  out[4] = 0;
  write3(data.a, out + 5);
  return 1;
}

// The kernel reads cross-derivative vectors in the units of its stretched
// parameter plane: for these shapes (10 wide in x and y, rising alike from
// the corners along u and v) the solve maps the unit square onto [0, 10]^2.
constexpr double kStretch = 10;

// Every target of the shape along the path for any combination of the bits
// 0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x80, three values each in that order:
// the derivatives across the path are taken along d = (tau_v, -tau_u) / |tau|.
std::int32_t shape_eval(std::int32_t, const std::int32_t* ints, const char*, const double params[6],
                        std::int32_t request, double* out) {
  g_calls.shape_requests.insert(request);
  const int path = ints[0];
  const int shape = shape_of(ints[1]);
  const double s = path_parameter(ints, params);
  const Vec2 uv = path_uv(path, s);
  const Vec2 tau = path_tangent(path, s);
  const double length = std::hypot(tau[0], tau[1]);
  const double d[2] = {tau[1] / length, -tau[0] / length};
  const ShapeDerivatives D = shape_at(shape, uv[0], uv[1]);
  const Vec3 D1 = add(scale(d[0], D.S_u), scale(d[1], D.S_v));
  const Vec3 D2 = add(add(scale(d[0] * d[0], D.S_uu), scale(2 * d[0] * d[1], D.S_uv)),
                      scale(d[1] * d[1], D.S_vv));
  for (const int bit : {VK_CST_POSITION, VK_CST_D1, VK_CST_D1_DIRECTION, VK_CST_NORMAL, VK_CST_D2,
                        VK_CST_D2_DIRECTION, VK_CST_D3}) {
    if ((request & bit) == 0) continue;
    Vec3 value{};
    switch (bit) {
      case VK_CST_POSITION: value = D.S; break;
      case VK_CST_D1: value = scale(1 / kStretch, D1); break;
      case VK_CST_D1_DIRECTION: value = unit(D1); break;
      case VK_CST_NORMAL: value = shape_normal(shape, uv); break;
      case VK_CST_D2: value = scale(1 / (kStretch * kStretch), D2); break;
      case VK_CST_D2_DIRECTION: value = unit(D2); break;
      default: value = {0, 0, 0}; break;  // third derivatives of quadratics
    }
    write3(value, out);
    out += 3;
    request &= ~bit;
  }
  return request == 0 ? 1 : 0;
}

std::int32_t failing_eval(std::int32_t, const std::int32_t*, const char*, const double*,
                          std::int32_t, double*) {
  ++g_calls.position;
  return 0;
}

// The straight target (2 + 6t, 5, 0) of a uv curve across the middle of the
// plane, answered only at the four parameters the domain measurement asks
// for (t0, the thirds, t1).
std::int32_t thirds_only_eval(std::int32_t, const std::int32_t*, const char*,
                              const double params[6], std::int32_t request, double* out) {
  ++g_calls.position;
  const double t = params[0];
  bool known = false;
  for (const double s : {0.0, 1.0 / 3, 2.0 / 3, 1.0}) known = known || std::abs(t - s) <= 1e-9;
  if (request != VK_CST_POSITION || !known) return 0;
  write3({2 + 6 * t, 5, 0}, out);
  return 1;
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// A B-spline curve: Bezier segments by default, knots {t0, t1}.
struct CurveData {
  int degree = 1;
  std::vector<double> knots;
  std::vector<std::int32_t> multiplicities;
  std::vector<double> points;  // dimension values per control point
  int dimension = 2;

  VK_BCURVE_DATA_s record() const {
    VK_BCURVE_DATA_s r{};
    r.degree = degree;
    r.count = static_cast<std::int32_t>(points.size()) / dimension;
    r.distinct_count = static_cast<std::int32_t>(knots.size());
    r.knots = knots.data();
    r.multiplicities = multiplicities.data();
    r.dimension = dimension;
    r.control_points = points.data();
    return r;
  }
};

CurveData bezier(double t0, double t1, int dimension, std::vector<double> points) {
  CurveData c;
  c.dimension = dimension;
  c.degree = static_cast<int>(points.size()) / dimension - 1;
  c.knots = {t0, t1};
  c.multiplicities = {c.degree + 1, c.degree + 1};
  c.points = std::move(points);
  return c;
}

// Slot of a flag bit among the record's nine terms.
int term_slot(int bit) {
  int slot = 0;
  while ((1 << slot) != bit) ++slot;
  return slot;
}

// A curve constraint under construction; record() points into it, so it is
// valid until the builder changes or goes.
struct CurveConstraint {
  struct Term {
    double weight = 1.0;
    int source = 0;
    CurveData curve;
    VK_EXTERNAL_EVAL_FN fn = nullptr;
    std::array<std::int32_t, 4> ints{};
    std::array<char, 4> bytes{};
  };

  CurveData uv;
  double t0 = 0.0;
  double t1 = 1.0;
  int flags = VK_CST_POSITION | VK_CST_TANGENT;
  std::array<Term, 9> terms{};
  int global_mask = 0;
  Term global;  // the shared callback

  CurveConstraint& uv_segment(const Vec2& a, const Vec2& b) {
    uv = bezier(t0, t1, 2, {a[0], a[1], b[0], b[1]});
    return *this;
  }
  CurveConstraint& target_curve(int bit, std::vector<double> points3) {
    Term& term = terms[term_slot(bit)];
    term.source = VK_TERM_SOURCE_CURVE;
    term.curve = bezier(t0, t1, 3, std::move(points3));
    flags |= bit;
    return *this;
  }
  CurveConstraint& callback(int bit, VK_EXTERNAL_EVAL_FN fn, int path, int variant = 0) {
    Term& term = terms[term_slot(bit)];
    term.source = VK_TERM_SOURCE_CALLBACK;
    term.fn = fn;
    term.ints = {path, variant, static_cast<std::int32_t>(t0), static_cast<std::int32_t>(t1)};
    flags |= bit;
    return *this;
  }

  // The shared callback shape_eval serves the bits of mask, whose terms
  // take source 1.
  CurveConstraint& shared(int mask, int path, int variant) {
    global_mask = mask;
    global.fn = shape_eval;
    global.ints = {path, variant, static_cast<std::int32_t>(t0), static_cast<std::int32_t>(t1)};
    for (int slot = 0; slot < 9; ++slot) {
      if ((mask & (1 << slot)) == 0) continue;
      terms[slot] = Term{};
      terms[slot].source = VK_TERM_SOURCE_GLOBAL;
    }
    flags |= mask;
    return *this;
  }

  const VK_CURVE_CST_DATA_s* record() && = delete;
  const VK_CURVE_CST_DATA_s* record() & {
    uv_record_ = uv.record();
    data_ = VK_CURVE_CST_DATA_s{};
    data_.uv_curve = &uv_record_;
    data_.t0 = t0;
    data_.t1 = t1;
    data_.flags = flags;
    data_.global_mask = global_mask;
    global_eval_ = VK_EXTERNAL_EVAL_s{4, global.ints.data(), global.bytes.data(), global.fn};
    data_.global_eval = global_mask != 0 ? &global_eval_ : nullptr;
    for (int slot = 0; slot < 9; ++slot) {
      if ((flags & (1 << slot)) == 0) continue;
      const Term& term = terms[slot];
      curve_records_[slot] = term.curve.record();
      evals_[slot] = VK_EXTERNAL_EVAL_s{4, term.ints.data(), term.bytes.data(), term.fn};
      term_records_[slot] = VK_CURVE_CST_TERM_s{};
      term_records_[slot].weight = term.weight;
      term_records_[slot].source = term.source;
      term_records_[slot].curve =
          term.source == VK_TERM_SOURCE_CURVE ? &curve_records_[slot] : nullptr;
      term_records_[slot].eval = term.source == VK_TERM_SOURCE_CALLBACK ? &evals_[slot] : nullptr;
      data_.terms[slot] = &term_records_[slot];
    }
    return &data_;
  }

 private:
  VK_BCURVE_DATA_s uv_record_{};
  std::array<VK_BCURVE_DATA_s, 9> curve_records_{};
  std::array<VK_EXTERNAL_EVAL_s, 9> evals_{};
  std::array<VK_CURVE_CST_TERM_s, 9> term_records_{};
  VK_EXTERNAL_EVAL_s global_eval_{};
  VK_CURVE_CST_DATA_s data_{};
};

// Where the paths lie in the caller's parameters: the constraint interval
// and the surface's u range [0, u_max] (v runs over [0, 1]).
struct Layout {
  int t0 = 0;
  int t1 = 1;
  double u_max = 1.0;
};

// A path as the uv curve of a constraint: the edges as segments of degree 1,
// the arc as its B-spline, over [t0, t1].
CurveConstraint path_curve(int path, const Layout& layout = {}) {
  CurveConstraint c;
  c.t0 = layout.t0;
  c.t1 = layout.t1;
  if (path == kArc) {
    c.uv.degree = ArcCurve::kDegree;
    for (const double k : kArcCurve.knots) c.uv.knots.push_back(c.t0 + k * (c.t1 - c.t0));
    c.uv.multiplicities = kArcCurve.multiplicities;
    c.uv.points = kArcCurve.points;
    for (std::size_t k = 0; k < c.uv.points.size(); k += 2) c.uv.points[k] *= layout.u_max;
    return c;
  }
  const Vec2& a = kEdgeStart[path];
  const Vec2& b = kEdgeEnd[path];
  c.uv_segment({layout.u_max * a[0], a[1]}, {layout.u_max * b[0], b[1]});
  return c;
}

enum class Source { kCurve, kCallback };

// Position only (0x201): on the edges of the planes and the dome from Bezier
// curves that are exact for the shape (degree 1 on the planes, the dome's
// table), elsewhere and on request from the position callback.
CurveConstraint g0(int path, int shape, Source source = Source::kCurve, const Layout& layout = {}) {
  CurveConstraint c = path_curve(path, layout);
  if (source == Source::kCallback || path == kArc || shape == kTwistedDome)
    return c.callback(VK_CST_POSITION, position_eval, path, shape);
  std::vector<double> points;
  if (shape == kDome) {
    for (const Vec3& p : kDomeEdgePoints[path]) points.insert(points.end(), p.begin(), p.end());
  } else {
    for (const Vec2& uv : {kEdgeStart[path], kEdgeEnd[path]}) {
      const Vec3 p = shape_point(shape, uv);
      points.insert(points.end(), p.begin(), p.end());
    }
  }
  return c.target_curve(VK_CST_POSITION, points);
}

// Tangency added (0x209), the normal from the callback of the variant.
CurveConstraint g1(int path, int shape, int normal_variant, const Layout& layout = {}) {
  return g0(path, shape, Source::kCurve, layout)
      .callback(VK_CST_NORMAL, normal_eval, path, normal_variant);
}
CurveConstraint g1(int path, int shape) { return g1(path, shape, shape); }

// Curvature added (0x249).
CurveConstraint g2(int path, int shape, int curvature_variant, const Layout& layout = {}) {
  return g1(path, shape, shape, layout)
      .callback(VK_CST_CURVATURE, curvature_eval, path, curvature_variant);
}
CurveConstraint g2(int path, int shape) { return g2(path, shape, shape); }

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

// Bicubic with uniform interior knots, over [0, u_end] x [0, 1].  The 8 x 8
// case has the knots 0, 0.2, ..., 1 with multiplicities 4, 1, 1, 1, 1, 4.
Definition uniform_bicubic(int u_count, int v_count, double u_end = 1.0) {
  return {uniform_block(3, u_count, u_end), uniform_block(3, v_count)};
}

// A solved surface read back through VK_get_bsurf and evaluated here.
class SolvedSurface {
 public:
  explicit SolvedSurface(const VK_BSURF_DATA_s& out)
      : u_(out.u_knots, out.u_multiplicities, out.u_distinct_count, out.u_degree, out.u_count),
        v_(out.v_knots, out.v_multiplicities, out.v_distinct_count, out.v_degree, out.v_count),
        points_(out.control_points, out.control_points + 3 * out.u_count * out.v_count) {}

  // S and its partial derivatives up to the second order.
  ShapeDerivatives evaluate(const Vec2& uv) const {
    ShapeDerivatives d{};
    Vec3* targets[3][3] = {
        {&d.S, &d.S_v, &d.S_vv}, {&d.S_u, &d.S_uv, nullptr}, {&d.S_uu, nullptr, nullptr}};
    for (int i = 0; i < u_.count(); ++i) {
      double N[3];
      for (int a = 0; a < 3; ++a) N[a] = u_.derivative(i, a, uv[0]);
      if (N[0] == 0 && N[1] == 0 && N[2] == 0) continue;
      for (int j = 0; j < v_.count(); ++j) {
        double M[3];
        for (int b = 0; b < 3; ++b) M[b] = v_.derivative(j, b, uv[1]);
        const double* P = &points_[3 * (i * v_.count() + j)];
        for (int a = 0; a < 3; ++a)
          for (int b = 0; a + b < 3; ++b)
            for (int c = 0; c < 3; ++c) (*targets[a][b])[c] += N[a] * M[b] * P[c];
      }
    }
    return d;
  }

  Vec3 point(const Vec2& uv) const { return evaluate(uv).S; }
  Vec3 normal(const Vec2& uv) const {
    const ShapeDerivatives d = evaluate(uv);
    return unit(cross(d.S_u, d.S_v));
  }

 private:
  ReferenceBasis u_, v_;
  std::vector<double> points_;
};

// ---------------------------------------------------------------------------
// Measures along the paths, at s = k / 20
// ---------------------------------------------------------------------------

// Largest distance from the shape.
double position_error(const SolvedSurface& surface, int shape, const std::vector<int>& paths) {
  double worst = 0.0;
  for (const int path : paths) {
    for (int k = 0; k <= kEdgeSteps; ++k) {
      const Vec2 uv = path_uv(path, static_cast<double>(k) / kEdgeSteps);
      worst = std::max(worst, norm(sub(surface.point(uv), shape_point(shape, uv))));
    }
  }
  return worst;
}

// Largest angle in degrees between the surface normal and the shape's, the
// ends of the paths (the corners) included.
double normal_angle(const SolvedSurface& surface, int shape, const std::vector<int>& paths) {
  double worst = 0.0;
  for (const int path : paths) {
    for (int k = 0; k <= kEdgeSteps; ++k) {
      const Vec2 uv = path_uv(path, static_cast<double>(k) / kEdgeSteps);
      worst = std::max(worst, angle_degrees(surface.normal(uv), shape_normal(shape, uv)));
    }
  }
  return worst;
}

// Largest difference between the normal curvature across the paths
// (VK_Calc_perpendicular_curvature with d the path's uv tangent) and the
// shape's, at s = 0.05 ... 0.95.
double curvature_error(const SolvedSurface& surface, int shape, const std::vector<int>& paths) {
  double worst = 0.0;
  for (const int path : paths) {
    for (int k = 1; k < kEdgeSteps; ++k) {
      const double s = static_cast<double>(k) / kEdgeSteps;
      const Vec2 tau = path_tangent(path, s);
      const double length = std::hypot(tau[0], tau[1]);
      const double d[2] = {tau[0] / length, tau[1] / length};
      const ShapeDerivatives D = surface.evaluate(path_uv(path, s));
      double normal[3], across[3], curvature = 0.0;
      EXPECT_EQ(VK_STATUS_OK, VK_Calc_perpendicular_curvature(
                                  d, D.S_u.data(), D.S_v.data(), D.S_uu.data(), D.S_uv.data(),
                                  D.S_vv.data(), normal, &curvature, across))
          << kPathNames[path] << " s = " << s;
      worst = std::max(worst, std::abs(curvature - shape_across(shape, path, s).k));
    }
  }
  return worst;
}

const std::vector<int> kEdgePaths{kBottom, kRight, kTop, kLeft};

// The four edges on the plane z = 0.
CurveConstraint plane_edge(int edge) { return g0(edge, kPlane); }

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

int create_surface(const Definition& def) {
  const VK_BSURF_DATA_s record = def.record();
  int id = 0;
  EXPECT_EQ(VK_STATUS_OK, VK_create_vsurf(&record, nullptr, &id));
  return id;
}

int add_curve(int surface, CurveConstraint& curve) {
  int id = kUntouchedId;
  EXPECT_EQ(VK_STATUS_OK, VK_add_curve_cst(surface, curve.record(), &id));
  return id;
}

std::vector<int> add_curves(int surface, std::vector<CurveConstraint>& curves) {
  std::vector<int> ids;
  for (CurveConstraint& c : curves) ids.push_back(add_curve(surface, c));
  return ids;
}

template <typename Make>
std::vector<CurveConstraint> four_edges(Make make) {
  std::vector<CurveConstraint> curves;
  for (const int edge : kEdges) curves.push_back(make(edge));
  return curves;
}

// A surface over uniform_bicubic(u_count, v_count, u_end) holding the four
// edges make(edge).
template <typename Make>
int four_edge_surface(int u_count, int v_count, Make make, double u_end = 1.0) {
  const Definition def = uniform_bicubic(u_count, v_count, u_end);
  const int surface = create_surface(def);
  std::vector<CurveConstraint> edges = four_edges(make);
  add_curves(surface, edges);
  return surface;
}

SolvedSurface solved(int surface) {
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  return SolvedSurface(out);
}

// The solved control net, x, y, z per point.
std::vector<double> solved_net(int surface) {
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  if (out.control_points == nullptr) return {};
  return {out.control_points, out.control_points + 3 * out.u_count * out.v_count};
}

void expect_same_net(const std::vector<double>& expected, const std::vector<double>& net,
                     double tolerance) {
  ASSERT_EQ(expected.size(), net.size());
  for (std::size_t k = 0; k < net.size(); ++k)
    EXPECT_NEAR(expected[k], net[k], tolerance) << "point " << k / 3 << "[" << k % 3 << "]";
}

// A plane lies in the spline space and has no fairness energy: its B-spline
// coefficients are its values at the Greville abscissae.
void expect_net_on_plane(int surface, int shape) {
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  const ReferenceBasis u(out.u_knots, out.u_multiplicities, out.u_distinct_count, out.u_degree,
                         out.u_count);
  const ReferenceBasis v(out.v_knots, out.v_multiplicities, out.v_distinct_count, out.v_degree,
                         out.v_count);
  for (int i = 0; i < out.u_count; ++i) {
    for (int j = 0; j < out.v_count; ++j) {
      const Vec2 greville{u.greville(i), v.greville(j)};
      const Vec3 expected = shape_point(shape, greville);
      const double* p = out.control_points + 3 * (i * out.v_count + j);
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], p[c], kNetTol) << "point (" << i << ", " << j << ")[" << c << "]";
    }
  }
}

// The 8 x 8 net on the plane z = 0, at the Greville abscissae
// 0, 1/15, 0.2, 0.4, 0.6, 0.8, 14/15, 1, with z exactly 0 up to rounding.
void expect_plane_net(int surface) {
  const double xi[] = {0, 1.0 / 15, 0.2, 0.4, 0.6, 0.8, 14.0 / 15, 1};
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  ASSERT_EQ(8, out.u_count);
  ASSERT_EQ(8, out.v_count);
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 8; ++j) {
      const double* p = out.control_points + 3 * (i * 8 + j);
      EXPECT_NEAR(10 * xi[i], p[0], kNetTol) << "point (" << i << ", " << j << ")";
      EXPECT_NEAR(10 * xi[j], p[1], kNetTol) << "point (" << i << ", " << j << ")";
      EXPECT_LE(std::abs(p[2]), 1e-12) << "point (" << i << ", " << j << ")";
    }
  }
}

class KernelStarted : public ::testing::Test {
 protected:
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_STATUS_OK, VK_initialize_kernel());
    g_calls = CallLog{};
  }
  void TearDown() override { VK_terminate_kernel(); }
};

// ---------------------------------------------------------------------------
// Solutions
// ---------------------------------------------------------------------------

// The three ways conditions across the edges reach the solve: tangency
// (G1) on 8 x 8 in the coupled system, on 19 x 19 through the pre-pass,
// and curvature (G2) through the pre-pass on any plain surface.
struct Condition {
  const char* name;
  int count;  // control points each way
  bool curvature;
};
const Condition kConditions[] = {
    {"G1 on 8 x 8, coupled", 8, false},
    {"G1 on 19 x 19, pre-pass", 19, false},
    {"G2 on 8 x 8, pre-pass", 8, true},
};

class CurveConstraintSolution : public KernelStarted {};

TEST_F(CurveConstraintSolution, PlaneIsReproducedFromItsEdges) {
  const int surface = four_edge_surface(8, 8, [](int edge) { return g0(edge, kPlane); });
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));

  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
  const KnotBlock expected = uniform_block(3, 8);
  const double* knots[2] = {out.u_knots, out.v_knots};
  const int32_t* multiplicities[2] = {out.u_multiplicities, out.v_multiplicities};
  const int distinct[2] = {out.u_distinct_count, out.v_distinct_count};
  for (int d = 0; d < 2; ++d) {
    ASSERT_EQ(static_cast<int>(expected.knots.size()), distinct[d]);
    for (int k = 0; k < distinct[d]; ++k) {
      EXPECT_NEAR(expected.knots[k], knots[d][k], kScaledTol) << "direction " << d;
      EXPECT_EQ(expected.multiplicities[k], multiplicities[d][k]) << "direction " << d;
    }
  }
  expect_plane_net(surface);
}

// A tilted plane meets every condition exactly with no fairness energy, so
// its net comes back whichever system the conditions go through: the
// coupled normal rows, or the segments' cross-derivative targets of the
// pre-pass (first derivatives alone, or with the second).
TEST_F(CurveConstraintSolution, TiltedPlaneIsReproducedThroughEverySystem) {
  std::vector<Condition> cases(std::begin(kConditions), std::end(kConditions));
  cases.push_back({"G2 on 19 x 19, pre-pass", 19, true});
  for (const Condition& c : cases) {
    SCOPED_TRACE(c.name);
    const int surface = four_edge_surface(c.count, c.count, [&c](int edge) {
      return c.curvature ? g2(edge, kTiltedPlane) : g1(edge, kTiltedPlane);
    });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    expect_net_on_plane(surface, kTiltedPlane);
  }
}

// Position alone: the surface meets the edges but sags between them, the
// dome's top (2) being out of reach of the fairest surface.  Both sources
// describe the same curves at the same samples.
TEST_F(CurveConstraintSolution, DomeEdgesAreMetInPosition) {
  const Source sources[] = {Source::kCurve, Source::kCallback};
  std::vector<double> nets[2];
  for (const Source source : sources) {
    SCOPED_TRACE(source == Source::kCurve ? "B-spline targets" : "position callback");
    const int surface =
        four_edge_surface(8, 8, [source](int edge) { return g0(edge, kDome, source); });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const SolvedSurface s = solved(surface);
    EXPECT_LE(position_error(s, kDome, kEdgePaths), 1e-4);
    const double top = s.point({0.5, 0.5})[2];
    EXPECT_GE(top, 1.3);
    EXPECT_LE(top, 1.6);
    nets[source == Source::kCallback] = solved_net(surface);
  }
  EXPECT_GT(g_calls.position, 0);
  expect_same_net(nets[0], nets[1], kSameNetTol);
}

// How often the dome's edges ask for their normals.  Each edge has the
// length L = 10.26 of the dome's edge; the size is S = 0.97 |(10, 10, 8/9)|
// = 13.74 (the box of the curves' points at t0, the thirds and t1) and the
// curve weight scale w = sqrt(1 / 1.08).  The node budget 51 w L / (0.85 S)
// = 43.1 makes m = trunc(43.1 + 0.5 + 3.2 w) = 46 samples per edge (twelve
// intervals of 7, 4, 3 x 8, 4, 7 nodes), each asked once: targets do not
// depend on the definition, so neither the pre-pass's switch of definition
// nor the main solve asks again.  The enforcement of an edge has
// trunc(L / (0.2465 S) + 0.5) = 3 segments of
// trunc(55 w (L / 3) / (0.85 S) + 1.5) = 16 Gauss nodes, each asked once.
constexpr int kDomeSampleCalls = 4 * 46;
constexpr int kDomeSegmentCalls = 4 * 3 * 16;

// Tangency along the four edges lifts the surface to the dome.  Below 350
// control points the normal terms go into one coupled system and the
// callbacks are asked only at the samples; from 350 a coarse solve first
// turns them into cross-derivative targets of segments, whose fills ask the
// normal at single parameters (params[2..5] all 0).
TEST_F(CurveConstraintSolution, DomeEdgesAreMetInTangency) {
  struct Case {
    const char* name;
    int u_count;
    int v_count;
    bool prepass;
  };
  const Case cases[] = {
      {"8 x 8, coupled", 8, 8, false},
      {"19 x 19, pre-pass", 19, 19, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls = CallLog{};
    const int surface =
        four_edge_surface(c.u_count, c.v_count, [](int edge) { return g1(edge, kDome); });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));

    const SolvedSurface s = solved(surface);
    EXPECT_LE(position_error(s, kDome, kEdgePaths), 1e-4);
    EXPECT_LE(normal_angle(s, kDome, kEdgePaths), 0.05);
    const double top = s.point({0.5, 0.5})[2];
    EXPECT_GE(top, 1.9);
    EXPECT_LE(top, 2.0);

    EXPECT_EQ(0, g_calls.normal_other_request);
    EXPECT_EQ(kDomeSampleCalls, g_calls.normal - g_calls.normal_outside_samples);
    EXPECT_EQ(c.prepass ? kDomeSegmentCalls : 0, g_calls.normal_outside_samples);
  }
}

TEST_F(CurveConstraintSolution, PrepassStartsAt350ControlPoints) {
  struct Case {
    int u_count;
    int v_count;
    bool prepass;
  };
  const Case cases[] = {{14, 25, true}, {12, 29, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.u_count << " x " << c.v_count);
    g_calls = CallLog{};
    const int surface =
        four_edge_surface(c.u_count, c.v_count, [](int edge) { return g1(edge, kDome); });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    EXPECT_EQ(kDomeSampleCalls, g_calls.normal - g_calls.normal_outside_samples);
    EXPECT_EQ(c.prepass ? kDomeSegmentCalls : 0, g_calls.normal_outside_samples);
  }
}

// The pre-pass is for surfaces whose only coupled conditions are curves'
// normals: a point constraint that couples coordinates keeps the whole
// solve coupled, one that does not changes nothing.
TEST_F(CurveConstraintSolution, CouplingPointConstraintKeepsTheCurvesCoupled) {
  struct Case {
    const char* name;
    bool point_normal;
    bool prepass;
  };
  const Case cases[] = {{"position at the top", false, true},
                        {"position and normal at the top", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_calls = CallLog{};
    const int surface = four_edge_surface(19, 19, [](int edge) { return g1(edge, kDome); });
    PointConstraint top{0.5, 0.5};
    top.term(VK_CST_POSITION, {5, 5, 2});
    if (c.point_normal) top.term(VK_CST_NORMAL, {0, 0, 1});
    const VK_PT_CST_DATA_s record = top.record();
    int id = 0;
    ASSERT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface, &record, &id));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const SolvedSurface s = solved(surface);
    EXPECT_LE(position_error(s, kDome, kEdgePaths), 1e-4);
    EXPECT_LE(normal_angle(s, kDome, kEdgePaths), 0.05);
    EXPECT_NEAR(2.0, s.point({0.5, 0.5})[2], 1e-4);
    EXPECT_EQ(kDomeSampleCalls, g_calls.normal - g_calls.normal_outside_samples);
    EXPECT_EQ(c.prepass ? kDomeSegmentCalls : 0, g_calls.normal_outside_samples);
  }
}

// A plain surface floors the weights of curve normals, in the coupled rows
// and in the enforcement alike: from 0.0075 up to 0.035 a weight counts as
// 0.035; below 0.0075 it is scaled by 0.035 / 0.0075, so it stays below.
TEST_F(CurveConstraintSolution, NormalWeightsAreFlooredOnPlainSurfaces) {
  struct Case {
    const char* name;
    double weights[2];
    bool same;
  };
  const Case cases[] = {
      {"0.0075 counts as 0.035", {0.0075, 0.035}, true},
      {"0.02 counts as 0.035", {0.02, 0.035}, true},
      {"0.005 counts less", {0.005, 0.035}, false},
      {"0.5 counts more", {0.5, 0.035}, false},
  };
  for (const int count : {8, 19}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << count << " x " << count << ": " << c.name);
      std::vector<double> nets[2];
      for (int k = 0; k < 2; ++k) {
        const int surface = four_edge_surface(count, count, [&c, k](int edge) {
          CurveConstraint curve = g1(edge, kDome);
          curve.terms[term_slot(VK_CST_NORMAL)].weight = c.weights[k];
          return curve;
        });
        ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
        nets[k] = solved_net(surface);
      }
      double difference = 0;
      for (std::size_t i = 0; i < nets[0].size(); ++i)
        difference = std::max(difference, std::abs(nets[0][i] - nets[1][i]));
      if (c.same)
        EXPECT_LE(difference, kSameNetTol);
      else
        EXPECT_GT(difference, 1e-6);
    }
  }
}

// With curvature the pre-pass runs on any plain surface; the segments then
// prescribe the second cross-derivative as well, and their fills ask for
// the curvature data instead of the normal.
TEST_F(CurveConstraintSolution, DomeEdgesAreMetInCurvature) {
  double errors[2] = {0.0, 0.0};
  for (const int curvature : {0, 1}) {
    SCOPED_TRACE(curvature ? "0x249" : "0x209");
    g_calls = CallLog{};
    const int surface = four_edge_surface(
        8, 8, [curvature](int edge) { return curvature ? g2(edge, kDome) : g1(edge, kDome); });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    errors[curvature] = curvature_error(solved(surface), kDome, kEdgePaths);
    EXPECT_EQ(curvature == 1 ? kDomeSegmentCalls : 0, g_calls.curvature);
    EXPECT_EQ(0, g_calls.curvature_other_request);
    EXPECT_EQ(kDomeSampleCalls, g_calls.normal);
    EXPECT_EQ(0, g_calls.normal_outside_samples);
  }
  EXPECT_LE(errors[1], 3e-3);
  EXPECT_LT(errors[1], errors[0]);
}

// An interior curve that turns through three quarters of a circle and
// crosses many knot spans, in position and tangency, with the dome's edges
// in tangency: met along its whole length, coupled and through the
// pre-pass.
TEST_F(CurveConstraintSolution, InteriorArcIsMetInTangency) {
  for (const int count : {8, 19}) {
    SCOPED_TRACE(testing::Message() << count << " x " << count);
    const Definition def = uniform_bicubic(count, count);
    const int surface = create_surface(def);
    std::vector<CurveConstraint> curves = four_edges([](int edge) { return g1(edge, kDome); });
    curves.push_back(g1(kArc, kDome));
    add_curves(surface, curves);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const SolvedSurface s = solved(surface);
    const std::vector<int> all{kBottom, kRight, kTop, kLeft, kArc};
    EXPECT_LE(position_error(s, kDome, all), 1e-4);
    EXPECT_LE(normal_angle(s, kDome, all), 0.05);
  }
}

// One shared callback may serve several terms: at the samples it is asked
// once for all its bits, by the length and the domain measurement for the
// position alone, by the segment fills for the normal alone.  Its targets
// are those of the terms' own callbacks and curves, so is the net.
TEST_F(CurveConstraintSolution, SharedCallbackServesLikeOwnOnes) {
  struct Case {
    const char* name;
    int count;
    int mask;
    std::set<int> requests;
  };
  const Case cases[] = {
      {"8 x 8, normal shared", 8, VK_CST_NORMAL, {VK_CST_NORMAL}},
      {"8 x 8, position and normal shared",
       8,
       VK_CST_POSITION | VK_CST_NORMAL,
       {VK_CST_POSITION, VK_CST_POSITION | VK_CST_NORMAL}},
      {"19 x 19, normal shared", 19, VK_CST_NORMAL, {VK_CST_NORMAL}},
      {"19 x 19, position and normal shared",
       19,
       VK_CST_POSITION | VK_CST_NORMAL,
       {VK_CST_POSITION, VK_CST_NORMAL, VK_CST_POSITION | VK_CST_NORMAL}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int reference =
        four_edge_surface(c.count, c.count, [](int edge) { return g1(edge, kDome); });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(reference));

    g_calls = CallLog{};
    const int surface = four_edge_surface(c.count, c.count, [&c](int edge) {
      CurveConstraint curve = g0(edge, kDome);
      return curve.shared(c.mask, edge, kDome);
    });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    EXPECT_EQ(c.requests, g_calls.shape_requests);
    expect_same_net(solved_net(reference), solved_net(surface), kSameNetTol);
  }
}

// The cross-derivative conditions along the edges, as vectors (value rows)
// or directions (coupled rows), each of which the dome meets.  The
// directions make the surface tangent to the dome along the edges.  The
// vectors clamp it: the dome's height is quadratic, so polyharmonic, and
// with its values and cross-derivatives on the whole boundary it is the
// fairest surface itself.
TEST_F(CurveConstraintSolution, DomeEdgesAreMetByCrossDerivatives) {
  struct Case {
    const char* name;
    int bits;
    bool clamped;
  };
  const Case cases[] = {
      {"first derivative", VK_CST_D1, true},
      {"its direction", VK_CST_D1_DIRECTION, false},
      {"first and second derivatives", VK_CST_D1 | VK_CST_D2, true},
      {"their directions", VK_CST_D1_DIRECTION | VK_CST_D2_DIRECTION, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int surface = four_edge_surface(8, 8, [&c](int edge) {
      CurveConstraint curve = g0(edge, kDome);
      for (const int bit : {VK_CST_D1, VK_CST_D1_DIRECTION, VK_CST_D2, VK_CST_D2_DIRECTION})
        if (c.bits & bit) curve.callback(bit, shape_eval, edge, kDome);
      return curve;
    });
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const SolvedSurface s = solved(surface);
    EXPECT_LE(position_error(s, kDome, kEdgePaths), 1e-4);
    EXPECT_LE(normal_angle(s, kDome, kEdgePaths), 0.05);
    if (!c.clamped) continue;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const Vec2 uv{0.1 * i, 0.1 * j};
        EXPECT_LE(norm(sub(s.point(uv), shape_point(kDome, uv))), 1e-6)
            << "at (" << uv[0] << ", " << uv[1] << ")";
      }
    }
  }
}

// The twisted dome clamped along its edges by values and cross-derivatives
// is again the fairest surface; an arc across it with any further
// condition the twisted dome meets leaves it so.  Along the arc the
// direction across changes all the time, and the twist gives its second
// derivative a mixed part: the row of every order differentiates along the
// arc's own direction.
TEST_F(CurveConstraintSolution, TwistedDomeIsReproducedThroughAnArc) {
  struct Case {
    const char* name;
    int count;
    int arc_bits;  // besides the position
  };
  const Case cases[] = {
      {"edges alone", 8, 0},
      {"first derivative", 8, VK_CST_D1},
      {"its direction", 8, VK_CST_D1_DIRECTION},
      {"normal, coupled", 8, VK_CST_NORMAL},
      {"normal, pre-pass", 19, VK_CST_NORMAL},
      {"normal and curvature, pre-pass", 8, VK_CST_NORMAL | VK_CST_CURVATURE},
      {"second derivative", 8, VK_CST_D2},
      {"its direction", 8, VK_CST_D2_DIRECTION},
      {"third derivative", 8, VK_CST_D3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Definition def = uniform_bicubic(c.count, c.count);
    const int surface = create_surface(def);
    std::vector<CurveConstraint> curves = four_edges([](int edge) {
      return g0(edge, kTwistedDome).callback(VK_CST_D1, shape_eval, edge, kTwistedDome);
    });
    CurveConstraint arc = g0(kArc, kTwistedDome);
    for (const int bit :
         {VK_CST_D1, VK_CST_D1_DIRECTION, VK_CST_D2, VK_CST_D2_DIRECTION, VK_CST_D3})
      if (c.arc_bits & bit) arc.callback(bit, shape_eval, kArc, kTwistedDome);
    if (c.arc_bits & VK_CST_NORMAL) arc.callback(VK_CST_NORMAL, normal_eval, kArc, kTwistedDome);
    if (c.arc_bits & VK_CST_CURVATURE)
      arc.callback(VK_CST_CURVATURE, curvature_eval, kArc, kTwistedDome);
    curves.push_back(arc);
    add_curves(surface, curves);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const SolvedSurface s = solved(surface);
    double worst = 0;
    for (int i = 0; i <= 10; ++i) {
      for (int j = 0; j <= 10; ++j) {
        const Vec2 uv{0.1 * i, 0.1 * j};
        worst = std::max(worst, norm(sub(s.point(uv), shape_point(kTwistedDome, uv))));
      }
    }
    EXPECT_LE(worst, 1e-6);
  }
}

// Tangency and curvature do not depend on which side the caller looks
// from: the dome's normals, across directions and curvatures seen from
// below give the same surface.
TEST_F(CurveConstraintSolution, DomeSeenFromBelowGivesTheSameSurface) {
  for (const Condition& c : kConditions) {
    SCOPED_TRACE(c.name);
    std::vector<double> nets[2];
    for (const int variant : {static_cast<int>(kDome), kDomeFromBelow}) {
      const int surface = four_edge_surface(c.count, c.count, [&c, variant](int edge) {
        CurveConstraint curve = g0(edge, kDome).callback(VK_CST_NORMAL, normal_eval, edge, variant);
        if (c.curvature) curve.callback(VK_CST_CURVATURE, curvature_eval, edge, variant);
        return curve;
      });
      ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
      nets[variant == kDomeFromBelow] = solved_net(surface);
    }
    expect_same_net(nets[0], nets[1], kSameNetTol);
  }
}

// The solve measures the parameter plane and the curves' intervals and
// works in normalised units: a surface over [0, 2] x [0, 1], or edges run
// over [2, 5], give the net of the unit layout, coupled, through the
// pre-pass and with curvature alike.
TEST_F(CurveConstraintSolution, ParameterScalesLeaveTheDomeUnchanged) {
  struct Scaling {
    const char* name;
    Layout layout;
  };
  const Scaling scalings[] = {{"edges over [2, 5]", {2, 5, 1.0}},
                              {"surface over [0, 2] x [0, 1]", {0, 1, 2.0}}};
  for (const Condition& c : kConditions) {
    SCOPED_TRACE(c.name);
    auto solve = [&c](const Layout& layout) {
      const int surface = four_edge_surface(
          c.count, c.count,
          [&c, &layout](int edge) {
            return c.curvature ? g2(edge, kDome, kDome, layout) : g1(edge, kDome, kDome, layout);
          },
          layout.u_max);
      EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
      return solved_net(surface);
    };
    const std::vector<double> reference = solve(Layout{});
    for (const Scaling& scaling : scalings) {
      SCOPED_TRACE(scaling.name);
      expect_same_net(reference, solve(scaling.layout), kSameNetTol);
    }
  }
}

// A solve depends only on what the surface holds now: the samples and
// target caches of an earlier solve (another definition, other curves,
// other records) leave nothing behind.
TEST_F(CurveConstraintSolution, EarlierSolvesLeaveNothingBehind) {
  const Definition def8 = uniform_bicubic(8, 8);
  const Definition def19 = uniform_bicubic(19, 19);
  auto dome_edges = [] { return four_edges([](int edge) { return g1(edge, kDome); }); };
  auto fresh = [](const Definition& def, std::vector<CurveConstraint> curves) {
    const int surface = create_surface(def);
    add_curves(surface, curves);
    EXPECT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    return solved_net(surface);
  };
  std::vector<CurveConstraint> with_arc = dome_edges();
  with_arc.push_back(g1(kArc, kDome));

  {
    SCOPED_TRACE("the plane's edges modified into the dome's");
    const int surface = create_surface(def8);
    std::vector<CurveConstraint> edges = four_edges(plane_edge);
    const std::vector<int> ids = add_curves(surface, edges);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    std::vector<CurveConstraint> dome = dome_edges();
    for (const int edge : kEdges)
      ASSERT_EQ(VK_STATUS_OK, VK_modify_curve_cst(ids[edge], dome[edge].record()));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    expect_same_net(fresh(def8, dome_edges()), solved_net(surface), kSameNetTol);
  }
  {
    SCOPED_TRACE("8 x 8 reset to 19 x 19");
    const int surface = create_surface(def8);
    std::vector<CurveConstraint> edges = dome_edges();
    add_curves(surface, edges);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const VK_BSURF_DATA_s record = def19.record();
    ASSERT_EQ(VK_STATUS_OK, VK_reset_bsurf(surface, &record));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    expect_same_net(fresh(def19, dome_edges()), solved_net(surface), kSameNetTol);
  }
  {
    SCOPED_TRACE("the arc added, then removed");
    const int surface = create_surface(def19);
    std::vector<CurveConstraint> edges = dome_edges();
    add_curves(surface, edges);
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    const std::vector<double> without_arc = solved_net(surface);
    const int arc = add_curve(surface, with_arc.back());
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    expect_same_net(fresh(def19, with_arc), solved_net(surface), kSameNetTol);
    ASSERT_EQ(VK_STATUS_OK, VK_remove_constraint(arc));
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    expect_same_net(without_arc, solved_net(surface), kSameNetTol);
  }
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

class CurveConstraintFailure : public KernelStarted {};

// A uv curve shrunk to a point cannot be assembled; the failed solve is
// remembered until the curve goes.
TEST_F(CurveConstraintFailure, UvCurveAtOnePointFailsUntilRemoved) {
  const int surface = four_edge_surface(8, 8, plane_edge);
  CurveConstraint point = CurveConstraint{}
                              .uv_segment({0.5, 0.5}, {0.5, 0.5})
                              .target_curve(VK_CST_POSITION, {3, 5, 0, 7, 5, 0});
  const int id = add_curve(surface, point);

  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));

  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(id));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  expect_plane_net(surface);
}

// The domain measurement and the length ask only t0, the thirds and t1 (a
// failed midpoint counts as straight); the samples then meet the failing
// callback.  The failure is remembered without calling back, until a
// modification with the same record makes the next solve ask again.
TEST_F(CurveConstraintFailure, CallbackFailingAtTheSamplesFailsUntilModified) {
  const int surface = four_edge_surface(8, 8, plane_edge);
  CurveConstraint across = CurveConstraint{}
                               .uv_segment({0.2, 0.5}, {0.8, 0.5})
                               .callback(VK_CST_POSITION, thirds_only_eval, 0);
  const int id = add_curve(surface, across);

  EXPECT_EQ(VK_STATUS_EVAL_FAILED, VK_generate_solution(surface));
  g_calls = CallLog{};
  EXPECT_EQ(VK_STATUS_SOLVE_FAILED, VK_generate_solution(surface));
  EXPECT_EQ(0, g_calls.position);

  EXPECT_EQ(VK_STATUS_OK, VK_modify_curve_cst(id, across.record()));
  EXPECT_EQ(VK_STATUS_EVAL_FAILED, VK_generate_solution(surface));
  EXPECT_GT(g_calls.position, 0);
}

// The faults of the table below, each in a set of curves that solves
// without it: 8 x 8 with the plane's four edges, or 19 x 19 with the
// dome's in tangency (pre-pass).
enum class Fault {
  kIntervalBeyondUvCurve,  // a further curve run over [0, 2], its uv curve over [0, 1]
  kTargetOfNoLength,       // a further curve whose target is one point
  kFailingCallback,        // a further curve whose position callback always fails
  kUvCurveLeavingKnots,    // a further curve running out to u = 1.2
  kNormalOfNoLength,       // the left edge's normal of length 1e-13
};

std::vector<CurveConstraint> curves_with(Fault fault, int count) {
  std::vector<CurveConstraint> curves = four_edges([fault, count](int edge) {
    if (fault == Fault::kNormalOfNoLength && edge == kLeft) return g1(edge, kDome, kTinyNormal);
    return count == 8 ? plane_edge(edge) : g1(edge, kDome);
  });
  if (fault == Fault::kNormalOfNoLength) return curves;
  const double u_end = fault == Fault::kUvCurveLeavingKnots ? 1.2 : 0.8;
  CurveConstraint extra = CurveConstraint{}.uv_segment({0.2, 0.5}, {u_end, 0.5});
  if (fault == Fault::kIntervalBeyondUvCurve) extra.t1 = 2;
  if (fault == Fault::kFailingCallback)
    extra.callback(VK_CST_POSITION, failing_eval, 0);
  else if (fault == Fault::kTargetOfNoLength)
    extra.target_curve(VK_CST_POSITION, {5, 5, 0, 5, 5, 0});
  else
    extra.target_curve(VK_CST_POSITION, {2, 5, 0, 10 * u_end, 5, 0});
  curves.push_back(extra);
  return curves;
}

// Where a fault is met decides what the surface remembers.  Faults of the
// domain measurement and of the curve lengths come before any solve and
// leave the surface to be solved again (the same answer twice).  A fault of
// the main solve fails the surface until an edit (then 3).  A fault of the
// pre-pass's coarse solve always leaves the surface to be solved again.
TEST_F(CurveConstraintFailure, FaultsAreRememberedOnlyAfterTheMainSolve) {
  struct Case {
    const char* name;
    int count;
    Fault fault;
    int first;
    int second;
  };
  const Case cases[] = {
      {"interval beyond the uv curve's knots", 8, Fault::kIntervalBeyondUvCurve,
       VK_STATUS_BAD_CST_PARAMETER, VK_STATUS_BAD_CST_PARAMETER},
      {"target of no length", 8, Fault::kTargetOfNoLength, VK_STATUS_BAD_CST_PARAMETER,
       VK_STATUS_BAD_CST_PARAMETER},
      {"position callback failing everywhere", 8, Fault::kFailingCallback, VK_STATUS_EVAL_FAILED,
       VK_STATUS_EVAL_FAILED},
      {"uv curve leaving the knots, main solve", 8, Fault::kUvCurveLeavingKnots,
       VK_STATUS_BAD_CST_PARAMETER, VK_STATUS_SOLVE_FAILED},
      {"normal of no length, main solve", 8, Fault::kNormalOfNoLength, VK_STATUS_EVAL_FAILED,
       VK_STATUS_SOLVE_FAILED},
      {"uv curve leaving the knots, pre-pass", 19, Fault::kUvCurveLeavingKnots,
       VK_STATUS_BAD_CST_PARAMETER, VK_STATUS_BAD_CST_PARAMETER},
      {"normal of no length, pre-pass", 19, Fault::kNormalOfNoLength, VK_STATUS_EVAL_FAILED,
       VK_STATUS_EVAL_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Definition def = uniform_bicubic(c.count, c.count);
    const int surface = create_surface(def);
    std::vector<CurveConstraint> curves = curves_with(c.fault, c.count);
    const std::vector<int> ids = add_curves(surface, curves);
    EXPECT_EQ(c.first, VK_generate_solution(surface));
    EXPECT_EQ(c.second, VK_generate_solution(surface));
    VK_BSURF_DATA_s out{};
    EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));

    // Every path has stretched the parameter plane back: without the fault
    // the surface solves over its own knots and the curves read back as
    // given.
    if (c.fault != Fault::kNormalOfNoLength) {
      VK_BCURVE_DATA_s uv{};
      ASSERT_EQ(VK_STATUS_OK, VK_get_uv_bcurve_from_curve_cst(ids.back(), &uv));
      const double* given = curves.back().uv.points.data();
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(given[k], uv.control_points[k], kScaledTol);
      EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(ids.back()));
    } else {
      CurveConstraint good = g1(kLeft, kDome);
      EXPECT_EQ(VK_STATUS_OK, VK_modify_curve_cst(ids[kLeft], good.record()));
    }
    ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
    ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));
    const KnotBlock knots = uniform_block(3, c.count);
    ASSERT_EQ(static_cast<int>(knots.knots.size()), out.u_distinct_count);
    for (int k = 0; k < out.u_distinct_count; ++k) {
      EXPECT_NEAR(knots.knots[k], out.u_knots[k], kScaledTol);
      EXPECT_NEAR(knots.knots[k], out.v_knots[k], kScaledTol);
    }
  }
}

// A curvature callback whose normal is not unit makes the enforcement fail:
// a plain surface then abandons the pre-pass and solves the tangency
// coupled, with nothing of the pass left behind.
TEST_F(CurveConstraintFailure, CurvatureWithLongNormalFallsBackToTheCoupledSolve) {
  const int reference = four_edge_surface(8, 8, [](int edge) { return g1(edge, kDome); });
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(reference));
  EXPECT_EQ(0, g_calls.curvature);

  const int surface = four_edge_surface(8, 8, [](int edge) {
    return edge == kLeft ? g2(edge, kDome, kLongNormal) : g1(edge, kDome);
  });
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  EXPECT_GT(g_calls.curvature, 0);
  EXPECT_EQ(0, g_calls.curvature_other_request);

  expect_same_net(solved_net(reference), solved_net(surface), kSameNetTol);
}

// ---------------------------------------------------------------------------
// Interface
// ---------------------------------------------------------------------------

class CurveConstraintInterface : public KernelStarted {
 protected:
  // A variational curve: degree 3, four control points over [0, 1].
  int create_vcurve() {
    const std::vector<double> knots{0, 1};
    const std::vector<std::int32_t> mults{4, 4};
    VK_BCURVE_DATA_s def{};
    def.degree = 3;
    def.count = 4;
    def.distinct_count = 2;
    def.knots = knots.data();
    def.multiplicities = mults.data();
    def.dimension = 3;
    int id = 0;
    EXPECT_EQ(VK_STATUS_OK, VK_create_vcurve(&def, nullptr, &id));
    return id;
  }

  int add_point_constraint(int surface) {
    PointConstraint p{0.5, 0.5};
    const VK_PT_CST_DATA_s record = p.term(VK_CST_POSITION, {5, 5, 0}).record();
    int id = 0;
    EXPECT_EQ(VK_STATUS_OK, VK_add_pt_cst(surface, &record, &id));
    return id;
  }
};

// The lookup answers first (16, 17), then the record (7); every refused add
// leaves out_id 0 and draws no id.
TEST_F(CurveConstraintInterface, AddChecksTheOwnerBeforeTheRecord) {
  const Definition def = uniform_bicubic(8, 8);
  const int surface = create_surface(def);
  const int vcurve = create_vcurve();
  const int unknown = surface + 1000;
  CurveConstraint valid = plane_edge(kBottom);
  CurveConstraint no_tangent = plane_edge(kBottom);
  no_tangent.flags = VK_CST_POSITION;
  const VK_CURVE_CST_DATA_s* good = valid.record();
  const VK_CURVE_CST_DATA_s* bad = no_tangent.record();
  struct Case {
    const char* name;
    int owner;
    const VK_CURVE_CST_DATA_s* data;
    bool null_out;
    int expected;
  };
  const Case cases[] = {
      {"unknown id, invalid record", unknown, bad, false, VK_STATUS_UNKNOWN_ID},
      {"unknown id, null record", unknown, nullptr, false, VK_STATUS_UNKNOWN_ID},
      {"variational curve", vcurve, good, false, VK_STATUS_WRONG_KIND},
      {"variational curve, null record", vcurve, nullptr, false, VK_STATUS_WRONG_KIND},
      {"null record", surface, nullptr, false, VK_STATUS_BAD_CST_PARAMETER},
      {"null out_id", surface, good, true, VK_STATUS_BAD_CST_PARAMETER},
      {"flags without the tangent bit", surface, bad, false, VK_STATUS_BAD_CST_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int id = kUntouchedId;
    EXPECT_EQ(c.expected, VK_add_curve_cst(c.owner, c.data, c.null_out ? nullptr : &id));
    if (!c.null_out) {
      EXPECT_EQ(0, id);
    }
  }
  int id = kUntouchedId;
  ASSERT_EQ(VK_STATUS_OK, VK_add_curve_cst(surface, good, &id));
  EXPECT_EQ(vcurve + 1, id);
}

// A curve added to a solved surface, or removed from it, withdraws the
// solution.
TEST_F(CurveConstraintInterface, AddAndRemoveWithdrawTheSolution) {
  const int surface = four_edge_surface(8, 8, plane_edge);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  CurveConstraint across = plane_edge(kBottom);
  const int id = add_curve(surface, across);
  VK_BSURF_DATA_s out{};
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  EXPECT_EQ(VK_STATUS_OK, VK_remove_constraint(id));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_remove_constraint(id));
  double interval[2];
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_interval_from_curve_cst(id, interval));
}

// Modify validates with the owner's kind and changes nothing when it
// refuses; an accepted record keeps the id, takes the new interval and
// withdraws the solution, even when it is the same record.
TEST_F(CurveConstraintInterface, ModifyKeepsTheIdAndWithdrawsTheSolution) {
  const Definition def = uniform_bicubic(8, 8);
  const int surface = create_surface(def);
  std::vector<CurveConstraint> edges = four_edges(plane_edge);
  const std::vector<int> ids = add_curves(surface, edges);
  const int bottom = ids[kBottom];
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  VK_BSURF_DATA_s out{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));

  CurveConstraint position_only = plane_edge(kBottom);
  position_only.flags = VK_CST_POSITION;
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_modify_curve_cst(bottom, position_only.record()));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_modify_curve_cst(bottom, nullptr));
  double interval[2] = {kUntouched, kUntouched};
  ASSERT_EQ(VK_STATUS_OK, VK_get_interval_from_curve_cst(bottom, interval));
  EXPECT_EQ(0.0, interval[0]);
  EXPECT_EQ(1.0, interval[1]);
  EXPECT_EQ(VK_STATUS_OK, VK_get_bsurf(surface, &out));

  EXPECT_EQ(VK_STATUS_OK, VK_modify_curve_cst(bottom, edges[kBottom].record()));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));

  CurveConstraint longer;
  longer.t0 = 0.0;
  longer.t1 = 2.0;
  longer.uv_segment({0, 0}, {1, 0}).target_curve(VK_CST_POSITION, {0, 0, 0, 10, 0, 0});
  EXPECT_EQ(VK_STATUS_OK, VK_modify_curve_cst(bottom, longer.record()));
  EXPECT_EQ(VK_STATUS_NO_SOLUTION, VK_get_bsurf(surface, &out));
  ASSERT_EQ(VK_STATUS_OK, VK_get_interval_from_curve_cst(bottom, interval));
  EXPECT_EQ(0.0, interval[0]);
  EXPECT_EQ(2.0, interval[1]);

  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));
  expect_plane_net(surface);
  // No modification drew an id.
  CurveConstraint another = plane_edge(kBottom);
  EXPECT_EQ(ids.back() + 1, add_curve(surface, another));
}

// Ids that name no curve constraint answer 16 before a null output or
// record is looked at; a null output on a curve constraint answers 7.
// Nothing is written on failure.
TEST_F(CurveConstraintInterface, QueriesAndModifyFindOnlyCurveConstraints) {
  const Definition def = uniform_bicubic(8, 8);
  const int surface = create_surface(def);
  std::vector<CurveConstraint> edges = four_edges(plane_edge);
  const int curve = add_curves(surface, edges)[kBottom];
  const int point = add_point_constraint(surface);
  const int vcurve = create_vcurve();
  const struct {
    const char* name;
    int id;
  } others[] = {{"unknown", vcurve + 1000},
                {"surface", surface},
                {"point constraint", point},
                {"variational curve", vcurve},
                {"zero", 0}};
  CurveConstraint record = plane_edge(kBottom);
  for (const auto& other : others) {
    SCOPED_TRACE(other.name);
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_modify_curve_cst(other.id, record.record()));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_modify_curve_cst(other.id, nullptr));
    double interval[2] = {kUntouched, kUntouched};
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_interval_from_curve_cst(other.id, interval));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_interval_from_curve_cst(other.id, nullptr));
    EXPECT_EQ(kUntouched, interval[0]);
    EXPECT_EQ(kUntouched, interval[1]);
    VK_BCURVE_DATA_s uv{};
    uv.degree = kUntouchedId;
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_bcurve_from_curve_cst(other.id, &uv));
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_bcurve_from_curve_cst(other.id, nullptr));
    EXPECT_EQ(kUntouchedId, uv.degree);
  }
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_get_interval_from_curve_cst(curve, nullptr));
  EXPECT_EQ(VK_STATUS_BAD_CST_PARAMETER, VK_get_uv_bcurve_from_curve_cst(curve, nullptr));
}

// The uv curve comes back as given, in the caller's parameters, after the
// solve has stretched the domain and undone it.
TEST_F(CurveConstraintInterface, UvCurveReadsBackAfterSolve) {
  const int surface = four_edge_surface(8, 8, plane_edge);
  CurveConstraint diagonal;
  diagonal.t0 = 2.0;
  diagonal.t1 = 5.0;
  const Vec2 a{0.1, 0.3}, b{0.7, 0.9};
  const Vec3 pa = shape_point(kPlane, a), pb = shape_point(kPlane, b);
  diagonal.uv_segment(a, b).target_curve(VK_CST_POSITION,
                                         {pa[0], pa[1], pa[2], pb[0], pb[1], pb[2]});
  const int id = add_curve(surface, diagonal);
  ASSERT_EQ(VK_STATUS_OK, VK_generate_solution(surface));

  VK_BCURVE_DATA_s uv{};
  ASSERT_EQ(VK_STATUS_OK, VK_get_uv_bcurve_from_curve_cst(id, &uv));
  EXPECT_EQ(1, uv.degree);
  EXPECT_EQ(2, uv.count);
  ASSERT_EQ(2, uv.distinct_count);
  EXPECT_EQ(2.0, uv.knots[0]);
  EXPECT_EQ(5.0, uv.knots[1]);
  EXPECT_EQ(2, uv.multiplicities[0]);
  EXPECT_EQ(2, uv.multiplicities[1]);
  EXPECT_EQ(0, uv.rational);
  EXPECT_EQ(2, uv.dimension);
  ASSERT_NE(nullptr, uv.control_points);
  const double expected[4] = {a[0], a[1], b[0], b[1]};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(expected[k], uv.control_points[k], kScaledTol);

  double interval[2] = {kUntouched, kUntouched};
  ASSERT_EQ(VK_STATUS_OK, VK_get_interval_from_curve_cst(id, interval));
  EXPECT_EQ(2.0, interval[0]);
  EXPECT_EQ(5.0, interval[1]);
  expect_plane_net(surface);
}

class CurveConstraintWithoutKernel : public ::testing::Test {
 protected:
  void SetUp() override { VK_terminate_kernel(); }
  void TearDown() override { VK_terminate_kernel(); }
};

// Adding needs the kernel object (6, before the record); the selector
// lookups cannot tell a missing kernel from a missing constraint (16).
TEST_F(CurveConstraintWithoutKernel, AddAnswersNotInitialisedAndLookupsUnknown) {
  CurveConstraint record = plane_edge(kBottom);
  for (const bool null_record : {false, true}) {
    SCOPED_TRACE(null_record ? "null record" : "valid record");
    const VK_CURVE_CST_DATA_s* data = null_record ? nullptr : record.record();
    int id = kUntouchedId;
    EXPECT_EQ(VK_STATUS_NOT_INITIALIZED, VK_add_curve_cst(1, data, &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_modify_curve_cst(2, data));
  }
  double interval[2] = {kUntouched, kUntouched};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_interval_from_curve_cst(2, interval));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_interval_from_curve_cst(2, nullptr));
  EXPECT_EQ(kUntouched, interval[0]);
  VK_BCURVE_DATA_s uv{};
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_bcurve_from_curve_cst(2, &uv));
  EXPECT_EQ(VK_STATUS_UNKNOWN_ID, VK_get_uv_bcurve_from_curve_cst(2, nullptr));
}

}  // namespace
