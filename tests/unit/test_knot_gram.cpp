// Gram values and basis integrals of knot vectors, checked against closed
// forms and against an independent Cox-de Boor evaluation under a high-order
// Gauss rule of the test's own; the cache of Gram values against fresh
// computes; and the energy-weight relaxation, row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "api/kernel_start_stop.h"
#include "base/aligned_storage.h"
#include "bspline/knot_gram.h"
#include "bspline/knot_gram_cache.h"
#include "bspline/knot_vector.h"
#include "bspline/quadrature.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// ---------------------------------------------------------------------------
// Reference integration, independent of the kernel's basis and rule cache
// ---------------------------------------------------------------------------

// Nodes per span of the reference rule: exact to degree 31, far above the
// degree-14 products of degree-7 bases.
constexpr int kReferenceNodes = 16;

// Gauss-Legendre nodes and weights on [-1, 1] by Newton's method on the
// three-term Legendre recurrence.
void reference_gauss_rule(int m, std::vector<double>* nodes, std::vector<double>* weights) {
  const double pi = std::acos(-1.0);
  nodes->assign(m, 0.0);
  weights->assign(m, 0.0);
  for (int i = 0; i < m; ++i) {
    // This cosine is a close first guess for the i-th root counted down from 1, near enough for
    // Newton to settle on that root. For m = 16 and i = 0 it gives about 0.9898, while the root is
    // about 0.9894. The results are stored from the back, so the nodes end up ascending.
    double x = std::cos(pi * (i + 0.75) / (m + 0.5));
    double derivative = 0.0;
    // The cap ends the loop when roundoff keeps the step from falling below 1e-16, which is finer
    // than the spacing of doubles near 1.
    for (int iteration = 0; iteration < 100; ++iteration) {
      double previous = 1.0;
      double current = x;
      // After this loop current holds the Legendre polynomial of degree m at x and previous the
      // one of degree m - 1. The derivative formula below needs both.
      for (int k = 1; k < m; ++k) {
        const double next = ((2 * k + 1) * x * current - k * previous) / (k + 1);
        previous = current;
        current = next;
      }
      // The roots lie strictly inside (-1, 1), so x * x - 1 is not zero near them. The last
      // derivative also goes into the weight.
      derivative = m * (x * current - previous) / (x * x - 1.0);
      const double step = current / derivative;
      x -= step;
      if (std::fabs(step) < 1e-16) break;
    }
    (*nodes)[m - 1 - i] = x;
    (*weights)[m - 1 - i] = 2.0 / ((1.0 - x * x) * derivative * derivative);
  }
}

// r-th derivative of N_{i,p} at x: the Cox-de Boor recursion, derivatives by
// the difference form, 0/0 read as 0.
double reference_basis(const std::vector<double>& t, int i, int p, int r, double x) {
  // This test must come before the one for degree 0: with p = 0 and r = 1 the next line would
  // return 1 instead of 0. It also makes the third derivatives of degree 2 exactly zero.
  if (r > p) return 0.0;
  // The span is half open, so at an interior knot only the span to its right counts. At the last
  // knot every function is 0, which does not matter here because Gauss nodes lie inside the spans.
  if (p == 0) return t[i] <= x && x < t[i + 1] ? 1.0 : 0.0;
  // A width is zero when all the knots it covers coincide. For p = 2 and i = 0 on a clamped
  // vector, t[2] - t[0] = 0, and the left term is dropped instead of dividing by zero.
  const double left_width = t[i + p] - t[i];
  const double right_width = t[i + p + 1] - t[i + 1];
  double left = 0.0;
  double right = 0.0;
  if (r == 0) {
    if (left_width > 0) left = (x - t[i]) / left_width * reference_basis(t, i, p - 1, 0, x);
    if (right_width > 0) {
      right = (t[i + p + 1] - x) / right_width * reference_basis(t, i + 1, p - 1, 0, x);
    }
    return left + right;
  }
  if (left_width > 0) left = reference_basis(t, i, p - 1, r - 1, x) / left_width;
  if (right_width > 0) right = reference_basis(t, i + 1, p - 1, r - 1, x) / right_width;
  // For p = 1, r = 1 and knots 0, 0.5, 1 the left term is 1 / 0.5 = 2 on the first half and the
  // right term 2 on the second. This gives the slopes +2 and -2 of the hat function.
  return p * (left - right);
}

// Integral over [a, b] of f(x), the reference rule applied on every piece
// of [a, b] between consecutive distinct knots.
template <class F>
double reference_integral(const std::vector<double>& t, double a, double b, F f) {
  std::vector<double> nodes, weights;
  reference_gauss_rule(kReferenceNodes, &nodes, &weights);
  double total = 0.0;
  // The integrand is a polynomial only between neighbouring knots, so one rule laid across a knot
  // would lose its exactness. For [0.2, 1.7] the pieces are 0.2 to 0.37, 0.37 to 0.5, 0.5 to 0.81,
  // 0.81 to 1.3 and 1.3 to 1.7.
  for (std::size_t k = 0; k + 1 < t.size(); ++k) {
    const double lo = std::max(a, t[k]);
    const double hi = std::min(b, t[k + 1]);
    // Skips the empty pieces of repeated knots and the spans that lie outside [a, b], where lo
    // ends up at or above hi.
    if (!(lo < hi)) continue;
    const double half = (hi - lo) / 2;
    const double mid = (lo + hi) / 2;
    double sum = 0.0;
    // The nodes belong to [-1, 1]; half and mid move them into [lo, hi], and the factor half
    // afterwards corrects the length of the interval.
    for (int q = 0; q < kReferenceNodes; ++q) sum += weights[q] * f(nodes[q] * half + mid);
    total += half * sum;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Test knot vectors
// ---------------------------------------------------------------------------

// Clamped on [0, 2] with uneven spans, a double knot at 0.37 and a knot of
// full multiplicity p + 1 at 0.5, across which the basis is discontinuous.
constexpr int kDistinctCount = 7;
constexpr double kDistinctKnots[kDistinctCount] = {0.0, 0.13, 0.37, 0.5, 0.81, 1.3, 2.0};
constexpr double kDomainMin = 0.0;
constexpr double kDomainMax = 2.0;

// Entry k is the multiplicity of kDistinctKnots[k], so both lists must keep the same length and
// order. The first and last entry, p + 1, clamp the vector at the ends of the domain.
std::vector<int> test_multiplicities(int p) { return {p + 1, 1, 2, p + 1, 1, 1, p + 1}; }

int test_count(int p) {
  int total = 0;
  for (int m : test_multiplicities(p)) total += m;
  // A knot vector of total knots carries total - p - 1 functions. For p = 5 the multiplicities sum
  // to 23, which leaves 17 functions.
  return total - p - 1;
}

std::vector<double> expanded_knots(int p) {
  std::vector<double> t;
  const std::vector<int> multiplicities = test_multiplicities(p);
  // For p = 5 this gives 0 at indices 0 to 5, 0.13 at 6, 0.37 at 7 and 8, 0.5 at 9 to 14, 0.81 at
  // 15, 1.3 at 16 and 2 at 17 to 22.
  for (int k = 0; k < kDistinctCount; ++k) t.insert(t.end(), multiplicities[k], kDistinctKnots[k]);
  return t;
}

// Reference G_r(i, j) over the whole domain.
double reference_gram(const std::vector<double>& t, int p, int r, int i, int j) {
  return reference_integral(t, kDomainMin, kDomainMax, [&](double x) {
    return reference_basis(t, i, p, r, x) * reference_basis(t, j, p, r, x);
  });
}

// Starts the kernel for the quadrature cache and builds the test vector of
// the degree under test; releases both and switches the allocation seam off.
class KnotGramFixture {
 protected:
  // A fatal assertion in here only leaves this function. Callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE so that a test does not run on with an unbuilt vector.
  void start(int degree) {
    p_ = degree;
    n_ = test_count(degree);
    t_ = expanded_knots(degree);
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const std::vector<int> multiplicities = test_multiplicities(degree);
    const std::uint8_t reserved[2] = {0, 0};
    ASSERT_EQ(vk_knot_vector_build(&kv_, degree, n_, kDistinctCount, kDistinctKnots,
                                   multiplicities.data(), reserved),
              VK_STATUS_OK);
    ASSERT_EQ(kv_.count, n_);
  }
  void stop() {
    // The seam is switched off first, so that a test which stopped early with a failure armed does
    // not pass it on to the next test. The gram goes before the vector because it keeps a pointer
    // to it.
    vk_aligned_test_fail_allocation(0);
    vk_knot_gram_release(&gram_);
    vk_knot_vector_release(&kv_);
    vk_kernel_stop();
  }
  // Computes with order d and scale x; the test fails on a nonzero status.
  // init does not free, so blocks of an earlier compute are released first.
  void compute(int order, double scale) {
    vk_knot_gram_release(&gram_);
    vk_knot_gram_init(&gram_, &kv_, order);
    ASSERT_EQ(vk_knot_gram_compute(&gram_, scale), VK_STATUS_OK);
  }
  // The values of a pair lie side by side, one for each derivative order from 0 to gram_.order.
  // With order 3, pair 2 and r = 1 the index is 4 * 2 + 1 = 9.
  double value(int pair, int r) const { return gram_.values[(gram_.order + 1) * pair + r]; }

  int p_ = 0;
  int n_ = 0;
  std::vector<double> t_;
  VK_KNOT_VECTOR_s kv_{};
  VK_KNOT_GRAM_s gram_{};
};

class KnotGramDegree : public KnotGramFixture, public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { start(GetParam()); }
  void TearDown() override { stop(); }
};

// Range excludes its end, so the degrees run from 2 to 7.
INSTANTIATE_TEST_SUITE_P(DegreesTwoToSeven, KnotGramDegree, ::testing::Range(2, 8));

// ---------------------------------------------------------------------------
// Gram values
// ---------------------------------------------------------------------------

TEST_P(KnotGramDegree, SpanRecordsCoverOnlyNonEmptySpansInOrder) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // Six distinct spans; the double knot and the full-multiplicity knot add
  // 1 + p empty ones, which get no record.
  ASSERT_EQ(gram_.span_count, kDistinctCount - 1);
  // For p = 5 the records carry the spans 5, 6, 8, 14, 15 and 16. Span 7 is empty between the two
  // knots at 0.37, and 9 to 13 are empty between the copies of 0.5.
  for (int s = 0; s < gram_.span_count; ++s) {
    const int k = gram_.spans[s].span;
    // The domain runs from t[p] to t[n], so a span index below p or from n on would lie outside
    // it.
    ASSERT_GE(k, p_);
    ASSERT_LT(k, n_);
    EXPECT_LT(t_[k], t_[k + 1]) << "record " << s;
    EXPECT_EQ(gram_.spans[s].half_length, (t_[k + 1] - t_[k]) / 2) << "record " << s;
    // Since empty spans have no record, record s starts at the s-th distinct knot, whatever its
    // index in the expanded vector is.
    EXPECT_DOUBLE_EQ(t_[k], kDistinctKnots[s]) << "record " << s;
    if (s > 0) {
      EXPECT_LT(gram_.spans[s - 1].span, k);
    }
  }
}

