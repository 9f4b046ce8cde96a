// The kit layer against dense references: sparse symmetric solves, the
// errors the kernel relies on, and the dense LAPACK routines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kit/linear_algebra_kit.h"

namespace {

// Upper triangle of a symmetric matrix in 1-based compressed rows, built
// from a dense row-major matrix (entries that are exactly 0 are left out,
// the diagonal is always kept).
struct Csr {
  std::vector<int> row_starts{1};
  std::vector<int> columns;
  std::vector<double> values;
  VK_KIT_CSR_s view(int n) const {
    VK_KIT_CSR_s m;
    m.n = n;
    m.row_starts = row_starts.data();
    m.columns = columns.data();
    m.values = values.data();
    return m;
  }
};

Csr upper_triangle(const std::vector<double>& dense, int n) {
  Csr csr;
  for (int r = 0; r < n; ++r) {
    for (int c = r; c < n; ++c) {
      const double value = dense[r * n + c];
      if (value != 0.0 || c == r) {
        csr.columns.push_back(c + 1);
        csr.values.push_back(value);
      }
    }
    csr.row_starts.push_back(static_cast<int>(csr.columns.size()) + 1);
  }
  return csr;
}

// A band SPD matrix with the sparsity of a 1-D degree-3 B-spline energy,
// scaled unevenly so that the ordering matters.
std::vector<double> band_spd(int n) {
  std::vector<double> a(n * n, 0.0);
  for (int r = 0; r < n; ++r) {
    for (int c = r; c < n && c <= r + 3; ++c) {
      const double value = c == r ? 10.0 + r % 7 : -1.0 / (1 + c - r) - 0.01 * r;
      a[r * n + c] = a[c * n + r] = value;
    }
  }
  return a;
}

double max_residual(const std::vector<double>& a, int n, const double* x, const double* b) {
  double worst = 0.0;
  for (int r = 0; r < n; ++r) {
    double sum = 0.0;
    for (int c = 0; c < n; ++c) sum += a[r * n + c] * x[c];
    worst = std::max(worst, std::abs(sum - b[r]));
  }
  return worst;
}

TEST(LinearAlgebraKit, SolvesSparseSpdSystemWithThreeRightHandSides) {
  const int n = 60;
  const std::vector<double> a = band_spd(n);
  const Csr csr = upper_triangle(a, n);
  std::vector<double> rhs(3 * n), solution(3 * n, 0.0);
  for (int k = 0; k < 3 * n; ++k) rhs[k] = std::sin(0.37 * k) + (k / n);
  VK_KIT_SPARSE_s handle;
  ASSERT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 3,
                                       rhs.data(), solution.data()),
            VK_KIT_OK);
  for (int j = 0; j < 3; ++j)
    EXPECT_LT(max_residual(a, n, solution.data() + j * n, rhs.data() + j * n), 1e-12);
  EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);
  EXPECT_EQ(handle.state, nullptr);
}

TEST(LinearAlgebraKit, SameSystemSolvedTwiceGivesBitIdenticalAnswers) {
  const int n = 40;
  const std::vector<double> a = band_spd(n);
  const Csr csr = upper_triangle(a, n);
  std::vector<double> rhs(n, 1.0), first(n), second(n);
  VK_KIT_SPARSE_s handle;
  ASSERT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 1,
                                       rhs.data(), first.data()),
            VK_KIT_OK);
  ASSERT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 1,
                                       rhs.data(), second.data()),
            VK_KIT_OK);
  EXPECT_EQ(first, second);
  vk_kit_sparse_release(&handle);
}

TEST(LinearAlgebraKit, NonDefiniteMatricesAreErrors) {
  struct Case {
    const char* name;
    std::vector<double> dense;  // 3 x 3
  };
  const Case cases[] = {
      {"indefinite", {2, 0, 0, 0, -1, 0, 0, 0, 3}},
      {"singular", {1, 1, 0, 1, 1, 0, 0, 0, 1}},
      {"zero diagonal", {1, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Csr csr = upper_triangle(c.dense, 3);
    std::vector<double> rhs(3, 1.0), solution(3, 0.0);
    VK_KIT_SPARSE_s handle;
    EXPECT_LT(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(3),
                                         1, rhs.data(), solution.data()),
              0);
    EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);
  }
}

TEST(LinearAlgebraKit, BadIndicesAreRefusedBeforeAnalysis) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<int> row_starts;
    std::vector<int> columns;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"valid", {1, 3, 4}, {1, 2, 2}, {2, 1, 2}},
      {"column 0", {1, 3, 4}, {0, 2, 2}, {2, 1, 2}},
      {"below the diagonal", {1, 2, 4}, {1, 1, 2}, {2, 1, 2}},
      {"beyond n", {1, 3, 4}, {1, 3, 2}, {2, 1, 2}},
      {"descending", {1, 3, 4}, {2, 1, 2}, {1, 2, 2}},
      {"repeated", {1, 3, 4}, {1, 1, 2}, {2, 1, 2}},
      {"row starts not at 1", {0, 2, 3}, {1, 2, 2}, {2, 1, 2}},
      {"row starts descending", {1, 3, 2}, {1, 2, 2}, {2, 1, 2}},
      {"NaN value", {1, 3, 4}, {1, 2, 2}, {2, nan, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VK_KIT_CSR_s m;
    m.n = 2;
    m.row_starts = c.row_starts.data();
    m.columns = c.columns.data();
    m.values = c.values.data();
    const bool valid = std::string(c.name) == "valid";
    EXPECT_EQ(vk_kit_sparse_check(m), valid ? VK_KIT_OK : VK_KIT_ERROR_INPUT);
    std::vector<double> rhs(2, 1.0), solution(2, 0.0);
    VK_KIT_SPARSE_s handle;
    const int result = vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, m, 1,
                                                  rhs.data(), solution.data());
    EXPECT_EQ(result, valid ? VK_KIT_OK : VK_KIT_ERROR_INPUT);
    vk_kit_sparse_release(&handle);
  }
}

