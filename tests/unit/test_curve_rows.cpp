// Curve-constraint rows against dense references built here: the chunking
// of the samples, the sparse rows, the pair pattern, and the value and
// coupled assembly of every order code on a bicubic surface, with sample
// records filled from the kernel's knot vectors and the reference rows from
// an independent recursive B-spline basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/knot_vector.h"
#include "constraints/curve_rows.h"
#include "dense_reference.h"
#include "pelkor/pelkor_kernel.h"
#include "reference_basis.h"
#include "solver/sparse_solver.h"

namespace {

using pelkor_test::Dense;
using pelkor_test::Entries;
using pelkor_test::expect_dense_near;
using pelkor_test::ReferenceBasis;
using pelkor_test::zero_dense;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Assembled entries are sums of a few hundred products of basis values;
// they agree with the dense references to rounding relative to the largest.
constexpr double kAssemblyTolerance = 1e-12;

// ---------------------------------------------------------------------------
// The test surface: bicubic over [0, 1]^2, 6 x 5 control points (so a u/v
// mix-up of the unknowns shows).
// ---------------------------------------------------------------------------

const double kUKnots[] = {0.0, 0.3, 0.55, 1.0};
const int kUMultiplicities[] = {4, 1, 1, 4};
const double kVKnots[] = {0.0, 0.4, 1.0};
const int kVMultiplicities[] = {4, 1, 4};
constexpr int kDegree = 3;
constexpr int kUCount = 6;
constexpr int kVCount = 5;
constexpr int kUnknowns = kUCount * kVCount;
// Rows of the sample tables: derivatives up to the third.
constexpr int kTableRows = 4;

const ReferenceBasis& u_reference() {
  static const ReferenceBasis basis(kUKnots, kUMultiplicities, 4, kDegree, kUCount);
  return basis;
}
const ReferenceBasis& v_reference() {
  static const ReferenceBasis basis(kVKnots, kVMultiplicities, 3, kDegree, kVCount);
  return basis;
}

// One sample: where it lies, the unit uv tangent of the curve there, its
// quadrature weight, and its target (a point or a unit direction).
struct Sample {
  double u, v;
  double du, dv;
  double weight;
  double target[3];
};

// The row of an order code at a sample, one value per unknown: the
// derivative across the curve along (dv, -du), written out per order.
std::vector<double> reference_row(int code, const Sample& s) {
  std::vector<double> row(kUnknowns, 0.0);
  for (int i = 0; i < kUCount; ++i) {
    for (int j = 0; j < kVCount; ++j) {
      auto N = [&](int d) { return u_reference().derivative(i, d, s.u); };
      auto M = [&](int d) { return v_reference().derivative(j, d, s.v); };
      const double du = s.du, dv = s.dv;
      double value = 0.0;
      switch (code) {
        case VK_CST_POSITION: value = N(0) * M(0); break;
        case VK_CST_D1:
        case VK_CST_D1_DIRECTION:
        case VK_CST_NORMAL: value = dv * N(1) * M(0) - du * N(0) * M(1); break;
        case VK_CST_D2:
        case VK_CST_D2_DIRECTION:
          value = dv * dv * N(2) * M(0) - 2 * du * dv * N(1) * M(1) + du * du * N(0) * M(2);
          break;
        case VK_CST_D3:
        case VK_CST_D3_DIRECTION:
          value = dv * dv * dv * N(3) * M(0) - 3 * dv * dv * du * N(2) * M(1) +
                  3 * dv * du * du * N(1) * M(2) - du * du * du * N(0) * M(3);
          break;
        default: break;
      }
      row[i * kVCount + j] = value;
    }
  }
  return row;
}

// ---------------------------------------------------------------------------
// Sample stores: the basis records a curve constraint would hold, filled
// from the kernel's knot vectors.
// ---------------------------------------------------------------------------

class Store {
 public:
  Store(const VK_KNOT_VECTOR_s& u_knots, const VK_KNOT_VECTOR_s& v_knots,
        const std::vector<Sample>& samples)
      : samples_(samples),
        basis_(samples.size()),
        tables_(2 * samples.size() * kTableRows * (kDegree + 1)),
        targets_(3 * samples.size()) {
    const std::size_t table = kTableRows * (kDegree + 1);
    for (std::size_t k = 0; k < samples.size(); ++k) {
      VK_SAMPLE_BASIS_s& record = basis_[k];
      double u = samples[k].u, v = samples[k].v;
      record.u_span = vk_knot_find_span(u_knots, &u);
      record.v_span = vk_knot_find_span(v_knots, &v);
      EXPECT_NE(0, record.u_span);
      EXPECT_NE(0, record.v_span);
      record.u_table = &tables_[2 * k * table];
      record.v_table = &tables_[(2 * k + 1) * table];
      vk_knot_basis_derivatives(u_knots, record.u_span, u, kTableRows - 1, record.u_table);
      vk_knot_basis_derivatives(v_knots, record.v_span, v, kTableRows - 1, record.v_table);
      record.u = u;
      record.v = v;
      record.du = samples[k].du;
      record.dv = samples[k].dv;
      weights_.push_back(samples[k].weight);
      // Value targets are blocks of x, y and z values at stride the sample
      // count; directions are triples.
      for (int c = 0; c < 3; ++c) {
        targets_[c * samples.size() + k] = samples[k].target[c];
        directions_.push_back(samples[k].target[c]);
      }
    }
  }

  int size() const { return static_cast<int>(samples_.size()); }
  // Spoils the u table of sample k, as a failed basis evaluation leaves it.
  void poison_u_table(int k) {
    std::fill(basis_[k].u_table, basis_[k].u_table + kTableRows * (kDegree + 1), kNaN);
  }
  const std::vector<Sample>& samples() const { return samples_; }

  VK_CURVE_ROW_CHUNK_s chunk(int first, int count) const {
    VK_CURVE_ROW_CHUNK_s chunk;
    chunk.samples = count;
    chunk.basis = basis_.data() + first;
    chunk.weights = weights_.data() + first;
    chunk.p_u = kDegree;
    chunk.p_v = kDegree;
    chunk.n_v = kVCount;
    chunk.n = kUnknowns;
    return chunk;
  }
  const double* targets(int first) const { return targets_.data() + first; }
  const double* directions(int first) const { return directions_.data() + 3 * first; }

 private:
  std::vector<Sample> samples_;
  std::vector<VK_SAMPLE_BASIS_s> basis_;
  std::vector<double> tables_;
  std::vector<double> weights_;
  std::vector<double> targets_;
  std::vector<double> directions_;
};

// Samples along the oblique segment (0.05, 0.1) -> (0.95, 0.85) of the uv
// square at the midpoints of `count` equal pieces, so they cross every
// interior knot line.  Targets are point values, or unit directions.
std::vector<Sample> oblique_samples(int count, bool unit_targets) {
  const double a = 0.9, b = 0.75;
  const double length = std::sqrt(a * a + b * b);
  std::vector<Sample> samples;
  for (int k = 0; k < count; ++k) {
    const double t = (k + 0.5) / count;
    Sample s = {0.05 + a * t, 0.1 + b * t, a / length, b / length, 0.01 + 0.002 * k, {}};
    double x = std::cos(3.0 * t), y = std::sin(2.0 * t) - 0.3, z = 0.4 + t * t;
    if (unit_targets) {
      const double norm = std::sqrt(x * x + y * y + z * z);
      x /= norm, y /= norm, z /= norm;
    }
    s.target[0] = x;
    s.target[1] = y;
    s.target[2] = z;
    samples.push_back(s);
  }
  return samples;
}

// Three samples on the knot line u = 0.3 in the first v span, the curve
// running along v.
std::vector<Sample> knot_line_samples() {
  std::vector<Sample> samples;
  for (double v : {0.05, 0.15, 0.3}) samples.push_back({0.3, v, 0.0, 1.0, 0.1, {1.0, 2.0, 3.0}});
  return samples;
}

// ---------------------------------------------------------------------------
// Dense matrices
// ---------------------------------------------------------------------------

// The band of the value pass (row k at k B) as an upper n x n matrix.
Dense expand_value_band(const std::vector<double>& band) {
  return pelkor_test::expand_band(band, kDegree, kDegree, kUCount, kVCount, Entries::kUpper);
}

// The coupled layout: row starts of the 3n rows, zeroed values and columns.
struct CoupledSystem {
  VK_BAND_LAYOUT_s layout = vk_band_layout(kDegree, kDegree);
  std::vector<int> row_start;
  std::vector<int> length;
  std::vector<double> values;
  std::vector<int> columns;

  CoupledSystem() {
    const int B = layout.band, F = layout.block, n = kUnknowns;
    int slot = 0;
    for (int part = 0; part < 3; ++part) {
      const int row_length = part == 0 ? B + 2 * F : part == 1 ? B + F : B;
      for (int k = 0; k < n; ++k) {
        row_start.push_back(slot);
        length.push_back(row_length);
        slot += row_length;
      }
    }
    EXPECT_EQ(n * (3 * B + 3 * F), slot);
    values.assign(slot, 0.0);
    columns.assign(slot, 0);
  }

  // Read as the compression reads it: every slot with a column, y columns
  // plus n and z columns plus 2n.  Columns must ascend within a row and
  // stay in the upper triangle; a value in an unnamed slot fails the test.
  Dense expand() const {
    const int n = kUnknowns;
    Dense dense = zero_dense(3 * n);
    for (int r = 0; r < 3 * n; ++r) {
      const int offset = (r / n) * n;
      int previous = -1;
      for (int s = row_start[r]; s < row_start[r] + length[r]; ++s) {
        if (columns[s] == 0) {
          EXPECT_EQ(0.0, values[s]) << "row " << r << " slot " << s - row_start[r];
          continue;
        }
        const int c = columns[s] - 1 + offset;
        EXPECT_GT(c, previous) << "row " << r;
        EXPECT_GE(c, r) << "row " << r;
        EXPECT_LT(c, 3 * n) << "row " << r;
        previous = c;
        if (c >= r && c < 3 * n) dense[r][c] += values[s];
      }
    }
    return dense;
  }

  // Whether any slot of the given block of every row of one part holds a
  // column or a value.
  bool block_written(int part, int block_offset) const {
    const int n = kUnknowns;
    for (int k = 0; k < n; ++k) {
      const int first = row_start[part * n + k] + block_offset;
      for (int s = first; s < first + layout.block; ++s)
        if (columns[s] != 0 || values[s] != 0.0) return true;
    }
    return false;
  }
};

// ---------------------------------------------------------------------------
// Fixture: the kernel's knot vectors of the test surface
// ---------------------------------------------------------------------------

class CurveRowsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VK_STATUS_OK,
              vk_knot_vector_build(&u_knots, kDegree, kUCount, 4, kUKnots, kUMultiplicities,
                                   nullptr));
    ASSERT_EQ(VK_STATUS_OK,
              vk_knot_vector_build(&v_knots, kDegree, kVCount, 3, kVKnots, kVMultiplicities,
                                   nullptr));
  }
  void TearDown() override {
    vk_aligned_test_fail_allocation(0);
    vk_curve_rows_free_scratch();
    vk_knot_vector_release(&u_knots);
    vk_knot_vector_release(&v_knots);
  }

  // The value rows of the whole store, chunk by chunk; the kept pairs of
  // each chunk are appended to pair_counts.
  int value_rows(const Store& store, int code, double f, std::vector<double>* band,
                 std::vector<double>* rhs, std::vector<int>* pair_counts = nullptr) {
    const VK_BAND_LAYOUT_s layout = vk_band_layout(kDegree, kDegree);
    std::vector<int> diagonal(kUnknowns);
    for (int k = 0; k < kUnknowns; ++k) diagonal[k] = k * layout.band;
    band->assign(static_cast<std::size_t>(kUnknowns) * layout.band, 0.0);
    rhs->assign(3 * kUnknowns, 0.0);
    for (int first = 0, size; (size = vk_curve_chunk_size(first, store.size())) > 0;
         first += size) {
      std::int32_t kept = -1;
      const int status = vk_curve_value_rows(code, store.chunk(first, size), f,
                                             store.targets(first), store.size(), band->data(),
                                             rhs->data(), diagonal.data(), &kept);
      if (pair_counts != nullptr) pair_counts->push_back(kept);
      if (status != VK_STATUS_OK) return status;
    }
    return VK_STATUS_OK;
  }

  int direction_rows(const Store& store, int code, double f, CoupledSystem* system,
                     std::uint8_t components[6]) {
    for (int first = 0, size; (size = vk_curve_chunk_size(first, store.size())) > 0;
         first += size) {
      std::int32_t kept = -1;
      const int status = vk_curve_direction_rows(
          code, store.chunk(first, size), f, store.directions(first), system->values.data(),
          system->row_start.data(), system->columns.data(), components, &kept);
      if (status != VK_STATUS_OK) return status;
    }
    return VK_STATUS_OK;
  }

  VK_KNOT_VECTOR_s u_knots;
  VK_KNOT_VECTOR_s v_knots;
};

