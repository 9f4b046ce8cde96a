// Quadrature rules: the Gauss-Legendre cache (contents, pointer stability,
// allocation failure) and the tabulated Legendre, Lobatto and Radau rules
// (exactness on monomials, fixed end nodes, the small closed-form rules).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/aligned_storage.h"
#include "bspline/quadrature.h"
#include "pelkor/pelkor_kernel.h"

namespace {

// Monomial integrals sum at most 2 in absolute value over the weights, so a
// few ulps of roundoff per term stay far below this.
constexpr double kExactnessTolerance = 1e-14;

// Odd powers cancel over [-1, 1]; even ones give 2 / (k + 1), so k = 0 gives 2, the sum of the
// weights, and k = 4 gives 0.4. Expects k >= 0.
double exact_monomial_integral(int k) { return k % 2 == 1 ? 0.0 : 2.0 / (k + 1); }

// Checks that the rule integrates x^0 .. x^degree exactly on [-1, 1], that its
// nodes ascend strictly inside [-1, 1] and its weights are positive.
void expect_rule_is_exact(const double* nodes, const double* weights, int n, int degree) {
  // Nodes exactly at -1 or 1 pass, because the Lobatto and Radau rules have them. Only the
  // comparison between neighbours is strict, so a repeated node fails.
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(nodes[i], -1.0) << "node " << i;
    EXPECT_LE(nodes[i], 1.0) << "node " << i;
    EXPECT_GT(weights[i], 0.0) << "weight " << i;
    if (i > 0) {
      EXPECT_LT(nodes[i - 1], nodes[i]) << "nodes " << i - 1 << ", " << i;
    }
  }
  // The degree itself is included. std::pow(0.0, 0) is 1, so the k = 0 pass is a plain sum of the
  // weights even for a rule with a node at zero.
  for (int k = 0; k <= degree; ++k) {
    double sum = 0.0;
    for (int i = 0; i < n; ++i) sum += weights[i] * std::pow(nodes[i], k);
    EXPECT_NEAR(sum, exact_monomial_integral(k), kExactnessTolerance) << "x^" << k;
  }
}

// ---------------------------------------------------------------------------
// Gauss-Legendre rule cache
// ---------------------------------------------------------------------------

class QuadratureCache : public ::testing::Test {
 protected:
  // The cache is global state, so each test starts from a newly created one. A failed assertion
  // here keeps the test body from running.
  void SetUp() override { ASSERT_EQ(vk_quadrature_cache_create(), VK_STATUS_OK); }
  void TearDown() override {
    // Disarms a countdown that a test left pending when an assertion ended it early; otherwise an
    // allocation in the next test would fail.
    vk_aligned_test_fail_allocation(0);
    // Also runs for tests that have already destroyed the cache themselves, so destroy has to
    // accept a cache that is not there.
    vk_quadrature_cache_destroy();
  }
};

// Entries keep the order in which they were added, not a sorted one. An index outside the entries,
// on either side, answers 0, which cannot be mistaken for an order because 0 is rejected as a
// size.
TEST_F(QuadratureCache, HoldsExactlyOrdersFourAndSixAfterCreate) {
  ASSERT_TRUE(vk_quadrature_cache_exists());
  ASSERT_EQ(vk_quadrature_cache_count(), 2);
  EXPECT_EQ(vk_quadrature_cache_order_at(0), 4);
  EXPECT_EQ(vk_quadrature_cache_order_at(1), 6);
  EXPECT_EQ(vk_quadrature_cache_order_at(2), 0);
  EXPECT_EQ(vk_quadrature_cache_order_at(-1), 0);
}

