// The TetGen wrapper: the guard keeps every cloud TetGen would die on away
// from it, the lent arrays come back on every path, and the output reads as
// a consistent tetrahedralisation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "initialisation/tetrahedralisation.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// A point cloud in the layout the wrapper takes: three coordinates and one attribute for each
// point. add keeps the two arrays in step.
struct Cloud {
  std::vector<double> coordinates;
  std::vector<double> attributes;
  // The count comes from the attributes, so a test that replaces them must supply one for each
  // point.
  std::int64_t count() const { return static_cast<std::int64_t>(attributes.size()); }
  void add(double x, double y, double z) {
    coordinates.insert(coordinates.end(), {x, y, z});
    // The size is read before the push, so the first point gets 1.0 and point 27 gets 28.0. No
    // attribute is 0, which lets expect_consistent test for values of at least 0.9.
    attributes.push_back(static_cast<double>(attributes.size()) + 1.0);
  }
};

// Runs tet on the whole cloud, through its switches record when again.
int run_on(VS_TETRAHEDRALISATION_c& tet, Cloud& cloud, bool again) {
  return tet.run(cloud.count(), cloud.coordinates.data(), cloud.attributes.data(), again);
}

// An 8x8 grid in z = 0 whose points with lift(i) != 0 are raised by it.
template <typename LIFT>
Cloud grid(LIFT lift) {
  Cloud cloud;
  // The integer division gives the row: point 27 lies at x = 3, y = 3.
  for (int i = 0; i < 64; ++i) cloud.add(i % 8, i / 8, lift(i));
  return cloud;
}

// The grid runs from 0 to 7 in x and y, so its diagonal is the root of 98, about 9.9. The lifts
// below are given relative to it.
const double kGridDiagonal = std::sqrt(2.0 * 49.0);

// Uniform in [0, 1) from the generator's raw words, so that the points do
// not depend on the standard library's distributions.
Cloud random_box(int count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  // The engine gives 32-bit words and the divisor is 2 to the power 32, so the largest word still
  // maps below 1.
  const auto uniform = [&engine] { return static_cast<double>(engine()) / 4294967296.0; };
  Cloud cloud;
  for (int i = 0; i < count; ++i) {
    // Three separate statements fix the order of the draws. As arguments of one call they could be
    // evaluated in any order, and the cloud would differ between compilers.
    const double x = 3.0 * uniform();
    const double y = 2.0 * uniform();
    const double z = uniform();
    cloud.add(x, y, z);
  }
  return cloud;
}

// The flag is the guard's expected answer, and the test also derives from it the status, the
// number of TetGen runs and whether any tetrahedra come out.
struct GuardCase {
  const char* name;
  Cloud cloud;
  bool tetrahedralisable;
};

