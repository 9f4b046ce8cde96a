// Whole adaptive solutions of an advanced surface on fixed scenes: the
// example's four-sided patch, the same with normal targets, and a 20 x 20
// grid of points, each at three budget/tolerance pairs.  Reports the time of
// VK_generate_solution, what the solution did (solves, final net, status,
// phase seconds) and its peak resident memory, and refuses a run whose
// status or net differs from the warm-up's.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/kernel_object.h"
#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/vsurf.h"

namespace {

enum Scene { kSceneG0, kSceneNormals, kSceneGrid };

struct Case {
  Scene scene;
  int mode;
  int budget;
  double tolerance;
};

constexpr int kGridSide = 20;        // points per direction of the grid scene
constexpr double kSceneAngle = 1.0;  // degrees, the normal scene's angle tolerance

const char* scene_name(Scene scene) {
  switch (scene) {
    case kSceneG0: return "scene_a_g0";
    case kSceneNormals: return "scene_b_normals";
    case kSceneGrid: return "scene_c_grid";
  }
  return "";
}

// The grid scene's target: smooth, with a twist the knots must follow.
void grid_target(double u, double v, double out[3]) {
  out[0] = 10.0 * u;
  out[1] = 8.0 * v;
  out[2] = 2.0 * std::sin(2.0 * u) * std::cos(3.0 * v) + u * v;
}

int add_grid(int surface) {
  for (int i = 0; i < kGridSide; ++i)
    for (int j = 0; j < kGridSide; ++j) {
      const double u = static_cast<double>(i) / (kGridSide - 1);
      const double v = static_cast<double>(j) / (kGridSide - 1);
      double target[3];
      grid_target(u, v, target);
      int id = 0;
      const int status = pelkor_scene_add_position(surface, u, v, target, 0, &id);
      if (status != VK_STATUS_OK) return status;
    }
  return VK_STATUS_OK;
}

int make_surface(const Case& c, int* surface) {
  const int with_normals = c.scene == kSceneNormals ? 1 : 0;
  const pelkor_test::SceneCase scene{scene_name(c.scene), with_normals, c.tolerance, c.budget,
                                     with_normals != 0 ? kSceneAngle : 0.0};
  VK_VSURF_SETTINGS_s settings = pelkor_test::scene_settings(scene);
  settings.mode = c.mode;
  if (c.scene != kSceneGrid)
    return pelkor_test::create_scene_surface(settings, with_normals, surface);
  const int status = VK_create_vsurf_advanced(&settings, surface);
  return status != VK_STATUS_OK ? status : add_grid(*surface);
}

// The definition the solution left, read inside the kernel: a refused
// solution has no net the interface hands out, yet must repeat as well.
struct NetSummary {
  int n_u = 0;
  int n_v = 0;
  std::uint64_t checksum = 0;
};

bool summarise_net(int surface_id, NetSummary* out) {
  VK_ID_BASE_c* curve = nullptr;
  VK_ID_BASE_c* object = nullptr;
  if (vk_find_model_object(vk_id_from_int(surface_id), &curve, &object) != 0 || object == nullptr)
    return false;
  const VK_BSURF_s& bsurf = static_cast<const VK_VSURF_c*>(object)->bsurf;
  const VK_KNOT_VECTOR_s& ku = bsurf.u_knots;
  const VK_KNOT_VECTOR_s& kv = bsurf.v_knots;
  using pelkor_test::fnv1a;
  const int shape[4] = {ku.degree, ku.count, kv.degree, kv.count};
  std::uint64_t hash = fnv1a(shape, sizeof shape);
  if (ku.knots != nullptr)
    hash = fnv1a(ku.knots, sizeof(double) * static_cast<std::size_t>(ku.knot_total), hash);
  if (kv.knots != nullptr)
    hash = fnv1a(kv.knots, sizeof(double) * static_cast<std::size_t>(kv.knot_total), hash);
  if (bsurf.control_net != nullptr)
    hash = fnv1a(bsurf.control_net,
                 sizeof(double) * 3 * static_cast<std::size_t>(ku.count) *
                     static_cast<std::size_t>(kv.count),
                 hash);
  out->n_u = ku.count;
  out->n_v = kv.count;
  out->checksum = hash;
  return true;
}

// Peak resident memory through procfs: writing 5 to clear_refs sets VmHWM
// back to the current VmRSS, so VmHWM after a solution is its own peak.
bool reset_peak_rss() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, "5", 1) == 1;
  close(fd);
  return written;
}

