// Knot vectors: span search and snapping, basis values and derivatives
// against the Bernstein closed forms and the textbook recursion, the range
// and insertion edits, the record check, and the basis tables' life.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "base/aligned_storage.h"
#include "base/scratch_registry.h"
#include "bspline/knot_vector.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Frees its vector at the end of a test.
struct KnotVectorHolder {
  VK_KNOT_VECTOR_s kv;
  KnotVectorHolder() = default;
  KnotVectorHolder(const KnotVectorHolder&) = delete;
  KnotVectorHolder& operator=(const KnotVectorHolder&) = delete;
  ~KnotVectorHolder() { vk_knot_vector_release(&kv); }
};

// Builds with the count the multiplicities imply.
void build(VK_KNOT_VECTOR_s* kv, int degree, const std::vector<double>& knots,
           const std::vector<int>& multiplicities) {
  int sum = 0;
  for (int m : multiplicities) sum += m;
  const std::uint8_t reserved[2] = {0, 0};
  ASSERT_EQ(vk_knot_vector_build(kv, degree, sum - degree - 1, static_cast<int>(knots.size()),
                                 knots.data(), multiplicities.data(), reserved),
            0);
}

// The degree-5 layout of the adaptive solution: 0, 0.25, 0.5, 0.75, 1.
void build_quintic(VK_KNOT_VECTOR_s* kv) {
  build(kv, 5, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6});
}

std::vector<double> distinct_of(const VK_KNOT_VECTOR_s& kv) {
  return {kv.distinct_knots, kv.distinct_knots + kv.distinct_count};
}
std::vector<int> multiplicities_of(const VK_KNOT_VECTOR_s& kv) {
  return {kv.multiplicities, kv.multiplicities + kv.distinct_count};
}
std::vector<double> expanded_of(const VK_KNOT_VECTOR_s& kv) {
  return {kv.knots, kv.knots + kv.knot_total};
}

std::vector<double> expand(const std::vector<double>& knots, const std::vector<int>& mult) {
  std::vector<double> out;
  for (std::size_t i = 0; i < knots.size(); ++i) out.insert(out.end(), mult[i], knots[i]);
  return out;
}

double binomial(int n, int k) {
  if (k < 0 || k > n) return 0.0;
  double b = 1.0;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

// k-th derivative of the Bernstein polynomial C(p, r) t^r (1 - t)^(p - r),
// from its expansion in monomials: sum over j of C(p, r) C(p - r, j) (-1)^j
// t^(r + j), each monomial differentiated exactly.
double bernstein_derivative(int p, int r, int k, double t) {
  double sum = 0.0;
  for (int j = 0; j <= p - r; ++j) {
    const int power = r + j;
    if (power < k) continue;
    double falling = 1.0;
    for (int i = 0; i < k; ++i) falling *= power - i;
    sum += binomial(p, r) * binomial(p - r, j) * (j % 2 == 0 ? 1.0 : -1.0) * falling *
           std::pow(t, power - k);
  }
  return sum;
}

// The textbook definition: N(i, 0) is the indicator of [U_i, U_i+1), and
// derivatives by N'(i, p) = p N(i, p-1) / (U_i+p - U_i) - p N(i+1, p-1) /
// (U_i+p+1 - U_i+1), with 0/0 = 0.  Interior, off-knot t only.
double reference_basis(const std::vector<double>& U, int i, int p, int k, double t) {
  if (k > p) return 0.0;
  if (p == 0) return U[i] <= t && t < U[i + 1] ? 1.0 : 0.0;
  const double left = U[i + p] - U[i];
  const double right = U[i + p + 1] - U[i + 1];
  if (k == 0) {
    double value = 0.0;
    if (left > 0) value += (t - U[i]) / left * reference_basis(U, i, p - 1, 0, t);
    if (right > 0) value += (U[i + p + 1] - t) / right * reference_basis(U, i + 1, p - 1, 0, t);
    return value;
  }
  double value = 0.0;
  if (left > 0) value += p / left * reference_basis(U, i, p - 1, k - 1, t);
  if (right > 0) value -= p / right * reference_basis(U, i + 1, p - 1, k - 1, t);
  return value;
}

// Curve value sum N_j(t) c_j through the code under test.
double evaluate(const VK_KNOT_VECTOR_s& kv, const std::vector<double>& coefficients, double t) {
  std::vector<double> basis(kv.degree + 1);
  const int span = vk_knot_find_span(kv, &t);
  EXPECT_NE(span, 0) << t;
  vk_knot_basis(kv, span, t, basis.data());
  double sum = 0.0;
  for (int j = 0; j <= kv.degree; ++j) sum += basis[j] * coefficients[span - kv.degree + j];
  return sum;
}

// Dense Gaussian elimination with partial pivoting: a is n x n row-major,
// b is overwritten with the solution.
void solve_dense(int n, std::vector<double> a, std::vector<double>* b) {
  for (int col = 0; col < n; ++col) {
    int pivot = col;
    for (int row = col + 1; row < n; ++row)
      if (std::fabs(a[row * n + col]) > std::fabs(a[pivot * n + col])) pivot = row;
    ASSERT_GT(std::fabs(a[pivot * n + col]), 1e-12) << "singular collocation";
    for (int j = 0; j < n; ++j) std::swap(a[col * n + j], a[pivot * n + j]);
    std::swap((*b)[col], (*b)[pivot]);
    for (int row = col + 1; row < n; ++row) {
      const double f = a[row * n + col] / a[col * n + col];
      for (int j = col; j < n; ++j) a[row * n + j] -= f * a[col * n + j];
      (*b)[row] -= f * (*b)[col];
    }
  }
  for (int row = n - 1; row >= 0; --row) {
    double sum = (*b)[row];
    for (int j = row + 1; j < n; ++j) sum -= a[row * n + j] * (*b)[j];
    (*b)[row] = sum / a[row * n + row];
  }
}

TEST(KnotVector, BuildCopiesAndExpands) {
  KnotVectorHolder h;
  const double knots[] = {0, 1, 2.5, 4};
  const int mult[] = {4, 1, 2, 4};
  const std::uint8_t reserved[2] = {7, 9};
  ASSERT_EQ(vk_knot_vector_build(&h.kv, 3, 7, 4, knots, mult, reserved), 0);
  EXPECT_EQ(h.kv.degree, 3);
  EXPECT_EQ(h.kv.count, 7);
  EXPECT_EQ(h.kv.knot_total, 11);
  EXPECT_EQ(h.kv.distinct_count, 4);
  EXPECT_EQ(expanded_of(h.kv), expand({0, 1, 2.5, 4}, {4, 1, 2, 4}));
  EXPECT_EQ(h.kv.reserved[0], 7);
  EXPECT_EQ(h.kv.reserved[1], 9);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.kv.distinct_knots) % 16, 0u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(h.kv.row_offsets[k], 4 * k);
  EXPECT_EQ(vk_knot_domain_min(h.kv), 0.0);
  EXPECT_EQ(vk_knot_domain_max(h.kv), 4.0);
}