std::vector<GuardCase> guard_cases() {
  std::vector<GuardCase> cases;
  const Cloud corner = [] {
    Cloud c;
    c.add(0, 0, 0);
    c.add(1, 0, 0);
    c.add(0, 1, 0);
    c.add(0, 0, 1);
    return c;
  }();
  // n = 0 passes an empty cloud, whose data pointer may be null; n = 3 gives a proper triangle,
  // which is still one point short.
  for (int n = 0; n < 4; ++n) {
    Cloud c;
    for (int i = 0; i < n; ++i) c.add(i == 1, i == 2, 0.0);
    cases.push_back({"fewer than four points", c, false});
  }
  Cloud same;
  for (int i = 0; i < 4; ++i) same.add(1.5, -2.0, 3.0);
  cases.push_back({"four identical points", same, false});
  Cloud line;
  // These coordinates are exact in binary, so no rounding moves a point off the line.
  for (int i = 0; i < 6; ++i) line.add(i, 2.0 * i, -0.5 * i);
  cases.push_back({"collinear", line, false});
  cases.push_back({"coplanar grid", grid([](int) { return 0.0; }), false});
  // A line and one point off it is coplanar too, and its plane is the
  // ill-conditioned one: the normal comes from nearly parallel vectors.
  Cloud fan;
  // Unlike the collinear case, these products round, so the points already stray from their line
  // before the 1e-9 offset comes in.
  for (int i = 0; i < 6; ++i) fan.add(0.3 * i, 0.7 * i, 0.1 * i);
  fan.add(0.0, 1e-9, 0.0);
  cases.push_back({"line and one point beside it", fan, false});
  // Needles TetGen may abort on are refused; wider ones go through.
  for (const double width : {1e-8, 1e-5}) {
    Cloud needle;
    // The needle is 7 long, and y and z are either 0 or 7 times width, so width is its thickness
    // relative to its length. Point 1 is at (1, 7w, 7w) and point 4 at (4, 0, 7w), so it is thin
    // but not flat.
    for (int i = 0; i < 8; ++i) needle.add(i, (i % 2) * width * 7.0, (i % 3 == 1) * width * 7.0);
    // 1e-6 serves here to tell the two widths apart.
    cases.push_back({width < 1e-6 ? "needle 1e-8 across" : "needle 1e-5 across", needle,
                     width > 1e-6});
  }
  Cloud nan = corner;
  // Index 4 is the y coordinate of point 1.
  nan.coordinates[4] = std::numeric_limits<double>::quiet_NaN();
  cases.push_back({"one NaN", nan, false});
  Cloud inf = corner;
  // The infinity sits on a fifth point; the first four alone would make a valid tetrahedron, so
  // the guard has to look at the whole cloud.
  inf.add(0.5, std::numeric_limits<double>::infinity(), 0.5);
  cases.push_back({"one infinity", inf, false});
  Cloud flat_x;
  for (int i = 0; i < 8; ++i) flat_x.add(2.0, i % 3, i / 3);
  cases.push_back({"zero x extent", flat_x, false});
  cases.push_back({"one tetrahedron", corner, true});
  cases.push_back({"grid with one point lifted by 1% of the diagonal",
                   grid([](int i) { return i == 27 ? 0.01 * kGridDiagonal : 0.0; }), true});
  // Odd points are raised by about 9.9e-9. This cloud is thin in one direction only and must pass,
  // while the needle of 1e-8, thin in two directions, is refused.
  cases.push_back({"grid of relative thickness 1e-9",
                   grid([](int i) { return i % 2 ? 1e-9 * kGridDiagonal : 0.0; }), true});
  return cases;
}

TEST(Tetrahedralisation, GuardKeepsDegenerateCloudsFromTetGen) {
  for (const bool again : {false, true}) {
    for (GuardCase& c : guard_cases()) {
      SCOPED_TRACE(std::string(c.name) + (again ? ", again" : ""));
      EXPECT_EQ(vs_tetrahedralisable(c.cloud.count(), c.cloud.coordinates.data()),
                c.tetrahedralisable);
      // The run counter keeps adding up over the process, so the test compares differences. A
      // refused cloud must add 0, which shows that TetGen was not entered.
      const std::int64_t runs = vs_tetgen_test_run_count();
      VS_TETRAHEDRALISATION_c tet;
      const int status =
          tet.run(c.cloud.count(), c.cloud.coordinates.data(), c.cloud.attributes.data(), again);
      EXPECT_EQ(status, c.tetrahedralisable ? VK_STATUS_OK : VK_STATUS_GEOMETRY_FAILED);
      EXPECT_EQ(vs_tetgen_test_run_count() - runs, c.tetrahedralisable ? 1 : 0);
      EXPECT_EQ(tet.output().tetrahedron_count > 0, c.tetrahedralisable);
    }
  }
}

