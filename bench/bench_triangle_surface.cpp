// Cost of the triangle surface's first pass up to the extraction, phase by
// phase: sampling the constraints into distinct points, TetGen, the
// candidate faces and their measures.  Two clouds of 400, 5,000 and
// 20,000 points: uniform random interior points in a box, and the samples
// of one closed saddle-shaped boundary loop around a point above its
// centre.  The counters give each phase's time per run, the candidates per
// point and the peak memory of a run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

#include "api/kernel_start_stop.h"
#include "bench_common.h"
#include "curve_records.h"
#include "init_para_records.h"
#include "initialisation/chain_linking.h"
#include "initialisation/curve_samples.h"
#include "initialisation/init_para_constraints.h"
#include "initialisation/init_para_surface.h"
#include "initialisation/tetrahedralisation.h"
#include "initialisation/triangle_surface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRandom = 0;
constexpr int kSaddle = 1;

// The samples lie this many chain spacings (0.09 at spread 1) apart, so the
// sampling keeps every one.
constexpr double kSampleGap = 1.2 * 0.09;

// A self-parameterising surface holding one cloud, with the table and the
// linking the sampling reads.
struct Cloud {
  bool make(int kind, int n) {
    const VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
    surface = new VS_VSURF_INIT_PARA_c(&settings);
    if (table.reserve(1) != VK_STATUS_OK) return false;
    return kind == kRandom ? make_random(n) : make_saddle(n);
  }

  // Interior points of one point set, uniform in a box whose mean spacing
  // is about one chain spacing.
  bool make_random(int n) {
    int id = 0;
    if (surface->create_multi_pt_cst(n, 0, &id) != VK_STATUS_OK) return false;
    auto* set = dynamic_cast<VK_PT_MULTI_CST_PARA_c*>(surface->csts.back());
    const double side = kSampleGap * std::cbrt(static_cast<double>(n));
    std::uint64_t state = 0x2545F4914F6CDD1DULL;
    auto next = [&state, side]() {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return side * static_cast<double>(state >> 11) / 9007199254740992.0;
    };
    std::vector<VK_PT_POSITION_s> points(static_cast<std::size_t>(n));
    for (VK_PT_POSITION_s& p : points) {
      const double x = next();
      const double y = next();
      p = pelkor_test::point_position(0.0, 0.0, {x, y, next()});
      p.interior = 1;
    }
    return set->add_position_points(true, n, points.data()) == VK_STATUS_OK;
  }

  // n samples of the loop z = 0.2 (x^2 - y^2) / r over a circle of radius
  // r, closed (the last sample is the first), and the point above.
  bool make_saddle(int n) {
    const double r = n * kSampleGap / (2.0 * kPi);
    pelkor_test::CurveRecord record;
    pelkor_test::line(record, {r, 0.0, 0.0}, {-r, 0.0, 0.0});
    int id = 0;
    if (surface->add_curve_cst(record.data(), &id) != VK_STATUS_OK) return false;
    VS_CURVE_SAMPLE_LIST_s& chain = table.entries[table.count++];
    chain.cst_index = surface->csts.size() - 1;
    for (int i = 0; i <= n; ++i) {
      const double a = 2.0 * kPi * (i % n) / n;
      const double x = r * std::cos(a);
      const double y = r * std::sin(a);
      if (chain.append(static_cast<double>(i) / n, VK_VEC3_s{x, y, 0.2 * (x * x - y * y) / r}) !=
          VK_STATUS_OK)
        return false;
    }
    VS_CHAIN_LINK_s link;
    link.chain = &chain;
    link.kind = VS_LINK_CLOSED_END;
    apex = VK_VEC3_s{0.0, 0.0, 0.3 * r};
    has_apex = true;
    return list.append(link) == VK_STATUS_OK;
  }

  VS_VSURF_INIT_PARA_c* surface = nullptr;  // the kernel's
  VS_CURVE_SAMPLE_TABLE_s table;
  VS_LINK_LIST_s list;
  VK_VEC3_s apex{0.0, 0.0, 0.0};
  bool has_apex = false;
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TriangleSurfacePhases(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int n = static_cast<int>(state.range(1));
  vk_kernel_stop();
  if (vk_kernel_start() != VK_STATUS_OK) {
    state.SkipWithError("no kernel");
    return;
  }
  {
    Cloud cloud;
    if (!cloud.make(kind, n)) {
      state.SkipWithError("cloud not made");
      vk_kernel_stop();
      return;
    }
    double phase[4] = {0.0, 0.0, 0.0, 0.0};
    std::int64_t points = 0;
    std::int64_t candidates = 0;
    const bool resettable = pelkor_bench::reset_peak_rss();
    const long rss_before = pelkor_bench::status_kb("VmRSS:");
    for (auto _ : state) {
      VS_TRIANGLE_SURF_c ts(cloud.surface);
      auto start = std::chrono::steady_clock::now();
      ts.classify_constraints();
      int status = ts.sample_points(cloud.table, cloud.list);
      if (status == VK_STATUS_OK && cloud.has_apex && !ts.add_extra_point(cloud.apex))
        status = VK_STATUS_GEOMETRY_FAILED;
      phase[0] += seconds_since(start);

      start = std::chrono::steady_clock::now();
      VS_TETRAHEDRALISATION_c tets;
      if (status == VK_STATUS_OK)
        status = tets.run(ts.point_count, ts.coordinates.get(), ts.attributes.get(), false);
      phase[1] += seconds_since(start);

      start = std::chrono::steady_clock::now();
      if (status == VK_STATUS_OK) status = ts.collect_candidate_faces(tets.output());
      phase[2] += seconds_since(start);

      start = std::chrono::steady_clock::now();
      if (status == VK_STATUS_OK) {
        ts.measure_edges();
        ts.measure_triangles();
        ts.mark_lone_edges();
      }
      phase[3] += seconds_since(start);
      if (status != VK_STATUS_OK) {
        state.SkipWithError("first pass failed");
        break;
      }
      points = ts.point_count;
      candidates = ts.triangles.count;
      benchmark::DoNotOptimize(ts.mean_circumradius);
    }
    const double runs = static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    const char* names[4] = {"sampling_ms", "tetgen_ms", "candidates_ms", "measures_ms"};
    for (int i = 0; i < 4; ++i) state.counters[names[i]] = 1e3 * phase[i] / runs;
    state.counters["points"] = static_cast<double>(points);
    state.counters["candidates_per_point"] =
        points > 0 ? static_cast<double>(candidates) / points : 0.0;
    const std::string rss = resettable ? "rss_" : "rss_no_reset_";
    state.counters[rss + "peak_kB"] = static_cast<double>(pelkor_bench::status_kb("VmHWM:"));
    state.counters["rss_growth_kB"] =
        static_cast<double>(pelkor_bench::status_kb("VmHWM:") - rss_before);
  }
  vk_kernel_stop();
}

}  // namespace

BENCHMARK(BM_TriangleSurfacePhases)
    ->ArgNames({"saddle", "points"})
    ->ArgsProduct({{kRandom, kSaddle}, {400, 5000, 20000}})
    ->Unit(benchmark::kMillisecond);