TEST_P(KnotGramDegree, PairsAreFunctionsWithOverlappingSupportOrderedByRowThenColumn) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // N_i and N_j (i <= j <= i + p) share the open interval (t_j, t_{i+p+1}).
  std::vector<std::pair<int, int>> expected;
  for (int i = 0; i < n_; ++i) {
    for (int j = i; j < std::min(n_, i + p_ + 1); ++j) {
      // The strict comparison drops a pair whose supports only touch in a knot. Such a pair can
      // still have j within i + p, so the index distance alone does not decide.
      if (t_[j] < t_[i + p_ + 1]) expected.emplace_back(i, j);
    }
  }
  ASSERT_EQ(gram_.pair_count, static_cast<int>(expected.size()));
  // Row i can pair with at most the p + 1 columns i to i + p, which bounds the number of pairs.
  EXPECT_LE(gram_.pair_count, (p_ + 1) * n_);
  for (int pair = 0; pair < gram_.pair_count; ++pair) {
    EXPECT_EQ(gram_.pairs[2 * pair], expected[pair].first) << "pair " << pair;
    EXPECT_EQ(gram_.pairs[2 * pair + 1], expected[pair].second) << "pair " << pair;
  }
  // Across the full-multiplicity knot the last function on the left and the
  // first on the right meet only in empty spans: that pair is not kept.
  const int last_left = p_ + 3;  // 0.5 starts at expanded index p + 4
  // For p = 5, last_left is 8: N_8 lives on (0.37, 0.5) and N_9 on (0.5, 0.81). They are
  // neighbours by index, yet their product has no area.
  for (int pair = 0; pair < gram_.pair_count; ++pair) {
    EXPECT_FALSE(gram_.pairs[2 * pair] == last_left && gram_.pairs[2 * pair + 1] == last_left + 1);
  }
}

// Sum over all j of G_r(i, j), each stored pair (i, j), j > i, counted also
// as its mirror (j, i).
std::vector<double> row_sums(const VK_KNOT_GRAM_s& gram, int n, int r, bool absolute) {
  std::vector<double> sums(n, 0.0);
  for (int pair = 0; pair < gram.pair_count; ++pair) {
    const int i = gram.pairs[2 * pair];
    const int j = gram.pairs[2 * pair + 1];
    double v = gram.values[(gram.order + 1) * pair + r];
    if (absolute) v = std::fabs(v);
    sums[i] += v;
    // Only pairs with i <= j are stored, so an off-diagonal value is added to both rows. The
    // diagonal value is its own mirror and must count once.
    if (j != i) sums[j] += v;
  }
  return sums;
}

TEST_P(KnotGramDegree, OrderZeroRowSumsAreTheBasisIntegrals) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // Partition of unity: sum_j G0(i, j) = integral of N_i = (t_{i+p+1} - t_i)/(p + 1).
  const std::vector<double> sums = row_sums(gram_, n_, 0, false);
  for (int i = 0; i < n_; ++i) {
    const double expected = (t_[i + p_ + 1] - t_[i]) / (p_ + 1);
    // The tolerance is relative, which works because no expected value is zero: a support spans p
    // + 2 knots and no knot has a multiplicity above p + 1. Row 0 for p = 5 expects 0.13 / 6.
    EXPECT_NEAR(sums[i], expected, 1e-13 * expected) << "row " << i;
  }
}

TEST_P(KnotGramDegree, DerivativeRowSumsVanish) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // The derivatives of sum_j N_j = 1 vanish on every span; the row sum
  // cancels terms as large as the sum of their magnitudes, hence the scale.
  for (int r = 1; r <= 3; ++r) {
    const std::vector<double> sums = row_sums(gram_, n_, r, false);
    const std::vector<double> magnitudes = row_sums(gram_, n_, r, true);
    for (int i = 0; i < n_; ++i) {
      // For degree 2 and r = 3 all values are zero and so is the tolerance; the check still passes
      // because a difference equal to the tolerance is accepted.
      EXPECT_NEAR(sums[i], 0.0, 1e-12 * magnitudes[i]) << "order " << r << ", row " << i;
    }
  }
}

TEST_P(KnotGramDegree, ValuesMatchIndependentQuadrature) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // |G_r(i, j)| <= sqrt(G_r(i, i) G_r(j, j)) (Cauchy-Schwarz): the natural
  // scale for off-diagonal values that cancel to near zero.
  std::vector<std::vector<double>> diagonal(4, std::vector<double>(n_));
  for (int r = 0; r <= 3; ++r) {
    // The diagonal values come from the reference too, not from the gram under test, so a wrong
    // gram cannot widen its own tolerance.
    for (int i = 0; i < n_; ++i) diagonal[r][i] = reference_gram(t_, p_, r, i, i);
  }
  for (int pair = 0; pair < gram_.pair_count; ++pair) {
    const int i = gram_.pairs[2 * pair];
    const int j = gram_.pairs[2 * pair + 1];
    for (int r = 0; r <= 3; ++r) {
      const double expected = reference_gram(t_, p_, r, i, j);
      // The larger of the two scales is used because an off-diagonal integral may nearly vanish by
      // cancellation. A tolerance relative to that tiny result would ask for more digits than the
      // sum can hold.
      const double scale = std::max(std::fabs(expected), std::sqrt(diagonal[r][i] * diagonal[r][j]));
      EXPECT_NEAR(value(pair, r), expected, 1e-10 * scale)
          << "pair (" << i << ", " << j << "), order " << r;
    }
  }
}

TEST_P(KnotGramDegree, OrderTwoHoldsThreeValuesPerPair) {
  ASSERT_NO_FATAL_FAILURE(compute(2, 1.0));
  const int pair_count = gram_.pair_count;
  // The values must be copied before the second compute, which releases the block they lie in.
  // With order 2 the stride is 3 values a pair, with order 3 it is 4.
  std::vector<double> order_two(gram_.values, gram_.values + 3 * pair_count);
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  ASSERT_EQ(gram_.pair_count, pair_count);
  for (int pair = 0; pair < pair_count; ++pair) {
    // Exact equality is asked for: raising the order may add a value for each pair but must not
    // change a bit of the lower ones.
    for (int r = 0; r <= 2; ++r) EXPECT_EQ(order_two[3 * pair + r], value(pair, r));
  }
}

