// The kit layer against dense references: sparse symmetric solves, the
// errors the kernel relies on, and the dense LAPACK routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/allocation_seam.h"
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

// A sparse symmetric matrix with exactly kd sub-diagonals: row r couples to
// r + 1, r + 2 and r + kd, diagonally dominant (so positive definite) and
// unevenly scaled; a negative diagonal at row `negative` (when >= 0) makes
// it indefinite.  Built straight into compressed rows: the wide ones would
// not fit densely.
Csr banded(int n, int kd, int negative = -1) {
  Csr csr;
  for (int r = 0; r < n; ++r) {
    const double scale = 1.0 + (r % 5);
    csr.columns.push_back(r + 1);
    csr.values.push_back(r == negative ? -1.0 : scale * (4.0 + r % 7));
    for (const int offset : {1, 2, kd}) {
      const int c = r + offset;
      if (offset > kd || c >= n || (offset == kd && kd <= 2)) continue;
      csr.columns.push_back(c + 1);
      csr.values.push_back(-0.5 / (offset + r % 3));
    }
    csr.row_starts.push_back(static_cast<int>(csr.columns.size()) + 1);
  }
  return csr;
}

// The residual of A x = b with A given by its upper triangle, relative to b.
double relative_residual(const Csr& a, int n, const double* x, const double* b) {
  std::vector<double> ax(n, 0.0);
  for (int r = 0; r < n; ++r) {
    for (int k = a.row_starts[r] - 1; k < a.row_starts[r + 1] - 1; ++k) {
      const int c = a.columns[k] - 1;
      ax[r] += a.values[k] * x[c];
      if (c != r) ax[c] += a.values[k] * x[r];
    }
  }
  double worst = 0.0, size = 0.0;
  for (int r = 0; r < n; ++r) {
    worst = std::max(worst, std::abs(ax[r] - b[r]));
    size = std::max(size, std::abs(b[r]));
  }
  return worst / size;
}

std::vector<double> right_hand_sides(int n, int nrhs) {
  std::vector<double> rhs(static_cast<std::size_t>(n) * nrhs);
  for (std::size_t k = 0; k < rhs.size(); ++k) rhs[k] = std::sin(0.37 * k) + 1.5;
  return rhs;
}

int solve(VK_KIT_SPARSE_s* handle, const Csr& csr, int n, int nrhs, const double* rhs,
          double* solution, int method, int type = VK_KIT_SYMMETRIC_POSITIVE_DEFINITE) {
  return vk_kit_sparse_factor_solve(handle, type, csr.view(n), nrhs, rhs, solution, method);
}

// The band Cholesky's answer to three right-hand sides: CHOLMOD's within
// 1e-12 of its size, and a residual below 1e-13.
void expect_band_agrees(const Csr& csr, int n, const std::vector<double>& rhs,
                        const std::vector<double>& by_band, const std::vector<double>& by_cholmod) {
  double worst = 0.0, size = 0.0;
  for (std::size_t k = 0; k < rhs.size(); ++k) {
    worst = std::max(worst, std::abs(by_band[k] - by_cholmod[k]));
    size = std::max(size, std::abs(by_cholmod[k]));
  }
  EXPECT_LT(worst, 1e-12 * size);
  for (int j = 0; j < 3; ++j)
    EXPECT_LT(relative_residual(csr, n, by_band.data() + j * n, rhs.data() + j * n), 1e-13);
}

// n kd^2 against the kit's band work limit of 2.5e8.
struct MethodCase {
  const char* name;
  int n;
  int kd;
  int chosen;
};

const MethodCase kMethodCases[] = {
    {"1 x 1", 1, 0, VK_KIT_METHOD_BAND},
    {"6 x 6 net", 36, 35, VK_KIT_METHOD_BAND},
    {"12 x 12 net", 144, 65, VK_KIT_METHOD_BAND},
    {"coupled 12 x 12 net", 432, 353, VK_KIT_METHOD_BAND},
    {"just below the limit", 1000, 499, VK_KIT_METHOD_BAND},
    {"at the limit", 1000, 500, VK_KIT_METHOD_BAND},
    {"just above the limit", 1000, 501, VK_KIT_METHOD_CHOLMOD},
    {"long thin band", 20000, 100, VK_KIT_METHOD_BAND},
    {"wide band", 2000, 400, VK_KIT_METHOD_CHOLMOD},
};