TEST(Tetrahedralisation, FourPointsGiveOneTetrahedronOnTheHull) {
  Cloud cloud;
  cloud.add(0, 0, 0);
  cloud.add(1, 0, 0);
  cloud.add(0, 1, 0);
  cloud.add(0, 0, 1);
  cloud.attributes = {1.0, 2.0, 3.0, 4.0};
  VS_TETRAHEDRALISATION_c tet;
  // Before any run the output can be read and is empty.
  EXPECT_EQ(tet.output().tetrahedron_count, 0);
  ASSERT_EQ(tet.run(4, cloud.coordinates.data(), cloud.attributes.data(), false), VK_STATUS_OK);
  const VS_TET_OUTPUT_s out = tet.output();
  ASSERT_EQ(out.tetrahedron_count, 1);
  ASSERT_EQ(out.point_count, 4);
  bool seen[4] = {false, false, false, false};
  for (int j = 0; j < 4; ++j) {
    ASSERT_GE(out.corners[j], 0);
    ASSERT_LT(out.corners[j], 4);
    // The corners may come in any order, so the test marks which points occur instead of expecting
    // a sequence.
    seen[out.corners[j]] = true;
    // -1 says that no tetrahedron lies across the face opposite corner j; with a single
    // tetrahedron that holds for all four faces.
    EXPECT_EQ(out.neighbours[j], -1);
    EXPECT_EQ(out.attributes[j], j + 1.0);
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3]);
}

// Every face shared by two tetrahedra is seen from both, and a tetrahedron
// names a neighbour only across a face whose three corners it shares.
void expect_consistent(const VS_TET_OUTPUT_s& out, std::int64_t point_count) {
  // A fatal assertion in a helper leaves the helper alone; the calling test goes on to its next
  // check.
  ASSERT_GT(out.tetrahedron_count, 0);
  ASSERT_EQ(out.point_count, point_count);
  for (std::int64_t i = 0; i < out.point_count; ++i) EXPECT_GE(out.attributes[i], 0.9);
  for (std::int64_t t = 0; t < out.tetrahedron_count; ++t) {
    for (int j = 0; j < 4; ++j) {
      // Neighbour j lies across the face opposite corner j, so that face consists of the corners
      // other than j.
      const int n = out.neighbours[4 * t + j];
      if (n == -1) continue;
      ASSERT_GE(n, 0);
      ASSERT_LT(n, out.tetrahedron_count);
      int back = 0;
      // Tetrahedron t must stand exactly once among the neighbours of n: 0 would be a one-sided
      // link, 2 a pair joined across two faces.
      for (int k = 0; k < 4; ++k) back += out.neighbours[4 * n + k] == t;
      EXPECT_EQ(back, 1) << "tetrahedron " << t << " corner " << j;
      int shared = 0;
      for (int a = 0; a < 4; ++a) {
        if (a == j) continue;
        // Counts equal pairs. Corners 5 7 9 12 with j = 3 against 5 7 9 20 give 3, the whole
        // shared face.
        for (int b = 0; b < 4; ++b) shared += out.corners[4 * t + a] == out.corners[4 * n + b];
      }
      EXPECT_EQ(shared, 3) << "tetrahedron " << t << " corner " << j;
    }
  }
}

// Two runs that must agree: the same tetrahedra, neighbours and attributes.
void expect_same_output(const VS_TET_OUTPUT_s& a, const VS_TET_OUTPUT_s& b) {
  ASSERT_EQ(a.tetrahedron_count, b.tetrahedron_count);
  ASSERT_EQ(a.point_count, b.point_count);
  const int entries = 4 * a.tetrahedron_count;
  // The runs own separate arrays, so the contents are copied into vectors and compared by value,
  // in order.
  EXPECT_EQ(std::vector<int>(a.corners, a.corners + entries),
            std::vector<int>(b.corners, b.corners + entries));
  EXPECT_EQ(std::vector<int>(a.neighbours, a.neighbours + entries),
            std::vector<int>(b.neighbours, b.neighbours + entries));
  EXPECT_EQ(std::vector<double>(a.attributes, a.attributes + a.point_count),
            std::vector<double>(b.attributes, b.attributes + b.point_count));
}