TEST(LinearAlgebraKit, InjectedFailuresAndReleaseCount) {
  const int n = 5;
  const Csr csr = upper_triangle(band_spd(n), n);
  std::vector<double> rhs(n, 1.0), solution(n, 0.0);
  vk_kit_reset_statistics();
  VK_KIT_SPARSE_s handle;
  vk_kit_test_fail_next(VK_KIT_FAIL_ANALYSIS);
  EXPECT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 1,
                                       rhs.data(), solution.data()),
            VK_KIT_ERROR_INJECTED);
  vk_kit_test_fail_next(VK_KIT_FAIL_FACTORISATION);
  EXPECT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 1,
                                       rhs.data(), solution.data()),
            VK_KIT_ERROR_INJECTED);
  EXPECT_EQ(vk_kit_sparse_factor_solve(&handle, VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(n), 1,
                                       rhs.data(), solution.data()),
            VK_KIT_OK);
  EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);
  EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);  // an empty handle
  const VK_KIT_STATISTICS_s stats = vk_kit_statistics();
  EXPECT_EQ(stats.releases, 1);
  EXPECT_EQ(stats.factorisations, 1);
  EXPECT_GT(stats.peak_bytes, 0);
}

TEST(LinearAlgebraKit, BandCholeskySolvesAndRejectsIndefinite) {
  // Tridiagonal (kd = 1) matrix 4 on the diagonal, -1 beside it, lower band
  // storage: row 0 the diagonal, row 1 the sub-diagonal.
  const int n = 5, kd = 1, ldab = 2;
  std::vector<double> ab(ldab * n);
  for (int j = 0; j < n; ++j) {
    ab[j * ldab] = 4.0;
    ab[j * ldab + 1] = -1.0;
  }
  std::vector<double> dense(n * n, 0.0);
  for (int j = 0; j < n; ++j) {
    dense[j * n + j] = 4.0;
    if (j + 1 < n) dense[j * n + j + 1] = dense[(j + 1) * n + j] = -1.0;
  }
  std::vector<double> b = {1, 2, 3, 4, 5, 5, 4, 3, 2, 1};  // two right-hand sides
  const std::vector<double> b0 = b;
  ASSERT_EQ(vk_kit_dpbtrf('L', n, kd, ab.data(), ldab), 0);
  ASSERT_EQ(vk_kit_dpbtrs('L', n, kd, 2, ab.data(), ldab, b.data(), n), 0);
  EXPECT_LT(max_residual(dense, n, b.data(), b0.data()), 1e-13);
  EXPECT_LT(max_residual(dense, n, b.data() + n, b0.data() + n), 1e-13);

  std::vector<double> indefinite = {1.0, 2.0, 1.0, 0.0};  // [[1, 2], [2, 1]]
  EXPECT_GT(vk_kit_dpbtrf('L', 2, 1, indefinite.data(), 2), 0);
}

TEST(LinearAlgebraKit, LuSolvesTransposedSystem) {
  // Column-major A = [[2, 1], [4, 3]]; solve A^T x = b.
  std::vector<double> a = {2, 4, 1, 3};
  std::vector<int> pivots(2);
  ASSERT_EQ(vk_kit_dgetrf(2, 2, a.data(), 2, pivots.data()), 0);
  std::vector<double> b = {8, 5};  // A^T = [[2, 4], [1, 3]], x = (2, 1)
  ASSERT_EQ(vk_kit_dgetrs('T', 2, 1, a.data(), 2, pivots.data(), b.data(), 2), 0);
  EXPECT_NEAR(b[0], 2.0, 1e-14);
  EXPECT_NEAR(b[1], 1.0, 1e-14);
}

TEST(LinearAlgebraKit, SymmetricEigenvaluesAscendingWithVectors) {
  // [[2, 1, 0], [1, 2, 0], [0, 0, 5]]: eigenvalues 1, 3, 5.
  std::vector<double> a = {2, 1, 0, 1, 2, 0, 0, 0, 5};
  std::vector<double> w(3), z(9);
  ASSERT_EQ(vk_kit_dsyevr(3, a.data(), 3, 1e-12, w.data(), z.data(), 3), 0);
  EXPECT_NEAR(w[0], 1.0, 1e-13);
  EXPECT_NEAR(w[1], 3.0, 1e-13);
  EXPECT_NEAR(w[2], 5.0, 1e-13);
  // First eigenvector is (1, -1, 0)/sqrt 2 up to sign.
  EXPECT_NEAR(std::abs(z[0]), std::sqrt(0.5), 1e-13);
  EXPECT_NEAR(z[0] + z[1], 0.0, 1e-13);
  EXPECT_NEAR(z[2], 0.0, 1e-13);
}

TEST(LinearAlgebraKit, SparseDotUsesOneBasedIndices) {
  const double values[] = {2.0, -1.0, 0.5};
  const int indices[] = {1, 3, 4};
  const double y[] = {10.0, 20.0, 30.0, 40.0};
  EXPECT_EQ(vk_kit_sparse_dot(3, values, indices, y), 2.0 * 10 - 30.0 + 20.0);
  EXPECT_EQ(vk_kit_sparse_dot(0, values, indices, y), 0.0);
}

}  // namespace
