// Cost of a plain variational surface with point constraints, end to end
// (adding the constraints through the interface and solving) and split into
// the phases of the solve: domain measurement and weights, assembly, and the
// kit's factorisation and solve.  Bicubic nets of 30 x 30 and 60 x 60
// control points over [0, 1]^2 carry a 10 x 10 grid of positions on a smooth
// height field, alone (uncoupled) or with every fourth point also fixing
// the exact normal (coupled).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_common.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surfaces/vsurf.h"

namespace {

using pelkor_bench::ensure_kernel;
using pelkor_bench::find_surface;

constexpr int kDegree = 3;
constexpr int kGrid = 10;        // 10 x 10 constrained points
constexpr int kNormalEvery = 4;  // every fourth point also fixes the normal

// z = h(u, v) = 0.2 sin(3u) cos(2v) + 0.1 uv over the unit square.
double height(double u, double v) { return 0.2 * std::sin(3 * u) * std::cos(2 * v) + 0.1 * u * v; }

// The unit normal of (u, v, h(u, v)): (-h_u, -h_v, 1) normalised.
void height_normal(double u, double v, double normal[3]) {
  const double h_u = 0.6 * std::cos(3 * u) * std::cos(2 * v) + 0.1 * v;
  const double h_v = -0.4 * std::sin(3 * u) * std::sin(2 * v) + 0.1 * u;
  const double length = std::sqrt(h_u * h_u + h_v * h_v + 1.0);
  normal[0] = -h_u / length;
  normal[1] = -h_v / length;
  normal[2] = 1.0 / length;
}

// The constraint records with their terms, which the records point into.
struct ConstraintSet {
  std::vector<VK_CST_TERM_s> positions;
  std::vector<VK_CST_TERM_s> normals;
  std::vector<VK_PT_CST_DATA_s> records;

  explicit ConstraintSet(bool with_normals)
      : positions(kGrid * kGrid), normals(kGrid * kGrid), records(kGrid * kGrid) {
    for (int a = 0; a < kGrid; ++a) {
      for (int b = 0; b < kGrid; ++b) {
        const int k = a * kGrid + b;
        const double u = (a + 0.5) / kGrid;
        const double v = (b + 0.5) / kGrid;
        positions[k] = VK_CST_TERM_s{1.0, {0.0, 0.0}, 1, {u, v, height(u, v)}};
        VK_PT_CST_DATA_s& r = records[k];
        r = VK_PT_CST_DATA_s{};
        r.u = u;
        r.v = v;
        r.flags = VK_CST_POSITION;
        r.position = &positions[k];
        if (with_normals && k % kNormalEvery == 0) {
          normals[k] = VK_CST_TERM_s{1.0, {0.0, 0.0}, 1, {0.0, 0.0, 0.0}};
          height_normal(u, v, normals[k].target);
          r.flags |= VK_CST_NORMAL;
          r.normal = &normals[k];
        }
      }
    }
  }
  ConstraintSet(const ConstraintSet&) = delete;
  ConstraintSet& operator=(const ConstraintSet&) = delete;
};

int add_constraints(int surface, const ConstraintSet& set) {
  for (const VK_PT_CST_DATA_s& record : set.records) {
    int id = 0;
    const int status = VK_add_pt_cst(surface, &record, &id);
    if (status != VK_STATUS_OK) return status;
  }
  return VK_STATUS_OK;
}

// Bytes of the solver's arrays plus the kit's largest working memory.
double peak_bytes(const VK_VSURF_c& surface) {
  const auto* solver = dynamic_cast<const VK_SOLVER_SPARSE_c*>(surface.solver.get());
  const std::int64_t arrays = solver != nullptr ? solver->array_bytes() : 0;
  return static_cast<double>(arrays + vk_kit_statistics().peak_bytes);
}

void report_memory(benchmark::State& state, double unknowns, double bytes) {
  state.counters["unknowns"] = unknowns;
  state.counters["peak_bytes"] = benchmark::Counter(bytes, benchmark::Counter::kDefaults,
                                                    benchmark::Counter::OneK::kIs1024);
}

// VK_add_pt_cst for the 100 points, then VK_generate_solution; the surface is
// created and freed outside the timing.
void BM_PlainSurfaceAddAndSolve(benchmark::State& state) {
  ensure_kernel();
  const int count = static_cast<int>(state.range(0));
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, count);
  const ConstraintSet set(state.range(1) != 0);
  vk_kit_reset_statistics();
  double unknowns = 0.0, bytes = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    int surface = 0;
    if (VK_create_vsurf(&definition.data, nullptr, &surface) != VK_STATUS_OK) {
      state.SkipWithError("surface creation failed");
      break;
    }
    state.ResumeTiming();
    int status = add_constraints(surface, set);
    if (status == VK_STATUS_OK) status = VK_generate_solution(surface);
    state.PauseTiming();
    if (status != VK_STATUS_OK) {
      state.SkipWithError("adding constraints or solving failed");
      VK_free_vsurf(surface);
      break;
    }
    const VK_VSURF_c* solved = find_surface(surface);
    unknowns = solved->solver->N;
    bytes = peak_bytes(*solved);
    VK_free_vsurf(surface);
    state.ResumeTiming();
  }
  report_memory(state, unknowns, bytes);
}