// A "Vm...:" line of /proc/self/status in kB, -1 when absent.
long status_kb(const char* field) {
  std::FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return -1;
  char line[256];
  long kb = -1;
  const std::size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, file) != nullptr)
    if (std::strncmp(line, field, length) == 0) {
      kb = std::strtol(line + length, nullptr, 10);
      break;
    }
  std::fclose(file);
  return kb;
}

struct KernelSession {
  // Each case starts from a fresh kernel with the freed heap handed back,
  // so the warm-up's memory is that of a first solution.
  KernelSession() {
    VK_terminate_kernel();
    malloc_trim(0);
    status = VK_initialize_kernel();
  }
  ~KernelSession() {
    VK_terminate_kernel();
    malloc_trim(0);
  }
  int status;
};

struct PhaseSums {
  double assembly = 0.0;
  double factorisation = 0.0;
  double deviation = 0.0;
  double knot_insertion = 0.0;
  double sample_preparation = 0.0;
  double total = 0.0;
  void add(const PhaseSums& o) {
    assembly += o.assembly;
    factorisation += o.factorisation;
    deviation += o.deviation;
    knot_insertion += o.knot_insertion;
    sample_preparation += o.sample_preparation;
    total += o.total;
  }
};

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// One solution of a freshly built surface; only VK_generate_solution is
// timed.  A fresh surface each time, because a solution leaves the
// constraints' parameters in its stretched domain and a second call on the
// same surface starts from there: it gives another net.
struct SolutionRun {
  int status = 0;
  double seconds = 0.0;
  long peak_kb = 0;    // VmHWM after the solution
  long growth_kb = 0;  // VmHWM after less VmRSS before
  int solves = 0;
  int exit = VK_EXIT_NONE;
  PhaseSums phases;
  NetSummary net;
};

const char* solve_once(const Case& c, SolutionRun* run) {
  int surface = 0;
  if (make_surface(c, &surface) != VK_STATUS_OK) {
    VK_free_vsurf(surface);
    return "scene refused";
  }
  reset_peak_rss();
  const long rss_before = status_kb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  run->status = VK_generate_solution(surface);
  run->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run->peak_kb = status_kb("VmHWM:");
  run->growth_kb = run->peak_kb - rss_before;
  const VK_SOLUTION_STATISTICS_s* statistics = vk_solution_statistics(surface);
  const bool found = statistics != nullptr && summarise_net(surface, &run->net);
  if (found) {
    run->solves = statistics->solve_count();
    run->exit = statistics->exit;
    run->phases = PhaseSums{statistics->assembly_seconds, statistics->factorisation_seconds,
                            statistics->deviation_seconds, statistics->knot_insertion_seconds,
                            statistics->sample_preparation_seconds, statistics->total_seconds};
  }
  VK_free_vsurf(surface);
  return found ? nullptr : "no surface after the solution";
}

