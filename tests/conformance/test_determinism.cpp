// The same calls give bit-identical surfaces: the four-sided scene, its
// variant with normals and the self-parameterising rectangle with interior
// points solve to the same bytes twice in one process, after another
// solution has left its scratch behind, after the kernel stops and starts,
// and in child processes started with one and with four BLAS threads.  The children run the probe, which also reports the solve count
// and the solve sequence from the internal statistics record.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "pelkor/pelkor_kernel.h"
#include "scene_fingerprint.h"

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

// Runs the probe with the given steps and OPENBLAS_NUM_THREADS.
pelkor_test::ChildRun run_probe(const std::string& threads, const std::vector<std::string>& steps) {
  return pelkor_test::run_child(PELKOR_DETERMINISM_PROBE, steps, {"OPENBLAS_NUM_THREADS"},
                                {"OPENBLAS_NUM_THREADS=" + threads});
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
    const pelkor_test::ChildRun child = run_probe(std::to_string(threads), steps);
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