TEST(LinearAlgebraKit, BandAndCholmodAgreeAroundTheBandLimit) {
  for (const MethodCase& c : kMethodCases) {
    SCOPED_TRACE(c.name);
    const Csr csr = banded(c.n, c.kd);
    ASSERT_EQ(vk_kit_sparse_bandwidth(csr.view(c.n)), c.kd);
    EXPECT_EQ(vk_kit_sparse_method(VK_KIT_SYMMETRIC_POSITIVE_DEFINITE, csr.view(c.n)), c.chosen);
    EXPECT_EQ(vk_kit_sparse_method(VK_KIT_SYMMETRIC_INDEFINITE, csr.view(c.n)),
              VK_KIT_METHOD_CHOLMOD);
    const std::vector<double> rhs = right_hand_sides(c.n, 3);
    std::vector<double> by_band(rhs.size()), by_cholmod(rhs.size()), by_choice(rhs.size());
    VK_KIT_SPARSE_s handle;
    vk_kit_reset_statistics();
    ASSERT_EQ(solve(&handle, csr, c.n, 3, rhs.data(), by_band.data(), VK_KIT_METHOD_BAND),
              VK_KIT_OK);
    EXPECT_EQ(vk_kit_statistics().sparse_band_factorisations, 1);
    ASSERT_EQ(solve(&handle, csr, c.n, 3, rhs.data(), by_cholmod.data(), VK_KIT_METHOD_CHOLMOD),
              VK_KIT_OK);
    EXPECT_EQ(vk_kit_statistics().sparse_band_factorisations, 1);
    ASSERT_EQ(solve(&handle, csr, c.n, 3, rhs.data(), by_choice.data(), VK_KIT_METHOD_CHOSEN),
              VK_KIT_OK);
    EXPECT_EQ(vk_kit_statistics().factorisations, 3);
    vk_kit_sparse_release(&handle);
    expect_band_agrees(csr, c.n, rhs, by_band, by_cholmod);
    EXPECT_EQ(by_choice, c.chosen == VK_KIT_METHOD_BAND ? by_band : by_cholmod);
  }
}

// Three coordinate blocks of m unknowns, each banded, each unknown tied to
// its fellows in the other blocks, as the coupled systems are: the natural
// band is 2m wide, interleaved it is a few times the blocks' own.
Csr coupled_blocks(int m, int kd) {
  Csr csr;
  const int n = 3 * m;
  for (int r = 0; r < n; ++r) {
    const int block = r / m;
    const int k = r % m;
    csr.columns.push_back(r + 1);
    csr.values.push_back(6.0 + (r % 5));
    for (const int offset : {1, kd}) {
      if (k + offset < m) {
        csr.columns.push_back(r + offset + 1);
        csr.values.push_back(-0.5 / (offset + r % 3));
      }
    }
    for (int other = block + 1; other < 3; ++other) {
      csr.columns.push_back(other * m + k + 1);
      csr.values.push_back(0.25 / (1 + (r + other) % 4));
    }
    csr.row_starts.push_back(static_cast<int>(csr.columns.size()) + 1);
  }
  return csr;
}

// A surface's pattern: control point (i, j) of an n_u x n_v net, unknown
// i n_v + j, tied to every point within p in both directions.  Its natural
// order is already about as narrow as any.
Csr net_pattern(int n_u, int n_v, int p) {
  Csr csr;
  for (int i = 0; i < n_u; ++i)
    for (int j = 0; j < n_v; ++j) {
      const int r = i * n_v + j;
      for (int di = 0; di <= p && i + di < n_u; ++di)
        for (int dj = di == 0 ? 0 : -p; dj <= p; ++dj) {
          if (j + dj < 0 || j + dj >= n_v) continue;
          const int c = r + di * n_v + dj;
          csr.columns.push_back(c + 1);
          csr.values.push_back(c == r ? 40.0 + r % 3 : -0.1 / (1 + di + std::abs(dj)));
        }
      csr.row_starts.push_back(static_cast<int>(csr.columns.size()) + 1);
    }
  return csr;
}

// A pattern and whether the band Cholesky factors it in an order of its own.
struct PatternCase {
  const char* name;
  Csr csr;
  int n;
  bool reordered;
};