// f sum_k w_k R_k R_k^T and f sum_k w_k R_k T_k for the value rows.
void reference_values(const Store& store, int code, double f, Dense* matrix,
                      std::vector<double>* rhs) {
  *matrix = zero_dense(kUnknowns);
  rhs->assign(3 * kUnknowns, 0.0);
  for (const Sample& s : store.samples()) {
    const std::vector<double> row = reference_row(code, s);
    for (int p = 0; p < kUnknowns; ++p) {
      for (int c = 0; c < 3; ++c) (*rhs)[c * kUnknowns + p] += f * s.weight * row[p] * s.target[c];
      for (int q = 0; q < kUnknowns; ++q) (*matrix)[p][q] += f * s.weight * row[p] * row[q];
    }
  }
}

// The 3n x 3n matrix sum_k w_k C_k (x) R_k R_k^T, with C_k = d t t^T for the
// normal (f = d) and d (I - t t^T) for directions (f = -d); unknown
// (coordinate a, control point p) is a n + p.
Dense reference_coupled(const Store& store, int code, double f) {
  const int n = kUnknowns;
  const bool normal = code == VK_CST_NORMAL;
  const double d = normal ? f : -f;
  Dense matrix = zero_dense(3 * n);
  for (const Sample& s : store.samples()) {
    const std::vector<double> row = reference_row(code, s);
    for (int a = 0; a < 3; ++a) {
      for (int b = 0; b < 3; ++b) {
        const double tt = s.target[a] * s.target[b];
        const double c = normal ? d * tt : d * ((a == b ? 1.0 : 0.0) - tt);
        for (int p = 0; p < n; ++p)
          for (int q = 0; q < n; ++q) matrix[a * n + p][b * n + q] += s.weight * c * row[p] * row[q];
      }
    }
  }
  return matrix;
}

// ---------------------------------------------------------------------------
// Chunks
// ---------------------------------------------------------------------------

