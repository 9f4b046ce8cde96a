// The general closest-point search on a surface: every patch (pair of
// spans) is sampled on a fixed grid and each sampled local minimum of the
// squared distance is refined by a bounded Newton iteration; the four sides
// of the searched region are searched as curves, which also answers
// degenerate sides (a side collapsed to a point ties along its length; the
// sides across it offer that point at its smallest parameter).  Everything
// lives on the stack: the search runs inside every solve.
#include <algorithm>
#include <cmath>

#include "geometry/curve_span_search.h"
#include "geometry/scratch_values.h"
#include "geometry/surface.h"

namespace geo {
namespace {

// Steps per span and direction: on the surfaces the plug-in builds a
// patch's squared distance has at most a few local minima, which a 4 x 4
// grid separates; more steps multiply the evaluations of every query.
constexpr int kStepsPerSpan = 4;

// A surface parameter pair, ordered by s, then t (the tie rule).
struct SurfaceParameter {
  double s = 0.0;
  double t = 0.0;
  bool operator<(const SurfaceParameter& other) const {
    return s < other.s || (s == other.s && t < other.t);
  }
};
using SurfaceCandidate = BasicClosestCandidate<SurfaceParameter>;

// The evaluation quadrant that keeps (s, t) on the patch nearest to
// (mid_s, mid_t): at a knot the span on the patch's side.
int QuadrantToward(double s, double t, double mid_s, double mid_t) {
  const bool left_u = s >= mid_s;
  const bool left_v = t >= mid_t;
  if (left_u) return left_v ? 3 : 2;
  return left_v ? 4 : 0;
}

// A side of the searched region seen as a curve: the surface along
// direction dir with the other parameter fixed at c.  Borrows the surface
// and forwards every evaluation to it.
class SurfaceSide : public Curve {
 public:
  SurfaceSide(const Surface& surface, int dir, double c) : surface_(surface), dir_(dir), c_(c) {}
  SurfaceSide* Duplicate() const override { return new SurfaceSide(*this); }
  bool IsValid(TextLog* text_log) const override { return surface_.IsValid(text_log); }
  int Dimension() const override { return surface_.Dimension(); }
  bool Transform(const Xform&) override { return false; }
  BoundingBox GetBoundingBox() const override { return surface_.GetBoundingBox(); }
  Interval Domain() const override { return surface_.Domain(dir_); }
  bool SetDomain(double, double) override { return false; }
  bool Reverse() override { return false; }
  int SpanCount() const override { return surface_.SpanCount(dir_); }
  bool GetSpan(int index, Interval& span) const override { return surface_.GetSpan(dir_, index, span); }
  bool GetPartBox(const Interval& part, BoundingBox& box) const override {
    const Interval across(c_, c_);
    return dir_ == 0 ? surface_.GetPartBox(part, across, box) : surface_.GetPartBox(across, part, box);
  }

  bool Evaluate(double t, int der_count, int v_stride, double* v, int side, int*) const override {
    const int dimension = Dimension();
    if (!EvaluationArgumentsValid(t, der_count, v_stride, v) || dimension < 1) return false;
    // The surface writes every mixed derivative too; the curve's are the
    // pure ones along dir.
    const std::size_t needed = static_cast<std::size_t>(der_count + 1) * (der_count + 2) / 2 * dimension;
    ScratchValues<kInlineValues> scratch(needed);
    double* slots = scratch.data();
    const double s_param = dir_ == 0 ? t : c_;
    const double t_param = dir_ == 0 ? c_ : t;
    const int quadrant = side >= 0 ? 0 : (dir_ == 0 ? 2 : 4);
    if (!surface_.Evaluate(s_param, t_param, der_count, dimension, slots, quadrant, hint_)) return false;
    for (int k = 0; k <= der_count; ++k) {
      const int slot = k * (k + 1) / 2 + (dir_ == 0 ? 0 : k);
      std::copy(slots + slot * dimension, slots + (slot + 1) * dimension, v + k * v_stride);
    }
    return true;
  }

 private:
  // Enough for second derivatives of a surface in space and then some.
  static constexpr std::size_t kInlineValues = 64;