// The band Cholesky reorders a system whose band a bandwidth-reducing order
// narrows by a quarter or more, and only then; either way it answers what
// CHOLMOD answers, and the same bits every time.
TEST(LinearAlgebraKit, BandCholeskyReordersOnlyWhatItNarrows) {
  const PatternCase cases[] = {
      {"coupled blocks of 108", coupled_blocks(108, 9), 324, true},
      {"coupled blocks of 36", coupled_blocks(36, 6), 108, true},
      {"12 x 9 net", net_pattern(12, 9, 5), 108, false},
      {"6 x 6 net, dense", net_pattern(6, 6, 5), 36, false},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> rhs = right_hand_sides(c.n, 3);
    std::vector<double> by_band(rhs.size()), again(rhs.size()), by_cholmod(rhs.size());
    VK_KIT_SPARSE_s handle;
    vk_kit_reset_statistics();
    ASSERT_EQ(solve(&handle, c.csr, c.n, 3, rhs.data(), by_band.data(), VK_KIT_METHOD_BAND),
              VK_KIT_OK);
    EXPECT_EQ(vk_kit_statistics().sparse_band_reorderings, c.reordered ? 1 : 0);
    ASSERT_EQ(solve(&handle, c.csr, c.n, 3, rhs.data(), again.data(), VK_KIT_METHOD_BAND),
              VK_KIT_OK);
    ASSERT_EQ(solve(&handle, c.csr, c.n, 3, rhs.data(), by_cholmod.data(), VK_KIT_METHOD_CHOLMOD),
              VK_KIT_OK);
    vk_kit_sparse_release(&handle);
    EXPECT_EQ(std::memcmp(by_band.data(), again.data(), by_band.size() * sizeof(double)), 0);
    expect_band_agrees(c.csr, c.n, rhs, by_band, by_cholmod);
  }
}

// The pattern of upper-triangle pairs (r, c), r < c, in 1-based compressed
// rows, with the diagonal entry of every `diagonal_every`-th row (none at
// 0).
Csr pattern_of(int n, std::vector<std::pair<int, int>> pairs, int diagonal_every = 1) {
  for (int r = 0; diagonal_every > 0 && r < n; r += diagonal_every) pairs.emplace_back(r, r);
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  Csr csr;
  std::size_t k = 0;
  for (int r = 0; r < n; ++r) {
    for (; k < pairs.size() && pairs[k].first == r; ++k) {
      csr.columns.push_back(pairs[k].second + 1);
      csr.values.push_back(pairs[k].second == r ? 10.0 : -0.1);
    }
    csr.row_starts.push_back(static_cast<int>(csr.columns.size()) + 1);
  }
  return csr;
}

// Reverse Cuthill-McKee as written down, on neighbour lists: per connected
// part a least-degree start, twice moved to the least-degree row of the
// search's last level; discovered rows by degree, then index.  The same
// rules the kit states for its order, to hold it to them.
struct ReferenceOrder {
  std::vector<int> position;  // empty where the own ordering is kept
  int kd = 0;
};

ReferenceOrder reference_band_order(const Csr& csr, int n) {
  std::vector<std::vector<int>> neighbours(n);
  int kd = 0;
  for (int r = 0; r < n; ++r)
    for (int k = csr.row_starts[r] - 1; k < csr.row_starts[r + 1] - 1; ++k) {
      const int c = csr.columns[k] - 1;
      if (c == r) continue;
      neighbours[r].push_back(c);
      neighbours[c].push_back(r);
      kd = std::max(kd, c - r);
    }
  auto degree = [&](int r) { return static_cast<int>(neighbours[r].size()); };
  int most = 0;
  for (int r = 0; r < n; ++r) most = std::max(most, degree(r));
  if (4 * ((most + 1) / 2) > 3 * kd) return {{}, kd};

  std::vector<int> order;
  std::vector<bool> placed(n, false);
  // Breadth first from start; answers where the last level begins.
  auto search = [&](int start) {
    const std::size_t begin = order.size();
    order.push_back(start);
    placed[start] = true;
    std::size_t last_level = begin;
    std::size_t level_end = begin + 1;
    for (std::size_t head = begin; head < order.size(); ++head) {
      if (head == level_end) {
        last_level = head;
        level_end = order.size();
      }
      const std::size_t first = order.size();
      for (const int next : neighbours[order[head]])
        if (!placed[next]) {
          placed[next] = true;
          order.push_back(next);
        }
      std::sort(order.begin() + first, order.end(), [&](int a, int b) {
        return degree(a) != degree(b) ? degree(a) < degree(b) : a < b;
      });
    }
    return last_level;
  };
  while (static_cast<int>(order.size()) < n) {
    int start = -1;
    for (int r = 0; r < n; ++r)
      if (!placed[r] && (start < 0 || degree(r) < degree(start))) start = r;
    for (int pass = 0; pass < 2; ++pass) {
      const std::size_t begin = order.size();
      const std::size_t last_level = search(start);
      start = order[last_level];
      for (std::size_t i = last_level; i < order.size(); ++i)
        if (degree(order[i]) < degree(start)) start = order[i];
      for (std::size_t i = begin; i < order.size(); ++i) placed[order[i]] = false;
      order.resize(begin);
    }
    search(start);
  }
  std::reverse(order.begin(), order.end());
  std::vector<int> position(n);
  for (int i = 0; i < n; ++i) position[order[i]] = i;
  int narrowed = 0;
  for (int r = 0; r < n; ++r)
    for (const int c : neighbours[r]) narrowed = std::max(narrowed, std::abs(position[r] - position[c]));
  if (4 * narrowed > 3 * kd) return {{}, kd};
  return {position, narrowed};
}

