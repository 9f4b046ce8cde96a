// One preview refresh of a 10 mm square of lines in a millimetre document,
// as the panel runs it on every option change: the kernel's solution, the
// conversion of its surface into a brep, and the brep's validity test,
// each reported as its share of the refresh.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "host_adapter.h"
#include "kernel_session.h"
#include "pick_constraints.h"
#include "result_brep.h"
#include "solve_settings.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The four sides as picked curves with the panel's defaults (G0, boundary),
// on a new session surface with the default options.
bool BuildSquareOfLines(KernelSession& session, const geo::LineCurve (&sides)[4]) {
  if (!CreateSessionSurface(session)) return false;
  for (const geo::LineCurve& side : sides) {
    PickRecord pick;
    pick.kind = PICK_KIND_CURVE;
    pick.boundary = 1;
    if (!AddKernelConstraint(session, &side, pick)) return false;
  }
  return CreateOrResetKernelSurface(session, 1, 1, 0, 0, 0, 2, 1);
}

void BM_PreviewRefreshOfASquareOfLines(benchmark::State& state) {
  VK_terminate_kernel();
  if (VK_initialize_kernel() != VK_STATUS_OK) {
    state.SkipWithError("the kernel did not start");
    return;
  }
  const geo::Point3d a(0, 0, 0), b(10, 0, 0), c(10, 10, 0), d(0, 10, 0);
  const geo::LineCurve sides[4] = {geo::LineCurve(a, b), geo::LineCurve(b, c), geo::LineCurve(d, c),
                                   geo::LineCurve(a, d)};
  host::Doc document(geo::unit_system::millimeters);
  Clock::duration solving{}, converting{}, validating{};
  for (auto _ : state) {
    state.PauseTiming();
    KernelSession session;
    session.document = &document;
    const bool built = BuildSquareOfLines(session, sides);
    state.ResumeTiming();
    const auto start = Clock::now();
    const int status = built ? VK_generate_solution(session.surface_id) : -1;
    const auto solved = Clock::now();
    std::unique_ptr<geo::Brep> brep(
        status == VK_STATUS_OK ? BuildResultBrep(session, true, false, G0ToleranceFromIndex(session, 1)) : nullptr);
    const auto converted = Clock::now();
    const bool valid = brep != nullptr && brep->IsValid();
    const auto checked = Clock::now();
    solving += solved - start;
    converting += converted - solved;
    validating += checked - converted;
    state.PauseTiming();
    if (!valid) {
      state.SkipWithError(!built ? "the scene was refused" : status != VK_STATUS_OK ? "the solution failed"
                                                                                  : "no valid brep");
      break;
    }
    brep.reset();
    ResetKernelSession(session);
    state.ResumeTiming();
  }
  const double whole = Seconds(solving + converting + validating);
  if (whole > 0.0) {
    state.counters["solve_share"] = Seconds(solving) / whole;
    state.counters["conversion_share"] = Seconds(converting) / whole;
    state.counters["validity_share"] = Seconds(validating) / whole;
  }
  VK_terminate_kernel();
}
BENCHMARK(BM_PreviewRefreshOfASquareOfLines)->Unit(benchmark::kMillisecond);

}  // namespace