// Scales whose powers x, 1/x, 1/x^3, 1/x^5 are exact in binary.
class KnotGramScale : public KnotGramFixture, public ::testing::TestWithParam<double> {
 protected:
  void SetUp() override { start(5); }
  void TearDown() override { stop(); }
};

INSTANTIATE_TEST_SUITE_P(PowersOfTwo, KnotGramScale, ::testing::Values(2.0, 0.5, 4.0, 0.125));

TEST_P(KnotGramScale, ScaledValuesAreExactPowersOfTheScaleTimesUnitValues) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const std::vector<double> unit(gram_.values, gram_.values + 4 * gram_.pair_count);
  const std::vector<int> unit_pairs(gram_.pairs, gram_.pairs + 2 * gram_.pair_count);
  const double x = GetParam();
  // Stretching the knots by x turns each derivative of order r into 1 / x^r and the length element
  // into x. A product of two derivatives thus scales by x^(1 - 2r). For x = 2 the factors are 2,
  // 1/2, 1/8 and 1/32.
  const double factors[4] = {x, 1 / x, 1 / (x * x * x), 1 / (x * x * x * x * x)};
  ASSERT_NO_FATAL_FAILURE(compute(3, x));
  ASSERT_EQ(2 * gram_.pair_count, static_cast<int>(unit_pairs.size()));
  for (int pair = 0; pair < gram_.pair_count; ++pair) {
    EXPECT_EQ(gram_.pairs[2 * pair], unit_pairs[2 * pair]);
    EXPECT_EQ(gram_.pairs[2 * pair + 1], unit_pairs[2 * pair + 1]);
    for (int r = 0; r <= 3; ++r) {
      // Multiplying by a power of two only moves the exponent, so the results must be equal
      // without a tolerance.
      EXPECT_EQ(value(pair, r), unit[4 * pair + r] * factors[r]) << "pair " << pair << ", order " << r;
    }
  }
}

class KnotGramValues : public KnotGramFixture, public ::testing::Test {
 protected:
  // There is no SetUp here, because each test calls start with the degree it needs.
  void TearDown() override { stop(); }
};

TEST_F(KnotGramValues, CurveScaleGivesTheValuesOfADomainOfLengthTen) {
  ASSERT_NO_FATAL_FAILURE(start(5));
  // The variational curve passes 10 / length; its values are those of the
  // knots stretched to length 10, up to the roundoff of the power.
  const double x = 10.0 / (kDomainMax - kDomainMin);
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const std::vector<double> unit(gram_.values, gram_.values + 4 * gram_.pair_count);
  ASSERT_NO_FATAL_FAILURE(compute(3, x));
  for (int pair = 0; pair < gram_.pair_count; ++pair) {
    for (int r = 0; r <= 3; ++r) {
      // The domain has length 2, so x = 5 and the factors are 5, 0.2, 0.008 and 0.00032. The last
      // three are not exact in binary, hence the small relative tolerance instead of equality.
      const double expected = unit[4 * pair + r] * std::pow(x, 1 - 2 * r);
      EXPECT_NEAR(value(pair, r), expected, 4e-16 * std::fabs(expected));
    }
  }
}

TEST_F(KnotGramValues, DegreeTwoKeepsPairsWhoseThirdOrderValuesAreZero) {
  ASSERT_NO_FATAL_FAILURE(start(2));
  ASSERT_NO_FATAL_FAILURE(compute(2, 1.0));
  const int pair_count = gram_.pair_count;
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  ASSERT_EQ(gram_.pair_count, pair_count);
  ASSERT_GT(pair_count, 0);
  // Pairs are chosen by overlapping support, not by value. A pair of third-order zeros therefore
  // stays, and the pair list is the same for order 2 and order 3.
  for (int pair = 0; pair < pair_count; ++pair) EXPECT_EQ(value(pair, 3), 0.0) << "pair " << pair;
}

TEST_F(KnotGramValues, ReleaseIsSafeTwiceAndOnANeverComputedGram) {
  ASSERT_NO_FATAL_FAILURE(start(3));
  vk_knot_gram_init(&gram_, &kv_, 3);
  vk_knot_gram_release(&gram_);
  vk_knot_gram_release(&gram_);
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = 0;
  // The integral block comes into being only with this call. Without it the release below would
  // have nothing to free there, and the null check would prove little.
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count), VK_STATUS_OK);
  vk_knot_gram_release(&gram_);
  EXPECT_EQ(gram_.spans, nullptr);
  EXPECT_EQ(gram_.values, nullptr);
  EXPECT_EQ(gram_.pairs, nullptr);
  EXPECT_EQ(gram_.integral_values, nullptr);
  EXPECT_EQ(gram_.pair_count, 0);
  EXPECT_EQ(gram_.span_count, 0);
  // One more release after a full one: the pointers were set to null and the counts to zero, so
  // nothing is freed twice.
  vk_knot_gram_release(&gram_);
}

TEST_F(KnotGramValues, ComputingAgainKeepsTheBlocksAndDropsTheIntegrals) {
  ASSERT_NO_FATAL_FAILURE(start(4));
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = 0;
  // Fills the integral block, so that the null check at the end shows the second compute dropping
  // it. The integrals belong to the earlier compute and must not outlive it.
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count), VK_STATUS_OK);
  const int pair_count = gram_.pair_count;
  const double first = value(0, 0);
  const void* blocks[2] = {gram_.spans, gram_.values};
  // A failure on any allocation shows that none was made.
  vk_aligned_test_fail_allocation(1);
  ASSERT_EQ(vk_knot_gram_compute(&gram_, 1.0), VK_STATUS_OK);
  // The countdown would have moved with the first aligned allocation; still standing at 1, it
  // shows that the second compute reused the blocks it had.
  EXPECT_EQ(vk_aligned_test_countdown(), 1);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(gram_.spans, blocks[0]);
  EXPECT_EQ(gram_.values, blocks[1]);
  EXPECT_EQ(gram_.pair_count, pair_count);
  EXPECT_EQ(value(0, 0), first);
  EXPECT_EQ(gram_.integral_values, nullptr);
}

TEST_F(KnotGramValues, BlocksAreSixteenByteAligned) {
  ASSERT_NO_FATAL_FAILURE(start(6));
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = 0;
  // The integral blocks exist only after this call. Both ends, 0.2 and 1.0, fall inside a span
  // rather than on a knot.
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count), VK_STATUS_OK);
  const void* blocks[] = {gram_.spans, gram_.spans[0].node_table, gram_.values, gram_.pairs,
                          gram_.integral_values, gram_.integral_indices,
                          gram_.partial[0].values, gram_.partial[1].values};
  for (const void* block : blocks) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
  }
}

// ---------------------------------------------------------------------------
// Awkward knot vectors: span lookup and the orders a caller uses
// ---------------------------------------------------------------------------

struct KnotCase {
  const char* name;
  int degree;
  std::vector<double> distinct;
  std::vector<int> multiplicities;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name of the row
// instead of the raw bytes of the struct.
void PrintTo(const KnotCase& knot_case, std::ostream* out) { *out << knot_case.name; }

// One span, interior knots of full multiplicity (spans with no record
// between records), mixed multiplicities, the kernel's own layout, and an
// unclamped vector whose domain starts inside the knots.
const KnotCase kKnotCases[] = {
    {"SingleSpanDegreeFive", 5, {0.0, 1.0}, {6, 6}},
    {"SingleSpanDegreeThree", 3, {0.0, 2.5}, {4, 4}},
    {"FullMultiplicityInteriorKnots", 5, {0.0, 0.3, 0.7, 1.0}, {6, 6, 6, 6}},
    {"DoubleAndTripleKnots", 5, {0.0, 0.1, 0.2, 0.5, 0.9, 1.0}, {6, 2, 3, 1, 5, 6}},
    {"KernelLayoutDegreeFive", 5, {0.0, 0.2, 0.45, 0.6, 0.8, 1.0}, {6, 3, 3, 3, 3, 6}},
    {"DegreeTwoUnevenSpans", 2, {-3.0, -2.9, 0.0, 1e-3, 7.0}, {3, 1, 2, 1, 3}},
    {"UniformUnclamped", 3, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
};

int knot_case_count(const KnotCase& knot_case) {
  int total = 0;
  for (int m : knot_case.multiplicities) total += m;
  // SingleSpanDegreeFive has 12 knots and so 12 - 5 - 1 = 6 functions. UniformUnclamped has 10 - 3
  // - 1 = 6, and its domain is only [3, 6] out of the knots 0 to 9.
  return total - knot_case.degree - 1;
}

class KnotGramKnotCases : public ::testing::TestWithParam<KnotCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const KnotCase& knot_case = GetParam();
    const std::uint8_t reserved[2] = {0, 0};
    ASSERT_EQ(vk_knot_vector_build(&kv_, knot_case.degree, knot_case_count(knot_case),
                                   static_cast<int>(knot_case.distinct.size()),
                                   knot_case.distinct.data(), knot_case.multiplicities.data(),
                                   reserved),
              VK_STATUS_OK);
  }
  void TearDown() override {
    vk_knot_vector_release(&kv_);
    vk_kernel_stop();
  }
  VK_KNOT_VECTOR_s kv_{};
};

