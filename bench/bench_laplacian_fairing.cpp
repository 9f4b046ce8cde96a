// Cost of one fairing at the largest free count the mesh's pool allows: a
// saddle grid of 17 x 17 points whose 225 inner points are extra points,
// raised off the saddle.  Each iteration writes the list again (untimed:
// the run inverts the edge lengths and moves the points) and fairs it, so
// the time covers the incidence lists, the assembly and the dense LU with
// three right-hand sides.
#include <benchmark/benchmark.h>

#include "fairing_meshes.h"
#include "initialisation/curve_samples.h"
#include "initialisation/laplacian_fairing.h"

namespace {

void BM_LaplacianFairing(benchmark::State& state) {
  const int size = 17;
  pelkor_test::FairingGrid grid(
      size, size, [size](int x, int y) { return pelkor_test::inner(x, y, size, size); },
      pelkor_test::saddle, VK_VEC3_s{0.0, 0.0, 1.0});
  VS_CURVE_SAMPLE_TABLE_s table;
  std::int32_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const bool written = grid.write();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("write failed");
      break;
    }
    VS_LAPLACIAN_FAIRING_c fairing(nullptr);
    if (fairing.run(table, &grid.mesh) != 0) {
      state.SkipWithError("fairing failed");
      break;
    }
    n = fairing.n;
    benchmark::DoNotOptimize(grid.mesh.pool[0]);
  }
  state.counters["free_points"] = static_cast<double>(n);
}
BENCHMARK(BM_LaplacianFairing)->Unit(benchmark::kMicrosecond);

}  // namespace