// Rows i and i + kd tied, and with `chain` each row to the next as well:
// one long part, or many pairs and single rows.
Csr pairs_at(int n, int kd, bool chain, int diagonal_every = 1) {
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i + kd < n; ++i) pairs.emplace_back(i, i + kd);
  if (chain)
    for (int i = 0; i + 1 < n; ++i) pairs.emplace_back(i, i + 1);
  return pattern_of(n, pairs, diagonal_every);
}

// A narrow band shuffled within blocks of `block` rows: the order must find
// the band again.
Csr shuffled_band(int n, int width, unsigned seed, int block = 0, int diagonal_every = 1) {
  if (block <= 0) block = n;
  std::vector<int> shuffle(n);
  for (int i = 0; i < n; ++i) shuffle[i] = i;
  for (int i = n - 1; i > 0; --i) {
    seed = seed * 1103515245u + 12345u;
    const int first = i / block * block;
    std::swap(shuffle[i], shuffle[first + (seed >> 8) % static_cast<unsigned>(i - first + 1)]);
  }
  std::vector<std::pair<int, int>> pairs;
  for (int i = 0; i < n; ++i)
    for (int d = 1; d <= width && i + d < n; ++d) {
      const int a = shuffle[i];
      const int b = shuffle[i + d];
      pairs.emplace_back(std::min(a, b), std::max(a, b));
    }
  return pattern_of(n, pairs, diagonal_every);
}

// The band order follows the rules of reverse Cuthill-McKee exactly, on
// parts of the width of a bit word and either side of it, on many parts,
// on rows without a diagonal or without any entry, and where a row's
// neighbours span the whole matrix or only a window of it; each search
// after the first works in the arrays the one before left.
TEST(LinearAlgebraKit, BandOrderIsReverseCuthillMcKee) {
  const PatternCase cases[] = {
      {"coupled blocks of 108", coupled_blocks(108, 9), 324, true},
      {"coupled blocks of 21", coupled_blocks(21, 4), 63, true},
      {"coupled blocks of 22", coupled_blocks(22, 4), 66, true},
      {"12 x 9 net", net_pattern(12, 9, 5), 108, false},
      {"shuffled band of 64", shuffled_band(64, 2, 7u), 64, true},
      {"shuffled band of 65", shuffled_band(65, 3, 11u), 65, true},
      {"shuffled band of 700", shuffled_band(700, 4, 3u), 700, true},
      {"band of 1200 shuffled in blocks of 200", shuffled_band(1200, 3, 5u, 200), 1200, true},
      {"chained pairs 150 apart", pairs_at(1000, 150, true), 1000, true},
      {"pairs 150 apart, many parts", pairs_at(1000, 150, false), 1000, true},
      {"pairs 1 apart", pairs_at(200, 1, false), 200, false},
      {"pairs 150 apart, no diagonal", pairs_at(1000, 150, false, 0), 1000, true},
      {"shuffled band of 130, every third diagonal", shuffled_band(130, 2, 9u, 0, 3), 130, true},
      {"diagonal only", pattern_of(70, {}), 70, true},
      {"one row", pattern_of(1, {}), 1, true},
  };
  vk_kit_free_buffers();
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReferenceOrder expected = reference_band_order(c.csr, c.n);
    ASSERT_EQ(!expected.position.empty(), c.reordered);
    std::vector<int> position;
    int kd = -1;
    ASSERT_EQ(vk_kit_test_band_order(c.csr.view(c.n), &position, &kd), VK_KIT_OK);
    EXPECT_EQ(kd, expected.kd);
    EXPECT_EQ(position, expected.position);
  }
}

