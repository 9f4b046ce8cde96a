// The initial parameterisation of a self-parameterising surface, on the
// 10 x 4 rectangle with interior points (RECT + PTS) and on a planar
// 12-sided loop of cubic curves around 200 interior set points, at
// tolerances 1e-3 and 1e-4: alone, with the time per parameterisation and
// its four phases, refusing a run that does not answer 0 with a uv box of
// area 92; and inside whole solutions (VK_generate_solution), with the
// median time per solution, the parameterisation's share, the solves, the
// net and the peak memory, refusing a run whose status, net or solve count
// differs from the warm-up's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "api/kernel_start_stop.h"
#include "bench_common.h"
#include "bspline/boxes.h"
#include "init_para_records.h"
#include "init_para_scenes.h"
#include "initialisation/init_para_surface.h"
#include "surfaces/solution_statistics.h"

namespace {

enum Scene { kSceneRectangle = 0, kScenePolygon = 1 };

constexpr int kPolygonSides = 12;
constexpr int kPolygonPoints = 200;

int build_scene(VS_VSURF_INIT_PARA_c* surface, int scene) {
  if (scene == kScenePolygon)
    return pelkor_test::add_polygon_scene(surface, kPolygonSides, kPolygonPoints);
  const int status = pelkor_test::add_rect(surface);
  return status != VK_STATUS_OK ? status : pelkor_test::add_pts(surface);
}

// Both scenes at tolerances 1e-3 and 1e-4.
void scene_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scene", "tol_exp"});
  for (const int scene : {kSceneRectangle, kScenePolygon})
    for (const int exponent : {3, 4}) b->Args({scene, exponent});
}

bool has_area_92(VS_VSURF_INIT_PARA_c* surface) {
  VK_UV_BOX_s box;
  if (surface->extend_uv_box_by_constraints(&box) != VK_STATUS_OK) return false;
  return std::fabs(vk_uv_box_area(box) - 92.0) <= 92.0 * 1e-9;
}

// state.range(0): the scene; state.range(1): the tolerance's exponent.
void BM_InitialParameterisation(benchmark::State& state) {
  vk_kernel_stop();
  if (vk_kernel_start() != VK_STATUS_OK) {
    state.SkipWithError("no kernel");
    return;
  }
  VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  settings.tolerance = std::pow(10.0, -static_cast<double>(state.range(1)));
  auto* surface = new VS_VSURF_INIT_PARA_c(&settings);
  if (build_scene(surface, static_cast<int>(state.range(0))) != VK_STATUS_OK) {
    state.SkipWithError("scene refused");
    vk_kernel_stop();
    return;
  }
  // Warm-up, then every timed run must repeat it.
  if (surface->compute_initial_parameterisation() != VK_STATUS_OK || !has_area_92(surface)) {
    state.SkipWithError("warm-up failed");
    vk_kernel_stop();
    return;
  }
  surface->statistics.reset();
  for (auto _ : state) {
    if (surface->compute_initial_parameterisation() != VK_STATUS_OK) {
      state.SkipWithError("parameterisation failed");
      break;
    }
    state.PauseTiming();
    const bool repeated = has_area_92(surface);
    state.ResumeTiming();
    if (!repeated) {
      state.SkipWithError("uv box not repeated");
      break;
    }
  }
  const VK_SOLUTION_STATISTICS_s& s = surface->statistics;
  const double runs = static_cast<double>(state.iterations() > 0 ? state.iterations() : 1);
  state.counters["sampling_ms"] = 1e3 * s.init_sampling_seconds / runs;
  state.counters["plane_fit_ms"] = 1e3 * s.init_plane_fit_seconds / runs;
  state.counters["linking_ms"] = 1e3 * s.init_linking_seconds / runs;
  state.counters["strategy_ms"] = 1e3 * s.init_strategy_seconds / runs;
  state.counters["constraints"] = static_cast<double>(surface->csts.size());
  vk_kernel_stop();
}
BENCHMARK(BM_InitialParameterisation)
    ->Apply(scene_cases)
    ->Unit(benchmark::kMillisecond);

// A kind-3 surface made through the interface from S3 at this tolerance,
// with the scene on it.
int make_solution_scene(int scene, double tolerance, int* id) {
  VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  settings.tolerance = tolerance;
  const int status = VK_create_vsurf_without_init_para(&settings, id);
  if (status != VK_STATUS_OK) return status;
  auto* surface = dynamic_cast<VS_VSURF_INIT_PARA_c*>(
      pelkor_bench::find_surface(*id, VK_KIND_VSURF_INIT_PARA));
  return surface == nullptr ? VK_STATUS_NOT_APPLICABLE : build_scene(surface, scene);
}

// state.range(0): the scene; state.range(1): the tolerance's exponent.  A
// scene that does not solve still reports its status and solves.
void BM_InitParaSolution(benchmark::State& state) {
  const pelkor_bench::KernelSession session;
  if (session.status != VK_STATUS_OK) {
    state.SkipWithError("kernel start failed");
    return;
  }
  const int scene = static_cast<int>(state.range(0));
  const double tolerance = std::pow(10.0, -static_cast<double>(state.range(1)));
  const auto make = [scene, tolerance](int* id) { return make_solution_scene(scene, tolerance, id); };
  pelkor_bench::SolutionSeries series;
  if (!pelkor_bench::run_solutions(state, make, &series)) return;
  pelkor_bench::report_initial_parameterisation(state, series);
}
BENCHMARK(BM_InitParaSolution)
    ->Apply(scene_cases)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pelkor_bench::run_counting_errors(argc, argv); }
