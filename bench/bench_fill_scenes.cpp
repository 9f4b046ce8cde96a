// The fills a designer waits on, as one table (fill_scenes.h): per scene
// the median time of a fill after a warm-up, the first fill of a fresh
// process (over that median, and over the same process's later fills,
// which run at the clock its core had then), the solves and the final net, the final system's assembly plus
// factorisation and the fill's multiple of it, the peak memory, and what a
// repeated fill asks of the heap and of the page tables, and of the heap
// on a re-solve of the same surface.
//
//   pelkor_bench_fill_scenes                  the table (Google Benchmark)
//   pelkor_bench_fill_scenes --fingerprint    one line per scene: statuses,
//                                              solves, net and its hash
//   pelkor_bench_fill_scenes --nets           per scene its net's points
//                                              in hexadecimal, to measure
//                                              how far a change moved them
//   pelkor_bench_fill_scenes --first=<scene>  the first fill of this
//                                              process and the median of
//                                              the fills after it, in
//                                              seconds
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_common.h"
#include "fill_scenes.h"
#include "heap_block_counter.h"
#include "pelkor/pelkor_kernel.h"

namespace {

using pelkor_bench::FillScene;

const FillScene* find_fill_scene(const std::string& name) {
  for (const FillScene& scene : pelkor_bench::fill_scenes())
    if (name == scene.name) return &scene;
  return nullptr;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// The heap blocks and page faults of one more fill on a fresh surface, the
// kernel warm; and the heap blocks of a re-solve of that surface, as a host
// asks for on every drag, in the steady state: a re-solve may still grow a
// kept block that an earlier one recycled for a larger key, so three
// solutions give the storage its room first.
struct FillCost {
  long allocations = -1;
  long page_faults = -1;
  long resolve_allocations = -1;
};

long counted_solution(int surface) {
  allocations.store(0);
  counting.store(true);
  VK_generate_solution(surface);
  counting.store(false);
  return allocations.load();
}

FillCost repeated_fill_cost(const FillScene& scene) {
  FillCost cost;
  int surface = 0;
  if (pelkor_bench::build_fill_scene(scene, &surface) == VK_STATUS_OK) {
    const long faults = minor_faults();
    cost.allocations = counted_solution(surface);
    cost.page_faults = minor_faults() - faults;
    for (int settling = 0; settling < 2; ++settling) VK_generate_solution(surface);
    cost.resolve_allocations = counted_solution(surface);
  }
  VK_free_vsurf(surface);
  return cost;
}

// Fills a fresh process makes after its first, timed for a warm fill of the
// same process: a core that has just woken from idle may run at another
// clock than the one that ran the warm series.
constexpr int VK_LATER_FILLS = 9;

// The first fill of a fresh process and the median of its later fills, in
// milliseconds, from a child running this program; -1 where it failed.
struct FirstFill {
  double first_ms = -1.0;
  double later_ms = -1.0;
};

FirstFill first_fill_ms(const FillScene& scene) {
  FirstFill fill;
  // popen runs a shell, whose /proc/self/exe is the shell's.
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return fill;
  self[length] = '\0';
  const std::string command = std::string("'") + self + "' --first=" + scene.name;
  std::FILE* child = popen(command.c_str(), "r");
  if (child == nullptr) return fill;
  double first = -1.0;
  double later = -1.0;
  const bool read = std::fscanf(child, "%lf %lf", &first, &later) == 2;
  if (pclose(child) == 0 && read) {
    fill.first_ms = first * 1e3;
    fill.later_ms = later * 1e3;
  }
  return fill;
}

void BM_Fill(benchmark::State& state, const FillScene* scene) {
  const FirstFill first = first_fill_ms(*scene);
  const pelkor_bench::KernelSession session;
  if (session.status != VK_STATUS_OK) {
    state.SkipWithError("kernel start failed");
    return;
  }
  pelkor_bench::SolutionSeries series;
  const auto make = [scene](int* surface) {
    return pelkor_bench::build_fill_scene(*scene, surface);
  };
  if (!pelkor_bench::run_solutions(state, make, &series)) return;
  const FillCost cost = repeated_fill_cost(*scene);
  const double final_ms = series.median_final_system_seconds * 1e3;
  state.counters["first_ms"] = first.first_ms;
  state.counters["first_x"] = first.first_ms / (series.median_seconds * 1e3);
  state.counters["first_x_own"] = first.first_ms / first.later_ms;
  state.counters["final_sys_ms"] = final_ms;
  state.counters["fill_x_final"] = final_ms > 0.0 ? series.median_seconds * 1e3 / final_ms : 0.0;
  state.counters["allocs"] = static_cast<double>(cost.allocations);
  state.counters["allocs_resolve"] = static_cast<double>(cost.resolve_allocations);
  state.counters["page_faults"] = static_cast<double>(cost.page_faults);
}

// Seconds of one solution of a freshly built scene, the surface freed
// after it; -1 when the scene is refused.
double timed_fill_seconds(const FillScene& scene) {
  int surface = 0;
  if (pelkor_bench::build_fill_scene(scene, &surface) != VK_STATUS_OK) return -1.0;
  const auto start = std::chrono::steady_clock::now();
  VK_generate_solution(surface);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  VK_free_vsurf(surface);
  return seconds;
}

// The first fill of this process (kernel start, scene, one timed
// solution), then the median of the same process's later fills.
int print_first_fill(const std::string& name) {
  const FillScene* scene = find_fill_scene(name);
  if (scene == nullptr || VK_initialize_kernel() != VK_STATUS_OK) return 1;
  const double first = timed_fill_seconds(*scene);
  if (first < 0.0) return 1;
  std::vector<double> later;
  for (int k = 0; k < VK_LATER_FILLS; ++k) {
    const double seconds = timed_fill_seconds(*scene);
    if (seconds < 0.0) return 1;
    later.push_back(seconds);
  }
  std::printf("%.9f %.9f\n", first, pelkor_bench::median(later));
  return 0;
}

// One line per scene, the same on every build that computes the same
// surfaces: a change in how the kernel computes must leave it alone.
int print_fingerprints(bool nets) {
  if (VK_initialize_kernel() != VK_STATUS_OK) return 1;
  for (const FillScene& scene : pelkor_bench::fill_scenes()) {
    int surface = 0;
    const int built = pelkor_bench::build_fill_scene(scene, &surface);
    pelkor_bench::SolutionRun run;
    const int status = built == VK_STATUS_OK ? VK_generate_solution(surface) : -1;
    const VK_SOLUTION_STATISTICS_s* statistics = vk_solution_statistics(surface);
    if (statistics != nullptr) run.solves = statistics->solve_count();
    pelkor_bench::summarise_net(surface, &run.net);
    std::uint8_t exceeded = 0;
    double value = 0.0;
    const int outcome = VK_get_outcome_status(surface, &exceeded, &value);
    std::printf("%-18s built %d status %d outcome %d/%d %a solves %d net %dx%d hash %016llx\n",
                scene.name, built, status, outcome, exceeded, value, run.solves, run.net.n_u,
                run.net.n_v, static_cast<unsigned long long>(run.net.checksum));
    VK_BSURF_DATA_s data;
    std::memset(&data, 0, sizeof data);
    if (nets && VK_get_bsurf(surface, &data) == VK_STATUS_OK) {
      const int values = 3 * data.u_count * data.v_count;
      for (int i = 0; i < values; ++i)
        std::printf("%a%c", data.control_points[i], i + 1 < values ? ' ' : '\n');
    }
    VK_free_vsurf(surface);
  }
  VK_terminate_kernel();
  return 0;
}

bool register_cases() {
  for (const FillScene& scene : pelkor_bench::fill_scenes())
    benchmark::RegisterBenchmark((std::string("Fill/") + scene.name).c_str(), BM_Fill, &scene)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  return true;
}

[[maybe_unused]] const bool registered = register_cases();

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--first=", 8) == 0) return print_first_fill(argv[1] + 8);
  if (argc == 2 && std::strcmp(argv[1], "--fingerprint") == 0) return print_fingerprints(false);
  if (argc == 2 && std::strcmp(argv[1], "--nets") == 0) return print_fingerprints(true);
  return pelkor_bench::run_counting_errors(argc, argv);
}