// The steps of the plain surface's solve on the solved surface's own
// solver source, each timed: measure_domain with the scaling and the weight
// normalisation (and the undoing of the scaling), the solver's prepare()
// (energy, constraint rows, compression) and its factor_and_solve().
void BM_PlainSurfaceSolvePhases(benchmark::State& state) {
  ensure_kernel();
  const int count = static_cast<int>(state.range(0));
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, count);
  const ConstraintSet set(state.range(1) != 0);
  int id = 0;
  if (VK_create_vsurf(&definition.data, nullptr, &id) != VK_STATUS_OK ||
      add_constraints(id, set) != VK_STATUS_OK || VK_generate_solution(id) != VK_STATUS_OK) {
    state.SkipWithError("the surface does not solve");
    VK_free_vsurf(id);
    return;
  }
  VK_VSURF_c* surface = find_surface(id);
  VK_SOLVER_SOURCE_c* source = surface->solver->source;
  const bool coupled = surface->any_coupling();

  using Clock = std::chrono::steady_clock;
  double domain_s = 0.0, assembly_s = 0.0, kit_s = 0.0;
  vk_kit_reset_statistics();
  std::unique_ptr<VK_SOLVER_SPARSE_c> solver;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    int status = surface->measure_domain(&surface->size);
    if (status == VK_STATUS_OK) {
      surface->scale_parameter_domain(surface->scale_u, surface->scale_v);
      status = surface->normalise_weights();
    }
    const Clock::time_point t1 = Clock::now();
    solver.reset();
    if (coupled)
      solver = std::make_unique<VK_SOLVER_SPARSE_MIX_c>(source);
    else
      solver = std::make_unique<VK_SOLVER_SPARSE_c>(source);
    const Clock::time_point t2 = Clock::now();
    if (status == VK_STATUS_OK) status = solver->prepare();
    const Clock::time_point t3 = Clock::now();
    if (status == VK_STATUS_OK) status = solver->factor_and_solve();
    const Clock::time_point t4 = Clock::now();
    surface->scale_parameter_domain(1.0 / surface->scale_u, 1.0 / surface->scale_v);
    const Clock::time_point t5 = Clock::now();
    if (status != VK_STATUS_OK) {
      state.SkipWithError("a phase of the solve failed");
      break;
    }
    benchmark::DoNotOptimize(solver->solution());
    domain_s += std::chrono::duration<double>((t1 - t0) + (t5 - t4)).count();
    assembly_s += std::chrono::duration<double>(t3 - t2).count();
    kit_s += std::chrono::duration<double>(t4 - t3).count();
  }
  const auto average_ms = [](double seconds) {
    return benchmark::Counter(seconds * 1e3, benchmark::Counter::kAvgIterations);
  };
  state.counters["domain_ms"] = average_ms(domain_s);
  state.counters["assembly_ms"] = average_ms(assembly_s);
  state.counters["kit_ms"] = average_ms(kit_s);
  if (solver) {
    state.counters["nnz"] = static_cast<double>(solver->nonzero_count());
    report_memory(state, solver->N,
                  static_cast<double>(solver->array_bytes() + vk_kit_statistics().peak_bytes));
  }
  solver.reset();
  VK_free_vsurf(id);
}

void surface_sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"points", "normals"});
  for (const int normals : {0, 1})
    for (const int count : {30, 60}) bench->Args({count, normals});
  bench->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_PlainSurfaceAddAndSolve)->Apply(surface_sizes);
BENCHMARK(BM_PlainSurfaceSolvePhases)->Apply(surface_sizes);

}  // namespace