TEST_F(QuadratureCache, NewOrderIsAppendedOnceWithStablePointers) {
  const double* nodes = nullptr;
  const double* weights = nullptr;
  // Find only looks. It must not build the missing order, or the count of 3 below would not show
  // that the rule call appended it.
  EXPECT_FALSE(vk_quadrature_cache_find(5, &nodes, &weights));
  ASSERT_EQ(vk_gauss_legendre_rule(5, &nodes, &weights), VK_STATUS_OK);
  ASSERT_NE(nodes, nullptr);
  ASSERT_NE(weights, nullptr);
  ASSERT_EQ(vk_quadrature_cache_count(), 3);
  // Order 5 lands behind 6, at index 2: a new rule goes to the end rather than between 4 and 6.
  EXPECT_EQ(vk_quadrature_cache_order_at(2), 5);

  const double* again_nodes = nullptr;
  const double* again_weights = nullptr;
  ASSERT_EQ(vk_gauss_legendre_rule(5, &again_nodes, &again_weights), VK_STATUS_OK);
  // Equal addresses, not just equal values, show that the second request was answered from the
  // stored entry and not from a rebuilt one.
  EXPECT_EQ(again_nodes, nodes);
  EXPECT_EQ(again_weights, weights);
  EXPECT_EQ(vk_quadrature_cache_count(), 3);

  const double* found_nodes = nullptr;
  const double* found_weights = nullptr;
  ASSERT_TRUE(vk_quadrature_cache_find(5, &found_nodes, &found_weights));
  EXPECT_EQ(found_nodes, nodes);
  EXPECT_EQ(found_weights, weights);
}

// Each out pointer is optional by itself, and the answer does not depend on which are given. The
// last two lines use this to add order 9 without fetching it: the rule is built for its effect on
// the cache alone.
TEST_F(QuadratureCache, FindAndRuleAcceptNullOuts) {
  const double* weights = nullptr;
  EXPECT_TRUE(vk_quadrature_cache_find(4, nullptr, &weights));
  EXPECT_NE(weights, nullptr);
  const double* nodes = nullptr;
  EXPECT_TRUE(vk_quadrature_cache_find(6, &nodes, nullptr));
  EXPECT_NE(nodes, nullptr);
  EXPECT_TRUE(vk_quadrature_cache_find(4, nullptr, nullptr));
  EXPECT_EQ(vk_gauss_legendre_rule(9, nullptr, nullptr), VK_STATUS_OK);
  EXPECT_TRUE(vk_quadrature_cache_find(9, nullptr, nullptr));
}

TEST_F(QuadratureCache, PointersAndValuesSurviveGrowthBeyondInitialRoom) {
  // The addresses first handed out, with copies of the values behind them. The addresses show that
  // a rule's block never moved, the copies that nobody wrote over it.
  struct Held {
    int n;
    const double* nodes;
    const double* weights;
    std::vector<double> node_values;
    std::vector<double> weight_values;
  };
  std::vector<Held> held;
  // Orders 4 and 6 exist already and only 5 is new, so the cache holds 4, 6, 5 before the growth
  // starts.
  for (int n : {4, 5, 6}) {
    Held h{n, nullptr, nullptr, {}, {}};
    ASSERT_EQ(vk_gauss_legendre_rule(n, &h.nodes, &h.weights), VK_STATUS_OK);
    h.node_values.assign(h.nodes, h.nodes + n);
    h.weight_values.assign(h.weights, h.weights + n);
    held.push_back(h);
  }
  // Enough new orders to double the entry array twice.
  for (int n = 7; n <= 7 + 2 * VK_GAUSS_RULES_INITIAL_ROOM; ++n) {
    // The bound is inclusive, so this adds 2 * room + 1 orders. With the three already present
    // that makes 4 + 2 * room entries, more than one doubling of the array could hold.
    ASSERT_EQ(vk_gauss_legendre_rule(n, nullptr, nullptr), VK_STATUS_OK) << "order " << n;
  }
  ASSERT_EQ(vk_quadrature_cache_count(), 4 + 2 * VK_GAUSS_RULES_INITIAL_ROOM);
  EXPECT_EQ(vk_quadrature_cache_order_at(0), 4);
  EXPECT_EQ(vk_quadrature_cache_order_at(1), 6);
  EXPECT_EQ(vk_quadrature_cache_order_at(2), 5);
  for (const Held& h : held) {
    SCOPED_TRACE(h.n);
    const double* nodes = nullptr;
    const double* weights = nullptr;
    ASSERT_EQ(vk_gauss_legendre_rule(h.n, &nodes, &weights), VK_STATUS_OK);
    // Growth may move the array of entries but not the node and weight blocks the entries point
    // to; callers keep these pointers across later requests.
    EXPECT_EQ(nodes, h.nodes);
    EXPECT_EQ(weights, h.weights);
    for (int i = 0; i < h.n; ++i) {
      // Reads through the old pointers on purpose, so that a block released or overwritten during
      // growth has a chance to show.
      EXPECT_EQ(h.nodes[i], h.node_values[i]);
      EXPECT_EQ(h.weights[i], h.weight_values[i]);
    }
  }
}

