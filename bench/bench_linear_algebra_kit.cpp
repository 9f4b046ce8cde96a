// The kit's sparse factor-and-solve on systems the size of a surface's
// control net: a degree-5 tensor-product band, three right-hand sides.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "kit/linear_algebra_kit.h"

namespace {

// K (x) M + M (x) K + c I over an n x n net, where the 1-D factors couple
// control points up to `degree` apart, as a B-spline energy does.  Upper
// triangle, 1-based compressed rows, v index fastest.
struct BandSystem {
  int n = 0;
  std::vector<int> row_starts{1};
  std::vector<int> columns;
  std::vector<double> values;
  std::vector<double> rhs;
};

double one_d_mass(int i, int j, int degree) {
  const int d = std::abs(i - j);
  return d > degree ? 0.0 : 1.0 / (1.0 + d * d);
}

double one_d_stiffness(int i, int j, int degree) {
  const int d = std::abs(i - j);
  if (d > degree) return 0.0;
  return d == 0 ? 2.0 * degree : -1.0 / d;
}

BandSystem make_band_system(int net, int degree) {
  BandSystem s;
  s.n = net * net;
  for (int i = 0; i < net; ++i) {
    for (int j = 0; j < net; ++j) {
      for (int i2 = i; i2 < net && i2 <= i + degree; ++i2) {
        for (int j2 = std::max(0, j - degree); j2 < net && j2 <= j + degree; ++j2) {
          if (i2 == i && j2 < j) continue;  // upper triangle only
          double value = one_d_stiffness(i, i2, degree) * one_d_mass(j, j2, degree) +
                         one_d_mass(i, i2, degree) * one_d_stiffness(j, j2, degree);
          if (i2 == i && j2 == j) value += 1e-3;
          s.columns.push_back(i2 * net + j2 + 1);
          s.values.push_back(value);
        }
      }
      s.row_starts.push_back(static_cast<int>(s.columns.size()) + 1);
    }
  }
  s.rhs.resize(3 * static_cast<std::size_t>(s.n));
  for (std::size_t k = 0; k < s.rhs.size(); ++k) s.rhs[k] = std::sin(0.01 * static_cast<double>(k));
  return s;
}

void BM_SparseFactorSolve(benchmark::State& state) {
  const int net = static_cast<int>(state.range(0));
  const BandSystem system = make_band_system(net, 5);
  VK_KIT_CSR_s matrix;
  matrix.n = system.n;
  matrix.row_starts = system.row_starts.data();
  matrix.columns = system.columns.data();
  matrix.values = system.values.data();
  std::vector<double> solution(system.rhs.size());
  vk_kit_reset_statistics();
  for (auto _ : state) {
    VK_KIT_SPARSE_s handle;
    const int result = vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE,
                                                  matrix, 3, system.rhs.data(), solution.data());
    vk_kit_sparse_release(&handle);
    if (result != VK_KIT_OK) {
      state.SkipWithError("factorisation failed");
      break;
    }
    benchmark::DoNotOptimize(solution.data());
  }
  state.counters["unknowns"] = system.n;
  state.counters["nnz"] = static_cast<double>(system.columns.size());
  state.counters["kit_peak_MiB"] =
      static_cast<double>(vk_kit_statistics().peak_bytes) / (1024.0 * 1024.0);
}
BENCHMARK(BM_SparseFactorSolve)->Arg(10)->Arg(30)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace
