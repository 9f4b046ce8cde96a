// Cost of the extraction alone: select_extraction on the triangle surface
// of the saddle loop (0,0,0) -> (10,0,3) -> (10,10,0) -> (0,10,3) around a
// point set of 100, 400 or 1,600 interior points on its bilinear patch
// z = 0.3x + 0.3y - 0.06xy, so the inner chain runs.  Sampling, fit and
// linking are the driver's; TetGen and the mesh write are timed apart, and
// the connectivity walk once on the final list, to bound its share.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <new>
#include <vector>

#include "api/kernel_start_stop.h"
#include "init_para_records.h"
#include "init_para_scenes.h"
#include "initialisation/plane_fit.h"
#include "initialisation/triangle_extraction.h"
#include "initialisation/triangle_mesh.h"
#include "initialisation/triangle_surface.h"

namespace {

// Walks of the connectivity test on the final list, for a stable mean.
constexpr int kConnectedWalks = 20;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A kind-3 surface whose flattening step hands the driver's sample table,
// fit and first linking to a hook.
class HookedSurface : public VS_VSURF_INIT_PARA_c {
 public:
  using VS_VSURF_INIT_PARA_c::VS_VSURF_INIT_PARA_c;
  using Hook = std::function<int(VS_TRIANGLE_SURF_c*, VS_CURVE_SAMPLE_TABLE_s*,
                                 const VS_LINK_LIST_s&)>;

  int flatten(VS_CURVE_SAMPLE_TABLE_s* table, const VS_PLANE_FIT_s&, const VK_VEC3_s*,
              const VS_LINK_LIST_s& first) override {
    VS_TRIANGLE_SURF_c ts(this);
    return hook(&ts, table, first);
  }

  Hook hook;
};

// The saddle's four lines and an m x m grid of interior points inside it.
bool make_scene(VS_VSURF_INIT_PARA_c* surface, int points) {
  const pelkor_test::Vec3 corners[5] = {{0, 0, 0}, {10, 0, 3}, {10, 10, 0}, {0, 10, 3}, {0, 0, 0}};
  for (int k = 0; k < 4; ++k)
    if (pelkor_test::add_line_cst(surface, corners[k], corners[k + 1]) != VK_STATUS_OK) return false;
  const int m = static_cast<int>(std::lround(std::sqrt(static_cast<double>(points))));
  std::vector<pelkor_test::Vec3> targets;
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      const double x = 10.0 * (i + 0.5) / m;
      const double y = 10.0 * (j + 0.5) / m;
      targets.push_back({x, y, 0.3 * x + 0.3 * y - 0.06 * x * y});
    }
  }
  return pelkor_test::add_interior_point_set(surface, targets) == VK_STATUS_OK;
}

void BM_SelectExtraction(benchmark::State& state) {
  const int points = static_cast<int>(state.range(0));
  vk_kernel_stop();
  if (vk_kernel_start() != VK_STATUS_OK) {
    state.SkipWithError("no kernel");
    return;
  }
  const VK_VSURF_SETTINGS_s settings = pelkor_test::k3_settings();
  auto* surface = new (std::nothrow) HookedSurface(&settings);
  if (surface == nullptr || !make_scene(surface, points)) {
    state.SkipWithError("scene not made");
    vk_kernel_stop();
    return;
  }
  double tetgen_s = 0.0;
  double write_s = 0.0;
  double connected_s = 0.0;
  std::int64_t sample_points = 0;
  std::int64_t candidates = 0;
  std::int64_t list_size = 0;
  const char* error = "the flattening was not reached";
  surface->hook = [&](VS_TRIANGLE_SURF_c* ts, VS_CURVE_SAMPLE_TABLE_s* table,
                      const VS_LINK_LIST_s& first) {
    ts->classify_constraints();
    int status = ts->sample_points(*table, first);
    auto start = std::chrono::steady_clock::now();
    if (status == VK_STATUS_OK) status = ts->tetrahedralize(true);
    tetgen_s = seconds_since(start);
    VS_BDR_LOOPS_s loops;
    if (status == VK_STATUS_OK) {
      ts->measure_edges();
      status = ts->build_boundary_loops(first, &loops);
      ts->measure_triangles();
      ts->mark_lone_edges();
    }
    if (status != VK_STATUS_OK) {
      error = "the triangle surface failed";
      return status;
    }
    sample_points = ts->point_count;
    candidates = ts->triangles.count;

    SurfaceTriangleList list;
    for (auto _ : state) {
      std::uint32_t n = 0;
      status = ts->select_extraction(&loops, &n, &list);
      if (status != VK_STATUS_OK) {
        error = "the extraction failed";
        return status;
      }
      benchmark::DoNotOptimize(list.score);
    }
    list_size = list.count;

    start = std::chrono::steady_clock::now();
    for (int i = 0; i < kConnectedWalks; ++i) benchmark::DoNotOptimize(ts->list_is_connected(list));
    connected_s = seconds_since(start) / kConnectedWalks;
    ts->clear_marks();

    VS_MESH_s mesh(surface);
    start = std::chrono::steady_clock::now();
    const bool written = mesh.write_list(list, ts->point_count, ts->extra_count);
    write_s = seconds_since(start);
    error = nullptr;
    return written ? VK_STATUS_OK : VK_STATUS_NO_MEMORY;
  };
  surface->compute_initial_parameterisation();
  if (error != nullptr) {
    state.SkipWithError(error);
  } else {
    state.counters["sample_points"] = static_cast<double>(sample_points);
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["list_size"] = static_cast<double>(list_size);
    state.counters["tetgen_ms"] = 1e3 * tetgen_s;
    state.counters["mesh_write_ms"] = 1e3 * write_s;
    state.counters["connected_once_us"] = 1e6 * connected_s;
    // The walk run after each of as many additions as the final list
    // holds: a bound on its share of one growth of that size.
    state.counters["connected_every_add_ms"] = 1e3 * connected_s * static_cast<double>(list_size);
  }
  vk_kernel_stop();
}

}  // namespace

BENCHMARK(BM_SelectExtraction)
    ->ArgNames({"points"})
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
