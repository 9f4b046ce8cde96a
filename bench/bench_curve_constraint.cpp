// Cost of a curve constraint's samples and targets on a degree-5 plain
// surface of 60 x 60 control points: the first layout, collection and
// target refresh of a curve of about 1,000 samples, and the refresh after
// one interval is split, which should cost in proportion to the new samples
// (the kept targets are moved, not asked of the callbacks again).  The
// targets come from callbacks: the position from the term's own, the normal
// from the shared one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "bench_common.h"
#include "constraints/curve_behaviors.h"
#include "constraints/curve_constraint.h"
#include "constraints/curve_sampling.h"
#include "constraints/curve_targets.h"
#include "pelkor/pelkor_kernel.h"
#include "surfaces/vsurf.h"

namespace {

using pelkor_bench::ensure_kernel;

constexpr int kDegree = 5;
constexpr int kCount = 60;
// 3-D length of the straight position target: on a surface of size 1 with
// curve_weight_scale 1 the initial density law gives a chain of 330
// intervals, 1,000 samples.
constexpr double kTargetLength = 16.6;

std::int64_t g_calls = 0;  // callback calls since the last reset

std::int32_t position_eval(std::int32_t, const std::int32_t*, const char*, const double params[6],
                           std::int32_t, double* out) {
  ++g_calls;
  out[0] = kTargetLength * params[0];
  out[1] = 0.0;
  out[2] = 0.0;
  return 1;
}

// The shared callback serves the normal only: a gently turning unit-ish
// vector (the kernel normalises it).
std::int32_t normal_eval(std::int32_t, const std::int32_t*, const char*, const double params[6],
                         std::int32_t, double* out) {
  ++g_calls;
  out[0] = 0.1 * std::sin(5.0 * params[0]);
  out[1] = 0.1 * std::cos(5.0 * params[0]);
  out[2] = 1.0;
  return 1;
}

// The records of the constraint, which point into this object.
struct CurveRecords {
  double uv_points[4] = {0.05, 0.1, 0.95, 0.9};
  std::int32_t ints[1] = {0};
  char bytes[1] = {0};
  VK_BCURVE_DATA_s uv{};
  VK_EXTERNAL_EVAL_s own{};
  VK_EXTERNAL_EVAL_s shared{};
  VK_CURVE_CST_TERM_s position{};
  VK_CURVE_CST_TERM_s normal{};
  VK_CURVE_CST_DATA_s data{};

  CurveRecords() {
    uv = pelkor_scene_bezier(1, 2, uv_points);
    own = {1, ints, bytes, position_eval};
    shared = {1, ints, bytes, normal_eval};
    position = {1.0, VK_TERM_SOURCE_CALLBACK, nullptr, &own};
    normal = {0.5, VK_TERM_SOURCE_GLOBAL, nullptr, nullptr};
    data.uv_curve = &uv;
    data.t0 = 0.0;
    data.t1 = 1.0;
    data.flags = VK_CST_POSITION | VK_CST_NORMAL | VK_CST_TANGENT;
    data.global_mask = VK_CST_NORMAL;
    data.global_eval = &shared;
    data.terms[0] = &position;
    data.terms[3] = &normal;
  }
  CurveRecords(const CurveRecords&) = delete;
  CurveRecords& operator=(const CurveRecords&) = delete;
};

// A surface with one curve constraint whose length is known; the samples
// are not laid out yet.
struct CurveSetup {
  int surface_id = 0;
  VK_CURVE_CST_c* cst = nullptr;
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, kCount);
  CurveRecords records;

  bool make() {
    if (VK_create_vsurf(&definition.data, nullptr, &surface_id) != VK_STATUS_OK) return false;
    VK_VSURF_c* surface = pelkor_bench::find_surface(surface_id);
    if (surface == nullptr) return false;
    // A solve sets both from the constraints; the benchmark fixes them.
    surface->size = 1.0;
    surface->curve_weight_scale = 1.0;
    int id = 0;
    if (surface->add_curve_cst(&records.data, &id) != VK_STATUS_OK) return false;
    cst = vk_as_curve_cst(surface->csts.back());
    VK_LENGTH_LIST_s chords;
    return cst != nullptr && cst->ensure_length(&chords) == VK_STATUS_OK;
  }
  ~CurveSetup() {
    if (surface_id != 0) VK_free_vsurf(surface_id);
  }

