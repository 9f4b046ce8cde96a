// The result conversion per call: BuildResultBrep of a solved 40 x 40
// bicubic surface trimmed by four curve pieces, the fake kernel answering.
// The seam logs every call with copies of what it hands out (the net's
// 4800 values among them), so BrepFromKernelSurface on the record itself
// is measured as well: the plug-in's own share.  Each reports the heap
// blocks one call asks for.
#include <benchmark/benchmark.h>

#include <memory>

#include "heap_block_counter.h"
#include "kernel_session.h"
#include "result_brep.h"
#include "result_fixtures.h"
#include "session/kernel_seam.h"
#include "solve_settings.h"

namespace {

using namespace result_fixtures;
namespace seam = host::kernel_seam;

constexpr int32_t kSurfaceId = 7;
// The square's sides meet exactly: every junction joins.
constexpr double kNoShifts[4] = {0.0, 0.0, 0.0, 0.0};

const SurfaceRecord& SolvedSurface() {
  static const SurfaceRecord surface = BumpSurface(Clamped(3, 40), Clamped(3, 40));
  return surface;
}

// Runs one conversion per iteration, the fake's answers queued outside the
// timing; fails the run when a conversion gives no trimmed brep.
template <typename Convert>
void RunConversion(benchmark::State& state, bool script_surface, Convert convert) {
  host::Doc document(geo::unit_system::millimeters);
  KernelSession session;
  session.document = &document;
  session.surface_id = kSurfaceId;
  seam::Reset();
  seam::SetMode(seam::Mode::fake);
  long counted = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The log would otherwise grow with every call.
    seam::Reset();
    seam::SetMode(seam::Mode::fake);
    if (script_surface) {
      ScriptSquare(SolvedSurface(), kNoShifts);
    } else {
      ScriptLoop({CurvePiece(11), CurvePiece(12), CurvePiece(13), CurvePiece(14)});
      for (int k = 0; k < 4; ++k) ScriptUvCurve(Side(k, 0.0));
    }
    allocations.store(0);
    counting.store(true);
    state.ResumeTiming();

    std::unique_ptr<geo::Brep> brep(convert(session));

    state.PauseTiming();
    counting.store(false);
    counted += allocations.load();
    const bool trimmed = brep != nullptr && !brep->IsSurface() && brep->m_T.Count() == 4;
    brep.reset();
    state.ResumeTiming();
    if (!trimmed) {
      state.SkipWithError("the conversion gave no brep trimmed by the four pieces");
      break;
    }
  }
  session.surface_id = 0;
  seam::Reset();
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(counted), benchmark::Counter::kAvgIterations);
}

void BM_BuildResultBrep(benchmark::State& state) {
  RunConversion(state, true, [](KernelSession& session) {
    return BuildResultBrep(session, true, false, G0ToleranceFromIndex(session, 0));
  });
}
BENCHMARK(BM_BuildResultBrep)->Unit(benchmark::kMicrosecond);

void BM_BrepFromKernelSurface(benchmark::State& state) {
  const VK_BSURF_DATA_s record = SolvedSurface().Record();
  RunConversion(state, false, [&record](KernelSession& session) {
    const double s = MillimetreScale(session);
    return BrepFromKernelSurface(record, true, false, session.surface_id,
                                 ResultJoinTolerance(s, G0ToleranceFromIndex(session, 0)),
                                 ResultCurveTolerance(s));
  });
}
BENCHMARK(BM_BrepFromKernelSurface)->Unit(benchmark::kMicrosecond);

}  // namespace
