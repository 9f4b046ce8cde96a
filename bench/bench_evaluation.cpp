// The evaluations the deviation searches and the uv-curve refits repeat
// thousands of times per fill: basis derivatives of one knot vector, a
// degree-5 surface with its derivatives, and a closest-point search; each
// on the unrolled path the kernel takes and on the general one.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bspline/bsurf.h"
#include "bspline/knot_vector.h"

namespace {

// The kernel's degree-p layout on [0, 1] with `spans` even spans.
std::vector<double> even_knots(int spans) {
  std::vector<double> knots;
  for (int i = 0; i <= spans; ++i) knots.push_back(static_cast<double>(i) / spans);
  return knots;
}

std::vector<int> end_clamped(int degree, int distinct, int interior) {
  std::vector<int> multiplicities(static_cast<std::size_t>(distinct), interior);
  multiplicities.front() = multiplicities.back() = degree + 1;
  return multiplicities;
}

// Parameters spread over the domain, as a search visits them.
std::vector<double> parameters() {
  std::vector<double> t;
  for (int i = 0; i < 64; ++i) t.push_back(std::fmod(0.6180339887 * i, 1.0));
  return t;
}

// state.range(0): degree; range(1): derivative order; range(2): 1 for the
// general path.
void BM_BasisDerivatives(benchmark::State& state) {
  const int degree = static_cast<int>(state.range(0));
  const int order = static_cast<int>(state.range(1));
  const bool general = state.range(2) != 0;
  const std::vector<double> knots = even_knots(8);
  const std::vector<int> multiplicities = end_clamped(degree, 9, degree == 5 ? 3 : 1);
  int total = 0;
  for (int m : multiplicities) total += m;
  VK_KNOT_VECTOR_s kv{};
  if (vk_knot_vector_build(&kv, degree, total - degree - 1, 9, knots.data(), multiplicities.data(),
                           nullptr) != 0) {
    state.SkipWithError("no knot vector");
    return;
  }
  const std::vector<double> ts = parameters();
  std::vector<int> spans;
  for (double t : ts) spans.push_back(vk_knot_find_span(kv, &t));
  std::vector<double> table(static_cast<std::size_t>(order + 1) * (degree + 1));
  for (auto _ : state)
    for (std::size_t i = 0; i < ts.size(); ++i) {
      if (general)
        vk_knot_basis_derivatives_general(kv, spans[i], ts[i], order, table.data());
      else
        vk_knot_basis_derivatives(kv, spans[i], ts[i], order, table.data());
      benchmark::DoNotOptimize(table.data());
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
  vk_knot_vector_release(&kv);
}
BENCHMARK(BM_BasisDerivatives)
    ->ArgNames({"degree", "order", "general"})
    ->ArgsProduct({{3, 5}, {0, 1, 2}, {0, 1}});

// A degree-5 surface of 12 x 12 control points on the kernel's layout,
// gently curved.
struct Surface {
  VK_BSURF_s s;
  Surface() {
    vk_bsurf_init_empty(&s);
    const std::vector<double> knots = even_knots(3);
    const std::vector<int> multiplicities = end_clamped(5, 4, 3);
    VK_BSURF_DATA_s data{};
    data.u_degree = data.v_degree = 5;
    data.u_count = data.v_count = 12;
    data.u_distinct_count = data.v_distinct_count = 4;
    data.u_knots = data.v_knots = knots.data();
    data.u_multiplicities = data.v_multiplicities = multiplicities.data();
    data.dimension = 3;
    ok = vk_bsurf_init(&s, data) == 0;
    for (int i = 0; ok && i < 12; ++i)
      for (int j = 0; j < 12; ++j) {
        double* p = s.control_net + 3 * (12 * i + j);
        p[0] = i / 11.0;
        p[1] = j / 11.0;
        p[2] = 0.2 * std::sin(3.0 * p[0]) * std::cos(2.0 * p[1]);
      }
  }
  ~Surface() { vk_bsurf_release(&s); }
  bool ok = false;
};

// state.range(0): order in both directions; range(1): 1 for the general path.
void BM_SurfaceEvaluate(benchmark::State& state) {
  const Surface surface;
  if (!surface.ok) {
    state.SkipWithError("no surface");
    return;
  }
  const int order = static_cast<int>(state.range(0));
  const bool general = state.range(1) != 0;
  const std::vector<double> ts = parameters();
  VK_VEC3_s out[6];
  for (auto _ : state)
    for (std::size_t i = 0; i < ts.size(); ++i) {
      const VK_VEC2_s uv{ts[i], ts[ts.size() - 1 - i]};
      if (general)
        vk_bsurf_evaluate_general(surface.s, uv, order, order, out);
      else
        vk_bsurf_evaluate(surface.s, uv, order, order, out);
      benchmark::DoNotOptimize(out);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}
BENCHMARK(BM_SurfaceEvaluate)->ArgNames({"order", "general"})->ArgsProduct({{0, 1, 2}, {0, 1}});

// Searches from a start off the answer, as the deviation recording makes.
void BM_ClosestPoint(benchmark::State& state) {
  const Surface surface;
  if (!surface.ok) {
    state.SkipWithError("no surface");
    return;
  }
  const std::vector<double> ts = parameters();
  for (auto _ : state)
    for (std::size_t i = 0; i < ts.size(); ++i) {
      const double u = 0.05 + 0.9 * ts[i];
      const double v = 0.05 + 0.9 * ts[ts.size() - 1 - i];
      const double height = 0.2 * std::sin(3.0 * u) * std::cos(2.0 * v);
      const VK_VEC3_s target{u + 0.01, v - 0.01, height + 0.01};
      VK_VEC2_s uv;
      VK_VEC3_s point;
      benchmark::DoNotOptimize(
          vk_bsurf_closest_point(surface.s, VK_VEC2_s{u, v}, target, 1e-6, nullptr, &uv, &point));
    }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ts.size()));
}
BENCHMARK(BM_ClosestPoint);

}  // namespace