TEST(KnotVector, NullMultiplicitiesGiveTheQuinticLayout) {
  KnotVectorHolder h;
  const double knots[] = {0, 0.5, 1.5, 2};
  ASSERT_EQ(vk_knot_vector_build(&h.kv, 5, 12, 4, knots, nullptr, nullptr), 0);
  EXPECT_EQ(multiplicities_of(h.kv), (std::vector<int>{6, 3, 3, 6}));
  EXPECT_EQ(expanded_of(h.kv), expand({0, 0.5, 1.5, 2}, {6, 3, 3, 6}));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.kv.row_offsets[k], 6 * k);
}

TEST(KnotVector, BuildNeverOverrunsItsExpandedSequence) {
  // A multiplicity sum that disagrees with the count, and a negative one:
  // the sequence stays count + degree + 1 long (sanitizer build).
  KnotVectorHolder h;
  const double knots[] = {0, 0.5, 1};
  const int mult[] = {4, -1, 3};
  ASSERT_EQ(vk_knot_vector_build(&h.kv, 2, 3, 3, knots, mult, nullptr), 0);
  EXPECT_EQ(expanded_of(h.kv), (std::vector<double>{0, 0, 0, 0, 1, 1}));
  const int long_sum[] = {9, 9, 9};
  ASSERT_EQ(vk_knot_vector_build(&h.kv, 2, 3, 3, knots, long_sum, nullptr), 0);
  EXPECT_EQ(expanded_of(h.kv), (std::vector<double>(6, 0.0)));
}

TEST(KnotVector, SpanSearchFindsTheSpanAParameterStarts) {
  KnotVectorHolder h;
  // 0 0 0 0 1 2 2 3 4 4 4 4: degree 3, n = 8, domain [0, 4].
  build(&h.kv, 3, {0, 1, 2, 3, 4}, {4, 1, 2, 1, 4});
  struct Case {
    double t;
    int span;
    double written;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {0.0, 3, 0.0},      {0.5, 3, 0.5},  {1.0, 4, 1.0},   // an interior knot starts its span
      {2.0, 6, 2.0},      {2.5, 6, 2.5},  {3.0, 7, 3.0},
      {4.0, 7, 4.0},                                       // the end: span n - 1
      {4.0 + 0.5e-12, 7, 4.0},                             // snapped onto the end
      {-0.5e-12, 3, 0.0},                                  // snapped onto the start
      {4.0 + 2e-12, 0, 4.0 + 2e-12},                       // outside
      {-2e-12, 0, -2e-12},   {100.0, 0, 100.0},
  };
  for (const Case& c : cases) {
    double t = c.t;
    EXPECT_EQ(vk_knot_find_span(h.kv, &t), c.span) << c.t;
    EXPECT_EQ(t, c.written) << c.t;
  }
  double t = nan;
  EXPECT_EQ(vk_knot_find_span(h.kv, &t), 0);
}

// The search remembers the last span of recent knot arrays.  Whatever it
// remembers, every answer must be the one span that holds t, also for
// knots edited in place and for several vectors searched in turn.
TEST(KnotVector, SpanSearchAnswersFromTheKnotsAsTheyAreNow) {
  KnotVectorHolder a, b, c;
  build(&a.kv, 5, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6});
  build(&b.kv, 3, {0, 0.1, 0.2, 0.9, 1}, {4, 1, 2, 1, 4});
  build(&c.kv, 2, {-1, 0, 1}, {3, 2, 3});
  const auto holding_span = [](const VK_KNOT_VECTOR_s& kv, double t) {
    for (int s = kv.degree; s < kv.count; ++s)
      if (kv.knots[s] <= t && t < kv.knots[s + 1]) return s;
    return -1;
  };
  const auto check = [&](const VK_KNOT_VECTOR_s& kv, double f) {
    const double lo = kv.knots[kv.degree];
    const double hi = kv.knots[kv.count];
    double t = lo + f * (hi - lo);
    if (!(t < hi)) return;
    EXPECT_EQ(vk_knot_find_span(kv, &t), holding_span(kv, t)) << "t " << t;
  };
  for (int round = 0; round < 3; ++round)
    for (double f : {0.05, 0.3, 0.3, 0.6, 0.95, 0.1, 0.5, 0.5})
      for (const VK_KNOT_VECTOR_s* kv : {&a.kv, &b.kv, &c.kv, &a.kv}) check(*kv, f);
  // Sweeps forward and back in steps of a fraction of a span, of a few
  // spans and of many, across the empty spans of triple knots: stepping on
  // from the remembered span and halving must give the same span.
  KnotVectorHolder d;
  std::vector<double> knots;
  std::vector<int> multiplicities;
  for (int k = 0; k <= 20; ++k) {
    knots.push_back(k / 20.0);
    multiplicities.push_back(k == 0 || k == 20 ? 6 : 3);
  }
  build(&d.kv, 5, knots, multiplicities);
  for (const int stride : {1, 3, 17, 90}) {
    for (int k = 0; k < 200; k += stride) check(d.kv, k / 200.0);
    for (int k = 199; k >= 0; k -= stride) check(d.kv, k / 200.0);
  }
  // Move a's interior knots in place: the remembered span must not answer.
  double t = 0.3;
  ASSERT_EQ(vk_knot_find_span(a.kv, &t), holding_span(a.kv, 0.3));
  for (int i = 0; i < a.kv.knot_total; ++i)
    if (a.kv.knots[i] == 0.25) a.kv.knots[i] = 0.35;
  for (double f : {0.3, 0.34, 0.36, 0.3}) check(a.kv, f);
}