TEST_F(QuadratureCache, OrderFourMatchesPublishedRule) {
  const double* nodes = nullptr;
  const double* weights = nullptr;
  ASSERT_TRUE(vk_quadrature_cache_find(4, &nodes, &weights));
  // One ulp is about 1.1e-16 for values between 0.5 and 1, so the tolerance of 2e-16 lets the
  // larger node differ from its literal by one ulp at most.
  const double expected_nodes[4] = {-0.8611363115940526, -0.3399810435848563,
                                    0.3399810435848563, 0.8611363115940526};
  const double expected_weights[4] = {0.3478548451374539, 0.6521451548625461,
                                      0.6521451548625461, 0.3478548451374539};
  double sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    // The published values carry 16 significant digits.
    EXPECT_NEAR(nodes[i], expected_nodes[i], 2e-16) << "node " << i;
    EXPECT_NEAR(weights[i], expected_weights[i], 2e-16) << "weight " << i;
    sum += weights[i];
  }
  // The weights of a rule on [-1, 1] add up to the length of the interval.
  EXPECT_NEAR(sum, 2.0, 1e-14);
}

TEST_F(QuadratureCache, NewtonRulesAreExactUpToDegreeTwoNMinusOne) {
  for (int n = 1; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const double* nodes = nullptr;
    const double* weights = nullptr;
    ASSERT_EQ(vk_gauss_legendre_rule(n, &nodes, &weights), VK_STATUS_OK);
    // A rule of n nodes has 2n free values and so can match the 2n monomials x^0 to x^(2n - 1).
    // For n = 40 this reaches x^79.
    expect_rule_is_exact(nodes, weights, n, 2 * n - 1);
    // Mirrored pairs must agree bit for bit, hence EXPECT_EQ. The middle node of an odd rule has
    // no partner and is left out: n = 5 compares 0 with 4 and 1 with 3.
    for (int i = 0; i < n / 2; ++i) {
      EXPECT_EQ(nodes[i], -nodes[n - 1 - i]) << "node " << i;
      EXPECT_EQ(weights[i], weights[n - 1 - i]) << "weight " << i;
    }
  }
}

TEST_F(QuadratureCache, NewtonRulesAgreeWithTabulatedLegendreRules) {
  for (int n = 1; n <= VK_GAUSS_LEGENDRE_TABLE_MAX; ++n) {
    SCOPED_TRACE(n);
    const double* nodes = nullptr;
    const double* weights = nullptr;
    ASSERT_EQ(vk_gauss_legendre_rule(n, &nodes, &weights), VK_STATUS_OK);
    const double* table_nodes = nullptr;
    const double* table_weights = nullptr;
    // Two independent sources are compared: the cached rule computed at run time and the tabulated
    // one. The bound of the outer loop keeps n within the table, since a size outside it would
    // leave an earlier rule selected.
    vk_select_quadrature_table(VK_QUADRATURE_GAUSS_LEGENDRE, n, &table_nodes, &table_weights);
    for (int i = 0; i < n; ++i) {
      // Double-precision Newton against extended precision: a few ulps.
      EXPECT_NEAR(nodes[i], table_nodes[i], 4e-16) << "node " << i;
      EXPECT_NEAR(weights[i], table_weights[i], 4e-16) << "weight " << i;
    }
  }
}