  // Samples brought up to date, the shared normals with them, then the own
  // position cache.
  int refresh() {
    int status = cst->prepare();
    const double* targets = nullptr;
    if (status == VK_STATUS_OK)
      status = cst->behavior(VK_CST_POSITION)->evaluator->get_targets(VK_CST_POSITION, &targets);
    benchmark::DoNotOptimize(targets);
    return status;
  }
};

// From an empty store: the initial layout, the collection with its basis
// records, and every target asked of the callbacks.
void BM_CurveFirstSampling(benchmark::State& state) {
  ensure_kernel();
  CurveSetup setup;
  if (!setup.make()) {
    state.SkipWithError("the curve constraint cannot be made");
    return;
  }
  g_calls = 0;
  for (auto _ : state) {
    setup.cst->release_samples();
    if (setup.refresh() != VK_STATUS_OK) {
      state.SkipWithError("sampling or refresh failed");
      break;
    }
  }
  state.counters["samples"] = static_cast<double>(setup.cst->samples.sample_count());
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(g_calls), benchmark::Counter::kAvgIterations);
}

// One interval near the middle of the chain split, then the collection and
// the refresh of both caches, timed apart.  Argument 0 moves the kept
// targets; argument 1 makes both caches forget their collection, so every
// sample is asked again: the refresh the run-driven caches avoid.  Each
// iteration starts again from the initial chain, outside the timing.
void BM_CurveRefreshAfterSplit(benchmark::State& state) {
  ensure_kernel();
  CurveSetup setup;
  if (!setup.make()) {
    state.SkipWithError("the curve constraint cannot be made");
    return;
  }
  const bool forget = state.range(0) != 0;
  VK_CURVE_CST_c* cst = setup.cst;
  VK_CURVE_CST_EVAL_RHS_LOCAL_BASE_c* position = cst->behavior(VK_CST_POSITION)->evaluator.get();

  using Clock = std::chrono::steady_clock;
  double collect_s = 0.0, refresh_s = 0.0;
  std::int64_t calls = 0, new_samples = 0;
  for (auto _ : state) {
    cst->release_samples();
    if (setup.refresh() != VK_STATUS_OK) {
      state.SkipWithError("initial sampling failed");
      break;
    }
    cst->samples.grow_interval(cst->samples.intervals().size() / 2);
    cst->invalidate();
    if (forget) position->cache_serial = cst->global_eval->cache_serial = 0;
    g_calls = 0;

    const Clock::time_point t0 = Clock::now();
    bool current = false;
    int status = cst->samples.update(cst, &current);
    const Clock::time_point t1 = Clock::now();
    const double* targets = nullptr;
    if (status == VK_STATUS_OK) status = cst->global_eval->refresh();
    if (status == VK_STATUS_OK) status = position->get_targets(VK_CST_POSITION, &targets);
    const Clock::time_point t2 = Clock::now();
    benchmark::DoNotOptimize(targets);
    if (status != VK_STATUS_OK) {
      state.SkipWithError("collection or refresh failed");
      break;
    }
    const double collect = std::chrono::duration<double>(t1 - t0).count();
    const double refresh = std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(collect + refresh);
    collect_s += collect;
    refresh_s += refresh;
    calls += g_calls;
    for (std::size_t r = 0; r < cst->samples.run_count(); ++r)
      if (cst->samples.runs()[r].kind == VK_RUN_NEW) new_samples += cst->samples.runs()[r].count;
  }
  const auto average = [](double value) {
    return benchmark::Counter(value, benchmark::Counter::kAvgIterations);
  };
  state.counters["collect_us"] = average(collect_s * 1e6);
  state.counters["refresh_us"] = average(refresh_s * 1e6);
  state.counters["calls"] = average(static_cast<double>(calls));
  state.counters["new_samples"] = average(static_cast<double>(new_samples));
  state.counters["samples"] = static_cast<double>(cst->samples.sample_count());
}

BENCHMARK(BM_CurveFirstSampling)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CurveRefreshAfterSplit)
    ->ArgName("forget")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