  const Surface& surface_;
  int dir_;
  double c_;
  mutable int hint_[2] = {0, 0};
};

// The search of one patch [lo_s, hi_s] x [lo_t, hi_t] of the region.
struct PatchSearch {
  const Surface& surface;
  const Point3d& point;
  const Interval& region_s;
  const Interval& region_t;
  double lo_s;
  double hi_s;
  double lo_t;
  double hi_t;
  int hint[2] = {0, 0};

  int Quadrant(double s, double t) const { return QuadrantToward(s, t, 0.5 * (lo_s + hi_s), 0.5 * (lo_t + hi_t)); }

  bool Distance(double s, double t, double& distance_squared) {
    Point3d p;
    if (!surface.EvPoint(s, t, p, Quadrant(s, t), hint)) return false;
    const Vector3d d = p - point;
    distance_squared = DotProduct(d, d);
    return true;
  }

  // The gradient of the squared distance (halved) and its Hessian at (s, t).
  bool Derivatives(double s, double t, double g[2], double h[3]) {
    Point3d p;
    Vector3d su, sv, suu, suv, svv;
    if (!surface.Ev2Der(s, t, p, su, sv, suu, suv, svv, Quadrant(s, t), hint)) return false;
    const Vector3d d = p - point;
    g[0] = DotProduct(d, su);
    g[1] = DotProduct(d, sv);
    h[0] = DotProduct(su, su) + DotProduct(d, suu);
    h[1] = DotProduct(su, sv) + DotProduct(d, suv);
    h[2] = DotProduct(sv, sv) + DotProduct(d, svv);
    return true;
  }

  // The Newton step -H^-1 g where the Hessian is positive definite, else
  // one grid step downhill; scaled to at most one grid step per direction.
  static bool Step(const double g[2], const double h[3], double cell_s, double cell_t, double& ds, double& dt) {
    const double det = h[0] * h[2] - h[1] * h[1];
    if (h[0] > 0.0 && det > 0.0) {
      ds = -(h[2] * g[0] - h[1] * g[1]) / det;
      dt = -(h[0] * g[1] - h[1] * g[0]) / det;
    } else {
      const double gs = g[0] * cell_s;
      const double gt = g[1] * cell_t;
      const double norm = std::hypot(gs, gt);
      if (!(norm > 0.0)) return false;
      ds = -gs / norm * cell_s;
      dt = -gt / norm * cell_t;
    }
    const double scale = std::max({1.0, std::fabs(ds) / cell_s, std::fabs(dt) / cell_t});
    ds /= scale;
    dt /= scale;
    return std::isfinite(ds) && std::isfinite(dt);
  }

  // Newton on the squared distance from (s, t), projected onto the box
  // [s0, s1] x [t0, t1]; a step that is not downhill is halved.
  bool Refine(const double box[4], double cell_s, double cell_t, double& s, double& t, double& distance_squared) {
    const double tolerance_s = kNewtonStepTolerance * std::max({hi_s - lo_s, std::fabs(lo_s), std::fabs(hi_s)});
    const double tolerance_t = kNewtonStepTolerance * std::max({hi_t - lo_t, std::fabs(lo_t), std::fabs(hi_t)});
    for (int step = 0; step < kMaximumNewtonSteps; ++step) {
      double g[2];
      double h[3];
      if (!Derivatives(s, t, g, h)) return false;
      double ds = 0.0;
      double dt = 0.0;
      if (!std::isfinite(g[0] + g[1] + h[0] + h[1] + h[2]) || !Step(g, h, cell_s, cell_t, ds, dt)) return true;
      double next_s = std::min(box[1], std::max(box[0], s + ds));
      double next_t = std::min(box[3], std::max(box[2], t + dt));
      if (next_s == s && next_t == t) return true;
      double next_distance = 0.0;
      if (!Distance(next_s, next_t, next_distance)) return false;
      for (int halving = 0; halving < kMaximumNewtonHalvings && !(next_distance <= distance_squared); ++halving) {
        next_s = s + 0.5 * (next_s - s);
        next_t = t + 0.5 * (next_t - t);
        if (!Distance(next_s, next_t, next_distance)) return false;
      }
      if (!(next_distance <= distance_squared)) return true;
      const bool small = std::fabs(next_s - s) <= tolerance_s && std::fabs(next_t - t) <= tolerance_t;
      s = next_s;
      t = next_t;
      distance_squared = next_distance;
      if (small) return true;
    }
    return true;
  }