TEST(KnotVector, EndOfAnUnclampedDomainUsesTheLastNonEmptySpan) {
  KnotVectorHolder h;
  // 0 1 2 3 3 4 5, degree 2, n = 4: the domain [2, 3] ends at knots[4] = 3
  // with knots[3] = 3 as well, so span 3 is empty and 2 is the last real one.
  build(&h.kv, 2, {0, 1, 2, 3, 4, 5}, {1, 1, 1, 2, 1, 1});
  const std::vector<double> U = expand({0, 1, 2, 3, 4, 5}, {1, 1, 1, 2, 1, 1});
  struct Case {
    double t;
    int span;
  };
  const Case cases[] = {{3.0, 2}, {2.5, 2}, {2.0, 2}, {1.99, 0}, {3.01, 0}};
  for (const Case& c : cases) {
    double t = c.t;
    EXPECT_EQ(vk_knot_find_span(h.kv, &t), c.span) << c.t;
  }
  // At the end the values are the limits from inside the last span.
  double values[3];
  vk_knot_basis(h.kv, 2, 3.0, values);
  for (int r = 0; r < 3; ++r)
    EXPECT_NEAR(values[r], reference_basis(U, r, 2, 0, 3.0 - 1e-10), 1e-9) << r;
}

// On the single span {0, 1} with multiplicities p + 1 the basis functions
// are the Bernstein polynomials; values and derivatives up to order 3 must
// match their closed forms.  Derivative entries cross zero, so the error is
// measured against the largest magnitude in the row.
TEST(KnotBasis, SingleSpanMatchesBernsteinClosedForms) {
  const double params[] = {0.0, 0.1, 0.25, 1.0 / 3.0, 0.5, 0.7, 0.9, 1.0};
  for (int p = 2; p <= 7; ++p) {
    KnotVectorHolder h;
    build(&h.kv, p, {0, 1}, {p + 1, p + 1});
    const int order = 3;
    std::vector<double> table((order + 1) * (p + 1), -7.0);
    std::vector<double> values(p + 1);
    for (double t0 : params) {
      double t = t0;
      const int span = vk_knot_find_span(h.kv, &t);
      ASSERT_EQ(span, p);
      vk_knot_basis_derivatives(h.kv, span, t, order, table.data());
      vk_knot_basis(h.kv, span, t, values.data());
      for (int k = 0; k <= order; ++k) {
        double scale = 1.0;
        for (int r = 0; r <= p; ++r)
          scale = std::max(scale, std::fabs(bernstein_derivative(p, r, k, t)));
        for (int r = 0; r <= p; ++r) {
          const double expected = bernstein_derivative(p, r, k, t);
          EXPECT_NEAR(table[k * (p + 1) + r], expected, 1e-12 * scale)
              << "p " << p << " order " << k << " r " << r << " t " << t;
        }
      }
      for (int r = 0; r <= p; ++r)
        EXPECT_NEAR(values[r], bernstein_derivative(p, r, 0, t), 1e-12) << p << " " << t;
    }
  }
}

TEST(KnotBasis, RowsAboveTheDegreeAreZero) {
  KnotVectorHolder h;
  build(&h.kv, 2, {0, 1}, {3, 3});
  std::vector<double> table(5 * 3, -7.0);
  vk_knot_basis_derivatives(h.kv, 2, 0.3, 4, table.data());
  for (int k = 3; k <= 4; ++k)
    for (int r = 0; r < 3; ++r) EXPECT_EQ(table[k * 3 + r], 0.0) << k << " " << r;
  EXPECT_NEAR(table[2 * 3 + 0], 2.0, 1e-12);  // (1 - t)^2 '' = 2
}

// Repeated interior knots and uneven spacing against the recursive
// definition, at off-knot parameters of every span.
TEST(KnotBasis, MultiSpanMatchesTheRecursiveDefinition) {
  struct Case {
    int degree;
    std::vector<double> knots;
    std::vector<int> mult;
  };
  const Case cases[] = {
      {3, {0, 1, 2, 3, 4}, {4, 1, 2, 1, 4}},
      {5, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}},
      {2, {-1, 0.3, 0.31, 2}, {3, 1, 2, 3}},
      {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},  // unclamped
  };
  for (const Case& c : cases) {
    KnotVectorHolder h;
    build(&h.kv, c.degree, c.knots, c.mult);
    const std::vector<double> U = expand(c.knots, c.mult);
    const int p = c.degree;
    const int order = 3;
    std::vector<double> table((order + 1) * (p + 1));
    std::vector<double> values(p + 1);
    const double lo = vk_knot_domain_min(h.kv);
    const double hi = vk_knot_domain_max(h.kv);
    for (int s = 1; s < 40; ++s) {
      double t = lo + (hi - lo) * (s + 0.123) / 40.0;
      const int span = vk_knot_find_span(h.kv, &t);
      ASSERT_GE(span, p);
      vk_knot_basis(h.kv, span, t, values.data());
      vk_knot_basis_derivatives(h.kv, span, t, order, table.data());
      double sum = 0.0;
      for (int r = 0; r <= p; ++r) {
        sum += values[r];
        EXPECT_NEAR(values[r], reference_basis(U, span - p + r, p, 0, t), 1e-13);
      }
      EXPECT_NEAR(sum, 1.0, 1e-13);  // partition of unity
      // Short spans make high derivatives large; errors are measured
      // against the largest magnitude in the row.
      for (int k = 0; k <= order; ++k) {
        std::vector<double> expected(p + 1);
        double scale = 1.0;
        for (int r = 0; r <= p; ++r) {
          expected[r] = reference_basis(U, span - p + r, p, k, t);
          scale = std::max(scale, std::fabs(expected[r]));
        }
        for (int r = 0; r <= p; ++r)
          EXPECT_NEAR(table[k * (p + 1) + r], expected[r], 1e-11 * scale)
              << "degree " << p << " t " << t << " r " << r << " order " << k;
      }
    }
  }
}