void BM_AdaptiveSolution(benchmark::State& state, Case c) {
  const KernelSession session;
  if (session.status != VK_STATUS_OK) {
    state.SkipWithError("kernel start failed");
    return;
  }
  const bool resettable = reset_peak_rss();

  // The warm-up: a first solution on cold scratch, whose status, net and
  // solve count every timed run must repeat.
  SolutionRun expected;
  if (const char* error = solve_once(c, &expected)) {
    state.SkipWithError(error);
    return;
  }

  std::vector<double> seconds;
  seconds.reserve(static_cast<std::size_t>(
      std::min<benchmark::IterationCount>(state.max_iterations, 1 << 16)));
  PhaseSums sums;
  long peak = 0;
  long growth = 0;
  for (auto _ : state) {
    SolutionRun run;
    if (const char* error = solve_once(c, &run)) {
      state.SkipWithError(error);
      break;
    }
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    peak = std::max(peak, run.peak_kb);
    growth = std::max(growth, run.growth_kb);
    if (run.status != expected.status) {
      state.SkipWithError("status differs from the warm-up's");
      break;
    }
    if (run.net.checksum != expected.net.checksum) {
      state.SkipWithError("net differs from the warm-up's");
      break;
    }
    if (run.solves != expected.solves || run.exit != expected.exit) {
      state.SkipWithError("solve count or exit differs from the warm-up's");
      break;
    }
    sums.add(run.phases);
  }

  const auto per_solution_ms = [](double total_seconds) {
    return benchmark::Counter(total_seconds * 1e3, benchmark::Counter::kAvgIterations);
  };
  state.counters["median_ms"] = median(seconds) * 1e3;
  state.counters["solves"] = expected.solves;
  state.counters["n_u"] = expected.net.n_u;
  state.counters["n_v"] = expected.net.n_v;
  state.counters["ctrl_pts"] = static_cast<double>(expected.net.n_u) * expected.net.n_v;
  state.counters["status"] = expected.status;
  state.counters["exit"] = expected.exit;
  state.counters["assembly_ms"] = per_solution_ms(sums.assembly);
  state.counters["factor_ms"] = per_solution_ms(sums.factorisation);
  state.counters["deviation_ms"] = per_solution_ms(sums.deviation);
  state.counters["knots_ms"] = per_solution_ms(sums.knot_insertion);
  state.counters["samples_ms"] = per_solution_ms(sums.sample_preparation);
  state.counters["total_ms"] = per_solution_ms(sums.total);
  // Without clear_refs VmHWM is the peak since the process started.
  const std::string rss = resettable ? "rss_" : "rss_no_reset_";
  state.counters[rss + "peak_kB"] = static_cast<double>(peak);
  state.counters[rss + "growth_kB"] = static_cast<double>(growth);
  state.counters[rss + "cold_growth_kB"] = static_cast<double>(expected.growth_kb);
  if (!resettable) state.SetLabel("clear_refs not writable: VmHWM is the process peak");
}

bool register_cases() {
  struct Pair {
    int budget;
    double tolerance;
    const char* text;
  };
  static const Pair pairs[3] = {{400, 1e-2, "1e-2"}, {4000, 1e-3, "1e-3"}, {40000, 1e-4, "1e-4"}};
  static const struct {
    Scene scene;
    int mode;
  } runs[4] = {{kSceneG0, 2}, {kSceneNormals, 2}, {kSceneNormals, 0}, {kSceneGrid, 2}};
  for (const auto& run : runs)
    for (const Pair& pair : pairs) {
      const Case c{run.scene, run.mode, pair.budget, pair.tolerance};
      const std::string name = std::string("AdaptiveSolution/") + scene_name(run.scene) +
                               "/mode_" + std::to_string(run.mode) + "/budget_" +
                               std::to_string(pair.budget) + "/tol_" + pair.text;
      benchmark::RegisterBenchmark(name.c_str(), BM_AdaptiveSolution, c)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  return true;
}

[[maybe_unused]] const bool registered = register_cases();

// The console reporter, counting the runs that ended in an error, so that a
// solution that does not repeat fails the process (and CI).
class ErrorCountingReporter : public benchmark::ConsoleReporter {
 public:
  // Counters in columns; colour only on a terminal.
  ErrorCountingReporter()
      : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred) ++errors_;
    ConsoleReporter::ReportRuns(runs);
  }
  int errors() const { return errors_; }

 private:
  int errors_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ErrorCountingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.errors() == 0 ? 0 : 1;
}