INSTANTIATE_TEST_SUITE_P(Awkward, KnotGramKnotCases, ::testing::ValuesIn(kKnotCases),
                         [](const ::testing::TestParamInfo<KnotCase>& param_info) {
                           // The string becomes part of the test name, so a row's name may hold
                           // only letters and digits and must not occur twice in the table.
                           return std::string(param_info.param.name);
                         });

TEST_P(KnotGramKnotCases, SpanLookupByIndexEqualsBisectionOverTheRecords) {
  VK_KNOT_GRAM_s gram;
  vk_knot_gram_init(&gram, &kv_, 3);
  const VK_KNOT_GRAM_GUARD_s guard{&gram};
  ASSERT_EQ(vk_knot_gram_compute(&gram, 1.0), VK_STATUS_OK);
  ASSERT_GT(gram.span_count, 0);
  const VK_GRAM_SPAN_s* first = gram.spans;
  const VK_GRAM_SPAN_s* last = gram.spans + gram.span_count;
  // Below the degree and at n lie outside the domain's spans.
  for (int k = kv_.degree - 1; k <= kv_.count; ++k) {
    // The bisection relies on records ascending by span and finds the first one at or after k,
    // which need not be k itself. In FullMultiplicityInteriorKnots the records are 5, 11 and 17,
    // so k = 7 lands on 11 and the expected answer is null.
    const VK_GRAM_SPAN_s* found = std::lower_bound(
        first, last, k, [](const VK_GRAM_SPAN_s& span, int wanted) { return span.span < wanted; });
    const bool inside = k >= kv_.degree && k < kv_.count;
    const VK_GRAM_SPAN_s* expected =
        inside && found != last && found->span == k ? found : nullptr;
    EXPECT_EQ(vk_knot_gram_find_span(gram, k), expected) << "span " << k;
    if (inside) {
      // Ties the lookup to the knots themselves: inside the domain a record exists exactly when
      // the span has a positive length.
      EXPECT_EQ(expected != nullptr, kv_.knots[k] < kv_.knots[k + 1]) << "span " << k;
    }
  }
}