TEST_F(QuadratureCache, InvalidRequestsAnswerAStatusAndAppendNothing) {
  struct Case {
    int n;
    int status;
  };
  const Case cases[] = {{0, VK_STATUS_BAD_SIZE}, {-3, VK_STATUS_BAD_SIZE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // The outs start at a valid address, so the null checks below can only pass if the failing
    // call cleared them itself.
    const double* nodes = &kExactnessTolerance;
    const double* weights = &kExactnessTolerance;
    EXPECT_EQ(vk_gauss_legendre_rule(c.n, &nodes, &weights), c.status);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(weights, nullptr);
    EXPECT_EQ(vk_quadrature_cache_count(), 2);
  }
}

TEST_F(QuadratureCache, WithoutCacheRuleAnswersNotInitializedAndFindFails) {
  // Takes away the cache that SetUp made; the remaining calls must cope with none being there.
  vk_quadrature_cache_destroy();
  vk_quadrature_cache_destroy();  // a second destroy is harmless
  EXPECT_FALSE(vk_quadrature_cache_exists());
  EXPECT_EQ(vk_quadrature_cache_count(), 0);
  EXPECT_EQ(vk_quadrature_cache_order_at(0), 0);
  // Order 4 is present in every newly created cache, so this failure comes from the absent cache
  // and not from an absent order.
  EXPECT_FALSE(vk_quadrature_cache_find(4, nullptr, nullptr));
  const double* nodes = &kExactnessTolerance;
  // A request does not create the cache on demand. It reports the missing cache and still clears
  // the out it was given.
  EXPECT_EQ(vk_gauss_legendre_rule(4, &nodes, nullptr), VK_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(nodes, nullptr);
}

TEST_F(QuadratureCache, FailedRuleAllocationAppendsNothingAndLaterRequestSucceeds) {
  // A countdown of 1 makes the next allocation fail, and only that one: the second request for
  // order 7 succeeds although the hook is not reset in between.
  vk_aligned_test_fail_allocation(1);
  const double* nodes = &kExactnessTolerance;
  const double* weights = &kExactnessTolerance;
  EXPECT_EQ(vk_gauss_legendre_rule(7, &nodes, &weights), VK_STATUS_NO_MEMORY);
  EXPECT_EQ(nodes, nullptr);
  EXPECT_EQ(weights, nullptr);
  EXPECT_EQ(vk_quadrature_cache_count(), 2);
  EXPECT_FALSE(vk_quadrature_cache_find(7, nullptr, nullptr));

  ASSERT_EQ(vk_gauss_legendre_rule(7, &nodes, &weights), VK_STATUS_OK);
  EXPECT_NE(nodes, nullptr);
  EXPECT_EQ(vk_quadrature_cache_count(), 3);
  EXPECT_EQ(vk_quadrature_cache_order_at(2), 7);
}

TEST_F(QuadratureCache, FailedGrowthOfFullCacheKeepsEveryRule) {
  // Loops on the count rather than on n because 4 and 6 already take two places. The array ends up
  // exactly full, so that the next new order has to grow it.
  for (int n = 7; vk_quadrature_cache_count() < VK_GAUSS_RULES_INITIAL_ROOM; ++n) {
    ASSERT_EQ(vk_gauss_legendre_rule(n, nullptr, nullptr), VK_STATUS_OK);
  }
  const double* four_nodes = nullptr;
  ASSERT_TRUE(vk_quadrature_cache_find(4, &four_nodes, nullptr));
  // Must be an order the loop above has not built; that loop ends at room + 4.
  const int next_order = 1000;
  // 1: the growth of the entry array fails; 2: the growth succeeds and the
  // rule's own block fails.
  for (int countdown : {1, 2}) {
    SCOPED_TRACE(countdown);
    // The first pass has to leave the array full. Only then is growth again the first allocation
    // of the second pass, and the rule's block the second.
    vk_aligned_test_fail_allocation(countdown);
    EXPECT_EQ(vk_gauss_legendre_rule(next_order, nullptr, nullptr), VK_STATUS_NO_MEMORY);
    // Disarmed before the checks and the next pass, so that a countdown not used up cannot hit a
    // later allocation.
    vk_aligned_test_fail_allocation(0);
    EXPECT_EQ(vk_quadrature_cache_count(), VK_GAUSS_RULES_INITIAL_ROOM);
    EXPECT_FALSE(vk_quadrature_cache_find(next_order, nullptr, nullptr));
    const double* nodes = nullptr;
    ASSERT_TRUE(vk_quadrature_cache_find(4, &nodes, nullptr));
    // After the second pass the entries may sit in a larger array, yet order 4 must still lead to
    // the same block with the same contents.
    EXPECT_EQ(nodes, four_nodes);
    EXPECT_EQ(nodes[0], -0.8611363115940526);
  }
  ASSERT_EQ(vk_gauss_legendre_rule(next_order, nullptr, nullptr), VK_STATUS_OK);
  // This index is the first one past the initial room, so reaching it proves that the array really
  // grew.
  EXPECT_EQ(vk_quadrature_cache_order_at(VK_GAUSS_RULES_INITIAL_ROOM), next_order);
}

// Each countdown fails a different allocation of the creation: the entry
// array, the block of order 4, the block of order 6.  The sanitizer build
// reports anything a failed creation leaks.
TEST_F(QuadratureCache, FailedCreateLeavesNoCacheAndRetrySucceeds) {
  for (int countdown : {1, 2, 3}) {
    SCOPED_TRACE(countdown);
    vk_aligned_test_fail_allocation(countdown);
    // On the first pass the fixture's cache still exists. It is gone afterwards, so a failed
    // create drops the earlier cache as well and does not fall back to it.
    EXPECT_EQ(vk_quadrature_cache_create(), VK_STATUS_NO_MEMORY);
    vk_aligned_test_fail_allocation(0);
    EXPECT_FALSE(vk_quadrature_cache_exists());
    EXPECT_EQ(vk_quadrature_cache_count(), 0);
    EXPECT_FALSE(vk_quadrature_cache_find(4, nullptr, nullptr));
  }
  ASSERT_EQ(vk_quadrature_cache_create(), VK_STATUS_OK);
  EXPECT_EQ(vk_quadrature_cache_count(), 2);
}

// The second create must free the first cache; the sanitizer build reports
// the old entries otherwise.
TEST_F(QuadratureCache, SecondCreateReplacesTheFirstCache) {
  // Order 5 marks the first cache. If it could still be found after the second create, entries
  // would have been carried over.
  ASSERT_EQ(vk_gauss_legendre_rule(5, nullptr, nullptr), VK_STATUS_OK);
  ASSERT_EQ(vk_quadrature_cache_count(), 3);
  ASSERT_EQ(vk_quadrature_cache_create(), VK_STATUS_OK);
  ASSERT_EQ(vk_quadrature_cache_count(), 2);
  EXPECT_EQ(vk_quadrature_cache_order_at(0), 4);
  EXPECT_EQ(vk_quadrature_cache_order_at(1), 6);
  EXPECT_FALSE(vk_quadrature_cache_find(5, nullptr, nullptr));
}

// Needs no fixture: the builder fills a rule owned by the caller and works without the global
// cache.
TEST(QuadratureRuleBuild, BuildsOwnedBlockOrAnswersStatus) {
  VK_GAUSS_RULE_s rule{};
  ASSERT_EQ(vk_gauss_legendre_rule_build(&rule, 3), VK_STATUS_OK);
  EXPECT_EQ(rule.n, 3);
  ASSERT_NE(rule.nodes, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rule.nodes) % 16, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rule.weights) % 16, 0u);
  expect_rule_is_exact(rule.nodes, rule.weights, 3, 5);
  // Nodes and weights share one block that starts at the nodes, so this single call releases both.
  // The weights pointer must not be freed separately.
  vk_aligned_free(rule.nodes);

  EXPECT_EQ(vk_gauss_legendre_rule_build(&rule, 0), VK_STATUS_BAD_SIZE);
  // The rule still held the address freed above. A rejected size has to clear it, or the caller
  // could free the same block twice.
  EXPECT_EQ(rule.nodes, nullptr);
  vk_aligned_test_fail_allocation(1);
  EXPECT_EQ(vk_gauss_legendre_rule_build(&rule, 3), VK_STATUS_NO_MEMORY);
  vk_aligned_test_fail_allocation(0);
  EXPECT_EQ(rule.nodes, nullptr);
  EXPECT_EQ(rule.weights, nullptr);
}

