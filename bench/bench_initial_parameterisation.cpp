// The initial parameterisation of a self-parameterising surface alone, on
// the 10 x 4 rectangle with interior points (RECT + PTS) and on a planar
// 12-sided loop of cubic curves around 200 interior set points, at
// tolerances 1e-3 and 1e-4.  Reports the time per parameterisation and its
// four phases; a run that does not answer 0 with a uv box of area 92 is
// refused.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "api/kernel_start_stop.h"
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
    ->ArgNames({"scene", "tol_exp"})
    ->Args({kSceneRectangle, 3})
    ->Args({kSceneRectangle, 4})
    ->Args({kScenePolygon, 3})
    ->Args({kScenePolygon, 4})
    ->Unit(benchmark::kMillisecond);

}  // namespace
