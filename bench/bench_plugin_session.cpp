// One whole user session of the plug-in on the stand-in host under the real
// kernel: the module loaded, "Pelkor" with four picks (a face's edge held
// tangent, two lines, an arch), the preview shown, Create, the arch raised
// so that the surface replays from its history, the module unloaded.  The
// session's time is split by the kernel seam's clocks: the kernel's own
// work, the plug-in's evaluation callbacks inside it, and the rest, the
// stand-in's work (windows, messages, picks, redraws, the document, the
// seam's own log) with the plug-in's code outside the callbacks (panel,
// constraints, conversion of the result into a brep).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugin_session_scene.h"
#include "session/host_session.h"

namespace {

namespace scene = plugin_session_scene;
namespace seam = host::kernel_seam;
using Clock = std::chrono::steady_clock;

// What one session spent, in seconds.
struct SessionTimes {
  double whole = 0.0;
  double kernel = 0.0;
  double callbacks = 0.0;
  long calls = 0;
  long callback_calls = 0;
};

// Runs the session; false, with why, when it did not end as it should.
bool RunSession(SessionTimes& times, std::string& why) {
  const auto start = Clock::now();
  {
    host::HostSession session(geo::unit_system::millimeters);
    session.TopView().SetDisplayMode(host::DisplayMode::kShaded);
    if (!scene::AddScene(session) || !session.Load(PELKOR_ADDON_MODULE)) {
      why = "the scene or the module was refused";
      return false;
    }
    std::vector<host::UserAction> script = scene::PicksAndEdits(session);
    // Four picks: the point and its edit are left out.
    script.erase(script.begin() + 4);
    script.erase(script.end() - 2, script.end());
    script.push_back(session.Click(IDC_SHOW_PREVIEW));
    script.push_back(session.Click(IDC_CREATE));
    session.Script(script);
    session.RunCommand(L"Pelkor");
    const int created = session.Document().ObjectCount();
    session.Perform({session.Transform("C", scene::ScaleInZ(1.5))});
    const int replays = scene::ReplacingReplays(session);
    session.Unload();
    if (created != static_cast<int>(scene::PickOrder().size()) + 1 || replays != 1 ||
        session.Report().Text() != "clean\n") {
      why = "the session went otherwise: " + session.Report().Text();
      return false;
    }
    for (const host::KernelCall& call : seam::Calls()) {
      times.kernel += call.seconds - call.callback_seconds;
      times.callbacks += call.callback_seconds;
      times.callback_calls += call.callbacks;
      ++times.calls;
    }
  }
  times.whole += std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

void BM_WholePluginSession(benchmark::State& state) {
  seam::SetCallbackClock(true);
  SessionTimes times;
  std::string why;
  for (auto _ : state) {
    if (!RunSession(times, why)) {
      state.SkipWithError(why.c_str());
      break;
    }
  }
  seam::SetCallbackClock(false);
  const auto average = benchmark::Counter::kAvgIterations;
  state.counters["kernel_ms"] = benchmark::Counter(1e3 * times.kernel, average);
  state.counters["callbacks_ms"] = benchmark::Counter(1e3 * times.callbacks, average);
  state.counters["host_and_rest_ms"] =
      benchmark::Counter(1e3 * (times.whole - times.kernel - times.callbacks), average);
  state.counters["kernel_calls"] = benchmark::Counter(static_cast<double>(times.calls), average);
  state.counters["callback_calls"] = benchmark::Counter(static_cast<double>(times.callback_calls), average);
}
BENCHMARK(BM_WholePluginSession)->Unit(benchmark::kMillisecond);

}  // namespace
