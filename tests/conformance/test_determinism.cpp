// The same calls give bit-identical surfaces: the four-sided scene, its
// variant with normals and the self-parameterising rectangle with interior
// points solve to the same bytes twice in one process, after another
// solution has left its scratch behind, after the kernel stops and starts,
// and in child processes started with one and with four BLAS threads.  The children run the probe, which also reports the solve count
// and the solve sequence from the internal statistics record.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"

extern char** environ;

namespace {

using pelkor_test::SceneSolution;

const char* const kScenes[] = {"a", "b", "s3-rect-pts"};
constexpr std::size_t kSceneCount = sizeof kScenes / sizeof kScenes[0];

class Determinism : public ::testing::Test {
 protected:
  void SetUp() override {
    VK_terminate_kernel();
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  }
  void TearDown() override { VK_terminate_kernel(); }

  static SceneSolution solve(const std::string& name) {
    int surf_id = 0;
    const SceneSolution solution = pelkor_test::solve_scene(*pelkor_test::find_scene_case(name),
                                                            &surf_id);
    VK_free_vsurf(surf_id);
    return solution;
  }

  static void restart() {
    VK_terminate_kernel();
    ASSERT_EQ(VK_initialize_kernel(), VK_STATUS_OK);
  }
};

// Equal failures would prove nothing: the scenes must solve.
void expect_solved(const std::string& name, const SceneSolution& s) {
  EXPECT_EQ(s.create_status, VK_STATUS_OK) << name;
  EXPECT_EQ(s.status, VK_STATUS_OK) << name;
  EXPECT_EQ(s.bsurf_status, VK_STATUS_OK) << name;
  EXPECT_GT(s.net.size(), 0u) << name;
}

void expect_same(const std::string& name, const SceneSolution& first, const SceneSolution& again,
                 const char* when) {
  EXPECT_TRUE(pelkor_test::bitwise_equal(first, again))
      << when << "\n  first: " << pelkor_test::fingerprint_line(name, first)
      << "\n  again: " << pelkor_test::fingerprint_line(name, again);
}

TEST_F(Determinism, RepeatsWithWarmScratchAndAfterRestart) {
  for (const std::string name : kScenes) {
    SCOPED_TRACE(name);
    const SceneSolution first = solve(name);
    expect_solved(name, first);
    expect_same(name, first, solve(name), "second solution in the same kernel");
    restart();
    expect_same(name, first, solve(name), "after stop and start");
  }
}

// A host that raises the BLAS thread count between solutions must not
// change the answer: threaded kernels sum in another order.
TEST_F(Determinism, HostRaisingTheBlasThreadsChangesNothing) {
  using set_threads_fn = void (*)(int);
  const auto set_threads =
      reinterpret_cast<set_threads_fn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"));
  if (set_threads == nullptr) GTEST_SKIP() << "the BLAS has no thread setting";
  for (const std::string name : kScenes) {
    SCOPED_TRACE(name);
    const SceneSolution first = solve(name);
    expect_solved(name, first);
    set_threads(4);
    expect_same(name, first, solve(name), "after the host asked for four BLAS threads");
    set_threads(4);
    restart();
    expect_same(name, first, solve(name), "after a restart with four BLAS threads asked for");
  }
  set_threads(1);
}

// Grow-only scratch keeps what a larger solution wrote into it: anything
// read there before it is written would change the repeated answer.
TEST_F(Determinism, ScratchLeftByAnotherSolutionChangesNothing) {
  for (const std::string name : kScenes) {
    SCOPED_TRACE(name);
    const SceneSolution first = solve(name);
    expect_solved(name, first);
    const SceneSolution other = solve("b-budget");
    EXPECT_EQ(other.status, VK_STATUS_NOT_CONVERGED) << "the other solution must outgrow its budget";
    expect_same(name, first, solve(name), "after a solution past its budget");
  }
}

struct ChildRun {
  int exit_code = -1;
  std::vector<std::string> lines;
};

// Runs the probe with the given steps and OPENBLAS_NUM_THREADS, on a fresh
// copy of this process's environment with that one entry replaced.
ChildRun run_probe(const std::string& threads, const std::vector<std::string>& steps) {
  ChildRun run;
  const std::string setting = "OPENBLAS_NUM_THREADS=" + threads;
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::string(*entry).rfind("OPENBLAS_NUM_THREADS=", 0) != 0) environment.push_back(*entry);
  environment.push_back(setting);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string path = PELKOR_DETERMINISM_PROBE;
  std::vector<std::string> arguments = steps;
  std::vector<char*> argv = {path.data()};
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(pipe_ends[0], buffer, sizeof buffer);
      if (got > 0) {
        output.append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        break;
      }
    }
  }
  close(pipe_ends[0]);
  if (spawned != 0) return run;
  int wait_status = 0;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.exit_code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  std::istringstream stream(output);
  for (std::string line; std::getline(stream, line);) run.lines.push_back(line);
  return run;
}

TEST_F(Determinism, ChildProcessesMatchThisOneAtOneAndFourBlasThreads) {
  std::map<std::string, std::string> here;
  for (const std::string name : kScenes) {
    const SceneSolution solution = solve(name);
    expect_solved(name, solution);
    here[name] = pelkor_test::fingerprint_line(name, solution);
  }

  // Each scene three times: first, with warm scratch, after stop and start.
  std::vector<std::string> steps;
  for (const std::string name : kScenes) steps.insert(steps.end(), {name, name, "restart", name});
  std::vector<std::string> first_child;
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("OPENBLAS_NUM_THREADS=" + std::to_string(threads));
    const ChildRun child = run_probe(std::to_string(threads), steps);
    ASSERT_EQ(child.exit_code, 0);
    ASSERT_EQ(child.lines.size(), 1 + 3 * kSceneCount);

    // The setting reached the child.  How many threads OpenBLAS then starts
    // depends on its build and the cores at hand: at most the request.
    std::istringstream header(child.lines[0]);
    std::string word, env, label;
    int blas_threads = -1;
    header >> word >> env >> label >> blas_threads;
    EXPECT_EQ(env, "OPENBLAS_NUM_THREADS=" + std::to_string(threads));
    EXPECT_EQ(label, "blas_threads");
    EXPECT_LE(blas_threads, threads);

    const std::vector<std::string> solutions(child.lines.begin() + 1, child.lines.end());
    for (const std::string& line : solutions) {
      const std::string name = line.substr(0, line.find(' '));
      ASSERT_EQ(here.count(name), 1u) << line;
      EXPECT_EQ(line.substr(0, line.find(" solves ")), here[name]);
    }
    // Solve counts and sequences too: each scene's three runs agree.
    for (std::size_t scene = 0; scene < kSceneCount; ++scene)
      for (std::size_t run = 1; run < 3; ++run)
        EXPECT_EQ(solutions[3 * scene + run], solutions[3 * scene]);
    if (first_child.empty())
      first_child = solutions;
    else
      EXPECT_EQ(solutions, first_child);
  }
}

}  // namespace