TEST_P(KnotGramKnotCases, UsedOrdersEqualTheFullComputeBitwiseAndLeaveTheRestZero) {
  struct OrdersCase {
    int order;
    // Bit r stands for derivative order r. For example 1 << 1 | 1 << 3 is 10 and asks for the
    // first and third order.
    int used_orders;
  };
  // The curve's bending-only fit, first and third order, one of each, none.
  const OrdersCase cases[] = {{2, 1 << 2}, {3, 1 << 1 | 1 << 3}, {3, 1 << 0}, {3, 1 << 2},
                              {2, 1 << 1}, {3, 1 << 3},          {2, 0}};
  for (const OrdersCase& orders : cases) {
    for (double scale : {1.0, 10.0 / 3.0}) {
      VK_KNOT_GRAM_s full;
      VK_KNOT_GRAM_s used;
      // Leaving out the mask computes the orders 0 to order, which is the reference for whichever
      // bits the second gram asks for.
      vk_knot_gram_init(&full, &kv_, orders.order);
      vk_knot_gram_init(&used, &kv_, orders.order, orders.used_orders);
      const VK_KNOT_GRAM_GUARD_s full_guard{&full};
      const VK_KNOT_GRAM_GUARD_s used_guard{&used};
      ASSERT_EQ(vk_knot_gram_compute(&full, scale), VK_STATUS_OK);
      ASSERT_EQ(vk_knot_gram_compute(&used, scale), VK_STATUS_OK);
      ASSERT_EQ(used.pair_count, full.pair_count);
      const int width = orders.order + 1;
      for (int pair = 0; pair < full.pair_count; ++pair) {
        ASSERT_EQ(used.pairs[2 * pair], full.pairs[2 * pair]);
        ASSERT_EQ(used.pairs[2 * pair + 1], full.pairs[2 * pair + 1]);
        for (int r = 0; r < width; ++r) {
          const double got = used.values[width * pair + r];
          // The shift binds tighter than the bitwise and, so this tests bit r. With the mask 10
          // and order 3, r = 1 and r = 3 must match the full compute, while r = 0 and r = 2 must
          // be a positive zero.
          const double want = (orders.used_orders >> r & 1) != 0 ? full.values[width * pair + r] : 0.0;
          // Comparing bytes tells -0.0 from 0.0, which the equality operator does not.
          EXPECT_EQ(std::memcmp(&got, &want, sizeof(double)), 0)
              << "order " << orders.order << ", used " << orders.used_orders << ", scale " << scale
              << ", pair " << pair << ", r " << r << ": " << got << " vs " << want;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Gram cache
// ---------------------------------------------------------------------------

// What a caller reads of a gram, copied so that it outlives the gram.
struct GramValues {
  int order = 0;
  std::vector<int> pairs;
  std::vector<double> values;
};

GramValues copy_values(const VK_KNOT_GRAM_s& gram) {
  GramValues copy;
  copy.order = gram.order;
  // A pair takes two ints, its row and its column, and order + 1 values. Copies are needed because
  // a later compute or an eviction may overwrite the blocks.
  copy.pairs.assign(gram.pairs, gram.pairs + 2 * gram.pair_count);
  copy.values.assign(gram.values, gram.values + (gram.order + 1) * gram.pair_count);
  return copy;
}

GramValues fresh_values(const VK_KNOT_VECTOR_s& kv, int order, int used_orders, double scale) {
  VK_KNOT_GRAM_s gram;
  // A local gram that has nothing to do with the cache, so its values can serve as the reference
  // for a cached one. They are copied out before the gram goes away.
  vk_knot_gram_init(&gram, &kv, order, used_orders);
  const VK_KNOT_GRAM_GUARD_s guard{&gram};
  EXPECT_EQ(vk_knot_gram_compute(&gram, scale), VK_STATUS_OK);
  return copy_values(gram);
}

// Bit for bit, so that a cached -0.0 for 0.0 or a last-bit difference fails.
::testing::AssertionResult same_bits(const GramValues& expected, const VK_KNOT_GRAM_s& got) {
  const GramValues actual = copy_values(got);
  if (actual.order != expected.order || actual.pairs != expected.pairs)
    return ::testing::AssertionFailure() << "other pairs or order";
  // The sizes are compared first, so that memcmp does not read past the end of the shorter block.
  // Comparing bytes also lets equal NaNs match, which the zero scales of the key tests need.
  if (actual.values.size() != expected.values.size() ||
      std::memcmp(actual.values.data(), expected.values.data(),
                  actual.values.size() * sizeof(double)) != 0)
    return ::testing::AssertionFailure() << "other value bits";
  return ::testing::AssertionSuccess();
}

struct CachedOrders {
  int order;
  // The bits of used_orders are the same as in vk_knot_gram_init; together with the scale and the
  // knots these two fields form the key of an entry.
  int used_orders;
};

// A fit's bending energy, a surface's full set, and first with third order.
const CachedOrders kCachedOrders[] = {{2, 1 << 2}, {3, VK_GRAM_ALL_ORDERS}, {3, 1 << 1 | 1 << 3}};
// The unit domain, the curve's stretch of a domain of length 3, a shrink.
const double kCachedScales[] = {1.0, 10.0 / 3.0, 0.1};

TEST_P(KnotGramKnotCases, CachedValuesEqualFreshOnesBitwiseOnMissAndOnHit) {
  VK_KNOT_GRAM_CACHE_s cache;
  std::uint64_t lookups = 0;
  for (const CachedOrders& orders : kCachedOrders) {
    for (double scale : kCachedScales) {
      SCOPED_TRACE(testing::Message() << "order " << orders.order << ", used "
                                      << orders.used_orders << ", scale " << scale);
      // Computed before the lookups and outside the cache, so the same reference judges both the
      // miss and the hit.
      const GramValues fresh = fresh_values(kv_, orders.order, orders.used_orders, scale);
      const VK_KNOT_GRAM_s* missed = nullptr;
      ASSERT_EQ(vk_knot_gram_cache_lookup(&cache, kv_, orders.order, orders.used_orders, scale,
                                          &missed),
                VK_STATUS_OK);
      EXPECT_TRUE(same_bits(fresh, *missed));
      const VK_KNOT_GRAM_s* hit = nullptr;
      ASSERT_EQ(vk_knot_gram_cache_lookup(&cache, kv_, orders.order, orders.used_orders, scale,
                                          &hit),
                VK_STATUS_OK);
      // The second lookup follows directly, with no other key in between that could evict the
      // entry. It must return the very same gram, not an equal one.
      EXPECT_EQ(hit, missed);
      EXPECT_EQ(hit->knots, &kv_);
      EXPECT_TRUE(same_bits(fresh, *hit));
      ++lookups;
      // Each of the 3 * 3 = 9 combinations adds one miss and one hit, so both counters equal the
      // number of rounds. A key that ignored the scale or the orders would hit too early and break
      // the balance.
      EXPECT_EQ(cache.misses, lookups);
      EXPECT_EQ(cache.hits, lookups);
    }
  }
  vk_knot_gram_cache_release(&cache);
}

// A change to one input of the key, made on the same vector object, so that
// an entry keyed by the vector's address or by part of the key would serve
// the old values.
struct KeyChange {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing; what they
  // change comes in through the pointers.
  void (*change)(VK_KNOT_VECTOR_s* kv, int* order, int* used_orders, double* scale);
};

void PrintTo(const KeyChange& key_change, std::ostream* out) { *out << key_change.name; }

const KeyChange kKeyChanges[] = {
    {"InteriorKnotOneUlpLater",
     [](VK_KNOT_VECTOR_s* kv, int*, int*, double*) {
       double& knot = kv->knots[kv->degree + 2];
       knot = std::nextafter(knot, 2.0);
     }},
    {"LastKnotOneUlpLater",
     [](VK_KNOT_VECTOR_s* kv, int*, int*, double*) {
       for (int k = kv->count; k < kv->knot_total; ++k) kv->knots[k] = std::nextafter(1.0, 2.0);
     }},
    {"FirstKnotsNegativeZero",
     [](VK_KNOT_VECTOR_s* kv, int*, int*, double*) {
       // -0.0 compares equal to 0.0, so a key compared as numbers would hit here. The test demands
       // a miss, so the knots have to be compared by their bits.
       for (int k = 0; k <= kv->degree; ++k) kv->knots[k] = -0.0;
     }},
    {"KnotsScaledInPlace", [](VK_KNOT_VECTOR_s* kv, int*, int*, double*) { vk_knot_scale(kv, 3.0); }},
    {"ShorterVectorWithTheSamePrefix",
     [](VK_KNOT_VECTOR_s* kv, int*, int*, double*) {
       // Only the two counts shrink, and the knots that remain are unchanged. A key that compared
       // the common knots without the length would wrongly hit.
       --kv->count;
       --kv->knot_total;
     }},
    {"ScaleOneUlpLarger",
     [](VK_KNOT_VECTOR_s*, int*, int*, double* scale) { *scale = std::nextafter(*scale, 10.0); }},
    {"ScaleNegativeZeroForZero", [](VK_KNOT_VECTOR_s*, int*, int*, double*) {}},
    {"OrderThreeForTwo", [](VK_KNOT_VECTOR_s*, int* order, int*, double*) { *order = 3; }},
    {"FirstOrderUsedToo",
     [](VK_KNOT_VECTOR_s*, int*, int* used_orders, double*) { *used_orders |= 1 << 1; }},
};

class KnotGramCacheKey : public ::testing::TestWithParam<KeyChange> {
 protected:
  void SetUp() override {
    ASSERT_EQ(vk_kernel_start(), VK_STATUS_OK);
    const double distinct[6] = {0.0, 0.2, 0.45, 0.6, 0.8, 1.0};
    const int multiplicities[6] = {6, 3, 3, 3, 3, 6};
    const std::uint8_t reserved[2] = {0, 0};
    ASSERT_EQ(vk_knot_vector_build(&kv_, 5, 15, 6, distinct, multiplicities, reserved),
              VK_STATUS_OK);
  }
  void TearDown() override {
    // The cached gram keeps a pointer to the vector, so the cache is emptied before the vector is
    // released.
    vk_knot_gram_cache_release(&cache_);
    vk_knot_vector_release(&kv_);
    vk_kernel_stop();
  }
  VK_KNOT_VECTOR_s kv_{};
  VK_KNOT_GRAM_CACHE_s cache_;
};

INSTANTIATE_TEST_SUITE_P(EachInput, KnotGramCacheKey, ::testing::ValuesIn(kKeyChanges),
                         [](const ::testing::TestParamInfo<KeyChange>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_P(KnotGramCacheKey, AChangedInputMissesAndGetsItsOwnValues) {
  // The first lookup starts from order 2 with only the second-derivative values in use, which
  // leaves room for the rows that raise the order or add a bit to the mask.
  int order = 2;
  int used_orders = 1 << 2;
  // Zero scales give non-finite values, but those of a fresh compute too.
  double scale = std::strcmp(GetParam().name, "ScaleNegativeZeroForZero") == 0 ? 0.0 : 10.0 / 3.0;
  const VK_KNOT_GRAM_s* gram = nullptr;
  ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, order, used_orders, scale, &gram),
            VK_STATUS_OK);
  // The change for the zero row does nothing, so the sign is flipped here. The comparison with 0.0
  // holds only in that row, since the others start from 10 / 3.
  if (scale == 0.0) scale = -0.0;
  GetParam().change(&kv_, &order, &used_orders, &scale);
  ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, order, used_orders, scale, &gram),
            VK_STATUS_OK);
  // Two misses and no hit show that the changed input was not taken for the old key; the bit
  // comparison below then shows that the values were computed from it.
  EXPECT_EQ(cache_.misses, 2u);
  EXPECT_EQ(cache_.hits, 0u);
  EXPECT_TRUE(same_bits(fresh_values(kv_, order, used_orders, scale), *gram));
}

class KnotGramCache : public KnotGramFixture, public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(5)); }
  void TearDown() override {
    // The entries point to the fixture's vector, which stop releases, so the cache has to go
    // first.
    vk_knot_gram_cache_release(&cache_);
    stop();
  }
  // A key of its own per index: the knots stay, the scale moves.
  static double key_scale(int index) { return 1.0 + 0.125 * index; }
  const VK_KNOT_GRAM_s* lookup(int index) {
    // Starts at null, so a failed lookup hands null to the caller. EXPECT is used because ASSERT
    // cannot return from a function with a result.
    const VK_KNOT_GRAM_s* gram = nullptr;
    EXPECT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, 3, VK_GRAM_ALL_ORDERS, key_scale(index), &gram),
              VK_STATUS_OK);
    return gram;
  }
  VK_KNOT_GRAM_CACHE_s cache_;
};

TEST_F(KnotGramCache, UnusedOrdersBeyondTheOrderShareTheEntry) {
  const VK_KNOT_GRAM_s* gram = nullptr;
  ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, 2, 1 << 2, 1.0, &gram), VK_STATUS_OK);
  // Bit 3 lies beyond order 2 and cannot select a value. The masks 4 and 12 therefore mean the
  // same and must not take two entries.
  ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, 2, 1 << 2 | 1 << 3, 1.0, &gram), VK_STATUS_OK);
  EXPECT_EQ(cache_.hits, 1u);
}

TEST_F(KnotGramCache, TheLeastRecentlyUsedEntryMakesRoom) {
  for (int index = 0; index < VK_GRAM_CACHE_SIZE; ++index) lookup(index);
  lookup(0);                    // now the most recent
  lookup(VK_GRAM_CACHE_SIZE);   // takes the place of key 1
  EXPECT_EQ(cache_.misses, static_cast<std::uint64_t>(VK_GRAM_CACHE_SIZE + 1));
  lookup(0);
  // The two hits are the second and third lookup of key 0. Had the cache evicted by age of
  // creation, key 0 would have made room and this lookup would have missed.
  EXPECT_EQ(cache_.hits, 2u);
  // Key 1 was the least recently used entry when the extra key came in, so it misses now and is
  // computed again.
  const VK_KNOT_GRAM_s* gram = lookup(1);
  EXPECT_EQ(cache_.misses, static_cast<std::uint64_t>(VK_GRAM_CACHE_SIZE + 2));
  ASSERT_NE(gram, nullptr);
  EXPECT_TRUE(same_bits(fresh_values(kv_, 3, VK_GRAM_ALL_ORDERS, key_scale(1)), *gram));
}

