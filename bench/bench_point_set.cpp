// Cost of filling a point set the way the plug-in does while the designer
// picks: one point per call, 100,000 calls into a set created with room for
// 200 + 200 points.  Growth at least doubles, so the total stays linear;
// the counter reports the time per appended point.
#include <benchmark/benchmark.h>

#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"

namespace {

constexpr int kAppends = 100000;
constexpr int kInitialCapacity = 200;

int create_bicubic() {
  const VK_BSURF_DATA_s def = pelkor_test::bicubic_patch().record();
  int id = 0;
  VK_create_vsurf(&def, nullptr, &id);
  return id;
}

// Points on a diagonal of the domain, prepared before the clock runs.
std::vector<VK_PT_POSITION_s> picked_points() {
  std::vector<VK_PT_POSITION_s> points(kAppends);
  for (int i = 0; i < kAppends; ++i) {
    const double t = static_cast<double>(i) / kAppends;
    points[i] = VK_PT_POSITION_s{1.0, t, 1.0 - t, t, 1.0 - t, 0.1 * t, 0, 0};
  }
  return points;
}

void BM_SinglePointAppends(benchmark::State& state) {
  VK_terminate_kernel();
  VK_initialize_kernel();
  const int surface = create_bicubic();
  const std::vector<VK_PT_POSITION_s> points = picked_points();
  for (auto _ : state) {
    state.PauseTiming();
    int set = 0;
    VK_create_multi_pt_cst(surface, kInitialCapacity, kInitialCapacity, &set);
    state.ResumeTiming();
    for (int i = 0; i < kAppends; ++i) {
      if (VK_add_pt_position_set_cst(set, 1, &points[i]) != VK_STATUS_OK) {
        state.SkipWithError("append refused");
        break;
      }
    }
    state.PauseTiming();
    VK_remove_constraint(set);
    state.ResumeTiming();
  }
  state.counters["per_point"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kAppends,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  VK_terminate_kernel();
}
BENCHMARK(BM_SinglePointAppends)->Unit(benchmark::kMillisecond);

}  // namespace
