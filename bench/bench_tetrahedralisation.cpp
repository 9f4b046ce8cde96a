// Cost of one Delaunay tetrahedralisation of the triangle surface's cloud
// through TetGen, guard included, for uniform random points in a box: 400
// (a typical surface), 5,000 and 20,000.  The points are made before the
// clock runs; the lent arrays are reused, as the triangle surface does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "initialisation/tetrahedralisation.h"
#include "pelkor/pelkor_kernel.h"

namespace {

void BM_Tetrahedralisation(benchmark::State& state) {
  const std::int64_t count = state.range(0);
  std::mt19937 engine(11u);
  std::vector<double> coordinates(3 * count);
  std::vector<double> attributes(count);
  for (std::int64_t i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) coordinates[3 * i + k] = engine() / 4294967296.0;
    attributes[i] = static_cast<double>(i + 1);
  }
  VS_TETRAHEDRALISATION_c tet;
  for (auto _ : state) {
    if (tet.run(count, coordinates.data(), attributes.data(), false) != VK_STATUS_OK) {
      state.SkipWithError("tetrahedralisation failed");
      break;
    }
    benchmark::DoNotOptimize(tet.output().tetrahedron_count);
  }
  state.counters["tetrahedra"] = static_cast<double>(tet.output().tetrahedron_count);
}
BENCHMARK(BM_Tetrahedralisation)->Arg(400)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
