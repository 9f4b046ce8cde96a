// The 3-D Delaunay tetrahedralisation of the triangle surface's points, by
// TetGen.  Only tetrahedralisation.cpp sees TetGen: it checks every cloud
// before TetGen runs, since TetGen kills the process on clouds it cannot
// take rather than failing, and turns anything TetGen throws into a status.
#ifndef PELKOR_TETRAHEDRALISATION_H
#define PELKOR_TETRAHEDRALISATION_H

#include <cstdint>
#include <memory>

#include "base/aligned_storage.h"

// What the candidate faces read of one tetrahedralisation.
struct VS_TET_OUTPUT_s {
  std::int64_t tetrahedron_count = 0;
  const int* corners = nullptr;     // four point indices per tetrahedron
  const int* neighbours = nullptr;  // per corner, the tetrahedron opposite it; -1 on the hull
  std::int64_t point_count = 0;     // output points
  const double* attributes = nullptr;  // one per output point
};

class VS_TETRAHEDRALISATION_c {
 public:
  VS_TETRAHEDRALISATION_c();
  VS_TETRAHEDRALISATION_c(const VS_TETRAHEDRALISATION_c&) = delete;
  VS_TETRAHEDRALISATION_c& operator=(const VS_TETRAHEDRALISATION_c&) = delete;
  ~VS_TETRAHEDRALISATION_c();

  // Tetrahedralises count points (three coordinates and one attribute
  // each; both arrays lent for the call only, and back with the caller on
  // every path).  again runs TetGen through its switches record, as a
  // second pass does.  The output record and the scaled copy of the cloud
  // are kept from run to run.  0; VK_STATUS_NO_MEMORY; VK_STATUS_GEOMETRY_FAILED
  // for a cloud vs_tetrahedralisable refuses (TetGen is not called) and for
  // anything TetGen throws.
  int run(std::int64_t count, double* coordinates, double* attributes, bool again);
  // The last run's output, valid until the next run or destruction; empty
  // before a run and after a failed one.
  VS_TET_OUTPUT_s output() const;
  // Frees the last run's output but keeps its record, so that a holder
  // between runs keeps no point, tetrahedron or neighbour lists; output()
  // is empty until the next run.
  void clear();

 private:
  struct IMPL_s;
  std::unique_ptr<IMPL_s> impl_;
  bool has_output_ = false;
  VK_ALIGNED_ARRAY_t<double> scaled_;
  std::int64_t scaled_room_ = 0;
};

// A cloud TetGen can take: at least four points, all coordinates finite,
// and not degenerate against its bounding-box diagonal D: greedy extremal
// points lie further than 1e-12 D apart, off their line by more than
// 1e-6 D (thinner needles abort TetGen now and then) and off their plane by
// more than 1e-12 D.
bool vs_tetrahedralisable(std::int64_t count, const double* coordinates);

// Test seams for the next run: VS_TET_TEST_THROW_INT makes TetGen's run
// throw as TetGen does, VS_TET_TEST_THROW_OTHER throw something else; 0
// switches it off.  One run uses it up.
constexpr int VS_TET_TEST_THROW_INT = 1;
constexpr int VS_TET_TEST_THROW_OTHER = 2;
void vs_tetgen_test_fail_next(int mode);
// Test seam: the next run's own output record fails to allocate.
void vs_tetgen_test_fail_next_allocation();
// Runs of TetGen itself since the process started, for tests.
std::int64_t vs_tetgen_test_run_count();

#endif