TEST(Tetrahedralisation, RandomBoxIsConsistentAndBothEntriesAgree) {
  Cloud cloud = random_box(400, 20240611u);
  VS_TETRAHEDRALISATION_c first;
  VS_TETRAHEDRALISATION_c second;
  ASSERT_EQ(run_on(first, cloud, false), VK_STATUS_OK);
  ASSERT_EQ(run_on(second, cloud, true), VK_STATUS_OK);
  const VS_TET_OUTPUT_s a = first.output();
  const VS_TET_OUTPUT_s b = second.output();
  expect_consistent(a, cloud.count());
  expect_same_output(a, b);
  // The attributes come back in input order, so an output point index is also an index into the
  // cloud.
  EXPECT_EQ(std::vector<double>(a.attributes, a.attributes + a.point_count), cloud.attributes);
}

TEST(Tetrahedralisation, ClearedOutputIsEmptyAndTheNextRunAsFresh) {
  Cloud cloud = random_box(200, 77u);
  VS_TETRAHEDRALISATION_c kept;
  VS_TETRAHEDRALISATION_c fresh;
  ASSERT_EQ(run_on(kept, cloud, false), VK_STATUS_OK);
  ASSERT_GT(kept.output().tetrahedron_count, 0);
  kept.clear();
  const VS_TET_OUTPUT_s empty = kept.output();
  EXPECT_EQ(empty.tetrahedron_count, 0);
  EXPECT_EQ(empty.point_count, 0);
  EXPECT_EQ(empty.corners, nullptr);
  EXPECT_EQ(empty.attributes, nullptr);
  // The object's earlier run used the other switches record; after clear it must match an object
  // that has never run.
  ASSERT_EQ(run_on(kept, cloud, true), VK_STATUS_OK);
  ASSERT_EQ(run_on(fresh, cloud, true), VK_STATUS_OK);
  expect_same_output(kept.output(), fresh.output());
}

TEST(Tetrahedralisation, ThrownFailuresLeaveTheLentArraysWithTheCaller) {
  const int modes[] = {VS_TET_TEST_THROW_INT, VS_TET_TEST_THROW_OTHER};
  for (const bool again : {false, true}) {
    for (const int mode : modes) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (again ? ", again" : ""));
      Cloud cloud = random_box(50, 7u);
      const Cloud copy = cloud;
      const double* coordinates = cloud.coordinates.data();
      const double* attributes = cloud.attributes.data();
      VS_TETRAHEDRALISATION_c tet;
      // A successful run comes first, so that the failing one has earlier output to drop; the
      // empty output below shows that it did.
      ASSERT_EQ(run_on(tet, cloud, again), VK_STATUS_OK);
      const std::int64_t runs = vs_tetgen_test_run_count();
      vs_tetgen_test_fail_next(mode);
      EXPECT_EQ(run_on(tet, cloud, again), VK_STATUS_GEOMETRY_FAILED);
      // The failure strikes past the guard, so the run still counts, unlike a refused cloud.
      EXPECT_EQ(vs_tetgen_test_run_count() - runs, 1);
      EXPECT_EQ(tet.output().tetrahedron_count, 0);
      EXPECT_EQ(tet.output().corners, nullptr);
      EXPECT_EQ(cloud.coordinates.data(), coordinates);
      EXPECT_EQ(cloud.attributes.data(), attributes);
      // The values are compared as well as the addresses: the arrays must come back unchanged.
      EXPECT_EQ(cloud.coordinates, copy.coordinates);
      EXPECT_EQ(cloud.attributes, copy.attributes);
      // One run uses the seam up.
      EXPECT_EQ(run_on(tet, cloud, again), VK_STATUS_OK);
    }
  }
}

TEST(Tetrahedralisation, OutputRecordAllocationFailureIsNoMemory) {
  Cloud cloud = random_box(20, 3u);
  VS_TETRAHEDRALISATION_c tet;
  const std::int64_t runs = vs_tetgen_test_run_count();
  vs_tetgen_test_fail_next_allocation();
  EXPECT_EQ(run_on(tet, cloud, false), VK_STATUS_NO_MEMORY);
  // The output record is allocated before TetGen is entered, so its failure adds no run.
  EXPECT_EQ(vs_tetgen_test_run_count(), runs);
  EXPECT_EQ(tet.output().tetrahedron_count, 0);
  EXPECT_EQ(run_on(tet, cloud, false), VK_STATUS_OK);
}

}  // namespace
