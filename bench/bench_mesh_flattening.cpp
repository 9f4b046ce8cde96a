// Cost of flattening a planar grid mesh: 14 x 11 points (260 triangles,
// the largest mesh the refinement still works on) and 51 x 51 points
// (5,000 triangles).  The mesh is written once; each iteration flattens it
// from its coordinates again (cotangents, incidence, pins, assembly, the
// kit's solve, frame and scale), so the time is that of one flattening.
#include <benchmark/benchmark.h>

#include "initialisation/mesh_flattening.h"
#include "initialisation/plane_fit.h"
#include "initialisation/triangle_mesh.h"
#include "triangle_surface_records.h"

namespace {

void BM_MeshFlattening(benchmark::State& state) {
  const bool small = state.range(0) == 260;
  pelkor_test::GridSurface surface(small ? 14 : 51, small ? 11 : 51);
  VS_MESH_s mesh(nullptr);
  surface.clear_marks();
  if (!mesh.write_list(surface.list, static_cast<std::int64_t>(surface.points.size()), 0)) {
    state.SkipWithError("write failed");
    return;
  }
  VS_PLANE_FIT_s fit(nullptr);
  fit.axes[0] = 1.0;
  fit.axes[4 + 1] = 1.0;
  fit.axes[8 + 2] = 1.0;
  for (auto _ : state) {
    VS_FLATTEN_TRIANGLES_c flat(nullptr);
    if (flat.run(fit, nullptr, &mesh, nullptr, nullptr) != VK_STATUS_OK) {
      state.SkipWithError("flattening failed");
      break;
    }
    benchmark::DoNotOptimize(flat.uv_points.get());
  }
  state.counters["triangles"] = static_cast<double>(mesh.triangles.count);
}
BENCHMARK(BM_MeshFlattening)->Arg(260)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
