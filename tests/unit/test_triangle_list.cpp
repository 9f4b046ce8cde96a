// Triangle lists and the aligned arrays under them: growth and fixed
// capacity, copying a list with its quality, the grade of a list and the
// choice of the better of two.
#include <gtest/gtest.h>

#include "base/aligned_storage.h"
#include "base/dynamic_array.h"
#include "initialisation/triangle_list.h"
#include "initialisation/triangle_surface.h"

namespace {

TEST(DynamicArray, GrowsFromItsFirstCapacityByDoubling) {
  VK_Dynamic_Array_t<int> array(6);
  EXPECT_EQ(array.capacity, 0);
  std::vector<std::int64_t> capacities;
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(array.append(i), i);
    if (capacities.empty() || capacities.back() != array.capacity)
      capacities.push_back(array.capacity);
  }
  EXPECT_EQ(capacities, (std::vector<std::int64_t>{6, 12, 24, 48}));
  for (int i = 0; i < 25; ++i) EXPECT_EQ(array[i], i);

  // A failed growth keeps what the array holds.
  while (array.count < array.capacity) array.append(0);
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(array.append(7), -1);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(array.count, 48);
  EXPECT_EQ(array[24], 24);

  // Rewound, it refills its block before it grows; emptied of its block,
  // it takes the new first capacity.
  const int* block = array.data;
  array.rewind(1024);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.capacity, 48);
  for (int i = 0; i < 48; ++i) ASSERT_EQ(array.append(i), i);
  EXPECT_EQ(array.data, block);
  array.append(48);
  EXPECT_EQ(array.capacity, 96);
  array.release();
  array.rewind(1024);
  array.append(1);
  EXPECT_EQ(array.capacity, 1024);
}

TEST(DynamicArray, FixedCapacityReservesOnlyWhenItMustAndRefusesWhenFull) {
  VK_Dynamic_Max_Size_Array_t<double> array;
  ASSERT_TRUE(array.reserve(3));
  const double* block = array.data;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(array.append(1.0 * i), i);
  EXPECT_EQ(array.append(3.0), -1);
  // Enough room: the same block, emptied.
  ASSERT_TRUE(array.reserve(2));
  EXPECT_EQ(array.data, block);
  EXPECT_EQ(array.count, 0);
  EXPECT_EQ(array.capacity, 3);
  // More room: a new block, and nothing at all when it cannot be had.
  vk_aligned_test_fail_allocation(1);
  EXPECT_FALSE(array.reserve(10));
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(array.data, nullptr);
  EXPECT_EQ(array.capacity, 0);
  EXPECT_EQ(array.append(1.0), -1);
}

// A list with this much coverage and this score, as an evaluation leaves
// it.
struct Scored : SurfaceTriangleList {
  Scored(std::uint32_t covered_points, double coverage_value, double score_value) {
    covered = covered_points;
    coverage = coverage_value;
    score = score_value;
  }
};

TEST(TriangleList, GradeNeedsAScoreAndAllButOneBoundaryPoint) {
  struct Case {
    std::uint32_t n;
    std::uint32_t covered;
    double score;
    int grade;
  };
  const Case cases[] = {
      {10, 9, 3.0, VS_GRADE_COMPLETE}, {10, 10, 3.0, VS_GRADE_COMPLETE},
      {10, 8, 3.0, VS_GRADE_VALID},    {10, 10, -1.0, VS_GRADE_INVALID},
      {10, 10, 0.0, VS_GRADE_INVALID}, {0, 0, 1.0, VS_GRADE_VALID},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vs_grade_list(c.n, Scored(c.covered, 1.0, c.score)), c.grade)
        << c.n << " " << c.covered << " " << c.score;
  }
}

