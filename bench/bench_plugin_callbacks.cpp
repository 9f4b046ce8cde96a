// The plug-in's evaluation callbacks per call, as the kernel calls them
// while it samples a boundary constraint: on a trim of a bicubic face of
// 8 x 8 control points, at parameters spread along the trim.  Then one
// whole solution whose targets all come through them, with their share of
// its time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "callback_fixtures.h"
#include "evaluation_callbacks.h"
#include "kernel_session.h"
#include "pick_constraints.h"
#include "solve_settings.h"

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

// What the callbacks cost inside a solution: every call counted and timed
// by a wrapper the constraints carry instead of the callback itself.
struct CallbackClock {
  std::int64_t calls = 0;
  std::chrono::steady_clock::duration spent{};
};
CallbackClock callback_clock;

// Any callback, counted and timed; its arguments are deduced from the
// callback type the wrapper is taken as.
template <auto fn, typename... Args>
int32_t Timed(Args... args) {
  const auto start = std::chrono::steady_clock::now();
  const int32_t answer = fn(args...);
  callback_clock.spent += std::chrono::steady_clock::now() - start;
  ++callback_clock.calls;
  return answer;
}

VK_EXTERNAL_EVAL_FN TimedEvaluation(VK_EXTERNAL_EVAL_FN fn) {
  if (fn == HostPositionCallback) return Timed<HostPositionCallback>;
  if (fn == HostNormalCallback) return Timed<HostNormalCallback>;
  if (fn == HostCurvatureCallback) return Timed<HostCurvatureCallback>;
  return fn;
}

// The four naked edges of the 10 mm square face as tangent boundary
// constraints on a session's surface, with the settings of a solution at
// precision 1, G0 index 1, flatness 2 and UV flow 1.
bool BuildSquareScene(KernelSession& session, const geo::Brep& brep) {
  if (!CreateSessionSurface(session)) return false;
  for (int k = 0; k < 4; ++k) {
    PickRecord pick;
    pick.kind = PICK_KIND_EDGE;
    pick.brep = &brep;
    pick.continuity = 1;
    pick.boundary = 1;
    CurveConstraintRecord record;
    if (!FillEdgeCurveConstraint(brep.Edge(k), pick, record)) return false;
    record.data.closest_param = Timed<HostClosestParamCallback>;
    for (VK_EXTERNAL_EVAL_s& eval : record.evals) eval.fn = TimedEvaluation(eval.fn);
    if (!SendCurveConstraint(session, record, pick)) return false;
  }
  return CreateOrResetKernelSurface(session, 1, 1, 0, 0, 0, 2, 1);
}

void BM_SquareFaceSolutionThroughCallbacks(benchmark::State& state) {
  VK_terminate_kernel();
  if (VK_initialize_kernel() != VK_STATUS_OK) {
    state.SkipWithError("the kernel did not start");
    return;
  }
  const std::unique_ptr<geo::Brep> brep = callback_fixtures::NewSquareFace();
  host::Doc document(geo::unit_system::millimeters);
  // Only the calls made inside the solutions count.
  CallbackClock in_solutions;
  std::chrono::steady_clock::duration solving{};
  for (auto _ : state) {
    state.PauseTiming();
    KernelSession session;
    session.document = &document;
    const bool built = BuildSquareScene(session, *brep);
    state.ResumeTiming();
    const CallbackClock before = callback_clock;
    const auto start = std::chrono::steady_clock::now();
    const int status = built ? VK_generate_solution(session.surface_id) : -1;
    solving += std::chrono::steady_clock::now() - start;
    in_solutions.calls += callback_clock.calls - before.calls;
    in_solutions.spent += callback_clock.spent - before.spent;
    state.PauseTiming();
    if (status != VK_STATUS_OK) {
      state.SkipWithError(built ? "the solution failed" : "the scene was refused");
      break;
    }
    ResetKernelSession(session);
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  if (iterations > 0 && solving.count() > 0) {
    state.counters["callback_calls"] = static_cast<double>(in_solutions.calls) / iterations;
    state.counters["callback_share"] =
        std::chrono::duration<double>(in_solutions.spent).count() / std::chrono::duration<double>(solving).count();
  }
  VK_terminate_kernel();
}
BENCHMARK(BM_SquareFaceSolutionThroughCallbacks)->Unit(benchmark::kMillisecond);

}  // namespace