// ---------------------------------------------------------------------------
// Tabulated rules
// ---------------------------------------------------------------------------

struct TabulatedFamily {
  const char* name;
  int type;
  // Largest n the family is tabulated for; the tests run from 1 up to and including it.
  int max_n;
  int (*degree)(int n);  // degree of exactness with n nodes
  double first_node;     // fixed end node, or NAN when the rule has none
  // The same for the right end, also NAN when that end is free.
  double last_node;
};

// Each fixed end node costs one degree: with n = 3 Legendre reaches 5, either Radau rule 4 and
// Lobatto 3. For a single Lobatto node the formula would give -1, but one node of weight 2 still
// integrates constants, hence the special case of 0.
const TabulatedFamily kFamilies[] = {
    {"Gauss-Legendre", VK_QUADRATURE_GAUSS_LEGENDRE, VK_GAUSS_LEGENDRE_TABLE_MAX,
     [](int n) { return 2 * n - 1; }, NAN, NAN},
    {"Gauss-Lobatto", VK_QUADRATURE_GAUSS_LOBATTO, VK_GAUSS_LOBATTO_TABLE_MAX,
     [](int n) { return n == 1 ? 0 : 2 * n - 3; }, -1.0, 1.0},
    {"left Gauss-Radau", VK_QUADRATURE_GAUSS_RADAU_LEFT, VK_GAUSS_RADAU_TABLE_MAX,
     [](int n) { return 2 * n - 2; }, -1.0, NAN},
    {"right Gauss-Radau", VK_QUADRATURE_GAUSS_RADAU_RIGHT, VK_GAUSS_RADAU_TABLE_MAX,
     [](int n) { return 2 * n - 2; }, NAN, 1.0},
};

