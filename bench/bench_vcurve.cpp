// Cost of variational curves: the banded solve of a degree-5 space curve
// with 3,000 and 30,000 control points and one position constraint per three
// control points (the band makes it linear in the count), and the fit of a
// planar curve through 1,000 points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "api/kernel_start_stop.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/curve_fit.h"
#include "surfaces/vcurve.h"

namespace {

// A helix over the parameter: smooth, genuinely three-dimensional.
void helix(double t, double out[3]) {
  out[0] = std::cos(0.3 * t);
  out[1] = std::sin(0.3 * t);
  out[2] = 0.05 * t;
}

// k distinct knots 0 .. k - 1 (3k control points), one position constraint
// at each knot.
std::unique_ptr<VC_VCURVE_c> constrained_curve(int control_points) {
  const int k = control_points / 3;
  std::vector<double> knots(k);
  for (int i = 0; i < k; ++i) knots[i] = i;
  VC_VCURVE_c* raw = nullptr;
  if (VC_VCURVE_c::create_unregistered(k, knots.data(), 3, nullptr, &raw) != VK_STATUS_OK)
    return nullptr;
  std::unique_ptr<VC_VCURVE_c> curve(raw);
  for (int i = 0; i < k; ++i) {
    VK_CST_TERM_s term{};
    term.weight = 1.0;
    term.enabled = 1;
    helix(knots[i], term.target);
    VK_PT_CST_DATA_s data{};
    data.u = knots[i];
    data.flags = VK_CST_POSITION;
    data.position = &term;
    int id = 0;
    if (curve->add_pt_cst(&data, &id, 0) != VK_STATUS_OK) return nullptr;
  }
  return curve;
}

void BM_SolveDegree5Curve(benchmark::State& state) {
  vk_kernel_start();
  std::unique_ptr<VC_VCURVE_c> curve = constrained_curve(static_cast<int>(state.range(0)));
  if (curve == nullptr) {
    state.SkipWithError("curve setup failed");
    vk_kernel_stop();
    return;
  }
  for (auto _ : state) {
    curve->state = VK_STATE_NEEDS_SOLVE;
    if (curve->generate_solution() != VK_STATUS_OK) {
      state.SkipWithError("solve failed");
      break;
    }
    benchmark::DoNotOptimize(curve->bcurve->solution);
  }
  state.SetComplexityN(state.range(0));
  curve.reset();
  vk_kernel_stop();
}
BENCHMARK(BM_SolveDegree5Curve)
    ->Arg(3000)
    ->Arg(30000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_FitCurveThrough1000PlanarPoints(benchmark::State& state) {
  vk_kernel_start();
  constexpr int kPoints = 1000;
  std::vector<double> t(kPoints);
  std::vector<double> points(2 * kPoints);
  for (int i = 0; i < kPoints; ++i) {
    t[i] = 0.01 * i;
    points[2 * i] = std::cos(t[i]) * (1 + 0.1 * t[i]);
    points[2 * i + 1] = std::sin(t[i]) * (1 + 0.1 * t[i]);
  }
  for (auto _ : state) {
    VC_VCURVE_PLUS_c* curve = nullptr;
    VK_BCURVE_DATA_s line{};
    if (vk_fit_bcurve_through_points(kPoints, t.data(), points.data(), 0.1, &curve, &line) !=
        VK_STATUS_OK) {
      state.SkipWithError("fit failed");
      break;
    }
    benchmark::DoNotOptimize(curve->bcurve->solution);
    delete curve;
  }
  vk_kernel_stop();
}
BENCHMARK(BM_FitCurveThrough1000PlanarPoints)->Unit(benchmark::kMillisecond);

}  // namespace
