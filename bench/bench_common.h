// Pieces the benchmarks share: the kernel started once per process, square
// surface definitions on uniform knots, the kernel's surface behind an id,
// and the scene's Bezier curve records; for whole solutions, timed runs on
// fresh surfaces that must repeat the warm-up's status, net and solve
// count, their peak memory, and a main that fails when a run did not.
#ifndef PELKOR_BENCH_COMMON_H
#define PELKOR_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/kernel_object.h"
#include "four_sided_scene.h"
#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"
#include "surface_records.h"
#include "surfaces/solution_statistics.h"
#include "surfaces/vsurf.h"

namespace pelkor_bench {

inline void ensure_kernel() {
  static const int started = VK_initialize_kernel();
  (void)started;
}

using pelkor_test::square_definition;

// The surface of this kind behind an id, null when there is none.
inline VK_VSURF_c* find_surface(int id, int kind = VK_KIND_VSURF) {
  VK_ID_BASE_c* object = nullptr;
  if (vk_find_object_of_kind(vk_id_from_int(id), kind, &object) != VK_STATUS_OK)
    return nullptr;
  return static_cast<VK_VSURF_c*>(object);
}

// The definition the solution left, read inside the kernel: a refused
// solution has no net the interface hands out, yet must repeat as well.
struct NetSummary {
  int n_u = 0;
  int n_v = 0;
  std::uint64_t checksum = 0;
};

inline bool summarise_net(int surface_id, NetSummary* out) {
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
inline bool reset_peak_rss() {
  const int fd = open("/proc/self/clear_refs", O_WRONLY);
  if (fd < 0) return false;
  const bool written = write(fd, "5", 1) == 1;
  close(fd);
  return written;
}

// A "Vm...:" line of /proc/self/status in kB, -1 when absent.
inline long status_kb(const char* field) {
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
  KernelSession(const KernelSession&) = delete;
  KernelSession& operator=(const KernelSession&) = delete;
  int status;
};

// Where a solution's seconds went, as its statistics record has them.
struct PhaseSums {
  double assembly = 0.0;
  double factorisation = 0.0;
  double deviation = 0.0;
  double knot_insertion = 0.0;
  double sample_preparation = 0.0;
  double total = 0.0;
  double init_sampling = 0.0;
  double init_plane_fit = 0.0;
  double init_linking = 0.0;
  double init_strategy = 0.0;
  double init_tetrahedralisation = 0.0;
  double init_extraction = 0.0;
  double init_refinement = 0.0;
  double init_fairing = 0.0;
  double init_flattening = 0.0;
  double init_uv_images = 0.0;

  static PhaseSums of(const VK_SOLUTION_STATISTICS_s& s) {
    return PhaseSums{s.assembly_seconds,       s.factorisation_seconds,
                     s.deviation_seconds,      s.knot_insertion_seconds,
                     s.sample_preparation_seconds, s.total_seconds,
                     s.init_sampling_seconds,  s.init_plane_fit_seconds,
                     s.init_linking_seconds,   s.init_strategy_seconds,
                     s.init_tetrahedralisation_seconds, s.init_extraction_seconds,
                     s.init_refinement_seconds, s.init_fairing_seconds,
                     s.init_flattening_seconds, s.init_uv_images_seconds};
  }
  void add(const PhaseSums& o) {
    assembly += o.assembly;
    factorisation += o.factorisation;
    deviation += o.deviation;
    knot_insertion += o.knot_insertion;
    sample_preparation += o.sample_preparation;
    total += o.total;
    init_sampling += o.init_sampling;
    init_plane_fit += o.init_plane_fit;
    init_linking += o.init_linking;
    init_strategy += o.init_strategy;
    init_tetrahedralisation += o.init_tetrahedralisation;
    init_extraction += o.init_extraction;
    init_refinement += o.init_refinement;
    init_fairing += o.init_fairing;
    init_flattening += o.init_flattening;
    init_uv_images += o.init_uv_images;
  }
  double initial_parameterisation() const {
    return init_sampling + init_plane_fit + init_linking + init_strategy;
  }
};

inline double median(std::vector<double> values) {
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
  int init_strategy = VK_INIT_STRATEGY_NONE;
  double final_system_seconds = 0.0;  // the last solve's assembly and factorisation
  PhaseSums phases;
  NetSummary net;
};

// make(&surface) builds the scene and answers the kernel's status.
template <class Make>
const char* solve_once(const Make& make, SolutionRun* run) {
  int surface = 0;
  if (make(&surface) != VK_STATUS_OK) {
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
    run->init_strategy = statistics->init_strategy;
    run->phases = PhaseSums::of(*statistics);
    if (!statistics->solves.empty())
      run->final_system_seconds = statistics->solves.back().assembly_seconds +
                                  statistics->solves.back().factorisation_seconds;
  }
  VK_free_vsurf(surface);
  return found ? nullptr : "no surface after the solution";
}

// The timed solutions of one case: the warm-up's run, the phases summed
// over the timed ones, and the peaks.
struct SolutionSeries {
  SolutionRun expected;
  PhaseSums sums;
  long peak_kb = 0;
  long growth_kb = 0;
  bool resettable = false;
  double median_seconds = 0.0;
  double median_final_system_seconds = 0.0;
};

// A warm-up on cold scratch, whose status, net and solve count every timed
// run must repeat, then the timed runs; false, with the benchmark skipped,
// when a run failed or did not repeat.  Sets the counters every solution
// benchmark reports.
template <class Make>
bool run_solutions(benchmark::State& state, const Make& make, SolutionSeries* series) {
  series->resettable = reset_peak_rss();
  SolutionRun& expected = series->expected;
  if (const char* error = solve_once(make, &expected)) {
    state.SkipWithError(error);
    return false;
  }

  std::vector<double> seconds;
  std::vector<double> final_system;
  seconds.reserve(static_cast<std::size_t>(
      std::min<benchmark::IterationCount>(state.max_iterations, 1 << 16)));
  final_system.reserve(seconds.capacity());
  const char* error = nullptr;
  for (auto _ : state) {
    SolutionRun run;
    if ((error = solve_once(make, &run)) != nullptr) break;
    state.SetIterationTime(run.seconds);
    seconds.push_back(run.seconds);
    final_system.push_back(run.final_system_seconds);
    series->peak_kb = std::max(series->peak_kb, run.peak_kb);
    series->growth_kb = std::max(series->growth_kb, run.growth_kb);
    if (run.status != expected.status) error = "status differs from the warm-up's";
    else if (run.net.checksum != expected.net.checksum) error = "net differs from the warm-up's";
    else if (run.solves != expected.solves || run.exit != expected.exit ||
             run.init_strategy != expected.init_strategy)
      error = "solve count, exit or strategy differs from the warm-up's";
    if (error != nullptr) break;
    series->sums.add(run.phases);
  }
  if (error != nullptr) {
    state.SkipWithError(error);
    return false;
  }

  series->median_seconds = median(seconds);
  series->median_final_system_seconds = median(final_system);
  state.counters["median_ms"] = series->median_seconds * 1e3;
  state.counters["solves"] = expected.solves;
  state.counters["n_u"] = expected.net.n_u;
  state.counters["n_v"] = expected.net.n_v;
  state.counters["ctrl_pts"] = static_cast<double>(expected.net.n_u) * expected.net.n_v;
  state.counters["status"] = expected.status;
  state.counters["exit"] = expected.exit;
  // Without clear_refs VmHWM is the peak since the process started.
  const std::string rss = series->resettable ? "rss_" : "rss_no_reset_";
  state.counters[rss + "peak_kB"] = static_cast<double>(series->peak_kb);
  state.counters[rss + "growth_kB"] = static_cast<double>(series->growth_kb);
  state.counters[rss + "cold_growth_kB"] = static_cast<double>(expected.growth_kb);
  if (!series->resettable) state.SetLabel("clear_refs not writable: VmHWM is the process peak");
  return true;
}

// Seconds summed over the timed runs, as ms per solution.
inline benchmark::Counter per_solution_ms(double total_seconds) {
  return benchmark::Counter(total_seconds * 1e3, benchmark::Counter::kAvgIterations);
}

// The initial parameterisation's phases per solution and the strategy the
// solutions took.
inline void report_initial_parameterisation(benchmark::State& state,
                                            const SolutionSeries& series) {
  const PhaseSums& sums = series.sums;
  state.counters["init_ms"] = per_solution_ms(sums.initial_parameterisation());
  state.counters["sampling_ms"] = per_solution_ms(sums.init_sampling);
  state.counters["plane_fit_ms"] = per_solution_ms(sums.init_plane_fit);
  state.counters["linking_ms"] = per_solution_ms(sums.init_linking);
  state.counters["strategy_ms"] = per_solution_ms(sums.init_strategy);
  state.counters["strategy"] = series.expected.init_strategy;
}

// The flattening strategy's steps per solution, and what the adaptive
// solution took after the initial parameterisation.
inline void report_flattening(benchmark::State& state, const SolutionSeries& series) {
  const PhaseSums& sums = series.sums;
  state.counters["tetgen_ms"] = per_solution_ms(sums.init_tetrahedralisation);
  state.counters["extraction_ms"] = per_solution_ms(sums.init_extraction);
  state.counters["refinement_ms"] = per_solution_ms(sums.init_refinement);
  state.counters["fairing_ms"] = per_solution_ms(sums.init_fairing);
  state.counters["flattening_ms"] = per_solution_ms(sums.init_flattening);
  state.counters["uv_images_ms"] = per_solution_ms(sums.init_uv_images);
  state.counters["adaptive_ms"] = per_solution_ms(sums.total - sums.initial_parameterisation());
}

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

// The main of a benchmark whose failed runs fail the process.
inline int run_counting_errors(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ErrorCountingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.errors() == 0 ? 0 : 1;
}

}  // namespace pelkor_bench

#endif