// Degrees 3 and 5 run unrolled on the stack; they must give the shared
// tables' values to the bit, on every span of awkward layouts (repeated
// interior knots, spans a million times shorter than their neighbours) and
// at every order, the rows above the degree included.
TEST(KnotBasis, UnrolledDegreesEqualTheGeneralPathBitForBit) {
  struct Layout {
    int degree;
    std::vector<double> knots;
    std::vector<int> multiplicities;
  };
  const std::vector<Layout> layouts = {
      {3, {0, 1}, {4, 4}},
      {3, {-2, -0.5, 0.25, 0.25 + 1e-7, 3}, {4, 1, 2, 1, 4}},
      {3, {0, 0.5, 1}, {4, 3, 4}},
      {5, {0, 1}, {6, 6}},
      {5, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}},
      {5, {-1, 0.1, 0.1 + 1e-6, 0.7, 2}, {6, 1, 5, 2, 6}},
  };
  for (const Layout& layout : layouts) {
    KnotVectorHolder h;
    build(&h.kv, layout.degree, layout.knots, layout.multiplicities);
    const int p = layout.degree;
    for (int span = p; span < h.kv.count; ++span) {
      const double a = h.kv.knots[span];
      const double b = h.kv.knots[span + 1];
      if (!(a < b)) continue;
      for (double f : {0.0, 1e-9, 0.3, 0.5, 0.9, 1.0}) {
        const double t = a + f * (b - a);
        std::vector<double> fast(p + 1, 7.0), general(p + 1, 7.0);
        vk_knot_basis(h.kv, span, t, fast.data());
        vk_knot_basis_general(h.kv, span, t, general.data());
        EXPECT_EQ(std::memcmp(fast.data(), general.data(), sizeof(double) * (p + 1)), 0)
            << "degree " << p << " span " << span << " t " << t;
        for (int order = 0; order <= p + 1; ++order) {
          const std::size_t size = static_cast<std::size_t>(order + 1) * (p + 1);
          std::vector<double> fast_table(size, 7.0), general_table(size, 7.0);
          vk_knot_basis_derivatives(h.kv, span, t, order, fast_table.data());
          vk_knot_basis_derivatives_general(h.kv, span, t, order, general_table.data());
          EXPECT_EQ(std::memcmp(fast_table.data(), general_table.data(), sizeof(double) * size), 0)
              << "degree " << p << " span " << span << " t " << t << " order " << order;
        }
      }
    }
  }
}

// The unrolled degrees keep the reciprocal knot differences of recent
// spans.  A knot vector edited in place (same storage, other values), or
// several vectors taken in turn, must never get another span's values.
TEST(KnotBasis, UnrolledDegreesNeverReuseReciprocalsOfOtherKnots) {
  for (const int p : {3, 5}) {
    KnotVectorHolder a, b;
    build(&a.kv, p, {0, 0.4, 1}, {p + 1, 1, p + 1});
    build(&b.kv, p, {0, 0.4, 1}, {p + 1, 1, p + 1});
    const std::size_t size = 3 * static_cast<std::size_t>(p + 1);
    const auto same_as_general = [&](const VK_KNOT_VECTOR_s& kv, int span, double t) {
      std::vector<double> fast(size), general(size), basis(p + 1), basis_general(p + 1);
      vk_knot_basis_derivatives(kv, span, t, 2, fast.data());
      vk_knot_basis_derivatives_general(kv, span, t, 2, general.data());
      vk_knot_basis(kv, span, t, basis.data());
      vk_knot_basis_general(kv, span, t, basis_general.data());
      return std::memcmp(fast.data(), general.data(), sizeof(double) * size) == 0 &&
             std::memcmp(basis.data(), basis_general.data(), sizeof(double) * (p + 1)) == 0;
    };
    EXPECT_TRUE(same_as_general(a.kv, p, 0.2));
    // Move the interior knot of a in place: same pointer, same span.
    for (int i = 0; i < a.kv.knot_total; ++i)
      if (a.kv.knots[i] == 0.4) a.kv.knots[i] = 0.3;
    EXPECT_TRUE(same_as_general(a.kv, p, 0.2)) << "degree " << p;
    // b still has 0.4; taken in turn with a, neither gets the other's.
    for (int round = 0; round < 3; ++round) {
      EXPECT_TRUE(same_as_general(b.kv, p, 0.2)) << "degree " << p;
      EXPECT_TRUE(same_as_general(a.kv, p, 0.2)) << "degree " << p;
      EXPECT_TRUE(same_as_general(a.kv, p + 1, 0.7)) << "degree " << p;
    }
  }
}