TEST_F(KnotGramCache, OnceGrownLookupsAndEvictionsAllocateNothing) {
  // Fills each entry once, so that its blocks have the size this vector needs. The later keys
  // differ only in scale and fit into the same blocks.
  for (int index = 0; index < VK_GRAM_CACHE_SIZE; ++index) lookup(index);
  // A failure on any allocation shows that none was made.
  vk_aligned_test_fail_allocation(1);
  // The first half of these lookups hits the entries just made; the second half misses and evicts
  // them one by one. With the misses of the filling loop that makes twice the cache size.
  for (int index = 0; index < 2 * VK_GRAM_CACHE_SIZE; ++index) ASSERT_NE(lookup(index), nullptr);
  EXPECT_EQ(vk_aligned_test_countdown(), 1);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(cache_.misses, static_cast<std::uint64_t>(2 * VK_GRAM_CACHE_SIZE));
}

TEST_F(KnotGramCache, AnEqualVectorElsewhereHitsAndTheGramIsBoundToIt) {
  VK_KNOT_VECTOR_s twin{};
  const std::vector<int> multiplicities = test_multiplicities(5);
  const std::uint8_t reserved[2] = {0, 0};
  ASSERT_EQ(vk_knot_vector_build(&twin, 5, n_, kDistinctCount, kDistinctKnots,
                                 multiplicities.data(), reserved),
            VK_STATUS_OK);
  // Caches the values under the fixture's own vector first; the lookup with the twin can then hit
  // only if the key compares the knots and not the address.
  lookup(0);
  const VK_KNOT_GRAM_s* gram = nullptr;
  ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, twin, 3, VK_GRAM_ALL_ORDERS, key_scale(0), &gram),
            VK_STATUS_OK);
  EXPECT_EQ(cache_.hits, 1u);
  // The hit must point the gram at the vector passed in, since the caller may release the vector
  // that first made the entry.
  EXPECT_EQ(gram->knots, &twin);
  vk_knot_vector_release(&twin);
}

TEST_F(KnotGramCache, AnEntryWhoseRecomputeFailsNoLongerAnswersForItsOldKey) {
  // As many knots as the test vector, so the victim's key block fits, but
  // twelve spans instead of six, so its span block must grow.
  VK_KNOT_VECTOR_s wide{};
  std::vector<double> distinct;
  std::vector<int> multiplicities;
  // The knots run from 0 to 2 in steps of 1/6. With six copies at each end and eleven single knots
  // inside there are 6 + 11 + 6 = 23, as many as the degree-5 test vector has.
  for (int k = 0; k <= 12; ++k) {
    distinct.push_back(k / 6.0);
    multiplicities.push_back(k == 0 || k == 12 ? 6 : 1);
  }
  const std::uint8_t reserved[2] = {0, 0};
  ASSERT_EQ(vk_knot_vector_build(&wide, 5, n_, 13, distinct.data(), multiplicities.data(), reserved),
            VK_STATUS_OK);
  ASSERT_EQ(wide.knot_total, kv_.knot_total);
  // Fills the cache from key 0 on, so that key 0 is the least recently used and becomes the victim
  // of the next miss.
  for (int index = 0; index < VK_GRAM_CACHE_SIZE; ++index) lookup(index);
  vk_aligned_test_fail_allocation(1);
  const VK_KNOT_GRAM_s* gram = nullptr;
  // The entry has already given up its old key when the larger span block is refused. Its old
  // values may be damaged by then, so it must not answer for any key.
  EXPECT_EQ(vk_knot_gram_cache_lookup(&cache_, wide, 3, VK_GRAM_ALL_ORDERS, key_scale(0), &gram),
            VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  // Key 0 has to be computed again. A hit here would mean that the failed entry still answered
  // under its former key.
  gram = lookup(0);
  EXPECT_EQ(cache_.hits, 0u);
  ASSERT_NE(gram, nullptr);
  EXPECT_TRUE(same_bits(fresh_values(kv_, 3, VK_GRAM_ALL_ORDERS, key_scale(0)), *gram));
  vk_knot_vector_release(&wide);
}

TEST_F(KnotGramCache, AFailedComputeLeavesNoEntryForItsKey) {
  // 1 the key's knots, 2 the span block, 3 the pair block.
  for (int countdown = 1; countdown <= 3; ++countdown) {
    SCOPED_TRACE(countdown);
    // Empties the cache for each round and resets its counters, so that the expected count of 2
    // misses holds every time: one for the failed lookup and one for the retry.
    vk_knot_gram_cache_release(&cache_);
    vk_aligned_test_fail_allocation(countdown);
    // Set to a valid address to prove that a failed lookup clears the out, so that a caller cannot
    // go on with an old gram.
    const VK_KNOT_GRAM_s* gram = &gram_;
    EXPECT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, 3, VK_GRAM_ALL_ORDERS, 1.0, &gram),
              VK_STATUS_NO_MEMORY);
    EXPECT_EQ(gram, nullptr);
    vk_aligned_test_fail_allocation(0);
    ASSERT_EQ(vk_knot_gram_cache_lookup(&cache_, kv_, 3, VK_GRAM_ALL_ORDERS, 1.0, &gram),
              VK_STATUS_OK);
    EXPECT_EQ(cache_.misses, 2u);
    EXPECT_TRUE(same_bits(fresh_values(kv_, 3, VK_GRAM_ALL_ORDERS, 1.0), *gram));
  }
}

// ---------------------------------------------------------------------------
// Basis integrals
// ---------------------------------------------------------------------------

struct IntervalCase {
  double a;
  double b;
};

// Whole domain, ends inside spans, ends on the double and the full knot,
// one span, and the domain's ends.
const IntervalCase kIntervals[] = {
    {0.0, 2.0},  {0.2, 1.7},  {0.5, 0.81}, {0.4, 0.45}, {0.13, 2.0}, {0.0, 0.5},
    {0.37, 0.5}, {0.05, 0.4}, {0.9, 1.1},  {1.5, 2.0},  {0.0, 0.07},
};

class KnotGramBasisIntegrals
    : public KnotGramFixture,
      public ::testing::TestWithParam<std::tuple<int, IntervalCase>> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(std::get<0>(GetParam())));
    // The values are computed here because the basis integrals answer NOT_INITIALIZED on a gram
    // that was only initialised.
    compute(3, 1.0);
  }
  void TearDown() override { stop(); }
};

void PrintTo(const IntervalCase& interval, std::ostream* out) {
  *out << "[" << interval.a << ", " << interval.b << "]";
}

// Test names such as Degree3_From0p2To1p7.
std::string decimal_name(double x) {
  std::ostringstream text;
  text << x;
  std::string name = text.str();
  // A test name may not contain a dot, so 0.2 becomes 0p2.
  std::replace(name.begin(), name.end(), '.', 'p');
  return name;
}

// Six degrees times eleven intervals make 66 tests, each with its degree and interval in the name.
INSTANTIATE_TEST_SUITE_P(
    DegreesAndIntervals, KnotGramBasisIntegrals,
    ::testing::Combine(::testing::Range(2, 8), ::testing::ValuesIn(kIntervals)),
    [](const ::testing::TestParamInfo<std::tuple<int, IntervalCase>>& param_info) {
      const IntervalCase interval = std::get<1>(param_info.param);
      return "Degree" + std::to_string(std::get<0>(param_info.param)) + "_From" +
             decimal_name(interval.a) + "To" + decimal_name(interval.b);
    });

TEST_P(KnotGramBasisIntegrals, MatchIndependentQuadratureAndSumToTheLength) {
  const IntervalCase interval = std::get<1>(GetParam());
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = 0;
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, interval.a, interval.b, &values, &indices, &count),
            VK_STATUS_OK);
  // N_i meets [a, b] on a set of positive length exactly when its support
  // (t_i, t_{i+p+1}) overlaps (a, b).
  std::vector<int> expected_indices;
  for (int i = 0; i < n_; ++i) {
    // Both comparisons are strict, so a function that only touches the interval in a knot is left
    // out. For p = 5 and [0.5, 0.81] the functions 9 to 14 remain, while N_8 ends at 0.5 and N_15
    // begins at 0.81.
    if (t_[i] < interval.b && interval.a < t_[i + p_ + 1]) expected_indices.push_back(i);
  }
  ASSERT_EQ(count, static_cast<int>(expected_indices.size()));
  double sum = 0.0;
  for (int e = 0; e < count; ++e) {
    const int i = indices[e];
    // The indices must come in ascending order without gaps or extras, not merely name the right
    // set.
    EXPECT_EQ(i, expected_indices[e]);
    const double expected = reference_integral(t_, interval.a, interval.b, [&](double x) {
      return reference_basis(t_, i, p_, 0, x);
    });
    EXPECT_NEAR(values[e], expected, 1e-12 * expected) << "function " << i;
    sum += values[e];
  }
  // The functions sum to 1 at each point of the domain, so their integrals add up to the length:
  // 1.5 for [0.2, 1.7].
  EXPECT_NEAR(sum, interval.b - interval.a, 1e-13 * (interval.b - interval.a));
}