TEST(LinearAlgebraKit, NonDefiniteMatricesAreErrorsOnBothSidesOfTheBandLimit) {
  struct Case {
    const char* name;
    int n;
    int kd;
    int negative;  // the row whose diagonal turns negative
  };
  const Case cases[] = {
      {"small, first row", 36, 35, 0},
      {"small, last row", 144, 65, 143},
      {"at the limit", 1000, 500, 700},
      {"above the limit", 1000, 501, 300},
  };
  for (const Case& c : cases) {
    for (const int method : {VK_KIT_METHOD_BAND, VK_KIT_METHOD_CHOLMOD, VK_KIT_METHOD_CHOSEN}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      const Csr csr = banded(c.n, c.kd, c.negative);
      const std::vector<double> rhs = right_hand_sides(c.n, 1);
      std::vector<double> solution(rhs.size());
      VK_KIT_SPARSE_s handle;
      EXPECT_EQ(solve(&handle, csr, c.n, 1, rhs.data(), solution.data(), method),
                VK_KIT_ERROR_FACTORISATION);
      EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);
    }
  }
}

TEST(LinearAlgebraKit, SmallNonDefiniteMatricesFailAlikeByBothMethods) {
  const std::vector<double> cases[] = {
      {2, 0, 0, 0, -1, 0, 0, 0, 3}, {1, 1, 0, 1, 1, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 1}};
  for (const std::vector<double>& dense : cases) {
    const Csr csr = upper_triangle(dense, 3);
    std::vector<double> rhs(3, 1.0), solution(3, 0.0);
    VK_KIT_SPARSE_s band, cholmod;
    const int by_band = solve(&band, csr, 3, 1, rhs.data(), solution.data(), VK_KIT_METHOD_BAND);
    EXPECT_LT(by_band, 0);
    EXPECT_EQ(by_band,
              solve(&cholmod, csr, 3, 1, rhs.data(), solution.data(), VK_KIT_METHOD_CHOLMOD));
    vk_kit_sparse_release(&band);
    vk_kit_sparse_release(&cholmod);
  }
}

// A sparse band after a full one of the same size: every place the second
// leaves unwritten still holds the first's factor unless the buffer is
// cleared, and the answer then differs from CHOLMOD's.
// A matrix type the kit does not know is bad input, before any analysis: a
// handle must not take it for one it has analysed.
TEST(LinearAlgebraKit, UnknownMatrixTypesAreBadInput) {
  const Csr csr = banded(20, 4);
  const std::vector<double> rhs = right_hand_sides(20, 1);
  std::vector<double> solution(rhs.size());
  for (const int type : {0, 1, -1, 3, 11}) {
    SCOPED_TRACE(type);
    VK_KIT_SPARSE_s handle;
    EXPECT_EQ(vk_kit_sparse_analyse(&handle, type, csr.view(20)), VK_KIT_ERROR_INPUT);
    EXPECT_EQ(vk_kit_sparse_factor_solve(&handle, type, csr.view(20), 1, rhs.data(),
                                         solution.data()),
              VK_KIT_ERROR_INPUT);
    vk_kit_sparse_release(&handle);
  }
}

