// The plug-in's evaluation callbacks per call, as the kernel calls them
// while it samples a boundary constraint: on a trim of a bicubic face of
// 8 x 8 control points, at parameters spread along the trim.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "callback_fixtures.h"
#include "evaluation_callbacks.h"

namespace {

constexpr int kQueries = 64;

// Fractions spread over [0, 1), as a solve's samples visit them.
double Spread(int i) { return std::fmod(0.6180339887 * i, 1.0); }

// The east trim (u = 1, v running 0 to 1) with its edge, as a boundary
// constraint's context: the direction byte 0, so the host parameter is
// params[1].
struct TrimScene {
  std::unique_ptr<geo::Brep> brep = callback_fixtures::NewOneFaceBrep(callback_fixtures::NewBumpyBicubic());
  callback_fixtures::Context context = callback_fixtures::EdgeContext(*brep, 1, 0, 1);
};

std::vector<std::vector<double>> SampleParams() {
  std::vector<std::vector<double>> params;
  for (int i = 0; i < kQueries; ++i) {
    const double t = Spread(i);
    params.push_back({t, 1.0 - t, 0.0, 0.0, 0.0, 0.0});
  }
  return params;
}

void RunEvaluation(benchmark::State& state, VK_EXTERNAL_EVAL_FN fn, int32_t request, bool at_trim_end) {
  const TrimScene scene;
  std::vector<std::vector<double>> params = SampleParams();
  if (at_trim_end)
    for (int i = 0; i < kQueries; ++i) params[i] = {static_cast<double>(i % 2), static_cast<double>(1 - i % 2)};
  double out[8];
  int i = 0;
  for (auto _ : state) {
    const std::vector<double>& p = params[i];
    if (fn(scene.context.n, scene.context.ints, scene.context.bytes, p.data(), request, out) != 1) {
      state.SkipWithError("the callback refused a trim parameter");
      break;
    }
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kQueries;
  }
}

void BM_PositionCallbackPoint(benchmark::State& state) {
  RunEvaluation(state, HostPositionCallback, VK_CST_POSITION, false);
}
BENCHMARK(BM_PositionCallbackPoint);

void BM_PositionCallbackTangent(benchmark::State& state) {
  RunEvaluation(state, HostPositionCallback, VK_CST_TANGENT, false);
}
BENCHMARK(BM_PositionCallbackTangent);

void BM_PositionCallbackNeighbourTangent(benchmark::State& state) {
  RunEvaluation(state, HostPositionCallback, VK_CST_NEIGHBOR_TANGENT, true);
}
BENCHMARK(BM_PositionCallbackNeighbourTangent);

void BM_NormalCallback(benchmark::State& state) { RunEvaluation(state, HostNormalCallback, VK_CST_NORMAL, false); }
BENCHMARK(BM_NormalCallback);

void BM_CurvatureCallback(benchmark::State& state) {
  RunEvaluation(state, HostCurvatureCallback, VK_CST_CURVATURE, false);
}
BENCHMARK(BM_CurvatureCallback);

// Points a little off the trim's image, the search started a tenth of the
// trim away from the answer, as a projection starts from the sample's own
// parameter.
void BM_ClosestParamCallback(benchmark::State& state) {
  const TrimScene scene;
  const geo::BrepTrim& trim = *scene.brep->Trim(1);
  std::vector<std::vector<double>> params;
  std::vector<geo::Point3d> points;
  for (int i = 0; i < kQueries; ++i) {
    const double t = Spread(i);
    geo::Point3d on_trim;
    trim.PointOnSurface(t, on_trim);
    points.push_back(on_trim + geo::Vector3d(0.5, -0.3, 0.8));
    const double start = std::fmod(t + 0.1, 1.0);
    params.push_back({1.0 - start, start, 0.0, 0.0, 0.0, 0.0});
  }
  double out = 0.0;
  int i = 0;
  for (auto _ : state) {
    const double point[3] = {points[i].x, points[i].y, points[i].z};
    if (HostClosestParamCallback(scene.context.n, scene.context.ints, scene.context.bytes, params[i].data(), point,
                                 &out) != 1) {
      state.SkipWithError("the search found no parameter");
      break;
    }
    benchmark::DoNotOptimize(out);
    i = (i + 1) % kQueries;
  }
}
BENCHMARK(BM_ClosestParamCallback);

}  // namespace