TEST(CurveRowChunks, SixteenAtATimeUntilFewerThanTwentyFourRemain) {
  struct Case {
    int first, total, size;
  };
  const Case cases[] = {
      {0, 30, 16}, {16, 30, 14},                // 30 samples: 16 + 14
      {0, 23, 23},                              // one chunk below the limit
      {0, 24, 16}, {16, 24, 8},                 // 24 is not fewer than 24
      {0, 40, 16}, {16, 40, 16}, {32, 40, 8},   // 16 + 16 + 8
      {0, 39, 16}, {16, 39, 23},                // 16 + 23: the largest chunk
      {0, 1, 1},   {0, 0, 0},   {7, 7, 0},   {8, 7, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.size, vk_curve_chunk_size(c.first, c.total))
        << "first " << c.first << " of " << c.total;
}

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

TEST(CurveRowToolkit, DerivativeAlongADirectionExpandsBinomially) {
  // N^(k) = 1, 2, 3, 4 and M^(k) = 5, 6, 7, 8 at strides 2 and 3.
  const double u[] = {1, -1, 2, -1, 3, -1, 4};
  const double v[] = {5, -1, -1, 6, -1, -1, 7, -1, -1, 8};
  const double a = 0.6, b = -0.8;
  EXPECT_EQ(5.0, vk_tensor_derivative_along(0, u, 2, v, 3, a, b));
  EXPECT_NEAR(a * 2 * 5 + b * 1 * 6, vk_tensor_derivative_along(1, u, 2, v, 3, a, b), 1e-15);
  EXPECT_NEAR(a * a * 3 * 5 + 2 * a * b * 2 * 6 + b * b * 1 * 7,
              vk_tensor_derivative_along(2, u, 2, v, 3, a, b), 1e-14);
  EXPECT_NEAR(a * a * a * 4 * 5 + 3 * a * a * b * 3 * 6 + 3 * a * b * b * 2 * 7 + b * b * b * 8,
              vk_tensor_derivative_along(3, u, 2, v, 3, a, b), 1e-14);
}

// ---------------------------------------------------------------------------
// Value rows
// ---------------------------------------------------------------------------

// Codes 1, 2, 16, 128 on 30 samples (chunks of 16 and 14, targets at stride
// 30) against f B^T W B and f B^T W T.
TEST_F(CurveRowsTest, ValueRowsEqualTheDenseLeastSquaresProducts) {
  const Store store(u_knots, v_knots, oblique_samples(30, false));
  const double f = 3.5;
  for (int code : {VK_CST_POSITION, VK_CST_D1, VK_CST_D2, VK_CST_D3}) {
    SCOPED_TRACE(code);
    std::vector<double> band, rhs;
    std::vector<int> pair_counts;
    ASSERT_EQ(VK_STATUS_OK, value_rows(store, code, f, &band, &rhs, &pair_counts));
    ASSERT_EQ(2u, pair_counts.size());
    EXPECT_GT(pair_counts[0], 0);
    EXPECT_GT(pair_counts[1], 0);

    Dense expected;
    std::vector<double> expected_rhs;
    reference_values(store, code, f, &expected, &expected_rhs);
    expect_dense_near(expected, expand_value_band(band), kAssemblyTolerance, Entries::kUpper);
    double scale = 0.0;
    for (double x : expected_rhs) scale = std::max(scale, std::fabs(x));
    for (int r = 0; r < 3 * kUnknowns; ++r)
      EXPECT_NEAR(expected_rhs[r], rhs[r], kAssemblyTolerance * scale) << "rhs " << r;
  }
}

TEST_F(CurveRowsTest, CodesWithoutRowsKeepNoPairAndWriteNothing) {
  const Store store(u_knots, v_knots, oblique_samples(5, false));
  for (int code : {0, VK_CST_CURVATURE, VK_CST_TANGENT}) {
    std::vector<double> band, rhs;
    std::vector<int> pair_counts;
    ASSERT_EQ(VK_STATUS_OK, value_rows(store, code, 1.0, &band, &rhs, &pair_counts));
    EXPECT_EQ(std::vector<int>{0}, pair_counts);
    EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](double x) { return x == 0.0; }));
    EXPECT_TRUE(std::all_of(rhs.begin(), rhs.end(), [](double x) { return x == 0.0; }));
  }
}