// Band orders are kept by pattern: a pattern met again, after one that
// differs from it in a single column and after enough others to push it
// out, answers the bits a fresh search gives.
TEST(LinearAlgebraKit, BandOrdersAreKeptByExactPattern) {
  const int n = 324;
  const Csr a = coupled_blocks(108, 9);
  Csr b = a;
  ASSERT_EQ(b.columns[2], 10);  // row 0: diagonal, offset 1, offset 9, ...
  b.columns[2] = 11;
  const std::vector<double> rhs = right_hand_sides(n, 3);
  auto solve_once = [&rhs](const Csr& csr, int size) {
    std::vector<double> solution(rhs.size());
    VK_KIT_SPARSE_s handle;
    EXPECT_EQ(solve(&handle, csr, size, 3, rhs.data(), solution.data(), VK_KIT_METHOD_BAND),
              VK_KIT_OK);
    vk_kit_sparse_release(&handle);
    return solution;
  };
  vk_kit_free_buffers();
  const std::vector<double> fresh_a = solve_once(a, n);
  vk_kit_free_buffers();
  const std::vector<double> fresh_b = solve_once(b, n);
  EXPECT_LT(relative_residual(a, n, fresh_a.data(), rhs.data()), 1e-13);
  EXPECT_LT(relative_residual(b, n, fresh_b.data(), rhs.data()), 1e-13);

  vk_kit_free_buffers();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    vk_kit_reset_statistics();
    const std::vector<double> again_a = solve_once(a, n);
    const std::vector<double> again_b = solve_once(b, n);
    EXPECT_EQ(vk_kit_statistics().sparse_band_reorderings, 2);
    EXPECT_EQ(std::memcmp(again_a.data(), fresh_a.data(), again_a.size() * sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(again_b.data(), fresh_b.data(), again_b.size() * sizeof(double)), 0);
    // The last round follows nine other patterns.
    if (round == 1)
      for (int m = 20; m < 29; ++m) solve_once(coupled_blocks(m, 3), 3 * m);
  }
}

TEST(LinearAlgebraKit, BandBufferIsClearedBetweenSystemsOfOneSize) {
  const int n = 60;
  const Csr full = net_pattern(6, 10, 5);  // every place of its band written
  const Csr sparse = banded(n, vk_kit_sparse_bandwidth(full.view(n)));
  ASSERT_EQ(vk_kit_sparse_bandwidth(sparse.view(n)), vk_kit_sparse_bandwidth(full.view(n)));
  const std::vector<double> rhs = right_hand_sides(n, 3);
  std::vector<double> first(rhs.size()), by_band(rhs.size()), by_cholmod(rhs.size());
  VK_KIT_SPARSE_s handle;
  ASSERT_EQ(solve(&handle, full, n, 3, rhs.data(), first.data(), VK_KIT_METHOD_BAND), VK_KIT_OK);
  ASSERT_EQ(solve(&handle, sparse, n, 3, rhs.data(), by_band.data(), VK_KIT_METHOD_BAND), VK_KIT_OK);
  ASSERT_EQ(solve(&handle, sparse, n, 3, rhs.data(), by_cholmod.data(), VK_KIT_METHOD_CHOLMOD),
            VK_KIT_OK);
  vk_kit_sparse_release(&handle);
  expect_band_agrees(sparse, n, rhs, by_band, by_cholmod);
}

// The band factor lives in a buffer of the kit shared by every handle: a
// smaller system after a larger one, and any after the buffer was freed,
// must find it cleared.
TEST(LinearAlgebraKit, BandBufferServesEveryHandleAndSurvivesItsRelease) {
  struct Case {
    int n;
    int kd;
    bool free_first;
  };
  const Case cases[] = {{200, 40, false}, {30, 3, false}, {30, 3, true}, {200, 40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + (c.free_first ? " after freeing" : ""));
    if (c.free_first) vk_kit_free_buffers();
    const Csr csr = banded(c.n, c.kd);
    const std::vector<double> rhs = right_hand_sides(c.n, 1);
    std::vector<double> solution(rhs.size());
    VK_KIT_SPARSE_s handle;
    ASSERT_EQ(solve(&handle, csr, c.n, 1, rhs.data(), solution.data(), VK_KIT_METHOD_BAND),
              VK_KIT_OK);
    vk_kit_sparse_release(&handle);
    EXPECT_LT(relative_residual(csr, c.n, solution.data(), rhs.data()), 1e-13);
  }
}

TEST(LinearAlgebraKit, BandMethodRefusesIndefiniteType) {
  const Csr csr = banded(10, 3);
  std::vector<double> rhs(10, 1.0), solution(10);
  VK_KIT_SPARSE_s handle;
  EXPECT_EQ(solve(&handle, csr, 10, 1, rhs.data(), solution.data(), VK_KIT_METHOD_BAND,
                  VK_KIT_SYMMETRIC_INDEFINITE),
            VK_KIT_ERROR_INPUT);
  vk_kit_sparse_release(&handle);
}