TEST(TriangleList, BetterListWeighsCoverageAgainstArea) {
  struct Case {
    const char* name;
    double x_coverage, x_score;
    double y_coverage, y_score;
    bool x_first;
  };
  const Case cases[] = {
      {"equal coverage, smaller score", 10.0, 2.0, 10.0, 3.0, true},
      {"equal coverage, equal score: the second", 10.0, 2.0, 10.0, 2.0, false},
      {"more coverage wins", 12.0, 9.0, 10.0, 2.0, true},
      // 0.5 / 10 = 0.05 <= 0.05 x (20.5 - 0.5) / (11 - 10) = 1.0
      {"less coverage far cheaper per point", 10.0, 0.5, 11.0, 20.5, true},
      // 20 / 10 = 2 > 0.05 x (40 - 20) / 1 = 1
      {"less coverage not cheap enough", 10.0, 20.0, 11.0, 40.0, false},
      {"less coverage without a score", 10.0, -1.0, 11.0, 40.0, false},
      {"no coverage", 0.0, 0.5, 11.0, 40.0, false},
  };
  for (const Case& c : cases) {
    const Scored x(0, c.x_coverage, c.x_score);
    const Scored y(0, c.y_coverage, c.y_score);
    const SurfaceTriangleList* pair[2] = {&x, &y};
    vs_better_list(pair);
    const SurfaceTriangleList* better = c.x_first ? &x : &y;
    const SurfaceTriangleList* worse = c.x_first ? &y : &x;
    EXPECT_EQ(pair[0], better) << c.name;
    EXPECT_EQ(pair[1], worse) << c.name;
  }
}

TEST(TriangleList, AssignCopiesEntriesAndQualityExactly) {
  SurfaceTriangleList source;
  ASSERT_TRUE(source.reserve(8));
  VS_TRI_s triangles[3];
  VS_TRI_s* first = triangles;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(source.append(first + i, i % 2), i);
  source.coverage = 4.2;
  source.covered = 4;
  source.inner_reached = 1;
  source.score = 2.5;
  source.consistent = 0;
  source.normal_agreement = 0.7;
  source.normal_class = 3;
  source.normal_level = 20;

  SurfaceTriangleList copy;
  ASSERT_TRUE(copy.assign(source));
  EXPECT_EQ(copy.count, 3);
  EXPECT_EQ(copy.capacity, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(copy[i].triangle, first + i);
    EXPECT_EQ(copy[i].orientation, i % 2);
  }
  EXPECT_EQ(copy.coverage, 4.2);
  EXPECT_EQ(copy.covered, 4u);
  EXPECT_EQ(copy.inner_reached, 1u);
  EXPECT_EQ(copy.score, 2.5);
  EXPECT_EQ(copy.consistent, 0);
  EXPECT_EQ(copy.normal_agreement, 0.7);
  EXPECT_EQ(copy.normal_class, 3);
  EXPECT_EQ(copy.normal_level, 20);

  // A copy of no more entries than the block holds asks for no block: its
  // capacity is still exactly the count.
  SurfaceTriangleList two;
  ASSERT_TRUE(two.reserve(8));
  EXPECT_EQ(two.append(first, 1), 0);
  EXPECT_EQ(two.append(first + 1, 0), 1);
  vk_aligned_test_fail_allocation(1);
  EXPECT_TRUE(copy.assign(two));
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(copy.count, 2);
  EXPECT_EQ(copy.capacity, 2);
  EXPECT_EQ(copy[1].triangle, first + 1);

  // More entries than the block holds need a new one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(source.append(first + i, 1), 3 + i);
  vk_aligned_test_fail_allocation(1);
  EXPECT_FALSE(copy.assign(source));
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(copy.count, 0);

  copy.reset_quality();
  EXPECT_EQ(copy.coverage, 1.0);
  EXPECT_EQ(copy.covered, 0u);
  EXPECT_EQ(copy.inner_reached, 0u);
  EXPECT_EQ(copy.score, -1.0);
  EXPECT_EQ(copy.consistent, 1);
  EXPECT_EQ(copy.normal_agreement, 1.0);
  EXPECT_EQ(copy.normal_class, 0);
  EXPECT_EQ(copy.normal_level, 0);
}

}  // namespace
