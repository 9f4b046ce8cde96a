// Cost of the deviation passes an advanced surface runs after each solve of
// its adaptive solution: the recording of a 10,000-point set and the
// measuring pass over four curve constraints on a 30 x 30 degree-5 surface,
// and 100,000 pushes into a list bounded at 250 samples.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "bench_common.h"
#include "bspline/bsurf.h"
#include "constraints/curve_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "surface_records.h"
#include "surfaces/constraint_plus.h"
#include "surfaces/deviation.h"
#include "surfaces/vsurf_plus.h"

namespace {

// With six-fold end knots and threefold interior ones, 10 distinct values give 2 x 6 + 8 x 3 = 36
// knots, and 36 - 6 leaves 30 control points.
constexpr int kDistinct = 10;  // 3 x 10 = 30 control points each way
constexpr double kDomain = 10.0;
constexpr int kPoints = 10000;
constexpr int kPushes = 100000;

// Both the control net and the curve targets take their z from this one wave, so the targets'
// offset from the surface is known by construction.
double height(double u, double v) { return 0.3 * std::sin(0.5 * u) * std::cos(0.4 * v); }

// Knots 0 .. 10 in the kernel's degree-5 layout.
pelkor_test::KnotBlock layout() {
  std::vector<double> knots;
  // Multiplying before dividing makes the last knot exactly 10 (10 * 9 / 9); the spans between are
  // about 1.111 wide.
  for (int i = 0; i < kDistinct; ++i) knots.push_back(kDomain * i / (kDistinct - 1));
  return pelkor_test::degree5(std::move(knots));
}

// The advanced surface in stage 5, its net interpolating a gentle wave at
// the Greville abscissae.
VS_VSURF_PLUS_c* make_surface() {
  VK_VSURF_SETTINGS_s settings{};
  settings.max_control_points = 4000;
  settings.mode = 1;
  settings.level = 1;
  settings.angle_enabled = 1;
  settings.tolerance = 1e-4;
  settings.angle = 1.0;
  auto* surface = new (std::nothrow) VS_VSURF_PLUS_c(&settings, VK_KIND_VSURF_PLUS);
  if (surface == nullptr) return nullptr;
  const pelkor_test::Definition definition(layout(), layout());
  if (surface->init_definition(definition.record()) != VK_STATUS_OK) return nullptr;
  const VK_KNOT_VECTOR_s& kv = surface->bsurf.u_knots;
  const int n = kv.count;
  // The i-th abscissa is the mean of the five knots after knot i. For i = 0 these are all 0,
  // giving 0; for i = 1 they are 0, 0, 0, 0 and 1.111, giving 0.222. With these as x and y, the
  // surface's x and y equal its parameters u and v, while z only approximates the wave.
  std::vector<double> greville(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double sum = 0.0;
    for (int k = 1; k <= kv.degree; ++k) sum += kv.knots[i + k];
    greville[static_cast<std::size_t>(i)] = sum / kv.degree;
  }
  double* net = surface->bsurf.control_net;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      // The net is stored with u as the outer index and three doubles a point: i = 1, j = 2 with n
      // = 30 starts at (30 + 2) * 3 = 96.
      double* p = net + (static_cast<std::size_t>(i) * n + j) * 3;
      p[0] = greville[static_cast<std::size_t>(i)];
      // The u abscissae serve for v as well, because both directions are built from the same
      // layout().
      p[1] = greville[static_cast<std::size_t>(j)];
      p[2] = height(p[0], p[1]);
    }
  // No solve runs here, so the state the passes expect is set by hand.
  surface->size = kDomain;
  surface->curve_weight_scale = 1.0;
  surface->stage = 5;
  surface->update_working_tolerances();
  return surface;
}

// The surface on a freshly started kernel; null, the run skipped, when it
// cannot be made.
VS_VSURF_PLUS_c* restart_with_surface(benchmark::State& state) {
  // Google Benchmark may call a benchmark function several times while it settles the iteration
  // count. Stopping first gives each call a new kernel, even when the previous call returned early
  // with the kernel still running.
  vk_kernel_stop();
  vk_kernel_start();
  VS_VSURF_PLUS_c* surface = make_surface();
  if (surface == nullptr) state.SkipWithError("no surface");
  return surface;
}