// The same values scaled row by row: the pattern unchanged.
Csr rescaled(Csr csr, double factor) {
  for (double& value : csr.values) value *= factor;
  return csr;
}

// A solve on a handle that has seen earlier systems against one on a fresh
// handle: a kept analysis must give the fresh answer to the last bit, and a
// changed pattern or type must be analysed anew.
TEST(LinearAlgebraKit, CholmodAnalysisIsKeptWhilePatternAndTypeStay) {
  struct Step {
    const char* name;
    Csr matrix;
    int n;
    int type;
    bool analysed;  // a new analysis is due
  };
  Csr other_columns = banded(60, 5);
  other_columns.columns[2] = 5;  // row 0 couples to 1, 2, 5, 6 instead of 1, 2, 3, 6
  const int spd = VK_KIT_SYMMETRIC_POSITIVE_DEFINITE;
  const int indefinite = VK_KIT_SYMMETRIC_INDEFINITE;
  const Step steps[] = {
      {"first", banded(60, 5), 60, spd, true},
      {"same matrix", banded(60, 5), 60, spd, false},
      {"new values", rescaled(banded(60, 5), 3.5), 60, spd, false},
      {"another column, same count", other_columns, 60, spd, true},
      {"back to the first pattern", banded(60, 5), 60, spd, true},
      {"wider band, same n", banded(60, 7), 60, spd, true},
      {"another n", banded(61, 7), 61, spd, true},
      {"indefinite type", banded(61, 7), 61, indefinite, true},
      {"indefinite again", rescaled(banded(61, 7), 0.5), 61, indefinite, false},
      {"definite again", banded(61, 7), 61, spd, true},
  };
  VK_KIT_SPARSE_s kept;
  vk_kit_reset_statistics();
  std::int64_t analyses = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const std::vector<double> rhs = right_hand_sides(s.n, 3);
    std::vector<double> reused(rhs.size()), fresh(rhs.size());
    ASSERT_EQ(solve(&kept, s.matrix, s.n, 3, rhs.data(), reused.data(), VK_KIT_METHOD_CHOLMOD,
                    s.type),
              VK_KIT_OK);
    analyses += s.analysed ? 1 : 0;
    EXPECT_EQ(vk_kit_statistics().analyses, analyses);
    VK_KIT_SPARSE_s handle;
    ASSERT_EQ(solve(&handle, s.matrix, s.n, 3, rhs.data(), fresh.data(), VK_KIT_METHOD_CHOLMOD,
                    s.type),
              VK_KIT_OK);
    vk_kit_sparse_release(&handle);
    ++analyses;
    EXPECT_EQ(0, std::memcmp(reused.data(), fresh.data(), fresh.size() * sizeof(double)));
    EXPECT_LT(relative_residual(s.matrix, s.n, reused.data(), rhs.data()), 1e-13);
  }
  EXPECT_EQ(vk_kit_sparse_release(&kept), VK_KIT_OK);
  EXPECT_EQ(kept.state, nullptr);
  // A released handle starts over: a new analysis, the same answer.
  const Csr csr = banded(60, 5);
  const std::vector<double> rhs = right_hand_sides(60, 1);
  std::vector<double> solution(60);
  ASSERT_EQ(solve(&kept, csr, 60, 1, rhs.data(), solution.data(), VK_KIT_METHOD_CHOLMOD),
            VK_KIT_OK);
  EXPECT_EQ(vk_kit_statistics().analyses, analyses + 1);
  EXPECT_LT(relative_residual(csr, 60, solution.data(), rhs.data()), 1e-13);
  vk_kit_sparse_release(&kept);
}

TEST(LinearAlgebraKit, FailedFactorisationOnAKeptAnalysisIsAnalysedAnew) {
  const int n = 50;
  const Csr good = banded(n, 6);
  const Csr bad = banded(n, 6, 20);  // the same pattern, not positive definite
  const std::vector<double> rhs = right_hand_sides(n, 1);
  std::vector<double> first(n), again(n);
  VK_KIT_SPARSE_s handle;
  vk_kit_reset_statistics();
  ASSERT_EQ(solve(&handle, good, n, 1, rhs.data(), first.data(), VK_KIT_METHOD_CHOLMOD), VK_KIT_OK);
  EXPECT_EQ(solve(&handle, bad, n, 1, rhs.data(), again.data(), VK_KIT_METHOD_CHOLMOD),
            VK_KIT_ERROR_FACTORISATION);
  ASSERT_EQ(solve(&handle, good, n, 1, rhs.data(), again.data(), VK_KIT_METHOD_CHOLMOD), VK_KIT_OK);
  EXPECT_EQ(vk_kit_statistics().analyses, 2);
  EXPECT_EQ(first, again);
  vk_kit_sparse_release(&handle);
}

