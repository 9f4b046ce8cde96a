// The stand-in host's geometry as the plug-in's solves use it, per query:
// closest points on a many-span cubic curve and on a bicubic surface, and
// a trim evaluated on its surface with second derivatives, and the
// settling and validity test of a trimmed one-face brep.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "geometry/brep.h"
#include "geometry/curve_on_surface.h"
#include "geometry/nurbs_surface.h"

namespace {

// Uniform host knots for order 4 and count cv_count over [0, spans].
std::vector<double> UniformCubicKnots(int cv_count) {
  std::vector<double> knots;
  const int spans = cv_count - 3;
  for (int i = 0; i < cv_count + 2; ++i) knots.push_back(std::min(std::max(i - 2, 0), spans));
  return knots;
}

// Fractions spread over [0, 1), as a solve's queries visit them.
double Spread(int i, double step) { return std::fmod(step * i, 1.0); }

constexpr int kQueries = 64;

// A cubic of 50 spans winding in space.
std::unique_ptr<geo::NurbsCurve> WindingCubic() {
  constexpr int kCount = 53;
  auto curve = std::make_unique<geo::NurbsCurve>(3, false, 4, kCount);
  const std::vector<double> knots = UniformCubicKnots(kCount);
  for (int i = 0; i < curve->KnotCount(); ++i) curve->SetKnot(i, knots[i]);
  for (int i = 0; i < kCount; ++i)
    curve->SetCV(i, geo::Point3d(std::cos(0.4 * i) * (2.0 + 0.05 * i), std::sin(0.4 * i) * 2.0, 0.3 * i));
  return curve;
}

// A bicubic of 20 x 20 spans, a field of bumps over [0, 20]^2.
std::unique_ptr<geo::NurbsSurface> BumpySurface() {
  constexpr int kCount = 23;
  auto surface = std::make_unique<geo::NurbsSurface>(3, false, 4, 4, kCount, kCount);
  const std::vector<double> knots = UniformCubicKnots(kCount);
  for (int dir = 0; dir < 2; ++dir)
    for (int i = 0; i < surface->KnotCount(dir); ++i) surface->SetKnot(dir, i, knots[i]);
  for (int i = 0; i < kCount; ++i)
    for (int j = 0; j < kCount; ++j)
      surface->SetCV(i, j, geo::Point3d(i, j, std::sin(0.7 * i) * std::cos(0.5 * j)));
  return surface;
}

void BM_CurveClosestPoint(benchmark::State& state) {
  const std::unique_ptr<geo::NurbsCurve> curve = WindingCubic();
  std::vector<geo::Point3d> points;
  for (int i = 0; i < kQueries; ++i)
    points.push_back(curve->PointAt(50.0 * Spread(i, 0.6180339887)) + geo::Vector3d(0.1, -0.05, 0.02));
  int i = 0;
  for (auto _ : state) {
    double t = 0.0;
    benchmark::DoNotOptimize(curve->GetClosestPoint(points[i], &t));
    benchmark::DoNotOptimize(t);
    i = (i + 1) % kQueries;
  }
}
BENCHMARK(BM_CurveClosestPoint);

void BM_SurfaceClosestPoint(benchmark::State& state) {
  const std::unique_ptr<geo::NurbsSurface> surface = BumpySurface();
  std::vector<geo::Point3d> points;
  for (int i = 0; i < kQueries; ++i) {
    const double u = 20.0 * Spread(i, 0.6180339887);
    const double v = 20.0 * Spread(i, 0.7548776662);
    points.push_back(surface->PointAt(u, v) + geo::Vector3d(0.02, -0.03, 0.1));
  }
  int i = 0;
  for (auto _ : state) {
    double s = 0.0;
    double t = 0.0;
    benchmark::DoNotOptimize(surface->GetClosestPoint(points[i], &s, &t));
    benchmark::DoNotOptimize(s);
    i = (i + 1) % kQueries;
  }
}
BENCHMARK(BM_SurfaceClosestPoint);

// A trim: a cubic of 8 spans in the parameter plane, pushed up onto the
// bumpy surface, evaluated with its first and second derivatives.
void BM_TrimOnSurfaceEvaluation(benchmark::State& state) {
  const std::unique_ptr<geo::NurbsSurface> surface = BumpySurface();
  constexpr int kCount = 11;
  geo::NurbsCurve trim(2, false, 4, kCount);
  const std::vector<double> knots = UniformCubicKnots(kCount);
  for (int i = 0; i < trim.KnotCount(); ++i) trim.SetKnot(i, knots[i]);
  for (int i = 0; i < kCount; ++i)
    trim.SetCV(i, geo::Point3d(10.0 + 8.0 * std::cos(0.6 * i), 10.0 + 8.0 * std::sin(0.6 * i), 0.0));
  const std::unique_ptr<geo::Curve> on_surface(surface->Pushup(trim, 1e-6));
  if (!on_surface) {
    state.SkipWithError("no push-up");
    return;
  }
  int i = 0;
  double v[9];
  for (auto _ : state) {
    benchmark::DoNotOptimize(on_surface->Evaluate(8.0 * Spread(i, 0.6180339887), 2, 3, v));
    benchmark::DoNotOptimize(v);
    i = (i + 1) % kQueries;
  }
}
BENCHMARK(BM_TrimOnSurfaceEvaluation);

// One face of the bumpy surface trimmed by a 64-gon of parameter-plane
// lines, each edge the chord between its corners' surface points.
std::unique_ptr<geo::Brep> SixtyFourGon() {
  constexpr int kTrims = 64;
  auto brep = std::make_unique<geo::Brep>();
  brep->m_S.Append(BumpySurface().release());
  const geo::Surface& surface = *brep->m_S[0];
  std::vector<geo::Point3d> uv;
  for (int k = 0; k < kTrims; ++k) {
    const double angle = 2.0 * 3.141592653589793 * k / kTrims;
    uv.emplace_back(10.0 + 8.0 * std::cos(angle), 10.0 + 8.0 * std::sin(angle), 0.0);
    brep->NewVertex(surface.PointAt(uv[k].x, uv[k].y));
  }
  const int face = brep->NewFace(0)->m_face_index;
  const int loop = brep->NewLoop(geo::LoopType::kOuter, brep->m_F[face])->m_loop_index;
  for (int k = 0; k < kTrims; ++k) {
    const int next = (k + 1) % kTrims;
    auto* chord = new geo::NurbsCurve(3, false, 2, 2);
    auto* side = new geo::NurbsCurve(2, false, 2, 2);
    for (geo::NurbsCurve* line : {chord, side}) {
      line->SetKnot(0, 0.0);
      line->SetKnot(1, 1.0);
    }
    chord->SetCV(0, brep->m_V[k].Point());
    chord->SetCV(1, brep->m_V[next].Point());
    side->SetCV(0, uv[k]);
    side->SetCV(1, uv[next]);
    geo::BrepEdge* edge = brep->NewEdge(brep->m_V[k], brep->m_V[next], brep->m_C3.Append(chord));
    brep->NewTrim(*edge, false, brep->m_L[loop], brep->m_C2.Append(side))->m_type = geo::TrimType::kBoundary;
  }
  return brep;
}

// Every tolerance, flag and box recomputed, then the three validity tests.
void BM_BrepSettleAndValidate(benchmark::State& state) {
  const std::unique_ptr<geo::Brep> brep = SixtyFourGon();
  if (!brep->SetTolerancesBoxesAndFlags() || !brep->IsValid()) {
    state.SkipWithError("the brep does not settle valid");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(brep->SetTolerancesBoxesAndFlags());
    benchmark::DoNotOptimize(brep->IsValid());
  }
}
BENCHMARK(BM_BrepSettleAndValidate);

}  // namespace