// Samples on the knot line u = 0.3 (span 4): the function N_4 starts there,
// so it and its first two derivatives vanish at every sample and its four
// pairs leave the 16 of the pattern.
TEST_F(CurveRowsTest, PairsZeroAtEverySampleAreDropped) {
  const Store store(u_knots, v_knots, knot_line_samples());
  for (int code : {VK_CST_POSITION, VK_CST_D1, VK_CST_D2}) {
    SCOPED_TRACE(code);
    std::vector<double> band, rhs;
    std::vector<int> pair_counts;
    ASSERT_EQ(VK_STATUS_OK, value_rows(store, code, 1.0, &band, &rhs, &pair_counts));
    EXPECT_EQ(std::vector<int>{12}, pair_counts);
    const VK_BAND_LAYOUT_s layout = vk_band_layout(kDegree, kDegree);
    for (int j = 0; j < kVCount; ++j) {
      const int k = 4 * kVCount + j;
      EXPECT_EQ(0.0, band[k * layout.band]) << "diagonal of (4, " << j << ")";
      EXPECT_EQ(0.0, rhs[k]);
    }
    Dense expected;
    std::vector<double> expected_rhs;
    reference_values(store, code, 1.0, &expected, &expected_rhs);
    expect_dense_near(expected, expand_value_band(band), kAssemblyTolerance, Entries::kUpper);
  }
}

// The same samples with one NaN table: its pairs stay, so the NaN reaches
// the system instead of vanishing.
TEST_F(CurveRowsTest, NaNRowsKeepTheirPairs) {
  Store store(u_knots, v_knots, knot_line_samples());
  store.poison_u_table(1);
  std::vector<double> band, rhs;
  std::vector<int> pair_counts;
  ASSERT_EQ(VK_STATUS_OK, value_rows(store, VK_CST_POSITION, 1.0, &band, &rhs, &pair_counts));
  EXPECT_EQ(std::vector<int>{16}, pair_counts);
  const VK_BAND_LAYOUT_s layout = vk_band_layout(kDegree, kDegree);
  EXPECT_TRUE(std::isnan(band[(4 * kVCount) * layout.band]));
  EXPECT_TRUE(std::isnan(rhs[4 * kVCount]));
}

// ---------------------------------------------------------------------------
// Coupled rows
// ---------------------------------------------------------------------------

// A normal term adds d n n^T (x) B B^T, a direction term d (I - t t^T) (x)
// B B^T, read back through the columns as the solver compresses them.
TEST_F(CurveRowsTest, CoupledBlocksEqualTheDenseKroneckerProducts) {
  const Store store(u_knots, v_knots, oblique_samples(30, true));
  struct Case {
    int code;
    double f;
  };
  const Case cases[] = {{VK_CST_NORMAL, 2.5},
                        {VK_CST_D1_DIRECTION, -2.5},
                        {VK_CST_D2_DIRECTION, -0.75},
                        {VK_CST_D3_DIRECTION, -0.125}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    CoupledSystem system;
    std::uint8_t components[6] = {};
    ASSERT_EQ(VK_STATUS_OK, direction_rows(store, c.code, c.f, &system, components));
    for (int p = 0; p < 6; ++p) EXPECT_EQ(1, components[p]) << "product " << p;
    expect_dense_near(reference_coupled(store, c.code, c.f), system.expand(), kAssemblyTolerance,
                      Entries::kUpper);
  }
}

// t_z = 0 throughout: no x-z, y-z or z-z product, yet the plain product
// still makes the z-z band d B B^T.
TEST_F(CurveRowsTest, DirectionInTheXyPlaneWritesNoZProducts) {
  std::vector<Sample> samples = oblique_samples(10, true);
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const double angle = 0.3 + 0.4 * static_cast<double>(k);
    samples[k].target[0] = std::cos(angle);
    samples[k].target[1] = std::sin(angle);
    samples[k].target[2] = 0.0;
  }
  const Store store(u_knots, v_knots, samples);
  const double d = 1.5;
  CoupledSystem system;
  std::uint8_t components[6] = {};
  ASSERT_EQ(VK_STATUS_OK, direction_rows(store, VK_CST_D1_DIRECTION, -d, &system, components));
  const std::uint8_t expected_components[6] = {1, 1, 0, 1, 0, 0};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(expected_components[p], components[p]) << "product " << p;
  EXPECT_FALSE(system.block_written(0, system.layout.x_z_block_offset()));
  EXPECT_FALSE(system.block_written(1, system.layout.y_z_block_offset()));
  EXPECT_TRUE(system.block_written(0, system.layout.x_y_block_offset()));

  const Dense dense = system.expand();
  Dense zz = zero_dense(kUnknowns);
  for (int p = 0; p < kUnknowns; ++p)
    for (int q = 0; q < kUnknowns; ++q) zz[p][q] = dense[2 * kUnknowns + p][2 * kUnknowns + q];
  Dense expected;
  std::vector<double> unused;
  reference_values(store, VK_CST_D1_DIRECTION, d, &expected, &unused);
  expect_dense_near(expected, zz, kAssemblyTolerance, Entries::kUpper);
  expect_dense_near(reference_coupled(store, VK_CST_D1_DIRECTION, -d), dense, kAssemblyTolerance,
                    Entries::kUpper);
}