  bool Search(SurfaceCandidate& best) {
    constexpr int n = kStepsPerSpan;
    double s[n + 1];
    double t[n + 1];
    double d2[n + 1][n + 1];
    for (int i = 0; i <= n; ++i) {
      s[i] = i == n ? hi_s : lo_s + (hi_s - lo_s) * i / n;
      t[i] = i == n ? hi_t : lo_t + (hi_t - lo_t) * i / n;
    }
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j)
        if (!Distance(s[i], t[j], d2[i][j])) return false;
    const double cell_s = (hi_s - lo_s) / n;
    const double cell_t = (hi_t - lo_t) / n;
    // Newton may leave the patch by one grid step, never the region.
    const double box[4] = {std::max(region_s[0], lo_s - cell_s), std::min(region_s[1], hi_s + cell_s),
                           std::max(region_t[0], lo_t - cell_t), std::min(region_t[1], hi_t + cell_t)};
    for (int i = 0; i <= n; ++i)
      for (int j = 0; j <= n; ++j) {
        if (!IsGridMinimum(d2, i, j)) continue;
        bool nearer_outside = false;
        if (!NearerBeyondEdge(i, j, s[i], t[j], cell_s, cell_t, d2[i][j], nearer_outside)) return false;
        if (nearer_outside) continue;
        double si = s[i];
        double tj = t[j];
        double dij = d2[i][j];
        if (!Refine(box, cell_s, cell_t, si, tj, dij)) return false;
        best.Offer({si, tj}, dij);
      }
    return true;
  }

  // Whether a grid minimum on an edge of the patch inside the region has
  // a nearer point one grid step beyond that edge: then it is no minimum
  // of the region, and the patch there refines its own.
  bool NearerBeyondEdge(int i, int j, double s_ij, double t_ij, double cell_s, double cell_t,
                        double distance_squared, bool& nearer) {
    nearer = false;
    const double beyond_s = i == 0 && lo_s > region_s[0]                ? std::max(region_s[0], lo_s - cell_s)
                            : i == kStepsPerSpan && hi_s < region_s[1] ? std::min(region_s[1], hi_s + cell_s)
                                                                       : s_ij;
    const double beyond_t = j == 0 && lo_t > region_t[0]                ? std::max(region_t[0], lo_t - cell_t)
                            : j == kStepsPerSpan && hi_t < region_t[1] ? std::min(region_t[1], hi_t + cell_t)
                                                                       : t_ij;
    const double probes[2][2] = {{beyond_s, t_ij}, {s_ij, beyond_t}};
    for (const auto& probe : probes) {
      if (probe[0] == s_ij && probe[1] == t_ij) continue;
      double d2 = 0.0;
      if (!Distance(probe[0], probe[1], d2)) return false;
      if (d2 < distance_squared) nearer = true;
    }
    return true;
  }

  // No neighbour on the grid (diagonals included) is nearer.
  static bool IsGridMinimum(const double d2[kStepsPerSpan + 1][kStepsPerSpan + 1], int i, int j) {
    for (int a = std::max(i - 1, 0); a <= std::min(i + 1, kStepsPerSpan); ++a)
      for (int b = std::max(j - 1, 0); b <= std::min(j + 1, kStepsPerSpan); ++b)
        if (d2[a][b] < d2[i][j]) return false;
    return true;
  }
};

// The nearest points on the four sides of the region, searched as curves;
// a side's runs of spans farther than the best so far are skipped.
bool SearchSides(const Surface& surface, const Point3d& point, const Interval region[2], double bound_squared,
                 SurfaceCandidate& best) {
  for (int dir = 0; dir < 2; ++dir)
    for (int end = 0; end < 2; ++end) {
      // Sides along dir lie at the other direction's region ends.
      const double c = region[1 - dir][end];
      const SurfaceSide side(surface, dir, c);
      ClosestCandidate along;
      if (!SearchCurveSpans(side, point, region[dir], std::min(bound_squared, best.Bound()), along)) return false;
      if (!along.found) continue;
      best.Offer(dir == 0 ? SurfaceParameter{along.t, c} : SurfaceParameter{c, along.t}, along.distance_squared);
    }
  return true;
}

// A run of patches, span indices first .. last per direction, over the
// parameters [lo, hi] per direction that the region meets, and how near
// it can come.
struct PatchRun {
  int first[2] = {0, 0};
  int last[2] = {0, 0};
  double lo[2] = {0.0, 0.0};
  double hi[2] = {0.0, 0.0};
  RunBound bound;
};

// Branch and bound over halvings of the run of patches, across the
// direction with more spans: a run whose box is farther than the bound or
// the best so far is skipped, the nearer half goes first, and a single
// patch is sampled and refined.
struct PatchTreeSearch {
  const Surface& surface;
  const Point3d& point;
  const Interval* region;
  double bound_squared;
  SurfaceCandidate& best;

