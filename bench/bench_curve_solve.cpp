// Cost of curve constraints in the solve of a plain surface: the dome
// D(u, v) = (10u, 10v, 2 - (2u - 1)^2 - (2v - 1)^2) met in position and
// tangency along the four edges of the unit square, end to end on uniform
// bicubic nets of 19 x 19 and 40 x 40 control points (both above 350, so
// the coarse pre-pass turns the tangency into value rows), and the assembly
// alone of the four constraints into a 40 x 40 system, pass by pass: the
// value pass with the positions, the value pass with the positions and the
// normal enforcement the pre-pass builds, and the coupled pass with the
// normal rows.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include "bench_common.h"
#include "constraints/curve_constraint.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surfaces/vsurf.h"

namespace {

using pelkor_bench::ensure_kernel;

constexpr int kDegree = 3;

// Edges of the unit square over t in [0, 1]: bottom, right, top, left.
constexpr double kEdgeStart[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}};
constexpr double kEdgeEnd[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 1}};
// The dome's edges as quadratic Bezier curves.
constexpr double kEdgeTargets[4][9] = {{0, 0, 0, 5, 0, 2, 10, 0, 0},
                                       {10, 0, 0, 10, 5, 2, 10, 10, 0},
                                       {10, 10, 0, 5, 10, 2, 0, 10, 0},
                                       {0, 0, 0, 0, 5, 2, 0, 10, 0}};

std::int64_t g_normal_calls = 0;

// The dome's upward unit normal on edge ctx_ints[0] at t = params[0].
std::int32_t dome_normal(std::int32_t, const std::int32_t* ints, const char*,
                         const double params[6], std::int32_t request, double* out) {
  ++g_normal_calls;
  if (request != VK_CST_NORMAL) return 0;
  const int edge = ints[0];
  const double t = params[0];
  const double u = kEdgeStart[edge][0] + t * (kEdgeEnd[edge][0] - kEdgeStart[edge][0]);
  const double v = kEdgeStart[edge][1] + t * (kEdgeEnd[edge][1] - kEdgeStart[edge][1]);
  // (10, 0, -4(2u - 1)) x (0, 10, -4(2v - 1)), normalised.
  const double n[3] = {40 * (2 * u - 1), 40 * (2 * v - 1), 100};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int c = 0; c < 3; ++c) out[c] = n[c] / length;
  return 1;
}

// The records of the four edges (flags 0x209), which point into this
// object.
struct DomeEdges {
  double uv_points[4][4];
  std::int32_t ints[4][1];
  char bytes[4][1] = {{0}, {0}, {0}, {0}};
  VK_BCURVE_DATA_s uv[4]{};
  VK_BCURVE_DATA_s target[4]{};
  VK_EXTERNAL_EVAL_s normal_eval[4]{};
  VK_CURVE_CST_TERM_s position[4]{};
  VK_CURVE_CST_TERM_s normal[4]{};
  VK_CURVE_CST_DATA_s data[4]{};

  DomeEdges() {
    for (int e = 0; e < 4; ++e) {
      uv_points[e][0] = kEdgeStart[e][0];
      uv_points[e][1] = kEdgeStart[e][1];
      uv_points[e][2] = kEdgeEnd[e][0];
      uv_points[e][3] = kEdgeEnd[e][1];
      uv[e] = pelkor_scene_bezier(1, 2, uv_points[e]);
      target[e] = pelkor_scene_bezier(2, 3, kEdgeTargets[e]);
      ints[e][0] = e;
      normal_eval[e] = {1, ints[e], bytes[e], dome_normal};
      position[e] = {1.0, VK_TERM_SOURCE_CURVE, &target[e], nullptr};
      normal[e] = {1.0, VK_TERM_SOURCE_CALLBACK, nullptr, &normal_eval[e]};
      data[e].uv_curve = &uv[e];
      data[e].t0 = 0.0;
      data[e].t1 = 1.0;
      data[e].flags = VK_CST_POSITION | VK_CST_NORMAL | VK_CST_TANGENT;
      data[e].terms[0] = &position[e];
      data[e].terms[3] = &normal[e];
    }
  }
  DomeEdges(const DomeEdges&) = delete;
  DomeEdges& operator=(const DomeEdges&) = delete;
};