TEST_F(CurveRowsTest, ComponentFlagsAreCollectedNotCleared) {
  std::vector<Sample> samples = oblique_samples(4, true);
  for (Sample& s : samples) {
    s.target[0] = 1.0;
    s.target[1] = s.target[2] = 0.0;
  }
  const Store store(u_knots, v_knots, samples);
  CoupledSystem system;
  std::uint8_t components[6] = {0, 0, 0, 0, 1, 0};
  ASSERT_EQ(VK_STATUS_OK, direction_rows(store, VK_CST_NORMAL, 1.0, &system, components));
  const std::uint8_t expected[6] = {1, 0, 0, 0, 1, 0};
  for (int p = 0; p < 6; ++p) EXPECT_EQ(expected[p], components[p]) << "product " << p;
}

// ---------------------------------------------------------------------------
// Scratch
// ---------------------------------------------------------------------------

// Each of the buffers a first chunk grows fails in turn: no memory, nothing
// written, no pair kept.
TEST_F(CurveRowsTest, ScratchGrowthFailureIsNoMemoryBeforeAnyRow) {
  const Store store(u_knots, v_knots, oblique_samples(12, false));
  for (int countdown = 1;; ++countdown) {
    ASSERT_LT(countdown, 32) << "a growth failure that never ends the call";
    vk_curve_rows_free_scratch();
    vk_aligned_test_fail_allocation(countdown);
    std::vector<double> band, rhs;
    std::vector<int> pair_counts;
    const int status = value_rows(store, VK_CST_POSITION, 1.0, &band, &rhs, &pair_counts);
    vk_aligned_test_fail_allocation(0);
    if (status == VK_STATUS_OK) break;
    ASSERT_EQ(VK_STATUS_NO_MEMORY, status) << "countdown " << countdown;
    EXPECT_EQ(std::vector<int>{0}, pair_counts);
    EXPECT_TRUE(std::all_of(band.begin(), band.end(), [](double x) { return x == 0.0; }));
    EXPECT_TRUE(std::all_of(rhs.begin(), rhs.end(), [](double x) { return x == 0.0; }));
  }
}

TEST_F(CurveRowsTest, GrownScratchServesLaterChunksWithoutAllocating) {
  const Store store(u_knots, v_knots, oblique_samples(30, true));
  std::vector<double> band, rhs;
  CoupledSystem first;
  std::uint8_t components[6] = {};
  ASSERT_EQ(VK_STATUS_OK, value_rows(store, VK_CST_D2, 1.0, &band, &rhs));
  ASSERT_EQ(VK_STATUS_OK, direction_rows(store, VK_CST_D1_DIRECTION, -1.0, &first, components));

  vk_aligned_test_fail_allocation(1);
  CoupledSystem second;
  EXPECT_EQ(VK_STATUS_OK, value_rows(store, VK_CST_D3, 1.0, &band, &rhs));
  EXPECT_EQ(VK_STATUS_OK, direction_rows(store, VK_CST_NORMAL, 1.0, &second, components));
  // The armed failure is still waiting: nothing above allocated.
  void* block = vk_aligned_alloc(16);
  EXPECT_EQ(nullptr, block);
  vk_aligned_free(block);
}

}  // namespace
