// The kernel runs BLAS on one thread, so loading it, starting it and
// solving start no thread at all: a host's process keeps exactly the one it
// had.  Seen from a child process whose environment does not ask OpenBLAS
// or OpenMP for a thread count, as a host's would not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

TEST(ThreadCount, LoadingStartingAndSolvingStartNoThread) {
  // The four-sided scene with normals (LAPACK's band solves)
  // and the self-parameterising rectangle (TetGen, the flattening).
  const pelkor_test::ChildRun child =
      pelkor_test::run_child(PELKOR_THREAD_PROBE, {"b", "s3-rect-pts"},
                             {"OPENBLAS_NUM_THREADS", "GOTO_NUM_THREADS", "OMP_NUM_THREADS"}, {});
  ASSERT_EQ(child.exit_code, 0);
  const std::vector<std::string> moments = {"loaded", "started", "solved-b", "solved-s3-rect-pts",
                                            "stopped"};
  ASSERT_EQ(child.lines.size(), 1 + moments.size());
  SCOPED_TRACE(child.lines[0]);
  for (std::size_t i = 0; i < moments.size(); ++i) {
    std::istringstream line(child.lines[1 + i]);
    std::string moment;
    int threads = -1;
    line >> moment >> threads;
    EXPECT_EQ(moment, moments[i]);
    EXPECT_EQ(threads, 1) << "threads when " << moment;
  }
}

}  // namespace
