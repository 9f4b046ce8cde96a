// Counts the threads of this process (the entries of /proc/self/task) at
// the moments a host sees: once the kernel library is loaded, after kernel
// start, after each named scene is solved, after stop.  One line per
// moment, "<moment> <threads>", after a first line naming the OpenBLAS
// mapped into the process (for the reader of a failure).
//
//   pelkor_thread_probe SCENE...   (scene names of scene_fingerprint.h)
// Exits 0, or 2 for an unknown scene or a kernel that does not start.
#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"

namespace {

int thread_count() {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

std::string mapped_openblas() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return "unknown";
  std::string found = "none";
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    const char* path = std::strchr(line, '/');
    if (path != nullptr && std::strstr(path, "openblas") != nullptr) {
      found.assign(path, std::strcspn(path, "\n"));
      break;
    }
  }
  std::fclose(maps);
  return found;
}

void report(const std::string& moment) { std::printf("%s %d\n", moment.c_str(), thread_count()); }

}  // namespace

int main(int argc, char** argv) {
  std::printf("openblas %s\n", mapped_openblas().c_str());
  report("loaded");
  if (VK_initialize_kernel() != VK_STATUS_OK) return 2;
  report("started");
  for (int i = 1; i < argc; ++i) {
    const pelkor_test::SceneCase* scene = pelkor_test::find_scene_case(argv[i]);
    if (scene == nullptr) return 2;
    int surf_id = 0;
    const pelkor_test::SceneSolution solution = pelkor_test::solve_scene(*scene, &surf_id);
    VK_free_vsurf(surf_id);
    if (solution.status != VK_STATUS_OK) return 2;
    report(std::string("solved-") + argv[i]);
  }
  VK_terminate_kernel();
  report("stopped");
  return 0;
}