TEST_P(KnotGramDegree, WholeDomainIntegralsAreTheClosedForm) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = 0;
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, kDomainMin, kDomainMax, &values, &indices, &count),
            VK_STATUS_OK);
  ASSERT_EQ(count, n_);
  for (int i = 0; i < n_; ++i) {
    EXPECT_EQ(indices[i], i);
    // On the whole domain no support is cut off, so the integral of a function is the width of its
    // support divided by p + 1.
    const double expected = (t_[i + p_ + 1] - t_[i]) / (p_ + 1);
    EXPECT_NEAR(values[i], expected, 1e-13 * expected) << "function " << i;
  }
}

TEST_P(KnotGramDegree, EmptyIntervalGivesNoEntries) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  // Inside a span, on the double knot, on the full knot and at both ends.
  for (double a : {0.6, 0.37, 0.5, kDomainMin, kDomainMax}) {
    const double* values = nullptr;
    const int* indices = nullptr;
    // Starts at -1, so that the expected 0 can only come from the call itself.
    int count = -1;
    ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, a, a, &values, &indices, &count), VK_STATUS_OK);
    EXPECT_EQ(count, 0) << "a = " << a;
  }
}

struct EndCase {
  double a;
  double b;
  int status;
  double length;  // b - a after snapping, when accepted
};

// An end 2e-12 outside the domain is refused and one 0.5e-12 outside is moved onto it, so the
// tolerance lies between the two. Reversed ends and NaN are refused as well, with the same status.
const EndCase kEnds[] = {
    {kDomainMin - 2e-12, 1.0, VK_STATUS_BAD_FORCE, 0.0},
    {0.3, kDomainMax + 2e-12, VK_STATUS_BAD_FORCE, 0.0},
    {kDomainMin - 0.5e-12, 1.0, VK_STATUS_OK, 1.0},
    {0.3, kDomainMax + 0.5e-12, VK_STATUS_OK, 1.7},
    {kDomainMin - 0.5e-12, kDomainMax + 0.5e-12, VK_STATUS_OK, 2.0},
    {-1.0, -0.5, VK_STATUS_BAD_FORCE, 0.0},
    {1.0, 0.5, VK_STATUS_BAD_FORCE, 0.0},
    {std::numeric_limits<double>::quiet_NaN(), 1.0, VK_STATUS_BAD_FORCE, 0.0},
    {0.2, std::numeric_limits<double>::quiet_NaN(), VK_STATUS_BAD_FORCE, 0.0},
};

TEST_P(KnotGramDegree, EndsSnapWithinTheToleranceAndFailBeyondIt) {
  ASSERT_NO_FATAL_FAILURE(compute(3, 1.0));
  for (const EndCase& end : kEnds) {
    const double* values = nullptr;
    const int* indices = nullptr;
    int count = -1;
    ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, end.a, end.b, &values, &indices, &count),
              end.status)
        << "[" << end.a << ", " << end.b << "]";
    if (end.status != VK_STATUS_OK) {
      EXPECT_EQ(count, 0);
      continue;
    }
    double sum = 0.0;
    for (int e = 0; e < count; ++e) sum += values[e];
    // The tolerance of 1e-13 is finer than the overhang of 0.5e-12, so a length that still
    // included the overhang would fail.
    EXPECT_NEAR(sum, end.length, 1e-13) << "[" << end.a << ", " << end.b << "]";
  }
}

TEST_F(KnotGramValues, BasisIntegralsNeedComputedValues) {
  ASSERT_NO_FATAL_FAILURE(start(3));
  vk_knot_gram_init(&gram_, &kv_, 3);
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = -1;
  EXPECT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count),
            VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------
// Allocation failure
// ---------------------------------------------------------------------------

// The n-th aligned allocation of an operation fails: 1 the span block, 2
// the pair block of vk_knot_gram_compute; 3 the basis-integral block.
struct FailureCase {
  const char* block;
  // Counted from the moment the seam is armed. The integrals row therefore uses 1 and not 3,
  // because the test arms it after the compute has made its two blocks.
  int countdown;
  bool in_integrals;
};

void PrintTo(const FailureCase& failure, std::ostream* out) { *out << failure.block; }

const FailureCase kFailures[] = {
    {"spans", 1, false},
    {"pairs", 2, false},
    {"integrals", 1, true},
};

class KnotGramAllocation : public KnotGramFixture,
                           public ::testing::TestWithParam<FailureCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start(4));
    // The rule of order p + 1 is cached now, so the seam hits the gram.
    ASSERT_EQ(vk_gauss_legendre_rule(p_ + 1, nullptr, nullptr), VK_STATUS_OK);
  }
  void TearDown() override { stop(); }
};

INSTANTIATE_TEST_SUITE_P(EachBlock, KnotGramAllocation, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& param_info) {
                           return std::string(param_info.param.block);
                         });

TEST_P(KnotGramAllocation, FailureAnswersNoMemoryLeaksNothingAndCanBeRetried) {
  const FailureCase failure = GetParam();
  const double* values = nullptr;
  const int* indices = nullptr;
  int count = -1;
  vk_knot_gram_init(&gram_, &kv_, 3);
  if (failure.in_integrals) {
    // The compute has to succeed before the seam is armed; otherwise the failure would strike the
    // span block and not the integrals.
    ASSERT_EQ(vk_knot_gram_compute(&gram_, 1.0), VK_STATUS_OK);
    vk_aligned_test_fail_allocation(failure.countdown);
    EXPECT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count),
              VK_STATUS_NO_MEMORY);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(gram_.integral_values, nullptr);
    EXPECT_GT(gram_.pair_count, 0);  // the Gram values survive
  } else {
    vk_aligned_test_fail_allocation(failure.countdown);
    EXPECT_EQ(vk_knot_gram_compute(&gram_, 1.0), VK_STATUS_NO_MEMORY);
    // A compute that fails at the second block must also give back the first, so both pointers are
    // null and the count is zero whichever of the two was refused.
    EXPECT_EQ(gram_.spans, nullptr);
    EXPECT_EQ(gram_.values, nullptr);
    EXPECT_EQ(gram_.pair_count, 0);
  }
  vk_aligned_test_fail_allocation(0);
  // The same gram is computed again without a new init, so a failure must leave it in a state that
  // a plain retry can use.
  ASSERT_EQ(vk_knot_gram_compute(&gram_, 1.0), VK_STATUS_OK);
  ASSERT_EQ(vk_knot_gram_basis_integrals(&gram_, 0.2, 1.0, &values, &indices, &count), VK_STATUS_OK);
  EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------------------
// Energy-weight relaxation
// ---------------------------------------------------------------------------

struct RelaxationCase {
  const char* name;
  int kind;
  // In the rows with 0 < w3 <= 0.951, advanced surfaces keep their weights at stages 1 and 2,
  // while stages 3 and 4 halve the third-order weight.
  int stage;
  // Above 0.951 either this flag or single_closed_loop brings in the mixed term on an advanced
  // surface. In the low band at stage 3 only this one does; a single loop merely halves e3.
  int quad_sided;
  int single_closed_loop;
  // w3 is passed in as e3. e1 has no expected counterpart because it must come back unchanged.
  double e1, e2, w3;                 // delivered by the surface
  double expected_e2, expected_e3, expected_e4;
  // The Gram order the function returns: 2 when the third-order weight is zero, so no third
  // derivatives are needed, otherwise 3.
  int order;
};

void PrintTo(const RelaxationCase& relaxation, std::ostream* out) { *out << relaxation.name; }

