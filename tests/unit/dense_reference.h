// Dense n x n matrices for the assembly tests: the kernel's band storage
// expanded into one, and the entry-by-entry comparison with a reference
// built from an independent basis.  The band holds a symmetric matrix's
// upper triangle; a test compares that triangle alone, or mirrors it into
// the lower one.
#ifndef PELKOR_TESTS_DENSE_REFERENCE_H
#define PELKOR_TESTS_DENSE_REFERENCE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "solver/sparse_solver.h"

namespace pelkor_test {

using Dense = std::vector<std::vector<double>>;

// Which entries a band fills and a comparison reads.
enum class Entries { kAll, kUpper };

inline Dense zero_dense(int size) { return Dense(size, std::vector<double>(size, 0.0)); }

inline double max_abs(const Dense& a) {
  double largest = 0.0;
  for (const auto& row : a)
    for (double x : row) largest = std::max(largest, std::fabs(x));
  return largest;
}

// Every entry, or the upper triangle, within tolerance x the largest
// expected entry.
inline void expect_dense_near(const Dense& expected, const Dense& actual, double tolerance,
                              Entries entries = Entries::kAll) {
  const double scale = max_abs(expected);
  ASSERT_GT(scale, 0.0);
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t r = 0; r < expected.size(); ++r)
    for (std::size_t c = entries == Entries::kUpper ? r : 0; c < expected.size(); ++c)
      ASSERT_NEAR(expected[r][c], actual[r][c], tolerance * scale)
          << "entry (" << r << ", " << c << ")";
}

// A band (row k at k B, B slots each) of a surface with u_count x v_count
// control points as a dense matrix: its upper triangle, or mirrored into a
// symmetric one.  A value in a slot that names no control point fails the
// test.
inline Dense expand_band(const std::vector<double>& band, int u_degree, int v_degree, int u_count,
                         int v_count, Entries entries) {
  const VK_BAND_LAYOUT_s layout = vk_band_layout(u_degree, v_degree);
  Dense dense = zero_dense(u_count * v_count);
  for (int i = 0; i < u_count; ++i) {
    for (int j = 0; j < v_count; ++j) {
      const int k = i * v_count + j;
      for (int du = 0; du <= u_degree; ++du) {
        for (int dv = du == 0 ? 0 : -v_degree; dv <= v_degree; ++dv) {
          const double value = band[k * layout.band + layout.band_slot(du, dv)];
          const int i2 = i + du;
          const int j2 = j + dv;
          if (i2 >= u_count || j2 < 0 || j2 >= v_count) {
            EXPECT_EQ(0.0, value) << "row " << k << " slot " << layout.band_slot(du, dv);
            continue;
          }
          const int k2 = i2 * v_count + j2;
          dense[k][k2] += value;
          if (entries == Entries::kAll && k2 != k) dense[k2][k] += value;
        }
      }
    }
  }
  return dense;
}

}  // namespace pelkor_test

#endif