// Every phase consults its seam on every call, the analysis kept or not,
// and the handle answers right once the seam has fired.
TEST(LinearAlgebraKit, SeamsFireOnEveryMethodAndOnAKeptAnalysis) {
  struct Seam {
    const char* name;
    unsigned injected;  // vk_kit_test_fail_next, or 0
    int countdown;      // of the kit's allocations, or 0
    int result;
  };
  const Seam seams[] = {
      {"analysis", VK_KIT_FAIL_ANALYSIS, 0, VK_KIT_ERROR_INJECTED},
      {"factorisation", VK_KIT_FAIL_FACTORISATION, 0, VK_KIT_ERROR_INJECTED},
      {"analysis memory", 0, 1, VK_KIT_ERROR_MEMORY},
      {"factorisation memory", 0, 2, VK_KIT_ERROR_MEMORY},
  };
  const int n = 40;
  const Csr csr = banded(n, 6);
  const std::vector<double> rhs = right_hand_sides(n, 3);
  for (const int method : {VK_KIT_METHOD_BAND, VK_KIT_METHOD_CHOLMOD}) {
    for (const Seam& seam : seams) {
      SCOPED_TRACE(std::string(seam.name) + ", method " + std::to_string(method));
      std::vector<double> expected(rhs.size()), solution(rhs.size());
      VK_KIT_SPARSE_s handle;
      ASSERT_EQ(solve(&handle, csr, n, 3, rhs.data(), expected.data(), method), VK_KIT_OK);
      vk_kit_test_fail_next(seam.injected);
      if (seam.countdown > 0) vk_test_fail_allocation(seam.countdown, VK_ALLOCATIONS_KIT);
      EXPECT_EQ(solve(&handle, csr, n, 3, rhs.data(), solution.data(), method), seam.result);
      EXPECT_EQ(vk_test_allocation_countdown(), 0);
      vk_test_fail_allocation(0);
      ASSERT_EQ(solve(&handle, csr, n, 3, rhs.data(), solution.data(), method), VK_KIT_OK);
      EXPECT_EQ(solution, expected);
      EXPECT_EQ(vk_kit_sparse_release(&handle), VK_KIT_OK);
    }
  }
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

// Every fill fits a plane: the second decomposition of a size reuses the
// kit's workspaces (the seam's countdown counts the object blocks) and
// gives the same bits.
TEST(LinearAlgebraKit, SymmetricEigenReusesItsWorkspaces) {
  const std::vector<double> matrix = {4, 1, 2, 1, 3, 0, 2, 0, 5};
  std::vector<double> first_w(3), first_z(9);
  std::vector<double> a = matrix;
  ASSERT_EQ(vk_kit_dsyevr(3, a.data(), 3, 1e-12, first_w.data(), first_z.data(), 3), 0);
  constexpr int kNeverReached = 1 << 30;
  a = matrix;
  std::vector<double> w(3), z(9);
  vk_test_fail_allocation(kNeverReached, VK_ALLOCATIONS_ALIGNED | VK_ALLOCATIONS_OBJECTS);
  const int info = vk_kit_dsyevr(3, a.data(), 3, 1e-12, w.data(), z.data(), 3);
  const int left = vk_test_allocation_countdown();
  vk_test_fail_allocation(0);
  ASSERT_EQ(info, 0);
  EXPECT_EQ(kNeverReached - left, 0);
  EXPECT_EQ(w, first_w);
  EXPECT_EQ(z, first_z);
}

TEST(LinearAlgebraKit, SparseDotUsesOneBasedIndices) {
  const double values[] = {2.0, -1.0, 0.5};
  const int indices[] = {1, 3, 4};
  const double y[] = {10.0, 20.0, 30.0, 40.0};
  EXPECT_EQ(vk_kit_sparse_dot(3, values, indices, y), 2.0 * 10 - 30.0 + 20.0);
  EXPECT_EQ(vk_kit_sparse_dot(0, values, indices, y), 0.0);
}

}  // namespace