TEST(QuadratureTable, EveryTabulatedRuleIsExactUpToItsDegree) {
  for (const TabulatedFamily& family : kFamilies) {
    for (int n = 1; n <= family.max_n; ++n) {
      SCOPED_TRACE(std::string(family.name) + " n=" + std::to_string(n));
      const double* nodes = nullptr;
      const double* weights = nullptr;
      vk_select_quadrature_table(family.type, n, &nodes, &weights);
      expect_rule_is_exact(nodes, weights, n, family.degree(n));
      // Lobatto's single-node rule has only its left end.
      if (!std::isnan(family.first_node)) {
        // Fixed ends must be exactly -1 or 1, without a tolerance. The guard uses std::isnan
        // because NAN compares unequal even to itself.
        EXPECT_EQ(nodes[0], family.first_node);
      }
      // With n = 1 the first node is also the last, and Lobatto's is -1, so the right end is not
      // checked there. This skips the single right Radau node too; the closed forms below cover
      // it.
      if (!std::isnan(family.last_node) && n > 1) {
        EXPECT_EQ(nodes[n - 1], family.last_node);
      }
    }
  }
}

TEST(QuadratureTable, RightRadauIsTheMirrorOfLeftRadau) {
  for (int n = 1; n <= VK_GAUSS_RADAU_TABLE_MAX; ++n) {
    SCOPED_TRACE(n);
    const double* nodes = nullptr;
    const double* weights = nullptr;
    vk_select_quadrature_table(VK_QUADRATURE_GAUSS_RADAU_LEFT, n, &nodes, &weights);
    // Copied before the second selection, which may write the right-hand rule into the same
    // storage.
    const std::vector<double> left_nodes(nodes, nodes + n);
    const std::vector<double> left_weights(weights, weights + n);
    vk_select_quadrature_table(VK_QUADRATURE_GAUSS_RADAU_RIGHT, n, &nodes, &weights);
    for (int i = 0; i < n; ++i) {
      // Reversing and negating keeps the nodes ascending. For n = 2 the left nodes -1, 1/3 become
      // -1/3, 1, and the weights 0.5, 1.5 become 1.5, 0.5 without a change of sign.
      EXPECT_EQ(nodes[i], -left_nodes[n - 1 - i]) << "node " << i;
      EXPECT_EQ(weights[i], left_weights[n - 1 - i]) << "weight " << i;
    }
  }
}

