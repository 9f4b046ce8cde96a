// Cost of the first linking of a self-parameterising surface's chains:
// 1,000 straight curves along one zig-zag boundary, listed in a scrambled
// order.  Each growth step scans the whole table, so the linking is
// quadratic in the number of chains; the counter reports the time per
// linking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "api/kernel_start_stop.h"
#include "curve_records.h"
#include "init_para_records.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"

namespace {

constexpr int kChains = 1000;
// Linking gap: the curves meet exactly.
constexpr double kGap = 1e-3;

// Corner k of the zig-zag the curves run along.
pelkor_test::Vec3 corner(int k) { return {static_cast<double>(k), (k % 2) * 0.5, 0.0}; }

// A fixed scrambling of 0 .. n-1 (a full-period step through the indices).
std::vector<int> scrambled_order(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; ++i) order[i] = static_cast<int>((static_cast<std::int64_t>(i) * 379) % n);
  return order;
}

void BM_FirstLinking(benchmark::State& state) {
  vk_kernel_stop();
  if (vk_kernel_start() != VK_STATUS_OK) {
    state.SkipWithError("no kernel");
    return;
  }
  const VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  auto* surface = new VS_VSURF_INIT_PARA_c(&settings);
  for (const int k : scrambled_order(kChains)) {
    pelkor_test::CurveRecord record;
    pelkor_test::line(record, corner(k), corner(k + 1));
    int id = 0;
    if (surface->add_curve_cst(record.data(), &id) != VK_STATUS_OK) {
      state.SkipWithError("curve refused");
      vk_kernel_stop();
      return;
    }
  }
  VS_CURVE_SAMPLE_TABLE_s table;
  table.reserve(kChains);
  for (int i = 0; i < kChains; ++i) {
    auto* cst = dynamic_cast<VS_CURVE_CST_PARA_c*>(surface->csts[i]);
    VS_CURVE_SAMPLE_LIST_s& chain = table.entries[table.count++];
    chain.cst_index = static_cast<std::uint64_t>(i);
    cst->sample_points(true, 1.0, &chain);
  }

  for (auto _ : state) {
    state.PauseTiming();
    for (std::uint64_t i = 0; i < table.count; ++i) table.entries[i].available = 1;
    VS_LINK_LIST_s list;
    state.ResumeTiming();
    if (surface->link_chains(kGap, false, &table, &list) != VK_STATUS_OK ||
        list.count != kChains || surface->count_boundary_loops(list, nullptr) != 1) {
      state.SkipWithError("not one loop");
      break;
    }
    state.PauseTiming();
    list.clear();
    state.ResumeTiming();
  }
  state.counters["per_linking"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  table.release();
  vk_kernel_stop();
}
BENCHMARK(BM_FirstLinking)->Unit(benchmark::kMillisecond);

}  // namespace