// More vectors and spans in turn than the kept reciprocals hold: every
// evaluation still gets its own knots' values, whichever entry it lands in.
TEST(KnotBasis, MoreVectorsInTurnThanKeptReciprocalsStayExact) {
  for (const int p : {3, 5}) {
    std::vector<KnotVectorHolder> vectors(40);
    for (std::size_t v = 0; v < vectors.size(); ++v)
      build(&vectors[v].kv, p, {0, 0.2 + 0.015 * static_cast<double>(v), 0.9, 1},
            {p + 1, 1, 1, p + 1});
    const std::size_t size = 3 * static_cast<std::size_t>(p + 1);
    std::vector<double> fast(size), general(size);
    for (int round = 0; round < 3; ++round) {
      for (std::size_t v = 0; v < vectors.size(); ++v) {
        const VK_KNOT_VECTOR_s& kv = vectors[v].kv;
        for (int span = p; span < kv.count; ++span) {
          const double t = 0.5 * (kv.knots[span] + kv.knots[span + 1]);
          vk_knot_basis_derivatives(kv, span, t, 2, fast.data());
          vk_knot_basis_derivatives_general(kv, span, t, 2, general.data());
          EXPECT_EQ(std::memcmp(fast.data(), general.data(), sizeof(double) * size), 0)
              << "degree " << p << " vector " << v << " span " << span;
        }
      }
    }
  }
}

// Every knot of a span's window, its first and its last included, keys the
// kept reciprocals: moving any one of them in place, even by one ulp, must
// reach the values.
TEST(KnotBasis, EveryKnotOfTheWindowKeysTheKeptReciprocals) {
  for (const int p : {3, 5}) {
    // Simple interior knots, so that every knot of a middle span's window
    // can move a little without leaving the ascending order.
    std::vector<double> knots = {0.0};
    std::vector<int> multiplicities = {p + 1};
    for (int k = 1; k <= 2 * p + 2; ++k) {
      knots.push_back(static_cast<double>(k) / (2 * p + 3));
      multiplicities.push_back(1);
    }
    knots.push_back(1.0);
    multiplicities.push_back(p + 1);
    KnotVectorHolder h;
    build(&h.kv, p, knots, multiplicities);
    const int span = h.kv.count / 2;
    const double t = 0.5 * (h.kv.knots[span] + h.kv.knots[span + 1]);
    const std::size_t size = 3 * static_cast<std::size_t>(p + 1);
    for (int offset = 1 - p; offset <= p; ++offset) {
      std::vector<double> fast(size), general(size);
      vk_knot_basis_derivatives(h.kv, span, t, 2, fast.data());  // keeps the window
      double& knot = h.kv.knots[span + offset];
      const double kept = knot;
      knot = std::nextafter(knot, offset <= 0 ? -1.0 : 2.0);
      vk_knot_basis_derivatives(h.kv, span, t, 2, fast.data());
      vk_knot_basis_derivatives_general(h.kv, span, t, 2, general.data());
      EXPECT_EQ(std::memcmp(fast.data(), general.data(), sizeof(double) * size), 0)
          << "degree " << p << ", knot " << offset << " from the span";
      knot = kept;
    }
  }
}

// A rebuild may be handed the vector's own arrays (a record read back from
// it): in place or into a new block, it must read them before they go.
TEST(KnotVector, RebuildFromItsOwnArraysKeepsTheKnots) {
  KnotVectorHolder h;
  const std::uint8_t reserved[2] = {0, 0};
  ASSERT_EQ(vk_knot_vector_rebuild(&h.kv, 3, 6, 4, std::vector<double>{0, 0.3, 0.6, 1}.data(),
                                   std::vector<int>{4, 1, 1, 4}.data(), reserved),
            0);
  const std::vector<double> before(h.kv.knots, h.kv.knots + h.kv.knot_total);
  ASSERT_EQ(vk_knot_vector_rebuild(&h.kv, 3, h.kv.count, h.kv.distinct_count,
                                   h.kv.distinct_knots, h.kv.multiplicities, reserved),
            0);
  EXPECT_EQ(std::vector<double>(h.kv.knots, h.kv.knots + h.kv.knot_total), before);
  // Fewer distinct knots read from the same arrays, then a vector too large
  // for the room: a new block, filled before the old one is freed.
  const int line[2] = {2, 2};
  ASSERT_EQ(vk_knot_vector_rebuild(&h.kv, 1, 2, 2, h.kv.distinct_knots, line, reserved), 0);
  EXPECT_EQ(std::vector<double>(h.kv.knots, h.kv.knots + h.kv.knot_total),
            (std::vector<double>{0.0, 0.0, 0.3, 0.3}));
  std::vector<double> many;
  std::vector<int> simple(41, 1);
  simple.front() = simple.back() = 4;
  for (int i = 0; i <= 40; ++i) many.push_back(i / 40.0);
  ASSERT_EQ(vk_knot_vector_rebuild(&h.kv, 3, 43, 41, many.data(), simple.data(), reserved), 0);
  EXPECT_EQ(h.kv.knots[h.kv.knot_total - 1], 1.0);
  EXPECT_EQ(h.kv.knots[4], 1.0 / 40.0);
}

TEST(KnotRestrict, CutsTheQuinticLayoutToTheNewRange) {
  struct Case {
    double a, b;
    std::vector<double> knots;
    std::vector<int> mult;
  };
  const Case cases[] = {
      {0.2, 0.8, {0.2, 0.25, 0.5, 0.75, 0.8}, {6, 3, 3, 3, 6}},
      {0.2, 0.76, {0.2, 0.25, 0.5, 0.76}, {6, 3, 3, 6}},    // 0.75 moves onto 0.76
      {0.24, 1.0, {0.24, 0.5, 0.75, 1.0}, {6, 3, 3, 6}},    // 0.25 moves onto 0.24
      {-0.5, 1.5, {-0.5, 0.25, 0.5, 0.75, 1.5}, {6, 3, 3, 3, 6}},  // both ends widen
      {0.51, 0.52, {0.51, 0.52}, {6, 6}},                   // inside one span
  };
  for (const Case& c : cases) {
    KnotVectorHolder h;
    build_quintic(&h.kv);
    ASSERT_EQ(vk_knot_restrict_range(&h.kv, c.a, c.b), 0) << c.a << " " << c.b;
    EXPECT_EQ(distinct_of(h.kv), c.knots) << c.a << " " << c.b;
    EXPECT_EQ(multiplicities_of(h.kv), c.mult) << c.a << " " << c.b;
    EXPECT_EQ(expanded_of(h.kv), expand(c.knots, c.mult));
    EXPECT_EQ(h.kv.count, h.kv.knot_total - 6);
    EXPECT_EQ(vk_knot_domain_min(h.kv), c.a);
    EXPECT_EQ(vk_knot_domain_max(h.kv), c.b);
  }
}