TEST(QuadratureTable, SmallRulesHaveTheirClosedForms) {
  // s5 and s3 are reciprocals of roots, while s6 is the root itself.
  const double s5 = 1.0 / std::sqrt(5.0);
  const double s3 = 1.0 / std::sqrt(3.0);
  const double s6 = std::sqrt(6.0);
  struct Case {
    int type;
    int n;
    std::vector<double> nodes;
    std::vector<double> weights;
  };
  // The entries can be checked by hand. Left Radau with n = 2: the weights add to 2, the first
  // moment is -0.5 + 1.5 / 3 = 0 and the second 0.5 + 1.5 / 9 = 2/3.
  const Case cases[] = {
      {VK_QUADRATURE_GAUSS_LEGENDRE, 1, {0.0}, {2.0}},
      {VK_QUADRATURE_GAUSS_LEGENDRE, 2, {-s3, s3}, {1.0, 1.0}},
      {VK_QUADRATURE_GAUSS_LEGENDRE, 3, {-std::sqrt(0.6), 0.0, std::sqrt(0.6)},
       {5.0 / 9.0, 8.0 / 9.0, 5.0 / 9.0}},
      {VK_QUADRATURE_GAUSS_RADAU_LEFT, 1, {-1.0}, {2.0}},
      {VK_QUADRATURE_GAUSS_RADAU_LEFT, 2, {-1.0, 1.0 / 3.0}, {0.5, 1.5}},
      {VK_QUADRATURE_GAUSS_RADAU_LEFT, 3, {-1.0, (1.0 - s6) / 5.0, (1.0 + s6) / 5.0},
       {2.0 / 9.0, (16.0 + s6) / 18.0, (16.0 - s6) / 18.0}},
      {VK_QUADRATURE_GAUSS_RADAU_RIGHT, 1, {1.0}, {2.0}},
      {VK_QUADRATURE_GAUSS_RADAU_RIGHT, 2, {-1.0 / 3.0, 1.0}, {1.5, 0.5}},
      {VK_QUADRATURE_GAUSS_LOBATTO, 1, {-1.0}, {2.0}},
      {VK_QUADRATURE_GAUSS_LOBATTO, 2, {-1.0, 1.0}, {1.0, 1.0}},
      {VK_QUADRATURE_GAUSS_LOBATTO, 3, {-1.0, 0.0, 1.0}, {1.0 / 3.0, 4.0 / 3.0, 1.0 / 3.0}},
      {VK_QUADRATURE_GAUSS_LOBATTO, 4, {-1.0, -s5, s5, 1.0},
       {1.0 / 6.0, 5.0 / 6.0, 5.0 / 6.0, 1.0 / 6.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " n=" + std::to_string(c.n));
    const double* nodes = nullptr;
    const double* weights = nullptr;
    vk_select_quadrature_table(c.type, c.n, &nodes, &weights);
    for (int i = 0; i < c.n; ++i) {
      // Within a few ulps: the closed forms above are themselves rounded.
      EXPECT_DOUBLE_EQ(nodes[i], c.nodes[i]) << "node " << i;
      // EXPECT_DOUBLE_EQ allows 4 ulps. Around a node of 0.0 that is practically nothing, so
      // middle nodes have to be zero and not merely small.
      EXPECT_DOUBLE_EQ(weights[i], c.weights[i]) << "weight " << i;
    }
  }
}

TEST(QuadratureTable, OutOfRangeSizeKeepsThePreviousRule) {
  struct Case {
    int type;
    int n;
  };
  // Sizes above the tables, zero and negative ones. Type 7 is no known family; such types are
  // treated as left Radau, which has no rule of 16 nodes either.
  const Case cases[] = {
      {VK_QUADRATURE_GAUSS_LEGENDRE, 34}, {VK_QUADRATURE_GAUSS_LEGENDRE, 0},
      {VK_QUADRATURE_GAUSS_LOBATTO, 21},  {VK_QUADRATURE_GAUSS_LOBATTO, -1},
      {VK_QUADRATURE_GAUSS_RADAU_LEFT, 16}, {VK_QUADRATURE_GAUSS_RADAU_RIGHT, 16},
      {VK_QUADRATURE_GAUSS_RADAU_RIGHT, 0}, {7, 16},
  };
  const double* table_nodes = nullptr;
  const double* table_weights = nullptr;
  vk_select_quadrature_table(VK_QUADRATURE_GAUSS_LOBATTO, 4, &table_nodes, &table_weights);
  // Copies the whole table and not just the four entries in use, so that a stray write behind the
  // rule is noticed too. The copies are needed because the pointers compared below are the same as
  // these.
  const std::vector<double> previous_nodes(table_nodes, table_nodes + VK_QUADRATURE_TABLE_SIZE);
  const std::vector<double> previous_weights(table_weights,
                                             table_weights + VK_QUADRATURE_TABLE_SIZE);
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " n=" + std::to_string(c.n));
    const double* nodes = nullptr;
    const double* weights = nullptr;
    vk_select_quadrature_table(c.type, c.n, &nodes, &weights);
    // The call still sets the outs, to the storage that holds the last valid selection. A caller
    // gets no error and has to check n beforehand.
    EXPECT_EQ(nodes, table_nodes);
    EXPECT_EQ(weights, table_weights);
    EXPECT_EQ(std::vector<double>(nodes, nodes + VK_QUADRATURE_TABLE_SIZE), previous_nodes);
    EXPECT_EQ(std::vector<double>(weights, weights + VK_QUADRATURE_TABLE_SIZE),
              previous_weights);
  }
}

