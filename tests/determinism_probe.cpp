// Solves the named scenes in a process of its own and prints one
// fingerprint line per solution, with the solve count, the exit and a hash
// of the solve sequence (sizes, stages, coupling, answers; not the times)
// from the statistics record.  The first line reports the
// OPENBLAS_NUM_THREADS the process was given and the BLAS thread count
// before the kernel first ran, so a caller can see the setting arrived.
//
//   pelkor_determinism_probe STEP...
//   STEP: a scene name (see scene_fingerprint.h), or "restart" to stop and
//   start the kernel.
// Exits 0, or 2 for an unknown step or a kernel that does not start.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"
#include "surfaces/solution_statistics.h"

namespace {

// 0 when the BLAS behind the kernel is not OpenBLAS.
int blas_thread_count() {
  using get_int_fn = int (*)();
  auto get_threads =
      reinterpret_cast<get_int_fn>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
  return get_threads != nullptr ? get_threads() : 0;
}

uint64_t solve_sequence_hash(const VK_SOLUTION_STATISTICS_s& statistics) {
  uint64_t hash = pelkor_test::fnv1a(nullptr, 0);
  for (const VK_SOLVE_RECORD_s& solve : statistics.solves) {
    const int32_t fields[5] = {solve.n_u, solve.n_v, solve.stage, solve.coupled ? 1 : 0,
                               solve.status};
    hash = pelkor_test::fnv1a(fields, sizeof fields, hash);
  }
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  const char* requested = std::getenv("OPENBLAS_NUM_THREADS");
  std::printf("env OPENBLAS_NUM_THREADS=%s blas_threads %d\n",
              requested != nullptr ? requested : "unset", blas_thread_count());
  if (VK_initialize_kernel() != VK_STATUS_OK) return 2;
  int result = 0;
  for (int i = 1; i < argc && result == 0; ++i) {
    const std::string step = argv[i];
    if (step == "restart") {
      VK_terminate_kernel();
      if (VK_initialize_kernel() != VK_STATUS_OK) result = 2;
      continue;
    }
    const pelkor_test::SceneCase* scene = pelkor_test::find_scene_case(step);
    if (scene == nullptr) {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      result = 2;
      break;
    }
    int surf_id = 0;
    const pelkor_test::SceneSolution solution = pelkor_test::solve_scene(*scene, &surf_id);
    const VK_SOLUTION_STATISTICS_s* statistics = vk_solution_statistics(surf_id);
    std::printf("%s solves %d exit %d sequence %016llx\n",
                pelkor_test::fingerprint_line(step, solution).c_str(),
                statistics != nullptr ? statistics->solve_count() : -1,
                statistics != nullptr ? static_cast<int>(statistics->exit) : -1,
                statistics != nullptr
                    ? static_cast<unsigned long long>(solve_sequence_hash(*statistics))
                    : 0ull);
    VK_free_vsurf(surf_id);
  }
  VK_terminate_kernel();
  return result;
}
