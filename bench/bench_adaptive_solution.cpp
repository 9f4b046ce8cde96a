// Whole adaptive solutions of an advanced surface on fixed scenes: the
// example's four-sided patch, the same with normal targets, and a 20 x 20
// grid of points, each at three budget/tolerance pairs.  Reports the time of
// VK_generate_solution, what the solution did (solves, final net, status,
// phase seconds) and its peak resident memory, and refuses a run whose
// status or net differs from the warm-up's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "bench_common.h"
#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"

namespace {

enum Scene { kSceneG0, kSceneNormals, kSceneGrid };

struct Case {
  Scene scene;
  int mode;
  int budget;
  double tolerance;
};

constexpr int kGridSide = 20;        // points per direction of the grid scene
constexpr double kSceneAngle = 1.0;  // degrees, the normal scene's angle tolerance

const char* scene_name(Scene scene) {
  switch (scene) {
    case kSceneG0: return "scene_a_g0";
    case kSceneNormals: return "scene_b_normals";
    case kSceneGrid: return "scene_c_grid";
  }
  return "";
}

// The grid scene's target: smooth, with a twist the knots must follow.
void grid_target(double u, double v, double out[3]) {
  out[0] = 10.0 * u;
  out[1] = 8.0 * v;
  out[2] = 2.0 * std::sin(2.0 * u) * std::cos(3.0 * v) + u * v;
}

int add_grid(int surface) {
  for (int i = 0; i < kGridSide; ++i)
    for (int j = 0; j < kGridSide; ++j) {
      const double u = static_cast<double>(i) / (kGridSide - 1);
      const double v = static_cast<double>(j) / (kGridSide - 1);
      double target[3];
      grid_target(u, v, target);
      int id = 0;
      const int status = pelkor_scene_add_position(surface, u, v, target, 0, &id);
      if (status != VK_STATUS_OK) return status;
    }
  return VK_STATUS_OK;
}

int make_surface(const Case& c, int* surface) {
  const int with_normals = c.scene == kSceneNormals ? 1 : 0;
  const pelkor_test::SceneCase scene{scene_name(c.scene), with_normals, c.tolerance, c.budget,
                                     with_normals != 0 ? kSceneAngle : 0.0};
  VK_VSURF_SETTINGS_s settings = pelkor_test::scene_settings(scene);
  settings.mode = c.mode;
  if (c.scene != kSceneGrid)
    return pelkor_test::create_scene_surface(settings, with_normals, surface);
  const int status = VK_create_vsurf_advanced(&settings, surface);
  return status != VK_STATUS_OK ? status : add_grid(*surface);
}

void BM_AdaptiveSolution(benchmark::State& state, Case c) {
  const pelkor_bench::KernelSession session;
  if (session.status != VK_STATUS_OK) {
    state.SkipWithError("kernel start failed");
    return;
  }
  pelkor_bench::SolutionSeries series;
  const auto make = [&c](int* surface) { return make_surface(c, surface); };
  if (!pelkor_bench::run_solutions(state, make, &series)) return;
  using pelkor_bench::per_solution_ms;
  state.counters["assembly_ms"] = per_solution_ms(series.sums.assembly);
  state.counters["factor_ms"] = per_solution_ms(series.sums.factorisation);
  state.counters["deviation_ms"] = per_solution_ms(series.sums.deviation);
  state.counters["knots_ms"] = per_solution_ms(series.sums.knot_insertion);
  state.counters["samples_ms"] = per_solution_ms(series.sums.sample_preparation);
  state.counters["total_ms"] = per_solution_ms(series.sums.total);
}

bool register_cases() {
  struct Pair {
    int budget;
    double tolerance;
    const char* text;
  };
  static const Pair pairs[3] = {{400, 1e-2, "1e-2"}, {4000, 1e-3, "1e-3"}, {40000, 1e-4, "1e-4"}};
  static const struct {
    Scene scene;
    int mode;
  } runs[4] = {{kSceneG0, 2}, {kSceneNormals, 2}, {kSceneNormals, 0}, {kSceneGrid, 2}};
  for (const auto& run : runs)
    for (const Pair& pair : pairs) {
      const Case c{run.scene, run.mode, pair.budget, pair.tolerance};
      const std::string name = std::string("AdaptiveSolution/") + scene_name(run.scene) +
                               "/mode_" + std::to_string(run.mode) + "/budget_" +
                               std::to_string(pair.budget) + "/tol_" + pair.text;
      benchmark::RegisterBenchmark(name.c_str(), BM_AdaptiveSolution, c)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}

[[maybe_unused]] const bool registered = register_cases();

}  // namespace

int main(int argc, char** argv) { return pelkor_bench::run_counting_errors(argc, argv); }