TEST(QuadratureTable, UnknownTypeSelectsLeftRadau) {
  const double* nodes = nullptr;
  const double* weights = nullptr;
  // Two nodes are enough to tell the families apart: -1 and 1/3 with weights 0.5 and 1.5 fit
  // neither Legendre, Lobatto nor right Radau.
  vk_select_quadrature_table(0, 2, &nodes, &weights);
  EXPECT_EQ(nodes[0], -1.0);
  EXPECT_DOUBLE_EQ(nodes[1], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(weights[0], 0.5);
  EXPECT_DOUBLE_EQ(weights[1], 1.5);
}

TEST(QuadratureTable, MirrorOfOddRuleNegatesTheMiddleNodeInPlace) {
  const double* nodes = nullptr;
  const double* weights = nullptr;
  vk_select_quadrature_table(VK_QUADRATURE_GAUSS_RADAU_LEFT, 3, &nodes, &weights);
  // Saved first, because the mirroring changes the values that nodes and weights point to.
  const std::vector<double> left_nodes(nodes, nodes + 3);
  const std::vector<double> left_weights(weights, weights + 3);
  vk_mirror_radau_table(3);
  EXPECT_EQ(nodes[0], -left_nodes[2]);
  // The middle node has no partner to swap with but still changes sign: about -0.29 becomes 0.29.
  // Were it skipped, the nodes would still ascend and the error would be easy to miss.
  EXPECT_EQ(nodes[1], -left_nodes[1]);
  EXPECT_EQ(nodes[2], -left_nodes[0]);
  EXPECT_EQ(weights[0], left_weights[2]);
  // Weights only change places, so the middle one stays as it was.
  EXPECT_EQ(weights[1], left_weights[1]);
  EXPECT_EQ(weights[2], left_weights[0]);
}

}  // namespace
