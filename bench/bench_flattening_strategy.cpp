// Whole solutions (VK_generate_solution) of curved N-sided sets that the
// flattening strategy parameterises: SADDLE(5) and SADDLE(8) with the KS
// settings, with the median time per solution, the initial
// parameterisation's phases, the strategy's share split into TetGen,
// extraction, refinement, fairing, flattening and uv images, the adaptive
// solution after it, the solves and the net,
// refusing a run whose status, net or solve count differs from the
// warm-up's.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "saddle_scene.h"

namespace {

// state.range(0): the saddle's side count.
void BM_FlatteningSolution(benchmark::State& state) {
  const pelkor_bench::KernelSession session;
  if (session.status != VK_STATUS_OK) {
    state.SkipWithError("kernel start failed");
    return;
  }
  const int sides = static_cast<int>(state.range(0));
  const auto make = [sides](int* id) {
    const VK_VSURF_SETTINGS_s settings = pelkor_test::ks_settings();
    const int status = VK_create_vsurf_without_init_para(&settings, id);
    return status != VK_STATUS_OK ? status : pelkor_test::add_saddle(*id, sides, nullptr);
  };
  pelkor_bench::SolutionSeries series;
  if (!pelkor_bench::run_solutions(state, make, &series)) return;
  pelkor_bench::report_initial_parameterisation(state, series);
  pelkor_bench::report_flattening(state, series);
}
BENCHMARK(BM_FlatteningSolution)
    ->ArgName("sides")
    ->Arg(5)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return pelkor_bench::run_counting_errors(argc, argv); }