// Points whose (u, v) sit a little off the closest point of targets that
// float just above the surface: each recording moves and reports them.
std::vector<VK_PT_POSITION_s> scattered_points(const VK_BSURF_s& bsurf) {
  std::vector<VK_PT_POSITION_s> points(kPoints);
  const int side = 100;
  for (int i = 0; i < kPoints; ++i) {
    // The points form a 100 x 100 grid over [0.5, 9.5] squared. The remainder picks the column and
    // the integer quotient the row: i = 250 gives column 50 and row 2, so u = 5.045 and v = 0.682.
    const double u = 0.5 + 9.0 * (i % side) / (side - 1);
    const double v = 0.5 + 9.0 * (i / side) / (side - 1);
    VK_VEC3_s S;
    vk_bsurf_evaluate(bsurf, VK_VEC2_s{u, v}, 0, 0, &S);
    points[static_cast<std::size_t>(i)] =
        VK_PT_POSITION_s{1.0, u + 0.01, v - 0.01, S.x, S.y, S.z + 3e-4, 0, 0};
  }
  return points;
}

void BM_RecordPointSet(benchmark::State& state) {
  VS_VSURF_PLUS_c* surface = restart_with_surface(state);
  if (surface == nullptr) return;
  auto* set = new VK_PT_MULTI_CST_PLUS_c(surface);
  surface->csts.push_back(set);
  const std::vector<VK_PT_POSITION_s> points = scattered_points(surface->bsurf);
  set->add_position_points(false, kPoints, points.data());
  VK_DEVIATION_LIST_s list;
  list.reserve(VK_DEVIATION_CAPACITY);
  for (auto _ : state) {
    state.PauseTiming();
    // Recording moves the stored (u, v). Without this restore, later iterations would start from
    // already improved parameters and time an easier search.
    std::memcpy(set->positions.points, points.data(), points.size() * sizeof(points[0]));
    list.clear();
    state.ResumeTiming();
    if (set->record_deviations(0, &list) != VK_STATUS_OK) {
      state.SkipWithError("recording failed");
      break;
    }
  }
  // Rate with invert yields seconds per point: 100 iterations in 2 s are 1,000,000 points,
  // reported as 2 microseconds each.
  state.counters["per_point"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPoints,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  vk_kernel_stop();
}
BENCHMARK(BM_RecordPointSet)->Unit(benchmark::kMillisecond);

// Four curves round the domain, their straight targets 0.05 above the
// surface's corners: the wave between them misses everywhere.
struct CurveRecords {
  // Two poles per curve, (u, v) here and (x, y, z) in the next array. The records below point into
  // these arrays.
  double uv[4][4];
  double xyz[4][6];
  VK_BCURVE_DATA_s uv_record[4];
  VK_BCURVE_DATA_s target_record[4];
  VK_CURVE_CST_TERM_s term[4];
  VK_CURVE_CST_DATA_s data[4];

  CurveRecords() {
    // The first corner is repeated at the end so that c + e closes the loop: curve 3 runs from (1,
    // 9) to (1, 1).
    const double corners[5][2] = {{1, 1}, {9, 1}, {9, 9}, {1, 9}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
      for (int e = 0; e < 2; ++e) {
        const double u = corners[c + e][0];
        const double v = corners[c + e][1];
        uv[c][2 * e] = u;
        uv[c][2 * e + 1] = v;
        xyz[c][3 * e] = u;
        xyz[c][3 * e + 1] = v;
        // On curve 0 the targets end at z = 0.182 and -0.220, so the chord's middle is near
        // -0.019, while the wave at (5, 1) is about 0.165.
        xyz[c][3 * e + 2] = height(u, v) + 0.05;
      }
      uv_record[c] = pelkor_scene_bezier(1, 2, uv[c]);
      target_record[c] = pelkor_scene_bezier(1, 3, xyz[c]);
      term[c] = VK_CURVE_CST_TERM_s{1.0, VK_TERM_SOURCE_CURVE, &target_record[c], nullptr};
      data[c] = VK_CURVE_CST_DATA_s{};
      data[c].uv_curve = &uv_record[c];
      data[c].t0 = 0.0;
      data[c].t1 = 1.0;
      data[c].flags = VK_CST_POSITION | VK_CST_TANGENT;
      data[c].terms[0] = &term[c];
    }
  }
  // A copy's records would still point into the original's arrays and terms, so copying is
  // forbidden.
  CurveRecords(const CurveRecords&) = delete;
  CurveRecords& operator=(const CurveRecords&) = delete;
};

void BM_MeasureFourCurves(benchmark::State& state) {
  VS_VSURF_PLUS_c* surface = restart_with_surface(state);
  if (surface == nullptr) return;
  CurveRecords records;
  std::vector<VS_CURVE_CST_PLUS_c*> curves;
  for (const VK_CURVE_CST_DATA_s& data : records.data) {
    VS_CURVE_CST_PLUS_c* cst = nullptr;
    if (VS_CURVE_CST_PLUS_c::create(surface, data, &cst) != VK_STATUS_OK) {
      state.SkipWithError("curve refused");
      return;
    }
    surface->csts.push_back(cst);
    curves.push_back(cst);
    // The list itself is discarded; the call is made before the loop so that its work is not
    // timed.
    VK_LENGTH_LIST_s lengths;
    cst->ensure_length(&lengths);
  }
  VK_DEVIATION_LIST_s list;
  list.reserve(VK_DEVIATION_CAPACITY);
  for (auto _ : state) {
    // Measuring grows the missed intervals: every pass starts from the
    // initial sampling.
    state.PauseTiming();
    for (VS_CURVE_CST_PLUS_c* cst : curves) {
      cst->release_samples();
      cst->prepare();
    }
    list.clear();
    state.ResumeTiming();
    if (surface->measure_all_deviations(&list, 0) != VK_STATUS_OK) {
      state.SkipWithError("measuring failed");
      break;
    }
  }
  vk_kernel_stop();
}
BENCHMARK(BM_MeasureFourCurves)->Unit(benchmark::kMicrosecond);

void BM_PushIntoBoundedList(benchmark::State& state) {
  std::vector<VK_DEVIATION_SAMPLE_s> samples(kPushes);
  // The fixed seed makes every run push the same sequence, so timings compare like with like.
  std::uint32_t seed = 12345;
  const int types[4] = {VK_DEVIATION_CURVE_NORMAL, VK_DEVIATION_CURVE, VK_DEVIATION_POINT,
                        VK_DEVIATION_TANGENT};
  for (VK_DEVIATION_SAMPLE_s& s : samples) {
    // The unsigned product wraps modulo 2^32, which is well defined. The first step gives
    // 87628868: magnitude 342300 / 2^24 = 0.0204, remainder 2 modulo 3, and type index 0.
    seed = seed * 1664525u + 1013904223u;
    const double magnitude = (seed >> 8) * (1.0 / 16777216.0);
    s = vk_make_deviation_sample(magnitude, 0, 0, 0, VK_VEC2_s{0.0, 0.0}, VK_VEC2_s{0.0, 0.0},
                                 static_cast<int>(seed % 3), types[(seed >> 4) % 4]);
  }
  VK_DEVIATION_LIST_s list;
  list.reserve(VK_DEVIATION_CAPACITY);
  for (auto _ : state) {
    // Each pass starts empty, so it times both the filling of the list and the far more numerous
    // pushes that meet it full.
    list.clear();
    for (const VK_DEVIATION_SAMPLE_s& s : samples) list.push(s);
    benchmark::DoNotOptimize(list.samples.data());
  }
  state.counters["per_push"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kPushes,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PushIntoBoundedList)->Unit(benchmark::kMillisecond);

}  // namespace
