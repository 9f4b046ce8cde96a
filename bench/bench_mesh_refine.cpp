// Cost of refining the largest mesh that is still refined: a planar grid
// of 14 x 11 unit-spaced points, 260 triangles with its border on a loop.
// Each iteration writes the list again with reset (three array
// reservations and the pool back to its start) and then refines, so the
// time covers the write and the refinement together; the counter reports
// it per mesh.  Spread 1 splits until the mesh is full, spread 2.5 only
// the diagonals and then evens out.
#include <benchmark/benchmark.h>

#include "initialisation/triangle_mesh.h"
#include "triangle_surface_records.h"

namespace {

void BM_MeshRefine(benchmark::State& state) {
  const double h = 0.1 * static_cast<double>(state.range(0));
  pelkor_test::GridSurface surface(14, 11);
  const auto points = static_cast<std::int64_t>(surface.points.size());
  VS_MESH_s mesh(nullptr);
  for (auto _ : state) {
    surface.clear_marks();
    if (!mesh.reset_and_write(surface.list, points, 0)) {
      state.SkipWithError("write failed");
      break;
    }
    mesh.refine(h);
    benchmark::DoNotOptimize(mesh.triangles.count);
  }
  state.counters["triangles"] = static_cast<double>(mesh.triangles.count);
  state.counters["per_mesh"] =
      benchmark::Counter(static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeshRefine)->Arg(10)->Arg(25)->Unit(benchmark::kMicrosecond);

}  // namespace