// With w3 = 0.98, e2 = 0.5 and a single loop, e2 becomes 0.19 * 0.5 = 0.095, e3 0.19 * 0.98 =
// 0.1862 and e4 0.729 * 0.98 = 0.71442. With e2 = 3e-4 the product 5.7e-5 falls below the floor
// and is raised to 1e-4. The rows at 0.999 and 0.951 show that each limit belongs to the band
// below it.
const RelaxationCase kRelaxations[] = {
    // w3 > 0.999
    {"PureThirdQuadSidedMovesWeightToMixedTerm", VK_KIND_VSURF_PLUS, 3, 1, 0,
     0.1, 0.0, 1.0, 1e-4, 0.019, 0.9, 3},
    {"PureThirdSingleLoopMovesWeightToMixedTerm", VK_KIND_VSURF_INIT_PARA, 1, 0, 1,
     0.1, 0.2, 1.0, 0.2, 0.019, 0.9, 3},
    {"PureThirdOpenPatchHalvesThirdOrder", VK_KIND_VSURF_PLUS, 3, 0, 0,
     0.1, 0.2, 1.0, 0.2, 0.5, 0.0, 3},
    // 0.951 < w3 <= 0.999
    {"PointNineNineNineFallsToMostlyThirdBand", VK_KIND_VSURF_PLUS, 3, 1, 0,
     0.1, 0.5, 0.999, 0.19 * 0.5, 0.19 * 0.999, 0.729 * 0.999, 3},
    {"MostlyThirdSingleLoopShiftsToMixedTerm", VK_KIND_VSURF_INIT_PARA, 1, 0, 1,
     0.1, 0.5, 0.98, 0.19 * 0.5, 0.19 * 0.98, 0.729 * 0.98, 3},
    {"MostlyThirdReducedSecondOrderIsRaisedToTheFloor", VK_KIND_VSURF_PLUS, 3, 1, 0,
     0.1, 3e-4, 0.98, 1e-4, 0.19 * 0.98, 0.729 * 0.98, 3},
    {"PointNineNineNineOpenPatchHalvesThirdOrder", VK_KIND_VSURF_PLUS, 3, 0, 0,
     0.1, 0.2, 0.999, 0.2, 0.5 * 0.999, 0.0, 3},
    // 0 < w3 <= 0.951
    {"PointNineFiveOneFallsToLowBandAndStageOneKeepsIt", VK_KIND_VSURF_PLUS, 1, 1, 0,
     0.1, 0.2, 0.951, 0.2, 0.951, 0.0, 3},
    {"LowBandStageOneKeepsWeights", VK_KIND_VSURF_PLUS, 1, 1, 1,
     0.1, 0.2, 0.5, 0.2, 0.5, 0.0, 3},
    {"LowBandStageTwoKeepsWeights", VK_KIND_VSURF_INIT_PARA, 2, 1, 0,
     0.1, 0.2, 0.5, 0.2, 0.5, 0.0, 3},
    {"LowBandStageThreeQuadSidedAddsMixedTerm", VK_KIND_VSURF_PLUS, 3, 1, 0,
     0.1, 0.2, 0.5, 0.2, 0.25, 0.05, 3},
    {"PointNineFiveOneStageThreeQuadSided", VK_KIND_VSURF_PLUS, 3, 1, 0,
     0.1, 0.2, 0.951, 0.2, 0.5 * 0.951, 0.1 * 0.951, 3},
    {"LowBandStageThreeSingleLoopOnlyHalvesThirdOrder", VK_KIND_VSURF_PLUS, 3, 0, 1,
     0.1, 0.2, 0.5, 0.2, 0.25, 0.0, 3},
    {"LowBandLaterStageOpenPatchHalvesThirdOrder", VK_KIND_VSURF_INIT_PARA, 4, 0, 0,
     0.1, 0.2, 0.5, 0.2, 0.25, 0.0, 3},
    // plain surfaces
    {"PlainSurfaceKeepsWeights", VK_KIND_VSURF, 0, 0, 0, 0.0, 0.7, 0.3, 0.7, 0.3, 0.0, 3},
    {"PlainSurfaceIgnoresPureThirdOnClosedPatch", VK_KIND_VSURF, 3, 1, 1,
     0.1, 0.0, 1.0, 1e-4, 1.0, 0.0, 3},
    // w3 = 0
    {"ZeroThirdOrderOnPlainSurfaceNeedsOrderTwo", VK_KIND_VSURF, 0, 0, 0,
     0.3, 0.7, 0.0, 0.7, 0.0, 0.0, 2},
    {"ZeroThirdOrderOnAdvancedSurfaceNeedsOrderTwo", VK_KIND_VSURF_PLUS, 3, 1, 1,
     0.3, 0.7, 0.0, 0.7, 0.0, 0.0, 2},
    {"FirstOrderOnlyRaisesSecondOrderToTheFloor", VK_KIND_VSURF_INIT_PARA, 3, 1, 0,
     1.0, 0.0, 0.0, 1e-4, 0.0, 0.0, 2},
};

class EnergyWeightRelaxation : public ::testing::TestWithParam<RelaxationCase> {};

INSTANTIATE_TEST_SUITE_P(Table, EnergyWeightRelaxation, ::testing::ValuesIn(kRelaxations),
                         [](const ::testing::TestParamInfo<RelaxationCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_P(EnergyWeightRelaxation, GivesTheTermsAndGramOrderOfItsRow) {
  const RelaxationCase c = GetParam();
  VK_RELAXATION_CONTEXT_s context;
  context.kind = c.kind;
  context.stage = c.stage;
  context.quad_sided = c.quad_sided;
  context.single_closed_loop = c.single_closed_loop;
  VK_ENERGY_TERMS_s weights;
  // A value no row expects to change: the relaxation redistributes the terms but must leave the
  // common factor alone.
  weights.factor = 2.5;
  weights.e1 = c.e1;
  weights.e2 = c.e2;
  weights.e3 = c.w3;
  weights.e4 = 0.0;
  // The weights are changed in place and the return value is the order to compute, so this call
  // has to come before the checks below.
  EXPECT_EQ(vk_relax_energy_weights(context, &weights), c.order);
  EXPECT_EQ(weights.factor, 2.5);
  EXPECT_EQ(weights.e1, c.e1);
  EXPECT_DOUBLE_EQ(weights.e2, c.expected_e2);
  EXPECT_DOUBLE_EQ(weights.e3, c.expected_e3);
  EXPECT_DOUBLE_EQ(weights.e4, c.expected_e4);
}

// Weights that no row accepts: kept as delivered, with the order-3 values
// that a nonzero e3 needs, and no crash on NaN.
struct UnmatchedCase {
  int kind;
  int stage;
  double w3;
};

void PrintTo(const UnmatchedCase& unmatched, std::ostream* out) {
  *out << "kind " << unmatched.kind << ", stage " << unmatched.stage << ", w3 " << unmatched.w3;
}

std::string unmatched_name(const ::testing::TestParamInfo<UnmatchedCase>& param_info) {
  const UnmatchedCase& c = param_info.param;
  const char* surface = c.kind == VK_KIND_VSURF ? "OnPlainSurface" : "OnAdvancedSurface";
  // The name uses only the sign or NaN state of w3 and the kind of surface, which tells the
  // present rows apart. A second negative row on an advanced surface would need more in its name.
  return std::string(std::isnan(c.w3) ? "NaN" : "Negative") + surface;
}

class EnergyWeightUnmatched : public ::testing::TestWithParam<UnmatchedCase> {};

INSTANTIATE_TEST_SUITE_P(
    OutsideEveryRow, EnergyWeightUnmatched,
    ::testing::Values(UnmatchedCase{VK_KIND_VSURF_PLUS, 3, std::numeric_limits<double>::quiet_NaN()},
                      UnmatchedCase{VK_KIND_VSURF, 3, std::numeric_limits<double>::quiet_NaN()},
                      UnmatchedCase{VK_KIND_VSURF_PLUS, 3, -0.5}),
    unmatched_name);

TEST_P(EnergyWeightUnmatched, KeepTheWeightsAndNeedOrderThree) {
  const UnmatchedCase c = GetParam();
  VK_RELAXATION_CONTEXT_s context;
  context.kind = c.kind;
  context.stage = c.stage;
  // Both flags are set, so that a row wrongly matching would change the weights and be noticed.
  context.quad_sided = 1;
  context.single_closed_loop = 1;
  VK_ENERGY_TERMS_s weights;
  weights.e1 = 0.1;
  weights.e2 = 0.2;
  weights.e3 = c.w3;
  // NaN fails every ordered comparison and -0.5 lies below all bands, so no row applies. Both
  // still differ from zero, and a nonzero e3 needs the third-order values.
  EXPECT_EQ(vk_relax_energy_weights(context, &weights), 3);
  EXPECT_EQ(weights.e2, 0.2);
  EXPECT_EQ(weights.e4, 0.0);
  // NaN is not equal to itself, so an equality check would fail even when the weight was kept.
  if (std::isnan(c.w3)) {
    EXPECT_TRUE(std::isnan(weights.e3));
  } else {
    EXPECT_EQ(weights.e3, c.w3);
  }
}

}  // namespace