  // Clips the run to the region and, when bounded, bounds it; false when
  // they do not meet in an area.
  bool Meets(PatchRun& run, bool bounded = true) const {
    for (int dir = 0; dir < 2; ++dir) {
      run.lo[dir] = std::max(run.lo[dir], region[dir][0]);
      run.hi[dir] = std::min(run.hi[dir], region[dir][1]);
      if (!(run.lo[dir] < run.hi[dir])) return false;
    }
    if (!bounded) return true;
    BoundingBox box;
    run.bound.Measure(surface.GetPartBox(Interval(run.lo[0], run.hi[0]), Interval(run.lo[1], run.hi[1]), box), box,
                      point);
    return true;
  }

  bool Search(const PatchRun& run) {
    if (run.bound.lower > std::min(bound_squared, best.Bound())) return true;
    const int dir = run.last[1] - run.first[1] > run.last[0] - run.first[0] ? 1 : 0;
    if (run.first[dir] == run.last[dir]) {
      PatchSearch patch{surface, point, region[0], region[1], run.lo[0], run.hi[0], run.lo[1], run.hi[1]};
      return patch.Search(best);
    }
    const int middle = run.first[dir] + (run.last[dir] - run.first[dir]) / 2;
    Interval left_end;
    Interval right_start;
    if (!surface.GetSpan(dir, middle, left_end) || !surface.GetSpan(dir, middle + 1, right_start)) return false;
    PatchRun halves[2] = {run, run};
    halves[0].last[dir] = middle;
    halves[0].hi[dir] = left_end[1];
    halves[1].first[dir] = middle + 1;
    halves[1].lo[dir] = right_start[0];
    const bool meets[2] = {Meets(halves[0]), Meets(halves[1])};
    return SearchNearerHalfFirst(halves, meets, [this](const PatchRun& half) { return Search(half); });
  }
};

// The patches of the region, sampled and refined.
bool SearchPatches(const Surface& surface, const Point3d& point, const Interval region[2], double bound_squared,
                   SurfaceCandidate& best) {
  // A region of one parameter in a direction is all side.
  if (!(region[0].Length() > 0.0) || !(region[1].Length() > 0.0)) return true;
  PatchRun all;
  for (int dir = 0; dir < 2; ++dir) {
    const int count = surface.SpanCount(dir);
    if (count < 1) return true;
    Interval first;
    Interval last;
    if (!surface.GetSpan(dir, 0, first) || !surface.GetSpan(dir, count - 1, last)) return false;
    all.last[dir] = count - 1;
    all.lo[dir] = first[0];
    all.hi[dir] = last[1];
  }
  PatchTreeSearch tree{surface, point, region, bound_squared, best};
  // The whole is not bounded: the point is rarely far from all of it, and
  // its halves are.
  return !tree.Meets(all, false) || tree.Search(all);
}

}  // namespace

bool Surface::GetClosestPoint(const Point3d& point, double* s, double* t, double maximum_distance,
                              const Interval* s_sub_domain, const Interval* t_sub_domain) const {
  if (s == nullptr || t == nullptr || !point.IsValid() || std::isnan(maximum_distance)) return false;
  Interval region[2];
  if (!SearchInterval(Domain(0), s_sub_domain, region[0]) || !SearchInterval(Domain(1), t_sub_domain, region[1]))
    return false;
  SurfaceCandidate best;
  const double bound = MaximumDistanceBound(maximum_distance);
  if (!SearchPatches(*this, point, region, bound, best) || !SearchSides(*this, point, region, bound, best))
    return false;
  if (!best.Accept(maximum_distance)) return false;
  *s = best.t.s;
  *t = best.t.t;
  return true;
}

}  // namespace geo
