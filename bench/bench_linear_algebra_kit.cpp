// The kit's sparse factor-and-solve on the systems the kernel builds: the
// final systems of the fill scenes, and plain degree-5 surfaces of 6 x 6 to
// 30 x 30 control points with a grid of points, alone (n x n) or with
// normals (3n x 3n).  Each system is solved by the band Cholesky, by CHOLMOD
// on a fresh handle (an analysis per solve) and by CHOLMOD on a kept handle
// (its analysis reused), three right-hand sides or one as the solver has
// them.  The kit's band work limit is read off this table: the band's work
// n kd^2 against the times of the three.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "bench_common.h"
#include "fill_scenes.h"
#include "kit/linear_algebra_kit.h"
#include "pelkor/pelkor_kernel.h"
#include "solver/sparse_solver.h"
#include "surfaces/vsurf.h"

namespace {

constexpr int kDegree = 5;
constexpr int kGrid = 12;        // 12 x 12 constrained points on a plain surface
constexpr int kNormalEvery = 3;  // every third also fixes the normal when coupled

// A system as the surface solver hands it to the kit.
struct CapturedSystem {
  std::string name;
  int n = 0;
  int nrhs = 0;
  std::vector<int> row_starts;
  std::vector<int> columns;
  std::vector<double> values;
  std::vector<double> rhs;
};

bool capture_solver_system(int surface_id, const std::string& name, CapturedSystem* out) {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* object = nullptr;
  if (vk_find_model_object(vk_id_from_int(surface_id), &curve, &object) != 0 || object == nullptr)
    return false;
  const auto* solver =
      dynamic_cast<const VK_SOLVER_SPARSE_c*>(static_cast<VK_VSURF_c*>(object)->solver.get());
  if (solver == nullptr || !solver->row_starts) return false;
  out->name = name;
  out->n = solver->N;
  out->nrhs = solver->nrhs;
  const int nnz = solver->row_starts[solver->N] - 1;
  out->row_starts.assign(solver->row_starts.get(), solver->row_starts.get() + solver->N + 1);
  out->columns.assign(solver->columns.get(), solver->columns.get() + nnz);
  out->values.assign(solver->values.get(), solver->values.get() + nnz);
  out->rhs.resize(static_cast<std::size_t>(out->n) * static_cast<std::size_t>(out->nrhs));
  for (std::size_t k = 0; k < out->rhs.size(); ++k) out->rhs[k] = std::sin(0.01 * k) + 1.0;
  return true;
}

// z = h(u, v) over the unit square, and its unit normal.
pelkor_test::Vec3 height_point(double u, double v) {
  return {u, v, 0.2 * std::sin(3 * u) * std::cos(2 * v) + 0.1 * u * v};
}

pelkor_test::Vec3 height_normal(double u, double v) {
  const double h_u = 0.6 * std::cos(3 * u) * std::cos(2 * v) + 0.1 * v;
  const double h_v = -0.4 * std::sin(3 * u) * std::sin(2 * v) + 0.1 * u;
  const double length = std::sqrt(h_u * h_u + h_v * h_v + 1.0);
  return {-h_u / length, -h_v / length, 1.0 / length};
}

bool capture_plain_surface(int count, bool coupled, CapturedSystem* out) {
  const pelkor_test::Definition definition = pelkor_bench::square_definition(kDegree, count);
  int id = 0;
  int status = VK_create_vsurf(&definition.data, nullptr, &id);
  for (int k = 0; status == VK_STATUS_OK && k < kGrid * kGrid; ++k) {
    const double u = (k / kGrid + 0.5) / kGrid, v = (k % kGrid + 0.5) / kGrid;
    pelkor_test::PointConstraint point{u, v};
    point.term(VK_CST_POSITION, height_point(u, v));
    if (coupled && k % kNormalEvery == 0) point.term(VK_CST_NORMAL, height_normal(u, v));
    const VK_PT_CST_DATA_s record = point.record();
    int cst = 0;
    status = VK_add_pt_cst(id, &record, &cst);
  }
  if (status == VK_STATUS_OK) status = VK_generate_solution(id);
  const std::string name =
      "plain_" + std::to_string(count) + "x" + std::to_string(count) + (coupled ? "_coupled" : "");
  const bool captured = status == VK_STATUS_OK && capture_solver_system(id, name, out);
  VK_free_vsurf(id);
  return captured;
}

bool capture_fill_scene(const pelkor_bench::FillScene& scene, CapturedSystem* out) {
  int id = 0;
  bool captured = false;
  if (pelkor_bench::build_fill_scene(scene, &id) == VK_STATUS_OK) {
    VK_generate_solution(id);
    captured = capture_solver_system(id, std::string("fill_") + scene.name, out);
  }
  VK_free_vsurf(id);
  return captured;
}

// The systems in the order of the benchmark's first argument: the fill
// scenes, then plain surfaces by net size, alone and coupled.
constexpr int kPlainCounts[] = {6, 9, 12, 15, 20, 25, 30, 35, 40};
constexpr int kCoupledCounts[] = {6, 9, 12, 15, 17, 18, 20};
constexpr int kPlainTotal = sizeof kPlainCounts / sizeof kPlainCounts[0];
constexpr int kCoupledTotal = sizeof kCoupledCounts / sizeof kCoupledCounts[0];

int fill_scene_total() { return static_cast<int>(pelkor_bench::fill_scenes().size()); }

const CapturedSystem* system_of(int index) {
  static std::map<int, CapturedSystem> systems;
  const auto found = systems.find(index);
  if (found != systems.end()) return &found->second;
  pelkor_bench::ensure_kernel();
  CapturedSystem system;
  bool captured = false;
  const int fills = fill_scene_total();
  if (index < fills) {
    captured = capture_fill_scene(pelkor_bench::fill_scenes()[index], &system);
  } else if (index < fills + kPlainTotal) {
    captured = capture_plain_surface(kPlainCounts[index - fills], false, &system);
  } else if (index < fills + kPlainTotal + kCoupledTotal) {
    captured = capture_plain_surface(kCoupledCounts[index - fills - kPlainTotal], true, &system);
  }
  if (!captured) return nullptr;
  return &systems.emplace(index, std::move(system)).first->second;
}

enum Way { kBand = 0, kCholmodFresh = 1, kCholmodKept = 2 };

void BM_SparseFactorSolve(benchmark::State& state) {
  const CapturedSystem* system = system_of(static_cast<int>(state.range(0)));
  if (system == nullptr) {
    state.SkipWithError("the kernel built no such system");
    return;
  }
  const int way = static_cast<int>(state.range(1));
  const int method = way == kBand ? VK_KIT_METHOD_BAND : VK_KIT_METHOD_CHOLMOD;
  VK_KIT_CSR_s matrix;
  matrix.n = system->n;
  matrix.row_starts = system->row_starts.data();
  matrix.columns = system->columns.data();
  matrix.values = system->values.data();
  std::vector<double> solution(system->rhs.size());
  vk_kit_reset_statistics();
  VK_KIT_SPARSE_s kept;
  for (auto _ : state) {
    VK_KIT_SPARSE_s fresh;
    VK_KIT_SPARSE_s* handle = way == kCholmodKept ? &kept : &fresh;
    const int result =
        vk_kit_sparse_factor_solve(handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, matrix,
                                   system->nrhs, system->rhs.data(), solution.data(), method);
    vk_kit_sparse_release(&fresh);
    if (result != VK_KIT_OK) {
      state.SkipWithError("factorisation failed");
      break;
    }
    benchmark::DoNotOptimize(solution.data());
  }
  vk_kit_sparse_release(&kept);
  static const char* const ways[] = {"band", "cholmod_fresh", "cholmod_kept"};
  state.SetLabel(system->name + " " + ways[way]);
  state.counters["unknowns"] = system->n;
  state.counters["kd"] = vk_kit_sparse_bandwidth(matrix);
  state.counters["nnz"] = static_cast<double>(system->columns.size());
  state.counters["analyses"] = static_cast<double>(vk_kit_statistics().analyses);
  state.counters["kit_peak_KiB"] = static_cast<double>(vk_kit_statistics().peak_bytes) / 1024.0;
}

void every_system(benchmark::internal::Benchmark* b) {
  const int total = fill_scene_total() + kPlainTotal + kCoupledTotal;
  for (int index = 0; index < total; ++index)
    for (const int way : {kBand, kCholmodFresh, kCholmodKept}) b->Args({index, way});
}
BENCHMARK(BM_SparseFactorSolve)->Apply(every_system)->Unit(benchmark::kMicrosecond);

}  // namespace