// A surface of the definition carrying the dome's edges; 0 on failure.
int make_dome_surface(const pelkor_test::Definition& definition, DomeEdges* edges) {
  int surface = 0;
  if (VK_create_vsurf(&definition.data, nullptr, &surface) != VK_STATUS_OK) return 0;
  for (const VK_CURVE_CST_DATA_s& data : edges->data) {
    int id = 0;
    if (VK_add_curve_cst(surface, &data, &id) != VK_STATUS_OK) {
      VK_free_vsurf(surface);
      return 0;
    }
  }
  return surface;
}

// VK_generate_solution of the dome's edges in tangency; the surface is made
// and freed outside the timing.
void BM_DomeTangencySolve(benchmark::State& state) {
  ensure_kernel();
  const int count = static_cast<int>(state.range(0));
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, count);
  DomeEdges edges;
  std::int64_t calls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int surface = make_dome_surface(definition, &edges);
    if (surface == 0) {
      state.SkipWithError("the surface cannot be made");
      break;
    }
    g_normal_calls = 0;
    state.ResumeTiming();
    const int status = VK_generate_solution(surface);
    state.PauseTiming();
    calls += g_normal_calls;
    VK_free_vsurf(surface);
    if (status != VK_STATUS_OK) {
      state.SkipWithError("the solve failed");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["control_points"] = static_cast<double>(count) * count;
  state.counters["normal_calls"] =
      benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
}

enum AssemblyPass { kValuePass = 0, kValuePassWithEnforcement = 1, kCoupledPass = 2 };

// The assembly of the four constraints alone, into the 40 x 40 system of
// the pass: the solved surface's domain is scaled and its weights
// normalised as a solve does; for the enforcement the constraints build it
// from the solved net.  One pass outside the timing lays the samples out
// and fetches their targets (reported as first_pass_ms); the timed passes
// write the rows of current samples into the same arrays.
void BM_DomeAssembly(benchmark::State& state) {
  ensure_kernel();
  constexpr int kCount = 40;
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, kCount);
  DomeEdges edges;
  const int id = make_dome_surface(definition, &edges);
  VK_VSURF_c* surface = id != 0 ? pelkor_bench::find_surface(id) : nullptr;
  if (surface == nullptr || VK_generate_solution(id) != VK_STATUS_OK) {
    state.SkipWithError("the surface does not solve");
    VK_free_vsurf(id);
    return;
  }
  const auto pass = static_cast<AssemblyPass>(state.range(0));
  int status = surface->measure_domain(&surface->size);
  if (status == VK_STATUS_OK) {
    surface->scale_parameter_domain(surface->scale_u, surface->scale_v);
    status = surface->normalise_weights();
  }
  for (VK_CST_c* cst : surface->csts) {
    VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    if (status == VK_STATUS_OK && pass == kValuePassWithEnforcement)
      status = curve->build_normal_enforcement();
  }
  VK_SOLVER_SOURCE_c* source = surface->solver->source;
  std::unique_ptr<VK_SOLVER_SPARSE_c> solver;
  if (pass == kCoupledPass)
    solver = std::make_unique<VK_SOLVER_SPARSE_MIX_c>(source);
  else
    solver = std::make_unique<VK_SOLVER_SPARSE_c>(source);
  if (status == VK_STATUS_OK) status = solver->allocate_band();

  const bool coupling = pass == kCoupledPass;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point first_start = Clock::now();
  if (status == VK_STATUS_OK) status = solver->assemble_constraints(coupling);
  const double first_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();
  if (status != VK_STATUS_OK) {
    state.SkipWithError("the assembly failed");
  } else {
    for (auto _ : state) {
      if (solver->assemble_constraints(coupling) != VK_STATUS_OK) {
        state.SkipWithError("the assembly failed");
        break;
      }
      benchmark::DoNotOptimize(solver->values.get());
    }
  }
  std::int64_t samples = 0;
  for (VK_CST_c* cst : surface->csts) {
    VK_CURVE_CST_c* curve = vk_as_curve_cst(cst);
    samples += static_cast<std::int64_t>(curve->samples.sample_count());
    curve->clear_normal_enforcement();
    curve->release_samples();
  }
  surface->scale_parameter_domain(1.0 / surface->scale_u, 1.0 / surface->scale_v);
  state.counters["first_pass_ms"] = first_ms;
  state.counters["samples"] = static_cast<double>(samples);
  solver.reset();
  VK_free_vsurf(id);
}

BENCHMARK(BM_DomeTangencySolve)->ArgName("count")->Arg(19)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DomeAssembly)
    ->ArgName("pass")  // 0 values, 1 values with enforcement, 2 coupled
    ->Arg(kValuePass)
    ->Arg(kValuePassWithEnforcement)
    ->Arg(kCoupledPass)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