TEST(KnotRestrict, RangesWithoutADomainFailAndChangeNothing) {
  struct Case {
    double a, b;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{0.6, 0.4},  {0.5, 0.5},  {1.0, 1.5}, {2.0, 3.0},
                        {-1.0, 0.0}, {0.5, 0.5 + 1e-13}, {nan, 0.5}, {0.5, nan}};
  for (const Case& c : cases) {
    KnotVectorHolder h;
    build_quintic(&h.kv);
    const std::vector<double> before = expanded_of(h.kv);
    EXPECT_EQ(vk_knot_restrict_range(&h.kv, c.a, c.b), VK_STATUS_GEOMETRY_FAILED)
        << c.a << " " << c.b;
    EXPECT_EQ(expanded_of(h.kv), before);
    EXPECT_EQ(h.kv.count, 15);
    EXPECT_EQ(h.kv.distinct_count, 5);
  }
}

// Inserting knots enlarges the spline space: every curve of the old vector
// is reproduced exactly in the new basis.  The new control points come
// from interpolation at the new Greville abscissae (a collocation system
// that Schoenberg-Whitney keeps regular).
TEST(KnotInsert, NewBasisReproducesACurveOfTheOldVector) {
  KnotVectorHolder old_kv;
  build_quintic(&old_kv.kv);
  KnotVectorHolder h;
  build_quintic(&h.kv);
  const double inserted[] = {0.1, 0.6};
  ASSERT_EQ(vk_knot_insert(&h.kv, 2, inserted), 0);
  EXPECT_EQ(h.kv.count, 15 + 6);
  EXPECT_EQ(h.kv.knot_total, 21 + 6);
  EXPECT_EQ(h.kv.distinct_count, 7);
  EXPECT_EQ(distinct_of(h.kv), (std::vector<double>{0, 0.1, 0.25, 0.5, 0.6, 0.75, 1}));
  EXPECT_EQ(multiplicities_of(h.kv), (std::vector<int>{6, 3, 3, 3, 3, 3, 6}));
  EXPECT_EQ(expanded_of(h.kv), expand(distinct_of(h.kv), multiplicities_of(h.kv)));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.kv.row_offsets[k], 6 * k);

  std::mt19937 generator(20191);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> old_coefficients(15);
  for (double& c : old_coefficients) c = uniform(generator);

  const int n = h.kv.count;
  const int p = h.kv.degree;
  std::vector<double> collocation(n * n, 0.0);
  std::vector<double> rhs(n);
  std::vector<double> basis(p + 1);
  for (int j = 0; j < n; ++j) {
    double greville = 0.0;
    for (int i = 1; i <= p; ++i) greville += h.kv.knots[j + i];
    greville /= p;
    rhs[j] = evaluate(old_kv.kv, old_coefficients, greville);
    double t = greville;
    const int span = vk_knot_find_span(h.kv, &t);
    ASSERT_NE(span, 0);
    vk_knot_basis(h.kv, span, t, basis.data());
    for (int r = 0; r <= p; ++r) collocation[j * n + span - p + r] = basis[r];
  }
  solve_dense(n, collocation, &rhs);
  for (int s = 0; s < 200; ++s) {
    const double t = s / 199.0;
    EXPECT_NEAR(evaluate(h.kv, rhs, t), evaluate(old_kv.kv, old_coefficients, t), 1e-10) << t;
  }
}

