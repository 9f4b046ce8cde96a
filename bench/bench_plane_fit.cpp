// Cost of the best-fit plane of a self-parameterising surface over 100,000
// curve samples: two passes over the sample chain and one 3x3
// eigen-decomposition.  The samples lie on a gently curved sheet and are
// made before the clock runs; the counter reports the time per fit.
#include <benchmark/benchmark.h>

#include <cmath>

#include "api/kernel_start_stop.h"
#include "curve_records.h"
#include "init_para_records.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/plane_fit.h"
#include "pelkor/pelkor_kernel.h"

namespace {

constexpr int kSamples = 100000;

void BM_PlaneFit(benchmark::State& state) {
  if (vk_kernel_start() != VK_STATUS_OK) {
    state.SkipWithError("kernel not started");
    return;
  }
  const VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  auto* surface = new VS_VSURF_INIT_PARA_c(&settings);
  pelkor_test::CurveRecord record;
  pelkor_test::line(record, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0});
  int id = 0;
  VS_CURVE_SAMPLE_TABLE_s table;
  if (surface->add_curve_cst(record.data(), &id) != VK_STATUS_OK ||
      table.reserve(1) != VK_STATUS_OK) {
    state.SkipWithError("no curve constraint");
    vk_kernel_stop();
    return;
  }
  table.count = 1;
  for (int i = 0; i < kSamples; ++i) {
    const double s = static_cast<double>(i) / kSamples;
    const double x = 10.0 * std::cos(40.0 * s);
    const double y = 6.0 * std::sin(40.0 * s) * s;
    table.entries[0].append(s, VK_VEC3_s{x, y, 0.02 * (x * x - y * y)});
  }

  for (auto _ : state) {
    VS_PLANE_FIT_s fit(surface);
    double spread = 0.0;
    if (fit.fit(table, &spread) != VK_STATUS_OK) {
      state.SkipWithError("fit failed");
      break;
    }
    benchmark::DoNotOptimize(spread);
  }
  state.counters["per_fit"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  table.release();
  vk_kernel_stop();
}
BENCHMARK(BM_PlaneFit)->Unit(benchmark::kMillisecond);

}  // namespace