TEST(KnotInsert, RefusesKnotsThatDoNotFit) {
  struct Case {
    std::vector<double> knots;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {{{0.25}}, {{0.0}}, {{1.0}}, {{-0.1}}, {{0.6, 0.3}},
                        {{0.3, 0.3}}, {{nan}}, {{0.1, 0.75}}};
  for (const Case& c : cases) {
    KnotVectorHolder h;
    build_quintic(&h.kv);
    EXPECT_EQ(vk_knot_insert(&h.kv, static_cast<int>(c.knots.size()), c.knots.data()),
              VK_STATUS_GEOMETRY_FAILED)
        << c.knots[0];
    EXPECT_EQ(h.kv.count, 15);
    EXPECT_EQ(distinct_of(h.kv), (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  }
  KnotVectorHolder h;
  build_quintic(&h.kv);
  EXPECT_EQ(vk_knot_insert(&h.kv, 0, nullptr), 0);
  EXPECT_EQ(h.kv.count, 15);
}

TEST(KnotInsert, AllocationFailureLeavesTheVectorUnchanged) {
  KnotVectorHolder h;
  build_quintic(&h.kv);
  const double* block = h.kv.distinct_knots;
  const double inserted[] = {0.1};
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(vk_knot_insert(&h.kv, 1, inserted), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(h.kv.distinct_knots, block);
  EXPECT_EQ(h.kv.count, 15);
  EXPECT_EQ(expanded_of(h.kv), expand({0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}));
}

// An inserted vector keeps room to spare: the next insertion into it, or
// into the vector rebuilt to its old sizes, stays in its block and gives
// the same vector as an insertion into a fresh one.
TEST(KnotInsert, VectorWithRoomInsertsInPlace) {
  KnotVectorHolder h;
  build_quintic(&h.kv);
  const double first[] = {0.1, 0.6};
  ASSERT_EQ(vk_knot_insert(&h.kv, 2, first), 0);
  EXPECT_GE(h.kv.room_distinct, h.kv.distinct_count);
  EXPECT_GE(h.kv.room_knots, h.kv.knot_total);
  const double* block = h.kv.distinct_knots;
  const double second[] = {0.05, 0.3, 0.9};
  ASSERT_EQ(vk_knot_insert(&h.kv, 3, second), 0);
  EXPECT_EQ(h.kv.distinct_knots, block);

  KnotVectorHolder fresh;
  build_quintic(&fresh.kv);
  const double all[] = {0.05, 0.1, 0.3, 0.6, 0.9};
  ASSERT_EQ(vk_knot_insert(&fresh.kv, 5, all), 0);
  EXPECT_EQ(distinct_of(h.kv), distinct_of(fresh.kv));
  EXPECT_EQ(multiplicities_of(h.kv), multiplicities_of(fresh.kv));
  EXPECT_EQ(expanded_of(h.kv), expanded_of(fresh.kv));
  EXPECT_EQ(h.kv.count, fresh.kv.count);
  EXPECT_EQ(h.kv.knot_total, fresh.kv.knot_total);

  const double distinct[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  ASSERT_EQ(vk_knot_vector_rebuild(&h.kv, 5, 15, 5, distinct, nullptr, nullptr), 0);
  EXPECT_EQ(h.kv.distinct_knots, block);
  ASSERT_EQ(vk_knot_insert(&h.kv, 5, all), 0);
  EXPECT_EQ(h.kv.distinct_knots, block);
  EXPECT_EQ(expanded_of(h.kv), expanded_of(fresh.kv));
  for (int k = 0; k < 6; ++k) EXPECT_EQ(h.kv.row_offsets[k], 6 * k);
}

TEST(KnotVector, CountsSpansContainsAndScales) {
  KnotVectorHolder h;
  // 0 0 0 0 1 2 2 3 4 4 4 4
  build(&h.kv, 3, {0, 1, 2, 3, 4}, {4, 1, 2, 1, 4});
  struct SpanCase {
    int a, b, spans;
  };
  const SpanCase spans[] = {{3, 8, 4}, {8, 3, 4}, {0, 11, 4}, {5, 6, 0}, {4, 6, 1}, {2, 2, 0}};
  for (const SpanCase& c : spans)
    EXPECT_EQ(vk_knot_count_spans(h.kv, c.a, c.b), c.spans) << c.a << " " << c.b;

  EXPECT_TRUE(vk_knot_contains(h.kv, 0.0));
  EXPECT_TRUE(vk_knot_contains(h.kv, 4.0));
  EXPECT_TRUE(vk_knot_contains(h.kv, 2.0));
  EXPECT_FALSE(vk_knot_contains(h.kv, -1e-15));
  EXPECT_FALSE(vk_knot_contains(h.kv, 4.0 + 1e-12));
  EXPECT_FALSE(vk_knot_contains(h.kv, std::numeric_limits<double>::quiet_NaN()));

  vk_knot_scale(&h.kv, 0.5);
  EXPECT_EQ(expanded_of(h.kv), expand({0, 0.5, 1, 1.5, 2}, {4, 1, 2, 1, 4}));
  EXPECT_EQ(distinct_of(h.kv), (std::vector<double>{0, 0.5, 1, 1.5, 2}));
}

TEST(KnotCheck, KnotBlocksAreJudgedSoundly) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int degree, count;
    std::vector<double> knots;
    std::vector<int> mult;
    std::uint8_t reserved0, reserved1;
    int expected;
  };
  const Case cases[] = {
      {"quintic layout", 5, 15, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}, 0, 0, 0},
      {"unclamped", 2, 5, {0, 1, 2, 3, 4, 5, 6, 7}, {1, 1, 1, 1, 1, 1, 1, 1}, 0, 0, 0},
      {"sum one short", 5, 16, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}, 0, 0, 12},
      {"reserved byte", 5, 15, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}, 1, 0, 12},
      {"second reserved byte", 5, 15, {0, 0.25, 0.5, 0.75, 1}, {6, 3, 3, 3, 6}, 0, 1, 12},
      {"negative multiplicity", 2, 3, {0, 0.5, 1}, {4, -1, 3}, 0, 0, 12},
      {"zero multiplicity", 2, 3, {0, 0.5, 1}, {3, 0, 3}, 0, 0, 12},
      {"multiplicity above degree + 1", 2, 4, {0, 1}, {4, 3}, 0, 0, 12},
      {"unsorted", 2, 5, {0, 0.7, 0.5, 1}, {3, 1, 1, 3}, 0, 0, 12},
      {"repeated distinct knot", 2, 5, {0, 0.5, 0.5, 1}, {3, 1, 1, 3}, 0, 0, 12},
      {"nan knot", 2, 5, {0, nan, 0.5, 1}, {3, 1, 1, 3}, 0, 0, 12},
      {"infinite knot", 2, 4, {0, 0.5, inf}, {3, 1, 3}, 0, 0, 12},
      {"empty domain", 2, 3, {0, 1, 2}, {1, 3, 2}, 0, 0, 12},
      {"one distinct knot", 2, 0, {0}, {3}, 0, 0, 12},
      {"count below degree + 1", 3, 2, {0, 1}, {3, 3}, 0, 0, 12},
  };
  for (const Case& c : cases) {
    const std::uint8_t reserved[2] = {c.reserved0, c.reserved1};
    EXPECT_EQ(vk_check_knot_block(c.degree, c.count, static_cast<int>(c.knots.size()),
                                  c.knots.data(), c.mult.data(), reserved),
              c.expected)
        << c.what;
  }
  // A record that checks its counts later leaves too few points to that step,
  // and never looks at a domain that does not exist.
  const double two_knots[] = {0, 1};
  const int short_mult[] = {8, 3};
  EXPECT_EQ(vk_check_knot_block_sizes_later(7, 3, 2, two_knots, short_mult, nullptr), 0);
  const int negative_count_mult[] = {2, 3};
  EXPECT_EQ(vk_check_knot_block_sizes_later(7, -3, 2, two_knots, negative_count_mult, nullptr), 0);
  EXPECT_EQ(vk_check_knot_block(7, -3, 2, two_knots, negative_count_mult, nullptr),
            VK_STATUS_BAD_BSPLINE);
  const int mult[] = {3, 3};
  EXPECT_EQ(vk_check_knot_block(2, 3, 2, nullptr, mult, nullptr), VK_STATUS_BAD_BSPLINE);
  const double knots[] = {0, 1};
  EXPECT_EQ(vk_check_knot_block(2, 3, 2, knots, nullptr, nullptr), VK_STATUS_BAD_BSPLINE);
  // Sums that only fit in 64 bits are not mistaken for the right one.
  const int big[] = {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
  EXPECT_EQ(vk_check_knot_block(std::numeric_limits<int>::max() - 1, 1, 2, knots, big, nullptr),
            VK_STATUS_BAD_BSPLINE);
}

TEST(KnotBasisTables, NeverBelowDegreeFiveAndFreedAtRelease) {
  vk_basis_tables_free();
  EXPECT_EQ(vk_basis_tables_capacity(), -1);
  {
    KnotVectorHolder h;
    build(&h.kv, 2, {0, 1}, {3, 3});
    EXPECT_EQ(vk_basis_tables_capacity(), 5);
    build(&h.kv, 7, {0, 1}, {8, 8});
    EXPECT_EQ(vk_basis_tables_capacity(), 7);
    build(&h.kv, 3, {0, 1}, {4, 4});
    EXPECT_EQ(vk_basis_tables_capacity(), 7);  // grow-only
  }
  vk_release_all_scratch();  // what kernel stop runs
  EXPECT_EQ(vk_basis_tables_capacity(), -1);
}

TEST(KnotBasisTables, FailedGrowthKeepsThemAndTheNextReserveRetries) {
  vk_basis_tables_free();
  KnotVectorHolder h;
  build(&h.kv, 5, {0, 1}, {6, 6});
  ASSERT_EQ(vk_basis_tables_capacity(), 5);

  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(vk_basis_tables_reserve(7), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(vk_basis_tables_capacity(), 5);
  std::vector<double> table(2 * 6);
  vk_knot_basis_derivatives(h.kv, 5, 0.25, 1, table.data());
  for (int r = 0; r <= 5; ++r) {
    EXPECT_NEAR(table[r], bernstein_derivative(5, r, 0, 0.25), 1e-12);
    EXPECT_NEAR(table[6 + r], bernstein_derivative(5, r, 1, 0.25), 1e-12);
  }
  EXPECT_EQ(vk_basis_tables_reserve(7), 0);
  EXPECT_EQ(vk_basis_tables_capacity(), 7);

  // From empty: the failure leaves them empty, the next build grows them.
  vk_basis_tables_free();
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(vk_basis_tables_reserve(3), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(vk_basis_tables_capacity(), -1);
  KnotVectorHolder later;
  build(&later.kv, 3, {0, 1}, {4, 4});
  EXPECT_EQ(vk_basis_tables_capacity(), 5);
}

TEST(KnotBasisTables, DerivativesRegrowTablesFreedUnderALiveVector) {
  KnotVectorHolder h;
  build(&h.kv, 4, {0, 1}, {5, 5});
  vk_release_all_scratch();
  std::vector<double> table(3 * 5);
  vk_knot_basis_derivatives(h.kv, 4, 0.6, 2, table.data());
  for (int k = 0; k <= 2; ++k)
    for (int r = 0; r <= 4; ++r)
      EXPECT_NEAR(table[k * 5 + r], bernstein_derivative(4, r, k, 0.6), 1e-11) << k << " " << r;

  // Without memory to regrow them there are no values, only NaN.
  vk_release_all_scratch();
  vk_aligned_test_fail_allocation(1);
  vk_knot_basis_derivatives(h.kv, 4, 0.6, 2, table.data());
  vk_aligned_test_fail_allocation(0);
  for (double value : table) EXPECT_TRUE(std::isnan(value));
}

TEST(KnotVector, BuildAllocationFailureLeavesTheVectorAsItWas) {
  vk_basis_tables_free();
  for (int countdown = 1; countdown <= 2; ++countdown) {
    KnotVectorHolder h;
    build(&h.kv, 2, {0, 1}, {3, 3});  // grows the tables, so only the block remains
    const double* block = h.kv.distinct_knots;
    const double knots[] = {0, 0.5, 1};
    vk_basis_tables_free();
    vk_aligned_test_fail_allocation(countdown);  // 1: the tables, 2: the block
    EXPECT_EQ(vk_knot_vector_build(&h.kv, 5, 12, 3, knots, nullptr, nullptr), VK_STATUS_NO_MEMORY);
    vk_aligned_test_fail_allocation(0);
    EXPECT_EQ(h.kv.distinct_knots, block);
    EXPECT_EQ(h.kv.degree, 2);
    EXPECT_EQ(h.kv.count, 3);
    EXPECT_EQ(expanded_of(h.kv), (std::vector<double>{0, 0, 0, 1, 1, 1}));
  }
  KnotVectorHolder empty;
  vk_aligned_test_fail_allocation(1);
  const double knots[] = {0, 1};
  EXPECT_EQ(vk_knot_vector_build(&empty.kv, 5, 6, 2, knots, nullptr, nullptr),
            VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(empty.kv.distinct_knots, nullptr);
  vk_knot_vector_release(&empty.kv);  // twice is safe
}

}  // namespace
